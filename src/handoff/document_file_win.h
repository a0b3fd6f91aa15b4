// Where the updater command document is written, and how its file is made.
//
// The document goes to the Windows folder's "Temp". There, users who are not
// administrators may create files but may not delete or rename those of
// others, so a file that only SYSTEM and Administrators can change stays as
// the tool wrote it until the elevated updater reads it.
#pragma once

#include <windows.h>

#include <cstddef>

// Size of the document path buffer; GetTempFileNameW writes up to MAX_PATH.
const size_t kDocumentPathChars = MAX_PATH;

// Fresh names tried before creation counts as failed.
const int kDocumentNameTries = 4;

// The (shared) Windows folder's "Temp" subfolder, without a trailing backslash, into
// szFolder. False (szFolder empty) when it cannot be read or does not fit.
bool GetSystemTempFolder(WCHAR* szFolder, size_t cchFolder);

// Picks a name for a new file in szFolder and leaves no file behind under
// it: szPath (kDocumentPathChars) receives the full path. False when no name
// can be had.
typedef bool (*DocumentNamePicker)(LPCWSTR szFolder, WCHAR* szPath, void* pContext);

// The picker the hand-off uses: GetTempFileNameW with the prefix "KVU" and
// the unique number 0 picks a free name and creates an empty file there,
// which is deleted so that the name can be made anew with its own rights.
bool PickTempFileName(LPCWSTR szFolder, WCHAR* szPath, void* pContext);

// Creates the document file in szFolder under a name from pfnPick, as a
// protected file that only SYSTEM and Administrators can open (see
// common/protected_file_win.h). An existing name, a planted link included,
// is never opened or followed: when something took the name first, a fresh
// name is tried, up to kDocumentNameTries in all. Returns the file's handle
// (szPath names it), or INVALID_HANDLE_VALUE with szPath empty.
HANDLE CreateCommandDocumentFile(LPCWSTR szFolder, WCHAR (&szPath)[kDocumentPathChars],
                                 DocumentNamePicker pfnPick = PickTempFileName,
                                 void* pContext = NULL);
