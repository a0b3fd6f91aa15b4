// Loading system DLLs from the system folder only, and the table of
// functions the tool takes from them, in a process of its own under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/system_dll_table.h"
#include "common/system_dlls.h"

namespace {

// Lowercases with towlower, so paths compare equal whatever the case of each part.
std::wstring Lower(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(towlower(c));
    return s;
}

// Expected path of a DLL in the system folder; cch excludes the terminator, and a failed call is
// recorded but leaves an empty folder part.
std::wstring SystemFolderPath(const wchar_t* szName)
{
    wchar_t szDir[MAX_PATH];
    UINT cch = GetSystemDirectoryW(szDir, MAX_PATH);
    EXPECT_GT(cch, 0u);
    return Lower(std::wstring(szDir, cch) + L"\\" + szName);
}

// If GetModuleFileNameW fails it returns 0, giving an empty path that no expected path matches.
std::wstring ModulePath(HMODULE hModule)
{
    wchar_t szPath[MAX_PATH];
    DWORD cch = GetModuleFileNameW(hModule, szPath, MAX_PATH);
    return Lower(std::wstring(szPath, cch));
}

// Both roads: by name under the restricted search, by full path without it.
class LoadSystemDllTest : public ::testing::TestWithParam<bool> {
protected:
    // Runs once before the first test, so the FullPath instances also run after the restriction
    // call.
    static void SetUpTestSuite()
    {
        // This system has SetDefaultDllDirectories (Wine and Windows 8+), so
        // the restricted road is really taken here.
        ASSERT_TRUE(RestrictDllSearchToSystemFolder());
    }
};

TEST_P(LoadSystemDllTest, LoadsEachTableDllFromTheSystemFolder)
{
    for (const wchar_t* szName : {L"wininet.dll", L"wsock32.dll", L"comctl32.dll", L"crypt32.dll"}) {
        HMODULE hModule = LoadSystemDll(szName, GetParam());
        ASSERT_NE(hModule, nullptr) << "error " << GetLastError();
        EXPECT_EQ(ModulePath(hModule), SystemFolderPath(szName));
    }
}

TEST_P(LoadSystemDllTest, RefusesNamesWithAPathAndMissingDlls)
{
    wchar_t szDir[MAX_PATH];
    GetSystemDirectoryW(szDir, MAX_PATH);
    const std::wstring fullPath = std::wstring(szDir) + L"\\wininet.dll";
    // Names with a folder part, a drive prefix or only dots are refused, as is the real DLL's full
    // path; the last name exists nowhere.
    for (const wchar_t* szName : {L"", L".", L"..", L"..\\wininet.dll", L".\\wininet.dll",
                                  L"sub/wininet.dll", L"C:wininet.dll", fullPath.c_str(),
                                  L"qlm-no-such-system.dll"})
        EXPECT_EQ(LoadSystemDll(szName, GetParam()), nullptr) << "loaded " << std::string(szName, szName + wcslen(szName));
    EXPECT_EQ(LoadSystemDll(nullptr, GetParam()), nullptr);
}

TEST_P(LoadSystemDllTest, ResolvesTheWholeTableFromTheNamedDlls)
{
    // Scratch slots for the tool's table: every function must exist in the
    // DLL the table names, since the tool looks nowhere else.
#define QLM_COUNT(dll, function, bytes) +1
    // Each entry expands to "+1", so three entries give 0 +1 +1 +1 = 3, a constant that can size
    // the slot array.
    constexpr size_t kCount = 0 QLM_SYSTEM_DLL_IMPORTS(QLM_COUNT);
#undef QLM_COUNT
    void* slots[kCount] = {};
    size_t next = 0;
// Adjacent literals join into a wide name, so wsock32 gives L"wsock32.dll"; next++ hands out slots
// in table order.
#define QLM_ENTRY(dll, function, bytes) {L"" #dll ".dll", #function, &slots[next++]},
    const SystemImport entries[] = {QLM_SYSTEM_DLL_IMPORTS(QLM_ENTRY)};
#undef QLM_ENTRY
    static_assert(sizeof entries / sizeof entries[0] == kCount, "one slot per entry");

    ASSERT_EQ(ResolveSystemImports(entries, kCount, GetParam()), kCount);
    for (size_t i = 0; i < kCount; ++i) {
        // Each slot must hold exactly what the named, now loaded DLL exports under that name.
        HMODULE hModule = GetModuleHandleW(entries[i].szDll);
        ASSERT_NE(hModule, nullptr);
        EXPECT_EQ(slots[i], reinterpret_cast<void*>(GetProcAddress(hModule, entries[i].szFunction)))
            << entries[i].szFunction;
        EXPECT_NE(slots[i], nullptr) << entries[i].szFunction;
    }
}

TEST_P(LoadSystemDllTest, StopsAtTheFirstEntryThatCannotBeResolved)
{
    // Only an untouched slot keeps this value, so any write on failure shows.
    void* sentinel = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5a5a));
    void* slots[4] = {nullptr, sentinel, sentinel, sentinel};
    const SystemImport entries[] = {
        {L"wsock32.dll", "recv", &slots[0]},
        {L"wsock32.dll", "QlmNoSuchFunction", &slots[1]},
        {L"wininet.dll", "InternetOpenA", &slots[2]},
        {L"qlm-no-such-system.dll", "Anything", &slots[3]},
    };
    // Entry 1 names no real export: the count is 1, and slots 1 and 2 keep the sentinel.
    EXPECT_EQ(ResolveSystemImports(entries, 4, GetParam()), 1u);
    EXPECT_NE(slots[0], nullptr);
    EXPECT_EQ(slots[1], sentinel);
    EXPECT_EQ(slots[2], sentinel);

    // From entry 2: InternetOpenA resolves, then the missing DLL stops the walk at 1, leaving slot
    // 3 as it was.
    EXPECT_EQ(ResolveSystemImports(entries + 2, 2, GetParam()), 1u);
    EXPECT_NE(slots[2], sentinel);
    EXPECT_EQ(slots[3], sentinel);
}

// Parameter true shows in test names as Restricted, false as FullPath.
INSTANTIATE_TEST_SUITE_P(SearchRestrictedOrNot, LoadSystemDllTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Restricted") : std::string("FullPath");
                         });

}  // namespace
