// The protected-file descriptor text: exact rights, the reader's SID checked
// before it goes into the text, and buffers that are too small.
#include <gtest/gtest.h>

#include <string>

#include "common/protected_file.h"

namespace {

typedef std::basic_string<utf16_char> U16;

// Converts byte by byte, which is enough for the ASCII SIDs and descriptor text used here.
U16 Widen(const std::string& text)
{
    return U16(text.begin(), text.end());
}

// Keeps only the low byte of each unit, so only ASCII output survives the round trip, and that is
// all these expectations hold.
std::string Narrow(const utf16_char* szText)
{
    std::string out;
    for (; *szText != 0; ++szText)
        out += static_cast<char>(*szText);
    return out;
}

// Owner and group are Builtin Administrators, the DACL is protected (P), and Local System and
// Administrators get full access. The trailing underscore keeps the name apart from the enum value
// kAdminsOnly.
const char kAdminsOnly_[] = "O:BAG:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
// A well-formed account SID. The tests only need one that passes the format check.
const char kUser[] = "S-1-5-21-3623811015-3361044348-30300820-1013";

TEST(ProtectedFileSddl, AdminsOnlyGrantsSystemAndAdministratorsAlone)
{
    utf16_char szOut[kProtectedFileSddlChars];
    // A reader's SID, even a malformed one, plays no part here.
    for (const char* szSid : {"", "S-1-5-21-1-2-3", "junk)(A;;FA;;;WD)"}) {
        U16 sid = Widen(szSid);
        ASSERT_TRUE(
            FormatProtectedFileSddl(kAdminsOnly, sid.c_str(), szOut, kProtectedFileSddlChars));
        EXPECT_EQ(kAdminsOnly_, Narrow(szOut));
    }
    ASSERT_TRUE(FormatProtectedFileSddl(kAdminsOnly, nullptr, szOut, kProtectedFileSddlChars));
    EXPECT_EQ(kAdminsOnly_, Narrow(szOut));
}

TEST(ProtectedFileSddl, CurrentUserReadsAddsOneReadEntryForThatSid)
{
    utf16_char szOut[kProtectedFileSddlChars];
    U16 sid = Widen(kUser);
    ASSERT_TRUE(FormatProtectedFileSddl(kAdminsAndCurrentUserReads, sid.c_str(), szOut,
                                        kProtectedFileSddlChars));
    // The reader's entry comes last, grants FR only, and carries the SID exactly as given.
    EXPECT_EQ(std::string(kAdminsOnly_) + "(A;;FR;;;" + kUser + ")", Narrow(szOut));

    sid = Widen("S-1-5-18");
    ASSERT_TRUE(FormatProtectedFileSddl(kAdminsAndCurrentUserReads, sid.c_str(), szOut,
                                        kProtectedFileSddlChars));
    EXPECT_EQ(std::string(kAdminsOnly_) + "(A;;FR;;;S-1-5-18)", Narrow(szOut));
}

// This is the longest SID text the format allows, so kProtectedFileSddlChars must be at least this
// result's length plus one.
TEST(ProtectedFileSddl, LargestSidFits)
{
    // Fifteen sub-authorities of the largest 32-bit value, the largest
    // 48-bit authority.
    std::string largest = "S-255-281474976710655";
    for (int i = 0; i < 15; ++i)
        largest += "-4294967295";
    utf16_char szOut[kProtectedFileSddlChars];
    U16 sid = Widen(largest);
    ASSERT_TRUE(FormatProtectedFileSddl(kAdminsAndCurrentUserReads, sid.c_str(), szOut,
                                        kProtectedFileSddlChars));
    EXPECT_EQ(std::string(kAdminsOnly_) + "(A;;FR;;;" + largest + ")", Narrow(szOut));
}

TEST(ProtectedFileSddl, MalformedReaderSidIsRefused)
{
    // S-1-5 followed by sixteen sub-authorities, one more than a SID can hold.
    std::string sixteen = "S-1-5";
    for (int i = 0; i < 16; ++i)
        sixteen += "-21";
    const std::string cases[] = {
        "",
        "S-1",
        "S-1-5",                       // no sub-authority
        "S-1-5-",                      // dash without a number
        "S-1-5-21-",
        "S--1-5-21",
        "s-1-5-21",                    // lower-case prefix
        "S-1-5-21 ",                   // trailing blank
        "S-1-5-21-1)(A;;FA;;;WD)",     // would add an entry of its own
        "S-1-5-0x15",
        "S-1-5-1234567890123456",      // a number longer than 48 bits can be
        sixteen,
        "WD",
    };
    for (const std::string& bad : cases) {
        utf16_char szOut[kProtectedFileSddlChars];
        // The buffer starts as 'x' so the test can see that a refusal writes an empty text rather
        // than leaving the buffer as it was.
        szOut[0] = UTF16_TEXT('x');
        U16 sid = Widen(bad);
        EXPECT_FALSE(FormatProtectedFileSddl(kAdminsAndCurrentUserReads, sid.c_str(), szOut,
                                             kProtectedFileSddlChars))
            << bad;
        EXPECT_EQ(0, szOut[0]) << bad;
    }
    utf16_char szOut[kProtectedFileSddlChars];
    EXPECT_FALSE(FormatProtectedFileSddl(kAdminsAndCurrentUserReads, nullptr, szOut,
                                         kProtectedFileSddlChars));
    EXPECT_EQ(0, szOut[0]);
}

TEST(ProtectedFileSddl, TooSmallBufferGivesEmptyTextAndNoOverrun)
{
    U16 sid = Widen(kUser);
    const std::string full = std::string(kAdminsOnly_) + "(A;;FR;;;" + kUser + ")";
    for (ProtectedFileReaders readers : {kAdminsOnly, kAdminsAndCurrentUserReads}) {
        // cchNeeded counts the terminator. Every smaller size from 1 up must fail and leave
        // buffer[0] as 0.
        const size_t cchNeeded =
            (readers == kAdminsOnly ? std::string(kAdminsOnly_) : full).size() + 1;
        for (size_t cch = 1; cch <= cchNeeded; ++cch) {
            // A guard unit after the room given must stay untouched.
            U16 buffer(cch + 1, UTF16_TEXT('#'));
            bool bOk = FormatProtectedFileSddl(readers, sid.c_str(), &buffer[0], cch);
            EXPECT_EQ(cch == cchNeeded, bOk) << cch;
            EXPECT_EQ(UTF16_TEXT('#'), buffer[cch]) << cch;
            if (!bOk) {
                EXPECT_EQ(0, buffer[0]) << cch;
            }
        }
    }
    // A null output buffer fails. With zero room not even a terminator may be written, so the
    // guard stays '#'.
    EXPECT_FALSE(FormatProtectedFileSddl(kAdminsOnly, nullptr, nullptr, 10));
    utf16_char guard = UTF16_TEXT('#');
    EXPECT_FALSE(FormatProtectedFileSddl(kAdminsOnly, nullptr, &guard, 0));
    EXPECT_EQ(UTF16_TEXT('#'), guard);
}

}  // namespace
