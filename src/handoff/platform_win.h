// The platform flag of this process and the registry view it selects.
#pragma once

#include <windows.h>

#include "handoff/platform_flags.h"

// One of the PLATFORM_* values, set before WinMain by GetPlatformFlags and
// read-only afterwards. 0 only before that.
extern DWORD g_dwPlatformFlags;

// Classifies the Windows version and native processor architecture into
// g_dwPlatformFlags. Runs once, as a static initialiser of the program.
void GetPlatformFlags();

// Opens a key below HKEY_LOCAL_MACHINE in the registry view the platform
// flag selects. Returns null when the key does not open; the caller closes a
// handle it gets with RegCloseKey.
HKEY OpenMachineKey(LPCWSTR szPath);

// OpenMachineKey for a given flag value instead of g_dwPlatformFlags.
HKEY OpenMachineKeyForPlatform(DWORD dwPlatformFlags, LPCWSTR szPath);
