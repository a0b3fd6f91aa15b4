/*
 * Turns the protected-file descriptor text into a real descriptor and creates files with it.
 * GetCurrentUserSidString reads the SID of the process token's user as text. GetProtectedFileSddl
 * fetches that SID only for the current-user reader case and passes it to FormatProtectedFileSddl.
 * BuildProtectedFileDescriptor converts the text, and CreateProtectedFile uses the resulting
 * descriptor for one CreateFileW call and then frees it. Every failure path leaves a Windows error
 * in GetLastError for the caller.
 */
#include "common/protected_file_win.h"

#include <sddl.h>

namespace {

// The SID of the process's user, as text, into szOut. False with
// GetLastError set.
bool GetCurrentUserSidString(wchar_t* szOut, size_t cchOut)
{
    HANDLE hToken = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
        return false;
    // TOKEN_USER and the largest SID.
    union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } info;
    DWORD cbInfo = 0;
    BOOL bOk = GetTokenInformation(hToken, TokenUser, &info, sizeof info, &cbInfo);
    // The error is saved before CloseHandle, which could overwrite it.
    DWORD dwError = GetLastError();
    CloseHandle(hToken);
    if (!bOk) {
        SetLastError(dwError);
        return false;
    }
    LPWSTR szSid = NULL;
    if (!ConvertSidToStringSidW(info.user.User.Sid, &szSid))
        return false;
    size_t n = 0;
    // The copy stops one unit short of cchOut so that the terminator always has room.
    while (szSid[n] != 0 && n + 1 < cchOut) {
        szOut[n] = szSid[n];
        ++n;
    }
    // The result fits only if the whole SID was copied. A cut-short copy leaves szOut empty rather
    // than holding a partial SID.
    bool bFits = szSid[n] == 0 && cchOut > 0;
    if (cchOut > 0)
        szOut[bFits ? n : 0] = 0;
    LocalFree(szSid);
    if (!bFits)
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return bFits;
}

}  // namespace

bool GetProtectedFileSddl(ProtectedFileReaders readers, wchar_t* szOut, size_t cchOut)
{
    wchar_t szUserSid[kProtectedFileSddlChars];
    // An empty SID is passed for kAdminsOnly, and FormatProtectedFileSddl does not read it in that
    // case.
    szUserSid[0] = 0;
    if (readers == kAdminsAndCurrentUserReads &&
        !GetCurrentUserSidString(szUserSid, kProtectedFileSddlChars)) {
        if (cchOut > 0)
            szOut[0] = 0;
        return false;
    }
    if (!FormatProtectedFileSddl(readers, szUserSid, szOut, cchOut)) {
        // A formatting failure has no Windows error of its own, so ERROR_INVALID_PARAMETER is
        // reported.
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

PSECURITY_DESCRIPTOR BuildProtectedFileDescriptor(ProtectedFileReaders readers)
{
    wchar_t szSddl[kProtectedFileSddlChars];
    if (!GetProtectedFileSddl(readers, szSddl, kProtectedFileSddlChars))
        return NULL;
    PSECURITY_DESCRIPTOR pDescriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(szSddl, SDDL_REVISION_1,
                                                              &pDescriptor, NULL))
        return NULL;
    return pDescriptor;
}

HANDLE CreateProtectedFile(const wchar_t* szPath, ProtectedFileReaders readers)
{
    PSECURITY_DESCRIPTOR pDescriptor = BuildProtectedFileDescriptor(readers);
    if (pDescriptor == NULL)
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES sa;
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = pDescriptor;
    sa.bInheritHandle = FALSE;
    // CREATE_NEW fails on any existing name, a link included, instead of
    // opening it; no sharing keeps others out while the file is written.
    HANDLE hFile = CreateFileW(szPath, GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               NULL);
    // LocalFree may change the last error, so CreateFileW's error is saved here and restored after
    // the free.
    DWORD dwError = GetLastError();
    LocalFree(pDescriptor);
    SetLastError(dwError);
    return hFile;
}
