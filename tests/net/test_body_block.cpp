// The body blocks of both transports: growth, hand-over and refusals.
#include "net/body_block.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

// An allocator that counts its calls and refuses blocks above a limit.
struct AllocatorProbe
{
    static int calls;
    static size_t refuseAbove;
    static std::vector<size_t> sizes;   // every size asked for, in order
    static uint8_t* Allocate(size_t cb)
    {
        ++calls;
        sizes.push_back(cb);
        if (cb > refuseAbove)
            return nullptr;
        return AllocateBodyBlock(cb);
    }
    static void Reset(size_t limit = SIZE_MAX)
    {
        calls = 0;
        refuseAbove = limit;
        sizes.clear();
    }
    static size_t Largest()
    {
        size_t largest = 0;
        for (size_t cb : sizes)
            largest = cb > largest ? cb : largest;
        return largest;
    }
};
int AllocatorProbe::calls = 0;
size_t AllocatorProbe::refuseAbove = SIZE_MAX;
std::vector<size_t> AllocatorProbe::sizes;

std::vector<uint8_t> Pattern(size_t n, size_t offset = 0)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((offset + i) % 251);
    return v;
}

TEST(BodyBlock, CollectsChunksWithATrailingNul)
{
    AllocatorProbe::Reset();
    CBodyBlock body(AllocatorProbe::Allocate);
    const std::vector<uint8_t> all = Pattern(100000);
    // Reads of 65,535, then 34,465 bytes.
    ASSERT_TRUE(body.Append(all.data(), 65535));
    ASSERT_TRUE(body.Append(all.data() + 65535, 34465));
    ASSERT_TRUE(body.Append(nullptr, 0));

    uint32_t size = 0;
    uint8_t* p = body.Detach(&size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 100000u);
    EXPECT_EQ(memcmp(p, all.data(), all.size()), 0);
    EXPECT_EQ(p[100000], 0);
    delete[] p;

    // The object is empty afterwards.
    EXPECT_EQ(body.Size(), 0u);
    EXPECT_EQ(body.Detach(&size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(BodyBlock, EmptyBodyHasNoBlock)
{
    for (uint32_t expected : {0u, 100u})
    {
        CBodyBlock body;
        body.Reserve(expected);
        uint32_t size = 99;
        EXPECT_EQ(body.Detach(&size), nullptr);
        EXPECT_EQ(size, 0u);
    }
}

TEST(BodyBlock, LargeBodyIsNotCopiedOncePerRead)
{
    // 64 MiB in reads of 65,535 bytes: about 1,000 reads, yet only a few
    // dozen blocks.
    AllocatorProbe::Reset();
    CBodyBlock body(AllocatorProbe::Allocate);
    const std::vector<uint8_t> chunk = Pattern(65535);
    const uint32_t reads = (64u << 20) / 65535 + 1;
    for (uint32_t i = 0; i < reads; ++i)
        ASSERT_TRUE(body.Append(chunk.data(), static_cast<uint32_t>(chunk.size())));
    EXPECT_EQ(body.Size(), reads * 65535u);
    EXPECT_LE(AllocatorProbe::calls, 20);
    EXPECT_EQ(body.Data()[body.Size()], 0);
    EXPECT_EQ(memcmp(body.Data() + 65535u * (reads - 1), chunk.data(), chunk.size()), 0);
}

TEST(BodyBlock, ReservesAPlausibleContentLengthOnce)
{
    AllocatorProbe::Reset();
    CBodyBlock body(AllocatorProbe::Allocate);
    body.Reserve(200000);
    EXPECT_EQ(AllocatorProbe::calls, 1);
    const std::vector<uint8_t> all = Pattern(200000);
    for (uint32_t pos = 0; pos < all.size(); pos += 50000)
        ASSERT_TRUE(body.Append(all.data() + pos, 50000));
    EXPECT_EQ(AllocatorProbe::calls, 1);
    // A body longer than announced still grows.
    ASSERT_TRUE(body.Append(all.data(), 10));
    EXPECT_EQ(AllocatorProbe::calls, 2);
    uint32_t size = 0;
    uint8_t* p = body.Detach(&size);
    EXPECT_EQ(size, 200010u);
    EXPECT_EQ(memcmp(p, all.data(), all.size()), 0);
    EXPECT_EQ(memcmp(p + 200000, all.data(), 10), 0);
    EXPECT_EQ(p[size], 0);
    delete[] p;

    // A Content-Length of gigabytes is not trusted up front.
    AllocatorProbe::Reset();
    CBodyBlock huge(AllocatorProbe::Allocate);
    huge.Reserve(0xFFFFFFFFu);
    huge.Reserve(0x80000000u);
    EXPECT_EQ(AllocatorProbe::calls, 0);
}

TEST(BodyBlock, RefusedGrowthKeepsWhatWasThere)
{
    AllocatorProbe::Reset(100000);
    CBodyBlock body(AllocatorProbe::Allocate);
    const std::vector<uint8_t> all = Pattern(120000);
    ASSERT_TRUE(body.Append(all.data(), 60000));
    // Doubling is refused; the exact size (90,001) is tried and fits.
    ASSERT_TRUE(body.Append(all.data() + 60000, 30000));
    // Nothing fits 120,001 bytes: refused, the body stays as it was.
    EXPECT_FALSE(body.Append(all.data() + 90000, 30000));
    EXPECT_EQ(body.Size(), 90000u);
    EXPECT_EQ(memcmp(body.Data(), all.data(), 90000), 0);
    EXPECT_EQ(body.Data()[90000], 0);

    // A first block that cannot be had.
    AllocatorProbe::Reset(0);
    CBodyBlock none(AllocatorProbe::Allocate);
    EXPECT_FALSE(none.Append(all.data(), 1));
    EXPECT_EQ(none.Size(), 0u);
}

TEST(MemorySink, StoresChunksInPlace)
{
    // Content-Length 20,000 in chunks of 8,192, 8,192 and 3,616.
    const std::vector<uint8_t> all = Pattern(20000);
    uint8_t* pBody = nullptr;
    uint32_t count = 0;
    AllocatorProbe::Reset();
    const uint32_t ends[] = {8192, 16384, 20000};
    uint32_t start = 0;
    for (uint32_t end : ends)
    {
        EXPECT_EQ(StoreBodyChunk(&pBody, &count, end, 20000, all.data() + start, end - start,
                                 AllocatorProbe::Allocate), 1);
        EXPECT_EQ(count, end);
        start = end;
    }
    EXPECT_EQ(AllocatorProbe::calls, 1);
    ASSERT_NE(pBody, nullptr);
    EXPECT_EQ(memcmp(pBody, all.data(), all.size()), 0);
    delete[] pBody;
}

TEST(MemorySink, RefusesWithoutTouchingTheOwner)
{
    const std::vector<uint8_t> chunk = Pattern(8192);
    struct Case { const char* what; uint32_t received, total, length; size_t limit; } cases[] = {
        {"empty chunk", 0, 100, 0, SIZE_MAX},
        {"block cannot be allocated (Content-Length -1)", 8192, 0xFFFFFFFFu, 8192, 1u << 20},
        {"block cannot be allocated", 8192, 20000, 8192, 0},
        {"chunk past the end of the block", 8193, 8192, 8192, SIZE_MAX},
        {"chunk before the start of the block", 100, 20000, 8192, SIZE_MAX},
    };
    for (const Case& c : cases)
    {
        AllocatorProbe::Reset(c.limit);
        uint8_t* pBody = nullptr;
        uint32_t count = 7;
        EXPECT_EQ(StoreBodyChunk(&pBody, &count, c.received, c.total, chunk.data(), c.length,
                                 AllocatorProbe::Allocate), 0) << c.what;
        EXPECT_EQ(count, 7u) << c.what;
        delete[] pBody;
    }

    // The block may stay with its owner after a later refusal.
    uint8_t* pBody = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(StoreBodyChunk(&pBody, &count, 8192, 16000, chunk.data(), 8192), 1);
    EXPECT_EQ(StoreBodyChunk(&pBody, &count, 16384, 16000, chunk.data(), 8192), 0);
    EXPECT_EQ(count, 8192u);
    delete[] pBody;
}

// ---------------------------------------------------------------- limits

TEST(BodyLimit, AnnouncedSizePlusOneUpTo256MiB)
{
    const uint32_t k256MiB = 256u * 1024 * 1024;
    struct Case { uint32_t announced, limit; } cases[] = {
        {0, 1},
        {40000, 40001},
        {k256MiB - 2, k256MiB - 1},
        {k256MiB - 1, k256MiB},
        {k256MiB, k256MiB},
        {2147483647u, k256MiB},            // SIZE 2147483647
        {0xFFFFFFFFu, k256MiB},            // SIZE -1: must not wrap to 0
        {0x80000000u, k256MiB},            // SIZE -2147483648
    };
    for (const Case& c : cases)
        EXPECT_EQ(BodyLimitForAnnouncedSize(c.announced), c.limit) << c.announced;
    EXPECT_EQ(kPlausibleBodyLimit, k256MiB);
}

// An endless body read as WinINet reads it (65,535 bytes at most per read,
// never more than the room left) into a block of limit `maxBody` after a
// Reserve of `contentLength`. Returns the bytes held.
uint32_t ReadEndlessBody(CBodyBlock* body, uint32_t contentLength, size_t reads)
{
    const std::vector<uint8_t> chunk = Pattern(65535);
    body->Reserve(contentLength);
    for (size_t i = 0; i < reads && body->Room() > 0; ++i)
    {
        uint32_t wanted = body->Room() < 65535u ? body->Room() : 65535u;
        if (!body->Append(chunk.data(), wanted))
            break;
    }
    return body->Size();
}

TEST(BodyLimit, EveryBlockOfABoundedBodyStaysWithinTheLimit)
{
    // Whatever the Content-Length (0: none), a body that goes on is held in
    // one block of the limit and the NUL.
    struct Case { const char* what; uint32_t maxBody, contentLength; } cases[] = {
        {"version document, endless, no Content-Length", 1u << 20, 0},
        {"version document, Content-Length 2,000,000,000", 1u << 20, 2000000000u},
        {"package of 40,000, endless, no Content-Length", 40001, 0},
        {"package of 40,000, Content-Length 2,000,000,000", 40001, 2000000000u},
        {"package of 40,000, Content-Length -1", 40001, 0xFFFFFFFFu},
        {"package of 40,000, Content-Length announced + 1", 40001, 40001},
        {"signature, endless", 8193, 0},
        {"package of 3,000,000, endless", 3000001, 0},
    };
    for (const Case& c : cases)
    {
        AllocatorProbe::Reset();
        CBodyBlock body(c.maxBody, AllocatorProbe::Allocate);
        // Far more reads than the limit needs: the body would go on.
        EXPECT_EQ(ReadEndlessBody(&body, c.contentLength, 200), c.maxBody) << c.what;
        EXPECT_EQ(AllocatorProbe::sizes, std::vector<size_t>({static_cast<size_t>(c.maxBody) + 1}))
            << c.what;
        // Nothing more goes in once the limit is reached.
        const uint8_t byte = 1;
        EXPECT_FALSE(body.Append(&byte, 1)) << c.what;
        EXPECT_EQ(body.Size(), c.maxBody) << c.what;
        EXPECT_EQ(body.Data()[c.maxBody], 0) << c.what;
        const std::vector<uint8_t> start = Pattern(c.maxBody < 65535u ? c.maxBody : 65535u);
        EXPECT_EQ(memcmp(body.Data(), start.data(), start.size()), 0) << c.what;
    }

    // Should the reserve be refused, or a Content-Length be too small,
    // growth still stops at the limit.
    AllocatorProbe::Reset(3000001);                              // refuses 3,000,002
    CBodyBlock refused(3000001, AllocatorProbe::Allocate);
    EXPECT_EQ(ReadEndlessBody(&refused, 0, 0), 0u);              // the reserve only
    ASSERT_EQ(AllocatorProbe::sizes, std::vector<size_t>({3000002}));
    AllocatorProbe::Reset();
    EXPECT_EQ(ReadEndlessBody(&refused, 1, 200), 3000001u);      // Content-Length 1
    ASSERT_FALSE(AllocatorProbe::sizes.empty());
    EXPECT_EQ(AllocatorProbe::Largest(), 3000002u);
    EXPECT_LE(AllocatorProbe::calls, 20);
}

TEST(BodyLimit, ReserveFollowsTheExpectedSizeNotTheContentLength)
{
    // An honest package: Content-Length = announced = 40,000, limit 40,001.
    // One block of the body and its NUL, as without a limit.
    AllocatorProbe::Reset();
    CBodyBlock honest(40001, AllocatorProbe::Allocate);
    honest.Reserve(40000);
    ASSERT_EQ(AllocatorProbe::sizes, std::vector<size_t>({40001}));

    // A Content-Length above the limit reserves only up to the limit.
    for (uint32_t contentLength : {40002u, 2000000000u, 0xFFFFFFFFu})
    {
        AllocatorProbe::Reset();
        CBodyBlock body(40001, AllocatorProbe::Allocate);
        body.Reserve(contentLength);
        EXPECT_EQ(AllocatorProbe::sizes, std::vector<size_t>({40002})) << contentLength;
    }

    // An announced size of -1: the limit is 256 MiB, and a Content-Length of
    // 2,000,000,000 reserves 256 MiB and the NUL, no more (the probe
    // refuses the block, so nothing is allocated here).
    AllocatorProbe::Reset(0);
    CBodyBlock wide(BodyLimitForAnnouncedSize(0xFFFFFFFFu), AllocatorProbe::Allocate);
    wide.Reserve(2000000000u);
    EXPECT_EQ(AllocatorProbe::sizes, std::vector<size_t>({(256u << 20) + 1}));
    EXPECT_EQ(wide.Size(), 0u);
}

TEST(BodyLimit, LimitOfZeroTakesNothing)
{
    AllocatorProbe::Reset();
    CBodyBlock body(0, AllocatorProbe::Allocate);
    body.Reserve(1000);
    const uint8_t byte = 1;
    EXPECT_EQ(body.Room(), 0u);
    EXPECT_FALSE(body.Append(&byte, 1));
    EXPECT_EQ(AllocatorProbe::calls, 0);
    uint32_t size = 5;
    EXPECT_EQ(body.Detach(&size), nullptr);
    EXPECT_EQ(size, 0u);
}

// Feeds a body of `total` bytes in the socket client's 8,192-byte chunks
// to the bounded sink until it refuses one or the body ends. Returns the
// number of chunks accepted.
int FeedSink(uint8_t** ppBody, uint32_t* pCount, uint32_t total, uint32_t maxBody, bool bRefuse,
             bool* pRefused)
{
    // The pattern repeats every 251 bytes: a chunk starting at offset n
    // begins at n % 251 of this.
    const std::vector<uint8_t> all = Pattern(8192 + 251);
    int accepted = 0;
    *pRefused = false;
    for (uint32_t received = 0; received < total;)
    {
        uint32_t length = total - received < 8192 ? total - received : 8192;
        const uint8_t* data = all.data() + received % 251;
        received += length;
        if (!StoreBoundedBodyChunk(ppBody, pCount, received, total, data, length, maxBody, bRefuse,
                                   AllocatorProbe::Allocate))
        {
            *pRefused = true;
            break;
        }
        ++accepted;
    }
    return accepted;
}

TEST(BoundedMemorySink, KeepsTheFirstBytesOfAnOversizedBody)
{
    // Content-Length 2,000,000,000 for a package announced as 40,000 bytes:
    // one block of 40,001 bytes, filled, then the chunk that passes it is
    // refused with its first part stored.
    AllocatorProbe::Reset();
    uint8_t* pBody = nullptr;
    uint32_t count = 0;
    bool refused = false;
    int accepted = FeedSink(&pBody, &count, 2000000000u, 40001, false, &refused);
    EXPECT_TRUE(refused);
    EXPECT_EQ(accepted, 4);   // 4 x 8,192 = 32,768; the fifth passes 40,001
    EXPECT_EQ(AllocatorProbe::sizes, std::vector<size_t>({40001}));
    EXPECT_EQ(count, 40001u);
    ASSERT_NE(pBody, nullptr);
    const std::vector<uint8_t> expected = Pattern(40001);
    EXPECT_EQ(memcmp(pBody, expected.data(), expected.size()), 0);
    delete[] pBody;

    // One byte over the announced size: the same block, the whole body.
    AllocatorProbe::Reset();
    pBody = nullptr;
    count = 0;
    accepted = FeedSink(&pBody, &count, 40001, 40001, false, &refused);
    EXPECT_FALSE(refused);
    EXPECT_EQ(accepted, 5);
    EXPECT_EQ(AllocatorProbe::sizes, std::vector<size_t>({40001}));
    EXPECT_EQ(count, 40001u);
    ASSERT_NE(pBody, nullptr);
    EXPECT_EQ(memcmp(pBody, expected.data(), expected.size()), 0);
    delete[] pBody;

    // The exact announced size: a block of the body only, as without a limit.
    AllocatorProbe::Reset();
    pBody = nullptr;
    count = 0;
    FeedSink(&pBody, &count, 40000, 40001, false, &refused);
    EXPECT_FALSE(refused);
    EXPECT_EQ(AllocatorProbe::sizes, std::vector<size_t>({40000}));
    EXPECT_EQ(count, 40000u);
    delete[] pBody;

    // An announced size of -1 with Content-Length 2,000,000,000 asks for
    // 256 MiB at most (refused by the probe: nothing stored).
    AllocatorProbe::Reset(0);
    pBody = nullptr;
    count = 0;
    FeedSink(&pBody, &count, 2000000000u, BodyLimitForAnnouncedSize(0xFFFFFFFFu), false, &refused);
    EXPECT_TRUE(refused);
    EXPECT_EQ(AllocatorProbe::sizes, std::vector<size_t>({256u << 20}));
    EXPECT_EQ(pBody, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(BoundedMemorySink, RefusesAnOversizedBodyBeforeAllocating)
{
    // The version document: 1 MiB at most, refused whole above it.
    const uint32_t k1MiB = 1u << 20;
    struct Case { uint32_t total; bool refused; uint32_t count; } cases[] = {
        {k1MiB + 1, true, 0},
        {2000000000u, true, 0},
        {0xFFFFFFFFu, true, 0},
        {k1MiB, false, k1MiB},
        {300, false, 300},
    };
    for (const Case& c : cases)
    {
        AllocatorProbe::Reset();
        uint8_t* pBody = nullptr;
        uint32_t count = 0;
        bool refused = false;
        FeedSink(&pBody, &count, c.total, k1MiB, true, &refused);
        EXPECT_EQ(refused, c.refused) << c.total;
        EXPECT_EQ(count, c.count) << c.total;
        if (c.refused)
        {
            EXPECT_EQ(pBody, nullptr) << c.total;
            EXPECT_EQ(AllocatorProbe::calls, 0) << c.total;
        }
        else
        {
            EXPECT_EQ(AllocatorProbe::sizes, std::vector<size_t>({c.total})) << c.total;
            ASSERT_NE(pBody, nullptr);
            const std::vector<uint8_t> expected = Pattern(c.total);
            EXPECT_EQ(memcmp(pBody, expected.data(), expected.size()), 0) << c.total;
        }
        delete[] pBody;
    }
}

}  // namespace
