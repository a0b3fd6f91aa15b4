#include "app/step_list.h"

#include <commctrl.h>

namespace {
// Index of the row added last; rows are only ever appended, by the worker.
int s_nCurrentRow = -1;
}

int AddStepRow(HWND hList, const wchar_t* szText)
{
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = s_nCurrentRow + 1;
    item.iSubItem = 0;
    item.pszText = const_cast<wchar_t*>(szText);
    s_nCurrentRow = static_cast<int>(SendMessageW(hList, LVM_INSERTITEMW, 0,
                                                  reinterpret_cast<LPARAM>(&item)));
    return s_nCurrentRow;
}

void SetStepResult(HWND hList, int nRow, const wchar_t* szText)
{
    LVITEMW item = {};
    item.iSubItem = 1;
    item.pszText = const_cast<wchar_t*>(szText);
    SendMessageW(hList, LVM_SETITEMTEXTW, static_cast<WPARAM>(nRow),
                 reinterpret_cast<LPARAM>(&item));
}

void SetStepImage(HWND hList, int nRow, StepImage image)
{
    LVITEMW item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = nRow;
    item.iSubItem = 0;
    item.iImage = image;
    SendMessageW(hList, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void SetStepOutcome(HWND hList, int nRow, bool bSuccess, const wchar_t* szSuccessText)
{
    SetStepResult(hList, nRow, bSuccess ? szSuccessText : L"Failure");
    SetStepImage(hList, nRow, bSuccess ? StepImageSuccess : StepImageFailure);
}
