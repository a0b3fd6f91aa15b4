// CZELByteString: a growable narrow string of ANSI code-page bytes, in which
// the updater command document is built.
//
// The buffer always holds a 0 byte at index length, and capacity (bytes
// allocated, the 0 included) is at least length + 1. Growth is exact: when
// more room is needed, a block of exactly the needed size replaces the old
// one; there is no reserve and no rounding.
//
// If a block cannot be allocated (or a size would overflow 32 bits), the
// operation changes nothing and the string remembers the failure; Failed()
// reports it, so a caller never uses a silently truncated text.
#pragma once

#include <cstdint>

#include "common/wide_char.h"

class CZELByteString
{
public:
    // Converts unitCount UTF-16 units into at most byteCapacity bytes; with
    // byteCapacity 0 returns the bytes needed and writes nothing. Returns 0 on
    // failure. Utf16ToAnsi (common/codepage.h) has this shape.
    typedef int (*AnsiConverter)(const utf16_char* text, int unitCount, char* out, int byteCapacity);

    CZELByteString();
    virtual ~CZELByteString();

    CZELByteString(const CZELByteString&) = delete;
    CZELByteString& operator=(const CZELByteString&) = delete;

    // Replaces the content with the first dwCount bytes of szText; a count of
    // 0xFFFFFFFF means the whole text up to its 0 byte. A null text gives the
    // empty string.
    void Assign(const char* szText, uint32_t dwCount);

    // Appends a 0-terminated narrow text; null or empty appends nothing.
    void Append(const char* szText);

    // Appends a 0-terminated UTF-16 text converted to the ANSI code page
    // (best-fit mapping, "?" for an unmappable character). The string then
    // holds exactly the bytes the conversion produced, however many bytes
    // each UTF-16 unit became; null or empty appends nothing.
    void AppendWide(const utf16_char* szText);

    // AppendWide with the conversion supplied by the caller.
    void AppendWideWith(const utf16_char* szText, AnsiConverter pfnConvert);

    // Appends dwValue formatted as unsigned decimal ("%u").
    CZELByteString& AppendNumber(uint32_t dwValue);

    const char* GetText() const { return m_pText; }
    uint32_t GetLength() const { return m_dwLength; }
    uint32_t GetCapacity() const { return m_dwCapacity; }
    bool Failed() const { return m_bFailed; }

private:
    // Makes room for dwNeeded bytes (the terminating 0 included). On growth
    // the old block is not freed but handed back in *ppOld, so that a source
    // text inside it stays readable until the caller has copied it.
    bool Reserve(uint32_t dwNeeded, char** ppOld);
    void AppendBytes(const char* pBytes, uint32_t dwCount);

    char* m_pText;
    uint32_t m_dwCapacity;
    uint32_t m_dwLength;
    bool m_bFailed;
};
