// The text side of the socket client's HTTP/1.0 exchange, free of any
// platform header so it builds and is tested everywhere.
//
// Request (one send):
//     GET <path> HTTP/1.0\r\n
//     Range: bytes=<start>-\r\n
//     Host: <host>\r\n
//     \r\n
//
// Response header: read byte by byte up to and including the empty line
// (CR LF CR LF), at most kHttpHeaderLimit bytes. Only two things are read
// from it: the status code (the number after the first space, when the text
// begins with "HTTP/") and the value of the first "\r\nContent-Length: "
// (case-sensitive, one space after the colon). Both numbers are read the way
// atol reads them, with a 32-bit long.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Fixed buffer sizes of one fetch.
const size_t kHttpRequestBufferSize = 1040;
const size_t kHttpHeaderLimit = 8192;
const uint32_t kHttpChunkSize = 8192;

// Formats the request into `buffer` (`cbBuffer` bytes). Returns its length
// without the NUL, or -1 (buffer left empty) when it does not fit or an
// argument is null.
int FormatHttpRequest(char* buffer, size_t cbBuffer, const char* path,
                      uint32_t startOffset, const char* host);

// Collects a response header one byte at a time, as it comes off the
// socket, up to and including the empty line.
class CHttpHeaderReader
{
public:
    enum Progress
    {
        kHeaderMore,      // the empty line has not come yet
        kHeaderComplete,  // the last byte ended the header
        kHeaderTooLong    // kHttpHeaderLimit bytes without an empty line
    };

    CHttpHeaderReader() : m_cbText(0) { m_szText[0] = '\0'; }
    virtual ~CHttpHeaderReader() {}

    // Adds one byte. Once the answer is not kHeaderMore, no more bytes are
    // taken and the same answer is repeated.
    Progress Add(char byte);

    // The status code and Content-Length of a complete header (both 0 for
    // any other).
    void Parse(int32_t* pnStatus, uint32_t* pdwContentLength) const;

private:
    char m_szText[kHttpHeaderLimit + 1];
    size_t m_cbText;
};

// True when the `cbHeader` bytes read so far end with CR LF CR LF.
bool HttpHeaderEnded(const char* header, size_t cbHeader);

// Reads a number as atol does on a platform whose long is 32 bits: leading
// white space, an optional sign, then decimal digits up to the first other
// character. Values beyond the range of a 32-bit long give its limit, as
// the Windows runtime's atol does.
int32_t ParseAtolValue(const char* text);

// Reads the status code and the Content-Length from a NUL-terminated header
// text. Both are 0 when missing. The Content-Length is the atol value taken
// as an unsigned 32-bit count, so "-1" gives 4294967295.
void ParseHttpResponseHeader(const char* header, int32_t* pnStatus,
                             uint32_t* pdwContentLength);
