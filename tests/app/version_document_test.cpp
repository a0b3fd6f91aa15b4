// The version document reader and the text rules of the two update phases.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/version_document.h"

namespace {

// Builds a well-formed document with CRLF line ends and the four elements in the order VERSION,
// SIZE, MD5, FILENAME. Each value is inserted as given, without escaping.
std::string Document(const std::string& version, const std::string& size, const std::string& md5,
                     const std::string& name)
{
    return "<?xml version=\"1.0\"?>\r\n<UPDATE>\r\n  <VERSION>" + version + "</VERSION>\r\n  <SIZE>" +
           size + "</SIZE>\r\n  <MD5>" + md5 + "</MD5>\r\n  <FILENAME>" + name +
           "</FILENAME>\r\n</UPDATE>\r\n";
}

// Reads `text` from a block of exactly its size (no NUL after it), so a read
// past the end shows up under the sanitizers and valgrind.
bool ReadBlock(const std::string& text, VersionInfo* info)
{
    // The block is exactly the text's size, so the byte after the text is outside the allocation.
    // An empty text is passed as nullptr with size 0.
    std::unique_ptr<uint8_t[]> block(new uint8_t[text.size() ? text.size() : 1]);
    std::memcpy(block.get(), text.data(), text.size());
    return ReadVersionDocument(text.empty() ? nullptr : block.get(),
                               static_cast<uint32_t>(text.size()), info);
}

// The reversed text also lacks the XML declaration, the UPDATE element and line breaks. Only the
// four tag pairs decide the result.
TEST(VersionDocument, ReadsAllFourValuesInAnyOrder)
{
    const std::string md5 = "0123456789abcdefABCDEF0123456789";
    const std::string inOrder = Document("20201", "123456", md5, "QLM_20201.ZEL");
    const std::string reversed = "<FILENAME>QLM_20201.ZEL</FILENAME><MD5>" + md5 +
                                 "</MD5><SIZE>123456</SIZE><VERSION>20201</VERSION>";
    for (const std::string& text : {inOrder, reversed})
    {
        VersionInfo info;
        ResetVersionInfo(&info);
        ASSERT_TRUE(ReadBlock(text, &info)) << text;
        EXPECT_EQ(20201, info.nVersion);
        EXPECT_EQ(123456, info.nSize);
        EXPECT_STREQ(md5.c_str(), info.szMD5);
        EXPECT_STREQ("QLM_20201.ZEL", info.szFileName);
    }
}

// The NUL sits after SIZE, so MD5 and FILENAME lie beyond it. sizeof - 1 keeps the whole array
// except the final terminator, and the case expects the reader not to find tags past a NUL.
const char kWithNul[] = "<VERSION>1</VERSION><SIZE>2</SIZE>\0<MD5>x</MD5><FILENAME>f</FILENAME>";

TEST(VersionDocument, InvalidDocuments)
{
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"small-letter tags", "<version>1</version><size>2</size><md5>x</md5><filename>f</filename>"},
        {"one tag pair missing", "<VERSION>1</VERSION><SIZE>2</SIZE><MD5>x</MD5>"},
        {"closing tag only before the opening tag",
         "</VERSION><VERSION>1<SIZE>2</SIZE><MD5>x</MD5><FILENAME>f</FILENAME>"},
        {"an HTML error page", "<html><body><h1>404 Not Found</h1></body></html>"},
        {"NUL ahead of a tag", std::string(kWithNul, sizeof(kWithNul) - 1)},
    };
    for (const auto& c : cases)
    {
        VersionInfo info;
        ResetVersionInfo(&info);
        // Each case starts from a reset record, so nothing from an earlier case can fill in a
        // missing value.
        EXPECT_FALSE(ReadBlock(c.text, &info)) << c.what;
    }
}

TEST(VersionDocument, EveryTagIsLookedForEvenWhenOneIsMissing)
{
    VersionInfo info;
    ResetVersionInfo(&info);
    // VERSION is missing, so the result is false. The other three values are still stored, while
    // nVersion keeps the 0 it had after the reset.
    EXPECT_FALSE(ReadVersionText("<SIZE>77</SIZE><MD5>abc</MD5><FILENAME>f.zel</FILENAME>", &info));
    EXPECT_EQ(0, info.nVersion);
    EXPECT_EQ(77, info.nSize);
    EXPECT_STREQ("abc", info.szMD5);
    EXPECT_STREQ("f.zel", info.szFileName);
}

TEST(VersionDocument, ValuesAreTakenAsTheyStand)
{
    VersionInfo info;
    ResetVersionInfo(&info);
    ASSERT_TRUE(ReadVersionText("<VERSION>5</VERSION><VERSION>6</VERSION><SIZE> 1234</SIZE>"
                                "<MD5>ABCDEF\r\n</MD5><FILENAME>a b/c d.zel</FILENAME>",
                                &info));
    EXPECT_EQ(5, info.nVersion);          // the first element counts
    EXPECT_EQ(1234, info.nSize);          // leading space skipped
    EXPECT_STREQ("ABCDEF\r\n", info.szMD5);   // not trimmed
    // The name keeps its spaces and its slash. BuildPackagePath below takes such a name the same
    // way.
    EXPECT_STREQ("a b/c d.zel", info.szFileName);
}

