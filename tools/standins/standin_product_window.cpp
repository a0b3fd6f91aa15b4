// Stand-in for the product's main window: a top-level window of class
// "QUILLMARSH" that records every WM_CLOSE it receives.
//
//   qlm_product_window.exe close|stubborn|slow
//     close     closes at the first WM_CLOSE (the default handling)
//     stubborn  answers every WM_CLOSE at once but never closes
//     slow      takes 30 seconds to answer each WM_CLOSE
//
// Records in QLM_STANDIN_RECORD_DIR: product-ready once the window exists;
// one line "close <GetTickCount ms>" per WM_CLOSE in product-closes.txt,
// written as the message arrives. The window ends when it closes, when a
// file product-stop appears in the folder, or after two minutes.
#include <windows.h>

#include <string>

#include "record_file.h"

namespace {

enum class Mode { Close, Stubborn, Slow };

Mode g_mode = Mode::Close;
std::wstring g_dir;
const UINT_PTR kStopTimer = 1;
const DWORD kLifetimeMs = 120000;
DWORD g_dwStartTick = 0;

bool StopRequested()
{
    return standin::FileExists(g_dir + L"\\product-stop") ||
           GetTickCount() - g_dwStartTick > kLifetimeMs;
}

LRESULT CALLBACK ProductWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_CLOSE:
        standin::AppendLine(g_dir + L"\\product-closes.txt",
                            "close " + std::to_string(GetTickCount()));
        if (g_mode == Mode::Stubborn)
            return 0;
        if (g_mode == Mode::Slow) {
            for (int i = 0; i < 300 && !StopRequested(); ++i)
                Sleep(100);
            return 0;
        }
        break;  // DefWindowProc destroys the window
    case WM_TIMER:
        if (wParam == kStopTimer && StopRequested())
            DestroyWindow(hWnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR szCmdLine, int)
{
    g_dir = standin::RecordDir();
    if (g_dir.empty())
        return 2;
    std::wstring mode = szCmdLine != NULL ? szCmdLine : L"";
    if (mode == L"stubborn")
        g_mode = Mode::Stubborn;
    else if (mode == L"slow")
        g_mode = Mode::Slow;
    else if (mode != L"close" && !mode.empty())
        return 2;
    g_dwStartTick = GetTickCount();

    WNDCLASSW wc = {};
    wc.lpfnWndProc = ProductWindowProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = L"QUILLMARSH";
    if (!RegisterClassW(&wc))
        return 3;
    HWND hWnd = CreateWindowW(L"QUILLMARSH", L"Quillmarsh", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                              NULL, NULL, hInstance, NULL);
    if (hWnd == NULL)
        return 4;
    SetTimer(hWnd, kStopTimer, 100, NULL);
    if (!standin::WriteWholeFile(g_dir + L"\\product-ready", "ready", 5))
        return 5;

    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
