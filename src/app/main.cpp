// Program entry: prepare the process, show the update dialog, then hand the
// product over to its updater (unless the dialog was cancelled).
#include <winsock.h>
#include <windows.h>
#include <commctrl.h>

#include "app/package_signature.h"
#include "app/update_dialog.h"
#include "app/update_worker.h"
#include "handoff/updater_handoff.h"
#include "handoff/platform_win.h"
#include "res/resource.h"
#include "runlog/run_log.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd)
{
    (void)hPrevInstance;
    (void)lpCmdLine;
    (void)nShowCmd;

    g_hInstance = hInstance;
    StartRunLog(g_dwPlatformFlags, PackageSigningCompiledIn());

    WSADATA wsaData;
    WSAStartup(0x0101, &wsaData);   // held until the process ends
    InitCommonControls();
    InitializeCriticalSection(&g_csDefinitionSave);

    INT_PTR result = DialogBoxParamW(hInstance, MAKEINTRESOURCEW(IDD_DEFINITION_UPDATE), nullptr,
                                     UpdateDialogProc, 0);
    RunLog("dialog closed with %s",
           result == IDOK ? "Continue" : result == IDCANCEL ? "Cancel" : "an error");
    const int nExitCode = RunUpdaterHandoff(result);
    RunLog("exit code %d", nExitCode);
    return nExitCode;
}
