/*
 * Gives short English meanings of error numbers for log lines. DescribeErrorCode scans a fixed
 * table and returns null for any number not in it. DescribeSocketClientResult switches over the
 * socket client's result codes and falls back to "unknown result".
 */
#include "runlog/log_meanings.h"

namespace {

struct Meaning
{
    uint32_t code;
    const char* text;
};

// Order does not matter, because the lookup is a linear scan that returns the first match. Several
// numbers share a text, for example 39 and 112.
const Meaning kErrorMeanings[] = {
    {2, "file not found"},
    {3, "path not found"},
    {5, "access denied"},
    {8, "not enough memory"},
    {32, "the file is in use by another program"},
    {33, "part of the file is locked by another program"},
    {39, "the disk is full"},
    {80, "the file exists"},
    {112, "the disk is full"},
    {183, "the file exists"},
    {267, "the folder name is not valid"},
    {1450, "insufficient system resources"},
    {10053, "connection aborted"},
    {10054, "connection reset by the server"},
    {10060, "connection timed out"},
    {10061, "connection refused"},
    {10065, "no route to the host"},
    {11001, "host not found"},
    {11002, "host not found, try again later"},
    {11003, "name server failure"},
    {11004, "the name has no address"},
    {12002, "the request timed out"},
    {12005, "the address is not valid"},
    {12007, "the server name could not be resolved"},
    {12017, "the operation was cancelled"},
    {12029, "cannot connect to the server"},
    {12030, "the connection was ended by the server"},
    {12031, "the connection was reset"},
    {12152, "the server's answer is not valid HTTP"},
    {12153, "the queried header is not available in that form"},
    {12150, "the header was not found"},
    {12156, "the proxy refused the request"},
    {12157, "secure channel error"},
};

} // namespace

const char* DescribeErrorCode(uint32_t code)
{
    for (const Meaning& m : kErrorMeanings) {
        if (m.code == code)
            return m.text;
    }
    // Null for every number not listed, so the caller must check for it before printing.
    return nullptr;
}

const char* DescribeSocketClientResult(int result)
{
    switch (result) {
    case 0: return "the whole body arrived";
    case 2: return "no header byte within 10 s, or the server closed the connection";
    case 3: return "socket error while reading the header";
    case 4: return "nothing asked for";
    case 5: return "no connection: name not resolved, no socket, or connect failed";
    case 6: return "no Content-Length, or a Content-Length of 0";
    case 7: return "status neither 200 nor 206";
    case 8: return "the body stopped before Content-Length bytes";
    case 9: return "no end of header within 8192 bytes";
    }
    // Any other value, 1 included, gets this text, so the result is never null.
    return "unknown result";
}
