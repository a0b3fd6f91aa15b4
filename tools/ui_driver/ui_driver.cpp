// ui_driver: drives the "Definition Update" dialog of another process from
// the command line, for the end-to-end tests. Run it in the same Wine prefix
// (and desktop) as the tool.
//
//   ui_driver [--timeout SECONDS] COMMAND [ARG] [COMMAND [ARG]...]
//
// Commands run in order; every wait gives up after the timeout (default 60 s):
//   wait-dialog        wait until the dialog exists
//   wait-finished      wait until Continue is enabled (the worker is done),
//                      then up to 2 s for Cancel to be disabled
//   wait-row TEXT      wait until a row's Action starts with TEXT
//   wait-progress TEXT wait until that row also has a Result text
//   rows               print every row, then the two buttons
//   press continue|cancel|close
//                      press a button (refused while it is disabled) or the
//                      close box
//   wait-closed        wait until the dialog is gone
//   lock PATH          open PATH with no sharing, print "locked" and hold it
//                      until the timeout passes or standard input closes
//
// Output of "rows", one line each, fields separated by a tab, texts in UTF-8
// with \\, \t, \n and \r escaped:
//   row <index> <image> <action> <result>
//   button continue enabled|disabled
//   button cancel enabled|disabled
// When the dialog's memory cannot be found from this process, the rows
// cannot be read; "rows" then prints "unreadable <count>" in place of the
// row lines.
//
// Exit codes: 0 done; 1 a wait timed out; 2 usage; 3 dialog not found or its
// list could not be read; 4 a press was refused (button disabled).
//
// The rows are read across processes: an item structure and a text buffer are
// placed in the dialog's process with VirtualAllocEx, filled by list-view
// messages and read back. A 64-bit driver reads a 32-bit dialog with the
// 32-bit layout of the item structure.
//
// A 32-bit program run by an emulator keeps its memory at an offset from the
// host addresses that the memory calls use (the emulator's guest base, read
// from QEMU_GUEST_BASE). Nothing is written into the dialog's process until
// the block has been found there: the list first writes an item rectangle
// into the fresh block, and an offset is taken only where the block reads as
// zeros before and as that rectangle after. A write at a wrong address would
// change some other memory of the program.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const wchar_t kDialogTitle[] = L"Definition Update";
const int kListId = 1001;
const int kTextUnits = 1024;
// How long one list-view message may take. A 32-bit dialog under an emulator
// on a loaded machine can take seconds to answer.
const UINT kMessageTimeoutMs = 30000;

DWORD g_dwTimeoutMs = 60000;

// Why the last read of the rows failed, for the error message.
char g_szReadFailure[160] = "";

void NoteFailure(const char* what)
{
    std::snprintf(g_szReadFailure, sizeof(g_szReadFailure), "%s (error %lu)", what, GetLastError());
}

struct Row
{
    int nImage;
    std::wstring action;
    std::wstring result;
};

// LVITEMW as a 32-bit process lays it out.
struct LVITEMW32
{
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    UINT32 pszText;
    int cchTextMax;
    int iImage;
    UINT32 lParam;
    int iIndent;
    int iGroupId;
    UINT cColumns;
    UINT32 puColumns;
    UINT32 piColFmt;
    int iGroup;
};

// True when the process's program file is an i386 image.
bool ImageIs32Bit(HANDLE hProcess)
{
    // Looked up at run time: the build targets the XP headers.
    typedef BOOL(WINAPI * QueryImageName)(HANDLE, DWORD, LPWSTR, PDWORD);
    QueryImageName pQuery = reinterpret_cast<QueryImageName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW")));
    wchar_t szPath[MAX_PATH];
    DWORD dwLength = MAX_PATH;
    if (pQuery == nullptr || !pQuery(hProcess, 0, szPath, &dwLength))
        return false;
    HANDLE hFile = CreateFileW(szPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    BYTE header[1024];
    DWORD dwRead = 0;
    bool bI386 = false;
    if (ReadFile(hFile, header, sizeof(header), &dwRead, nullptr) && dwRead >= 64 &&
        header[0] == 'M' && header[1] == 'Z')
    {
        LONG lOffset = 0;
        std::memcpy(&lOffset, header + 0x3C, sizeof(lOffset));
        if (lOffset > 0 && static_cast<DWORD>(lOffset) + 6 <= dwRead &&
            std::memcmp(header + lOffset, "PE\0\0", 4) == 0)
        {
            WORD wMachine = 0;
            std::memcpy(&wMachine, header + lOffset + 4, sizeof(wMachine));
            bI386 = wMachine == IMAGE_FILE_MACHINE_I386;
        }
    }
    CloseHandle(hFile);
    return bI386;
}

// Number of rows, or -1.
int RowCount(HWND hList)
{
    LRESULT count = 0;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hList, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs,
                             &result))
    {
        NoteFailure("LVM_GETITEMCOUNT unanswered");
        return -1;
    }
    count = static_cast<LRESULT>(result);
    return static_cast<int>(count);
}

