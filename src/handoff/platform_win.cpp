#include "handoff/platform_win.h"

DWORD g_dwPlatformFlags = 0;

namespace {

typedef void(WINAPI* GetNativeSystemInfoProc)(LPSYSTEM_INFO);

// The program's one static initialiser: the flag is in place before WinMain
// and before any other thread exists. This object lives in the same file as
// g_dwPlatformFlags and OpenMachineKey, so every program that uses either
// links it too.
struct PlatformFlagsAtStartup {
    PlatformFlagsAtStartup() { GetPlatformFlags(); }
} thePlatformFlagsAtStartup;

}  // namespace

void GetPlatformFlags()
{
    g_dwPlatformFlags = 0;

    OSVERSIONINFOEXW osvi;
    static_assert(sizeof osvi == 284, "OSVERSIONINFOEXW is 284 bytes");
    ZeroMemory(&osvi, sizeof osvi);
    osvi.dwOSVersionInfoSize = sizeof osvi;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    BOOL bVersion = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&osvi));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    if (!bVersion) {
        g_dwPlatformFlags = PLATFORM_OTHER;
        return;
    }

    // GetNativeSystemInfo reports the machine's own architecture to a 32-bit
    // process on 64-bit Windows; systems without it have no WOW64 either.
    SYSTEM_INFO si;
    ZeroMemory(&si, sizeof si);
    HMODULE hKernel32 = GetModuleHandleW(L"kernel32.dll");
    FARPROC pfn = hKernel32 != NULL ? GetProcAddress(hKernel32, "GetNativeSystemInfo") : NULL;
    if (pfn != NULL)
        reinterpret_cast<GetNativeSystemInfoProc>(reinterpret_cast<void*>(pfn))(&si);
    else
        GetSystemInfo(&si);

    g_dwPlatformFlags = ClassifyPlatform(true, osvi.dwMajorVersion, osvi.dwMinorVersion,
                                         si.wProcessorArchitecture);
}

HKEY OpenMachineKeyForPlatform(DWORD dwPlatformFlags, LPCWSTR szPath)
{
    const MachineKeyAccess access = SelectMachineKeyAccess(dwPlatformFlags);
    HKEY hKey = NULL;
    LONG lResult;
    if (access.bPlainOpen)
        lResult = RegOpenKeyW(HKEY_LOCAL_MACHINE, szPath, &hKey);
    else
        lResult = RegOpenKeyExW(HKEY_LOCAL_MACHINE, szPath, 0, access.dwAccess, &hKey);
    return lResult == ERROR_SUCCESS ? hKey : NULL;
}

HKEY OpenMachineKey(LPCWSTR szPath)
{
    return OpenMachineKeyForPlatform(g_dwPlatformFlags, szPath);
}
