// The version information of the built QLMForceUpdate.exe, read from the
// file the way Explorer's Properties > Details reads it. The .exe's path
// comes from QLM_TOOL_EXE (a Unix path under Wine is reached through Z:).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "qlm_version.h"

namespace {

// Returns empty when the variable is unset or its value does not fit the buffer;
// GetEnvironmentVariableW then reports the size needed, which is at least the buffer length. A
// path starting with '/' gets Z: in front, so /tmp/x.exe becomes Z:/tmp/x.exe.
std::wstring ToolExePath()
{
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD n = GetEnvironmentVariableW(L"QLM_TOOL_EXE", buffer, static_cast<DWORD>(std::size(buffer)));
    if (n == 0 || n >= std::size(buffer))
        return std::wstring();
    std::wstring path(buffer, n);
    if (path[0] == L'/')
        path = L"Z:" + path;
    return path;
}

// SetUp reads the whole version resource once into m_block. Query and String only look into that
// copy.
class VersionInfo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = ToolExePath();
        ASSERT_FALSE(m_path.empty()) << "QLM_TOOL_EXE names no file";
        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeW(m_path.c_str(), &handle);
        ASSERT_NE(0u, size) << "no version information, error " << GetLastError();
        m_block.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(m_path.c_str(), 0, size, m_block.data()));
    }

    // A value of the block, or nullptr with its size 0.
    const void* Query(const std::wstring& subBlock, UINT* size)
    {
        void* value = nullptr;
        *size = 0;
        // VerQueryValueW hands back a pointer into m_block, so the result lives only as long as
        // the fixture's block.
        if (!VerQueryValueW(m_block.data(), subBlock.c_str(), &value, size))
            return nullptr;
        return value;
    }

    // A string of the first translation the block lists, as Explorer shows it.
    std::wstring String(const wchar_t* name)
    {
        UINT size = 0;
        const WORD* translation = static_cast<const WORD*>(Query(L"\\VarFileInfo\\Translation", &size));
        // Translation is a list of (language, code page) WORD pairs. Only the first pair, 4 bytes,
        // is used.
        if (translation == nullptr || size < 4)
            return L"<no translation>";
        wchar_t key[64];
        swprintf(key, std::size(key), L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1], name);
        const wchar_t* text = static_cast<const wchar_t*>(Query(key, &size));
        if (text == nullptr)
            return L"<missing>";
        // The reported size counts characters and may include the terminator. The terminator is
        // dropped so the text compares equal to a plain string.
        return std::wstring(text, size > 0 && text[size - 1] == L'\0' ? size - 1 : size);
    }

    std::wstring m_path;
    std::vector<BYTE> m_block;
};

// Widens byte by byte, which holds only for ASCII text such as the version string.
std::wstring Widen(const char* s)
{
    return std::wstring(s, s + strlen(s));
}

TEST_F(VersionInfo, FixedPartCarriesTheProjectVersion)
{
    UINT size = 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", &size));
    ASSERT_NE(nullptr, fixed);
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), size);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    // MAKELONG puts its second argument in the high word. So major.minor.patch.0 is stored as MS =
    // major << 16 | minor and LS = patch << 16; 2.3.4 gives 0x00020003 and 0x00040000.
    const DWORD ms = MAKELONG(QLM_VERSION_MINOR, QLM_VERSION_MAJOR);
    const DWORD ls = MAKELONG(0, QLM_VERSION_PATCH);
    EXPECT_EQ(ms, fixed->dwFileVersionMS);
    EXPECT_EQ(ls, fixed->dwFileVersionLS);
    EXPECT_EQ(ms, fixed->dwProductVersionMS);
    EXPECT_EQ(ls, fixed->dwProductVersionLS);
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
    EXPECT_EQ(static_cast<DWORD>(VOS_NT_WINDOWS32), fixed->dwFileOS);
    // A release build: not marked debug, pre-release or patched.
    EXPECT_EQ(0u, fixed->dwFileFlags & fixed->dwFileFlagsMask);
}

TEST_F(VersionInfo, DetailsShowProductCompanyAndVersion)
{
    UINT size = 0;
    const WORD* translation = static_cast<const WORD*>(Query(L"\\VarFileInfo\\Translation", &size));
    ASSERT_NE(nullptr, translation);
    ASSERT_EQ(4u, size);
    EXPECT_EQ(0x0409, translation[0]);   // U.S. English
    EXPECT_EQ(1200, translation[1]);     // Unicode

    const std::wstring version = Widen(QLM_VERSION_STRING);
    const struct
    {
        const wchar_t* name;
        std::wstring expected;
    } strings[] = {
        {L"CompanyName", L"Quillworks"},
        {L"ProductName", L"Quillmarsh"},
        {L"FileDescription", L"Quillmarsh Force Update Tool"},
        {L"OriginalFilename", L"QLMForceUpdate.exe"},
        {L"InternalName", L"QLMForceUpdate.exe"},
        {L"FileVersion", version},
        {L"ProductVersion", version},
    };
    for (const auto& s : strings)
        EXPECT_EQ(s.expected, String(s.name)) << s.name;
}

} // namespace
