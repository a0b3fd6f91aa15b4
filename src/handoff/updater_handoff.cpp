// The updater hand-off: what WinMain does once the update dialog has closed.
//
// Cancel ends the program at once. Otherwise, in this order: WOW64 file-system
// redirection off for the rest of the process; the product window asked to
// close; the install folder found from "ApplicationPath"; the product's three
// clean-up subkeys deleted; the "ProgramFilesDir" fallback if needed; the
// command document written to a new KVU*.tmp file in the Windows folder's
// Temp, which only SYSTEM and Administrators can change; the updater started
// with that file's path. Every registry key is opened
// through OpenMachineKey, in the view the platform flag selects.
#include "handoff/updater_handoff.h"

#include <shellapi.h>

#include "handoff/command_document.h"
#include "handoff/document_file_win.h"
#include "handoff/platform_win.h"
#include "handoff/zel_byte_string.h"
#include "runlog/run_log.h"

namespace {

const WCHAR kProductWindowClass[] = L"QUILLMARSH";
const WCHAR kProductKey[] = L"SOFTWARE\\Quillworks\\Quillmarsh";
const WCHAR kServiceKey[] = L"SYSTEM\\CurrentControlSet\\services\\QLMDIFSV";
const WCHAR kWindowsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion";
const WCHAR kApplicationPathValue[] = L"ApplicationPath";
const WCHAR kProgramFilesValue[] = L"ProgramFilesDir";
const WCHAR kProductFolderName[] = L"\\Quillmarsh";
const WCHAR kLocateFailureText[] = L"Unable to locate Quillmarsh program files.";
const WCHAR kLocateFailureCaption[] = L"Quillworks";

// The product window is asked at most 11 times, with ten pauses of 100 ms,
// as long as it answers at once.
const DWORD kClosePauseMs = 100;
const DWORD kCloseWaitLimitMs = 1000;
// The whole close step ends by this deadline, however the window behaves.
const DWORD kCloseDeadlineMs = 30000;
// How long one WM_CLOSE may take to be answered. A window that has not
// answered by then may be asking the user something: it gets no more
// messages, and the hand-off waits for it to go until the deadline.
const DWORD kCloseAnswerTimeoutMs = 10000;
const DWORD kClosePollMs = 100;

const size_t kValueChars = 260;      // a registry value, later the temporary folder
const size_t kPathChars = 520;       // updater path and install folder

typedef BOOL(WINAPI* Wow64DisableProc)(PVOID*);

// The registry view OpenMachineKey uses, for the run log.
const char* RegistryViewName()
{
    const MachineKeyAccess access = SelectMachineKeyAccess(g_dwPlatformFlags);
    if (access.bPlainOpen)
        return "the only view";
    return (access.dwAccess & KEY_WOW64_64KEY) ? "the 64-bit view" : "the 32-bit view";
}

// The run log's line for one registry value that may name the install
// folder; the updater path is empty when the updater was not found there.
void LogInstallFolderValue(LPCWSTR szKey, LPCWSTR szName, bool bRead, LPCWSTR szValue,
                           LPCWSTR szUpdaterPath)
{
    if (!bRead)
        RunLog("hand-off: HKLM\\%ls\\%ls in %s: not read", szKey, szName, RegistryViewName());
    else
        RunLog("hand-off: HKLM\\%ls\\%ls in %s: \"%ls\", updater %s", szKey, szName,
               RegistryViewName(), szValue, szUpdaterPath[0] != 0 ? "found" : "not there");
}

void LogSubkeyDeletion(LPCWSTR szKey, const char* szSubkey, LONG lResult)
{
    RunLog("hand-off: delete HKLM\\%ls\\%s: result %ld (%s)", szKey, szSubkey, lResult,
           lResult == ERROR_SUCCESS ? "deleted" : ErrorMeaning(static_cast<DWORD>(lResult)));
}

// Copies the NUL-terminated parts one after another into szOut; false (and
// szOut cleared) if they do not fit.
bool JoinPath(WCHAR* szOut, size_t cchOut, LPCWSTR szA, LPCWSTR szB = L"", LPCWSTR szC = L"",
              LPCWSTR szD = L"")
{
    LPCWSTR parts[] = {szA, szB, szC, szD};
    size_t n = 0;
    for (LPCWSTR szPart : parts) {
        for (; *szPart != 0; ++szPart) {
            if (n + 1 >= cchOut) {
                szOut[0] = 0;
                return false;
            }
            szOut[n++] = *szPart;
        }
    }
    szOut[n] = 0;
    return true;
}

void TurnOffFileSystemRedirection()
{
    HMODULE hKernel32 = GetModuleHandleW(L"kernel32.dll");
    if (hKernel32 == NULL)
        return;
    FARPROC pfn = GetProcAddress(hKernel32, "Wow64DisableWow64FsRedirection");
    if (pfn == NULL)
        return;
    PVOID pOldValue = NULL;
    reinterpret_cast<Wow64DisableProc>(reinterpret_cast<void*>(pfn))(&pOldValue);
}

// Milliseconds left until dwDeadlineMs, counted from dwStartTick; 0 once it
// has passed. Unsigned arithmetic keeps it right across the tick count's
// wrap.
DWORD TimeLeft(DWORD dwStartTick, DWORD dwDeadlineMs)
{
    DWORD dwElapsed = GetTickCount() - dwStartTick;
    return dwElapsed < dwDeadlineMs ? dwDeadlineMs - dwElapsed : 0;
}

// Sends WM_CLOSE and waits for the answer, at most kCloseAnswerTimeoutMs and
// never past the deadline. No SMTO_ABORTIFHUNG: a window that is busy or hung
// still gets the message. False when the window did not answer in time and
// is still there (or there was no time left to ask).
bool AskToClose(HWND hWnd, DWORD dwStartTick)
{
    DWORD dwTimeout = TimeLeft(dwStartTick, kCloseDeadlineMs);
    if (dwTimeout == 0) {
        RunLog("hand-off: no time left to send WM_CLOSE to the product window");
        return !IsWindow(hWnd);
    }
    if (dwTimeout > kCloseAnswerTimeoutMs)
        dwTimeout = kCloseAnswerTimeoutMs;
    DWORD_PTR dwAnswer = 0;
    if (SendMessageTimeoutW(hWnd, WM_CLOSE, 0, 0, SMTO_NORMAL, dwTimeout, &dwAnswer) != 0) {
        RunLog("hand-off: WM_CLOSE sent to the product window: answered");
        return true;
    }
    const DWORD dwError = GetLastError();
    const bool bGone = !IsWindow(hWnd);
    RunLog("hand-off: WM_CLOSE sent to the product window: no answer within %lu ms, "
           "error %lu (%s); the window is %s",
           dwTimeout, dwError, ErrorMeaning(dwError), bGone ? "gone" : "still there");
    return bGone;
}

// After an unanswered WM_CLOSE: waits, without sending anything more, until
// the window is gone or the deadline has passed.
void WaitForWindowToGo(HWND hWnd, DWORD dwStartTick)
{
    while (IsWindow(hWnd)) {
        DWORD dwLeft = TimeLeft(dwStartTick, kCloseDeadlineMs);
        if (dwLeft == 0)
            return;
        Sleep(dwLeft < kClosePollMs ? dwLeft : kClosePollMs);
    }
}

// Asks the product window to close: one WM_CLOSE, then, while the window
// answers and stays, up to ten more, each followed by a pause of 100 ms (no
// pause before the first repeat). Ends when
// the window is gone, after the eleventh message, or once a message went
// unanswered and the window then went away or the deadline passed.
void CloseProductWindow()
{
    const DWORD dwStartTick = GetTickCount();
    HWND hWnd = FindWindowW(kProductWindowClass, NULL);
    if (hWnd != NULL && !AskToClose(hWnd, dwStartTick)) {
        WaitForWindowToGo(hWnd, dwStartTick);
        return;
    }
    DWORD dwWaitedMs = 0;
    for (;;) {
        hWnd = FindWindowW(kProductWindowClass, NULL);
        if (hWnd == NULL)
            return;
        if (!AskToClose(hWnd, dwStartTick)) {
            WaitForWindowToGo(hWnd, dwStartTick);
            return;
        }
        Sleep(kClosePauseMs);
        dwWaitedMs += kClosePauseMs;
        if (dwWaitedMs >= kCloseWaitLimitMs)
            return;
    }
}

// Reads a string value of at most 259 characters into szValue, always
// NUL-terminated. A longer value, or one that fills the buffer without a
// terminator, counts as absent. The value's type is not examined.
bool ReadPathValue(HKEY hKey, LPCWSTR szName, WCHAR (&szValue)[kValueChars])
{
    ZeroMemory(szValue, sizeof szValue);
    DWORD cbValue = sizeof szValue;
    if (RegQueryValueExW(hKey, szName, NULL, NULL, reinterpret_cast<LPBYTE>(szValue), &cbValue) !=
        ERROR_SUCCESS) {
        szValue[0] = 0;
        return false;
    }
    size_t nChars = cbValue / sizeof(WCHAR);
    if (nChars >= kValueChars) {
        if (szValue[kValueChars - 1] != 0) {
            szValue[0] = 0;
            return false;
        }
        nChars = kValueChars - 1;
    }
    szValue[nChars] = 0;
    return true;
}

bool FileExists(LPCWSTR szPath)
{
    return GetFileAttributesW(szPath) != INVALID_FILE_ATTRIBUTES;
}

// First search: the updater in the folder that "ApplicationPath" names.
void FindUpdaterInApplicationPath(LPCWSTR szUpdaterName, WCHAR (&szValue)[kValueChars],
                                  WCHAR (&szUpdaterPath)[kPathChars],
                                  WCHAR (&szInstallFolder)[kPathChars])
{
    HKEY hKey = OpenMachineKey(kProductKey);
    if (hKey == NULL) {
        RunLog("hand-off: HKLM\\%ls not opened in %s", kProductKey, RegistryViewName());
        return;
    }
    const bool bRead = ReadPathValue(hKey, kApplicationPathValue, szValue);
    if (bRead) {
        if (JoinPath(szUpdaterPath, kPathChars, szValue, L"\\", szUpdaterName) &&
            FileExists(szUpdaterPath))
            JoinPath(szInstallFolder, kPathChars, szValue);
        else
            szUpdaterPath[0] = 0;
    }
    LogInstallFolderValue(kProductKey, kApplicationPathValue, bRead, szValue, szUpdaterPath);
    RegCloseKey(hKey);
}

// Fallback search: the updater in "ProgramFilesDir"\Quillmarsh.
void FindUpdaterUnderProgramFiles(LPCWSTR szUpdaterName, WCHAR (&szValue)[kValueChars],
                                  WCHAR (&szUpdaterPath)[kPathChars],
                                  WCHAR (&szInstallFolder)[kPathChars])
{
    HKEY hKey = OpenMachineKey(kWindowsKey);
    if (hKey == NULL) {
        RunLog("hand-off: HKLM\\%ls not opened in %s", kWindowsKey, RegistryViewName());
        return;
    }
    const bool bRead = ReadPathValue(hKey, kProgramFilesValue, szValue);
    if (bRead) {
        if (JoinPath(szUpdaterPath, kPathChars, szValue, kProductFolderName, L"\\", szUpdaterName) &&
            FileExists(szUpdaterPath))
            JoinPath(szInstallFolder, kPathChars, szValue, kProductFolderName);
        else
            szUpdaterPath[0] = 0;
    }
    LogInstallFolderValue(kWindowsKey, kProgramFilesValue, bRead, szValue, szUpdaterPath);
    RegCloseKey(hKey);
}

// The product's leftovers from an interrupted update. RegDeleteKeyA removes a
// subkey only when it has none of its own; results are not examined.
void DeleteProductSubkeys()
{
    HKEY hKey = OpenMachineKey(kServiceKey);
    if (hKey != NULL) {
        LogSubkeyDeletion(kServiceKey, "FilesToDelete", RegDeleteKeyA(hKey, "FilesToDelete"));
        RegCloseKey(hKey);
    } else {
        RunLog("hand-off: HKLM\\%ls not opened in %s", kServiceKey, RegistryViewName());
    }
    hKey = OpenMachineKey(kProductKey);
    if (hKey != NULL) {
        LogSubkeyDeletion(kProductKey, "InUseFiles", RegDeleteKeyA(hKey, "InUseFiles"));
        LogSubkeyDeletion(kProductKey, "InUseFolders", RegDeleteKeyA(hKey, "InUseFolders"));
        RegCloseKey(hKey);
    } else {
        RunLog("hand-off: HKLM\\%ls not opened in %s", kProductKey, RegistryViewName());
    }
}

// Writes the document to a fresh KVU*.tmp file in the Windows folder's Temp
// (its path into szValue), made so that only SYSTEM and Administrators can
// change it, with one WriteFile. True only when every byte was written;
// szDocumentPath then names the file.
bool WriteCommandDocument(const CZELByteString& doc, WCHAR (&szValue)[kValueChars],
                          WCHAR (&szDocumentPath)[kDocumentPathChars])
{
    ZeroMemory(szValue, sizeof szValue);
    ZeroMemory(szDocumentPath, sizeof szDocumentPath);
    if (doc.Failed())
        return false;
    if (!GetSystemTempFolder(szValue, kValueChars))
        return false;
    HANDLE hFile = CreateCommandDocumentFile(szValue, szDocumentPath);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;

    DWORD dwWritten = 0;
    BOOL bOk = WriteFile(hFile, doc.GetText(), doc.GetLength(), &dwWritten, NULL);
    CloseHandle(hFile);
    return bOk && dwWritten == doc.GetLength();
}

void ShowLocateFailure()
{
    MessageBoxW(NULL, kLocateFailureText, kLocateFailureCaption, MB_OK | MB_ICONERROR);
}

}  // namespace

