// Helpers for the archive tests: packages are built at run time with the
// publisher's writer, and handed to the reader the way the program does,
// as a new[] block that the archive takes over.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "common/wide_char.h"
#include "package/zel_archive.h"
#include "zel_writer.h"

// Opens `archive` on a new[] copy of `bytes` (the archive owns the copy).
inline bool OpenCopy(CZELArchiveFile& archive, const ByteVector& bytes)
{
    uint8_t* buffer = new uint8_t[bytes.empty() ? 1 : bytes.size()];
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    return archive.Open(buffer, static_cast<uint32_t>(bytes.size()));
}

// UTF-16LE bytes of an ASCII or UTF-8 name.
inline ByteVector NameBytes(const std::string& name)
{
    ByteVector out;
    Utf8ToUtf16LE(name, out);
    return out;
}

// Compressible but not trivial content.
inline ByteVector PatternBytes(size_t size, uint32_t seed = 1)
{
    ByteVector out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>((x >> 16) % 23 + 'a');
    }
    return out;
}

inline ByteVector Lzma(const ByteVector& data, bool bEndMarker = true)
{
    ByteVector out;
    EncodeLzmaRaw(data.data(), data.size(), bEndMarker, out, nullptr);
    return out;
}

inline ByteVector Concat(std::initializer_list<ByteVector> parts)
{
    ByteVector out;
    for (const ByteVector& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An archive holding one entry record (given whole, L included) under `name`.
inline ByteVector ArchiveWithEntry(const ByteVector& entry, const std::string& name = "ITEM")
{
    ZelArchiveBuilder builder;
    const uint32_t offset = builder.AddEntryBytes(entry);
    builder.AddIndexBytes(MakeIndexRecord(NameBytes(name), offset));
    return builder.Finish();
}
