// Extracting items: the sub-record walk, the decoder's outcomes, and entry
// records that are malformed although the archive's digest matches.
#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "package/package_alloc.h"

namespace {

struct Extracted
{
    bool bOk = false;
    ByteVector data;
    int32_t status = -1;
    ZelArchiveProblem problem = kZelProblemNone;
    bool bOutputsUntouched = false;
};

// Opens the archive (which must open) and extracts the item at position 0.
Extracted ExtractFirst(const ByteVector& archiveBytes)
{
    Extracted r;
    CZELArchiveFile archive;
    // EXPECT is used here rather than ASSERT because gtest's ASSERT macros can only be used in
    // functions returning void. A failed open is still reported, and the extraction below then
    // shows its own failure.
    EXPECT_TRUE(OpenCopy(archive, archiveBytes));
    // The sentinel pointer and size are never used as memory. They only let a failed call be
    // checked for having written nothing to its outputs.
    uint8_t* const kSentinel = reinterpret_cast<uint8_t*>(0x10);
    uint8_t* data = kSentinel;
    uint32_t size = 0xABCD;
    r.bOk = archive.ExtractItem(0, &data, &size);
    r.status = archive.GetStatus();
    r.problem = archive.GetProblem();
    if (r.bOk) {
        // On success the caller owns the block ExtractItem returns and must free it with delete[],
        // so the bytes are copied out first.
        r.data.assign(data, data + size);
        delete[] data;
    } else {
        // True only on failure, when both outputs still hold exactly the sentinel values they were
        // given.
        r.bOutputsUntouched = data == kSentinel && size == 0xABCD;
    }
    return r;
}

// Wraps the concatenated sub-records in one entry record, so each case lists its sub-records in
// the order the walk meets them.
ByteVector Entry(std::initializer_list<ByteVector> subRecords)
{
    return MakeEntryRecord(Concat(subRecords));
}

ByteVector Opaque()
{
    static const uint8_t kBytes[8] = {255, 255, 2, 2, 255, 0, 0, 0};  // tags inside are skipped
    return MakeOpaqueRecord(kBytes);
}

// A data record with U and P written as given and `bytes` after them.
ByteVector RawDataRecord(uint32_t u, uint32_t p, const ByteVector& bytes)
{
    // Tag 255, then U and P as 32-bit little-endian values, then the raw bytes. Unlike
    // MakeDataRecord, P need not match the length of the bytes, which several failing cases rely
    // on.
    ByteVector r{255};
    AppendLE32(r, u);
    AppendLE32(r, p);
    r.insert(r.end(), bytes.begin(), bytes.end());
    return r;
}

} // namespace

TEST(ZelArchiveExtract, SubRecordWalk)
{
    // Two different patterns of different lengths, so a case that returns the wrong data record
    // shows up in the comparison.
    const ByteVector a = PatternBytes(300, 7), b = PatternBytes(200, 8);
    struct Case { const char* what; ByteVector entry; const ByteVector* expected; };
    const Case kCases[] = {
        {"data only", Entry({MakeDataRecord(300, Lzma(a))}), &a},
        {"tag 2, a lone tag, then data",
         Entry({Opaque(), ByteVector{9}, MakeDataRecord(300, Lzma(a))}), &a},
        {"lone tags after the data", Entry({MakeDataRecord(300, Lzma(a)), ByteVector{0, 1, 3, 254}}), &a},
        {"two data records: the last counts",
         Entry({MakeDataRecord(300, Lzma(a)), Opaque(), MakeDataRecord(200, Lzma(b))}), &b},
        {"tag 2 cut short at the entry's end",
         Entry({MakeDataRecord(300, Lzma(a)), ByteVector{2, 0, 0}}), &a},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case must decode to exactly the expected record's bytes with status 0, whatever
        // opaque records or lone tag bytes surround it.
        const Extracted r = ExtractFirst(ArchiveWithEntry(c.entry));
        ASSERT_TRUE(r.bOk);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.problem, kZelProblemNone);
        EXPECT_EQ(r.data, *c.expected);
    }
}

