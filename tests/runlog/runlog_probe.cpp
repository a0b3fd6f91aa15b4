// Makes one run log in a given folder at a given time and deletes the
// oldest, through the same functions the tool uses, for the Wine test of
// planted names and retention (runlog_files_wine.py).
//
//   runlog_probe.exe FOLDER YYYYMMDDHHMMSS
//
// FOLDER ends in a backslash. Prints "created NAME" (or "created -") and
// "deleted N"; exit code 0 when a log was made, 1 when not, 2 on usage.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "runlog/run_log_files_win.h"
#include "runlog/run_log_names.h"

namespace {

// The first line, as the tool's own log would begin.
size_t FirstLine(char* line, const LogTime& time, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    const size_t length = FormatLogLine(line, time, szFormat, args);
    va_end(args);
    return length;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 || std::wcslen(argv[2]) != 14)
        return 2;
    unsigned v[6] = {};
    if (swscanf(argv[2], L"%4u%2u%2u%2u%2u%2u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
        return 2;
    const LogTime time = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]),
                          static_cast<uint16_t>(v[2]), static_cast<uint16_t>(v[3]),
                          static_cast<uint16_t>(v[4]), static_cast<uint16_t>(v[5]), 0};

    wchar_t szName[kRunLogNameCapacity];
    HANDLE hFile = CreateRunLogFile(argv[1], time, szName);
    if (hFile == INVALID_HANDLE_VALUE) {
        std::printf("created -\n");
        return 1;
    }
    char line[kLogLineCapacity];
    const size_t length = FirstLine(line, time, "QLMForceUpdate probe");
    DWORD dwWritten = 0;
    WriteFile(hFile, line, static_cast<DWORD>(length), &dwWritten, nullptr);
    CloseHandle(hFile);
    std::printf("created %ls\n", szName);
    std::printf("deleted %u\n", DeleteOldRunLogs(argv[1], szName));
    return 0;
}
