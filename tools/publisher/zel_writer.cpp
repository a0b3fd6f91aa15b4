/*
 * Builds ZELARC archives in memory. Each item's UTF-8 name is converted to UTF-16LE and its data
 * is LZMA-encoded, then wrapped in a data record inside an entry record. ZelArchiveBuilder
 * collects the entry bytes and index records. Finish lays out the 23-byte header (7 bytes of
 * magic, then a 16-byte MD5 digest), the entries, the "index" tag, the index records, the index
 * offset and the trailer. It fills the digest last, over everything after the header.
 * AddEntryBytes returns each entry's offset in the finished archive, so index records can be built
 * while entries are added. All size and offset fields are 32-bit little-endian, which is why
 * PackItems stops at 4 GiB.
 */
#include "zel_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include "LzmaEnc.h"
}

#include "package/md5_internal.h"

namespace {

const uint8_t kMagic[7] = {'Z', 'E', 'L', 'A', 'R', 'C', 0};
const uint8_t kIndexTag[5] = {'i', 'n', 'd', 'e', 'x'};
const uint8_t kTrailer[5] = {0x78, 0x65, 0x64, 0x6E, 0x69};
// The header is the 7 magic bytes plus the 16-byte digest.
const size_t kHeaderSize = 23;

// Zero-filled: the encoder compares a field of its match finder before
// first setting it (harmless, as the comparison's result is then unused,
// but memory checkers rightly flag the read).
void* EncAlloc(void*, size_t size)
{
    // A zero-sized request gets null instead of whatever calloc(1, 0) returns.
    return size != 0 ? std::calloc(1, size) : nullptr;
}

void EncFree(void*, void* address)
{
    std::free(address);
}

} // namespace

