// Writing ZELARC packages: the publisher's core, also linked by the tests
// that build their packages at run time.
//
// ZelArchiveBuilder lays out an archive from entry records and index
// records given as bytes, so callers can build well-formed packages with
// PackItems or odd ones by hand; Finish appends the index offset and the
// trailer and fills in the digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> ByteVector;

void AppendLE32(ByteVector& out, uint32_t value);
void PutLE32(ByteVector& out, size_t offset, uint32_t value);

// UTF-8 text to UTF-16LE bytes (no terminator). False on invalid UTF-8.
bool Utf8ToUtf16LE(const std::string& text, ByteVector& out);

// LZMA-compresses `size` bytes with the SDK encoder. `out` receives the
// 5-byte properties header followed by the raw stream, with or without the
// end marker. False (and a message in `error`) when the encoder fails.
bool EncodeLzmaRaw(const uint8_t* data, size_t size, bool bEndMarker, ByteVector& out,
                   std::string* error);

// Sub-records of an entry.
ByteVector MakeDataRecord(uint32_t decodedSize, const ByteVector& propsAndStream);
ByteVector MakeOpaqueRecord(const uint8_t bytes[8]);  // tag 2
// An entry record: L followed by the sub-records.
ByteVector MakeEntryRecord(const ByteVector& subRecords);
// An index record: N, the name bytes, E.
ByteVector MakeIndexRecord(const ByteVector& nameBytes, uint32_t entryOffset);

class ZelArchiveBuilder
{
public:
    ZelArchiveBuilder();
    // Appends bytes in the entry area and returns their offset.
    uint32_t AddEntryBytes(const ByteVector& bytes);
    // Appends a record (or any bytes) to the index section.
    void AddIndexBytes(const ByteVector& bytes);
    // The archive: header, entries, "index", the index bytes, the index
    // offset (or `indexOffsetOverride` when not null), trailer; digest last.
    ByteVector Finish(const uint32_t* indexOffsetOverride = nullptr) const;

private:
    ByteVector m_entries;
    ByteVector m_index;
};

// Recomputes the digest field of a finished archive (after a test edits it).
void FixArchiveDigest(ByteVector& archive);

struct ZelPackItem
{
    std::string name;   // UTF-8; stored as UTF-16LE
    ByteVector data;
};

struct ZelPackOptions
{
    bool bEndMarker = true;        // end each stream with an end marker
    bool bExtraSubrecords = false; // add a tag 2 and a lone-tag sub-record before each data record
};

// A well-formed archive holding the items in order. False with a message
// when an item cannot be encoded or the archive would pass 4 GiB.
bool PackItems(const std::vector<ZelPackItem>& items, const ZelPackOptions& options,
               ByteVector& archive, std::string* error);
