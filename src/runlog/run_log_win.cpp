// The run log's Windows edge: the file in the user's temporary folder, the
// clock, the lock, and the facts only Windows can tell (version, WOW64,
// memory).
#include "runlog/run_log.h"

#include <psapi.h>

#include <cstdarg>

#include "qlm_version.h"
#include "runlog/log_format.h"
#include "runlog/log_limits.h"
#include "runlog/log_meanings.h"
#include "runlog/run_log_files_win.h"
#include "runlog/run_log_names.h"

namespace {

// A line waits at most this long for another thread's line; after that it
// is dropped rather than hold up the run.
const DWORD kLockWaitMs = 2000;

// Set once by StartRunLog, before a second thread exists; read-only after.
HANDLE s_hFile = INVALID_HANDLE_VALUE;
// A mutex rather than a critical section: when Cancel terminates the worker
// while it holds the lock, the next wait returns WAIT_ABANDONED instead of
// blocking the dialog's thread for ever.
HANDLE s_hLock = nullptr;
// Guarded by s_hLock.
CLogSizeCap s_sizeCap(kRunLogSizeCap);
// Only the worker reports progress, after every read: the gate is its own
// and is passed without the lock, so a download costs no lock per read.
CProgressLogGate s_progressGate;

LogTime Now()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    LogTime time = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                    st.wMilliseconds};
    return time;
}

bool Lock()
{
    const DWORD dwWait = WaitForSingleObject(s_hLock, kLockWaitMs);
    return dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED;
}

void Unlock()
{
    ReleaseMutex(s_hLock);
}

// Writes one formatted line under the size cap; the caller holds the lock.
void WriteLineLocked(const char* line, size_t length)
{
    const CLogSizeCap::Decision decision = s_sizeCap.Admit(length);
    if (decision == CLogSizeCap::kDrop)
        return;
    if (decision == CLogSizeCap::kWriteNote) {
        line = kRunLogCapNote;
        length = lstrlenA(kRunLogCapNote);
    }
    DWORD dwWritten = 0;
    WriteFile(s_hFile, line, static_cast<DWORD>(length), &dwWritten, nullptr);
}

void WriteLineV(const char* szFormat, va_list args)
{
    char line[kLogLineCapacity];
    const size_t length = FormatLogLine(line, Now(), szFormat, args);
    if (!Lock())
        return;
    WriteLineLocked(line, length);
    Unlock();
}

void WriteLine(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    WriteLineV(szFormat, args);
    va_end(args);
}

// Keeps GetLastError as the caller left it, whatever the log does.
class CKeepLastError
{
public:
    CKeepLastError() : m_dwError(GetLastError()) {}
    ~CKeepLastError() { SetLastError(m_dwError); }

private:
    DWORD m_dwError;
};

// Minutes local time is ahead of UTC now.
long LocalOffsetMinutes()
{
    SYSTEMTIME utc, local;
    GetSystemTime(&utc);
    GetLocalTime(&local);
    FILETIME ftUtc, ftLocal;
    if (!SystemTimeToFileTime(&utc, &ftUtc) || !SystemTimeToFileTime(&local, &ftLocal))
        return 0;
    ULARGE_INTEGER a, b;
    a.LowPart = ftUtc.dwLowDateTime;
    a.HighPart = ftUtc.dwHighDateTime;
    b.LowPart = ftLocal.dwLowDateTime;
    b.HighPart = ftLocal.dwHighDateTime;
    const LONGLONG diff = static_cast<LONGLONG>(b.QuadPart) - static_cast<LONGLONG>(a.QuadPart);
    // Whole minutes, rounded: the two reads are a moment apart.
    const LONGLONG minute = 600000000LL;
    return static_cast<long>((diff + (diff >= 0 ? minute / 2 : -minute / 2)) / minute);
}

void WriteFirstLines(DWORD dwPlatformFlags, bool bPackageSigning)
{
    const long offset = LocalOffsetMinutes();
    const long magnitude = offset < 0 ? -offset : offset;
    WriteLine("QLMForceUpdate %s, content host \"%s\", package signing %s; times are local "
              "(UTC%c%02ld:%02ld)",
              QLM_VERSION_STRING, QLM_CONTENT_HOST,
              bPackageSigning ? "compiled in" : "not compiled in",
              offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);

    OSVERSIONINFOEXW osvi;
    ZeroMemory(&osvi, sizeof osvi);
    osvi.dwOSVersionInfoSize = sizeof osvi;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    const BOOL bVersion = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&osvi));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

    typedef BOOL(WINAPI * IsWow64ProcessProc)(HANDLE, PBOOL);
    const char* szWow64 = "unknown";
    HMODULE hKernel32 = GetModuleHandleW(L"kernel32.dll");
    FARPROC pfn = hKernel32 != nullptr ? GetProcAddress(hKernel32, "IsWow64Process") : nullptr;
    if (pfn == nullptr) {
        szWow64 = "no (no IsWow64Process)";
    } else {
        BOOL bWow64 = FALSE;
        if (reinterpret_cast<IsWow64ProcessProc>(reinterpret_cast<void*>(pfn))(GetCurrentProcess(),
                                                                                &bWow64))
            szWow64 = bWow64 ? "yes" : "no";
    }

    if (bVersion)
        WriteLine("Windows %lu.%lu.%lu \"%ls\", platform flags 0x%03lX, %u-bit process, WOW64 %s",
                  osvi.dwMajorVersion, osvi.dwMinorVersion, osvi.dwBuildNumber, osvi.szCSDVersion,
                  dwPlatformFlags, static_cast<unsigned>(sizeof(void*) * 8), szWow64);
    else
        WriteLine("Windows version not available (error %lu), platform flags 0x%03lX, %u-bit "
                  "process, WOW64 %s",
                  GetLastError(), dwPlatformFlags, static_cast<unsigned>(sizeof(void*) * 8),
                  szWow64);
}

} // namespace