TEST(ZelArchiveExtract, DecodedSizeAgainstTheStream)
{
    const ByteVector data = PatternBytes(1000, 3);
    // The same 1000 bytes are coded with and without an end marker, to show how U bounds the
    // decoded length in each form.
    const ByteVector withMarker = Lzma(data, true), withoutMarker = Lzma(data, false);
    struct Case { const char* what; uint32_t u; const ByteVector* stream; bool bOk; size_t size; };
    // U acts as an upper limit. The end marker can stop decoding early (U 5000 gives 1000), and
    // input left past U is ignored (400 gives 400). Without a marker the stream must supply all U
    // bytes, so 1001 fails.
    const Case kCases[] = {
        {"exact, end marker", 1000, &withMarker, true, 1000},
        {"exact, no end marker", 1000, &withoutMarker, true, 1000},
        {"end marker before U", 5000, &withMarker, true, 1000},
        {"input runs out before U, no end marker", 1001, &withoutMarker, false, 0},
        {"input left over after U", 400, &withMarker, true, 400},
        {"input left over after U, no end marker", 1, &withoutMarker, true, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Extracted r = ExtractFirst(ArchiveWithEntry(Entry({MakeDataRecord(c.u, *c.stream)})));
        ASSERT_EQ(r.bOk, c.bOk);
        if (c.bOk) {
            ASSERT_EQ(r.data.size(), c.size);
            // Every successful decode must be a prefix of the original data, checked against its
            // first size bytes.
            EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), data.begin()));
            EXPECT_EQ(r.status, 0);
        } else {
            EXPECT_EQ(r.status, 3);
            EXPECT_EQ(r.problem, kZelProblemDecoder);
            EXPECT_TRUE(r.bOutputsUntouched);
        }
    }
}

TEST(ZelArchiveExtract, EntryRecordsThatFail)
{
    const ByteVector stream = Lzma(PatternBytes(100, 4));
    ByteVector badProps = stream;
    // 225 is one past the largest valid properties value, (4*5+4)*9+8 = 224.
    badProps[0] = 225;  // lc/lp/pb byte out of range
    ByteVector corrupt = stream;
    // Bytes from index 5 on are inverted, leaving the first five (which the properties-only case
    // shows form the header) intact, so the failure comes from the coded body.
    for (size_t i = 5; i < corrupt.size(); ++i)
        corrupt[i] = static_cast<uint8_t>(~corrupt[i]);

    const ZelArchiveProblem kData = kZelProblemDataRecord;
    const ZelArchiveProblem kDecoder = kZelProblemDecoder;
    struct Case { const char* what; ByteVector entry; ZelArchiveProblem problem; };
    // Records whose U, P or placement is wrong give the data-record problem without decoding,
    // while well-formed records whose stream fails give the decoder problem. A U of 0 fails even
    // after a valid record because the last data record counts.
    const Case kCases[] = {
        {"no data record", Entry({Opaque(), ByteVector{1, 2, 3}}), kZelProblemNoDataRecord},
        {"U is 0", Entry({MakeDataRecord(0, stream)}), kData},
        {"P is 0", Entry({RawDataRecord(100, 0, {})}), kData},
        {"last data record has U 0", Entry({MakeDataRecord(100, stream), MakeDataRecord(0, stream)}), kData},
        {"P below 5", Entry({RawDataRecord(100, 3, {0x5D, 0, 0})}), kData},
        {"properties only", Entry({RawDataRecord(100, 5, ByteVector(stream.begin(), stream.begin() + 5))}),
         kDecoder},
        {"invalid properties", Entry({MakeDataRecord(100, badProps)}), kDecoder},
        {"corrupt stream", Entry({MakeDataRecord(100, corrupt)}), kDecoder},
        {"P reaches past the entry", Entry({RawDataRecord(100, static_cast<uint32_t>(stream.size() + 1), stream)}),
         kData},
        {"P near 4 GiB", Entry({RawDataRecord(100, 0xFFFFFFF8u, stream)}), kData},
        {"U and P cut off by the entry's end", Entry({ByteVector{255, 100, 0, 0, 0, 9}}), kData},
        {"lone tag 255 at the end", Entry({MakeDataRecord(100, stream), ByteVector{255}}), kData},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Extracted r = ExtractFirst(ArchiveWithEntry(c.entry));
        EXPECT_FALSE(r.bOk);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.problem, c.problem);
        // Every failure leaves the sentinel outputs as they were, so the caller never receives a
        // partial block.
        EXPECT_TRUE(r.bOutputsUntouched);
    }
}

