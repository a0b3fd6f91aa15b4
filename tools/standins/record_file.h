// Small helpers the stand-ins share for writing their records: UTF-8
// "key=value" lines in a folder the test names through the environment
// variable QLM_STANDIN_RECORD_DIR (a Windows path).
#pragma once

#include <windows.h>

#include <string>

namespace standin {

inline std::string ToUtf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), NULL, 0,
                                NULL, NULL);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                            NULL, NULL);
    return out;
}

// The record folder, without a trailing backslash; empty when not set.
inline std::wstring RecordDir()
{
    WCHAR szDir[1024];
    DWORD n = GetEnvironmentVariableW(L"QLM_STANDIN_RECORD_DIR", szDir, 1024);
    if (n == 0 || n >= 1024)
        return std::wstring();
    std::wstring dir(szDir, n);
    while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/'))
        dir.pop_back();
    return dir;
}

// Writes bytes to a new file (replacing one of that name); true on success.
inline bool WriteWholeFile(const std::wstring& path, const void* data, DWORD size)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, data, size, &written, NULL);
    CloseHandle(h);
    return ok && written == size;
}

// Appends one line to a file, creating it if needed; true on success.
inline bool AppendLine(const std::wstring& path, const std::string& line)
{
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, 0,
                           NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    std::string text = line + "\n";
    DWORD written = 0;
    BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, NULL);
    CloseHandle(h);
    return ok && written == text.size();
}

inline bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace standin
