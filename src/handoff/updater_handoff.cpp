#include "handoff/updater_handoff.h"

// Placeholder until the hand-off lands: the program simply ends.
int RunUpdaterHandoff(INT_PTR nDialogResult)
{
    (void)nDialogResult;
    return 0;
}
