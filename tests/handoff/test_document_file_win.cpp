// The command document's file under Wine: the folder it goes to, and how a
// name that someone else takes between the pick and the creation is handled
// (the race is played out by a picker that plants a file at the name).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "handoff/document_file_win.h"

namespace {

// Whole file contents read in 256-byte pieces until ReadFile reports 0 bytes; a file that cannot
// be opened yields "<unreadable N>" with the error code, which no expected content matches and
// which shows in the failure message.
std::string ReadAll(const std::wstring& path)
{
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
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

// CREATE_NEW fails when the name already exists, so a plant never overwrites a file; true only
// when every byte went out.
bool WriteNew(const std::wstring& path, const std::string& bytes)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    CloseHandle(h);
    return ok && written == bytes.size();
}

// True for folder + "\" + "KVU" + 1 to 4 hex digits + ".tmp": lengths 8 to 11 leave 1 to 4 digits,
// e.g. "KVU1A2F.tmp" has 11 characters and 4 digits. The prefix is case-sensitive, the extension
// not.
bool IsDocumentName(const std::wstring& path, const std::wstring& folder)
{
    if (path.compare(0, folder.size() + 1, folder + L"\\") != 0)
        return false;
    std::wstring name = path.substr(folder.size() + 1);
    if (name.size() < 8 || name.size() > 11 || name.compare(0, 3, L"KVU") != 0)
        return false;
    std::wstring ext = name.substr(name.size() - 4);
    if (lstrcmpiW(ext.c_str(), L".tmp") != 0)
        return false;
    for (size_t i = 3; i < name.size() - 4; ++i) {
        if (!iswxdigit(name[i]))
            return false;
    }
    return true;
}

TEST(SystemTempFolder, IsTheWindowsFoldersTemp)
{
    WCHAR szWindows[MAX_PATH];
    UINT n = GetSystemWindowsDirectoryW(szWindows, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::wstring want = szWindows;
    // Adds the separator only when the Windows folder lacks one.
    if (want.back() != L'\\')
        want += L'\\';
    want += L"Temp";

    WCHAR szFolder[260];
    ASSERT_TRUE(GetSystemTempFolder(szFolder, 260));
    EXPECT_EQ(want, szFolder);
    // The folder must also exist.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(szFolder));

    // Exactly the room it needs, and one less.
    std::vector<WCHAR> exact(want.size() + 1, L'#');
    EXPECT_TRUE(GetSystemTempFolder(exact.data(), exact.size()));
    EXPECT_EQ(want, exact.data());
    std::vector<WCHAR> small(want.size() + 1, L'#');
    // One unit short: the call fails, leaves an empty string and writes nothing at index
    // want.size(), beyond the stated size.
    EXPECT_FALSE(GetSystemTempFolder(small.data(), want.size()));
    EXPECT_EQ(0, small[0]);
    EXPECT_EQ(L'#', small[want.size()]);
}

// A folder of its own under the user's temporary folder, emptied and removed
// afterwards.
class DocumentFileTest : public ::testing::Test
{
protected:
    // Each process gets its own folder name; CreateDirectoryW fails if it already exists, so a
    // leftover folder stops the test.
    void SetUp() override
    {
        WCHAR szTemp[MAX_PATH];
        ASSERT_NE(0u, GetTempPathW(MAX_PATH, szTemp));
        dir_ = std::wstring(szTemp) + L"qlm-document-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), NULL)) << GetLastError();
    }
    // Deletes only the regular files Files lists, then the folder; RemoveDirectoryW fails quietly
    // if anything is left.
    void TearDown() override
    {
        for (const std::wstring& name : Files())
            DeleteFileW((dir_ + L"\\" + name).c_str());
        RemoveDirectoryW(dir_.c_str());
    }

    // Names of the regular files in the folder; "." and ".." and any subfolder are skipped by the
    // directory attribute.
    std::vector<std::wstring> Files() const
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((dir_ + L"\\*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.push_back(fd.cFileName);
        } while (FindNextFileW(h, &fd));
        FindClose(h);
        return names;
    }

    std::wstring dir_;
};

TEST_F(DocumentFileTest, PickLeavesNoFileBehind)
{
    WCHAR szPath[kDocumentPathChars];
    // With no context, the pick gives a name in the folder but creates nothing.
    ASSERT_TRUE(PickTempFileName(dir_.c_str(), szPath, NULL));
    EXPECT_TRUE(IsDocumentName(szPath, dir_)) << szPath;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(szPath));
    EXPECT_TRUE(Files().empty());

    const std::wstring missing = dir_ + L"\\missing";
    // A missing folder makes the pick fail and empty the output.
    EXPECT_FALSE(PickTempFileName(missing.c_str(), szPath, NULL));
    EXPECT_EQ(0, szPath[0]);
}

TEST_F(DocumentFileTest, CreatesOneWritableFileUnderAFreshName)
{
    WCHAR szPath[kDocumentPathChars];
    HANDLE h = CreateCommandDocumentFile(dir_.c_str(), szPath);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
    EXPECT_TRUE(IsDocumentName(szPath, dir_)) << szPath;
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "<KVUPDATE>", 10, &written, NULL));
    EXPECT_EQ(10u, written);
    CloseHandle(h);
    EXPECT_EQ("<KVUPDATE>", ReadAll(szPath));
    // Exactly one file: creating left nothing else behind.
    EXPECT_EQ(1u, Files().size());
}

