// Native stand-in for the ANSI code page: ISO-8859-1, one byte per unit.
#include "common/codepage.h"

int AnsiToUtf16(const char* text, int byteCount, utf16_char* out, int unitCapacity)
{
    if (text == nullptr || byteCount <= 0)
        return 0;
    // With a capacity of 0 the function only reports the size, one unit per byte, and writes
    // nothing.
    if (unitCapacity == 0)
        return byteCount;
    // A buffer that is too small gets nothing written: the result is 0, not a partial conversion.
    if (out == nullptr || unitCapacity < byteCount)
        return 0;
    for (int i = 0; i < byteCount; ++i)
        out[i] = static_cast<utf16_char>(static_cast<unsigned char>(text[i]));
    return byteCount;
}

int Utf16ToAnsi(const utf16_char* text, int unitCount, char* out, int byteCapacity)
{
    if (text == nullptr || unitCount <= 0)
        return 0;
    // A surrogate pair is one character and becomes one "?".
    int needed = 0;
    // The first pass counts characters, with a high surrogate followed by a low surrogate counted
    // once. For 'A', U+D83D, U+DE00 it needs 2 bytes and writes 'A' and then '?'.
    for (int i = 0; i < unitCount; ++i) {
        unsigned u = static_cast<unsigned>(text[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < unitCount) {
            unsigned next = static_cast<unsigned>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF)
                ++i;
        }
        ++needed;
    }
    if (byteCapacity == 0)
        return needed;
    if (out == nullptr || byteCapacity < needed)
        return 0;
    int n = 0;
    for (int i = 0; i < unitCount; ++i) {
        unsigned u = static_cast<unsigned>(text[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < unitCount) {
            unsigned next = static_cast<unsigned>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF)
                ++i;
        }
        // A unit above 0xFF becomes '?'. This covers every surrogate, whether it is paired or
        // alone.
        out[n++] = u <= 0xFF ? static_cast<char>(u) : '?';
    }
    return n;
}
