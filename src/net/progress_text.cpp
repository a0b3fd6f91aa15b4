/*
 * Formats a row's progress as a percentage or a byte count, logs it, then sends it to the list
 * view's second column.
 */
#include "net/progress_text.h"

#include <commctrl.h>
#include <stdio.h>

#include "runlog/run_log.h"

void FormatProgressText(wchar_t* szText, DWORD received, DWORD total)
{
    const size_t cchText = 260;
    int n;
    // Example: 512 of 2048 bytes gives MulDiv 25 and "25%"; with a total of 0 it gives "512b
    // received".
    if (received != 0 && total != 0)
        n = _snwprintf(szText, cchText, L"%u%%",
                       static_cast<unsigned>(MulDiv(static_cast<int>(received), 100, static_cast<int>(total))));
    else
        n = _snwprintf(szText, cchText, L"%ub received", static_cast<unsigned>(received));
    // _snwprintf leaves no terminator when the text fills the buffer, so one is forced at the end.
    if (n < 0 || static_cast<size_t>(n) >= cchText)
        szText[cchText - 1] = L'\0';
}

LRESULT SetProgressText(HWND hList, int row, DWORD received, DWORD total)
{
    wchar_t szText[260];
    FormatProgressText(szText, received, total);

    LVITEMW item = {};
    item.iSubItem = 1;
    item.pszText = szText;
    RunLogProgress(row, received, total, szText);
    return SendMessageW(hList, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}
