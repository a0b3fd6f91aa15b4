/* A DLL to plant beside the tool and in its current folder under the name
 * of a system DLL. When any process loads it, it leaves a marker file next
 * to itself (its own path + ".loaded") that names that process. It exports
 * nothing, so a program that imports the real DLL's functions through it
 * fails to start right after. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved)
{
    WCHAR szMarker[MAX_PATH + 8];
    WCHAR szProcess[MAX_PATH];
    DWORD cch, cchProcess, cbWritten;
    HANDLE hFile;
    char szLine[MAX_PATH * 3 + 2];
    int cbLine;

    (void)pReserved;
    if (dwReason != DLL_PROCESS_ATTACH)
        return TRUE;
    cch = GetModuleFileNameW(hInstance, szMarker, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return TRUE;
    lstrcpyW(szMarker + cch, L".loaded");
    cchProcess = GetModuleFileNameW(NULL, szProcess, MAX_PATH);
    if (cchProcess >= MAX_PATH)
        cchProcess = 0;
    cbLine = WideCharToMultiByte(CP_UTF8, 0, szProcess, (int)cchProcess, szLine,
                                 (int)sizeof szLine - 2, NULL, NULL);
    szLine[cbLine++] = '\n';
    hFile = CreateFileW(szMarker, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile != INVALID_HANDLE_VALUE) {
        SetFilePointer(hFile, 0, NULL, FILE_END);
        WriteFile(hFile, szLine, (DWORD)cbLine, &cbWritten, NULL);
        CloseHandle(hFile);
    }
    return TRUE;
}