void StartRunLog(DWORD dwPlatformFlags, bool bPackageSigning)
{
    CKeepLastError keep;
    if (s_hFile != INVALID_HANDLE_VALUE)
        return;

    wchar_t szFolder[MAX_PATH + 1];
    const DWORD cchFolder = GetTempPathW(MAX_PATH + 1, szFolder);
    if (cchFolder == 0 || cchFolder > MAX_PATH)
        return;
    HANDLE hLock = CreateMutexW(nullptr, FALSE, nullptr);
    if (hLock == nullptr)
        return;
    wchar_t szName[kRunLogNameCapacity];
    HANDLE hFile = CreateRunLogFile(szFolder, Now(), szName);
    if (hFile == INVALID_HANDLE_VALUE) {
        CloseHandle(hLock);
        return;
    }
    s_hLock = hLock;
    s_hFile = hFile;   // held until the process ends

    WriteFirstLines(dwPlatformFlags, bPackageSigning);
    const unsigned nDeleted = DeleteOldRunLogs(szFolder, szName);
    if (nDeleted != 0)
        WriteLine("deleted %u old log%s (the newest %u stay)", nDeleted, nDeleted == 1 ? "" : "s",
                  static_cast<unsigned>(kRunLogsKept));
}

void RunLog(const char* szFormat, ...)
{
    if (s_hFile == INVALID_HANDLE_VALUE)
        return;
    CKeepLastError keep;
    va_list args;
    va_start(args, szFormat);
    WriteLineV(szFormat, args);
    va_end(args);
}

void RunLogMemory(const char* szWhen)
{
    if (s_hFile == INVALID_HANDLE_VALUE)
        return;
    CKeepLastError keep;
    // kernel32 exports the call from Windows 7 on; older systems keep it in
    // psapi.dll, which is not loaded for this: there the figure is missing.
    typedef BOOL(WINAPI * GetMemoryInfoProc)(HANDLE, PPROCESS_MEMORY_COUNTERS, DWORD);
    HMODULE hKernel32 = GetModuleHandleW(L"kernel32.dll");
    FARPROC pfn =
        hKernel32 != nullptr ? GetProcAddress(hKernel32, "K32GetProcessMemoryInfo") : nullptr;
    if (pfn == nullptr) {
        WriteLine("memory %s: not available on this system (no K32GetProcessMemoryInfo)", szWhen);
        return;
    }
    PROCESS_MEMORY_COUNTERS counters;
    ZeroMemory(&counters, sizeof counters);
    counters.cb = sizeof counters;
    if (!reinterpret_cast<GetMemoryInfoProc>(reinterpret_cast<void*>(pfn))(
            GetCurrentProcess(), &counters, sizeof counters)) {
        const DWORD dwError = GetLastError();
        WriteLine("memory %s: not available (error %lu)", szWhen, dwError);
        return;
    }
    WriteLine("memory %s: working set %llu bytes, peak working set %llu bytes, pagefile usage "
              "%llu bytes",
              szWhen, static_cast<unsigned long long>(counters.WorkingSetSize),
              static_cast<unsigned long long>(counters.PeakWorkingSetSize),
              static_cast<unsigned long long>(counters.PagefileUsage));
}

void RunLogProgress(int nRow, DWORD dwReceived, DWORD dwTotal, const wchar_t* szText)
{
    if (s_hFile == INVALID_HANDLE_VALUE)
        return;
    if (!s_progressGate.Pass(nRow, dwReceived, dwTotal))
        return;
    CKeepLastError keep;
    WriteLine("row %d progress \"%ls\": %lu of %lu bytes", nRow, szText, dwReceived, dwTotal);
}

const char* ErrorMeaning(DWORD dwError)
{
    const char* szMeaning = DescribeErrorCode(dwError);
    return szMeaning != nullptr ? szMeaning : "no description here";
}
