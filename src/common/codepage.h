// The seam for the system's ANSI code page.
//
// The platform-free core never includes windows.h; the two conversions it
// needs go through here. On Windows they are MultiByteToWideChar and
// WideCharToMultiByte with CP_ACP and flags 0 (codepage_win.cpp). Natively
// (codepage_portable.cpp) the ANSI code page is taken to be ISO-8859-1, so
// tests can reason about exact bytes.
#pragma once

#include "common/wide_char.h"

// Converts `byteCount` bytes of ANSI text (a count that includes a NUL, if the
// caller wants one converted) into at most `unitCapacity` UTF-16 units.
// Returns the number of units written, or 0 on failure (as the Win32 call).
int AnsiToUtf16(const char* text, int byteCount, utf16_char* out, int unitCapacity);

// Converts `unitCount` UTF-16 units into at most `byteCapacity` ANSI bytes,
// with "?" for a character that has no mapping. Returns the number of bytes
// written, or 0 on failure (as the Win32 call). With byteCapacity 0 it
// returns the number of bytes the conversion needs and writes nothing.
int Utf16ToAnsi(const utf16_char* text, int unitCount, char* out, int byteCapacity);