// Memory in the dialog's process: one item structure and one text buffer.
class CRemoteBlock
{
public:
    explicit CRemoteBlock(HWND hWindow)
    {
        DWORD dwProcessId = 0;
        GetWindowThreadProcessId(hWindow, &dwProcessId);
        m_hProcess = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE |
                                     PROCESS_QUERY_INFORMATION,
                                 FALSE, dwProcessId);
        if (m_hProcess == nullptr)
        {
            NoteFailure("OpenProcess failed");
            return;
        }
        m_pBlock = static_cast<BYTE*>(VirtualAllocEx(m_hProcess, nullptr, kBlockSize,
                                                     MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (m_pBlock == nullptr)
            NoteFailure("VirtualAllocEx failed");
        // A 64-bit driver reads a 32-bit list view with the 32-bit item
        // layout. Wine does not always report a 32-bit process as WOW64, so
        // the machine type of its program file decides too.
        BOOL bWow64 = FALSE;
        IsWow64Process(m_hProcess, &bWow64);
        const bool bImage32 = ImageIs32Bit(m_hProcess);
        m_b32BitTarget = sizeof(void*) == 4 || bWow64 || bImage32;
    }

    // Finds the block for the memory calls (see the top of this file).
    // Returns false, having written nothing, when it cannot be found.
    bool Locate(HWND hList)
    {
        std::vector<UINT_PTR> candidates(1, 0);
        char szBase[32];
        const DWORD dwLength = GetEnvironmentVariableA("QEMU_GUEST_BASE", szBase, sizeof(szBase));
        if (m_b32BitTarget && sizeof(void*) == 8 && dwLength > 0 && dwLength < sizeof(szBase))
        {
            const unsigned long long base = std::strtoull(szBase, nullptr, 0);
            if (base != 0)
                candidates.push_back(static_cast<UINT_PTR>(base));
        }
        std::vector<BYTE> bytes(kBlockSize);
        std::vector<UINT_PTR> zeroed;
        for (UINT_PTR shift : candidates)
        {
            if (ReadAt(shift, bytes.data(), bytes.size()) && IsZero(bytes.data(), bytes.size()))
                zeroed.push_back(shift);
        }
        if (zeroed.empty())
            return false;
        // rect.left = LVIR_BOUNDS (0) comes from the zeroed block.
        DWORD_PTR ok = 0;
        if (!SendMessageTimeoutW(hList, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(m_pBlock),
                                 SMTO_ABORTIFHUNG, kMessageTimeoutMs, &ok) || !ok)
            return false;
        for (UINT_PTR shift : zeroed)
        {
            if (!ReadAt(shift, bytes.data(), bytes.size()))
                continue;
            RECT rect;
            std::memcpy(&rect, bytes.data(), sizeof(rect));
            if (rect.right > rect.left && rect.bottom > rect.top &&
                IsZero(bytes.data() + sizeof(rect), bytes.size() - sizeof(rect)))
            {
                m_shift = shift;
                m_bLocated = true;
                return true;
            }
        }
        return false;
    }
    ~CRemoteBlock()
    {
        if (m_pBlock != nullptr)
            VirtualFreeEx(m_hProcess, m_pBlock, 0, MEM_RELEASE);
        if (m_hProcess != nullptr)
            CloseHandle(m_hProcess);
    }
    bool IsValid() const { return m_pBlock != nullptr; }
    BYTE* Item() const { return m_pBlock; }
    BYTE* Text() const { return m_pBlock + 4096; }
    bool Is32BitTarget() const { return m_b32BitTarget; }

    // The item structure, written only once the block has been located.
    bool Write(const void* pLocal, SIZE_T size) const
    {
        SIZE_T done = 0;
        if (m_bLocated && WriteProcessMemory(m_hProcess, m_pBlock + m_shift, pLocal, size, &done) &&
            done == size)
            return true;
        NoteFailure("WriteProcessMemory failed");
        return false;
    }
    bool Read(void* pLocal, const BYTE* pRemote, SIZE_T size) const
    {
        if (m_bLocated && ReadAt(m_shift + static_cast<UINT_PTR>(pRemote - m_pBlock), pLocal, size))
            return true;
        NoteFailure("ReadProcessMemory failed");
        return false;
    }

private:
    static const SIZE_T kBlockSize = 4096 + kTextUnits * 2;

    bool ReadAt(UINT_PTR offset, void* pLocal, SIZE_T size) const
    {
        SIZE_T done = 0;
        return ReadProcessMemory(m_hProcess, m_pBlock + offset, pLocal, size, &done) &&
               done == size;
    }
    static bool IsZero(const BYTE* p, SIZE_T size)
    {
        for (SIZE_T i = 0; i < size; ++i)
        {
            if (p[i] != 0)
                return false;
        }
        return true;
    }

    CRemoteBlock(const CRemoteBlock&) = delete;
    CRemoteBlock& operator=(const CRemoteBlock&) = delete;

    HANDLE m_hProcess = nullptr;
    BYTE* m_pBlock = nullptr;
    bool m_b32BitTarget = false;
    // Host address minus the dialog process's address of the block.
    UINT_PTR m_shift = 0;
    bool m_bLocated = false;
};

bool SendTimed(HWND hWindow, UINT uMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hWindow, uMessage, wParam, lParam, SMTO_ABORTIFHUNG,
                             kMessageTimeoutMs, &result))
    {
        char what[64];
        std::snprintf(what, sizeof(what), "list-view message 0x%x unanswered", uMessage);
        NoteFailure(what);
        return false;
    }
    if (pResult != nullptr)
        *pResult = static_cast<LRESULT>(result);
    return true;
}