// 259 characters is the longest value accepted, which leaves one unit for the terminator.
TEST(VersionDocument, ValueLengthLimit)
{
    const std::string fits(259, 'n');
    const std::string tooLong(260, 'n');

    VersionInfo info;
    ResetVersionInfo(&info);
    ASSERT_TRUE(ReadBlock(Document("1", "2", "m", fits), &info));
    EXPECT_EQ(fits, info.szFileName);

    // 260 bytes or more: the document is invalid and the buffer is not
    // overrun; the field keeps what it held.
    for (int field = 0; field < 4; ++field)
    {
        ResetVersionInfo(&info);
        const std::string text = Document(field == 0 ? tooLong : "1", field == 1 ? tooLong : "2",
                                          field == 2 ? tooLong : "m", field == 3 ? tooLong : "f");
        EXPECT_FALSE(ReadBlock(text, &info)) << "field " << field;
        // After each reset, MD5 and the file name read "" only in the pass where that field was
        // the long one. For example, field 2 leaves szMD5 empty but szFileName "f", so the other
        // fields are still read after one fails.
        EXPECT_EQ(field == 2 ? "" : "m", std::string(info.szMD5));
        EXPECT_EQ(field == 3 ? "" : "f", std::string(info.szFileName));
    }
}

TEST(VersionDocument, DocumentEndingAtTheBlockEnd)
{
    // The socket client's block has no NUL after the body.
    VersionInfo info;
    ResetVersionInfo(&info);
    EXPECT_TRUE(ReadBlock("<VERSION>3</VERSION><SIZE>4</SIZE><MD5>m</MD5><FILENAME>f</FILENAME>", &info));
    ResetVersionInfo(&info);
    // The last closing tag is cut short at the block's end. The reader must fail without reading
    // past it, and ReadBlock's exact-size block lets the sanitizers see any such read.
    EXPECT_FALSE(ReadBlock("<VERSION>3</VERSION><SIZE>4</SIZE><MD5>m</MD5><FILENAME>f</FILENAM", &info));
}

// Out-of-range values clamp to INT32_MAX or INT32_MIN instead of wrapping. A sign must be followed
// directly by digits, and leading zeros do not count toward overflow.
TEST(ReadDecimal, ReadsLikeAtolAndSaturates)
{
    const struct
    {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-1", -1},
        {"+7", 7},
        {"- 5", 0},
        {" \t\n\v\f\r42", 42},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999999999", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999999999", INT32_MIN},
        {"0000000000000000000000000123", 123},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ReadDecimal(c.text)) << '"' << c.text << '"';
    // "-1" is shown as an unsigned number.
    EXPECT_EQ(4294967295u, static_cast<uint32_t>(ReadDecimal("-1")));
}

// The prefix /appdata/qlm/public/ is 20 characters, so 20 + 239 = 259 fills a 260-unit buffer with
// its terminator. 240 fails and leaves the buffer empty.
TEST(PackagePath, FileNameUpTo239Characters)
{
    char path[260];
    ASSERT_TRUE(BuildPackagePath(path, sizeof(path), "QLM 1/2.zel"));
    EXPECT_STREQ("/appdata/qlm/public/QLM 1/2.zel", path);

    const std::string longest(239, 'a');
    ASSERT_TRUE(BuildPackagePath(path, sizeof(path), longest.c_str()));
    EXPECT_EQ(259u, std::strlen(path));

    const std::string tooLong(240, 'a');
    EXPECT_FALSE(BuildPackagePath(path, sizeof(path), tooLong.c_str()));
    EXPECT_STREQ("", path);
}

// Equal only when both texts have the same length and match after folding a-z to A-Z. Any extra
// leading or trailing character, whitespace included, makes them differ.
TEST(DigestText, ComparesWholeTextFoldingOnlyAsciiLetters)
{
    const char* computed = "0A1B2C3D4E5F60718293A4B5C6D7E8F9";
    const struct
    {
        const char* expected;
        bool equal;
    } cases[] = {
        {"0A1B2C3D4E5F60718293A4B5C6D7E8F9", true},
        {"0a1b2c3d4e5f60718293a4b5c6d7e8f9", true},
        {"0a1B2c3D4e5F60718293a4B5c6D7e8F9", true},
        {" 0a1b2c3d4e5f60718293a4b5c6d7e8f9", false},
        {"0a1b2c3d4e5f60718293a4b5c6d7e8f9\n", false},
        {"0a1b2c3d4e5f60718293a4b5c6d7e8f", false},
        {"", false},
        {"0A1B2C3D4E5F60718293A4B5C6D7E8F8", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.equal, DigestTextEquals(computed, c.expected)) << c.expected;
    // Bytes outside A-Z are compared by value (no locale folding).
    EXPECT_FALSE(DigestTextEquals("\xC9", "\xE9"));
}

} // namespace
