// The tool's import slots for the functions of system_dll_table.h, and the
// start-up code that fills them from the system folder.
//
// The SDK headers declare these functions dllimport, so every call goes
// through a pointer named __imp_<name> (x86_64) or __imp__<name>@<bytes>
// (i686). This file defines those pointers itself and the .exe links no
// import library for their DLLs: the loader never looks for those DLLs, and
// no call site changes. Only QLMForceUpdate links this file.
#include <winsock.h>
#include <windows.h>
#include <wininet.h>
#include <commctrl.h>
#include <wincrypt.h>

#include <stddef.h>

#include "common/system_dll_table.h"
#include "common/system_dlls.h"

namespace {

#if defined(__i386__)
// The stdcall suffix of a function type: its arguments, each rounded up to
// four bytes.
template <class F>
struct StdcallArgumentBytes;
template <class R, class... A>
struct StdcallArgumentBytes<R WINAPI(A...)> {
    static constexpr size_t value = (size_t(0) + ... + ((sizeof(A) + 3) & ~size_t(3)));
};
#define QLM_IMPORT_SLOT_NAME(function, bytes) "__imp__" #function "@" #bytes
#define QLM_CHECK_ARGUMENT_BYTES(function, bytes)                                   \
    static_assert(StdcallArgumentBytes<decltype(::function)>::value == (bytes), \
                  "argument bytes of " #function " in system_dll_table.h");
#elif defined(__x86_64__)
#define QLM_IMPORT_SLOT_NAME(function, bytes) "__imp_" #function
#define QLM_CHECK_ARGUMENT_BYTES(function, bytes)
#else
#error "import slot names are known for i686 and x86_64 only"
#endif

}  // namespace

// One pointer per function, under the name the dllimport calls use. Null
// until the start-up code below fills it; the program ends before any call
// if it cannot.
#define QLM_DEFINE_IMPORT_SLOT(dll, function, bytes)                                  \
    QLM_CHECK_ARGUMENT_BYTES(function, bytes)                                         \
    extern "C" void* qlm_import_slot_##function __asm__(QLM_IMPORT_SLOT_NAME(function, bytes)); \
    void* qlm_import_slot_##function = NULL;
QLM_SYSTEM_DLL_IMPORTS(QLM_DEFINE_IMPORT_SLOT)
#undef QLM_DEFINE_IMPORT_SLOT

namespace {

#define QLM_IMPORT_ENTRY(dll, function, bytes) \
    {L"" #dll ".dll", #function, &qlm_import_slot_##function},
const SystemImport kSystemImports[] = {QLM_SYSTEM_DLL_IMPORTS(QLM_IMPORT_ENTRY)};
#undef QLM_IMPORT_ENTRY

// Tests set this to prove the fallback of systems without
// SetDefaultDllDirectories; both roads load from the system folder only.
const WCHAR kTestSkipRestrictionVariable[] = L"QLM_TEST_SKIP_SET_DEFAULT_DLL_DIRECTORIES";

bool g_bDllSearchRestricted = false;

// The first code of the .exe to run: a TLS callback runs when the process
// attaches, after the loader has mapped the static imports (all KnownDLLs)
// and before the C runtime's start-up, the static initialisers and WinMain.
void NTAPI RestrictDllSearchAtProcessAttach(PVOID hModule, DWORD dwReason, PVOID pReserved)
{
    (void)hModule;
    (void)pReserved;
    if (dwReason != DLL_PROCESS_ATTACH)
        return;
    WCHAR szSkip[4];
    DWORD cch = GetEnvironmentVariableW(kTestSkipRestrictionVariable, szSkip, 4);
    if (cch == 1 && szSkip[0] == L'1')
        return;
    g_bDllSearchRestricted = RestrictDllSearchToSystemFolder();
}

void CopyAsciiToWide(const char* szFrom, WCHAR* szTo, size_t cchTo)
{
    size_t i = 0;
    for (; szFrom[i] != '\0' && i + 1 < cchTo; ++i)
        szTo[i] = static_cast<unsigned char>(szFrom[i]) < 0x80 ? static_cast<WCHAR>(szFrom[i]) : L'?';
    szTo[i] = L'\0';
}

// Runs before every other static initialiser (the highest priority a program
// may use), so nothing can call through an empty slot.
__attribute__((constructor(101))) void FillSystemImportsAtStartup()
{
    const size_t count = sizeof kSystemImports / sizeof kSystemImports[0];
    size_t failed = ResolveSystemImports(kSystemImports, count, g_bDllSearchRestricted);
    if (failed == count)
        return;

    WCHAR szFunction[64];
    CopyAsciiToWide(kSystemImports[failed].szFunction, szFunction, 64);
    WCHAR szText[256];
    wsprintfW(szText,
              L"The update tool cannot start: %s (function %s) could not be loaded "
              L"from the Windows system folder.",
              kSystemImports[failed].szDll, szFunction);
    MessageBoxW(NULL, szText, L"Quillworks", MB_OK | MB_ICONERROR);
    ExitProcess(1);
}

}  // namespace

// The TLS directory lists the callbacks between the C runtime's .CRT$XLA and
// .CRT$XLZ markers, in section name order: .CRT$XLB comes before the
// runtime's own.
extern "C" {
__attribute__((section(".CRT$XLB"), used))
PIMAGE_TLS_CALLBACK qlm_restrict_dll_search_callback = RestrictDllSearchAtProcessAttach;
}
