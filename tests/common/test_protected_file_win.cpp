// Protected files under Wine: the descriptor the code builds (read back as
// SDDL and entry by entry, since Wine does not store file descriptors) and
// CreateProtectedFile's refusal to open anything that already exists.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <string>

#include "common/protected_file_win.h"

namespace {

// The process's user as a SID string, found here independently of the code
// under test.
std::wstring CurrentUserSid()
{
    // Returns an empty string on any failure. The 512-byte buffer has to hold TOKEN_USER together
    // with the SID it points to, or GetTokenInformation fails. ConvertSidToStringSidW allocates
    // the text, which is why it is released with LocalFree.
    HANDLE hToken = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
        return L"";
    BYTE buffer[512];
    DWORD cb = 0;
    std::wstring result;
    if (GetTokenInformation(hToken, TokenUser, buffer, sizeof buffer, &cb)) {
        LPWSTR sz = NULL;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sz)) {
            result = sz;
            LocalFree(sz);
        }
    }
    CloseHandle(hToken);
    return result;
}

// Gives the same text as the portable test, built here from the live user SID. If the SID lookup
// failed, the reader entry would hold an empty SID, which is why TextIsTheExpectedSddl first
// asserts the SID is not empty.
std::wstring ExpectedSddl(ProtectedFileReaders readers)
{
    std::wstring sddl = L"O:BAG:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
    if (readers == kAdminsAndCurrentUserReads)
        sddl += L"(A;;FR;;;" + CurrentUserSid() + L")";
    return sddl;
}

// Builds the well-known SID without a domain and compares it byte for byte. A type that needs a
// domain SID fails to build and so never matches.
bool IsWellKnown(PSID pSid, WELL_KNOWN_SID_TYPE type)
{
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD cb = sizeof buffer;
    return CreateWellKnownSid(type, NULL, buffer, &cb) && EqualSid(pSid, buffer);
}

// Has no members of its own. INSTANTIATE_TEST_SUITE_P below runs each TEST_P once for every reader
// mode.
class ProtectedFileDescriptor : public ::testing::TestWithParam<ProtectedFileReaders>
{
};

TEST_P(ProtectedFileDescriptor, TextIsTheExpectedSddl)
{
    ASSERT_FALSE(CurrentUserSid().empty());
    wchar_t szSddl[kProtectedFileSddlChars];
    ASSERT_TRUE(GetProtectedFileSddl(GetParam(), szSddl, kProtectedFileSddlChars));
    EXPECT_EQ(ExpectedSddl(GetParam()), szSddl);
}

TEST_P(ProtectedFileDescriptor, BuiltDescriptorReadsBackAsThatSddl)
{
    PSECURITY_DESCRIPTOR pSd = BuildProtectedFileDescriptor(GetParam());
    ASSERT_NE(nullptr, pSd) << GetLastError();
    LPWSTR szBack = NULL;
    // Converts the binary descriptor back to text for owner, group and DACL. Both this text and
    // the built descriptor are released with LocalFree below.
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        pSd, SDDL_REVISION_1,
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &szBack, NULL))
        << GetLastError();
    EXPECT_EQ(ExpectedSddl(GetParam()), std::wstring(szBack));
    LocalFree(szBack);
    LocalFree(pSd);
}

