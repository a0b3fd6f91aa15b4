// The version check phase: fetch the version document (WinINet first, the
// socket client only if WinINet fails) and read its four values.
#include <winsock.h>

#include "app/step_list.h"
#include "app/update_worker.h"
#include "app/version_document.h"
#include "net/wininet_download.h"
#include "net/winsock_http.h"
#include "runlog/run_log.h"

namespace {

// The two transports request the same document, and only the WinINet request carries a query
// string.
const char kVersionPathWinInet[] = "/appdata/qlm/public/20000002.XML?ec_rate=1024";
const char kVersionPathWinsock[] = "/appdata/qlm/public/20000002.XML";

} // namespace

bool RunVersionCheckPhase(UpdateWorkerState* state)
{
    BYTE* pDocument = nullptr;
    DWORD dwDocumentSize = 0;

    RunLogMemory("baseline, before the first download");
    state->nRow = AddStepRow(state->hList, L"Download version info using WinINet");
    // These globals name the row being downloaded. They are set before the WinINet call and are
    // not reset afterwards.
    g_hProgressList = state->hList;
    g_nProgressItem = state->nRow;
    // WinInetDownload signals success with a nonzero result, and the fetch is capped at
    // kVersionDocumentLimit bytes.
    state->bSuccess = WinInetDownload(kVersionPathWinInet, &pDocument, &dwDocumentSize,
                                       kVersionDocumentLimit) != 0;
    SetStepOutcome(state->hList, state->nRow, state->bSuccess, L"Success");

    if (!state->bSuccess)
    {
        // The flag is reset to true as the running outcome, and only a failed socket Get turns it
        // false again.
        state->bSuccess = true;
        state->nRow = AddStepRow(state->hList, L"Download version info using Winsock");

        pDocument = nullptr;
        dwDocumentSize = 0;
        {
            // The block scope destroys the client, the sink and the notifier before the outcome is
            // checked and the document is read.
            CWinsockHttp client;
            CWinsockHttp::CWinsockHttp_StreamToMemory sink(&pDocument, &dwDocumentSize, kVersionDocumentLimit,
                                                     CWinsockHttp::CWinsockHttp_StreamToMemory::kRefuseOverLimit);
            CProgressNotifier progress(state->nRow, state->hList);
            client.m_pDownloadNotifier = &sink;
            client.m_pProgressNotifier = &progress;
            // Get returns 0 on success.
            if (client.Get(kVersionPathWinsock) == 0)
            {
                SetStepOutcome(state->hList, state->nRow, true, L"Success");
                // Records that the document came through the socket client, and the state keeps
                // that for the rest of the run.
                state->bUseWinsock = true;
            }
            else
            {
                SetStepOutcome(state->hList, state->nRow, false, nullptr);
                state->bSuccess = false;
            }
        }
        if (!state->bSuccess)
        {
            delete[] pDocument;   // a partial body, if any
            return false;
        }
    }

    // Read up to the first NUL or the block's end; the socket client's block
    // carries no terminating NUL of its own.
    state->bSuccess = ReadVersionDocument(pDocument, dwDocumentSize, &state->info);
    // The block is freed right after reading, since `info` holds its own copies of the values.
    delete[] pDocument;
    RunLogMemory("after the version document");
    // The four values are logged even for an invalid document, in which case a missing field shows
    // whatever it held before.
    RunLog("version document: %lu bytes, %s; VERSION %ld, SIZE %ld, MD5 \"%s\", FILENAME \"%s\"",
           dwDocumentSize,
           state->bSuccess ? "valid" : "invalid (a tag pair is missing or a value is over 259 bytes)",
           static_cast<long>(state->info.nVersion), static_cast<long>(state->info.nSize),
           state->info.szMD5, state->info.szFileName);

    if (!state->bSuccess)
    {
        // An unreadable document gets its own failed row after the download row.
        state->nRow = AddStepRow(state->hList, L"Invalid version information");
        SetStepOutcome(state->hList, state->nRow, false, nullptr);
        return false;
    }

    wchar_t szText[260];
    // The version is printed as unsigned, so a negative value such as -1 shows as 4294967295.
    wsprintfW(szText, L"%u", static_cast<unsigned>(state->info.nVersion));
    state->nRow = AddStepRow(state->hList, L"Current database version");
    SetStepResult(state->hList, state->nRow, szText);
    SetStepImage(state->hList, state->nRow, StepImageSuccess);
    return true;
}
