// The version document and the few text rules of the two update phases.
//
// Platform-free: no windows.h, so it builds natively and runs under the
// sanitizers and the fuzzer.
//
// The version document is a short text handled as bytes. It is not parsed as
// XML: the reader looks for four tag pairs by plain, case-sensitive substring
// search, in any order, ignoring everything around them:
//
//   <VERSION>n</VERSION>       version number of the announced database
//   <SIZE>n</SIZE>             size of the definition package in bytes
//   <MD5>hex</MD5>             MD5 digest of the package (either case)
//   <FILENAME>name</FILENAME>  package file name under the public folder
//
// A value is every byte between the end of the first opening tag and the
// first closing tag after it, untrimmed. The first NUL byte ends the
// document. Values live in 260-byte buffers, so a value may have at most 259
// bytes; a longer value makes the document invalid (its buffer stays empty)
// rather than being cut short.
#pragma once

#include <cstddef>
#include <cstdint>

const size_t VERSION_VALUE_CAPACITY = 260;

// The most bytes of a version document that are fetched. A real document
// is four short tags, a few hundred bytes; the limit keeps an endless or
// huge answer from taking the user's memory while leaving room for any
// padding a host may add.
const uint32_t kVersionDocumentLimit = 1024u * 1024;

struct VersionInfo
{
    int32_t nVersion;
    int32_t nSize;      // compared as unsigned against the package size
    char szMD5[VERSION_VALUE_CAPACITY];
    char szFileName[VERSION_VALUE_CAPACITY];
};

// Zero numbers and all-zero text buffers: the state before the document is read.
void ResetVersionInfo(VersionInfo* pInfo);

// Base-10 number as the C library's atol reads it: leading white space
// (space, \t, \n, \v, \f, \r), one optional sign, then digits up to the first
// other byte; no digits give 0. Values beyond the signed 32-bit range
// saturate to 2147483647 or -2147483648.
int32_t ReadDecimal(const char* szText);

// Reads the four tag values from `text` (NUL-terminated) into `pInfo`.
// All four are always looked for. True when every tag pair was found and
// every value fits its buffer. A missing or oversized value leaves its
// field as it was.
bool ReadVersionText(const char* szText, VersionInfo* pInfo);

// The same for a document block of `count` bytes (null with count 0 for an
// empty document): reads it as text up to its first NUL or its end. Makes no
// copy and never reads past `count`.
bool ReadVersionDocument(const uint8_t* pData, uint32_t count, VersionInfo* pInfo);

// The request path of the package: "/appdata/qlm/public/" followed by the
// file name, into a 260-byte buffer. False (and an empty buffer) when the
// path would need more than 259 characters.
bool BuildPackagePath(char* szPath, size_t capacity, const char* szFileName);

// Compares two digest texts whole, folding only A-Z onto a-z.
bool DigestTextEquals(const char* szComputed, const char* szExpected);
