// Short meanings of the error numbers the run log records, so a reader
// need not look them up. Platform-free: the numbers are plain data here.
#pragma once

#include <cstdint>

// The meaning of a GetLastError / WSAGetLastError value that the downloads,
// the resolver or a file operation commonly give, or null for any other.
const char* DescribeErrorCode(uint32_t code);

// The meaning of a result code of the socket client's Get (0, 2, 3, 5, 6, 7,
// 8, 9), never null.
const char* DescribeSocketClientResult(int result);
