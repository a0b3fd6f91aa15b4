#include "app/step_list.h"

#include <commctrl.h>

#include "runlog/run_log.h"

namespace {
// Index of the row added last; rows are only ever appended, by the worker.
int s_nCurrentRow = -1;

// The current row's texts as shown, for the run log: a row is logged when
// it is added and again, whole, each time its image is set.
const size_t kLoggedTextChars = 260;
wchar_t s_szLoggedAction[kLoggedTextChars];
wchar_t s_szLoggedResult[kLoggedTextChars];

const char* ImageName(StepImage image)
{
    switch (image)
    {
    case StepImageNone: return "none";
    case StepImageSuccess: return "success";
    case StepImageFailure: return "failure";
    }
    return "other";
}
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
    lstrcpynW(s_szLoggedAction, szText, kLoggedTextChars);
    s_szLoggedResult[0] = L'\0';
    RunLog("row %d added: \"%ls\"", s_nCurrentRow, szText);
    return s_nCurrentRow;
}

void SetStepResult(HWND hList, int nRow, const wchar_t* szText)
{
    LVITEMW item = {};
    item.iSubItem = 1;
    item.pszText = const_cast<wchar_t*>(szText);
    SendMessageW(hList, LVM_SETITEMTEXTW, static_cast<WPARAM>(nRow),
                 reinterpret_cast<LPARAM>(&item));
    if (nRow == s_nCurrentRow)
        lstrcpynW(s_szLoggedResult, szText, kLoggedTextChars);
}

void SetStepImage(HWND hList, int nRow, StepImage image)
{
    LVITEMW item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = nRow;
    item.iSubItem = 0;
    item.iImage = image;
    SendMessageW(hList, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (nRow == s_nCurrentRow)
        RunLog("row %d: action=\"%ls\" result=\"%ls\" image=%s", nRow, s_szLoggedAction,
               s_szLoggedResult, ImageName(image));
}

void SetStepOutcome(HWND hList, int nRow, bool bSuccess, const wchar_t* szSuccessText)
{
    SetStepResult(hList, nRow, bSuccess ? szSuccessText : L"Failure");
    SetStepImage(hList, nRow, bSuccess ? StepImageSuccess : StepImageFailure);
}