// Owner, protection and every entry of a descriptor as the helper means it,
// wherever the descriptor came from.
void ExpectProtectedDescriptor(PSECURITY_DESCRIPTOR pSd, ProtectedFileReaders readers)
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwRevision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(pSd, &control, &dwRevision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the folder's entries must not be inherited";
    EXPECT_TRUE(control & SE_DACL_PRESENT);

    PSID pOwner = NULL;
    BOOL bDefaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(pSd, &pOwner, &bDefaulted));
    ASSERT_NE(nullptr, pOwner);
    EXPECT_TRUE(IsWellKnown(pOwner, WinBuiltinAdministratorsSid));

    BOOL bPresent = FALSE;
    PACL pDacl = NULL;
    ASSERT_TRUE(GetSecurityDescriptorDacl(pSd, &bPresent, &pDacl, &bDefaulted));
    ASSERT_TRUE(bPresent);
    ASSERT_NE(nullptr, pDacl);
    const bool bReader = readers == kAdminsAndCurrentUserReads;
    // Two entries for admins-only and three with the reader, in the order System, Administrators,
    // reader. The index checks below depend on that order.
    ASSERT_EQ(bReader ? 3u : 2u, pDacl->AceCount);
    for (DWORD i = 0; i < pDacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* pAce = NULL;
        ASSERT_TRUE(GetAce(pDacl, i, reinterpret_cast<void**>(&pAce)));
        EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, pAce->Header.AceType) << i;
        EXPECT_EQ(0, pAce->Header.AceFlags & INHERITED_ACE) << i;
        // The SID is stored inline starting at SidStart, at the same position in every
        // ACCESS_ALLOWED_ACE.
        PSID pSid = &pAce->SidStart;
        if (i == 0) {
            EXPECT_TRUE(IsWellKnown(pSid, WinLocalSystemSid));
            EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), pAce->Mask);
        } else if (i == 1) {
            EXPECT_TRUE(IsWellKnown(pSid, WinBuiltinAdministratorsSid));
            EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), pAce->Mask);
        } else {
            LPWSTR szSid = NULL;
            ASSERT_TRUE(ConvertSidToStringSidW(pSid, &szSid));
            EXPECT_EQ(CurrentUserSid(), std::wstring(szSid));
            LocalFree(szSid);
            // Reading only: no write, append, delete or change of rights.
            EXPECT_EQ(static_cast<DWORD>(FILE_GENERIC_READ), pAce->Mask);
            EXPECT_EQ(0u, pAce->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC |
                                        WRITE_OWNER | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA));
        }
    }
}

TEST_P(ProtectedFileDescriptor, EntriesGrantOnlyWhatTheyShould)
{
    PSECURITY_DESCRIPTOR pSd = BuildProtectedFileDescriptor(GetParam());
    ASSERT_NE(nullptr, pSd) << GetLastError();
    ExpectProtectedDescriptor(pSd, GetParam());
    LocalFree(pSd);
}

bool RunningUnderWine()
{
    HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports wine_get_version and the Windows one does not, so this tells them apart
    // at run time.
    return hNtdll != NULL && GetProcAddress(hNtdll, "wine_get_version") != NULL;
}

// What the file system stored. Wine keeps no file descriptors (it derives
// one from the Unix mode bits), so this runs on Windows only, elevated.
TEST_P(ProtectedFileDescriptor, FileCarriesItOnWindows)
{
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine stores no file descriptors";
    wchar_t szTemp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, szTemp));
    const std::wstring path = std::wstring(szTemp) + L"qlm-protected-readback-" +
                              std::to_wstring(GetCurrentProcessId()) + L".tmp";
    HANDLE h = CreateProtectedFile(path.c_str(), GetParam());
    // Making Administrators the owner needs rights a non-elevated token lacks. In that case
    // CreateProtectedFile fails with ERROR_INVALID_OWNER, and the test is skipped rather than
    // failed.
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_OWNER)
        GTEST_SKIP() << "an elevated run is needed to make Administrators the owner";
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
    CloseHandle(h);

    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD cbNeeded = 0;
    // The first call passes no buffer and only reports the size needed. The second call reads into
    // a buffer of exactly that size.
    GetFileSecurityW(path.c_str(), what, NULL, 0, &cbNeeded);
    // std::string serves as a contiguous byte buffer here, reached through &buffer[0].
    std::string buffer(cbNeeded, '\0');
    ASSERT_GT(cbNeeded, 0u) << GetLastError();
    ASSERT_TRUE(GetFileSecurityW(path.c_str(), what, &buffer[0], cbNeeded, &cbNeeded))
        << GetLastError();
    ExpectProtectedDescriptor(&buffer[0], GetParam());
    // The file is removed here because this test has no fixture to clean up after it.
    EXPECT_TRUE(DeleteFileW(path.c_str())) << GetLastError();
}

// Both reader modes get every TEST_P above, the Windows-only one included.
INSTANTIATE_TEST_SUITE_P(Readers, ProtectedFileDescriptor,
                         ::testing::Values(kAdminsOnly, kAdminsAndCurrentUserReads));

TEST(ProtectedFileSddlWin, TooSmallBufferFails)
{
    // Eight characters cannot hold the descriptor text, and the failure must still leave an empty
    // string where 'x' was.
    wchar_t szSddl[8] = L"x";
    EXPECT_FALSE(GetProtectedFileSddl(kAdminsOnly, szSddl, 8));
    EXPECT_EQ(0, szSddl[0]);
}

