/*
 * Creates this run's log file and deletes old ones in the same folder. CreateRunLogFile tries
 * numbered names from FormatRunLogName until CreateProtectedFile makes a new file, and hands back
 * the name it used. DeleteOldRunLogs lists the files that match the log pattern, keeps the names
 * ParseRunLogName accepts and lets SelectRunLogsToDelete choose among them with the current log
 * marked. DeleteLogEntry then reopens each choice, checks it by handle and marks it for deletion
 * through MarkForDeletion.
 */
#include "runlog/run_log_files_win.h"

#include <new>

#include "common/protected_file_win.h"
#include "runlog/run_log_names.h"

namespace {

// How many numbered names are tried for one time stamp before giving up.
const uint32_t kMaxAttempts = 100;
// Logs looked at in one run; any beyond go in a later run.
const size_t kMaxListed = 256;
// A folder part plus one log name; JoinFolderAndName refuses anything longer.
const size_t kPathChars = MAX_PATH + kRunLogNameCapacity;

struct ListedLog
{
    wchar_t szName[kRunLogNameCapacity];
    DWORD dwAttributes;
};

// Adds no separator, so szFolder must already end in one. Returns false, with nothing written,
// when the result and its NUL exceed kPathChars.
bool JoinFolderAndName(wchar_t* szPath, const wchar_t* szFolder, const wchar_t* szName)
{
    const size_t nFolder = static_cast<size_t>(lstrlenW(szFolder));
    const size_t nName = static_cast<size_t>(lstrlenW(szName));
    if (nFolder + nName + 1 > kPathChars)
        return false;
    CopyMemory(szPath, szFolder, nFolder * sizeof(wchar_t));
    CopyMemory(szPath + nFolder, szName, (nName + 1) * sizeof(wchar_t));
    return true;
}

// Marks an open file for deletion when its handle closes. By handle, so the
// file checked is the file deleted, whatever happens to its name meanwhile.
bool MarkForDeletion(HANDLE hFile)
{
    // FILE_DISPOSITION_INFO / FileDispositionInformation: one BOOLEAN.
    struct Disposition
    {
        BOOLEAN bDelete;
    } disposition = {TRUE};

    // The function is looked up at run time, so the program still loads where the export is
    // absent. The handle must have been opened with DELETE access.
    typedef BOOL(WINAPI * SetInformationProc)(HANDLE, int, LPVOID, DWORD);
    const int kFileDispositionInfo = 4;
    HMODULE hKernel32 = GetModuleHandleW(L"kernel32.dll");
    FARPROC pfn =
        hKernel32 != nullptr ? GetProcAddress(hKernel32, "SetFileInformationByHandle") : nullptr;
    if (pfn != nullptr)
        return reinterpret_cast<SetInformationProc>(reinterpret_cast<void*>(pfn))(
                   hFile, kFileDispositionInfo, &disposition, sizeof disposition) != FALSE;

    // Before Vista the same request goes to the native call.
    struct IoStatus
    {
        ULONG_PTR status;
        ULONG_PTR information;
    } io = {0, 0};
    typedef LONG(WINAPI * NtSetInformationProc)(HANDLE, IoStatus*, PVOID, ULONG, int);
    const int kFileDispositionInformation = 13;
    HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    pfn = hNtdll != nullptr ? GetProcAddress(hNtdll, "NtSetInformationFile") : nullptr;
    // A negative NTSTATUS is a failure. The result is also false when neither function is found.
    return pfn != nullptr &&
           reinterpret_cast<NtSetInformationProc>(reinterpret_cast<void*>(pfn))(
               hFile, &io, &disposition, sizeof disposition, kFileDispositionInformation) >= 0;
}

bool DeleteLogEntry(const wchar_t* szPath, DWORD dwListedAttributes)
{
    // Directory entries from the listing are skipped here and checked again by handle below, in
    // case the entry changed since it was listed.
    if (dwListedAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return false;
    // A link is opened as itself, not followed; shared for reading only.
    HANDLE hFile = CreateFileW(szPath, DELETE | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    bool bDelete = false;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(hFile, &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A reparse point is deleted as the link itself, without reading it. An ordinary file is
        // deleted only when its first bytes pass LooksLikeRunLog.
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            bDelete = true;
        } else {
            uint8_t head[kRunLogHeadBytes];
            DWORD dwRead = 0;
            bDelete = ReadFile(hFile, head, sizeof head, &dwRead, nullptr) &&
                      LooksLikeRunLog(head, dwRead);
        }
    }
    // The file goes when the handle closes on the next line. Any failed step leaves the file in
    // place and returns false.
    const bool bDeleted = bDelete && MarkForDeletion(hFile);
    CloseHandle(hFile);
    return bDeleted;
}

} // namespace

HANDLE CreateRunLogFile(const wchar_t* szFolder, const LogTime& time, wchar_t* szName)
{
    // szName is empty on every failure, so the caller never receives the name of a file that was
    // not created.
    szName[0] = 0;
    wchar_t szPath[kPathChars];
    for (uint32_t attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        if (!FormatRunLogName(time, attempt, szName) ||
            !JoinFolderAndName(szPath, szFolder, szName))
            break;
        HANDLE hFile = CreateProtectedFile(szPath, kAdminsAndCurrentUserReads);
        if (hFile != INVALID_HANDLE_VALUE)
            return hFile;
        // Only a taken name is worth another try.
        const DWORD dwError = GetLastError();
        // Access denied is retried like an existing name. Any other error, or a name or path that
        // cannot be built, ends the attempts.
        if (dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS &&
            dwError != ERROR_ACCESS_DENIED)
            break;
    }
    szName[0] = 0;
    return INVALID_HANDLE_VALUE;
}

unsigned DeleteOldRunLogs(const wchar_t* szFolder, const wchar_t* szKeepName)
{
    wchar_t szPattern[kPathChars];
    if (!JoinFolderAndName(szPattern, szFolder, L"QLMForceUpdate-*.log"))
        return 0;

    // If any of the three allocations fails, nothing is deleted and 0 is returned; delete[] on the
    // null ones does nothing.
    ListedLog* pListed = new (std::nothrow) ListedLog[kMaxListed];
    RunLogName* pNames = new (std::nothrow) RunLogName[kMaxListed];
    bool* pRemove = new (std::nothrow) bool[kMaxListed];
    unsigned nDeleted = 0;
    if (pListed != nullptr && pNames != nullptr && pRemove != nullptr) {
        size_t count = 0;
        // kMaxListed means the current log was not seen. It is then replaced by count, one past
        // the list.
        size_t current = kMaxListed;
        WIN32_FIND_DATAW data;
        HANDLE hFind = FindFirstFileW(szPattern, &data);
        if (hFind != INVALID_HANDLE_VALUE) {
            do {
                // The pattern also matches short names; only the exact form counts.
                RunLogName name;
                if (!ParseRunLogName(data.cFileName, &name))
                    continue;
                lstrcpynW(pListed[count].szName, data.cFileName, kRunLogNameCapacity);
                pListed[count].dwAttributes = data.dwFileAttributes;
                pNames[count] = name;
                if (lstrcmpW(data.cFileName, szKeepName) == 0)
                    current = count;
                ++count;
            } while (count < kMaxListed && FindNextFileW(hFind, &data));
            FindClose(hFind);
        }
        if (current == kMaxListed)
            current = count;
        // Sets pRemove[i] for each of the `count` listed entries.
        SelectRunLogsToDelete(pNames, count, current, kRunLogsKept, pRemove);
        for (size_t i = 0; i < count; ++i) {
            wchar_t szPath[kPathChars];
            if (pRemove[i] && JoinFolderAndName(szPath, szFolder, pListed[i].szName) &&
                DeleteLogEntry(szPath, pListed[i].dwAttributes))
                ++nDeleted;
        }
    }
    delete[] pRemove;
    delete[] pNames;
    delete[] pListed;
    // The number of files actually marked for deletion. An entry whose path cannot be built or
    // whose checks fail adds nothing.
    return nDeleted;
}
