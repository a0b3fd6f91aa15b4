// The run logs as files: making this run's and deleting the oldest.
#pragma once

#include <windows.h>

#include "runlog/log_format.h"

// Creates a new log in szFolder (ending in a backslash) for `time`: the
// first free name of QLMForceUpdate-YYYYMMDD-HHMMSS.log, -2, -3, ... (up to
// 100 tries), made with CreateProtectedFile, so an existing file or link of
// that name is never opened or followed, and the user may read the log but
// only SYSTEM and Administrators may change it. Returns the handle and the
// file's name in szName (kRunLogNameCapacity units), or INVALID_HANDLE_VALUE.
HANDLE CreateRunLogFile(const wchar_t* szFolder, const LogTime& time, wchar_t* szName);

// Deletes the oldest logs in szFolder so that the newest kRunLogsKept stay,
// szKeepName (this run's) always among them. Each goes through a handle that
// nobody may write, rename or delete while it is open, so what was checked
// is what goes: a link the system shows as one (a reparse point) is deleted
// as a link, its target staying; any other name only when its file begins
// like a run log, so a name that leads to some other file (a hard link, or a
// link not shown as one) never costs that file. Directories are never
// deleted. Returns how many were deleted.
unsigned DeleteOldRunLogs(const wchar_t* szFolder, const wchar_t* szKeepName);
