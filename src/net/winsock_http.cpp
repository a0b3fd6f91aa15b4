// Socket transport: HTTP/1.0 GET with "Range: bytes=0-" over a plain
// WinSock 1.1 TCP connection to port 80 of the content host.
//
// Result codes of CWinsockHttp::Get, checked in this order:
//   5  no connection (name not resolved, no socket, connect failed)
//   2  a header byte did not arrive within 10,000 ms (also: peer closed)
//   3  socket error while reading the header
//   9  no empty line within 8,192 header bytes
//   7  status neither 200 nor 206
//   6  no Content-Length, or 0
//   8  body stopped early: a chunk not whole within 10,000 ms, a socket
//      error, or the download sink refused a chunk with bytes outstanding
//   0  the whole body went to the sinks
#include "net/winsock_http.h"

#include "net/body_block.h"
#include "net/http_protocol.h"
#include "net/progress_text.h"
#include "runlog/log_meanings.h"
#include "runlog/run_log.h"

#include <ctype.h>
#include <new>
#include <string.h>

#ifndef SD_BOTH
#define SD_BOTH 2
#endif

namespace {

const DWORD kReceiveBudgetMs = 10000;
const DWORD kReceiveStepMs = 50;

// Waits up to `ms` for the socket to become readable (data or close).
void WaitReadable(SOCKET s, DWORD ms)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval timeout;
    timeout.tv_sec = static_cast<long>(ms / 1000);
    timeout.tv_usec = static_cast<long>((ms % 1000) * 1000);
    select(0, &readable, nullptr, nullptr, &timeout);
}

// The run log's line for one Get; returns `result`.
int LogResult(int result, int nStatus, DWORD dwTotal, DWORD dwReceived)
{
    RunLog("socket client: result %d (%s), status %d, Content-Length %lu, %lu bytes received",
           result, DescribeSocketClientResult(result), nStatus, dwTotal, dwReceived);
    return result;
}

}  // namespace

CWinsockHttp::CWinsockHttp()
    : m_pDownloadNotifier(nullptr), m_pProgressNotifier(nullptr), m_szHost(nullptr)
{
    WSADATA wsaData;
    WSAStartup(0x0101, &wsaData);

    const char* szHost = QLM_CONTENT_HOST;
    size_t cchHost = strlen(szHost);
    m_szHost = new (std::nothrow) char[cchHost + 1];
    if (m_szHost != nullptr)
        memcpy(m_szHost, szHost, cchHost + 1);
}

CWinsockHttp::~CWinsockHttp()
{
    WSACleanup();
    delete[] m_szHost;
}

bool CWinsockHttp::Connect(SOCKET* pSocket)
{
    *pSocket = INVALID_SOCKET;
    if (m_szHost == nullptr)
        return false;

    hostent* pHost;
    if (isalpha(static_cast<unsigned char>(m_szHost[0])))
    {
        pHost = gethostbyname(m_szHost);
    }
    else
    {
        unsigned long address = inet_addr(m_szHost);
        pHost = gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET);
    }
    if (pHost == nullptr || pHost->h_addrtype != AF_INET || pHost->h_length != 4 ||
        pHost->h_addr_list == nullptr || pHost->h_addr_list[0] == nullptr)
    {
        const DWORD dwError = static_cast<DWORD>(WSAGetLastError());
        RunLog("socket client: %s not resolved, error %lu (%s)", m_szHost, dwError,
               ErrorMeaning(dwError));
        return false;
    }

    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    memcpy(&address.sin_addr, pHost->h_addr_list[0], 4);

    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return false;
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == SOCKET_ERROR)
    {
        const DWORD dwError = static_cast<DWORD>(WSAGetLastError());
        RunLog("socket client: connect failed, error %lu (%s)", dwError, ErrorMeaning(dwError));
        closesocket(s);
        return false;
    }
    // Reads never block: ReceiveExact polls within its own time budget.
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    *pSocket = s;
    return true;
}

