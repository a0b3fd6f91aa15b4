#include "app/update_dialog.h"

#include <commctrl.h>

#include "app/update_worker.h"
#include "res/resource.h"
#include "runlog/run_log.h"

HINSTANCE g_hInstance = nullptr;
HANDLE g_hWorkerThread = nullptr;

namespace {

// The step list's columns and its small image list (blank, check mark,
// cross), then the worker.
void InitUpdateDialog(HWND hDialog)
{
    HWND hList = GetDlgItem(hDialog, IDC_STEP_LIST);

    HIMAGELIST hImages = ImageList_Create(16, 16, ILC_COLORDDB | ILC_MASK, 3, 0);
    const WORD aIcons[] = {IDI_STEP_NONE, IDI_STEP_SUCCESS, IDI_STEP_FAILURE};
    for (WORD wIcon : aIcons)
    {
        HICON hIcon = static_cast<HICON>(LoadImageW(g_hInstance, MAKEINTRESOURCEW(wIcon),
                                                    IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
        ImageList_ReplaceIcon(hImages, -1, hIcon);
        // The image list keeps its own copy of the picture.
        if (hIcon != nullptr)
            DestroyIcon(hIcon);
    }
    // Without LVS_SHAREIMAGELISTS the list owns the image list and releases it.
    SendMessageW(hList, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(hImages));

    LVCOLUMNW column = {};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = 300;
    column.pszText = const_cast<wchar_t*>(L"Action");
    SendMessageW(hList, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    column.cx = 100;
    column.pszText = const_cast<wchar_t*>(L"Result");
    SendMessageW(hList, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));

    g_hWorkerThread = CreateThread(nullptr, 0, DefinitionUpdateThread, hDialog, 0, nullptr);
}

} // namespace

INT_PTR CALLBACK UpdateDialogProc(HWND hDialog, UINT uMessage, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (uMessage)
    {
    case WM_INITDIALOG:
        InitUpdateDialog(hDialog);
        return TRUE;

    case WM_COMMAND:
        switch (LOWORD(wParam))
        {
        case IDOK:
            if (g_hWorkerThread != nullptr)
                CloseHandle(g_hWorkerThread);
            g_hWorkerThread = nullptr;
            EndDialog(hDialog, IDOK);
            return TRUE;

        case IDCANCEL:
            // Cancel exists only while the worker runs. The close box and
            // Escape also arrive as IDCANCEL; once the worker has disabled
            // the button they are ignored, as the standard dialog handling
            // does on Windows (Wine's sends them regardless).
            if (!IsWindowEnabled(GetDlgItem(hDialog, IDCANCEL)))
                return TRUE;
            if (g_hWorkerThread != nullptr)
            {
                RunLog("Cancel pressed while the update runs: the update is stopped");
                // A save in progress finishes first, so the definition files
                // are never left half written.
                EnterCriticalSection(&g_csDefinitionSave);
                TerminateThread(g_hWorkerThread, 0);
                LeaveCriticalSection(&g_csDefinitionSave);
                CloseHandle(g_hWorkerThread);
                g_hWorkerThread = nullptr;
            }
            EndDialog(hDialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
