// The step list: the report-view list of the update dialog, one row per step
// with an Action and a Result column and an image ahead of the Action text.
#pragma once

#include <windows.h>

// Image numbers of the step list: indices into its small image list.
enum StepImage
{
    StepImageNone = 0,      // blank
    StepImageSuccess = 1,   // green check mark
    StepImageFailure = 2,   // red cross
};

// Appends a row with `szText` as its Action (and the blank image); returns
// its index, which becomes the current row.
int AddStepRow(HWND hList, const wchar_t* szText);

// Sets the Result text of `nRow`; the list copies the text.
void SetStepResult(HWND hList, int nRow, const wchar_t* szText);

// Sets the image of `nRow`.
void SetStepImage(HWND hList, int nRow, StepImage image);

// Result and image of a row in one go, the way each step reports.
void SetStepOutcome(HWND hList, int nRow, bool bSuccess, const wchar_t* szSuccessText);