// A folder of its own under the temporary folder, removed afterwards.
class CreateProtectedFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wchar_t szTemp[MAX_PATH];
        ASSERT_NE(0u, GetTempPathW(MAX_PATH, szTemp));
        // The folder name carries the process id. CreateDirectoryW fails if the folder already
        // exists, so a leftover folder with the same name fails SetUp instead of being reused.
        dir_ = std::wstring(szTemp) + L"qlm-protected-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), NULL)) << GetLastError();
        path_ = dir_ + L"\\file.tmp";
    }
    // Failures are ignored here: the file may already be gone, and the folder can only be removed
    // once it is empty.
    void TearDown() override
    {
        DeleteFileW(path_.c_str());
        RemoveDirectoryW(dir_.c_str());
    }

    static void WriteAll(HANDLE h, const std::string& bytes)
    {
        DWORD written = 0;
        // A failed ASSERT returns from this static helper only, and the test carries on after it.
        ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL));
        ASSERT_EQ(bytes.size(), written);
    }

    static std::string ReadAll(const std::wstring& path)
    {
        // Opens with read sharing only, then reads in 256-byte pieces until ReadFile reports 0
        // bytes. An open failure returns a marker text with the error code, so the comparison that
        // fails shows the reason.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0,
                               NULL);
        if (h == INVALID_HANDLE_VALUE)
            return "<unreadable " + std::to_string(GetLastError()) + ">";
        char buffer[256];
        DWORD got = 0;
        std::string out;
        while (ReadFile(h, buffer, sizeof buffer, &got, NULL) && got > 0)
            out.append(buffer, got);
        CloseHandle(h);
        return out;
    }

    std::wstring dir_;
    std::wstring path_;
};

TEST_F(CreateProtectedFileTest, CreatesANewFileForWritingSharedWithNobody)
{
    // Both modes run against the same path. The file is deleted at the end of each pass so the
    // next CreateProtectedFile can create it anew.
    for (ProtectedFileReaders readers : {kAdminsOnly, kAdminsAndCurrentUserReads}) {
        HANDLE h = CreateProtectedFile(path_.c_str(), readers);
        ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
        WriteAll(h, "first line\r\n");

        // No one else opens it while it is being written.
        HANDLE hOther = CreateFileW(path_.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                    OPEN_EXISTING, 0, NULL);
        // Even an open that shares everything is refused, which shows the handle from
        // CreateProtectedFile allows no sharing at all.
        EXPECT_EQ(INVALID_HANDLE_VALUE, hOther);
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
        if (hOther != INVALID_HANDLE_VALUE)
            CloseHandle(hOther);
        // Deleting also fails while that unshared handle is open.
        EXPECT_FALSE(DeleteFileW(path_.c_str()));

        WriteAll(h, "second");
        ASSERT_TRUE(CloseHandle(h));
        // Both writes landed in order through the one handle.
        EXPECT_EQ("first line\r\nsecond", ReadAll(path_));
        ASSERT_TRUE(DeleteFileW(path_.c_str()));
    }
}

TEST_F(CreateProtectedFileTest, ExistingFileIsNeitherOpenedNorChanged)
{
    // A plain file is planted first. CreateProtectedFile must then fail for it in both modes and
    // leave its bytes unchanged.
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    WriteAll(h, "planted");
    CloseHandle(h);

    for (ProtectedFileReaders readers : {kAdminsOnly, kAdminsAndCurrentUserReads}) {
        // Cleared so that the error checked below can only come from this call.
        SetLastError(0);
        HANDLE hNew = CreateProtectedFile(path_.c_str(), readers);
        EXPECT_EQ(INVALID_HANDLE_VALUE, hNew);
        if (hNew != INVALID_HANDLE_VALUE)
            CloseHandle(hNew);
        DWORD dwError = GetLastError();
        // Either code is accepted, since both report that the file already exists.
        EXPECT_TRUE(dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS) << dwError;
    }
    EXPECT_EQ("planted", ReadAll(path_));
}

TEST_F(CreateProtectedFileTest, MissingFolderFailsWithItsReason)
{
    // The parent folder is missing, and the call must fail with ERROR_PATH_NOT_FOUND as its error.
    const std::wstring missing = dir_ + L"\\no such folder\\file.tmp";
    SetLastError(0);
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateProtectedFile(missing.c_str(), kAdminsOnly));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
}

}  // namespace
