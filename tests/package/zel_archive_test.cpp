// Opening packages, looking items up and the buffer's ownership.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive_fixture.h"
#include "package/package_alloc.h"

namespace {

// UTF-16 forms of the two item names, used for the wide FindItem overload.
const utf16_char kBin[] = UTF16_TEXT("PROCESSLIST.BIN");
const utf16_char kDb[] = UTF16_TEXT("PROCESSLISTRELATED.DB");

// The items differ in size and seed, so a swapped or truncated extraction shows up. If PackItems
// fails, its error text goes into the test failure and the archive that is returned may be empty.
ByteVector TwoItemPackage(const ZelPackOptions& options = ZelPackOptions())
{
    std::vector<ZelPackItem> items(2);
    items[0].name = "PROCESSLIST.BIN";
    items[0].data = PatternBytes(70000, 1);
    items[1].name = "PROCESSLISTRELATED.DB";
    items[1].data = PatternBytes(3000, 2);
    ByteVector archive;
    std::string error;
    EXPECT_TRUE(PackItems(items, options, archive, &error)) << error;
    return archive;
}

} // namespace

// Every combination of end marker and extra subrecords must open and extract the same bytes.
// FindItem returns positions in index order, and the first entry starts at offset 23, right after
// the 7 leading bytes and the 16-byte digest field.
TEST(ZelArchiveOpen, PackagesFromThePublisherOpenAndExtract)
{
    struct Case { bool bEndMarker; bool bExtra; };
    static const Case kCases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "end marker " << c.bEndMarker << ", extra " << c.bExtra);
        ZelPackOptions options;
        options.bEndMarker = c.bEndMarker;
        options.bExtraSubrecords = c.bExtra;
        CZELArchiveFile archive;
        ASSERT_TRUE(OpenCopy(archive, TwoItemPackage(options)));
        EXPECT_EQ(archive.GetStatus(), 0);
        EXPECT_EQ(archive.GetItemCount(), 2u);
        EXPECT_EQ(archive.FindItem(kBin), 0);
        EXPECT_EQ(archive.FindItem("PROCESSLISTRELATED.DB"), 1);
        EXPECT_EQ(archive.GetItemOffset(0), 23u);

        const ByteVector expected[2] = {PatternBytes(70000, 1), PatternBytes(3000, 2)};
        for (int32_t i = 0; i < 2; ++i) {
            uint8_t* data = nullptr;
            uint32_t size = 0;
            // ExtractItem hands back a new[] block that the caller must delete[], as the loop
            // below does.
            ASSERT_TRUE(archive.ExtractItem(i, &data, &size));
            EXPECT_EQ(archive.GetStatus(), 0);
            ASSERT_EQ(size, expected[i].size());
            EXPECT_EQ(0, std::memcmp(data, expected[i].data(), size));
            delete[] data;
        }
    }
}

TEST(ZelArchiveOpen, SmallestArchives)
{
    // Header, "index", index offset and trailer: 37 bytes, one short.
    const ByteVector empty = ZelArchiveBuilder().Finish();
    ASSERT_EQ(empty.size(), 37u);
    CZELArchiveFile archive;
    EXPECT_FALSE(OpenCopy(archive, empty));
    // A failed Open sets status 3 and records the reason, which GetProblem returns.
    EXPECT_EQ(archive.GetStatus(), 3);
    EXPECT_EQ(archive.GetProblem(), kZelProblemTooShort);

    // One more byte (an entry area without index records) is accepted.
    ZelArchiveBuilder builder;
    builder.AddEntryBytes(ByteVector(1, 0xAA));
    const ByteVector smallest = builder.Finish();
    ASSERT_EQ(smallest.size(), 38u);
    CZELArchiveFile archive2;
    EXPECT_TRUE(OpenCopy(archive2, smallest));
    EXPECT_EQ(archive2.GetProblem(), kZelProblemNone);
    EXPECT_EQ(archive2.GetItemCount(), 0u);
    EXPECT_EQ(archive2.FindItem(kBin), -1);
    // An out-of-range position returns 0xFFFFFFFF instead of an offset.
    EXPECT_EQ(archive2.GetItemOffset(0), 0xFFFFFFFFu);

    CZELArchiveFile archive3;
    // OpenCopy allocates one byte for an empty vector but passes size 0, so this tests the size
    // check and not a null buffer.
    EXPECT_FALSE(OpenCopy(archive3, ByteVector()));
    EXPECT_EQ(archive3.GetProblem(), kZelProblemTooShort);
    // A null buffer with a nonzero size is reported as too short rather than being read.
    EXPECT_FALSE(archive3.Open(nullptr, 1000));
    EXPECT_EQ(archive3.GetProblem(), kZelProblemTooShort);
}

