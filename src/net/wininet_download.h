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
int WinInetDownload(const char* path, BYTE** ppBody, DWORD* pdwSize);

// Reads the body of a sent request; same out values and result as above.
int WinInetReadBody(HINTERNET hRequest, BYTE** ppBody, DWORD* pdwSize);