TEST(ZelArchiveExtract, EntryOffsetsAndLengthsOutsideTheArchive)
{
    // One valid entry. The cases below overwrite its first four bytes, which hold the entry
    // record's length L.
    const ByteVector good = Entry({MakeDataRecord(50, Lzma(PatternBytes(50)))});
    // Each case builds the entry area and one index record by hand; the
    // digest matches, so only the bounds checks stand between the reader
    // and memory outside the buffer.
    struct Case { const char* what; ByteVector entries; int32_t entryOffset; };
    ByteVector longL = good;
    PutLE32(longL, 0, 0x7FFFFFFFu);
    ByteVector hugeL = good;
    PutLE32(hugeL, 0, 0xFFFFFFFFu);
    ByteVector shortL = good;
    PutLE32(shortL, 0, 4);
    ByteVector zeroL = good;
    PutLE32(zeroL, 0, 0);
    // Offsets are cast to uint32_t when written, so -2 is stored as 0xFFFFFFFE, and -100 marks the
    // case whose E is set only once the archive's size is known.
    const Case kCases[] = {
        {"E past the end", good, 1 << 20},
        {"E is 0xFFFFFFFE", good, -2},
        {"L reaches past the end", longL, 23},
        {"L wraps around", hugeL, 23},
        {"L leaves no room for a sub-record", shortL, 23},
        {"L is 0", zeroL, 23},
        {"E at the last 2 bytes", good, -100},  // replaced below with S-2
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ZelArchiveBuilder builder;
        builder.AddEntryBytes(c.entries);
        builder.AddIndexBytes(MakeIndexRecord(NameBytes("ITEM"), static_cast<uint32_t>(c.entryOffset)));
        ByteVector archive = builder.Finish();
        // Setting E after Finish changes the archive bytes, so the digest is recomputed; otherwise
        // the open would fail before the bounds check is reached.
        if (c.entryOffset == -100) {
            // The index record's E is the 4 bytes before the index offset.
            PutLE32(archive, archive.size() - 13, static_cast<uint32_t>(archive.size() - 2));
            FixArchiveDigest(archive);
        }
        const Extracted r = ExtractFirst(archive);
        EXPECT_FALSE(r.bOk);
        EXPECT_EQ(r.status, 3);
        // Every case must fail with the entry-bounds problem, not a decoder error.
        EXPECT_EQ(r.problem, kZelProblemEntryBounds);
        EXPECT_TRUE(r.bOutputsUntouched);
    }
}

TEST(ZelArchiveExtract, OutputThatCannotBeAllocatedFails)
{
    const ByteVector data = PatternBytes(4096, 9);
    const ByteVector archive = ArchiveWithEntry(Entry({MakeDataRecord(4096, Lzma(data))}));
    // A limit one byte below the 4096-byte output makes that allocation fail.
    SetPackageAllocationLimitForTesting(4095);
    const Extracted limited = ExtractFirst(archive);
    // The limit is put back straight after the call, before any check, so the retry and later
    // tests allocate normally.
    SetPackageAllocationLimitForTesting(SIZE_MAX);
    EXPECT_FALSE(limited.bOk);
    EXPECT_EQ(limited.status, 3);
    EXPECT_EQ(limited.problem, kZelProblemNoMemory);
    EXPECT_TRUE(limited.bOutputsUntouched);
    EXPECT_TRUE(ExtractFirst(archive).bOk);  // and with room it works
}

TEST(ZelArchiveExtract, PositionsOutsideTheIndexAndNothingOpened)
{
    CZELArchiveFile empty;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(empty.ExtractItem(0, &data, &size));
    EXPECT_EQ(empty.GetStatus(), 3);
    EXPECT_EQ(empty.GetProblem(), kZelProblemNotOpen);

    CZELArchiveFile archive;
    ASSERT_TRUE(OpenCopy(archive, ArchiveWithEntry(Entry({MakeDataRecord(5, Lzma(PatternBytes(5)))}))));
    // The most negative int32 is written as -2147483647 - 1 because the literal 2147483648 alone
    // does not fit in an int.
    for (int32_t position : {-1, 1, 1000, -2147483647 - 1}) {
        SCOPED_TRACE(position);
        EXPECT_FALSE(archive.ExtractItem(position, &data, &size));
        EXPECT_EQ(archive.GetStatus(), 3);
        EXPECT_EQ(archive.GetProblem(), kZelProblemNoSuchItem);
    }
    // Failed calls for bad positions leave the archive usable: the next valid extraction succeeds
    // and resets status and problem.
    ASSERT_TRUE(archive.ExtractItem(0, &data, &size));
    EXPECT_EQ(archive.GetStatus(), 0);
    EXPECT_EQ(archive.GetProblem(), kZelProblemNone);
    delete[] data;
    // The returned block outlives the archive.
    uint8_t* kept = nullptr;
    {
        CZELArchiveFile shortLived;
        ASSERT_TRUE(OpenCopy(shortLived, ArchiveWithEntry(Entry({MakeDataRecord(5, Lzma(PatternBytes(5)))}))));
        // The block is extracted inside this scope and read after the archive is destroyed,
        // showing it does not point into the archive's buffer.
        ASSERT_TRUE(shortLived.ExtractItem(0, &kept, &size));
    }
    EXPECT_EQ(ByteVector(kept, kept + size), PatternBytes(5));
    delete[] kept;
}