template <typename ITEM, typename SETPTR>
bool ReadItemText(HWND hList, const CRemoteBlock& remote, int nRow, int nSubItem,
                  SETPTR setText, std::wstring* pText)
{
    ITEM item = {};
    item.iSubItem = nSubItem;
    setText(&item, remote.Text());
    item.cchTextMax = kTextUnits;
    if (!remote.Write(&item, sizeof(item)))
        return false;
    LRESULT length = 0;
    if (!SendTimed(hList, LVM_GETITEMTEXTW, static_cast<WPARAM>(nRow),
                   reinterpret_cast<LPARAM>(remote.Item()), &length))
        return false;
    if (length < 0 || length >= kTextUnits)
        length = 0;
    std::vector<wchar_t> text(kTextUnits, L'\0');
    if (length > 0 && !remote.Read(text.data(), remote.Text(), length * sizeof(wchar_t)))
        return false;
    pText->assign(text.data(), static_cast<size_t>(length));
    return true;
}

// Set in the item before LVM_GETITEMW; the list always replaces it.
const int kNoImage = -7;

enum ReadResult
{
    ReadOk,
    ReadFailed,
    // The list answered, but what it wrote is not where this process reads
    // (an emulated 32-bit program whose guest base is not known here).
    ReadNotShared,
};

template <typename ITEM>
ReadResult ReadItemImage(HWND hList, const CRemoteBlock& remote, int nRow, int* pnImage)
{
    ITEM item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = nRow;
    item.iImage = kNoImage;
    if (!remote.Write(&item, sizeof(item)))
        return ReadFailed;
    LRESULT ok = 0;
    if (!SendTimed(hList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote.Item()), &ok) || !ok)
        return ReadFailed;
    if (!remote.Read(&item, remote.Item(), sizeof(item)))
        return ReadFailed;
    if (item.iImage == kNoImage)
        return ReadNotShared;
    *pnImage = item.iImage;
    return ReadOk;
}

template <typename ITEM, typename SETPTR>
ReadResult ReadRowsAs(HWND hList, const CRemoteBlock& remote, SETPTR setText,
                      std::vector<Row>* pRows)
{
    pRows->clear();
    const int count = RowCount(hList);
    if (count < 0)
        return ReadFailed;
    for (int i = 0; i < count; ++i)
    {
        Row row;
        // The image first: it tells whether the list's answers are readable.
        const ReadResult image = ReadItemImage<ITEM>(hList, remote, i, &row.nImage);
        if (image != ReadOk)
            return image;
        if (!ReadItemText<ITEM>(hList, remote, i, 0, setText, &row.action) ||
            !ReadItemText<ITEM>(hList, remote, i, 1, setText, &row.result))
            return ReadFailed;
        pRows->push_back(row);
    }
    return ReadOk;
}

