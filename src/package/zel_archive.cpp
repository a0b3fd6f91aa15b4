// Reader of ZELARC packages held in memory.
//
// The ZELARC format. All integers are unsigned 32-bit little-endian; offsets
// count from the first byte of the archive; S is the archive's size.
//
//   offset  length   content
//   0       7        "ZELARC" and a NUL
//   7       16       raw MD5 of bytes 23 .. S-1 (everything after this field)
//   23      varies   entry records, each reached through an index record
//   O       S-9-O    index section: "index" (5 bytes, no NUL), then index
//                    records back to back up to the index offset field
//   S-9     4        index offset O
//   S-5     5        trailer "xedni" (0x78 0x65 0x64 0x6E 0x69)
//
//   index record:  N (4) | name, N bytes of UTF-16LE (N/2 characters; an
//                  odd last byte belongs to no character) | E (4), the
//                  offset of the item's entry record
//   entry record:  L (4), the length of the whole record, these 4 bytes
//                  included | sub-records back to back, each led by a tag:
//                    2     8 bytes that are not interpreted (9 in all)
//                    255   data record: U (4) decoded size | P (4) | P bytes:
//                          the 5-byte LZMA properties header, then the raw
//                          LZMA stream (with or without an end marker)
//                    other the tag byte stands alone
//                  When an entry holds several data records, the last counts.
//
// The digest catches damage, but an archive can be written malformed with a
// matching digest, so every length and offset is checked against the buffer
// before it is used. Where each case is caught:
//
//   Open fails (status 3, index empty) when
//     - S <= 37, the magic, the digest or the trailer is wrong;
//     - O + 5 reaches past S-9 (the "index" tag would overlap the index
//       offset field or lie outside the archive), or the tag is not "index";
//     - an index record does not fit before the index offset field: fewer
//       than 4 bytes left for N, or N + 4 (name and E) reaching past S-9;
//     - a name cannot be allocated, or an index node cannot be allocated.
//   ExtractItem fails (status 3, outputs untouched) when
//     - nothing is open, or the position is outside the index;
//     - E is not below S, or the 4-byte L field at E reaches past S;
//     - L is 4 or less (no room for a sub-record) or E + L reaches past S;
//     - the entry holds no data record; the last data record's U/P header
//       reaches past the entry; its P is below 5 (0 included) or its P
//       bytes reach past the entry; its U is 0;
//     - the U-byte output buffer cannot be allocated;
//     - the decoder returns anything but success (corrupt stream, invalid
//       properties, out of memory, input exhausted before U bytes with no
//       end marker).
#include "package/zel_archive.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/codepage.h"
#include "package/md5.h"
#include "package/md5_internal.h"
#include "package/package_alloc.h"

extern "C" {
#include "LzmaDec.h"
}

namespace {

const uint8_t kMagic[7] = {'Z', 'E', 'L', 'A', 'R', 'C', 0};
const uint8_t kIndexTag[5] = {'i', 'n', 'd', 'e', 'x'};
const uint8_t kTrailer[5] = {0x78, 0x65, 0x64, 0x6E, 0x69};

const uint32_t kHeaderSize = 23;      // magic and digest
const uint32_t kFooterSize = 9;       // index offset and trailer
const uint32_t kMinimumRejected = 37; // header, "index", footer
const uint8_t kTagOpaque = 2;
const uint8_t kTagData = 255;
const uint32_t kLzmaPropsSize = 5;

const int32_t kStatusOk = 0;
const int32_t kStatusFailed = 3;

inline uint32_t ReadLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline utf16_char FoldAscii(utf16_char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<utf16_char>(c - 'A' + 'a') : c;
}

bool NamesEqual(const utf16_char* a, const utf16_char* b)
{
    for (;; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b))
            return false;
        if (*a == 0)
            return true;
    }
}

// The LZMA decoder takes its working memory from malloc and returns it with
// free; it asks only for its probability tables, the output being the
// dictionary.
void* LzmaAlloc(void*, size_t size)
{
    return size != 0 ? std::malloc(size) : nullptr;
}

void LzmaFree(void*, void* address)
{
    std::free(address);
}

} // namespace

