// Runs one download through a transport of the product and reports, as one
// JSON line on standard output, what came back and what the step list saw.
//
//   net_probe wininet PATH BODYFILE
//   net_probe winsock PATH BODYFILE [refuse-last] [no-sinks]
//
// The step list is a real report-view list-view with two columns and two
// rows, created on this thread. The download writes its progress into row 1;
// every text set there is read back with LVM_GETITEMTEXTW and reported in
// order ("texts"), with the row it went to ("rows").
#include "net/wininet_download.h"
#include "net/winsock_http.h"

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Holds the list-view's previous window procedure, saved when ListProc is installed. ListProc
// forwards every message to it.
WNDPROC g_pfnListProc = nullptr;
// g_texts and g_rows grow together, one entry each for every LVM_SETITEMTEXTW seen after
// subclassing.
std::vector<std::string> g_texts;
std::vector<int> g_rows;

std::string ReadCell(HWND hList, int row, int subItem)
{
    // LVM_GETITEMTEXTW writes at most cchTextMax characters, terminator included, so a longer cell
    // comes back cut to 259 characters.
    wchar_t szText[260] = {};
    LVITEMW item = {};
    item.iSubItem = subItem;
    item.pszText = szText;
    item.cchTextMax = 260;
    SendMessageW(hList, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    std::string text;
    // Only printable ASCII other than quote and backslash is kept. Everything else becomes '?', so
    // the text can go into a JSON string without escaping.
    for (const wchar_t* p = szText; *p != 0; ++p)
        text += (*p >= 0x20 && *p < 0x7F && *p != L'"' && *p != L'\\') ? static_cast<char>(*p) : '?';
    return text;
}

LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The previous procedure runs first, so the read-back sees the text the control actually
    // stored.
    LRESULT result = CallWindowProcW(g_pfnListProc, hwnd, msg, wParam, lParam);
    if (msg == LVM_SETITEMTEXTW)
    {
        // wParam is the row index. Subitem 1, the Result column, is read whichever subitem the
        // message targeted.
        g_rows.push_back(static_cast<int>(wParam));
        g_texts.push_back(ReadCell(hwnd, static_cast<int>(wParam), 1));
    }
    return result;
}

HWND CreateStepList()
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    // Without WS_VISIBLE the popup is not shown, but it is created on this thread and answers the
    // messages sent to it.
    HWND hList = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_POPUP | LVS_REPORT, 0, 0, 400, 200,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hList == nullptr)
        return nullptr;
    const wchar_t* headers[] = {L"Action", L"Result"};
    for (int i = 0; i < 2; ++i)
    {
        LVCOLUMNW column = {};
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        column.cx = i == 0 ? 300 : 100;
        column.pszText = const_cast<wchar_t*>(headers[i]);
        SendMessageW(hList, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    const wchar_t* rows[] = {L"Earlier step", L"Download"};
    for (int i = 0; i < 2; ++i)
    {
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<wchar_t*>(rows[i]);
        SendMessageW(hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    LVITEMW result = {};
    result.iSubItem = 1;
    result.pszText = const_cast<wchar_t*>(L"Success");
    // Row 0 gets "Success" before ListProc is installed, so that text is not in texts. Only what
    // the download writes is recorded.
    SendMessageW(hList, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&result));
    // SetWindowLongPtrW returns the previous procedure. It must be stored before any message
    // reaches ListProc, which calls through it.
    g_pfnListProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc)));
    return hList;
}

// Wraps the memory sink, records every call and can refuse the last chunk.
class CRecordingSink : public CWinsockHttp_DownloadNotifier
{
public:
    CRecordingSink(BYTE** ppBody, DWORD* pdwCount, DWORD dwMaxBody,
                   CWinsockHttp::CWinsockHttp_StreamToMemory::OverLimit overLimit, bool bRefuseLast)
        : m_memory(ppBody, pdwCount, dwMaxBody, overLimit), m_bRefuseLast(bRefuseLast) {}
    int OnData(DWORD received, DWORD total, const BYTE* data, DWORD length) override
    {
        char szCall[64];
        // Each call is recorded as [received,total,length]. For example, a first chunk of 8,192
        // out of 20,000 bytes gives "[8192,20000,8192]".
        snprintf(szCall, sizeof(szCall), "[%lu,%lu,%lu]", static_cast<unsigned long>(received),
                 static_cast<unsigned long>(total), static_cast<unsigned long>(length));
        m_calls.push_back(szCall);
        // The last chunk is the one whose received count reaches total. Returning 0 refuses it
        // before m_memory sees it, so it is recorded but not stored.
        if (m_bRefuseLast && received == total)
            return 0;
        return m_memory.OnData(received, total, data, length);
    }
    std::vector<std::string> m_calls;

private:
    CWinsockHttp::CWinsockHttp_StreamToMemory m_memory;
    bool m_bRefuseLast;
};

bool WriteBody(const char* szFile, const BYTE* pBody, DWORD cb)
{
    FILE* f = fopen(szFile, "wb");
    if (f == nullptr)
        return false;
    // A zero-byte write is skipped, so a null body still gives an empty file. The result is false
    // if either the write or the close fails.
    bool ok = cb == 0 || fwrite(pBody, 1, cb, f) == cb;
    return fclose(f) == 0 && ok;
}

