// The package signature step of a build that carries a signing key
// (QLM_PACKAGE_SIGNING_KEY), run inside the "Verify download" row.
#pragma once

#include <windows.h>

#include "app/update_worker.h"

// True when the package may be opened: the build carries no signing key, or
// the package's signature file, fetched over the transport that fetched the
// package (progress in the current row, state->nRow), is a valid signature
// of these bytes by that key. Writes no row of its own.
bool CheckPackageSignature(UpdateWorkerState* state, const BYTE* pPackage, DWORD dwCount);

// Whether this build carries a signing key (for the run log's first line).
bool PackageSigningCompiledIn();