TEST(ZelArchiveOpen, AnyChangedByteFailsTheDigest)
{
    const ByteVector good = ArchiveWithEntry(MakeEntryRecord(MakeDataRecord(5, Lzma(PatternBytes(5)))));
    // The flips start at byte 7, the first byte of the digest field; bytes 0 to 6 are the magic,
    // which the next test covers. Every flip from there to the end, whether in the stored digest
    // or in the digested bytes, must give kZelProblemDigest and an empty index.
    for (size_t i = 7; i < good.size(); ++i) {
        ByteVector bad = good;
        bad[i] ^= 0x01;
        CZELArchiveFile archive;
        EXPECT_FALSE(OpenCopy(archive, bad)) << "byte " << i;
        EXPECT_EQ(archive.GetStatus(), 3);
        EXPECT_EQ(archive.GetProblem(), kZelProblemDigest) << "byte " << i;
        EXPECT_EQ(archive.GetItemCount(), 0u);
    }
}

TEST(ZelArchiveOpen, StructuralChecksWithAMatchingDigest)
{
    const ByteVector good = ArchiveWithEntry(MakeEntryRecord(MakeDataRecord(5, Lzma(PatternBytes(5)))));
    const size_t s = good.size();
    // The last 9 bytes are the 4-byte index offset and the 5-byte trailer. Before them sit one
    // 16-byte "ITEM" record (4-byte length, 8 name bytes, 4-byte entry offset) and the 5-byte
    // "index" tag, which is where indexOffset points.
    const uint32_t indexOffset = static_cast<uint32_t>(s - 9 - 5 - (8 + 8));
    struct Case { const char* what; void (*edit)(ByteVector&); ZelArchiveProblem problem; };
    static const Case kCases[] = {
        {"magic", [](ByteVector& a) { a[5] = 'D'; }, kZelProblemMagic},
        {"magic terminator", [](ByteVector& a) { a[6] = '!'; }, kZelProblemMagic},
        {"trailer spelled forwards",
         [](ByteVector& a) { std::memcpy(a.data() + a.size() - 5, "index", 5); }, kZelProblemTrailer},
        {"index offset equal to the size", [](ByteVector& a) { PutLE32(a, a.size() - 9, static_cast<uint32_t>(a.size())); },
         kZelProblemIndexOffset},
        {"index offset far past the end", [](ByteVector& a) { PutLE32(a, a.size() - 9, 0xFFFFFFF0u); },
         kZelProblemIndexOffset},
        {"index offset into the trailer", [](ByteVector& a) { PutLE32(a, a.size() - 9, static_cast<uint32_t>(a.size() - 4)); },
         kZelProblemIndexOffset},
        {"no index tag at the offset", [](ByteVector& a) { PutLE32(a, a.size() - 9, 23); }, kZelProblemIndexTag},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ByteVector bad = good;
        ASSERT_EQ(0, std::memcmp(bad.data() + indexOffset, "index", 5));
        c.edit(bad);
        // Recomputing the digest after each edit makes sure the digest check passes and that only
        // the intended structural check fails.
        FixArchiveDigest(bad);
        CZELArchiveFile archive;
        EXPECT_FALSE(OpenCopy(archive, bad));
        EXPECT_EQ(archive.GetStatus(), 3);
        EXPECT_EQ(archive.GetProblem(), c.problem);
    }
    CZELArchiveFile archive;
    EXPECT_TRUE(OpenCopy(archive, good));
    EXPECT_EQ(archive.GetProblem(), kZelProblemNone);
}

