/*
 * Holds a download body as one new[] block followed by a NUL. CBodyBlock grows through Grow, which
 * doubles the capacity but falls back to the exact need when doubling is too large or its
 * allocation fails. Reserve forces one allocation of exactly the announced size, and Detach hands
 * the block to the caller. StoreBodyChunk instead fills a block sized once from the total, placing
 * each chunk by the running received count.
 */
#include "net/body_block.h"

#include <new>
#include <string.h>

namespace {

// The largest block: a 32-bit count of body bytes plus the NUL.
const uint64_t kMaxBlock = UINT64_C(0xFFFFFFFF);

// True when `cb` can be asked of the allocator on this platform.
bool FitsSizeT(uint64_t cb)
{
    // False on a 32-bit build for a count above SIZE_MAX, which the cast would truncate.
    return static_cast<uint64_t>(static_cast<size_t>(cb)) == cb;
}

}  // namespace

uint32_t BodyLimitForAnnouncedSize(uint32_t announced)
{
    uint64_t limit = static_cast<uint64_t>(announced) + 1;
    return limit < kPlausibleBodyLimit ? static_cast<uint32_t>(limit) : kPlausibleBodyLimit;
}

uint8_t* AllocateBodyBlock(size_t cb)
{
    return new (std::nothrow) uint8_t[cb];
}

CBodyBlock::CBodyBlock(BodyAllocator allocator)
    : m_allocator(allocator), m_pData(nullptr), m_size(0), m_capacity(0)
{
}

CBodyBlock::~CBodyBlock()
{
    delete[] m_pData;
}

bool CBodyBlock::Grow(uint64_t needed)
{
    if (needed > kMaxBlock || !FitsSizeT(needed))
        return false;
    // Doubling: a capacity of 8192 with 8200 needed asks for 16384; a first growth from capacity 0
    // asks for exactly the need.
    uint64_t capacity = m_capacity * 2;
    if (capacity < needed)
        capacity = needed;
    if (capacity > kMaxBlock || !FitsSizeT(capacity))
        capacity = needed;
    uint8_t* pNew = m_allocator(static_cast<size_t>(capacity));
    // A refused doubled block gets one more try at exactly the needed size before the growth
    // fails.
    if (pNew == nullptr && capacity > needed)
    {
        capacity = needed;
        pNew = m_allocator(static_cast<size_t>(capacity));
    }
    if (pNew == nullptr)
        return false;
    if (m_pData != nullptr)
        memcpy(pNew, m_pData, m_size);
    // Capacity is at least m_size + 1, so the NUL always fits, even in a first block where m_size
    // is 0.
    pNew[m_size] = 0;
    delete[] m_pData;
    m_pData = pNew;
    m_capacity = capacity;
    return true;
}

void CBodyBlock::Reserve(uint32_t expected)
{
    if (expected == 0 || expected > kPlausibleBodyLimit)
        return;
    uint64_t needed = static_cast<uint64_t>(m_size) + expected + 1;
    if (needed > m_capacity)
    {
        // Exactly the announced size: no doubling on top of it.
        uint64_t saved = m_capacity;
        // A zero capacity makes Grow skip doubling and take exactly what is needed; on failure the
        // old value comes back, since the old block is still in place.
        m_capacity = 0;
        if (!Grow(needed))
            m_capacity = saved;
    }
}

bool CBodyBlock::Append(const uint8_t* data, uint32_t length)
{
    if (length == 0)
        return true;
    uint64_t needed = static_cast<uint64_t>(m_size) + length + 1;
    if (needed > m_capacity && !Grow(needed))
        return false;
    memcpy(m_pData + m_size, data, length);
    m_size += length;
    m_pData[m_size] = 0;
    return true;
}

uint8_t* CBodyBlock::Detach(uint32_t* pSize)
{
    uint8_t* pData = m_pData;
    *pSize = m_size;
    // An empty body is freed here rather than handed over, so the caller gets null however much
    // was reserved.
    if (m_size == 0)
    {
        delete[] pData;
        pData = nullptr;
    }
    m_pData = nullptr;
    m_size = 0;
    m_capacity = 0;
    return pData;
}

int StoreBodyChunk(uint8_t** ppBody, uint32_t* pCount, uint32_t received, uint32_t total,
                   const uint8_t* data, uint32_t length, BodyAllocator allocator)
{
    if (length == 0)
        return 0;
    // The chunk must lie inside a block of `total` bytes.
    if (received < length || received > total)
        return 0;
    if (*ppBody == nullptr)
    {
        *ppBody = allocator(total);
        if (*ppBody == nullptr)
            return 0;
    }
    *pCount = received;
    // Example: a total of 20000 read in chunks of 8192; the second chunk arrives with received
    // 16384 and lands at offset 8192. The checks above keep it inside the block.
    memcpy(*ppBody + (received - length), data, length);
    return 1;
}
