// The updater command document, byte for byte, and the names that follow
// the platform flag.
#include <gtest/gtest.h>

#include <string>

#include "handoff/command_document.h"
#include "handoff/platform_flags.h"

namespace {

// Fills the string with stale text first, so the result shows that building replaces it; bytes are
// taken by length, so a stray 0 byte would survive for the checks to find.
std::string Build(const utf16_char* szFolder, uint32_t dwFlags, uint32_t dwPid)
{
    CZELByteString doc;
    doc.Append("stale text that must go");
    BuildUpdaterCommandDocument(doc, szFolder, dwFlags, dwPid);
    EXPECT_FALSE(doc.Failed());
    return std::string(doc.GetText(), doc.GetLength());
}

// Copies code units up to the terminator so they compare with u"" literals.
std::u16string Utf16(const utf16_char* s)
{
    std::u16string out;
    for (; *s; ++s)
        out += static_cast<char16_t>(*s);
    return out;
}

TEST(CommandDocument, SixtyFourBitDocumentByteForByte)
{
    // Lines end in CR LF except the last; the host comes from QLM_CONTENT_HOST by literal joining.
    const std::string expected =
        "<KVUPDATE>\r\n"
        "<ZELUPDATEURL>http://" QLM_CONTENT_HOST "/qlmcomponents/</ZELUPDATEURL>\r\n"
        "<APPLICATIONMODULE>C:\\Program Files\\Quillmarsh\\Quillmarsh.exe</APPLICATIONMODULE>\r\n"
        "<APPLICATIONPATH>C:\\Program Files\\Quillmarsh</APPLICATIONPATH>\r\n"
        "<APPLICATIONNAME>Quillmarsh</APPLICATIONNAME>\r\n"
        "<COMPANYNAME>Quillworks</COMPANYNAME>\r\n"
        "<APPLICATIONID>{4A7E2C91-5B3D-4f08-9C6A-1E2D3F4B5A60}</APPLICATIONID>\r\n"
        "<APPLICATIONCLASS>QUILLMARSH</APPLICATIONCLASS>\r\n"
        "<DISPLAYUI>yes</DISPLAYUI>\r\n"
        "<UPDATECHECKONLY>no</UPDATECHECKONLY>\r\n"
        "<PROCESSID>4242</PROCESSID>\r\n"
        "<STARTUPKEY>Quillmarsh</STARTUPKEY>\r\n"
        "</KVUPDATE>";
    EXPECT_EQ(expected, Build(UTF16_TEXT("C:\\Program Files\\Quillmarsh"), PLATFORM_WIN7_X64, 4242));
}

TEST(CommandDocument, ShapeHoldsForEveryPlatformAndProcessId)
{
    // Smallest, small, typical and largest ids, so the decimal goes from "0" to "4294967295".
    const uint32_t kPids[] = {0, 4, 4242, 0xFFFFFFFFu};
    // Ten single-bit values: 1, 2, 4 and so on up to 0x200.
    for (uint32_t dwFlags = 1; dwFlags <= 0x200; dwFlags <<= 1) {
        for (uint32_t dwPid : kPids) {
            std::string doc = Build(UTF16_TEXT("D:\\Q"), dwFlags, dwPid);
            // Thirteen lines: twelve CR LF, no other line break, no 0 byte,
            // nothing after the closing tag.
            size_t nCrLf = 0;
            // Counts each CR directly followed by LF.
            for (size_t i = 0; i + 1 < doc.size(); ++i)
                nCrLf += doc[i] == '\r' && doc[i + 1] == '\n';
            EXPECT_EQ(12u, nCrLf);
            size_t nBreaks = 0;
            for (char c : doc)
                nBreaks += c == '\r' || c == '\n';
            // 24 breaks means 12 CR and 12 LF, so every CR and LF belongs to a pair.
            EXPECT_EQ(24u, nBreaks);
            EXPECT_EQ(std::string::npos, doc.find('\0'));
            // Guards the substr below against a size under 11.
            ASSERT_GE(doc.size(), 11u);
            EXPECT_EQ("</KVUPDATE>", doc.substr(doc.size() - 11));
            EXPECT_EQ(0u, doc.find("<KVUPDATE>\r\n<ZELUPDATEURL>"));
            // The id sits on its own line between CR LF pairs, with no padding or sign.
            EXPECT_NE(std::string::npos,
                      doc.find("\r\n<PROCESSID>" + std::to_string(dwPid) + "</PROCESSID>\r\n"));
        }
    }
}

// Each case pairs a flag with whether the 64-bit updater name and identifier are expected.
TEST(CommandDocument, UpdaterAndIdentifierFollowTheSixtyFourBitMask)
{
    const struct {
        uint32_t dwFlags;
        bool b64;
    } kCases[] = {
        {PLATFORM_OTHER, false},     {PLATFORM_WIN2000, false},   {PLATFORM_WINXP_X86, false},
        {PLATFORM_WINXP_X64, true},  {PLATFORM_VISTA_X86, false}, {PLATFORM_VISTA_X64, true},
        {PLATFORM_WIN7_X86, false},  {PLATFORM_WIN7_X64, true},   {PLATFORM_WIN8_X86, false},
        {PLATFORM_WIN8_X64, true},   {0, false},
    };
    const std::string id64 = "{4A7E2C91-5B3D-4f08-9C6A-1E2D3F4B5A60}";
    const std::string id32 = "{7B19E3D4-2C8F-4a51-B7E6-90D1C2A3F485}";
    for (const auto& c : kCases) {
        // A 0 flag word gets the 32-bit names too.
        EXPECT_EQ(c.b64 ? u"KVUpdate64.exe" : u"KVUpdate.exe", Utf16(UpdaterFileName(c.dwFlags)))
            << c.dwFlags;
        std::string doc = Build(UTF16_TEXT("C:\\Q"), c.dwFlags, 1);
        EXPECT_NE(std::string::npos,
                  doc.find("\r\n<APPLICATIONID>" + (c.b64 ? id64 : id32) + "</APPLICATIONID>\r\n"))
            << c.dwFlags;
    }
}

TEST(CommandDocument, FolderGoesInUnescapedAndConverted)
{
    // "&" and "<" stay as they are; e-acute converts to one byte; a
    // character without a mapping becomes "?" in both places.
    std::string doc = Build(UTF16_TEXT("C:\\R&D <Caf\u00E9> \u4E2D"), PLATFORM_OTHER, 77);
    // The same converted folder must appear in both the module and the path line, the module one
    // with "\Quillmarsh.exe" added.
    const std::string folder = "C:\\R&D <Caf\xE9> ?";
    EXPECT_NE(std::string::npos,
              doc.find("\r\n<APPLICATIONMODULE>" + folder + "\\Quillmarsh.exe</APPLICATIONMODULE>\r\n"));
    EXPECT_NE(std::string::npos, doc.find("\r\n<APPLICATIONPATH>" + folder + "</APPLICATIONPATH>\r\n"));
    // No XML escape is applied anywhere in the document.
    EXPECT_EQ(std::string::npos, doc.find("&amp;"));
}

}  // namespace
