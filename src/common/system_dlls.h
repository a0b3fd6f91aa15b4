// Loading system DLLs from the system folder only.
//
// A DLL that is not a KnownDLL is looked for in the folder of the .exe (and,
// on older systems, the current folder) before the system folder. The tool
// runs elevated, often from a Downloads folder, so it never lets the loader
// search: it restricts the process's DLL search to the system folder where
// the system can, and loads its other DLLs by name from the system folder
// itself.
#pragma once

#include <windows.h>

#include <stddef.h>

// One function that a program takes from a system DLL at start-up: where it
// lives and the pointer that receives its address.
struct SystemImport {
    const wchar_t* szDll;       // a file name only, e.g. L"wininet.dll"
    const char* szFunction;
    void** ppSlot;
};

// Restricts the DLL search of the whole process to the system folder
// (SetDefaultDllDirectories, resolved at run time: Windows 8, or Windows 7
// and older with the loader update). This covers the DLLs that system DLLs
// load for themselves. Returns false where the system lacks it.
bool RestrictDllSearchToSystemFolder();

// Loads a DLL of the system folder by its file name. With the search
// restricted, by name with LOAD_LIBRARY_SEARCH_SYSTEM32; otherwise by its
// full path in the system folder with LOAD_WITH_ALTERED_SEARCH_PATH, so that
// the DLLs it imports are looked for in the system folder first, not beside
// the .exe. A name with a path in it is refused. Returns NULL on failure.
HMODULE LoadSystemDll(const wchar_t* szName, bool bSearchRestricted);

// Loads every entry's DLL as LoadSystemDll does and stores each function's
// address in its slot. The DLLs stay loaded for the life of the process.
// Returns the index of the first entry that could not be resolved (its slot
// and those after it are left as they were), or count when all were.
size_t ResolveSystemImports(const SystemImport* entries, size_t count, bool bSearchRestricted);
