// Fetching one path from the content host through WinINet.
#pragma once

#include <windows.h>
#include <wininet.h>

// Progress target: the step list and row whose Result column shows the
// progress text. Set by the worker right before each WinInetDownload call.
extern HWND g_hProgressList;
extern int g_nProgressItem;

// GET `path` (with an optional query) from the content host. 1 with the body
// in a new[] block (body bytes, then one NUL; null for an empty body) that
// passes to the caller, and its byte count without the NUL; 0 on failure,
// with neither out value written.
//
// At most `dwMaxBody` body bytes are read and held. Once that many have
// arrived, reading stops and the call ends as if the body ended there: 1,
// with the first dwMaxBody bytes. The block never grows past dwMaxBody + 1
// bytes, and no Content-Length makes it larger. A body of exactly dwMaxBody
// bytes and a longer one give the same result, so a caller that must notice
// an oversized body passes one more than the largest size it accepts and
// checks the count.
int WinInetDownload(const char* path, BYTE** ppBody, DWORD* pdwSize, DWORD dwMaxBody);

// Reads the body of a sent request; same out values, limit and result as
// above.
int WinInetReadBody(HINTERNET hRequest, BYTE** ppBody, DWORD* pdwSize, DWORD dwMaxBody);
