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
    static uint8_t* Allocate(size_t cb)
    {
        ++calls;
        if (cb > refuseAbove)
            return nullptr;
        return AllocateBodyBlock(cb);
    }
    static void Reset(size_t limit = SIZE_MAX)
    {
        calls = 0;
        refuseAbove = limit;
    }
};
int AllocatorProbe::calls = 0;
size_t AllocatorProbe::refuseAbove = SIZE_MAX;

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

}  // namespace
