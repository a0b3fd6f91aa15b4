// Reader of a ZELARC package held in memory (format described in
// zel_archive.cpp, above the code that reads it).
#pragma once

#include <cstdint>

#include "common/wide_char.h"

// Which check the last Open or ExtractItem failed (ZelArchiveProblemText
// describes each for people).
enum ZelArchiveProblem : int
{
    kZelProblemNone = 0,
    kZelProblemTooShort,        // no buffer, or 37 bytes or fewer
    kZelProblemMagic,           // no "ZELARC" signature
    kZelProblemDigest,          // the archive's own MD5 does not match
    kZelProblemTrailer,         // no "xedni" trailer
    kZelProblemIndexOffset,     // index offset outside the archive
    kZelProblemIndexTag,        // no "index" tag at the index offset
    kZelProblemIndexRecord,     // an index record does not fit
    kZelProblemNoMemory,        // an allocation failed
    kZelProblemNotOpen,         // ExtractItem without an archive or outputs
    kZelProblemNoSuchItem,      // position outside the index
    kZelProblemEntryBounds,     // entry record (E, L) outside the archive
    kZelProblemNoDataRecord,    // the entry holds no data record
    kZelProblemDataRecord,      // the data record's U/P header or bytes do not fit, or U is 0
    kZelProblemDecoder,         // the LZMA decoder failed
};

// A short English description of `problem`, never null.
const char* ZelArchiveProblemText(ZelArchiveProblem problem);

class CZELArchiveFile
{
public:
    // MD5 object of the archive reader: like CMD5, with lower-case digits.
    class CMD5_LZMA
    {
    public:
        CMD5_LZMA() {}
        virtual ~CMD5_LZMA();
        void Calculate(const void* data, int32_t length);

        uint8_t m_abDigest[16];
        char m_szDigest[33];
    };

    // One index record: the item's name and the offset of its entry record.
    class CIndexItem
    {
    public:
        // Copies `count` UTF-16 units of `name` and a NUL. If the copy cannot
        // be allocated, m_szName stays null (see IsValid).
        CIndexItem(const utf16_char* name, uint32_t count, uint32_t dwEntryOffset);
        // The same from `count` characters stored as UTF-16LE bytes at any
        // address (as in an index record).
        CIndexItem(const uint8_t* nameLE, uint32_t count, uint32_t dwEntryOffset);
        virtual ~CIndexItem();
        bool IsValid() const { return m_szName != nullptr; }

        uint32_t m_dwEntryOffset;
        utf16_char* m_szName;

    private:
        CIndexItem(const CIndexItem&) = delete;
        CIndexItem& operator=(const CIndexItem&) = delete;
    };

    CZELArchiveFile();
    virtual ~CZELArchiveFile();

    // Takes over `buffer` (allocated with new[]) whatever the outcome, checks
    // the archive and builds its index. False when the archive is not valid.
    bool Open(uint8_t* buffer, uint32_t size);

    // Position of the first item with that name (ASCII letters folded), or -1.
    int32_t FindItem(const utf16_char* name) const;
    // The same for a name in the system's ANSI code page.
    int32_t FindItem(const char* name) const;

    // Entry offset of the item at `position`, or 0xFFFFFFFF.
    uint32_t GetItemOffset(int32_t position) const;

    // Decodes the item at `position` into a new[] buffer owned by the caller.
    // False leaves both outputs untouched.
    bool ExtractItem(int32_t position, uint8_t** data, uint32_t* size);

    void ClearIndex();

    int32_t GetStatus() const { return m_nStatus; }
    // The check that the last Open or ExtractItem failed; kZelProblemNone
    // after a success.
    ZelArchiveProblem GetProblem() const { return m_problem; }
    uint32_t GetItemCount() const;
    // Name of the item at `position` (owned by the archive), or null.
    const utf16_char* GetItemName(int32_t position) const;

private:
    CZELArchiveFile(const CZELArchiveFile&) = delete;
    CZELArchiveFile& operator=(const CZELArchiveFile&) = delete;

    struct ItemNode;
    struct IndexNode;

    bool AppendIndexItem(const uint8_t* nameLE, uint32_t count, uint32_t dwEntryOffset);
    bool Reject(ZelArchiveProblem problem);
    bool FailExtract(ZelArchiveProblem problem);
    const CIndexItem* GetIndexItem(int32_t position) const;

    int32_t m_nStatus;
    ZelArchiveProblem m_problem;
    uint8_t* m_pOwnedBuffer;
    const uint8_t* m_pData;
    uint32_t m_dwSize;
    ItemNode* m_pItems;     // item list: no producer in this program
    IndexNode* m_pIndex;    // index, in archive order
    IndexNode* m_pIndexTail;
};
