// Memory blocks that receive a download body, free of any platform header.
//
// Both transports hand the body over as one block from new[] that then
// belongs to the caller. Allocation failures never throw: the block is
// refused and the transfer fails.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The largest body size taken as plausible: a Content-Length or an
// announced size above it reserves nothing up front, and no package body is
// read past it.
const uint32_t kPlausibleBodyLimit = 256u * 1024 * 1024;

// The most body bytes to read for a body announced as `announced` bytes:
// min(announced + 1, kPlausibleBodyLimit), counted in 64 bits so that an
// announcement of 4294967295 cannot wrap to 0. The one byte over the
// announcement is enough to show that a body is larger than announced.
uint32_t BodyLimitForAnnouncedSize(uint32_t announced);

// Allocates `cb` bytes with new[]; null when that is not possible.
uint8_t* AllocateBodyBlock(size_t cb);

typedef uint8_t* (*BodyAllocator)(size_t cb);

// The growing body of a WinINet download: the bytes so far followed by one
// NUL, in a block that grows by a factor so a large body is copied a few
// times rather than once per read.
class CBodyBlock
{
public:
    explicit CBodyBlock(BodyAllocator allocator = AllocateBodyBlock);
    virtual ~CBodyBlock();

    // Sets aside room for `expected` body bytes and the NUL when that is a
    // plausible size; a refusal here is not an error.
    void Reserve(uint32_t expected);

    // Appends `length` bytes and keeps the NUL after them. False, with the
    // block unchanged, when the body would pass 4 GiB - 2 bytes or the
    // memory cannot be had.
    bool Append(const uint8_t* data, uint32_t length);

    uint32_t Size() const { return m_size; }
    const uint8_t* Data() const { return m_pData; }

    // Hands the block (bytes, then NUL) to the caller, who releases it with
    // delete[]; null when the body is empty. The object is empty afterwards.
    uint8_t* Detach(uint32_t* pSize);

private:
    CBodyBlock(const CBodyBlock&) = delete;
    CBodyBlock& operator=(const CBodyBlock&) = delete;

    bool Grow(uint64_t needed);

    BodyAllocator m_allocator;
    uint8_t* m_pData;
    uint32_t m_size;      // body bytes, without the NUL
    uint64_t m_capacity;  // bytes of m_pData
};

// The memory sink of the socket client: allocates a block of `total` bytes
// on the first chunk (into *ppBody), stores `received` in *pCount and copies
// the chunk to offset received - length. Returns 1 when the chunk was
// stored, 0 when it is refused: an empty chunk, a block that cannot be
// allocated, or a chunk that does not lie inside the block.
int StoreBodyChunk(uint8_t** ppBody, uint32_t* pCount, uint32_t received, uint32_t total,
                   const uint8_t* data, uint32_t length,
                   BodyAllocator allocator = AllocateBodyBlock);