int RunUpdaterHandoff(INT_PTR nDialogResult)
{
    if (nDialogResult == IDCANCEL)
        return 0;

    TurnOffFileSystemRedirection();
    CloseProductWindow();
    RunLog("hand-off: product window %s after the close step",
           FindWindowW(kProductWindowClass, NULL) != NULL ? "still open" : "not open");

    WCHAR szValue[kValueChars];
    WCHAR szUpdaterPath[kPathChars];
    WCHAR szInstallFolder[kPathChars];
    WCHAR szDocumentPath[kDocumentPathChars];
    szValue[0] = 0;
    szUpdaterPath[0] = 0;
    szInstallFolder[0] = 0;

    const LPCWSTR szUpdaterName = UpdaterFileName(g_dwPlatformFlags);
    FindUpdaterInApplicationPath(szUpdaterName, szValue, szUpdaterPath, szInstallFolder);
    DeleteProductSubkeys();
    if (szUpdaterPath[0] == 0)
        FindUpdaterUnderProgramFiles(szUpdaterName, szValue, szUpdaterPath, szInstallFolder);
    if (szUpdaterPath[0] == 0) {
        RunLog("hand-off: no install folder found");
        ShowLocateFailure();
        return 0;
    }
    RunLog("hand-off: install folder \"%ls\", updater \"%ls\"", szInstallFolder, szUpdaterPath);

    bool bWritten;
    {
        CZELByteString doc;
        BuildUpdaterCommandDocument(doc, szInstallFolder, g_dwPlatformFlags, GetCurrentProcessId());
        bWritten = WriteCommandDocument(doc, szValue, szDocumentPath);
        // The updater gets the bare path as its whole parameter string, and
        // runs in our current folder. Its result is not examined.
        if (bWritten) {
            RunLog("hand-off: command document \"%ls\" (%lu bytes)", szDocumentPath,
                   static_cast<unsigned long>(doc.GetLength()));
            const INT_PTR nShell = reinterpret_cast<INT_PTR>(
                ShellExecuteW(NULL, L"Open", szUpdaterPath, szDocumentPath, NULL, SW_SHOWNORMAL));
            RunLog("hand-off: ShellExecuteW \"%ls\": result %ld (%s)", szUpdaterPath,
                   static_cast<long>(nShell), nShell > 32 ? "started" : "failed");
        }
    }
    if (!bWritten) {
        const DWORD dwError = GetLastError();
        RunLog("hand-off: command document not written, last error %lu (%s)", dwError,
               ErrorMeaning(dwError));
        ShowLocateFailure();
    }
    return 0;
}
