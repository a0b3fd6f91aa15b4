// One-call MD5 digest (RFC 1321) of a block of memory.
#pragma once

#include <cstdint>

class CMD5
{
public:
    CMD5() {}
    virtual ~CMD5();

    // Digests `length` bytes at `data` (nothing for a length of 0 or less)
    // and fills both fields below; the text uses upper-case digits.
    void Calculate(const void* data, int32_t length);

    uint8_t m_abDigest[16];   // raw digest, in RFC 1321 output order
    char m_szDigest[33];      // 32 hexadecimal digits and a NUL
};

// Shared by CMD5 and CZELArchiveFile::CMD5_LZMA: digests `length` bytes into
// `digest` and writes 32 digits plus a NUL into `text` (upper or lower case).
void ComputeMd5Digest(const void* data, int32_t length, uint8_t digest[16],
                      char text[33], bool bUpperCase);
