// Feeds arbitrary bytes to the response header reader as they would come
// off the socket, then parses whatever header it accepted.
#include "net/http_protocol.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CHttpHeaderReader reader;
    CHttpHeaderReader::Progress progress = CHttpHeaderReader::kHeaderMore;
    size_t taken = 0;
    while (taken < size && progress == CHttpHeaderReader::kHeaderMore)
        progress = reader.Add(static_cast<char>(data[taken++]));

    int32_t status = 0;
    uint32_t length = 0;
    reader.Parse(&status, &length);
    if (progress != CHttpHeaderReader::kHeaderComplete && (status != 0 || length != 0))
        __builtin_trap();
    if (progress == CHttpHeaderReader::kHeaderComplete &&
        (taken < 4 || taken > kHttpHeaderLimit || memcmp(data + taken - 4, "\r\n\r\n", 4) != 0))
        __builtin_trap();
    if (progress == CHttpHeaderReader::kHeaderTooLong && taken != kHttpHeaderLimit)
        __builtin_trap();

    // The raw text parser on its own, NUL-terminated.
    char text[kHttpHeaderLimit + 1];
    size_t n = size < kHttpHeaderLimit ? size : kHttpHeaderLimit;
    memcpy(text, data, n);
    text[n] = '\0';
    ParseHttpResponseHeader(text, &status, &length);
    return 0;
}
