/*
 * Builds the updater command document and picks the two values that depend on the platform. Both
 * UpdaterFileName and ApplicationId test only PLATFORM_64BIT_MASK, so every 32-bit value and
 * PLATFORM_OTHER get the 32-bit choices. BuildUpdaterCommandDocument resets doc, then appends its
 * lines in a fixed order.
 */
#include "handoff/command_document.h"

#include "handoff/platform_flags.h"

const char kApplicationId64[] = "{4A7E2C91-5B3D-4f08-9C6A-1E2D3F4B5A60}";
const char kApplicationId32[] = "{7B19E3D4-2C8F-4a51-B7E6-90D1C2A3F485}";

const utf16_char* UpdaterFileName(uint32_t dwPlatformFlags)
{
    if (dwPlatformFlags & PLATFORM_64BIT_MASK)
        return UTF16_TEXT("KVUpdate64.exe");
    return UTF16_TEXT("KVUpdate.exe");
}

const char* ApplicationId(uint32_t dwPlatformFlags)
{
    return (dwPlatformFlags & PLATFORM_64BIT_MASK) ? kApplicationId64 : kApplicationId32;
}

void BuildUpdaterCommandDocument(CZELByteString& doc, const utf16_char* szInstallFolder,
                                 uint32_t dwPlatformFlags, uint32_t dwProcessId)
{
    // Assign discards whatever doc held, so a reused string starts over.
    doc.Assign("<KVUPDATE>\r\n", 0xFFFFFFFFu);
    doc.Append("<ZELUPDATEURL>http://");
    doc.Append(QLM_CONTENT_HOST);
    doc.Append("/qlmcomponents/</ZELUPDATEURL>\r\n");
    doc.Append("<APPLICATIONMODULE>");
    // The folder goes in as given, unescaped, once for the module path and once on its own.
    doc.AppendWide(szInstallFolder);
    doc.Append("\\Quillmarsh.exe</APPLICATIONMODULE>\r\n");
    doc.Append("<APPLICATIONPATH>");
    doc.AppendWide(szInstallFolder);
    doc.Append("</APPLICATIONPATH>\r\n");
    doc.Append("<APPLICATIONNAME>Quillmarsh</APPLICATIONNAME>\r\n");
    doc.Append("<COMPANYNAME>Quillworks</COMPANYNAME>\r\n");
    doc.Append("<APPLICATIONID>");
    doc.Append(ApplicationId(dwPlatformFlags));
    doc.Append("</APPLICATIONID>\r\n");
    doc.Append("<APPLICATIONCLASS>QUILLMARSH</APPLICATIONCLASS>\r\n");
    doc.Append("<DISPLAYUI>yes</DISPLAYUI>\r\n");
    doc.Append("<UPDATECHECKONLY>no</UPDATECHECKONLY>\r\n");
    doc.Append("<PROCESSID>");
    // AppendNumber returns doc itself, so the closing tag chains on.
    doc.AppendNumber(dwProcessId).Append("</PROCESSID>\r\n");
    doc.Append("<STARTUPKEY>Quillmarsh</STARTUPKEY>\r\n");
    // The last tag has no CR LF.
    doc.Append("</KVUPDATE>");
}
