// WinINet transport: one GET on the content host, the whole body into one
// block, progress text into a step-list row after every read.
#include "net/wininet_download.h"

#include "net/body_block.h"
#include "net/progress_text.h"
#include "runlog/run_log.h"

#include <new>

HWND g_hProgressList = nullptr;
int g_nProgressItem = 0;

namespace {

const DWORD kReadBufferSize = 0xFFFF;

// Closes an Internet handle when it goes out of scope.
class CInternetHandle
{
public:
    explicit CInternetHandle(HINTERNET h) : m_h(h) {}
    virtual ~CInternetHandle()
    {
        if (m_h != nullptr)
            InternetCloseHandle(m_h);
    }
    HINTERNET Get() const { return m_h; }

private:
    CInternetHandle(const CInternetHandle&) = delete;
    CInternetHandle& operator=(const CInternetHandle&) = delete;
    HINTERNET m_h;
};

// The run log's line for a failing call; returns the download's failure.
int LogFailure(const char* szCall)
{
    const DWORD dwError = GetLastError();
    RunLog("WinINet: %s failed, error %lu (%s)", szCall, dwError, ErrorMeaning(dwError));
    return 0;
}

// The answer as the run log records it. The status is queried for the log
// only; the download does not depend on it.
void LogAnswer(HINTERNET hRequest, BOOL bHaveTotal, DWORD dwTotal, DWORD dwReceived,
               const char* szOutcome)
{
    DWORD dwStatus = 0;
    DWORD cbStatus = sizeof(dwStatus);
    if (!HttpQueryInfoW(hRequest, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &dwStatus,
                        &cbStatus, nullptr))
        dwStatus = 0;
    if (bHaveTotal)
        RunLog("WinINet: status %lu, Content-Length %lu, %lu bytes read, %s", dwStatus, dwTotal,
               dwReceived, szOutcome);
    else
        RunLog("WinINet: status %lu, no Content-Length, %lu bytes read, %s", dwStatus, dwReceived,
               szOutcome);
}

}  // namespace

int WinInetDownload(const char* path, BYTE** ppBody, DWORD* pdwSize, DWORD dwMaxBody)
{
    RunLog("WinINet: GET \"%s\"", path);
    // Declared innermost last, so they close request, connection, session.
    CInternetHandle internet(InternetOpenA("ZEV", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (internet.Get() == nullptr)
        return LogFailure("InternetOpenA");

    CInternetHandle connection(InternetConnectA(internet.Get(), QLM_CONTENT_HOST, 80, nullptr, nullptr,
                                                INTERNET_SERVICE_HTTP, 0, 0));
    if (connection.Get() == nullptr)
        return LogFailure("InternetConnectA");

    CInternetHandle request(HttpOpenRequestA(connection.Get(), "GET", path, "HTTP/1.1", nullptr, nullptr,
                                             INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE, 0));
    if (request.Get() == nullptr)
        return LogFailure("HttpOpenRequestA");

    if (!HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0))
        return LogFailure("HttpSendRequestW");

    return WinInetReadBody(request.Get(), ppBody, pdwSize, dwMaxBody);
}

int WinInetReadBody(HINTERNET hRequest, BYTE** ppBody, DWORD* pdwSize, DWORD dwMaxBody)
{
    BYTE* pReadBuffer = new (std::nothrow) BYTE[kReadBufferSize];
    if (pReadBuffer == nullptr)
    {
        RunLog("WinINet: no memory for the read buffer");
        return 0;
    }

    // The Content-Length as a number. The buffer length is that of the
    // number itself: some WinINet implementations refuse any other length.
    DWORD dwTotal = 0;
    DWORD cbTotal = sizeof(dwTotal);
    const BOOL bHaveTotal = HttpQueryInfoW(hRequest,
                                           HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                           &dwTotal, &cbTotal, nullptr);

    // The reserve follows the Content-Length only up to the limit, so a
    // server cannot make the block larger than the caller expects; without
    // one, the limit is reserved.
    CBodyBlock body(dwMaxBody, AllocateBodyBlock);
    body.Reserve(dwTotal);

    DWORD dwReceived = 0;
    int result = 0;
    for (;;)
    {
        // At the limit the body is taken as ended: the rest is never read.
        DWORD dwWanted = body.Room() < kReadBufferSize ? body.Room() : kReadBufferSize;
        DWORD dwRead = 0;
        if (dwWanted > 0)
        {
            if (!InternetReadFile(hRequest, pReadBuffer, dwWanted, &dwRead))
            {
                LogFailure("InternetReadFile");
                break;
            }
            dwReceived += dwRead;
            SetProgressText(g_hProgressList, g_nProgressItem, dwReceived, dwTotal);
        }
        if (dwRead == 0)
        {
            uint32_t size = 0;
            *ppBody = body.Detach(&size);
            *pdwSize = size;
            result = 1;
            LogAnswer(hRequest, bHaveTotal, dwTotal, dwReceived,
                      dwWanted > 0 ? "the whole body" : "stopped at the size limit");
            break;
        }
        if (!body.Append(pReadBuffer, dwRead))
            break;
    }
    if (result == 0)
        LogAnswer(hRequest, bHaveTotal, dwTotal, dwReceived, "failed");

    delete[] pReadBuffer;
    return result;
}
