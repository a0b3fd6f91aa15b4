// The two MD5 objects against RFC 1321 and against digests computed by an
// independent implementation for the lengths where padding spills over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "package/md5.h"
#include "package/zel_archive.h"

namespace {

// Only A to F are folded, which is enough because the input is always hex digits.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Produces upper-case hex for the 16 raw digest bytes, high nibble first, in the same form as
// CMD5's text.
std::string HexOf(const uint8_t* raw)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += kDigits[raw[i] >> 4];
        s += kDigits[raw[i] & 15];
    }
    return s;
}

// Runs both objects over the same bytes and checks text, case, terminator
// and raw bytes against the expected upper-case digest.
void ExpectDigest(const void* data, int32_t length, const std::string& expectedUpper)
{
    // CMD5 is expected to produce upper-case text and CMD5_LZMA lower-case text. Their raw 16-byte
    // digests must match exactly.
    CMD5 upper;
    upper.Calculate(data, length);
    EXPECT_EQ(std::string(upper.m_szDigest), expectedUpper);
    // A length of 32 proves the terminator comes right after the last hex digit.
    EXPECT_EQ(std::strlen(upper.m_szDigest), 32u);
    EXPECT_EQ(HexOf(upper.m_abDigest), expectedUpper);

    CZELArchiveFile::CMD5_LZMA lower;
    lower.Calculate(data, length);
    EXPECT_EQ(std::string(lower.m_szDigest), Lower(expectedUpper));
    EXPECT_EQ(std::strlen(lower.m_szDigest), 32u);
    EXPECT_EQ(0, std::memcmp(lower.m_abDigest, upper.m_abDigest, 16));
}

// The digest of empty input. Every zero or negative length is expected to produce this value.
const char kEmptyDigest[] = "D41D8CD98F00B204E9800998ECF8427E";

} // namespace

TEST(Md5, Rfc1321TestSuite)
{
    struct Case { const char* text; const char* digest; };
    static const Case kCases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        // strlen leaves out the terminator, so only the message characters are digested.
        ExpectDigest(c.text, static_cast<int32_t>(std::strlen(c.text)), c.digest);
    }
}

// MD5 appends 0x80, zeros and an 8-byte bit count. With 55 bytes this fits one 64-byte block (55 +
// 1 + 8 = 64), while 56 needs a second block. Lengths 119 and 120 cross the same edge at 128
// bytes, and 63, 64 and 65 sit around a whole block.
TEST(Md5, LengthsAroundThePaddingBoundary)
{
    // Bytes (i*31+7) mod 256; digests from a separate MD5 implementation.
    struct Case { int32_t length; const char* digest; };
    static const Case kCases[] = {
        {55, "C9E512626618C9980EF21A96597AF94C"},  {56, "ECDE7CAA08E9F5657C863DF107CAC60A"},
        {57, "B17B1A018DD6A4D1EDDA8ACA15F17846"},  {63, "2F0301069E1C40AF7F6C8F843B1B13F2"},
        {64, "B6BF87C24B1BC334E2541387A92B981B"},  {65, "F168246F08B6134D66BD2A10343FA9F1"},
        {119, "D5DC3D8264DE3AA24DEE105910EE27FE"}, {120, "BCC139B3848923904860D1EEFD6E5923"},
        {128, "3E85B70FFC8DF5C735ECF2A8F14F1BEE"},
    };
    uint8_t bytes[128];
    for (int i = 0; i < 128; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.length);
        ExpectDigest(bytes, c.length, c.digest);
    }
}

TEST(Md5, ZeroAndNegativeLengthsDigestNothing)
{
    static const uint8_t kJunk[4] = {1, 2, 3, 4};
    ExpectDigest(kJunk, 0, kEmptyDigest);
    // A negative length digests nothing, so the four junk bytes never affect the result.
    ExpectDigest(kJunk, -1, kEmptyDigest);
    // -2147483647 - 1 produces INT32_MIN without writing a literal that overflows int. Together
    // with nullptr, this expects the data pointer never to be read when the length is not
    // positive.
    ExpectDigest(nullptr, -2147483647 - 1, kEmptyDigest);
    ExpectDigest(nullptr, 0, kEmptyDigest);
}

TEST(Md5, UnalignedInputGivesTheSameDigest)
{
    // Long enough for several whole blocks plus a partial one.
    const size_t length = 64 * 5 + 17;
    std::vector<uint8_t> storage(length + 8);
    uint8_t* aligned = storage.data();
    for (size_t i = 0; i < length; ++i)
        aligned[i] = static_cast<uint8_t>(i ^ (i >> 3));
    CMD5 reference;
    reference.Calculate(aligned, static_cast<int32_t>(length));
    // Shifts 1 to 7 move the start away from every 2-, 4- and 8-byte alignment. The eight spare
    // bytes in copy keep shift + length inside the vector.
    for (size_t shift = 1; shift < 8; ++shift) {
        SCOPED_TRACE(shift);
        std::vector<uint8_t> copy(length + 8);
        std::memcpy(copy.data() + shift, aligned, length);
        ExpectDigest(copy.data() + shift, static_cast<int32_t>(length), reference.m_szDigest);
    }
}

TEST(Md5, SecondCallReplacesBothFields)
{
    CMD5 md5;
    CZELArchiveFile::CMD5_LZMA md5Lzma;
    // Filling the text field with 'x', with no terminator, means the later string checks pass only
    // if Calculate writes all 32 digits and a terminator again.
    std::memset(md5.m_szDigest, 'x', sizeof(md5.m_szDigest));
    const char* text = "message digest";
    md5.Calculate(text, 14);
    md5Lzma.Calculate(text, 14);
    // The empty digest expected after the earlier "message digest" call shows that each Calculate
    // starts fresh rather than continuing the previous message.
    md5.Calculate("", 0);
    md5Lzma.Calculate("", 0);
    EXPECT_STREQ(md5.m_szDigest, kEmptyDigest);
    EXPECT_EQ(HexOf(md5.m_abDigest), kEmptyDigest);
    EXPECT_EQ(std::string(md5Lzma.m_szDigest), Lower(kEmptyDigest));
    EXPECT_EQ(HexOf(md5Lzma.m_abDigest), kEmptyDigest);
}

TEST(Md5, LengthBeyond512MiBCarriesIntoTheHighBitCountWord)
{
    // 2^29 + 3 zero bytes: the message length in bits needs more than 32
    // bits, so a lost carry gives a different digest.
    const size_t length = (size_t(1) << 29) + 3;
    uint8_t* zeros = static_cast<uint8_t*>(std::calloc(length, 1));
    ASSERT_NE(zeros, nullptr);
    CMD5 md5;
    // 2^29 + 3 is below 2^31, so the cast to int32_t keeps the value positive.
    md5.Calculate(zeros, static_cast<int32_t>(length));
    std::free(zeros);
    EXPECT_STREQ(md5.m_szDigest, "F477DD2300FFB741B990C4EAC208D915");
}
