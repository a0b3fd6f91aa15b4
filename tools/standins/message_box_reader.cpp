// Waits for a message box of any process (a visible "#32770" top-level
// window other than the update dialog), prints its description as key=value
// lines (box_caption, box_text, box_icon, box_ok_only, box_owner) and
// answers it with OK.
//   message_box_reader.exe SECONDS
// Exit code 0 when a box was answered, 1 when none came in time.
#include <windows.h>

#include <cstdio>
#include <string>

#include "message_box_watch.h"

int wmain(int argc, wchar_t** argv)
{
    DWORD seconds = argc > 1 ? static_cast<DWORD>(_wtoi(argv[1])) : 60;
    DWORD start = GetTickCount();
    std::string record;
    while (GetTickCount() - start < seconds * 1000) {
        if (standin::AnswerMessageBox(0, L"Definition Update", record)) {
            fwrite(record.data(), 1, record.size(), stdout);
            return 0;
        }
        Sleep(100);
    }
    return 1;
}