void PrintList(const char* name, const std::vector<std::string>& items, bool quoted)
{
    // Each list starts with a comma, because it follows the members already printed inside the one
    // JSON object.
    printf(",\"%s\":[", name);
    for (size_t i = 0; i < items.size(); ++i)
        printf(quoted ? "%s\"%s\"" : "%s%s", i ? "," : "", items[i].c_str());
    printf("]");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        fprintf(stderr, "usage: net_probe wininet|winsock PATH BODYFILE [refuse-last] [no-sinks]"
                        " [max=N] [refuse-over-max]\n");
        return 2;
    }
    const std::string mode = argv[1];
    bool bRefuseLast = false, bNoSinks = false;
    // Without max=N the limit is the largest a 32-bit count allows.
    DWORD dwMaxBody = 0xFFFFFFFEu;
    // The over-limit policy is passed only to the winsock sink. The wininet mode uses dwMaxBody
    // alone.
    CWinsockHttp::CWinsockHttp_StreamToMemory::OverLimit overLimit =
        CWinsockHttp::CWinsockHttp_StreamToMemory::kKeepFirstBytes;
    // Options after BODYFILE may come in any order, and unknown words are ignored. A repeated
    // max=N keeps the last one, and text strtoul cannot read gives a limit of 0.
    for (int i = 4; i < argc; ++i)
    {
        bRefuseLast |= strcmp(argv[i], "refuse-last") == 0;
        bNoSinks |= strcmp(argv[i], "no-sinks") == 0;
        if (strncmp(argv[i], "max=", 4) == 0)
            dwMaxBody = static_cast<DWORD>(strtoul(argv[i] + 4, nullptr, 10));
        if (strcmp(argv[i], "refuse-over-max") == 0)
            overLimit = CWinsockHttp::CWinsockHttp_StreamToMemory::kRefuseOverLimit;
    }

    HWND hList = CreateStepList();
    if (hList == nullptr)
    {
        fprintf(stderr, "net_probe: no list-view\n");
        return 3;
    }

    // Out values start as markers, to see whether a failure wrote them.
    static BYTE marker;
    BYTE* pBody = &marker;
    DWORD dwSize = 0xDEADBEEF;
    int result = -1;
    std::vector<std::string> calls;
    LARGE_INTEGER frequency, start, stop;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (mode == "wininet")
    {
        // The WinINet path reports progress through these globals, writing into row 1 of hList.
        g_hProgressList = hList;
        g_nProgressItem = 1;
        result = WinInetDownload(argv[2], &pBody, &dwSize, dwMaxBody);
    }
    else if (mode == "winsock")
    {
        // The socket sink starts from a null block and zero count rather than the markers, so
        // untouched is always 0 in this mode.
        pBody = nullptr;
        dwSize = 0;
        CRecordingSink sink(&pBody, &dwSize, dwMaxBody, overLimit, bRefuseLast);
        CProgressNotifier progress(1, hList);
        CWinsockHttp client;
        // With no-sinks the client gets neither notifier, so no chunk is recorded or stored
        // through the sink.
        if (!bNoSinks)
        {
            client.m_pDownloadNotifier = &sink;
            client.m_pProgressNotifier = &progress;
        }
        result = client.Get(argv[2]);
        // The calls are copied out before sink is destroyed at the end of this block.
        calls = sink.m_calls;
    }
    else
    {
        fprintf(stderr, "net_probe: unknown mode %s\n", mode.c_str());
        return 2;
    }
    QueryPerformanceCounter(&stop);
    // Ticks times a million, divided by ticks per second, gives microseconds. Multiplying first
    // keeps the fraction of a second.
    unsigned long long elapsedUs =
        static_cast<unsigned long long>(stop.QuadPart - start.QuadPart) * 1000000ull /
        static_cast<unsigned long long>(frequency.QuadPart);

    // untouched means both markers survived the call. owned means a real block came back, which
    // this program must free with delete[].
    bool bUntouched = pBody == &marker && dwSize == 0xDEADBEEF;
    bool bOwned = pBody != nullptr && pBody != &marker;
    // WinINet promises a NUL after the body; the socket sink does not.
    bool bNulAfter = mode == "wininet" && bOwned && pBody[dwSize] == 0;
    // When no block came back, an empty body is written, so BODYFILE is still replaced.
    bool bWritten = bOwned ? WriteBody(argv[3], pBody, dwSize) : WriteBody(argv[3], nullptr, 0);

    // size prints 0 when the markers are untouched. row0 and row1 are the final Result cells read
    // back from the list.
    printf("{\"result\":%d,\"size\":%lu,\"body_null\":%d,\"untouched\":%d,\"nul_after\":%d,"
           "\"written\":%d,\"elapsed_ms\":%llu,\"elapsed_us\":%llu,\"row0\":\"%s\",\"row1\":\"%s\"",
           result, static_cast<unsigned long>(bUntouched ? 0 : dwSize), pBody == nullptr ? 1 : 0,
           bUntouched ? 1 : 0, bNulAfter ? 1 : 0, bWritten ? 1 : 0, elapsedUs / 1000, elapsedUs,
           ReadCell(hList, 0, 1).c_str(), ReadCell(hList, 1, 1).c_str());
    PrintList("texts", g_texts, true);
    std::vector<std::string> rows;
    for (int row : g_rows)
        rows.push_back(std::to_string(row));
    PrintList("rows", rows, false);
    PrintList("ondata", calls, false);
    printf("}\n");
    fflush(stdout);

    // Only an owned block is freed, because the marker is a static byte.
    if (bOwned)
        delete[] pBody;
    DestroyWindow(hList);
    return 0;
}
