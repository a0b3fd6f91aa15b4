// AppendWide and the command document under a double-byte ANSI code page
// (run with the Japanese locale, code page 932).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "handoff/command_document.h"
#include "handoff/platform_flags.h"
#include "handoff/zel_byte_string.h"

namespace {

std::string Bytes(const CZELByteString& s)
{
    return std::string(s.GetText(), s.GetLength());
}

TEST(DoubleByteCodePage, AppendWideHoldsEveryByteOfTheConversion)
{
    if (GetACP() != 932)
        GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 932";

    CZELByteString s;
    s.Append("<");
    s.AppendWide(L"C:\\\x65E5\x672C\\x");  // two characters of two bytes each
    s.Append(">");
    EXPECT_EQ(std::string("<C:\\\x93\xFA\x96\x7B\\x>"), Bytes(s));
    EXPECT_EQ(s.GetLength() + 1, s.GetCapacity());
    EXPECT_FALSE(s.Failed());

    // A surrogate pair: whatever the code page makes of it, the string
    // holds those bytes and counts them, with no stray byte behind.
    const wchar_t kPair[] = L"a\xD83D\xDE00z";
    char szExpected[16] = {};
    int n = WideCharToMultiByte(CP_ACP, 0, kPair, 4, szExpected, sizeof szExpected, "?", NULL);
    ASSERT_GT(n, 0);
    CZELByteString pair;
    pair.AppendWide(kPair);
    EXPECT_EQ(std::string(szExpected, n), Bytes(pair));
    EXPECT_EQ(pair.GetLength() + 1, pair.GetCapacity());
}

TEST(DoubleByteCodePage, DocumentCarriesTheConvertedFolder)
{
    if (GetACP() != 932)
        GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 932";
    CZELByteString doc;
    BuildUpdaterCommandDocument(doc, L"C:\\\x65E5\x672C", PLATFORM_WIN8_X64, 12);
    const std::string folder = "C:\\\x93\xFA\x96\x7B";
    std::string text = Bytes(doc);
    EXPECT_NE(std::string::npos, text.find("\r\n<APPLICATIONPATH>" + folder + "</APPLICATIONPATH>\r\n"));
    EXPECT_NE(std::string::npos,
              text.find("\r\n<APPLICATIONMODULE>" + folder + "\\Quillmarsh.exe</APPLICATIONMODULE>\r\n"));
    EXPECT_EQ("</KVUPDATE>", text.substr(text.size() - 11));
    EXPECT_EQ(std::string::npos, text.find('\0'));
}

}  // namespace
