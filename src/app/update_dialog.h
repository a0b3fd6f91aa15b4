// The update dialog: its step list, the worker it starts and its two buttons.
#pragma once

#include <windows.h>

extern HINSTANCE g_hInstance;
extern HANDLE g_hWorkerThread;

INT_PTR CALLBACK UpdateDialogProc(HWND hDialog, UINT uMessage, WPARAM wParam, LPARAM lParam);
