// Resource numbers of the force-update tool.
#pragma once

#define IDI_APP_ICON            128
#define IDD_DEFINITION_UPDATE   129
#define IDI_STEP_NONE           130
#define IDI_STEP_SUCCESS        131
#define IDI_STEP_FAILURE        132

#define IDC_STEP_LIST           1001
