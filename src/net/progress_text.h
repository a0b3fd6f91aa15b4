// The progress text of a download row: "%u%%" or "%ub received".
#pragma once

#include <windows.h>

// Formats the progress text for `received` of `total` bytes into `szText`
// (260 wide characters).
void FormatProgressText(wchar_t* szText, DWORD received, DWORD total);

// Writes the progress text into the Result column of `row` in `hList` with
// LVM_SETITEMTEXTW (sent). Returns the message's result.
LRESULT SetProgressText(HWND hList, int row, DWORD received, DWORD total);
