#include "common/protected_file.h"

namespace {

// Owner and group Administrators; a protected DACL (no inherited entries)
// with full control for SYSTEM and Administrators.
const char kAdminsOnlySddl[] = "O:BAG:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
const char kReadEntryStart[] = "(A;;FR;;;";
const char kReadEntryEnd[] = ")";

const unsigned kMaxSubAuthorities = 15;
// A revision, an authority or a sub-authority: at most 48 bits, 15 digits.
const unsigned kMaxNumberDigits = 15;

bool IsDigit(utf16_char c)
{
    return c >= UTF16_TEXT('0') && c <= UTF16_TEXT('9');
}

// Reads one decimal number at szText[i]; false if there is none or it is
// too long. i ends just after it.
bool SkipNumber(const utf16_char* szText, size_t& i)
{
    size_t start = i;
    while (IsDigit(szText[i]) && i - start <= kMaxNumberDigits)
        ++i;
    return i > start && i - start <= kMaxNumberDigits;
}

// "S-" revision "-" authority, then 1 to 15 "-" sub-authority. Only digits
// and dashes can pass, so the text cannot add entries of its own.
bool IsSidString(const utf16_char* szSid)
{
    if (szSid == nullptr || szSid[0] != UTF16_TEXT('S') || szSid[1] != UTF16_TEXT('-'))
        return false;
    size_t i = 2;
    if (!SkipNumber(szSid, i) || szSid[i] != UTF16_TEXT('-'))
        return false;
    ++i;
    if (!SkipNumber(szSid, i))
        return false;
    unsigned nSubAuthorities = 0;
    while (szSid[i] == UTF16_TEXT('-')) {
        ++i;
        if (!SkipNumber(szSid, i) || ++nSubAuthorities > kMaxSubAuthorities)
            return false;
    }
    return szSid[i] == 0 && nSubAuthorities > 0;
}

// Appends ASCII or UTF-16 text at szOut[n]; false if it does not fit with a
// terminator.
template <typename Char>
bool Append(utf16_char* szOut, size_t cchOut, size_t& n, const Char* szText)
{
    for (; *szText != 0; ++szText) {
        if (n + 1 >= cchOut)
            return false;
        szOut[n++] = static_cast<utf16_char>(*szText);
    }
    szOut[n] = 0;
    return true;
}

}  // namespace

bool FormatProtectedFileSddl(ProtectedFileReaders readers, const utf16_char* szReaderSid,
                             utf16_char* szOut, size_t cchOut)
{
    if (szOut == nullptr || cchOut == 0)
        return false;
    szOut[0] = 0;
    size_t n = 0;
    bool bOk = Append(szOut, cchOut, n, kAdminsOnlySddl);
    if (bOk && readers == kAdminsAndCurrentUserReads) {
        bOk = IsSidString(szReaderSid) && Append(szOut, cchOut, n, kReadEntryStart) &&
              Append(szOut, cchOut, n, szReaderSid) && Append(szOut, cchOut, n, kReadEntryEnd);
    } else if (bOk && readers != kAdminsOnly) {
        bOk = false;
    }
    if (!bOk)
        szOut[0] = 0;
    return bOk;
}
