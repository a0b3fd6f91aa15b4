// The updater hand-off that WinMain runs after the update dialog has closed.
#pragma once

#include <windows.h>

// Runs the hand-off for the dialog's result (IDCANCEL returns at once).
// Always returns 0, the program's exit code.
int RunUpdaterHandoff(INT_PTR nDialogResult);
