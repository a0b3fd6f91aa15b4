// Runs the updater hand-off directly, as WinMain does after the dialog, and
// records what a test cannot see from outside.
//
//   handoff_probe.exe ok|cancel|failed
//     the dialog result passed: IDOK, IDCANCEL or -1 (dialog not created)
//
// Records in QLM_STANDIN_RECORD_DIR, probe.txt: pid, cwd, flags (the platform
// flag), result, elapsed_ms, and for every message box the hand-off shows
// (answered with OK by a watcher thread): box_caption, box_text,
// box_icon (error, present or none), box_ok_only (1 when OK is
// its only visible button) and box_owner (the owner window, 0 for none).
#include <windows.h>

#include <string>

#include "handoff/platform_win.h"
#include "handoff/updater_handoff.h"
#include "message_box_watch.h"
#include "record_file.h"

namespace {

std::string g_record;
volatile LONG g_stop = 0;

DWORD WINAPI WatchForMessageBoxes(LPVOID)
{
    while (!g_stop) {
        standin::AnswerMessageBox(GetCurrentProcessId(), NULL, g_record);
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
