#include "common/codepage.h"

#include <windows.h>

int AnsiToUtf16(const char* text, int byteCount, utf16_char* out, int unitCapacity)
{
    return MultiByteToWideChar(CP_ACP, 0, text, byteCount, out, unitCapacity);
}

int Utf16ToAnsi(const utf16_char* text, int unitCount, char* out, int byteCapacity)
{
    // UTF-8 as the system code page (a Windows option) maps every character
    // and refuses a default character: passing "?" there would fail every
    // conversion.
    if (GetACP() == CP_UTF8)
        return WideCharToMultiByte(CP_ACP, 0, text, unitCount, out, byteCapacity, NULL, NULL);
    BOOL bUsedDefault = FALSE;
    return WideCharToMultiByte(CP_ACP, 0, text, unitCount, out, byteCapacity, "?",
                               byteCapacity > 0 ? &bUsedDefault : NULL);
}
