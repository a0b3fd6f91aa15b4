// The run log: one UTF-8 text file per run in the user's temporary folder,
// one line per event (format in log_format.h), for support to read when an
// update fails.
//
// Logging never changes a run: when the log cannot be made or written, every
// call here does nothing, and none of them changes GetLastError. Lines are
// written as they happen, so a run that ends abruptly keeps what it logged.
// Both the dialog's thread and the worker log; one lock keeps lines whole.
#pragma once

#include <windows.h>

#if defined(__GNUC__)
#define QLM_LOG_FORMAT(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#else
#define QLM_LOG_FORMAT(fmt, first)
#endif

// Creates this run's log, writes its first lines (version, content host and
// whether package signing is compiled in, `bPackageSigning`; Windows
// version, `dwPlatformFlags`, bitness and WOW64 state) and deletes the
// oldest logs beyond the newest 10. Called once, at the start of WinMain,
// while the program has one thread.
void StartRunLog(DWORD dwPlatformFlags, bool bPackageSigning);

// Appends one line. `szFormat` is the program's own text; every %s, %ls and
// %c argument is a value and is written escaped and cut (log_format.h).
void RunLog(const char* szFormat, ...) QLM_LOG_FORMAT(1, 2);

// Appends the process's memory figures: "memory <szWhen>: working set N
// bytes, peak working set N bytes, pagefile usage N bytes", or that they are
// not available on this system.
void RunLogMemory(const char* szWhen);

// The progress text `szText` of a download in row `nRow`, at most once per
// quarter of the download (log_limits.h). Called by one thread only (the
// worker, after every read).
void RunLogProgress(int nRow, DWORD dwReceived, DWORD dwTotal, const wchar_t* szText);

// A short meaning of a GetLastError value for a log line, never null:
// "error 5 (access denied)" is written as RunLog("error %lu (%s)", e, ErrorMeaning(e)).
const char* ErrorMeaning(DWORD dwError);
