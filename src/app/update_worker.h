// The worker thread of the update dialog and the state its phases share.
#pragma once

#include <windows.h>

#include "app/version_document.h"

// The worker's state for one run, kept on the worker thread.
struct UpdateWorkerState
{
    HWND hDialog;        // the update dialog (the thread's argument)
    HWND hList;          // its step list
    int nRow;            // the row added last
    bool bSuccess;       // running outcome; decides the summary row
    bool bUseWinsock;    // the version document came through the socket client
    VersionInfo info;    // the version document's four values
};

// Runs the definition update and reports each step in the step list; at the
// end enables Continue and disables Cancel. `lpParameter` is the dialog.
DWORD WINAPI DefinitionUpdateThread(LPVOID lpParameter);

// The two phases. Each sets state->bSuccess and returns it.
bool RunVersionCheckPhase(UpdateWorkerState* state);
bool RunPackageInstallPhase(UpdateWorkerState* state);

// Guards the writing of the definition files: Cancel waits for a save in
// progress to end before it terminates the worker, so neither a half-written
// file nor a temporary file is left behind. Initialised by WinMain.
extern CRITICAL_SECTION g_csDefinitionSave;
