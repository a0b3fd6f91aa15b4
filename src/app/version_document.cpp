/*
 * Reads the version document's four tag values out of a bounded byte range without copying it, and
 * holds the small text rules the update phases share: decimal parsing, the package path and digest
 * comparison. ReadVersionDocument and ReadVersionText each narrow their input to a [begin, end)
 * range and pass it to ReadVersionRange. ReadVersionRange calls ReadTagValue once per tag, and
 * ReadTagValue finds its tags with FindText, which reads only inside the range. The functions
 * share no state.
 */
#include "app/version_document.h"

#include <cstring>

namespace {

const char kPackageFolder[] = "/appdata/qlm/public/";

// First occurrence of `needle` in [begin, end), or null.
const char* FindText(const char* begin, const char* end, const char* needle)
{
    const size_t n = std::strlen(needle);
    // An empty needle, or a range shorter than the needle, returns null here, so `end - n` below
    // never points before `begin`.
    if (n == 0 || static_cast<size_t>(end - begin) < n)
        return nullptr;
    // The last position where the needle still fits: for a 10-byte range and a 4-byte needle,
    // `last` is begin + 6, so 7 starting positions are tried.
    const char* const last = end - n;
    for (const char* p = begin; p <= last; ++p)
    {
        if (*p == needle[0] && std::memcmp(p, needle, n) == 0)
            return p;
    }
    return nullptr;
}

// Finds the value of one tag pair in [begin, end) and copies it, with a NUL,
// into `target` (emptied first). False when a tag is missing or the value
// does not fit, in which case `target` is not touched.
bool ReadTagValue(const char* begin, const char* end, const char* szOpen,
                  const char* szClose, char* target)
{
    const char* open = FindText(begin, end, szOpen);
    if (open == nullptr)
        return false;
    const char* value = open + std::strlen(szOpen);
    // The closing tag is looked for only after the value starts, so
    // "</VERSION><VERSION>5</VERSION>" still yields "5".
    const char* close = FindText(value, end, szClose);
    if (close == nullptr)
        return false;
    const size_t length = static_cast<size_t>(close - value);
    // A value of 259 bytes fits with its NUL and one of 260 is refused. The memset then zeroes the
    // whole buffer, so no bytes from an earlier value remain after the new NUL.
    if (length >= VERSION_VALUE_CAPACITY)
        return false;
    std::memset(target, 0, VERSION_VALUE_CAPACITY);
    std::memcpy(target, value, length);
    return true;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool ReadVersionRange(const char* begin, const char* end, VersionInfo* pInfo)
{
    bool bValid = true;
    // ReadTagValue NUL-terminates what it copies here, so ReadDecimal stops inside the buffer.
    char szScratch[VERSION_VALUE_CAPACITY];

    // Every tag is tried even after one fails, so the tags that were found are still stored when
    // the result is false.
    if (ReadTagValue(begin, end, "<VERSION>", "</VERSION>", szScratch))
        pInfo->nVersion = ReadDecimal(szScratch);
    else
        bValid = false;

    if (ReadTagValue(begin, end, "<SIZE>", "</SIZE>", szScratch))
        pInfo->nSize = ReadDecimal(szScratch);
    else
        bValid = false;

    if (!ReadTagValue(begin, end, "<MD5>", "</MD5>", pInfo->szMD5))
        bValid = false;
    if (!ReadTagValue(begin, end, "<FILENAME>", "</FILENAME>", pInfo->szFileName))
        bValid = false;
    return bValid;
}

} // namespace

void ResetVersionInfo(VersionInfo* pInfo)
{
    std::memset(pInfo, 0, sizeof(*pInfo));
}

int32_t ReadDecimal(const char* szText)
{
    const char* p = szText;
    while (IsSpace(*p))
        ++p;
    bool bNegative = false;
    if (*p == '+' || *p == '-')
    {
        bNegative = (*p == '-');
        ++p;
    }
    // Accumulate as a magnitude and stop growing once past the range, so no
    // input can overflow the accumulator.
    const int64_t limit = bNegative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (*p - '0');
    }
    if (magnitude > limit)
        magnitude = limit;
    // Adding one more digit is safe because the magnitude is at most 2147483648 before it, so the
    // largest product is 2147483648 * 10 + 9, which fits in int64. For "-2147483649" the magnitude
    // passes the limit, is clamped to 2147483648, and the function returns -2147483648.
    return static_cast<int32_t>(bNegative ? -magnitude : magnitude);
}

bool ReadVersionText(const char* szText, VersionInfo* pInfo)
{
    return ReadVersionRange(szText, szText + std::strlen(szText), pInfo);
}

bool ReadVersionDocument(const uint8_t* pData, uint32_t count, VersionInfo* pInfo)
{
    const char* begin = reinterpret_cast<const char*>(pData);
    // Null data counts as empty: with count 0, memchr is skipped and the range is empty, so every
    // tag is missing and the result is false.
    if (begin == nullptr)
        count = 0;
    const void* nul = count ? std::memchr(begin, 0, count) : nullptr;
    const char* end = nul ? static_cast<const char*>(nul) : begin + count;
    return ReadVersionRange(begin, end, pInfo);
}

bool BuildPackagePath(char* szPath, size_t capacity, const char* szFileName)
{
    if (capacity == 0)
        return false;
    szPath[0] = '\0';
    const size_t folder = sizeof(kPackageFolder) - 1;
    const size_t name = std::strlen(szFileName);
    // The path needs folder + name + 1 bytes. The folder is 20 characters, so with a capacity of
    // 260 a name of 239 characters fits and one of 240 is refused.
    if (folder + name >= capacity)
        return false;
    std::memcpy(szPath, kPackageFolder, folder);
    // The copy takes `name + 1` bytes so that the name's own NUL is copied too.
    std::memcpy(szPath + folder, szFileName, name + 1);
    return true;
}

// Both strings are walked together, and the result is true only when both reach NUL at the same
// step. A length mismatch therefore fails at the first NUL. Bytes outside A-Z are compared
// unchanged.
bool DigestTextEquals(const char* szComputed, const char* szExpected)
{
    for (;; ++szComputed, ++szExpected)
    {
        char a = *szComputed;
        char b = *szExpected;
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
        if (a == '\0')
            return true;
    }
}