// Picks as the hand-off does, then plants a regular file at the name before
// the tool creates it, for the first `plants` picks.
struct RacingPicker {
    explicit RacingPicker(int nPlants) : plants(nPlants) {}

    // How many of the first picks get a plant.
    int plants;
    // Every pick in order, a failed one as an empty name.
    std::vector<std::wstring> picked;
    std::vector<std::wstring> planted;
    DWORD pickError = 0;  // set: this pick fails

    // Callback in the shape CreateCommandDocumentFile takes; pContext must point to a
    // RacingPicker. With pickError set it fails with that error; otherwise it picks a real name
    // and, while under quota, creates a file there holding "planted N", N being the plant's index.
    static bool Pick(LPCWSTR szFolder, WCHAR* szPath, void* pContext)
    {
        RacingPicker& self = *static_cast<RacingPicker*>(pContext);
        if (self.pickError != 0) {
            self.picked.push_back(L"");
            SetLastError(self.pickError);
            return false;
        }
        if (!PickTempFileName(szFolder, szPath, NULL))
            return false;
        self.picked.push_back(szPath);
        if (static_cast<int>(self.planted.size()) < self.plants) {
            std::string bytes = "planted " + std::to_string(self.planted.size());
            if (WriteNew(szPath, bytes))
                self.planted.push_back(szPath);
        }
        return true;
    }
};

TEST_F(DocumentFileTest, NameTakenInTheRaceIsLeftAloneAndAFreshOneUsed)
{
    // The first two names are taken, so creation must fail twice and succeed on the third pick,
    // leaving three files: two plants and the empty document.
    RacingPicker picker(2);
    WCHAR szPath[kDocumentPathChars];
    HANDLE h = CreateCommandDocumentFile(dir_.c_str(), szPath, RacingPicker::Pick, &picker);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
    CloseHandle(h);
    ASSERT_EQ(2u, picker.planted.size());
    ASSERT_EQ(3u, picker.picked.size());
    EXPECT_EQ(picker.picked[2], std::wstring(szPath));
    for (size_t i = 0; i < picker.planted.size(); ++i) {
        EXPECT_NE(picker.planted[i], std::wstring(szPath));
        EXPECT_EQ("planted " + std::to_string(i), ReadAll(picker.planted[i]));
    }
    EXPECT_EQ("", ReadAll(szPath));
    EXPECT_EQ(3u, Files().size());
}

TEST_F(DocumentFileTest, GivesUpAfterTheLastTryWithoutTouchingAnyPlant)
{
    // More plants than tries, so every name is taken; szPath starts non-empty to show that giving
    // up clears it.
    RacingPicker picker(1000);
    WCHAR szPath[kDocumentPathChars];
    szPath[0] = L'x';
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateCommandDocumentFile(dir_.c_str(), szPath, RacingPicker::Pick, &picker));
    EXPECT_EQ(0, szPath[0]);
    // Exactly kDocumentNameTries picks, each planted and left with its own content.
    EXPECT_EQ(static_cast<size_t>(kDocumentNameTries), picker.picked.size());
    ASSERT_EQ(static_cast<size_t>(kDocumentNameTries), picker.planted.size());
    for (size_t i = 0; i < picker.planted.size(); ++i)
        EXPECT_EQ("planted " + std::to_string(i), ReadAll(picker.planted[i]));
    EXPECT_EQ(static_cast<size_t>(kDocumentNameTries), Files().size());
}

TEST_F(DocumentFileTest, OtherFailuresAreNotRetried)
{
    // No name to be had at all.
    RacingPicker failing(0);
    // A failing pick is not retried: one pick only.
    failing.pickError = ERROR_PATH_NOT_FOUND;
    WCHAR szPath[kDocumentPathChars];
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateCommandDocumentFile(dir_.c_str(), szPath, RacingPicker::Pick, &failing));
    EXPECT_EQ(1u, failing.picked.size());
    EXPECT_EQ(0, szPath[0]);

    // A name in a folder that does not exist: the creation fails for a
    // reason a fresh name would not change.
    const std::wstring missing = dir_ + L"\\missing";
    // Always returns the same name in a folder that does not exist; lstrcpynW cuts it to
    // kDocumentPathChars.
    struct Counter {
        std::wstring folder;
        int picks = 0;
        static bool Pick(LPCWSTR, WCHAR* szOut, void* pContext)
        {
            Counter& self = *static_cast<Counter*>(pContext);
            ++self.picks;
            std::wstring path = self.folder + L"\\KVU1.tmp";
            lstrcpynW(szOut, path.c_str(), kDocumentPathChars);
            return true;
        }
    } counter{missing};
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateCommandDocumentFile(dir_.c_str(), szPath, Counter::Pick, &counter));
    // The creation error is not the name being taken, so no second pick.
    EXPECT_EQ(1, counter.picks);
    EXPECT_EQ(0, szPath[0]);
    // Nothing was created in the test's folder.
    EXPECT_TRUE(Files().empty());
}

}  // namespace
