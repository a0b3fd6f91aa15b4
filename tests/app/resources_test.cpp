// The program's resources as compiled into a module: the dialog template,
// the icons and the manifest, read back from the raw resource data.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "res/resource.h"

namespace {

// A view of one resource's bytes inside the loaded module. When the resource is not found, data
// stays nullptr and size stays 0. The bytes belong to the module image, so nothing here is
// released.
struct Blob
{
    const BYTE* data = nullptr;
    DWORD size = 0;
};

// Looks the resource up in the running test executable itself, so the resources have to be linked
// into the test binary. Returns an empty Blob when FindResourceW finds nothing.
Blob LoadRaw(LPCWSTR name, LPCWSTR type)
{
    Blob blob;
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceW(module, name, type);
    if (info == nullptr)
        return blob;
    blob.data = static_cast<const BYTE*>(LockResource(LoadResource(module, info)));
    blob.size = SizeofResource(module, info);
    return blob;
}

// Walks a DLGTEMPLATEEX in little-endian units.
class Reader
{
public:
    // The reader covers the range from data to data + size. With an empty Blob both ends are null,
    // so every read fails at once.
    explicit Reader(const Blob& blob) : m_p(blob.data), m_end(blob.data + blob.size) {}
    // Each value starts at zero and is filled through Take. Once the bytes run out, the value read
    // is 0 and Failed() turns true, instead of the read going past the resource. Copying bytes
    // straight into the value reads them little-endian, as on Windows targets.
    WORD Word() { WORD w = 0; Take(&w, 2); return w; }
    DWORD Dword() { DWORD d = 0; Take(&d, 4); return d; }
    short Short() { return static_cast<short>(Word()); }
    BYTE Byte() { BYTE b = 0; Take(&b, 1); return b; }
    // A string or an 0xFFFF-prefixed ordinal (returned as "#n").
    std::wstring SzOrOrd()
    {
        // A first unit of 0xFFFF means the next WORD is a numeric id. For example, the units FFFF
        // 0080 give L"#128".
        WORD first = Word();
        if (first == 0xFFFF)
            return L"#" + std::to_wstring(Word());
        std::wstring s;
        // Units are collected up to a 0 terminator, so a first unit of 0 gives the empty string.
        // The template uses that for no menu and for the default class. A failed read also ends
        // the loop.
        for (WORD w = first; w != 0 && !m_bFailed; w = Word())
            s += static_cast<wchar_t>(w);
        return s;
    }
    // Steps forward until the offset from base (the start of the resource) is a multiple of 4, and
    // stops at the end rather than pass it. For example, at offset 70 it skips 2 bytes to 72.
    void AlignDword(const BYTE* base)
    {
        while ((m_p - base) % 4 != 0 && m_p < m_end)
            ++m_p;
    }
    bool Failed() const { return m_bFailed; }

private:
    // Copies nothing when fewer than n bytes remain. The failure flag, once set, is never cleared,
    // so one short read fails the whole check at the end.
    void Take(void* out, size_t n)
    {
        if (static_cast<size_t>(m_end - m_p) < n) { m_bFailed = true; return; }
        std::memcpy(out, m_p, n);
        m_p += n;
    }
    const BYTE* m_p;
    const BYTE* m_end;
    bool m_bFailed = false;
};

// Reads the DLGTEMPLATEEX header field by field in its stored order, then each control. One added,
// removed or resized field shifts every read after it.
TEST(Resources, DialogTemplate)
{
    Blob blob = LoadRaw(MAKEINTRESOURCEW(IDD_DEFINITION_UPDATE), RT_DIALOG);
    ASSERT_NE(nullptr, blob.data);
    Reader r(blob);
    EXPECT_EQ(1, r.Word());           // dlgVer
    EXPECT_EQ(0xFFFF, r.Word());      // signature
    EXPECT_EQ(0u, r.Dword());         // helpID
    EXPECT_EQ(0u, r.Dword());         // exStyle
    EXPECT_EQ(0x80C808C8u, r.Dword());
    EXPECT_EQ(3, r.Word());           // controls
    EXPECT_EQ(0, r.Short());
    EXPECT_EQ(0, r.Short());
    // Position and size are in dialog units. The dialog sits at the origin and is 316 by 190.
    EXPECT_EQ(316, r.Short());
    EXPECT_EQ(190, r.Short());
    EXPECT_EQ(L"", r.SzOrOrd());      // no menu
    EXPECT_EQ(L"", r.SzOrOrd());      // default class
    EXPECT_EQ(L"Definition Update", r.SzOrOrd());
    EXPECT_EQ(8, r.Word());           // points
    EXPECT_EQ(400, r.Word());         // weight
    EXPECT_EQ(0, r.Byte());           // italic
    EXPECT_EQ(1, r.Byte());           // character set
    EXPECT_EQ(L"MS Shell Dlg", r.SzOrOrd());

    // The rows must stay in the order the template stores the controls. Their number must match
    // the count of 3 read above.
    const struct
    {
        DWORD style;
        short x, y, cx, cy;
        DWORD id;
        const wchar_t* cls;
        const wchar_t* text;
    } controls[] = {
        // #128 is the predefined Button class.
        {0x58010001, 205, 169, 50, 14, IDOK, L"#128", L"Continue"},
        {0x50010000, 259, 169, 50, 14, IDCANCEL, L"#128", L"Cancel"},
        {0x50818801, 7, 7, 302, 157, IDC_STEP_LIST, L"SysListView32", L""},
    };
    for (const auto& c : controls)
    {
        // Each item begins on a DWORD boundary counted from the start of the resource, not from
        // the current position.
        r.AlignDword(blob.data);
        EXPECT_EQ(0u, r.Dword());     // helpID
        EXPECT_EQ(0u, r.Dword());     // exStyle
        EXPECT_EQ(c.style, r.Dword()) << c.text;
        EXPECT_EQ(c.x, r.Short());
        EXPECT_EQ(c.y, r.Short());
        EXPECT_EQ(c.cx, r.Short());
        EXPECT_EQ(c.cy, r.Short());
        EXPECT_EQ(c.id, r.Dword());
        // Class names are matched without regard to case; the resource
        // compiler stores the list view's in capitals.
        EXPECT_EQ(0, lstrcmpiW(c.cls, r.SzOrOrd().c_str())) << c.text;
        EXPECT_EQ(c.text, r.SzOrOrd());
        // This is the creation-data size word. A nonzero value would put extra bytes here that
        // this loop does not skip, and every later control would then be misread.
        EXPECT_EQ(0, r.Word());       // no creation data
    }
    // Checked once, at the end. Any short read above set the flag and yielded zeros.
    EXPECT_FALSE(r.Failed());
}

#pragma pack(push, 2)
// One entry of an RT_GROUP_ICON directory. Packing to 2 makes it 14 bytes, the stride the entries
// are stored at; natural alignment would pad it to 16.
struct GroupEntry
{
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// The icon group's entries and, for each, the icon image (header, palette,
// colour bits, mask bits).
std::vector<std::pair<GroupEntry, Blob>> LoadIconGroup(WORD id)
{
    std::vector<std::pair<GroupEntry, Blob>> out;
    Blob group = LoadRaw(MAKEINTRESOURCEW(id), RT_GROUP_ICON);
    // Fewer than 6 bytes cannot hold the directory header. The empty result then makes the
    // callers' size assertions fail.
    if (group.data == nullptr || group.size < 6)
        return out;
    WORD count = 0;
    // The directory begins with three WORDs, the third being the entry count at offset 4, so
    // entries start at byte 6.
    std::memcpy(&count, group.data + 4, 2);
    // Stops at the count or at the last entry wholly inside the resource, whichever comes first.
    // For example, with size 34 and count 3 only 2 entries are read, since 6 + 3 * 14 = 48 > 34.
    for (WORD i = 0; i < count && 6 + (i + 1) * sizeof(GroupEntry) <= group.size; ++i)
    {
        GroupEntry e;
        std::memcpy(&e, group.data + 6 + i * sizeof(GroupEntry), sizeof(e));
        // The entry's id names the RT_ICON resource holding that image. A missing image gives an
        // entry with a null Blob.
        out.emplace_back(e, LoadRaw(MAKEINTRESOURCEW(e.id), RT_ICON));
    }
    return out;
}

// Number of transparent pixels in a 16x16, 4-bit icon image.
int TransparentPixels(const Blob& image)
{
    // The 40-byte header, 16 palette entries of 4 bytes, and 16 rows of 8 colour bytes (16 pixels
    // at 4 bits) give 232. The caller must already have checked that the image is 296 bytes, since
    // nothing here checks bounds.
    const DWORD maskOffset = 40 + 16 * 4 + 16 * 8;   // header, palette, colour rows
    int n = 0;
    // Each mask row is 16 bits padded to 4 bytes, and a set bit marks a transparent pixel. x / 8
    // picks the byte and 7 - x % 8 the bit, most significant first. So pixel 9 of row 2 is bit 6
    // of byte 232 + 8 + 1 = 241.
    for (DWORD row = 0; row < 16; ++row)
        for (DWORD x = 0; x < 16; ++x)
            n += (image.data[maskOffset + row * 4 + x / 8] >> (7 - x % 8)) & 1;
    return n;
}

// blank marks the icon that must be wholly transparent, all 256 pixels. The others may have at
// most 229 transparent pixels, so they draw at least 27.
TEST(Resources, StepIcons)
{
    const struct
    {
        WORD id;
        bool blank;
    } icons[] = {{IDI_STEP_NONE, true}, {IDI_STEP_SUCCESS, false}, {IDI_STEP_FAILURE, false}};
    for (const auto& icon : icons)
    {
        auto entries = LoadIconGroup(icon.id);
        ASSERT_EQ(1u, entries.size()) << icon.id;
        const GroupEntry& e = entries[0].first;
        const Blob& image = entries[0].second;
        EXPECT_EQ(16, e.width);
        EXPECT_EQ(16, e.height);
        EXPECT_EQ(16, e.colors);
        EXPECT_EQ(4, e.bitCount);
        ASSERT_NE(nullptr, image.data);
        // 296 bytes is the layout TransparentPixels assumes, so this assertion has to stay ahead
        // of that call.
        ASSERT_EQ(40u + 64 + 128 + 64, image.size);
        if (icon.blank)
            EXPECT_EQ(256, TransparentPixels(image));
        else
            EXPECT_LT(TransparentPixels(image), 230) << "icon " << icon.id << " draws nothing";

        // The dialog loads them this way.
        HICON h = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon.id),
                                                IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
        EXPECT_NE(nullptr, h);
        if (h != nullptr)
            DestroyIcon(h);
    }
}

// The entries are checked in directory order, which LoadIconGroup keeps: 16, then 32, then 48.
TEST(Resources, ApplicationIconHasThreeSizes)
{
    auto entries = LoadIconGroup(IDI_APP_ICON);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(16, entries[0].first.width);
    EXPECT_EQ(32, entries[1].first.width);
    EXPECT_EQ(48, entries[2].first.width);
    for (const auto& e : entries)
        EXPECT_NE(nullptr, e.second.data);
}

// Manifest id 1 is the one Windows reads for an executable. The element is matched as exact text,
// so its attribute order and spacing must stay as written. Any dependency element at all fails the
// test.
TEST(Resources, ManifestRequiresAdministratorAndNothingElse)
{
    Blob blob = LoadRaw(MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(nullptr, blob.data);
    // The length comes from the resource size, not from a terminator.
    const std::string text(reinterpret_cast<const char*>(blob.data), blob.size);
    EXPECT_NE(std::string::npos,
              text.find("<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"));
    EXPECT_EQ(std::string::npos, text.find("dependency"));
}

} // namespace