TEST(ZelArchiveOpen, MalformedIndexRecordsAreRejected)
{
    // Each archive's digest matches; only the index section is wrong.
    const ByteVector entry = MakeEntryRecord(MakeDataRecord(5, Lzma(PatternBytes(5))));
    struct Case { const char* what; ByteVector index; };
    ByteVector longName;
    AppendLE32(longName, 9);            // N = 9, but only 6 bytes follow
    longName.insert(longName.end(), {'A', 0, 'B', 0, 23, 0});
    ByteVector hugeName;
    // 0xFFFFFFFC + 8 wraps to 4 in 32-bit arithmetic, so an unchecked sum would look small enough
    // to fit.
    AppendLE32(hugeName, 0xFFFFFFFCu);  // N + 8 wraps around in 32 bits
    AppendLE32(hugeName, 23);
    ByteVector noEntryOffset;
    AppendLE32(noEntryOffset, 2);
    noEntryOffset.insert(noEntryOffset.end(), {'A', 0, 23, 0});  // E cut to 2 bytes
    const Case kCases[] = {
        {"name past the index offset field", longName},
        {"name length that wraps", hugeName},
        {"entry offset cut short", noEntryOffset},
        {"three stray bytes", ByteVector{1, 0, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ZelArchiveBuilder builder;
        builder.AddEntryBytes(entry);
        builder.AddIndexBytes(MakeIndexRecord(NameBytes("GOOD"), 23));
        builder.AddIndexBytes(c.index);
        CZELArchiveFile archive;
        // A single bad record rejects the whole archive: the valid "GOOD" record placed before it
        // is not kept either.
        EXPECT_FALSE(OpenCopy(archive, builder.Finish()));
        EXPECT_EQ(archive.GetProblem(), kZelProblemIndexRecord);
        EXPECT_EQ(archive.GetItemCount(), 0u);
        EXPECT_EQ(archive.FindItem("GOOD"), -1);
    }
}

TEST(ZelArchiveFind, NamesFoldOnlyAsciiLetters)
{
    ZelArchiveBuilder builder;
    const uint32_t e = builder.AddEntryBytes(MakeEntryRecord(MakeDataRecord(5, Lzma(PatternBytes(5)))));
    // The UTF-8 strings are a capital E with acute accent followed by "TAT", and "abc" followed by
    // the euro sign. Both equal names "dup" and "DUP" are indexed, to show which one a lookup
    // returns.
    const char* names[] = {"PROCESSLIST.BIN", "\xC3\x89TAT", "dup", "DUP", "abc\xE2\x82\xAC"};
    for (const char* name : names)
        builder.AddIndexBytes(MakeIndexRecord(NameBytes(name), e));
    CZELArchiveFile archive;
    ASSERT_TRUE(OpenCopy(archive, builder.Finish()));

    struct Case { const utf16_char* name; int32_t expected; };
    // Only ASCII letters match regardless of case. The name must match in full, with no prefix or
    // longer match. Of the two equal names, the earlier position wins, and an empty name matches
    // nothing.
    const Case kCases[] = {
        {UTF16_TEXT("PROCESSLIST.BIN"), 0},
        {UTF16_TEXT("processlist.bin"), 0},
        {UTF16_TEXT("ProcessList.Bin"), 0},
        {UTF16_TEXT("PROCESSLIST.BI"), -1},
        {UTF16_TEXT("PROCESSLIST.BIN2"), -1},
        {UTF16_TEXT("\u00C9TAT"), 1},
        {UTF16_TEXT("\u00C9tat"), 1},
        {UTF16_TEXT("\u00E9TAT"), -1},   // accented letters keep their case
        {UTF16_TEXT("Dup"), 2},          // the first of two equal names
        {UTF16_TEXT("ABC\u20AC"), 4},
        {UTF16_TEXT(""), -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(archive.FindItem(c.name), c.expected);
    }
    // The narrow form converts from the ANSI code page; 0xC9 is the same
    // capital E with acute accent in the code pages the tests run with.
    EXPECT_EQ(archive.FindItem("processlist.BIN"), 0);
    EXPECT_EQ(archive.FindItem("\xC9tat"), 1);
    EXPECT_EQ(archive.FindItem("\xE9TAT"), -1);
    EXPECT_EQ(archive.FindItem("DUP"), 2);
    EXPECT_EQ(archive.FindItem(""), -1);
    // A null narrow name returns -1 and is not converted.
    EXPECT_EQ(archive.FindItem(static_cast<const char*>(nullptr)), -1);
}

TEST(ZelArchiveFind, OddNameLengthDropsTheLastByte)
{
    ZelArchiveBuilder builder;
    const uint32_t e1 = builder.AddEntryBytes(MakeEntryRecord(MakeDataRecord(5, Lzma(PatternBytes(5, 1)))));
    const uint32_t e2 = builder.AddEntryBytes(MakeEntryRecord(MakeDataRecord(6, Lzma(PatternBytes(6, 2)))));
    // The odd length N = 5 leaves half a UTF-16 unit. The name becomes "AB", and the following
    // record must still be read from the right place.
    builder.AddIndexBytes(MakeIndexRecord(ByteVector{'A', 0, 'B', 0, 'C'}, e1));  // N = 5
    builder.AddIndexBytes(MakeIndexRecord(NameBytes("NEXT"), e2));
    CZELArchiveFile archive;
    ASSERT_TRUE(OpenCopy(archive, builder.Finish()));
    ASSERT_EQ(archive.GetItemCount(), 2u);
    EXPECT_EQ(archive.FindItem(UTF16_TEXT("AB")), 0);
    EXPECT_EQ(archive.FindItem(UTF16_TEXT("ABC")), -1);
    EXPECT_EQ(archive.FindItem(UTF16_TEXT("NEXT")), 1);
    EXPECT_EQ(archive.GetItemOffset(0), e1);
    EXPECT_EQ(archive.GetItemOffset(1), e2);
    // Both the position just past the end and -1 return the 0xFFFFFFFF sentinel.
    EXPECT_EQ(archive.GetItemOffset(2), 0xFFFFFFFFu);
    EXPECT_EQ(archive.GetItemOffset(-1), 0xFFFFFFFFu);
}

TEST(ZelArchiveOpen, ReopeningTheSameOrAnotherBuffer)
{
    const ByteVector first = TwoItemPackage();
    uint8_t* buffer = new uint8_t[first.size()];
    std::memcpy(buffer, first.data(), first.size());
    const uint32_t size = static_cast<uint32_t>(first.size());

    CZELArchiveFile archive;
    ASSERT_TRUE(archive.Open(buffer, size));
    // ClearIndex empties the lookups but keeps the buffer, so the same pointer can be opened again
    // below.
    archive.ClearIndex();
    EXPECT_EQ(archive.FindItem(kBin), -1);
    // The same buffer again: the index is rebuilt and the buffer kept. A
    // larger size passed now does not widen what is read.
    EXPECT_TRUE(archive.Open(buffer, size));
    EXPECT_EQ(archive.FindItem(kDb), 1);
    // Passing a larger size with the same buffer still extracts the original 3,000 bytes.
    EXPECT_TRUE(archive.Open(buffer, size + 4096));
    uint8_t* data = nullptr;
    uint32_t got = 0;
    ASSERT_TRUE(archive.ExtractItem(archive.FindItem(kDb), &data, &got));
    EXPECT_EQ(got, 3000u);
    delete[] data;

    // Another buffer: the first is released (checked by the leak checkers)
    // and the old positions no longer hold.
    ZelArchiveBuilder builder;
    const uint32_t e = builder.AddEntryBytes(MakeEntryRecord(MakeDataRecord(5, Lzma(PatternBytes(5)))));
    builder.AddIndexBytes(MakeIndexRecord(NameBytes("OTHER"), e));
    // Opening a different buffer replaces the old index completely. Only "OTHER" remains, at
    // position 0.
    ASSERT_TRUE(OpenCopy(archive, builder.Finish()));
    EXPECT_EQ(archive.FindItem(kDb), -1);
    EXPECT_EQ(archive.FindItem(UTF16_TEXT("OTHER")), 0);
    EXPECT_EQ(archive.GetItemCount(), 1u);
}

TEST(ZelArchiveOpen, AfterAFailedOpenNothingIsFoundOrExtracted)
{
    ByteVector bad = TwoItemPackage();
    // Byte 40 lies in the digested area, so Open fails with a digest problem.
    bad[40] ^= 0xFF;
    CZELArchiveFile archive;
    EXPECT_FALSE(OpenCopy(archive, bad));  // buffer released by the destructor
    for (const utf16_char* name : {kBin, kDb}) {
        const int32_t position = archive.FindItem(name);
        EXPECT_EQ(position, -1);
        // The 0x1 pointer and size 77 are never dereferenced. They only show that a failed
        // ExtractItem leaves both outputs untouched.
        uint8_t* data = reinterpret_cast<uint8_t*>(0x1);
        uint32_t size = 77;
        EXPECT_FALSE(archive.ExtractItem(position, &data, &size));
        EXPECT_EQ(data, reinterpret_cast<uint8_t*>(0x1));
        EXPECT_EQ(size, 77u);
        EXPECT_EQ(archive.GetStatus(), 3);
        // The failed extraction replaces the earlier digest problem with kZelProblemNoSuchItem.
        EXPECT_EQ(archive.GetProblem(), kZelProblemNoSuchItem);
    }
}

TEST(ZelArchiveOpen, NameThatCannotBeAllocatedFailsOpen)
{
    const ByteVector package = TwoItemPackage();
    // 15 UTF-16 units plus a terminator take 16 * 2 = 32 bytes, which is over the 20-byte limit.
    // The limit is reset right after Open so that later tests run without it.
    SetPackageAllocationLimitForTesting(20);  // "PROCESSLIST.BIN" needs 32 bytes
    CZELArchiveFile archive;
    const bool bOpened = OpenCopy(archive, package);
    SetPackageAllocationLimitForTesting(SIZE_MAX);
    EXPECT_FALSE(bOpened);
    EXPECT_EQ(archive.GetStatus(), 3);
    EXPECT_EQ(archive.GetProblem(), kZelProblemNoMemory);
    EXPECT_EQ(archive.GetItemCount(), 0u);
}

TEST(ZelArchiveIndexItem, CopiesTheNameWithATerminator)
{
    const utf16_char name[] = {'A', 'B', 'C', 'D'};
    // Only the first 3 of the 4 units are copied, and a terminator is added after them.
    CZELArchiveFile::CIndexItem item(name, 3, 1234);
    ASSERT_TRUE(item.IsValid());
    EXPECT_EQ(item.m_dwEntryOffset, 1234u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(item.m_szName)), u"ABC");
    // A count of 0 still allocates a valid, empty, terminated name.
    CZELArchiveFile::CIndexItem empty(name, 0, 0);
    ASSERT_TRUE(empty.IsValid());
    EXPECT_EQ(empty.m_szName[0], 0);
}

TEST(ZelArchiveProblem, EveryProblemHasItsOwnText)
{
    const std::string none = ZelArchiveProblemText(kZelProblemNone);
    std::vector<std::string> seen;
    // The loop assumes the problem values run without gaps from kZelProblemTooShort to
    // kZelProblemDecoder. Each text must be non-empty, differ from the text for no problem, and
    // appear only once.
    for (int i = kZelProblemTooShort; i <= kZelProblemDecoder; ++i) {
        const std::string text = ZelArchiveProblemText(static_cast<ZelArchiveProblem>(i));
        EXPECT_FALSE(text.empty()) << i;
        EXPECT_NE(text, none) << i;
        EXPECT_EQ(std::find(seen.begin(), seen.end(), text), seen.end()) << "repeated: " << text;
        seen.push_back(text);
    }
    // A value outside the enum returns the fixed fallback text and does not fail.
    EXPECT_STREQ(ZelArchiveProblemText(static_cast<ZelArchiveProblem>(999)), "unknown problem");
}
