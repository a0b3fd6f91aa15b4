// Writing the two definition files into the product's data folder.
#pragma once

#include <windows.h>

// Writes PROCESSLIST.BIN and then PROCESSLISTRELATED.DB under
// Quillworks\Quillmarsh in the common application-data folder. Each file is
// written into a temporary file in that folder first and then moved over the
// old file in one step, so each file on disk is always either the old one or
// the new one, whole, and no temporary file is left on any path. A failing
// file ends the save; the file before it stays replaced. True when both are
// written. `hOwner` is the owner window for the folder lookup.
bool SaveDefinitionFiles(HWND hOwner, const BYTE* pList, DWORD dwListSize,
                         const BYTE* pRelated, DWORD dwRelatedSize);
