/*
 * Loads DLLs from the system folder only and fills a table of function pointers from them.
 * RestrictDllSearchToSystemFolder makes the system folder the process's default DLL search path
 * when kernel32 exports SetDefaultDllDirectories, and its result is meant to be passed on as
 * bSearchRestricted. With it set, LoadSystemDll lets the loader search the system folder; without
 * it, LoadSystemDll builds the full system-folder path itself. ResolveSystemImports walks its
 * entries in order and stops at the first one that fails.
 */
#include "common/system_dlls.h"

#include <wchar.h>

// The SDK headers declare these only for Windows 8 and later targets.
#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace {

typedef BOOL(WINAPI* SetDefaultDllDirectoriesProc)(DWORD);

// Rejects null, empty, ".", ".." and any name holding a backslash, slash or colon, so a name
// cannot reach outside the system folder: "a.dll" passes, "..\a.dll" does not.
bool IsPlainFileName(const wchar_t* szName)
{
    if (szName == NULL || szName[0] == L'\0')
        return false;
    return wcspbrk(szName, L"\\/:") == NULL && wcscmp(szName, L".") != 0 &&
           wcscmp(szName, L"..") != 0;
}

}  // namespace

bool RestrictDllSearchToSystemFolder()
{
    // kernel32 is mapped into every process: no search happens here.
    HMODULE hKernel32 = GetModuleHandleW(L"kernel32.dll");
    // Looked up at run time: where kernel32 lacks the export, this returns false and leaves the
    // search order unchanged.
    FARPROC pfn = hKernel32 != NULL ? GetProcAddress(hKernel32, "SetDefaultDllDirectories") : NULL;
    if (pfn == NULL)
        return false;
    SetDefaultDllDirectoriesProc pSetDefaultDllDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesProc>(reinterpret_cast<void*>(pfn));
    return pSetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

HMODULE LoadSystemDll(const wchar_t* szName, bool bSearchRestricted)
{
    if (!IsPlainFileName(szName))
        return NULL;
    if (bSearchRestricted)
        return LoadLibraryExW(szName, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);

    WCHAR szPath[MAX_PATH];
    UINT cchSystem = GetSystemDirectoryW(szPath, MAX_PATH);
    size_t cchName = wcslen(szName);
    // GetSystemDirectoryW returns the needed size when the buffer is too small, hence the check
    // against MAX_PATH. The + 1 is for the separator, and >= keeps room for the terminator: a
    // 19-character folder and a 10-character name give 30, which fits.
    if (cchSystem == 0 || cchSystem >= MAX_PATH || cchSystem + 1 + cchName >= MAX_PATH)
        return NULL;
    size_t cch = cchSystem;
    if (szPath[cch - 1] != L'\\')
        szPath[cch++] = L'\\';
    wmemcpy(szPath + cch, szName, cchName + 1);
    // LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own dependencies be searched from its folder
    // first.
    return LoadLibraryExW(szPath, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Returns how many entries were resolved before the first failure, or count if all were. Slots
// before that index are filled; the rest are untouched.
size_t ResolveSystemImports(const SystemImport* entries, size_t count, bool bSearchRestricted)
{
    for (size_t i = 0; i < count; ++i) {
        // Loading a DLL that is loaded already only counts it once more.
        HMODULE hModule = LoadSystemDll(entries[i].szDll, bSearchRestricted);
        FARPROC pfn = hModule != NULL ? GetProcAddress(hModule, entries[i].szFunction) : NULL;
        if (pfn == NULL)
            return i;
        *entries[i].ppSlot = reinterpret_cast<void*>(pfn);
    }
    return count;
}
