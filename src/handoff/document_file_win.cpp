#include "handoff/document_file_win.h"

#include "common/protected_file_win.h"

namespace {

const WCHAR kTempFilePrefix[] = L"KVU";
const WCHAR kTempSubfolder[] = L"Temp";

// Another file or link got the name between the pick and the creation.
bool NameWasTaken(DWORD dwError)
{
    return dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS;
}

}  // namespace

bool GetSystemTempFolder(WCHAR* szFolder, size_t cchFolder)
{
    if (cchFolder == 0)
        return false;
    szFolder[0] = 0;
    // The shared Windows folder: for a program not marked as aware of
    // Terminal Services, GetWindowsDirectoryW may name a private folder in
    // the user's profile instead, which the user controls.
    UINT cchWindows = GetSystemWindowsDirectoryW(szFolder, static_cast<UINT>(cchFolder));
    if (cchWindows == 0 || cchWindows >= cchFolder) {
        szFolder[0] = 0;
        return false;
    }
    size_t n = cchWindows;
    // The folder may come with a trailing backslash (a drive's root).
    const bool bSeparator = szFolder[n - 1] != L'\\';
    const size_t cchSubfolder = sizeof kTempSubfolder / sizeof kTempSubfolder[0] - 1;
    if (n + (bSeparator ? 1 : 0) + cchSubfolder + 1 > cchFolder) {
        szFolder[0] = 0;
        return false;
    }
    if (bSeparator)
        szFolder[n++] = L'\\';
    for (size_t i = 0; i <= cchSubfolder; ++i)
        szFolder[n + i] = kTempSubfolder[i];
    return true;
}

bool PickTempFileName(LPCWSTR szFolder, WCHAR* szPath, void*)
{
    szPath[0] = 0;
    if (GetTempFileNameW(szFolder, kTempFilePrefix, 0, szPath) == 0) {
        szPath[0] = 0;
        return false;
    }
    // The file GetTempFileNameW made carries the folder's inherited rights;
    // it is made anew below with its own.
    DeleteFileW(szPath);
    return true;
}

HANDLE CreateCommandDocumentFile(LPCWSTR szFolder, WCHAR (&szPath)[kDocumentPathChars],
                                 DocumentNamePicker pfnPick, void* pContext)
{
    for (int nTry = 0; nTry < kDocumentNameTries; ++nTry) {
        if (!pfnPick(szFolder, szPath, pContext))
            break;
        HANDLE hFile = CreateProtectedFile(szPath, kAdminsOnly);
        if (hFile != INVALID_HANDLE_VALUE)
            return hFile;
        // Only a name that someone else took is worth another try; any other
        // failure would repeat.
        if (!NameWasTaken(GetLastError()))
            break;
    }
    szPath[0] = 0;
    return INVALID_HANDLE_VALUE;
}
