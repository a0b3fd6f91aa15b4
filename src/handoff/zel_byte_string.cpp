/*
 * Keeps a growable ANSI byte string in which every edit either completes or leaves the text
 * unchanged and sets the failure flag. Reserve swaps in an exactly sized block but hands the old
 * one back, so Assign and AppendBytes can copy from a source inside the old text before freeing
 * it. AppendWideWith asks the converter for a size first, reserves that much, then converts
 * straight into the tail. Append and AppendNumber both go through AppendBytes.
 */
#include "handoff/zel_byte_string.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/codepage.h"

namespace {
// As a count passed to Assign it means measure with strlen; it is also the ceiling every length
// check stays below, so length + 1 always fits in 32 bits.
const uint32_t kWholeText = 0xFFFFFFFFu;
}

CZELByteString::CZELByteString()
    : m_pText(new char[1]), m_dwCapacity(1), m_dwLength(0), m_bFailed(false)
{
    // Starts as a one-byte block holding only the 0, so GetText never returns null and Reserve
    // always has a terminator to copy.
    m_pText[0] = 0;
}

CZELByteString::~CZELByteString()
{
    delete[] m_pText;
}

bool CZELByteString::Reserve(uint32_t dwNeeded, char** ppOld)
{
    *ppOld = nullptr;
    if (dwNeeded <= m_dwCapacity)
        return true;
    char* pNew = new (std::nothrow) char[dwNeeded];
    if (pNew == nullptr) {
        m_bFailed = true;
        return false;
    }
    // Copies length + 1 bytes so the terminator moves with the text; the caller then writes its
    // own tail and new 0.
    std::memcpy(pNew, m_pText, m_dwLength + 1);
    *ppOld = m_pText;
    m_pText = pNew;
    m_dwCapacity = dwNeeded;
    return true;
}

void CZELByteString::Assign(const char* szText, uint32_t dwCount)
{
    if (szText == nullptr) {
        m_dwLength = 0;
        m_pText[0] = 0;
        return;
    }
    size_t nCount = dwCount == kWholeText ? std::strlen(szText) : dwCount;
    // Refuses any count that would leave no room for the 0 within 32 bits; only the flag changes.
    if (nCount >= kWholeText) {
        m_bFailed = true;
        return;
    }
    char* pOld = nullptr;
    if (!Reserve(static_cast<uint32_t>(nCount) + 1, &pOld))
        return;
    // The source may lie inside our own text.
    std::memmove(m_pText, szText, nCount);
    m_pText[nCount] = 0;
    m_dwLength = static_cast<uint32_t>(nCount);
    // Freed only now, after the memmove, because szText may have pointed into this old block.
    delete[] pOld;
}

void CZELByteString::AppendBytes(const char* pBytes, uint32_t dwCount)
{
    if (dwCount == 0)
        return;
    // Written as a subtraction so the check itself cannot wrap: with length 10, any dwCount of
    // 0xFFFFFFF5 or more is refused.
    if (dwCount >= kWholeText - m_dwLength) {
        m_bFailed = true;
        return;
    }
    char* pOld = nullptr;
    if (!Reserve(m_dwLength + dwCount + 1, &pOld))
        return;
    std::memmove(m_pText + m_dwLength, pBytes, dwCount);
    m_dwLength += dwCount;
    m_pText[m_dwLength] = 0;
    delete[] pOld;
}

void CZELByteString::Append(const char* szText)
{
    if (szText == nullptr)
        return;
    size_t nCount = std::strlen(szText);
    if (nCount >= kWholeText) {
        m_bFailed = true;
        return;
    }
    AppendBytes(szText, static_cast<uint32_t>(nCount));
}

void CZELByteString::AppendWide(const utf16_char* szText)
{
    AppendWideWith(szText, &Utf16ToAnsi);
}

void CZELByteString::AppendWideWith(const utf16_char* szText, AnsiConverter pfnConvert)
{
    if (szText == nullptr)
        return;
    size_t nUnits = 0;
    while (szText[nUnits] != 0)
        ++nUnits;
    if (nUnits == 0)
        return;
    if (nUnits > 0x7FFFFFFF) {
        m_bFailed = true;
        return;
    }

    // A unit does not always become one byte: a double-byte code page gives
    // two for many characters, and a surrogate pair becomes a single "?".
    // Ask the conversion for its size first, so the room fits exactly.
    const int nUnitCount = static_cast<int>(nUnits);
    int nNeeded = pfnConvert(szText, nUnitCount, nullptr, 0);
    if (nNeeded <= 0) {
        m_bFailed = true;
        return;
    }
    if (static_cast<uint32_t>(nNeeded) >= kWholeText - m_dwLength) {
        m_bFailed = true;
        return;
    }
    char* pOld = nullptr;
    if (!Reserve(m_dwLength + static_cast<uint32_t>(nNeeded) + 1, &pOld))
        return;
    // Nothing is read from the old block in this path, so it can be freed at once.
    delete[] pOld;  // a UTF-16 source never lies inside our byte buffer

    // Room runs from the current end to the end of the block, the 0 included; after exact growth
    // it is nNeeded + 1. It is capped because the converter takes an int.
    uint32_t dwRoom = m_dwCapacity - m_dwLength;
    if (dwRoom > 0x7FFFFFFF)
        dwRoom = 0x7FFFFFFF;
    int nWritten = pfnConvert(szText, nUnitCount, m_pText + m_dwLength, static_cast<int>(dwRoom));
    // A count of 0, or more than the size first reported, means the conversion disagreed with its
    // own estimate; the old end gets its 0 back and the length stays as it was.
    if (nWritten <= 0 || nWritten > nNeeded) {
        m_pText[m_dwLength] = 0;
        m_bFailed = true;
        return;
    }
    m_dwLength += static_cast<uint32_t>(nWritten);
    m_pText[m_dwLength] = 0;
}

CZELByteString& CZELByteString::AppendNumber(uint32_t dwValue)
{
    // Ample for any 32-bit value, which has at most ten decimal digits.
    char szNumber[35];
    std::snprintf(szNumber, sizeof szNumber, "%u", static_cast<unsigned>(dwValue));
    Append(szNumber);
    return *this;
}