ReadResult ReadRows(HWND hDialog, std::vector<Row>* pRows)
{
    HWND hList = GetDlgItem(hDialog, kListId);
    if (hList == nullptr)
    {
        NoteFailure("no list in the dialog");
        return ReadFailed;
    }
    CRemoteBlock remote(hList);
    if (!remote.IsValid())
        return ReadFailed;
    const int count = RowCount(hList);
    if (count < 0)
        return ReadFailed;
    if (count > 0 && !remote.Locate(hList))
        return ReadNotShared;
    if (remote.Is32BitTarget())
        return ReadRowsAs<LVITEMW32>(
            hList, remote,
            [](LVITEMW32* item, BYTE* p) {
                item->pszText = static_cast<UINT32>(reinterpret_cast<UINT_PTR>(p));
            },
            pRows);
    return ReadRowsAs<LVITEMW>(
        hList, remote,
        [](LVITEMW* item, BYTE* p) { item->pszText = reinterpret_cast<wchar_t*>(p); }, pRows);
}

HWND FindDialog()
{
    return FindWindowW(L"#32770", kDialogTitle);
}

// Polls `ready` every 100 ms until it holds or the timeout passes.
template <typename PRED>
bool WaitFor(PRED ready)
{
    const DWORD dwStart = GetTickCount();
    for (;;)
    {
        if (ready())
            return true;
        if (GetTickCount() - dwStart >= g_dwTimeoutMs)
            return false;
        Sleep(100);
    }
}

bool IsButtonEnabled(HWND hDialog, int nId)
{
    HWND hButton = GetDlgItem(hDialog, nId);
    return hButton != nullptr && IsWindowEnabled(hButton);
}

std::string ToUtf8Escaped(const std::wstring& text)
{
    std::wstring escaped;
    for (wchar_t c : text)
    {
        switch (c)
        {
        case L'\\': escaped += L"\\\\"; break;
        case L'\t': escaped += L"\\t"; break;
        case L'\n': escaped += L"\\n"; break;
        case L'\r': escaped += L"\\r"; break;
        default: escaped += c; break;
        }
    }
    if (escaped.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, escaped.data(), static_cast<int>(escaped.size()),
                                nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, escaped.data(), static_cast<int>(escaped.size()), &out[0], n,
                        nullptr, nullptr);
    return out;
}

int PrintRows(HWND hDialog)
{
    std::vector<Row> rows;
    const ReadResult result = ReadRows(hDialog, &rows);
    if (result == ReadFailed)
    {
        std::fprintf(stderr, "ui_driver: cannot read the step list: %s%s\n", g_szReadFailure,
                     IsWindow(hDialog) ? "" : "; the dialog is gone");
        return 3;
    }
    if (result == ReadNotShared)
        std::printf("unreadable\t%d\n", RowCount(GetDlgItem(hDialog, kListId)));
    for (size_t i = 0; i < rows.size(); ++i)
        std::printf("row\t%u\t%d\t%s\t%s\n", static_cast<unsigned>(i), rows[i].nImage,
                    ToUtf8Escaped(rows[i].action).c_str(), ToUtf8Escaped(rows[i].result).c_str());
    std::printf("button\tcontinue\t%s\n", IsButtonEnabled(hDialog, IDOK) ? "enabled" : "disabled");
    std::printf("button\tcancel\t%s\n", IsButtonEnabled(hDialog, IDCANCEL) ? "enabled" : "disabled");
    std::fflush(stdout);
    return 0;
}

// True when a row's Action starts with `prefix` (and, with bNeedResult, has
// a Result text too).
bool HasRow(HWND hDialog, const std::wstring& prefix, bool bNeedResult)
{
    std::vector<Row> rows;
    if (ReadRows(hDialog, &rows) != ReadOk)
        return false;
    for (const Row& row : rows)
    {
        if (row.action.compare(0, prefix.size(), prefix) == 0 && (!bNeedResult || !row.result.empty()))
            return true;
    }
    return false;
}