const char* ZelArchiveProblemText(ZelArchiveProblem problem)
{
    switch (problem) {
    case kZelProblemNone: return "no problem";
    case kZelProblemTooShort: return "too short to be an archive (37 bytes or fewer)";
    case kZelProblemMagic: return "no ZELARC signature at the start";
    case kZelProblemDigest: return "the archive's own MD5 does not match its bytes";
    case kZelProblemTrailer: return "no index trailer at the end";
    case kZelProblemIndexOffset: return "the index offset lies outside the archive";
    case kZelProblemIndexTag: return "no index tag at the index offset";
    case kZelProblemIndexRecord: return "an index record does not fit before the index offset";
    case kZelProblemNoMemory: return "out of memory";
    case kZelProblemNotOpen: return "no archive is open";
    case kZelProblemNoSuchItem: return "no such item in the index";
    case kZelProblemEntryBounds: return "the item's entry record lies outside the archive";
    case kZelProblemNoDataRecord: return "the item's entry holds no data record";
    case kZelProblemDataRecord:
        return "the item's data record does not fit its entry or has a decoded size of 0";
    case kZelProblemDecoder: return "the LZMA stream is corrupt or ends early";
    }
    return "unknown problem";
}

// ---- item list ----------------------------------------------------------

// Nothing in this program adds to the item list; its nodes own objects that
// are destroyed through their virtual destructor.
struct CZELArchiveFile::ItemNode
{
    virtual ~ItemNode() {}
    ItemNode* pNext = nullptr;
};

struct CZELArchiveFile::IndexNode
{
    CIndexItem* pItem;
    IndexNode* pNext;
};

// ---- CMD5_LZMA ----------------------------------------------------------

CZELArchiveFile::CMD5_LZMA::~CMD5_LZMA() {}

void CZELArchiveFile::CMD5_LZMA::Calculate(const void* data, int32_t length)
{
    ComputeMd5Digest(data, length, m_abDigest, m_szDigest, false);
}

// ---- CIndexItem ---------------------------------------------------------

CZELArchiveFile::CIndexItem::CIndexItem(const utf16_char* name, uint32_t count,
                                        uint32_t dwEntryOffset)
    : m_dwEntryOffset(dwEntryOffset), m_szName(nullptr)
{
    m_szName = AllocatePackageUnits16(static_cast<size_t>(count) + 1);
    if (m_szName == nullptr)
        return;
    if (count > 0)
        std::memcpy(m_szName, name, static_cast<size_t>(count) * sizeof(utf16_char));
    m_szName[count] = 0;
}

