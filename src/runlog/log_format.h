// The text of the run log: one UTF-8 line per event, each led by its time.
//
// Platform-free: no windows.h, so it builds natively and runs under the
// sanitizers. The Windows edge (run_log_win.cpp) supplies the clock and the
// file.
//
// A line is "YYYY-MM-DD HH:MM:SS.mmm " followed by the message and "\n". The
// message comes from a printf-like format whose text is the program's own;
// every %s / %ls / %c argument is a value and is written escaped:
//   - bytes that are not valid UTF-8, the control characters (U+0000-U+001F,
//     U+007F-U+009F) and the double quote become \xNN, one per byte, so a
//     value never breaks a line or a quoted field;
//   - a backslash stays as it is (paths stay readable), except one followed
//     by 'x', which becomes \x5C, so every "\x" in a value starts an escape;
//   - a value longer than kLogValueLimit bytes is cut at a character
//     boundary and followed by "...(N bytes)" (for %ls: "(N characters)").
// A whole line is cut at kLogLineCapacity bytes and then ends in "...".
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "common/wide_char.h"

// Longest line in bytes, newline included.
const size_t kLogLineCapacity = 2048;
// Longest value before it is cut: in bytes of the value as given (%s) or of
// its UTF-8 form (%ls).
const size_t kLogValueLimit = 300;

struct LogTime
{
    uint16_t year, month, day, hour, minute, second, millisecond;
};

// Writes one line (time, message, "\n") into `out` (kLogLineCapacity bytes)
// and returns its length. Conversions: %d %i %u %x %X %c %s %% with an
// optional '0' flag, a width, a precision for %s (a number or '*': at most
// that many bytes, or UTF-16 units for %ls) and the length modifiers hh h l
// ll z. In `format`, "%ls" takes a NUL-terminated utf16_char string. Any
// other conversion is copied as it stands (its argument is not read).
size_t FormatLogLine(char* out, const LogTime& time, const char* format, va_list args);

// The message alone, without time or newline: same rules, into `capacity`
// bytes (at least 4). Returns its length; the text is NUL-terminated.
size_t FormatLogMessage(char* out, size_t capacity, const char* format, va_list args);
