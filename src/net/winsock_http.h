// The socket transport: HTTP/1.0 GET over a plain WinSock 1.1 TCP socket.
#pragma once

#include <winsock.h>
#include <windows.h>

// Receives each chunk of the body. Non-zero lets the transfer go on.
class CWinsockHttp_DownloadNotifier
{
public:
    virtual int OnData(DWORD received, DWORD total, const BYTE* data, DWORD length) = 0;
};

// Receives the counts after each accepted chunk.
class CWinsockHttp_ProgressNotifier
{
public:
    virtual int OnProgress(DWORD received, DWORD total) = 0;
};

class CWinsockHttp
{
public:
    // Collects the body in one new[] block that belongs to the owner of the
    // two variables it is made over (*ppBody, and the bytes stored so far in
    // *pdwCount). The block has min(Content-Length, dwMaxBody) bytes and
    // carries no NUL; no Content-Length makes it larger.
    //
    // What a Content-Length above dwMaxBody does:
    //   kRefuseOverLimit  the first chunk is refused before anything is
    //                     allocated: Get returns 8, *ppBody stays null.
    //   kKeepFirstBytes   the first dwMaxBody bytes are stored, then the
    //                     chunk that passes them is refused: Get returns 8,
    //                     the block holds dwMaxBody bytes and *pdwCount is
    //                     dwMaxBody. A caller that must notice an oversized
    //                     body passes one more than the largest size it
    //                     accepts and checks the count.
    // A Content-Length within dwMaxBody is stored whole either way.
    class CWinsockHttp_StreamToMemory : public CWinsockHttp_DownloadNotifier
    {
    public:
        enum OverLimit
        {
            kRefuseOverLimit,
            kKeepFirstBytes
        };

        CWinsockHttp_StreamToMemory(BYTE** ppBody, DWORD* pdwCount, DWORD dwMaxBody, OverLimit overLimit)
            : m_ppBody(ppBody), m_pdwCount(pdwCount), m_dwMaxBody(dwMaxBody), m_overLimit(overLimit) {}
        int OnData(DWORD received, DWORD total, const BYTE* data, DWORD length) override;

    private:
        BYTE** m_ppBody;
        DWORD* m_pdwCount;
        DWORD m_dwMaxBody;
        OverLimit m_overLimit;
    };

    CWinsockHttp();
    virtual ~CWinsockHttp();

    // Fetches `path` from the content host. 0 on success, else 2, 3, 5, 6,
    // 7, 8 or 9 (see winsock_http.cpp).
    int Get(const char* path);

    CWinsockHttp_DownloadNotifier* m_pDownloadNotifier;
    CWinsockHttp_ProgressNotifier* m_pProgressNotifier;

private:
    CWinsockHttp(const CWinsockHttp&) = delete;
    CWinsockHttp& operator=(const CWinsockHttp&) = delete;

    bool Connect(SOCKET* pSocket);
    int ReadResponseHeader(SOCKET s, int* pnStatus, DWORD* pdwContentLength);

    char* m_szHost;
};

// Takes exactly `count` bytes from the socket once they are all waiting,
// within 10,000 ms. 0, or 2 (time out), 3 (socket error), 4 (count 0).
int ReceiveExact(SOCKET s, char* buffer, int count);

// Shows the progress text in a step-list row.
class CProgressNotifier : public CWinsockHttp_ProgressNotifier
{
public:
    CProgressNotifier(int nRow, HWND hList) : m_nRow(nRow), m_hList(hList) {}
    int OnProgress(DWORD received, DWORD total) override;

private:
    int m_nRow;
    HWND m_hList;
};