void AppendLE32(ByteVector& out, uint32_t value)
{
    // The least significant byte comes first: 0x12345678 is appended as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutLE32(ByteVector& out, size_t offset, uint32_t value)
{
    // This overwrites in place, so `out` must already hold at least offset + 4 bytes.
    for (int i = 0; i < 4; ++i)
        out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The lead byte decides how many continuation bytes follow, from 0 to 3. Continuation bytes used
// as lead bytes, and lead bytes 0xF8 to 0xFF, are refused. On failure `out` holds a partial
// result.
bool Utf8ToUtf16LE(const std::string& text, ByteVector& out)
{
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        size_t extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
        else return false;
        // At least `extra` bytes must follow the lead byte, or the sequence is cut off.
        if (text.size() - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        i += extra + 1;
        // Code points above U+10FFFF and surrogate values are refused, since they have no UTF-16
        // form.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            // For example, U+1F600 becomes 0xF600, giving hi = 0xD800 + 0x3D = 0xD83D and lo =
            // 0xDC00 + 0x200 = 0xDE00. These are written as 3D D8 00 DE.
            cp -= 0x10000;
            const uint32_t hi = 0xD800 + (cp >> 10), lo = 0xDC00 + (cp & 0x3FF);
            out.push_back(static_cast<uint8_t>(hi));
            out.push_back(static_cast<uint8_t>(hi >> 8));
            out.push_back(static_cast<uint8_t>(lo));
            out.push_back(static_cast<uint8_t>(lo >> 8));
        } else {
            out.push_back(static_cast<uint8_t>(cp));
            out.push_back(static_cast<uint8_t>(cp >> 8));
        }
    }
    return true;
}

bool EncodeLzmaRaw(const uint8_t* data, size_t size, bool bEndMarker, ByteVector& out,
                   std::string* error)
{
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 5;
    props.dictSize = 1u << 22;
    // reduceSize tells the encoder how much input there is, which lets it use less than the 4 MiB
    // dictionary for small items.
    props.reduceSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UInt32>(size);

    // Room for incompressible input: LZMA grows it by well under 2 %.
    SizeT destLen = size + size / 16 + 4096;
    // The first 5 bytes are reserved for the properties header that LzmaEncode writes through its
    // props pointer.
    out.assign(5 + destLen, 0);
    SizeT propsSize = 5;
    ISzAlloc alloc = {EncAlloc, EncFree};
    // An empty vector may have a null data(), so empty input points the encoder at a byte of its
    // own.
    static const uint8_t kEmpty = 0;
    const SRes res = LzmaEncode(out.data() + 5, &destLen, size > 0 ? data : &kEmpty, size, &props,
                                out.data(), &propsSize, bEndMarker ? 1 : 0, nullptr, &alloc, &alloc);
    // A properties header of any size other than 5 would not fit the reserved space, so it is
    // treated as a failure.
    if (res != SZ_OK || propsSize != 5) {
        if (error != nullptr)
            *error = "LZMA encoder failed (code " + std::to_string(res) + ")";
        out.clear();
        return false;
    }
    // The buffer is trimmed to the properties plus the encoded length. For example, 1 MiB of input
    // reserves 1048576 + 65536 + 4096 bytes.
    out.resize(5 + destLen);
    return true;
}

// The records are laid out in vectors of their final size (rather than
// grown piece by piece, which GCC 12 at -O3 misreads as an overread).
ByteVector MakeDataRecord(uint32_t decodedSize, const ByteVector& propsAndStream)
{
    // The layout is tag 255, the decoded size, the stream length, then the properties and stream.
    // A 1000-byte stream gives a 1009-byte record.
    ByteVector r(9 + propsAndStream.size());
    r[0] = 255;
    PutLE32(r, 1, decodedSize);
    PutLE32(r, 5, static_cast<uint32_t>(propsAndStream.size()));
    std::copy(propsAndStream.begin(), propsAndStream.end(), r.begin() + 9);
    return r;
}

ByteVector MakeOpaqueRecord(const uint8_t bytes[8])
{
    // The layout is tag 2 followed by exactly 8 bytes, 9 in all.
    ByteVector r(9);
    r[0] = 2;
    std::copy(bytes, bytes + 8, r.begin() + 1);
    return r;
}

ByteVector MakeEntryRecord(const ByteVector& subRecords)
{
    ByteVector r(4 + subRecords.size());
    // The length counts its own 4 bytes, so 20 bytes of sub-records give L = 24.
    PutLE32(r, 0, static_cast<uint32_t>(r.size()));
    std::copy(subRecords.begin(), subRecords.end(), r.begin() + 4);
    return r;
}

ByteVector MakeIndexRecord(const ByteVector& nameBytes, uint32_t entryOffset)
{
    ByteVector r(8 + nameBytes.size());
    // N counts bytes, not characters: the name "ab" in UTF-16LE gives N = 4.
    PutLE32(r, 0, static_cast<uint32_t>(nameBytes.size()));
    std::copy(nameBytes.begin(), nameBytes.end(), r.begin() + 4);
    PutLE32(r, 4 + nameBytes.size(), entryOffset);
    return r;
}

ZelArchiveBuilder::ZelArchiveBuilder() {}

uint32_t ZelArchiveBuilder::AddEntryBytes(const ByteVector& bytes)
{
    // Entries follow the header directly in Finish, so the first entry is at offset 23 and each
    // later one follows the bytes already added.
    const uint32_t offset = static_cast<uint32_t>(kHeaderSize + m_entries.size());
    m_entries.insert(m_entries.end(), bytes.begin(), bytes.end());
    return offset;
}

void ZelArchiveBuilder::AddIndexBytes(const ByteVector& bytes)
{
    m_index.insert(m_index.end(), bytes.begin(), bytes.end());
}

ByteVector ZelArchiveBuilder::Finish(const uint32_t* indexOffsetOverride) const
{
    ByteVector a(kMagic, kMagic + sizeof(kMagic));
    a.resize(kHeaderSize, 0);
    a.insert(a.end(), m_entries.begin(), m_entries.end());
    // The stored index offset points at the "index" tag, not at the first index record.
    const uint32_t indexOffset = static_cast<uint32_t>(a.size());
    a.insert(a.end(), kIndexTag, kIndexTag + sizeof(kIndexTag));
    a.insert(a.end(), m_index.begin(), m_index.end());
    // The override lets a caller write a wrong offset. The digest is computed afterwards, so the
    // archive still passes the digest check.
    AppendLE32(a, indexOffsetOverride != nullptr ? *indexOffsetOverride : indexOffset);
    a.insert(a.end(), kTrailer, kTrailer + sizeof(kTrailer));
    FixArchiveDigest(a);
    return a;
}

void FixArchiveDigest(ByteVector& archive)
{
    // An archive shorter than the header has no digest field and is left unchanged.
    if (archive.size() < kHeaderSize)
        return;
    uint8_t digest[16];
    ComputeMd5DigestSized(archive.data() + kHeaderSize, archive.size() - kHeaderSize, digest);
    // The digest occupies bytes 7 to 22, right after the magic.
    std::memcpy(archive.data() + 7, digest, 16);
}

bool PackItems(const std::vector<ZelPackItem>& items, const ZelPackOptions& options,
               ByteVector& archive, std::string* error)
{
    ZelArchiveBuilder builder;
    // The fixed bytes are the 23-byte header, the 5-byte "index" tag, and 9 bytes for the index
    // offset and the 5-byte trailer.
    uint64_t total = kHeaderSize + 5 + 9;
    for (const ZelPackItem& item : items) {
        // The data record stores the decoded size in 32 bits.
        if (item.data.size() > 0xFFFFFFFFu) {
            if (error != nullptr)
                *error = "item " + item.name + " is larger than 4 GiB";
            return false;
        }
        ByteVector name;
        if (!Utf8ToUtf16LE(item.name, name)) {
            if (error != nullptr)
                *error = "item name " + item.name + " is not valid UTF-8";
            return false;
        }
        ByteVector stream;
        if (!EncodeLzmaRaw(item.data.data(), item.data.size(), options.bEndMarker, stream, error))
            return false;
        ByteVector sub;
        // The extra sub-records come in the order tag 2 record, then a lone tag 7, then the data
        // record.
        if (options.bExtraSubrecords) {
            static const uint8_t kOpaque[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
            ByteVector opaque = MakeOpaqueRecord(kOpaque);
            sub.insert(sub.end(), opaque.begin(), opaque.end());
            sub.push_back(7); // a tag that stands alone
        }
        ByteVector data = MakeDataRecord(static_cast<uint32_t>(item.data.size()), stream);
        sub.insert(sub.end(), data.begin(), data.end());
        ByteVector entry = MakeEntryRecord(sub);
        // Each item adds its entry plus its index record: 4 bytes of N, the name bytes and 4 bytes
        // of E.
        total += entry.size() + 8 + name.size();
        // The check comes before anything is added to the builder, so a refused item leaves no
        // partial archive in `archive`.
        if (total > 0xFFFFFFFFu) {
            if (error != nullptr)
                *error = "the package would be larger than 4 GiB";
            return false;
        }
        const uint32_t offset = builder.AddEntryBytes(entry);
        builder.AddIndexBytes(MakeIndexRecord(name, offset));
    }
    archive = builder.Finish();
    return true;
}
