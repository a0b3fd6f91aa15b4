// CZELByteString: exact-fit growth, Assign/Append/AppendNumber, and
// AppendWide holding exactly the bytes the conversion produced.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "handoff/zel_byte_string.h"

namespace {

// The string is built from the length instead of stopping at the first zero byte, so embedded
// zeros are compared as well.
std::string Bytes(const CZELByteString& s)
{
    return std::string(s.GetText(), s.GetLength());
}

// The terminating 0 sits at index length and capacity fits it.
void ExpectWellFormed(const CZELByteString& s)
{
    ASSERT_NE(nullptr, s.GetText());
    EXPECT_EQ(0, s.GetText()[s.GetLength()]);
    // Capacity counts the terminator, so a text of length n needs at least n + 1 bytes. For
    // example, "abc" needs 4.
    EXPECT_GE(s.GetCapacity(), s.GetLength() + 1);
}

TEST(ZelByteString, StartsEmptyInOneByte)
{
    CZELByteString s;
    EXPECT_EQ(0u, s.GetLength());
    // A fresh string already owns one byte holding the terminator, so GetText returns text even
    // before anything is stored.
    EXPECT_EQ(1u, s.GetCapacity());
    EXPECT_STREQ("", s.GetText());
    EXPECT_FALSE(s.Failed());
}

TEST(ZelByteString, GrowsToExactlyTheRoomNeeded)
{
    // Each step mutates the same string, so the steps depend on their order. Each one states the
    // exact text and capacity expected afterwards.
    struct Step {
        const char* what;
        void (*apply)(CZELByteString&);
        const char* expected;
        uint32_t capacity;
    };
    // Capacity grows only when needed, to length + 1, and does not shrink: "abc" gives 4, adding
    // "de" gives 6, Assign("x") keeps 6, the ten digits need 11, and the twelve characters of
    // "4242-abcdefg" need 13. Null and empty inputs change nothing, while Assign(nullptr, 7)
    // empties the text. A count of 0xFFFFFFFF copies up to the source terminator.
    const Step kSteps[] = {
        {"append abc", [](CZELByteString& s) { s.Append("abc"); }, "abc", 4},
        {"append empty", [](CZELByteString& s) { s.Append(""); }, "abc", 4},
        {"append null", [](CZELByteString& s) { s.Append(nullptr); }, "abc", 4},
        {"append de", [](CZELByteString& s) { s.Append("de"); }, "abcde", 6},
        {"assign shorter keeps the block", [](CZELByteString& s) { s.Assign("x", 0xFFFFFFFFu); }, "x", 6},
        {"assign a count", [](CZELByteString& s) { s.Assign("hello world", 5); }, "hello", 6},
        {"assign longer", [](CZELByteString& s) { s.Assign("0123456789", 0xFFFFFFFFu); }, "0123456789", 11},
        {"assign null", [](CZELByteString& s) { s.Assign(nullptr, 7); }, "", 11},
        {"number into spare room", [](CZELByteString& s) { s.AppendNumber(4242); }, "4242", 11},
        {"append past capacity", [](CZELByteString& s) { s.Append("-abcdefg"); }, "4242-abcdefg", 13},
        {"wide null", [](CZELByteString& s) { s.AppendWide(nullptr); }, "4242-abcdefg", 13},
        {"wide empty", [](CZELByteString& s) { s.AppendWide(UTF16_TEXT("")); }, "4242-abcdefg", 13},
        {"wide ascii", [](CZELByteString& s) { s.AppendWide(UTF16_TEXT("!?")); }, "4242-abcdefg!?", 15},
    };
    CZELByteString s;
    for (const Step& step : kSteps) {
        // apply is a captureless lambda converted to a function pointer, so every step works on
        // the one string s.
        step.apply(s);
        EXPECT_EQ(step.expected, Bytes(s)) << step.what;
        EXPECT_EQ(step.capacity, s.GetCapacity()) << step.what;
        ExpectWellFormed(s);
    }
    // Failed is still false after all the steps, so null and empty inputs are not counted as
    // failures.
    EXPECT_FALSE(s.Failed());
}

TEST(ZelByteString, AssignCopiesExactlyCountBytes)
{
    CZELByteString s;
    // The count of 5 includes the embedded zero and "cd", which a terminator-based copy would
    // lose. Capacity 6 is the five bytes plus the terminator.
    s.Assign("ab\0cd", 5);
    EXPECT_EQ(std::string("ab\0cd", 5), Bytes(s));
    EXPECT_EQ(6u, s.GetCapacity());
    ExpectWellFormed(s);
    // With the all-ones count the copy stops at the source terminator, giving the ten visible
    // characters.
    s.Assign("whole text", 0xFFFFFFFFu);
    EXPECT_EQ("whole text", Bytes(s));
}

TEST(ZelByteString, AppendNumberFormatsUnsignedDecimalAndReturnsTheString)
{
    const struct {
        uint32_t value;
        const char* text;
    } kCases[] = {{0, "0"}, {7, "7"}, {4242, "4242"}, {1000000, "1000000"},
                  {0x80000000u, "2147483648"}, {0xFFFFFFFFu, "4294967295"}};
    for (const auto& c : kCases) {
        CZELByteString s;
        s.Append("<");
        // AppendNumber returns the same object, so further calls can be chained on its result.
        CZELByteString& r = s.AppendNumber(c.value);
        EXPECT_EQ(&s, &r);
        r.Append(">");
        EXPECT_EQ(std::string("<") + c.text + ">", Bytes(s));
        ExpectWellFormed(s);
    }
}

TEST(ZelByteString, SourceInsideItsOwnTextSurvivesGrowth)
{
    CZELByteString s;
    s.Assign("abcdef", 0xFFFFFFFFu);
    // "abcdef" has capacity 7 and needs 13 after the append, so the source points into the block
    // being replaced. The expected doubling holds only if those bytes stay readable while they are
    // copied.
    s.Append(s.GetText());  // grows: the source is the old block
    EXPECT_EQ("abcdefabcdef", Bytes(s));
    EXPECT_EQ(13u, s.GetCapacity());
    // The source starts three bytes into the same block and moves toward its start, so source and
    // destination overlap. The nine bytes fit in the existing 13.
    s.Assign(s.GetText() + 3, 0xFFFFFFFFu);  // overlapping, no growth
    EXPECT_EQ("defabcdef", Bytes(s));
    ExpectWellFormed(s);
}

// A made-up double-byte code page: units below 0x80 are one byte, every
// other unit two (0x82 and its low byte), a surrogate pair one "?". It
// follows the Win32 convention: room 0 asks for the size; too little room
// fails with 0.
int FakeDoubleByte(const utf16_char* text, int units, char* out, int room)
{
    std::string bytes;
    for (int i = 0; i < units; ++i) {
        unsigned u = static_cast<unsigned>(text[i]);
        // A high surrogate with any unit after it becomes one '?' and skips that unit. A high
        // surrogate in the last position falls to the two-byte branch instead.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            bytes += '?';
            ++i;
        } else if (u < 0x80) {
            bytes += static_cast<char>(u);
        } else {
            // A unit of 0x80 or more gives 0x82 followed by its low byte. For example, U+3042
            // becomes 0x82 0x42 and U+65E5 becomes 0x82 0xE5.
            bytes += '\x82';
            bytes += static_cast<char>(u & 0xFF);
        }
    }
    // With room 0 nothing is written and only the byte count is returned, which lets the caller
    // size its block before converting.
    if (room == 0)
        return static_cast<int>(bytes.size());
    if (room < static_cast<int>(bytes.size()))
        return 0;
    std::memcpy(out, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}

int AlwaysFails(const utf16_char*, int, char*, int)
{
    // Returning zero fails both the size query and the conversion.
    return 0;
}

TEST(ZelByteString, AppendWideHoldsExactlyTheConvertedBytes)
{
    const struct {
        const char* what;
        const utf16_char* text;
        std::string bytes;
    } kCases[] = {
        {"two-byte characters", UTF16_TEXT("x\u3042\u65E5y"), std::string("x\x82\x42\x82\xE5y")},
        {"only two-byte", UTF16_TEXT("\u3042\u3042\u3042"), std::string("\x82\x42\x82\x42\x82\x42")},
        {"surrogate pair", UTF16_TEXT("a\U0001F600b"), std::string("a?b")},
        {"ascii", UTF16_TEXT("C:\\Q"), std::string("C:\\Q")},
    };
    for (const auto& c : kCases) {
        CZELByteString s;
        s.Append("<P>");
        // AppendWideWith takes the conversion function, so the expected bytes come from
        // FakeDoubleByte rather than the system code page.
        s.AppendWideWith(c.text, FakeDoubleByte);
        s.Append("</P>");
        EXPECT_EQ("<P>" + c.bytes + "</P>", Bytes(s)) << c.what;
        // Exact-fit growth leaves capacity at length + 1 after the last append. The byte
        // comparison above is what shows that no extra converted bytes were kept.
        EXPECT_EQ(s.GetLength() + 1, s.GetCapacity()) << c.what;
        ExpectWellFormed(s);
        EXPECT_FALSE(s.Failed());
    }
}

TEST(ZelByteString, AppendWideThroughTheCodePage)
{
    // Bytes that hold for the native ISO-8859-1 stand-in and for code page
    // 1252 alike: e-acute is 0xE9, a CJK character has no mapping, and a
    // surrogate pair gives question marks, never more bytes than units.
    CZELByteString s;
    s.AppendWide(UTF16_TEXT("Caf\u00E9 \u4E2D"));
    EXPECT_EQ(std::string("Caf\xE9 ?"), Bytes(s));
    // Six units give six bytes: each character is one byte, including the unmapped one.
    EXPECT_EQ(6u, s.GetLength());

    CZELByteString pair;
    pair.AppendWide(UTF16_TEXT("a\U0001F600b"));
    std::string bytes = Bytes(pair);
    // Depending on the code page, the pair may become one or two question marks. Only the bounds
    // and the 'a' and 'b' at either end are fixed.
    ASSERT_GE(bytes.size(), 3u);
    ASSERT_LE(bytes.size(), 4u);
    EXPECT_EQ('a', bytes.front());
    EXPECT_EQ('b', bytes.back());
    EXPECT_EQ(std::string(bytes.size() - 2, '?'), bytes.substr(1, bytes.size() - 2));
    // strlen matching the length shows that no zero byte was left inside the converted text.
    EXPECT_EQ(std::strlen(pair.GetText()), pair.GetLength());
    EXPECT_EQ(pair.GetLength() + 1, pair.GetCapacity());
}

TEST(ZelByteString, FailedConversionChangesNothingAndIsReported)
{
    CZELByteString s;
    s.Append("keep");
    // AlwaysFails answers the size query with 0, so "keep" and its terminator stay as they were
    // while Failed turns true.
    s.AppendWideWith(UTF16_TEXT("lost"), AlwaysFails);
    EXPECT_EQ("keep", Bytes(s));
    EXPECT_TRUE(s.Failed());
    ExpectWellFormed(s);
}

}  // namespace
