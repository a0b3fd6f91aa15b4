// Request text, header reading and the atol-style numbers of the socket client.
#include "net/http_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The request is the GET line with the path and HTTP/1.0, a Range header that opens at the given
// offset (0 gives "bytes=0-"), the Host header and an empty line, each ending in CRLF; the
// returned n is the length written.
TEST(HttpRequest, MatchesTheTemplateByteForByte)
{
    char buffer[kHttpRequestBufferSize];
    int n = FormatHttpRequest(buffer, sizeof(buffer), "/appdata/qlm/public/20000002.XML", 0,
                              "content.example.test");
    const std::string expected =
        "GET /appdata/qlm/public/20000002.XML HTTP/1.0\r\n"
        "Range: bytes=0-\r\n"
        "Host: content.example.test\r\n"
        "\r\n";
    EXPECT_EQ(std::string(buffer, n), expected);
    // n equals strlen, so the text is NUL-terminated right after the blank line and the terminator
    // is not counted in n.
    EXPECT_EQ(static_cast<size_t>(n), strlen(buffer));
}

TEST(HttpRequest, RefusesWhatDoesNotFitWhole)
{
    // 42 fixed characters + path + host + NUL must fit 1,040 bytes.
    const std::string host = "h";
    // The 42 fixed characters are "GET " (4), " HTTP/1.0\r\n" (11), "Range: bytes=0-\r\n" (17),
    // "Host: " (6) and two CRLFs (4); with a one-byte host this leaves 1,040 - 42 - 1 - 1 = 996
    // path characters.
    const size_t longest = kHttpRequestBufferSize - 42 - host.size() - 1;
    char buffer[kHttpRequestBufferSize];

    std::string path(longest, 'p');
    int n = FormatHttpRequest(buffer, sizeof(buffer), path.c_str(), 0, host.c_str());
    // 42 + 996 + 1 = 1,039 characters, and the NUL fills the last byte.
    EXPECT_EQ(n, static_cast<int>(kHttpRequestBufferSize - 1));

    path += 'p';
    // Filling with 'x' first shows that a refused request leaves an empty string rather than a
    // partial request or old bytes.
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(FormatHttpRequest(buffer, sizeof(buffer), path.c_str(), 0, host.c_str()), -1);
    EXPECT_EQ(buffer[0], '\0');
    // A null path or null host is refused with -1 in the same way.
    EXPECT_EQ(FormatHttpRequest(buffer, sizeof(buffer), nullptr, 0, host.c_str()), -1);
    EXPECT_EQ(FormatHttpRequest(buffer, sizeof(buffer), "/", 0, nullptr), -1);
}

