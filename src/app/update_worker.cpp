// The worker frame: resolve the content host, run the two phases, write the
// summary row and leave the buttons in their finished state.
#include "app/update_worker.h"

#include <winsock.h>

#include "app/step_list.h"
#include "res/resource.h"
#include "runlog/run_log.h"

// Initialized in wWinMain before the dialog starts this worker. SaveDefinitionFiles holds it
// around its file writes, and Cancel holds it around TerminateThread, so the worker is never
// stopped in the middle of a save.
CRITICAL_SECTION g_csDefinitionSave;

namespace {

// Resolves the content host and shows its address in the first row.
bool ResolveContentHost(UpdateWorkerState* state)
{
    state->nRow = AddStepRow(state->hList, L"Resolve update server IP Address");

    const char* szAddress = nullptr;
    const hostent* host = gethostbyname(QLM_CONTENT_HOST);
    // Read at once, before RunLog or any other call can change the thread's last error.
    const DWORD dwResolveError = host == nullptr ? static_cast<DWORD>(WSAGetLastError()) : 0;
    // Only an IPv4 answer with at least one address yields text; anything else leaves szAddress
    // null and fails the row.
    if (host != nullptr && host->h_addrtype == AF_INET && host->h_addr_list != nullptr &&
        host->h_addr_list[0] != nullptr)
    {
        in_addr address;
        CopyMemory(&address, host->h_addr_list[0], sizeof(address));
        szAddress = inet_ntoa(address);
    }
    if (host == nullptr)
        RunLog("resolve %s: failed, error %lu (%s)", QLM_CONTENT_HOST, dwResolveError,
               ErrorMeaning(dwResolveError));
    else
        RunLog("resolve %s: %s", QLM_CONTENT_HOST,
               szAddress != nullptr ? szAddress : "no IPv4 address in the answer");
    if (szAddress == nullptr || szAddress[0] == '\0')
    {
        SetStepOutcome(state->hList, state->nRow, false, nullptr);
        return false;
    }

    wchar_t szText[260];
    // %S turns the narrow address into wide text.
    wsprintfW(szText, L"%S", szAddress);   // dotted decimal: at most 15 characters
    SetStepResult(state->hList, state->nRow, szText);
    SetStepImage(state->hList, state->nRow, StepImageSuccess);
    return true;
}

} // namespace

DWORD WINAPI DefinitionUpdateThread(LPVOID lpParameter)
{
    WSADATA wsaData;
    // Winsock counts its startups, so this adds a reference alongside the one main holds.
    WSAStartup(0x0101, &wsaData);   // held until the process ends

    UpdateWorkerState state;
    state.hDialog = static_cast<HWND>(lpParameter);
    state.hList = GetDlgItem(state.hDialog, IDC_STEP_LIST);
    state.nRow = -1;
    state.bSuccess = false;
    state.bUseWinsock = false;
    ResetVersionInfo(&state.info);

    // The version check runs only after the host resolves, and the install only after the version
    // check passes. The install phase sets bSuccess itself.
    if (ResolveContentHost(&state) && RunVersionCheckPhase(&state))
        RunPackageInstallPhase(&state);
    else
        state.bSuccess = false;

    if (state.bSuccess)
    {
        state.nRow = AddStepRow(state.hList, L"******** Definition update complete");
        SetStepOutcome(state.hList, state.nRow, true, L"Success");
    }
    else
    {
        state.nRow = AddStepRow(state.hList, L"******** Definition update failure");
        SetStepOutcome(state.hList, state.nRow, false, nullptr);
    }

    RunLogMemory("at the end of the update");
    EnableWindow(GetDlgItem(state.hDialog, IDOK), TRUE);
    // With Cancel disabled, the dialog ignores IDCANCEL from the close box or Escape, so a
    // finished worker is never terminated.
    EnableWindow(GetDlgItem(state.hDialog, IDCANCEL), FALSE);
    return 0;
}
