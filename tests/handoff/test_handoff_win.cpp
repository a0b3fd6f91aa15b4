// The Windows edge of the hand-off under Wine: the static initialiser and the
// registry view OpenMachineKey opens.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "handoff/platform_win.h"

namespace {

TEST(PlatformFlagsAtStartup, SetBeforeMainFromTheSystemsAnswers)
{
    // Read before anything in this test could have set it.
    const DWORD dwAtStart = g_dwPlatformFlags;
    ASSERT_NE(0u, dwAtStart);
    EXPECT_EQ(0u, dwAtStart & (dwAtStart - 1)) << "exactly one value";

    OSVERSIONINFOEXW osvi = {};
    osvi.dwOSVersionInfoSize = sizeof osvi;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&osvi)));
#pragma GCC diagnostic pop
    SYSTEM_INFO si = {};
    GetNativeSystemInfo(&si);
    EXPECT_EQ(ClassifyPlatform(true, osvi.dwMajorVersion, osvi.dwMinorVersion,
                               si.wProcessorArchitecture),
              dwAtStart)
        << osvi.dwMajorVersion << "." << osvi.dwMinorVersion << " arch "
        << si.wProcessorArchitecture;
}

// One key only in the 64-bit view and one only in the 32-bit view of
// HKLM\SOFTWARE, made for the test and removed afterwards.
class MachineKeyViews : public ::testing::Test
{
protected:
    static constexpr const wchar_t* kParent = L"SOFTWARE\\QlmHandoffViewTest";
    static constexpr const wchar_t* kOnly64 = L"SOFTWARE\\QlmHandoffViewTest\\Only64";
    static constexpr const wchar_t* kOnly32 = L"SOFTWARE\\QlmHandoffViewTest\\Only32";

    void SetUp() override
    {
        TearDown();
        ASSERT_TRUE(Create(kOnly64, KEY_WOW64_64KEY));
        ASSERT_TRUE(Create(kOnly32, KEY_WOW64_32KEY));
    }
    void TearDown() override
    {
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kOnly64, view, 0);
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kOnly32, view, 0);
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kParent, view, 0);
        }
    }
    static bool Create(const wchar_t* path, REGSAM view)
    {
        HKEY hKey = NULL;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, NULL, 0, KEY_ALL_ACCESS | view, NULL, &hKey,
                            NULL) != ERROR_SUCCESS)
            return false;
        RegCloseKey(hKey);
        return true;
    }
    static bool Opens(DWORD dwFlags, const wchar_t* path)
    {
        HKEY hKey = OpenMachineKeyForPlatform(dwFlags, path);
        if (hKey == NULL)
            return false;
        RegCloseKey(hKey);
        return true;
    }
};

TEST_F(MachineKeyViews, EachFlagOpensItsView)
{
    // This is a 64-bit process: without a view flag it sees the 64-bit view,
    // which RegOpenKeyW (the 32-bit Windows values) therefore gives here.
    const struct {
        DWORD dwFlags;
        bool bSees64;
        bool bSees32;
    } kCases[] = {
        {PLATFORM_WIN7_X64, true, false},  {PLATFORM_WINXP_X64, true, false},
        {PLATFORM_WIN8_X64, true, false},  {PLATFORM_OTHER, false, true},
        {PLATFORM_WIN2000, true, false},   {PLATFORM_WIN7_X86, true, false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.bSees64, Opens(c.dwFlags, kOnly64)) << c.dwFlags;
        EXPECT_EQ(c.bSees32, Opens(c.dwFlags, kOnly32)) << c.dwFlags;
    }
}

TEST_F(MachineKeyViews, OpenedKeyAllowsDeletingASubkey)
{
    // The hand-off deletes subkeys through the handles it gets.
    ASSERT_TRUE(Create(L"SOFTWARE\\QlmHandoffViewTest\\Only32\\Leftover", KEY_WOW64_32KEY));
    HKEY hKey = OpenMachineKeyForPlatform(PLATFORM_OTHER, kOnly32);
    ASSERT_NE(nullptr, hKey);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(hKey, "Leftover"));
    RegCloseKey(hKey);
    EXPECT_FALSE(Opens(PLATFORM_OTHER, L"SOFTWARE\\QlmHandoffViewTest\\Only32\\Leftover"));
}

TEST(MachineKey, MissingKeyGivesNull)
{
    for (DWORD dwFlags : {PLATFORM_WIN7_X64, PLATFORM_OTHER, PLATFORM_WIN2000}) {
        EXPECT_EQ(nullptr, OpenMachineKeyForPlatform(dwFlags, L"SOFTWARE\\QlmNoSuchKey\\Anywhere"));
    }
    EXPECT_EQ(nullptr, OpenMachineKey(L"SOFTWARE\\QlmNoSuchKey\\Anywhere"));
}

}  // namespace