TEST(HttpNumbers, ReadLikeA32BitAtol)
{
    // Leading whitespace of all six C kinds is skipped and one sign is allowed, but it must touch
    // the digits ("- 5" and "--5" give 0); reading stops at the first non-digit, so "0x10" gives
    // 0. Values outside 32 bits clamp to INT32_MAX or INT32_MIN instead of wrapping.
    struct Case { const char* text; int32_t value; } cases[] = {
        {"42", 42}, {"  \t\r\n\v\f42abc", 42}, {"+7", 7}, {"-1", -1}, {"007", 7},
        {"", 0}, {"abc", 0}, {"- 5", 0}, {"--5", 0}, {"0x10", 0}, {"12 34", 12},
        {"2147483647", 2147483647}, {"2147483648", 2147483647},
        {"99999999999999999999999", 2147483647},
        {"-2147483648", INT32_MIN}, {"-2147483649", INT32_MIN}, {"-99999999999999999999", INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseAtolValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(HttpHeader, StatusAndContentLength)
{
    // The name is matched only with this exact case and spacing, and only at the start of a line:
    // "X-Content-Length: 9" is skipped even though it contains the name. The first matching line
    // wins (7, not 5). Extra spaces before the digits are skipped by the number reader. The value
    // is read as a signed 32-bit number and then stored unsigned, so -1 becomes 4294967295 and an
    // overflow clamps to 2147483647. The status is read only when the text starts with
    // case-sensitive "HTTP/", and it is taken after the first space.
    struct Case { const char* header; int32_t status; uint32_t length; } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n", 200, 20000},
        {"HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 0-4/5\r\nContent-Length: 5\r\n\r\n", 206, 5},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n", 404, 9},
        // Only the exact spelling with one space after the colon counts.
        {"HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\n", 200, 0},
        {"HTTP/1.1 200 OK\r\nContent-length: 5\r\n\r\n", 200, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length:5\r\n\r\n", 200, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length:  5\r\n\r\n", 200, 5},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 9\r\nContent-Length: 5\r\n\r\n", 200, 5},
        {"HTTP/1.1 200 OK\r\nContent-Length: 7\r\nContent-Length: 5\r\n\r\n", 200, 7},
        {"HTTP/1.1 200 OK\r\n\r\n", 200, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, 0},
        // Negative and oversized values, taken as unsigned counts.
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", 200, 4294967295u},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n", 200, 2147483647u},
        // Status: the number after the first space, only after "HTTP/".
        {"http/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 0, 5},
        {"XHTTP/1.1 200 OK\r\n\r\n", 0, 0},
        {"HTTP/1.1\r\n\r\n", 0, 0},
        {"HTTP/1.1  206 x\r\n\r\n", 206, 0},
        {"HTTP/1.1 abc\r\n\r\n", 0, 0},
        {"HTTP/1.1 -200\r\n\r\n", -200, 0},
    };
    for (const Case& c : cases)
    {
        // These start values are never expected results, so every case proves that both outputs
        // are written even when nothing is found.
        int32_t status = -12345;
        uint32_t length = 12345;
        ParseHttpResponseHeader(c.header, &status, &length);
        EXPECT_EQ(status, c.status) << c.header;
        EXPECT_EQ(length, c.length) << c.header;
    }
}

// Feeds `text` byte by byte; returns the last answer and how many bytes
// were taken before it.
CHttpHeaderReader::Progress Feed(CHttpHeaderReader& reader, const std::string& text, size_t* pTaken)
{
    // Starting at kHeaderMore means an empty text returns kHeaderMore with nothing taken.
    CHttpHeaderReader::Progress progress = CHttpHeaderReader::kHeaderMore;
    *pTaken = 0;
    for (char c : text)
    {
        progress = reader.Add(c);
        ++*pTaken;
        // The loop stops on the first answer other than kHeaderMore, so the byte that ended the
        // header is included in the count.
        if (progress != CHttpHeaderReader::kHeaderMore)
            break;
    }
    return progress;
}

TEST(HttpHeaderReader, StopsRightAfterTheEmptyLine)
{
    CHttpHeaderReader reader;
    const std::string header = "HTTP/1.0 206 Partial Content\r\nContent-Length: 3\r\n\r\n";
    size_t taken = 0;
    // The body "abc" follows the header, yet taken equals the header's size, so completion happens
    // on the last '\n' of the CRLF CRLF and no body byte is consumed.
    EXPECT_EQ(Feed(reader, header + "abc", &taken), CHttpHeaderReader::kHeaderComplete);
    EXPECT_EQ(taken, header.size());
    int32_t status = 0;
    uint32_t length = 0;
    reader.Parse(&status, &length);
    EXPECT_EQ(status, 206);
    EXPECT_EQ(length, 3u);
    // Nothing more is taken once complete.
    EXPECT_EQ(reader.Add('x'), CHttpHeaderReader::kHeaderComplete);
}

TEST(HttpHeaderReader, LimitIs8192Bytes)
{
    // An empty line ending exactly at byte 8,192 still counts.
    std::string atLimit = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nX: ";
    // The prefix is 17 + 19 + 3 = 39 bytes, so 8,192 - 39 - 4 = 8,149 'a's are added and the final
    // CRLF CRLF ends on byte 8,192.
    atLimit += std::string(kHttpHeaderLimit - atLimit.size() - 4, 'a') + "\r\n\r\n";
    ASSERT_EQ(atLimit.size(), kHttpHeaderLimit);
    CHttpHeaderReader complete;
    size_t taken = 0;
    EXPECT_EQ(Feed(complete, atLimit, &taken), CHttpHeaderReader::kHeaderComplete);
    int32_t status = 0;
    uint32_t length = 0;
    complete.Parse(&status, &length);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(length, 1u);

    // 8,192 bytes without one: too long, after exactly 8,192 bytes.
    std::string endless = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n" + std::string(20000, 'b');
    CHttpHeaderReader tooLong;
    // No empty line ever arrives, so the reader reports kHeaderTooLong on byte 8,192 itself and
    // not at some later byte.
    EXPECT_EQ(Feed(tooLong, endless, &taken), CHttpHeaderReader::kHeaderTooLong);
    EXPECT_EQ(taken, kHttpHeaderLimit);
    // The too-long state is final: later bytes, even a possible end of line, do not change it.
    EXPECT_EQ(tooLong.Add('\r'), CHttpHeaderReader::kHeaderTooLong);
    status = -1;
    length = 7;
    // After kHeaderTooLong, Parse writes 0 for both outputs and does not keep the caller's -1 and
    // 7.
    tooLong.Parse(&status, &length);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(length, 0u);
}

TEST(HttpHeaderReader, HeaderIsReadAsAString)
{
    // A NUL inside the header ends the text that is examined.
    std::string header("HTTP/1.1 200 OK\r\nX: a\0b\r\nContent-Length: 5\r\n\r\n", 46);
    CHttpHeaderReader reader;
    size_t taken = 0;
    // The reader counts bytes, so it still finds the empty line past the NUL. Parse then sees only
    // the text before the NUL: the status is read, but Content-Length is not, so length is 0.
    EXPECT_EQ(Feed(reader, header, &taken), CHttpHeaderReader::kHeaderComplete);
    int32_t status = 0;
    uint32_t length = 9;
    reader.Parse(&status, &length);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(length, 0u);
}

}  // namespace
