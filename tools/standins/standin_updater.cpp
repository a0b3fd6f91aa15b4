// Stand-in for the product's updater (built as KVUpdate64.exe and
// KVUpdate.exe). It records how it was started and copies the command
// document it was given, then exits:
//   updater-N.txt        exe, cmdline, args, cwd, show, pid, parent_pid,
//                        copy (ok or the Win32 error), product_window (1
//                        when a "QUILLMARSH" window exists as it starts)
//   updater-N.document   the document's bytes as they were on disk
// N counts launches from 1, so a test can tell one launch from two.
// The parameter string is taken whole, as the updater receives it: the path
// of the document, unquoted even when it holds spaces.
#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "record_file.h"

namespace {

// The command line after the program's own name and the blanks that follow.
std::wstring ParameterString(const std::wstring& cmdline)
{
    size_t i = 0;
    if (i < cmdline.size() && cmdline[i] == L'"') {
        size_t close = cmdline.find(L'"', 1);
        i = close == std::wstring::npos ? cmdline.size() : close + 1;
    } else {
        while (i < cmdline.size() && cmdline[i] != L' ' && cmdline[i] != L'\t')
            ++i;
    }
    while (i < cmdline.size() && (cmdline[i] == L' ' || cmdline[i] == L'\t'))
        ++i;
    return cmdline.substr(i);
}

DWORD ParentProcessId()
{
    DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snap);
    return parent;
}

// Reads the whole file; false with the Win32 error in *error otherwise.
bool ReadWholeFile(const std::wstring& path, std::vector<char>& bytes, DWORD* error)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0,
                           NULL);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    bool ok = true;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &got, NULL)) {
            *error = GetLastError();
            ok = false;
            break;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    CloseHandle(h);
    return ok;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    // First, so that it tells what the tool left behind when it started us.
    const bool bProductWindow = FindWindowW(L"QUILLMARSH", NULL) != NULL;
    std::wstring dir = standin::RecordDir();
    if (dir.empty())
        return 2;

    // Claim the next launch number by creating its record exclusively.
    std::wstring base;
    HANDLE claim = INVALID_HANDLE_VALUE;
    for (int n = 1; n < 100 && claim == INVALID_HANDLE_VALUE; ++n) {
        base = dir + L"\\updater-" + std::to_wstring(n);
        claim = CreateFileW((base + L".claim").c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
    }
    if (claim == INVALID_HANDLE_VALUE)
        return 3;
    CloseHandle(claim);

    std::wstring cmdline = GetCommandLineW();
    std::wstring args = ParameterString(cmdline);

    WCHAR exe[MAX_PATH * 2] = {};
    GetModuleFileNameW(NULL, exe, MAX_PATH * 2);
    WCHAR cwd[MAX_PATH * 2] = {};
    GetCurrentDirectoryW(MAX_PATH * 2, cwd);
    STARTUPINFOW si;
    si.cb = sizeof si;
    GetStartupInfoW(&si);
    int show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : -1;

    std::vector<char> document;
    DWORD error = 0;
    std::string copy = "ok";
    if (ReadWholeFile(args, document, &error)) {
        if (!standin::WriteWholeFile(base + L".document", document.data(),
                                     static_cast<DWORD>(document.size())))
            copy = "write-failed";
    } else {
        copy = "error " + std::to_string(error);
    }

    std::string record;
    record += "exe=" + standin::ToUtf8(exe) + "\n";
    record += "cmdline=" + standin::ToUtf8(cmdline) + "\n";
    record += "args=" + standin::ToUtf8(args) + "\n";
    record += "cwd=" + standin::ToUtf8(cwd) + "\n";
    record += "show=" + std::to_string(show) + "\n";
    record += "pid=" + std::to_string(GetCurrentProcessId()) + "\n";
    record += "parent_pid=" + std::to_string(ParentProcessId()) + "\n";
    record += "copy=" + copy + "\n";
    record += "product_window=" + std::string(bProductWindow ? "1" : "0") + "\n";
    // The .txt appears last and whole, so a reader that sees it sees it all.
    std::wstring tmp = base + L".partial";
    if (!standin::WriteWholeFile(tmp, record.data(), static_cast<DWORD>(record.size())))
        return 4;
    if (!MoveFileExW(tmp.c_str(), (base + L".txt").c_str(), MOVEFILE_REPLACE_EXISTING))
        return 5;
    return 0;
}
