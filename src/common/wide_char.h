// UTF-16 text in code that also builds off Windows.
//
// On Windows wchar_t is a UTF-16 code unit, so the platform edge passes its
// L"..." strings straight through. Natively wchar_t is 32 bits wide, so the
// platform-free core uses char16_t there; both have the same representation.
#pragma once

#if defined(_WIN32)
typedef wchar_t utf16_char;
#define UTF16_TEXT(s) L##s
#else
typedef char16_t utf16_char;
#define UTF16_TEXT(s) u##s
#endif

static_assert(sizeof(utf16_char) == 2, "utf16_char must be one UTF-16 code unit");
