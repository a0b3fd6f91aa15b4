#include "app/definition_files.h"

#include <shlobj.h>
#include <shlwapi.h>

#include "app/update_worker.h"
#include "runlog/run_log.h"

namespace {

const wchar_t kDataFolder[] = L"Quillworks\\Quillmarsh";
const wchar_t kListFile[] = L"PROCESSLIST.BIN";
const wchar_t kRelatedFile[] = L"PROCESSLISTRELATED.DB";

// The data folder and the full path of one file in it. False when the
// common application-data folder is unknown or the path does not fit.
bool GetDefinitionPath(HWND hOwner, const wchar_t* szFile, wchar_t* szFolder, wchar_t* szPath)
{
    szFolder[0] = L'\0';
    if (!SHGetSpecialFolderPathW(hOwner, szFolder, CSIDL_COMMON_APPDATA, FALSE) ||
        szFolder[0] == L'\0')
        return false;
    if (!PathAppendW(szFolder, kDataFolder))
        return false;
    lstrcpynW(szPath, szFolder, MAX_PATH);
    return PathAppendW(szPath, szFile) != FALSE;
}

// Writes `count` bytes into a new temporary file in `szFolder` and moves it
// over `szPath`. The temporary file is removed on every failure.
bool ReplaceFileWhole(const wchar_t* szFolder, const wchar_t* szPath, const BYTE* data, DWORD count)
{
    wchar_t szTemp[MAX_PATH];
    // Fails when the folder is missing; otherwise creates the (empty) file.
    if (!GetTempFileNameW(szFolder, L"qlm", 0, szTemp))
    {
        const DWORD dwError = GetLastError();
        RunLog("save \"%ls\": GetTempFileNameW in \"%ls\" failed, error %lu (%s)", szPath,
               szFolder, dwError, ErrorMeaning(dwError));
        return false;
    }

    bool bWritten = false;
    HANDLE hFile = CreateFileW(szTemp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hFile != INVALID_HANDLE_VALUE)
    {
        DWORD dwWritten = 0;
        if (!WriteFile(hFile, data, count, &dwWritten, nullptr))
            dwWritten = 0;
        bWritten = dwWritten == count && FlushFileBuffers(hFile);
        if (!bWritten)
        {
            const DWORD dwError = GetLastError();
            RunLog("save \"%ls\": writing \"%ls\" failed after %lu of %lu bytes, error %lu (%s)",
                   szPath, szTemp, dwWritten, count, dwError, ErrorMeaning(dwError));
        }
        CloseHandle(hFile);
    }
    else
    {
        const DWORD dwError = GetLastError();
        RunLog("save \"%ls\": CreateFileW \"%ls\" failed, error %lu (%s)", szPath, szTemp,
               dwError, ErrorMeaning(dwError));
    }
    if (bWritten &&
        MoveFileExW(szTemp, szPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        RunLog("saved \"%ls\" (%lu bytes)", szPath, count);
        return true;
    }
    if (bWritten)
    {
        const DWORD dwError = GetLastError();
        RunLog("save \"%ls\": MoveFileExW from \"%ls\" failed, error %lu (%s)", szPath, szTemp,
               dwError, ErrorMeaning(dwError));
    }

    DeleteFileW(szTemp);
    return false;
}

} // namespace

bool SaveDefinitionFiles(HWND hOwner, const BYTE* pList, DWORD dwListSize,
                         const BYTE* pRelated, DWORD dwRelatedSize)
{
    wchar_t szFolder[MAX_PATH];
    wchar_t szListPath[MAX_PATH];
    wchar_t szRelatedPath[MAX_PATH];
    if (!GetDefinitionPath(hOwner, kListFile, szFolder, szListPath) ||
        !GetDefinitionPath(hOwner, kRelatedFile, szFolder, szRelatedPath))
    {
        RunLog("save: the common application-data folder is unknown or a path does not fit");
        return false;
    }

    // Only file operations inside the guard: Cancel on the dialog's thread
    // waits here, so nothing in it may wait for the dialog's thread.
    EnterCriticalSection(&g_csDefinitionSave);
    const bool bSaved = ReplaceFileWhole(szFolder, szListPath, pList, dwListSize) &&
                        ReplaceFileWhole(szFolder, szRelatedPath, pRelated, dwRelatedSize);
    LeaveCriticalSection(&g_csDefinitionSave);
    return bSaved;
}
