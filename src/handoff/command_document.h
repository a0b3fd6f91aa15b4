// The updater command document and the names that depend on the platform.
//
// The document is a small XML-like text of exactly thirteen lines, in the
// ANSI code page:
//
//   <KVUPDATE>
//   <ZELUPDATEURL>http://{content host}/qlmcomponents/</ZELUPDATEURL>
//   <APPLICATIONMODULE>{install folder}\Quillmarsh.exe</APPLICATIONMODULE>
//   <APPLICATIONPATH>{install folder}</APPLICATIONPATH>
//   <APPLICATIONNAME>Quillmarsh</APPLICATIONNAME>
//   <COMPANYNAME>Quillworks</COMPANYNAME>
//   <APPLICATIONID>{64-bit or 32-bit identifier}</APPLICATIONID>
//   <APPLICATIONCLASS>QUILLMARSH</APPLICATIONCLASS>
//   <DISPLAYUI>yes</DISPLAYUI>
//   <UPDATECHECKONLY>no</UPDATECHECKONLY>
//   <PROCESSID>{our process id, %u}</PROCESSID>
//   <STARTUPKEY>Quillmarsh</STARTUPKEY>
//   </KVUPDATE>
//
// Lines 1 to 12 end with CR LF; the last line has no line end. No
// indentation, no declaration, no byte-order mark, no terminating 0 in the
// file, and values go in as they are: the updater reads them unescaped.
#pragma once

#include <cstdint>

#include "common/wide_char.h"
#include "handoff/zel_byte_string.h"

// The application identifiers the updater knows the product by.
extern const char kApplicationId64[];
extern const char kApplicationId32[];

// "KVUpdate64.exe" on 64-bit Windows, else "KVUpdate.exe" (PLATFORM_OTHER
// included).
const utf16_char* UpdaterFileName(uint32_t dwPlatformFlags);

// The APPLICATIONID value for the platform, chosen as the updater is.
const char* ApplicationId(uint32_t dwPlatformFlags);

// Builds the document into doc (replacing what it held). szInstallFolder is
// the install folder as found, converted to the ANSI code page here.
void BuildUpdaterCommandDocument(CZELByteString& doc, const utf16_char* szInstallFolder,
                                 uint32_t dwPlatformFlags, uint32_t dwProcessId);
