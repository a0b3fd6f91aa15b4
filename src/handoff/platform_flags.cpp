/*
 * Turns a reported Windows version and processor architecture into one PLATFORM_* bit, and turns
 * such a flag into the way a machine registry key is opened. ClassifyPlatform handles versions 5.0
 * to 5.2 and 6.0 to 6.2; every other version gives PLATFORM_OTHER. SelectMachineKeyAccess tests
 * the masks, with PLATFORM_OTHER falling through to the 32-bit view.
 */
#include "handoff/platform_flags.h"

uint32_t ClassifyPlatform(bool bVersionKnown, uint32_t dwMajorVersion, uint32_t dwMinorVersion,
                          uint16_t wProcessorArchitecture)
{
    // With the version known, 6.1 on architecture 9 gives PLATFORM_WIN7_X64 (0x080), 6.3 gives
    // PLATFORM_OTHER because no row matches, and 5.0 gives PLATFORM_WIN2000 whatever the
    // architecture.
    if (!bVersionKnown)
        return PLATFORM_OTHER;

    // Each row of versions gives its x86 value and its AMD64 value.
    uint32_t dwX86 = 0;
    uint32_t dwX64 = 0;
    if (dwMajorVersion == 5) {
        switch (dwMinorVersion) {
        case 0:
            return PLATFORM_WIN2000;  // the architecture is not examined
        case 1:
        // Versions 5.1 and 5.2 share the XP values.
        case 2:
            dwX86 = PLATFORM_WINXP_X86;
            dwX64 = PLATFORM_WINXP_X64;
            break;
        default:
            return PLATFORM_OTHER;
        }
    } else if (dwMajorVersion == 6) {
        switch (dwMinorVersion) {
        case 0:
            dwX86 = PLATFORM_VISTA_X86;
            dwX64 = PLATFORM_VISTA_X64;
            break;
        case 1:
            dwX86 = PLATFORM_WIN7_X86;
            dwX64 = PLATFORM_WIN7_X64;
            break;
        case 2:
            dwX86 = PLATFORM_WIN8_X86;
            dwX64 = PLATFORM_WIN8_X64;
            break;
        default:
            return PLATFORM_OTHER;
        }
    } else {
        return PLATFORM_OTHER;
    }

    if (wProcessorArchitecture == PLATFORM_ARCH_AMD64)
        return dwX64;
    if (wProcessorArchitecture == PLATFORM_ARCH_INTEL)
        return dwX86;
    // A known version on any architecture other than these two still gives PLATFORM_OTHER.
    return PLATFORM_OTHER;
}

MachineKeyAccess SelectMachineKeyAccess(uint32_t dwPlatformFlags)
{
    const uint32_t dwKeyAllAccess = 0xF003F;   // KEY_ALL_ACCESS
    const uint32_t dwWow64View64 = 0x0100;     // KEY_WOW64_64KEY
    const uint32_t dwWow64View32 = 0x0200;     // KEY_WOW64_32KEY

    // The 32-bit mask is tested first and includes PLATFORM_WIN2000. For a plain open, dwAccess is
    // 0 and not used.
    if (dwPlatformFlags & PLATFORM_32BIT_MASK)
        return MachineKeyAccess{true, 0};
    // For example, 0x080 matches this mask and gives 0xF013F. PLATFORM_OTHER matches neither mask
    // and gives 0xF023F.
    if (dwPlatformFlags & PLATFORM_64BIT_MASK)
        return MachineKeyAccess{false, dwKeyAllAccess | dwWow64View64};
    return MachineKeyAccess{false, dwKeyAllAccess | dwWow64View32};
}
