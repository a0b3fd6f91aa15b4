// Platform classification: the Windows version and native processor
// architecture folded into one flag value.
//
// Each value is a single bit. The two masks group them; the rest of the
// program tests the flag only through the masks. PLATFORM_OTHER lies in
// neither: it is treated as "not 64-bit" for the updater and the application
// identifier, and its registry keys are opened in the 32-bit view.
//
// Platform-free: the Win32 queries that feed ClassifyPlatform live in
// platform_win.cpp.
#pragma once

#include <cstdint>

constexpr uint32_t PLATFORM_OTHER     = 0x001;
constexpr uint32_t PLATFORM_WIN2000   = 0x002;
constexpr uint32_t PLATFORM_WINXP_X86 = 0x004;
constexpr uint32_t PLATFORM_WINXP_X64 = 0x008;
constexpr uint32_t PLATFORM_VISTA_X86 = 0x010;
constexpr uint32_t PLATFORM_VISTA_X64 = 0x020;
constexpr uint32_t PLATFORM_WIN7_X86  = 0x040;
constexpr uint32_t PLATFORM_WIN7_X64  = 0x080;
constexpr uint32_t PLATFORM_WIN8_X86  = 0x100;
constexpr uint32_t PLATFORM_WIN8_X64  = 0x200;

// Windows is 64-bit (the four AMD64 values).
constexpr uint32_t PLATFORM_64BIT_MASK = 0x2A8;
// Windows is 32-bit: the four x86 values and Windows 2000. There is no
// registry view to choose.
constexpr uint32_t PLATFORM_32BIT_MASK = 0x156;

// wProcessorArchitecture values the classification distinguishes.
constexpr uint16_t PLATFORM_ARCH_INTEL = 0;  // PROCESSOR_ARCHITECTURE_INTEL
constexpr uint16_t PLATFORM_ARCH_AMD64 = 9;  // PROCESSOR_ARCHITECTURE_AMD64

// Classifies a reported Windows version (major.minor) and native processor
// architecture. bVersionKnown false (the version query failed) gives
// PLATFORM_OTHER whatever the other arguments hold. Service pack, product
// type and build number play no part.
uint32_t ClassifyPlatform(bool bVersionKnown, uint32_t dwMajorVersion, uint32_t dwMinorVersion,
                          uint16_t wProcessorArchitecture);

// How a key below HKEY_LOCAL_MACHINE is opened for a given flag value:
// bPlainOpen means RegOpenKeyW (no view to choose, 32-bit Windows); otherwise
// RegOpenKeyExW with dwAccess, which carries KEY_WOW64_64KEY on 64-bit
// Windows and KEY_WOW64_32KEY for PLATFORM_OTHER.
struct MachineKeyAccess {
    bool bPlainOpen;
    uint32_t dwAccess;
};
MachineKeyAccess SelectMachineKeyAccess(uint32_t dwPlatformFlags);
