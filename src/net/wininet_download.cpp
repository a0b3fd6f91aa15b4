// WinINet transport: one GET on the content host, the whole body into one
// block, progress text into a step-list row after every read.
#include "net/wininet_download.h"

#include "net/body_block.h"
#include "net/progress_text.h"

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

}  // namespace

int WinInetDownload(const char* path, BYTE** ppBody, DWORD* pdwSize, DWORD dwMaxBody)
{
    // Declared innermost last, so they close request, connection, session.
    CInternetHandle internet(InternetOpenA("ZEV", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (internet.Get() == nullptr)
        return 0;

    CInternetHandle connection(InternetConnectA(internet.Get(), QLM_CONTENT_HOST, 80, nullptr, nullptr,
                                                INTERNET_SERVICE_HTTP, 0, 0));
    if (connection.Get() == nullptr)
        return 0;

    CInternetHandle request(HttpOpenRequestA(connection.Get(), "GET", path, "HTTP/1.1", nullptr, nullptr,
                                             INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE, 0));
    if (request.Get() == nullptr)
        return 0;

    if (!HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0))
        return 0;

    return WinInetReadBody(request.Get(), ppBody, pdwSize, dwMaxBody);
}

int WinInetReadBody(HINTERNET hRequest, BYTE** ppBody, DWORD* pdwSize, DWORD dwMaxBody)
{
    (void)dwMaxBody;
    BYTE* pReadBuffer = new (std::nothrow) BYTE[kReadBufferSize];
    if (pReadBuffer == nullptr)
        return 0;

    // The Content-Length as a number. The buffer length is that of the
    // number itself: some WinINet implementations refuse any other length.
    DWORD dwTotal = 0;
    DWORD cbTotal = sizeof(dwTotal);
    HttpQueryInfoW(hRequest, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &dwTotal, &cbTotal, nullptr);

    CBodyBlock body;
    body.Reserve(dwTotal);

    DWORD dwReceived = 0;
    int result = 0;
    for (;;)
    {
        DWORD dwRead = 0;
        if (!InternetReadFile(hRequest, pReadBuffer, kReadBufferSize, &dwRead))
            break;
        dwReceived += dwRead;
        SetProgressText(g_hProgressList, g_nProgressItem, dwReceived, dwTotal);
        if (dwRead == 0)
        {
            uint32_t size = 0;
            *ppBody = body.Detach(&size);
            *pdwSize = size;
            result = 1;
            break;
        }
        if (!body.Append(pReadBuffer, dwRead))
            break;
    }

    delete[] pReadBuffer;
    return result;
}
