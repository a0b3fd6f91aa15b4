// Runs the updater hand-off directly, as WinMain does after the dialog, and
// records what a test cannot see from outside.
//
//   handoff_probe.exe ok|cancel|failed
//     the dialog result passed: IDOK, IDCANCEL or -1 (dialog not created)
//
// Records in QLM_STANDIN_RECORD_DIR, probe.txt: pid, cwd, flags (the platform
// flag), result, elapsed_ms, and for every message box the hand-off shows
// (answered with OK by a watcher thread): box_caption, box_text,
// box_error_icon (1 when it shows the error icon), box_ok_only (1 when OK is
// its only visible button) and box_owner (the owner window, 0 for none).
#include <windows.h>

#include <string>

#include "handoff/platform_win.h"
#include "handoff/updater_handoff.h"
#include "record_file.h"

namespace {

std::string g_record;
volatile LONG g_stop = 0;

struct BoxSearch {
    DWORD pid;
    HWND box;
};

BOOL CALLBACK FindOwnDialog(HWND hWnd, LPARAM lParam)
{
    BoxSearch* search = reinterpret_cast<BoxSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    WCHAR cls[64] = {};
    GetClassNameW(hWnd, cls, 64);
    if (pid == search->pid && lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(hWnd)) {
        search->box = hWnd;
        return FALSE;
    }
    return TRUE;
}

struct TextSearch {
    std::wstring text;
    bool icon;
    HICON expected;
};

BOOL CALLBACK ReadBoxChild(HWND hWnd, LPARAM lParam)
{
    TextSearch* search = reinterpret_cast<TextSearch*>(lParam);
    WCHAR cls[64] = {};
    GetClassNameW(hWnd, cls, 64);
    if (lstrcmpiW(cls, L"Static") != 0)
        return TRUE;
    HICON icon = reinterpret_cast<HICON>(SendMessageW(hWnd, STM_GETICON, 0, 0));
    if (icon != NULL) {
        if (icon == search->expected)
            search->icon = true;
        return TRUE;
    }
    WCHAR text[512] = {};
    GetWindowTextW(hWnd, text, 512);
    if (text[0] != 0 && search->text.empty())
        search->text = text;
    return TRUE;
}

bool VisibleButton(HWND box, int id)
{
    HWND button = GetDlgItem(box, id);
    return button != NULL && IsWindowVisible(button);
}

DWORD WINAPI WatchForMessageBoxes(LPVOID)
{
    const HICON errorIcon = LoadIconW(NULL, IDI_ERROR);
    while (!g_stop) {
        BoxSearch search = {GetCurrentProcessId(), NULL};
        EnumWindows(FindOwnDialog, reinterpret_cast<LPARAM>(&search));
        if (search.box != NULL) {
            Sleep(200);  // let the box finish laying itself out
            WCHAR caption[256] = {};
            GetWindowTextW(search.box, caption, 256);
            TextSearch text = {std::wstring(), false, errorIcon};
            EnumChildWindows(search.box, ReadBoxChild, reinterpret_cast<LPARAM>(&text));
            bool okOnly = VisibleButton(search.box, IDOK);
            for (int id : {IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO})
                okOnly = okOnly && !VisibleButton(search.box, id);
            HWND owner = GetWindow(search.box, GW_OWNER);
            g_record += "box_caption=" + standin::ToUtf8(caption) + "\n";
            g_record += "box_text=" + standin::ToUtf8(text.text) + "\n";
            g_record += "box_error_icon=" + std::to_string(text.icon ? 1 : 0) + "\n";
            g_record += "box_ok_only=" + std::to_string(okOnly ? 1 : 0) + "\n";
            g_record += "box_owner=" + std::to_string(reinterpret_cast<UINT_PTR>(owner)) + "\n";
            SendMessageW(search.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(search.box, IDOK)));
            // Wait until it has gone before looking for another one.
            for (int i = 0; i < 100 && IsWindow(search.box); ++i)
                Sleep(50);
        }
        Sleep(50);
    }
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR szCmdLine, int)
{
    std::wstring dir = standin::RecordDir();
    if (dir.empty())
        return 2;
    std::wstring mode = szCmdLine != NULL ? szCmdLine : L"";
    INT_PTR nResult;
    if (mode == L"ok")
        nResult = IDOK;
    else if (mode == L"cancel")
        nResult = IDCANCEL;
    else if (mode == L"failed")
        nResult = -1;
    else
        return 2;

    WCHAR cwd[MAX_PATH * 2] = {};
    GetCurrentDirectoryW(MAX_PATH * 2, cwd);
    std::string head;
    head += "pid=" + std::to_string(GetCurrentProcessId()) + "\n";
    head += "cwd=" + standin::ToUtf8(cwd) + "\n";
    head += "flags=" + std::to_string(g_dwPlatformFlags) + "\n";

    HANDLE watcher = CreateThread(NULL, 0, WatchForMessageBoxes, NULL, 0, NULL);
    if (watcher == NULL)
        return 3;
    DWORD start = GetTickCount();
    int rc = RunUpdaterHandoff(nResult);
    DWORD elapsed = GetTickCount() - start;
    InterlockedExchange(&g_stop, 1);
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);

    std::string record = head;
    record += "result=" + std::to_string(rc) + "\n";
    record += "elapsed_ms=" + std::to_string(elapsed) + "\n";
    record += g_record;
    if (!standin::WriteWholeFile(dir + L"\\probe.txt", record.data(),
                                 static_cast<DWORD>(record.size())))
        return 4;
    return rc;
}