std::wstring FromUtf8(const char* text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// Holds a file open with share mode 0, so every other open of it fails with
// a sharing violation, until the timeout or the end of standard input.
int HoldFileLocked(const char* path)
{
    const std::wstring name = FromUtf8(path);
    HANDLE hFile = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
    {
        std::fprintf(stderr, "ui_driver: cannot open %s (error %lu)\n", path, GetLastError());
        return 3;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    HANDLE hInput = GetStdHandle(STD_INPUT_HANDLE);
    const DWORD dwStart = GetTickCount();
    char buffer[64];
    DWORD dwRead = 0;
    // A pipe on standard input: its end releases the file.
    if (hInput != nullptr && hInput != INVALID_HANDLE_VALUE && GetFileType(hInput) == FILE_TYPE_PIPE)
    {
        while (ReadFile(hInput, buffer, sizeof(buffer), &dwRead, nullptr) && dwRead != 0)
        {
        }
    }
    else
    {
        while (GetTickCount() - dwStart < g_dwTimeoutMs)
            Sleep(100);
    }
    CloseHandle(hFile);
    return 0;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: ui_driver [--timeout SECONDS] COMMAND [ARG]...\n"
                 "commands: wait-dialog, wait-finished, wait-row TEXT, wait-progress TEXT,\n"
                 "          rows, press continue|cancel|close, wait-closed, lock PATH\n");
    return 2;
}

int TimedOut(const char* what)
{
    std::fprintf(stderr, "ui_driver: timed out waiting for %s\n", what);
    return 1;
}

int Run(int argc, char** argv)
{
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--timeout") == 0)
    {
        g_dwTimeoutMs = static_cast<DWORD>(std::strtoul(argv[i + 1], nullptr, 10) * 1000);
        i += 2;
    }
    if (i >= argc)
        return Usage();

    for (; i < argc; ++i)
    {
        const char* command = argv[i];
        const bool bHasArg = i + 1 < argc;
        if (std::strcmp(command, "wait-dialog") == 0)
        {
            if (!WaitFor([] { return FindDialog() != nullptr; }))
                return TimedOut("the dialog");
            continue;
        }
        if (std::strcmp(command, "lock") == 0 && bHasArg)
        {
            return HoldFileLocked(argv[++i]);
        }
        if (std::strcmp(command, "wait-closed") == 0)
        {
            if (!WaitFor([] { return FindDialog() == nullptr; }))
                return TimedOut("the dialog to close");
            continue;
        }

        // Every other command works on the dialog, which must exist by now.
        HWND hDialog = FindDialog();
        if (hDialog == nullptr)
        {
            std::fprintf(stderr, "ui_driver: no \"Definition Update\" dialog\n");
            return 3;
        }
        if (std::strcmp(command, "wait-finished") == 0)
        {
            if (!WaitFor([hDialog] { return IsButtonEnabled(hDialog, IDOK); }))
                return TimedOut("Continue to be enabled");
            // The worker disables Cancel right after enabling Continue; give
            // it a moment, but report whatever state it leaves.
            const DWORD dwStart = GetTickCount();
            while (IsButtonEnabled(hDialog, IDCANCEL) && GetTickCount() - dwStart < 2000)
                Sleep(20);
        }
        else if ((std::strcmp(command, "wait-row") == 0 ||
                  std::strcmp(command, "wait-progress") == 0) && bHasArg)
        {
            const bool bNeedResult = std::strcmp(command, "wait-progress") == 0;
            const std::wstring prefix = FromUtf8(argv[++i]);
            if (!WaitFor([&] { return HasRow(hDialog, prefix, bNeedResult); }))
                return TimedOut("the row");
        }
        else if (std::strcmp(command, "rows") == 0)
        {
            int rc = PrintRows(hDialog);
            if (rc != 0)
                return rc;
        }
        else if (std::strcmp(command, "press") == 0 && bHasArg)
        {
            const char* which = argv[++i];
            if (std::strcmp(which, "close") == 0)
            {
                PostMessageW(hDialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                continue;
            }
            int nId = 0;
            if (std::strcmp(which, "continue") == 0)
                nId = IDOK;
            else if (std::strcmp(which, "cancel") == 0)
                nId = IDCANCEL;
            else
                return Usage();
            if (!IsButtonEnabled(hDialog, nId))
            {
                std::fprintf(stderr, "ui_driver: %s is disabled\n", which);
                return 4;
            }
            PostMessageW(hDialog, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(hDialog, nId)));
        }
        else
        {
            return Usage();
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return Run(argc, argv);
}
