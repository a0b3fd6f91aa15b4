/*
 * Builds the single request text of the socket client and takes apart its response header.
 * CHttpHeaderReader stores header bytes until HttpHeaderEnded sees the closing empty line or the
 * limit is reached. Only then does Parse hand the text to ParseHttpResponseHeader, which reads the
 * status and Content-Length through ParseAtolValue.
 */
#include "net/http_protocol.h"

#include <stdio.h>
#include <string.h>

int FormatHttpRequest(char* buffer, size_t cbBuffer, const char* path,
                      uint32_t startOffset, const char* host)
{
    if (buffer == nullptr || cbBuffer == 0)
        return -1;
    // Emptied first, so the buffer is a valid empty string on every failure path below.
    buffer[0] = '\0';
    if (path == nullptr || host == nullptr)
        return -1;
    int n = snprintf(buffer, cbBuffer, "GET %s HTTP/1.0\r\nRange: bytes=%u-\r\nHost: %s\r\n\r\n",
                     path, static_cast<unsigned>(startOffset), host);
    // snprintf returns the length it wanted to write; n equal to cbBuffer or more means the text
    // was cut.
    if (n < 0 || static_cast<size_t>(n) >= cbBuffer)
    {
        buffer[0] = '\0';
        return -1;
    }
    return n;
}

bool HttpHeaderEnded(const char* header, size_t cbHeader)
{
    return cbHeader >= 4 && memcmp(header + cbHeader - 4, "\r\n\r\n", 4) == 0;
}

int32_t ParseAtolValue(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // The C locale's white space: space, \t \n \v \f \r.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = (*p == '-');
        ++p;
    }
    // Accumulate with saturation just past the 32-bit limits.
    const int64_t limit = negative ? INT64_C(2147483648) : INT64_C(2147483647);
    int64_t value = 0;
    while (*p >= '0' && *p <= '9')
    {
        value = value * 10 + (*p - '0');
        if (value > limit)
            value = limit;
        ++p;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

void ParseHttpResponseHeader(const char* header, int32_t* pnStatus,
                             uint32_t* pdwContentLength)
{
    int32_t status = 0;
    uint32_t contentLength = 0;

    if (strncmp(header, "HTTP/", 5) == 0)
    {
        const char* space = strchr(header, ' ');
        // With no space after the version, the status stays 0.
        if (space != nullptr)
            status = ParseAtolValue(space + 1);
    }

    static const char kField[] = "\r\nContent-Length: ";
    const char* field = strstr(header, kField);
    if (field != nullptr)
        contentLength = static_cast<uint32_t>(ParseAtolValue(field + sizeof(kField) - 1));

    *pnStatus = status;
    *pdwContentLength = contentLength;
}

CHttpHeaderReader::Progress CHttpHeaderReader::Add(char byte)
{
    // A finished header takes no more bytes, so the same answer repeats.
    if (HttpHeaderEnded(m_szText, m_cbText))
        return kHeaderComplete;
    if (m_cbText >= kHttpHeaderLimit)
        return kHeaderTooLong;
    // The array holds kHttpHeaderLimit + 1 chars, so the NUL after the last stored byte always
    // fits.
    m_szText[m_cbText++] = byte;
    m_szText[m_cbText] = '\0';
    if (HttpHeaderEnded(m_szText, m_cbText))
        return kHeaderComplete;
    // The limit is reported on the byte that reaches it, unless that same byte completed the
    // header.
    return m_cbText >= kHttpHeaderLimit ? kHeaderTooLong : kHeaderMore;
}

void CHttpHeaderReader::Parse(int32_t* pnStatus, uint32_t* pdwContentLength) const
{
    if (!HttpHeaderEnded(m_szText, m_cbText))
    {
        *pnStatus = 0;
        *pdwContentLength = 0;
        return;
    }
    // The text is read as a string: it ends at the empty line, or earlier
    // at a NUL byte inside the header.
    ParseHttpResponseHeader(m_szText, pnStatus, pdwContentLength);
}