CZELArchiveFile::CIndexItem::CIndexItem(const uint8_t* nameLE, uint32_t count,
                                        uint32_t dwEntryOffset)
    : m_dwEntryOffset(dwEntryOffset), m_szName(nullptr)
{
    m_szName = AllocatePackageUnits16(static_cast<size_t>(count) + 1);
    if (m_szName == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
        m_szName[i] = static_cast<utf16_char>(nameLE[2 * i] | (nameLE[2 * i + 1] << 8));
    m_szName[count] = 0;
}

CZELArchiveFile::CIndexItem::~CIndexItem()
{
    delete[] m_szName;
}

// ---- CZELArchiveFile ----------------------------------------------------

CZELArchiveFile::CZELArchiveFile()
    : m_nStatus(kStatusOk), m_problem(kZelProblemNone), m_pOwnedBuffer(nullptr), m_pData(nullptr),
      m_dwSize(0),
      m_pItems(nullptr), m_pIndex(nullptr), m_pIndexTail(nullptr)
{
}

CZELArchiveFile::~CZELArchiveFile()
{
    while (m_pItems != nullptr) {
        ItemNode* pNext = m_pItems->pNext;
        delete m_pItems;
        m_pItems = pNext;
    }
    if (m_pOwnedBuffer != nullptr) {
        delete[] m_pOwnedBuffer;
        m_pOwnedBuffer = nullptr;
        m_pData = nullptr;
    }
    ClearIndex();
}

void CZELArchiveFile::ClearIndex()
{
    IndexNode* pNode = m_pIndex;
    while (pNode != nullptr) {
        IndexNode* pNext = pNode->pNext;
        delete pNode->pItem;
        delete pNode;
        pNode = pNext;
    }
    m_pIndex = nullptr;
    m_pIndexTail = nullptr;
}

bool CZELArchiveFile::AppendIndexItem(const uint8_t* nameLE, uint32_t count, uint32_t dwEntryOffset)
{
    CIndexItem* pItem = new (std::nothrow) CIndexItem(nameLE, count, dwEntryOffset);
    if (pItem == nullptr)
        return false;
    if (!pItem->IsValid()) {
        delete pItem;
        return false;
    }
    IndexNode* pNode = new (std::nothrow) IndexNode{pItem, nullptr};
    if (pNode == nullptr) {
        delete pItem;
        return false;
    }
    if (m_pIndexTail != nullptr)
        m_pIndexTail->pNext = pNode;
    else
        m_pIndex = pNode;
    m_pIndexTail = pNode;
    return true;
}

bool CZELArchiveFile::Reject(ZelArchiveProblem problem)
{
    ClearIndex();
    m_nStatus = kStatusFailed;
    m_problem = problem;
    return false;
}

bool CZELArchiveFile::FailExtract(ZelArchiveProblem problem)
{
    m_nStatus = kStatusFailed;
    m_problem = problem;
    return false;
}

bool CZELArchiveFile::Open(uint8_t* buffer, uint32_t size)
{
    if (buffer != nullptr && buffer == m_pData) {
        // The buffer already held: only the index is rebuilt. The size
        // recorded when it was first opened describes it; a different size
        // passed now is not trusted, since the reads below would follow it.
        ClearIndex();
    } else {
        delete[] m_pOwnedBuffer;
        m_pOwnedBuffer = nullptr;
        m_pData = nullptr;
        ClearIndex();
        m_pOwnedBuffer = buffer;
        m_pData = buffer;
        m_dwSize = buffer != nullptr ? size : 0;
    }
    const uint8_t* p = m_pData;
    const uint32_t dwSize = m_dwSize;

    if (p == nullptr || dwSize <= kMinimumRejected)
        return Reject(kZelProblemTooShort);
    if (std::memcmp(p, kMagic, sizeof(kMagic)) != 0)
        return Reject(kZelProblemMagic);

    // The digest covers everything after the digest field. It is computed
    // over the full unsigned size, so an archive above 2 GiB is still
    // checked against all of its bytes.
    CMD5_LZMA md5;
    ComputeMd5DigestSized(p + kHeaderSize, dwSize - kHeaderSize, md5.m_abDigest);
    if (std::memcmp(md5.m_abDigest, p + 7, 16) != 0)
        return Reject(kZelProblemDigest);

    if (std::memcmp(p + dwSize - sizeof(kTrailer), kTrailer, sizeof(kTrailer)) != 0)
        return Reject(kZelProblemTrailer);

    const uint32_t dwEnd = dwSize - kFooterSize; // the index offset field
    const uint32_t dwIndexOffset = ReadLE32(p + dwEnd);
    if (dwIndexOffset >= dwSize)
        return Reject(kZelProblemIndexOffset);
    if (dwIndexOffset > dwEnd || dwEnd - dwIndexOffset < sizeof(kIndexTag))
        return Reject(kZelProblemIndexOffset);
    if (std::memcmp(p + dwIndexOffset, kIndexTag, sizeof(kIndexTag)) != 0)
        return Reject(kZelProblemIndexTag);

    uint32_t pos = dwIndexOffset + sizeof(kIndexTag);
    while (pos < dwEnd) {
        if (dwEnd - pos < 4)
            return Reject(kZelProblemIndexRecord);
        const uint32_t n = ReadLE32(p + pos);
        // Name and entry offset must both lie before the index offset field.
        if (n > dwEnd - pos - 4 || dwEnd - pos - 4 - n < 4)
            return Reject(kZelProblemIndexRecord);
        const uint32_t e = ReadLE32(p + pos + 4 + n);
        if (!AppendIndexItem(p + pos + 4, n / 2, e))
            return Reject(kZelProblemNoMemory);
        pos += 8 + n;
    }
    m_problem = kZelProblemNone;
    return true;
}

int32_t CZELArchiveFile::FindItem(const utf16_char* name) const
{
    if (name == nullptr)
        return -1;
    int32_t position = 0;
    for (const IndexNode* pNode = m_pIndex; pNode != nullptr; pNode = pNode->pNext, ++position) {
        if (NamesEqual(pNode->pItem->m_szName, name))
            return position;
    }
    return -1;
}

int32_t CZELArchiveFile::FindItem(const char* name) const
{
    if (name == nullptr)
        return -1;
    const size_t length = std::strlen(name) + 1; // the NUL is converted too
    if (length > 0x7FFFFFFF)
        return -1;
    utf16_char* szWide = AllocatePackageUnits16(length);
    if (szWide == nullptr)
        return -1;
    int32_t position = -1;
    const int n = static_cast<int>(length);
    if (AnsiToUtf16(name, n, szWide, n) > 0) {
        szWide[length - 1] = 0;
        position = FindItem(szWide);
    }
    delete[] szWide;
    return position;
}

const CZELArchiveFile::CIndexItem* CZELArchiveFile::GetIndexItem(int32_t position) const
{
    if (position < 0)
        return nullptr;
    const IndexNode* pNode = m_pIndex;
    for (int32_t i = 0; pNode != nullptr && i < position; ++i)
        pNode = pNode->pNext;
    return pNode != nullptr ? pNode->pItem : nullptr;
}

uint32_t CZELArchiveFile::GetItemOffset(int32_t position) const
{
    const CIndexItem* pItem = GetIndexItem(position);
    return pItem != nullptr ? pItem->m_dwEntryOffset : 0xFFFFFFFFu;
}

const utf16_char* CZELArchiveFile::GetItemName(int32_t position) const
{
    const CIndexItem* pItem = GetIndexItem(position);
    return pItem != nullptr ? pItem->m_szName : nullptr;
}

uint32_t CZELArchiveFile::GetItemCount() const
{
    uint32_t count = 0;
    for (const IndexNode* pNode = m_pIndex; pNode != nullptr; pNode = pNode->pNext)
        ++count;
    return count;
}

bool CZELArchiveFile::ExtractItem(int32_t position, uint8_t** data, uint32_t* size)
{
    m_nStatus = kStatusFailed;
    if (m_pData == nullptr || data == nullptr || size == nullptr)
        return FailExtract(kZelProblemNotOpen);

    const uint8_t* p = m_pData;
    const CIndexItem* pItem = GetIndexItem(position);
    if (pItem == nullptr)
        return FailExtract(kZelProblemNoSuchItem);
    const uint32_t e = pItem->m_dwEntryOffset;
    if (e >= m_dwSize)
        return FailExtract(kZelProblemEntryBounds);
    if (m_dwSize - e < 4)
        return FailExtract(kZelProblemEntryBounds);
    const uint32_t l = ReadLE32(p + e);
    if (l > m_dwSize - e)
        return FailExtract(kZelProblemEntryBounds);
    const uint32_t end = e + l;
    uint32_t pos = e + 4;
    if (pos >= end)
        return FailExtract(kZelProblemEntryBounds);

    bool bHaveData = false;
    bool bHeaderFits = false;
    uint32_t u = 0, pSize = 0, dataPos = 0;
    while (pos < end) {
        const uint8_t tag = p[pos++];
        if (tag == kTagOpaque) {
            if (end - pos < 8)
                break; // the 8 bytes would pass the end: nothing follows
            pos += 8;
        } else if (tag == kTagData) {
            bHaveData = true;
            bHeaderFits = end - pos >= 8;
            if (!bHeaderFits)
                break;
            u = ReadLE32(p + pos);
            pSize = ReadLE32(p + pos + 4);
            dataPos = pos + 8;
            if (pSize > end - dataPos)
                break; // reaches past the entry: this is the last record
            pos = dataPos + pSize;
        }
    }
    if (!bHaveData)
        return FailExtract(kZelProblemNoDataRecord);
    if (!bHeaderFits || pSize == 0 || u == 0)
        return FailExtract(kZelProblemDataRecord);
    if (pSize < kLzmaPropsSize || pSize > end - dataPos)
        return FailExtract(kZelProblemDataRecord);

    uint8_t* pOutput = AllocatePackageBytes(u);
    if (pOutput == nullptr)
        return FailExtract(kZelProblemNoMemory);

    ISzAlloc alloc = {LzmaAlloc, LzmaFree};
    SizeT outLen = u;
    SizeT inLen = pSize - kLzmaPropsSize;
    ELzmaStatus status;
    const SRes res = LzmaDecode(pOutput, &outLen, p + dataPos + kLzmaPropsSize, &inLen,
                                p + dataPos, kLzmaPropsSize, LZMA_FINISH_ANY, &status, &alloc);
    if (res != SZ_OK) {
        delete[] pOutput;
        return FailExtract(kZelProblemDecoder);
    }
    *data = pOutput;
    *size = static_cast<uint32_t>(outLen);
    m_nStatus = kStatusOk;
    m_problem = kZelProblemNone;
    return true;
}
