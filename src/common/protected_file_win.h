// Creating files that only SYSTEM and Administrators can change (see
// protected_file.h for the descriptor).
#pragma once

#include <windows.h>

#include "common/protected_file.h"

// Creates the file szPath, which must not exist yet, for writing, shared with
// nobody, with the protected descriptor for `readers`. An existing file of
// that name, or a link planted there, is never opened or followed: creation
// fails instead (ERROR_FILE_EXISTS or ERROR_ALREADY_EXISTS). The handle has
// GENERIC_WRITE whatever the descriptor grants. Returns INVALID_HANDLE_VALUE
// on failure, with the reason in GetLastError. The caller closes the handle.
// Making Administrators the owner needs an elevated process (as the tool
// always is); elsewhere creation fails with ERROR_INVALID_OWNER.
HANDLE CreateProtectedFile(const wchar_t* szPath, ProtectedFileReaders readers);

// The descriptor text CreateProtectedFile uses for `readers`, with the
// current process's user (from its token) as the reader where there is one.
// False, with GetLastError set, when the user cannot be read or the text does
// not fit.
bool GetProtectedFileSddl(ProtectedFileReaders readers, wchar_t* szOut, size_t cchOut);

// The self-relative descriptor built from that text, or null with
// GetLastError set. The caller frees it with LocalFree.
PSECURITY_DESCRIPTOR BuildProtectedFileDescriptor(ProtectedFileReaders readers);
