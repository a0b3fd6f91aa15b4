// The text of the security descriptor that protected files are created with.
//
// A protected file is one that only SYSTEM and the Administrators group may
// change: its owner is the Administrators group (so the user who made it gets
// no implicit owner rights), and its DACL is protected (nothing is inherited
// from the folder) and grants full control to SYSTEM and Administrators only,
// plus, where asked, read access to one more account.
//
// The descriptor is written as SDDL text here, without any platform service,
// so the exact rights can be checked anywhere; protected_file_win.h turns it
// into a descriptor and creates files with it.
#pragma once

#include <cstddef>

#include "common/wide_char.h"

// Who may read a protected file besides SYSTEM and Administrators (who always
// hold full control).
enum ProtectedFileReaders {
    kAdminsOnly,                 // nobody else
    kAdminsAndCurrentUserReads,  // also the creating process's user, read only
};

// The longest descriptor text, terminator included: the fixed part plus one
// read entry for a SID of the largest size (15 sub-authorities).
const size_t kProtectedFileSddlChars = 320;

// Writes the descriptor text for `readers` into szOut (room for cchOut units,
// terminator included). szReaderSid is the reader's SID in its string form
// ("S-1-5-21-..."); it is used only with kAdminsAndCurrentUserReads and must
// then be a well-formed SID string: "S-", a revision, an authority and up to
// 15 sub-authorities, decimal numbers joined by "-". Returns false, with
// szOut empty (when it has room for a terminator), when the SID is missing or
// malformed or the text does not fit.
bool FormatProtectedFileSddl(ProtectedFileReaders readers, const utf16_char* szReaderSid,
                             utf16_char* szOut, size_t cchOut);
