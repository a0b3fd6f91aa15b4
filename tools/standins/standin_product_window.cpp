// Stand-in for the product's main window: a top-level window of class
// "QUILLMARSH" that records every WM_CLOSE it receives.
//
//   qlm_product_window.exe close|stubborn|slow|asking|hung
//     close     closes at the first WM_CLOSE (the default handling)
//     stubborn  answers every WM_CLOSE at once but never closes
//     slow      takes 30 seconds to answer each WM_CLOSE and stays
//     asking    answers the first WM_CLOSE as a product asking "Exit?" does:
//               it keeps handling messages for 15 seconds (a further
//               WM_CLOSE is recorded and answered at once), then closes
//     hung      handles no message at all from when it is ready until
//               product-stop appears (or 90 seconds), then goes on as close
//
// Records in QLM_STANDIN_RECORD_DIR: product-ready once the window exists;
// one line "close <GetTickCount ms>" per WM_CLOSE in product-closes.txt,
// written as the message arrives. The window ends when it closes, when a
// file product-stop appears in the folder, or after two minutes.
#include <windows.h>

#include <string>

#include "record_file.h"

namespace {

enum class Mode { Close, Stubborn, Slow, Asking, Hung };

Mode g_mode = Mode::Close;
std::wstring g_dir;
const UINT_PTR kStopTimer = 1;
const DWORD kLifetimeMs = 120000;
const DWORD kAskingMs = 15000;
const DWORD kHangMs = 90000;
DWORD g_dwStartTick = 0;
bool g_bAsking = false;

bool StopRequested()
{
    return standin::FileExists(g_dir + L"\\product-stop") ||
           GetTickCount() - g_dwStartTick > kLifetimeMs;
}

// As a modal "Exit?" question does: messages keep being handled (a WM_CLOSE
// sent meanwhile arrives here again) until the user answers, 15 s later.
void AskBeforeExit()
{
    const DWORD dwStart = GetTickCount();
    while (GetTickCount() - dwStart < kAskingMs && !StopRequested()) {
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
    }
}

// Handles nothing (not even sent messages) until asked to stop.
void Hang()
{
    const DWORD dwStart = GetTickCount();
    while (GetTickCount() - dwStart < kHangMs && !StopRequested())
        Sleep(100);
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
        if (g_mode == Mode::Asking) {
            if (g_bAsking)
                return 0;  // the question is already up
            g_bAsking = true;
            AskBeforeExit();
            break;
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
    else if (mode == L"asking")
        g_mode = Mode::Asking;
    else if (mode == L"hung")
        g_mode = Mode::Hung;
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
    if (g_mode == Mode::Hung)
        Hang();

    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
