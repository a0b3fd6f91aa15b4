// Helpers shared by the two MD5 objects and the archive reader.
#pragma once

#include <cstddef>
#include <cstdint>

// Digests `length` bytes at `data` into `digest`. Takes the full size_t
// range, so the archive reader can digest any 32-bit unsigned size.
void ComputeMd5DigestSized(const void* data, size_t length, uint8_t digest[16]);

// Writes the 16 bytes as 32 hexadecimal digits and a NUL.
void FormatMd5Text(const uint8_t digest[16], char text[33], bool bUpperCase);