int ReceiveExact(SOCKET s, char* buffer, int count)
{
    DWORD dwStart = GetTickCount();
    bool bClosed = false;
    for (;;)
    {
        int n = recv(s, buffer, count, MSG_PEEK);
        if (n == count)
        {
            recv(s, buffer, count, 0);
            return count == 0 ? 4 : 0;
        }
        if (n == SOCKET_ERROR)
        {
            if (WSAGetLastError() != WSAEWOULDBLOCK)
                return 3;
            n = 0;  // nothing waiting yet
        }
        else if (n == 0)
        {
            // The peer has closed; it is waited for like a slow one.
            bClosed = true;
        }

        // Wait one step of at most 50 ms. With nothing waiting on an open
        // connection the step ends early when the first byte comes in;
        // with part of the count waiting, or a closed peer, the socket stays
        // readable, so the step is slept. Once the budget is spent there is
        // no further peek.
        DWORD dwElapsed = GetTickCount() - dwStart;
        if (dwElapsed < kReceiveBudgetMs)
        {
            DWORD dwStep = kReceiveBudgetMs - dwElapsed;
            if (dwStep > kReceiveStepMs)
                dwStep = kReceiveStepMs;
            if (n == 0 && !bClosed)
                WaitReadable(s, dwStep);
            else
                Sleep(dwStep);
        }
        if (GetTickCount() - dwStart >= kReceiveBudgetMs)
            return 2;
    }
}

int CWinsockHttp::ReadResponseHeader(SOCKET s, int* pnStatus, DWORD* pdwContentLength)
{
    *pnStatus = 0;
    *pdwContentLength = 0;

    CHttpHeaderReader header;
    CHttpHeaderReader::Progress progress = CHttpHeaderReader::kHeaderMore;
    while (progress == CHttpHeaderReader::kHeaderMore)
    {
        char byte;
        int answer = ReceiveExact(s, &byte, 1);
        if (answer != 0)
            return answer;
        progress = header.Add(byte);
    }
    if (progress != CHttpHeaderReader::kHeaderComplete)
        return 9;

    int32_t status = 0;
    uint32_t contentLength = 0;
    header.Parse(&status, &contentLength);
    *pnStatus = status;
    *pdwContentLength = contentLength;
    return 0;
}

int CWinsockHttp::Get(const char* path)
{
    // The request must fit its buffer whole; a cut request is never sent.
    char request[kHttpRequestBufferSize];
    int cbRequest = FormatHttpRequest(request, sizeof(request), path, 0, m_szHost != nullptr ? m_szHost : "");
    RunLog("socket client: GET \"%s\"", path);
    if (cbRequest < 0)
        return LogResult(5, 0, 0, 0);

    SOCKET s;
    if (!Connect(&s))
        return LogResult(5, 0, 0, 0);

    send(s, request, cbRequest, 0);

    int nStatus = 0;
    DWORD dwTotal = 0;
    int result = ReadResponseHeader(s, &nStatus, &dwTotal);
    if (result == 0)
    {
        if (nStatus != 200 && nStatus != 206)
            result = 7;
        else if (dwTotal == 0)
            result = 6;
    }

    DWORD dwReceived = 0;
    if (result == 0)
    {
        char chunk[kHttpChunkSize];
        DWORD dwRemaining = dwTotal;
        while (dwRemaining > 0)
        {
            DWORD dwChunk = dwRemaining < kHttpChunkSize ? dwRemaining : kHttpChunkSize;
            if (ReceiveExact(s, chunk, static_cast<int>(dwChunk)) != 0)
                break;
            dwRemaining -= dwChunk;
            dwReceived = dwTotal - dwRemaining;
            if (m_pDownloadNotifier != nullptr &&
                !m_pDownloadNotifier->OnData(dwReceived, dwTotal, reinterpret_cast<const BYTE*>(chunk), dwChunk))
                break;
            if (m_pProgressNotifier != nullptr)
                m_pProgressNotifier->OnProgress(dwReceived, dwTotal);
        }
        result = dwRemaining > 0 ? 8 : 0;
    }

    shutdown(s, SD_BOTH);
    closesocket(s);
    return LogResult(result, nStatus, dwTotal, dwReceived);
}

int CWinsockHttp::CWinsockHttp_StreamToMemory::OnData(DWORD received, DWORD total, const BYTE* data, DWORD length)
{
    uint32_t count = *m_pdwCount;
    int stored = StoreBoundedBodyChunk(m_ppBody, &count, received, total, data, length, m_dwMaxBody,
                                       m_overLimit == kRefuseOverLimit);
    *m_pdwCount = count;
    return stored;
}

int CProgressNotifier::OnProgress(DWORD received, DWORD total)
{
    return static_cast<int>(SetProgressText(m_hList, m_nRow, received, total));
}
