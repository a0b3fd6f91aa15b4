// Finds a message box (a visible top-level dialog of class "#32770"),
// describes it as "box_*=" record lines (box_caption, box_text, box_icon,
// box_ok_only, box_owner) and answers it with OK. Used by the
// probe (for its own process) and by message_box_reader.exe (for another).
#pragma once

#include <windows.h>

#include <string>

#include "record_file.h"

namespace standin {

struct BoxSearch {
    DWORD pid;                // 0: any process
    const wchar_t* skipTitle; // a dialog with this title is not a message box
    HWND box;
};

inline BOOL CALLBACK FindMessageBox(HWND hWnd, LPARAM lParam)
{
    BoxSearch* search = reinterpret_cast<BoxSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    WCHAR cls[64] = {};
    GetClassNameW(hWnd, cls, 64);
    if ((search->pid == 0 || pid == search->pid) && lstrcmpW(cls, L"#32770") == 0 &&
        IsWindowVisible(hWnd)) {
        WCHAR title[256] = {};
        GetWindowTextW(hWnd, title, 256);
        if (search->skipTitle == NULL || lstrcmpW(title, search->skipTitle) != 0) {
            search->box = hWnd;
            return FALSE;
        }
    }
    return TRUE;
}

struct BoxContents {
    std::wstring text;
    bool anyIcon;
    bool errorIcon;
    HICON expected;
};

inline BOOL CALLBACK ReadBoxChild(HWND hWnd, LPARAM lParam)
{
    BoxContents* contents = reinterpret_cast<BoxContents*>(lParam);
    WCHAR cls[64] = {};
    GetClassNameW(hWnd, cls, 64);
    if (lstrcmpiW(cls, L"Static") != 0)
        return TRUE;
    HICON icon = reinterpret_cast<HICON>(SendMessageW(hWnd, STM_GETICON, 0, 0));
    if (icon != NULL) {
        contents->anyIcon = true;
        if (icon == contents->expected)
            contents->errorIcon = true;
        return TRUE;
    }
    WCHAR text[512] = {};
    GetWindowTextW(hWnd, text, 512);
    if (text[0] != 0 && contents->text.empty())
        contents->text = text;
    return TRUE;
}

inline bool VisibleButton(HWND box, int id)
{
    HWND button = GetDlgItem(box, id);
    return button != NULL && IsWindowVisible(button);
}

// Looks once for a message box; when there is one, appends its description
// to record, presses OK and waits for it to go. True when one was answered.
inline bool AnswerMessageBox(DWORD pid, const wchar_t* skipTitle, std::string& record)
{
    BoxSearch search = {pid, skipTitle, NULL};
    EnumWindows(FindMessageBox, reinterpret_cast<LPARAM>(&search));
    if (search.box == NULL)
        return false;
    Sleep(200);  // let the box finish laying itself out
    WCHAR caption[256] = {};
    GetWindowTextW(search.box, caption, 256);
    BoxContents contents = {std::wstring(), false, false, LoadIconW(NULL, IDI_ERROR)};
    EnumChildWindows(search.box, ReadBoxChild, reinterpret_cast<LPARAM>(&contents));
    bool okOnly = VisibleButton(search.box, IDOK);
    for (int id : {IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO})
        okOnly = okOnly && !VisibleButton(search.box, id);
    HWND owner = GetWindow(search.box, GW_OWNER);
    record += "box_caption=" + ToUtf8(caption) + "\n";
    record += "box_text=" + ToUtf8(contents.text) + "\n";
    // An icon handle can be compared with the system's error icon only in
    // the process that shows the box; from outside, only its presence shows.
    record += std::string("box_icon=") +
              (contents.errorIcon ? "error" : contents.anyIcon ? "present" : "none") + "\n";
    record += "box_ok_only=" + std::to_string(okOnly ? 1 : 0) + "\n";
    record += "box_owner=" + std::to_string(reinterpret_cast<UINT_PTR>(owner)) + "\n";
    SendMessageW(search.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(search.box, IDOK)));
    for (int i = 0; i < 100 && IsWindow(search.box); ++i)
        Sleep(50);
    return true;
}

}  // namespace standin
