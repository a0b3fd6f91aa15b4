// zelpublish: makes ZELARC packages and their version documents, and lists,
// verifies and extracts packages through the program's own reader.
// Usage is printed by `zelpublish` with no arguments; see README.md.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "package/md5.h"
#include "package/zel_archive.h"
#include "package_signing.h"
#include "zel_writer.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  zelpublish pack -o OUT.zel [--no-end-marker] [--extra-subrecords] NAME=FILE...\n"
    "  zelpublish doc [--version N] [--file-name NAME] [--size N] [--md5 TEXT]\n"
    "                 [--lower-case] [-o OUT.xml] PACKAGE\n"
    "  zelpublish list PACKAGE\n"
    "  zelpublish verify PACKAGE\n"
    "  zelpublish extract PACKAGE OUTDIR [NAME...]\n"
    "  zelpublish sign --key PRIVATE.pem PACKAGE      (writes PACKAGE.sig)\n"
    "  zelpublish verify-sig --key PUBLIC.pem PACKAGE (checks PACKAGE.sig)\n";

// Wrong usage exits with 2, while Fail reports run-time failures with 1.
int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "zelpublish: %s\n", message.c_str());
    return 1;
}

// Reads a whole file into `out`. False with a message.
bool ReadWholeFile(const std::string& path, ByteVector& out, std::string& error)
{
    // The file is read in 64 KiB chunks until fread returns 0. ferror then tells a read error
    // apart from the end of the file.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    out.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    const bool bError = std::ferror(f) != 0;
    std::fclose(f);
    if (bError) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // Skipping fwrite for empty content lets callers pass null data with size 0.
    const bool bOk = (size == 0 || std::fwrite(data, 1, size, f) == size);
    // fclose is checked because buffered data can still fail to reach the file at close. On any
    // failure the partial file is removed.
    const bool bClosed = std::fclose(f) == 0;
    if (!bOk || !bClosed) {
        std::remove(path.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

std::string BaseName(const std::string& path)
{
    // Both separators are recognised: "dir\\a.bin" gives "a.bin". A path ending in a separator
    // gives an empty name.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// UTF-16 to UTF-8, for showing names and naming extracted files.
std::string Utf16ToUtf8(const utf16_char* s)
{
    std::string out;
    // The string must end with a 0 unit. A high surrogate is combined only when a low one follows,
    // and a lone surrogate is written as a 3-byte sequence as it stands.
    for (; *s != 0; ++s) {
        uint32_t cp = static_cast<uint16_t>(*s);
        if (cp >= 0xD800 && cp <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            // For example, D83D DE00 gives 0x1F600, which is written as F0 9F 98 80.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint16_t>(s[1]) - 0xDC00);
            ++s;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// An item name taken from a package becomes a file name only when it names
// a plain file inside the output folder.
bool IsSafeFileName(const utf16_char* name)
{
    // Names that are empty, hold control characters, path separators or characters reserved in
    // Windows names, or are exactly "." or "..", are refused.
    if (name[0] == 0)
        return false;
    size_t length = 0;
    for (const utf16_char* p = name; *p != 0; ++p, ++length) {
        const uint32_t c = static_cast<uint16_t>(*p);
        if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            return false;
    }
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
        return false;
    return true;
}

// Loads a package into an archive object. Before handing the bytes to the
// reader (which only says yes or no), the first checks are repeated here so
// the message can say what is wrong.
bool LoadPackage(const std::string& path, CZELArchiveFile& archive, uint32_t* pSize,
                 std::string& error)
{
    ByteVector bytes;
    if (!ReadWholeFile(path, bytes, error))
        return false;
    if (bytes.size() > 0xFFFFFFFFu) {
        error = path + ": larger than 4 GiB";
        return false;
    }
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    std::string why;
    // An archive with no items is exactly 23 + 5 + 4 + 5 = 37 bytes, so at least one item is
    // needed to get past this check.
    if (size <= 37) {
        why = "too short to be a package";
    } else if (std::memcmp(bytes.data(), "ZELARC", 7) != 0) {
        why = "no ZELARC header";
    } else {
        CZELArchiveFile::CMD5_LZMA md5;
        md5.Calculate(bytes.data() + 23, static_cast<int32_t>(size - 23));
        // The digests are compared only when the length fits the int32_t that Calculate takes.
        // Otherwise the message blames the trailer or index.
        if (size - 23 <= 0x7FFFFFFFu && std::memcmp(md5.m_abDigest, bytes.data() + 7, 16) != 0)
            why = "embedded digest does not match the contents";
        else
            why = "malformed trailer or index";
    }
    // The archive takes a new[] buffer. The vector is released before Open so the file is not held
    // twice.
    uint8_t* buffer = new (std::nothrow) uint8_t[size];
    if (buffer == nullptr) {
        error = path + ": out of memory";
        return false;
    }
    std::memcpy(buffer, bytes.data(), size);
    bytes = ByteVector();
    if (!archive.Open(buffer, size)) { // the archive owns buffer either way
        error = path + ": " + why;
        return false;
    }
    if (pSize != nullptr)
        *pSize = size;
    return true;
}

int CmdPack(int argc, char** argv)
{
    std::string output;
    ZelPackOptions options;
    std::vector<ZelPackItem> items;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // Without a value after it, "-o" falls to the option branch and prints the usage.
        if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "--no-end-marker") {
            options.bEndMarker = false;
        } else if (arg == "--extra-subrecords") {
            options.bExtraSubrecords = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            // The argument is split at the first '=', so "a=b=c" names the item "a" from file
            // "b=c". An argument without '=' is named by its base name.
            const size_t eq = arg.find('=');
            ZelPackItem item;
            const std::string file = eq == std::string::npos ? arg : arg.substr(eq + 1);
            item.name = eq == std::string::npos ? BaseName(arg) : arg.substr(0, eq);
            if (item.name.empty() || file.empty())
                return Fail("bad item argument '" + arg + "' (expected NAME=FILE)");
            std::string error;
            if (!ReadWholeFile(file, item.data, error))
                return Fail(error);
            // An empty item is only warned about and is still packed.
            if (item.data.empty())
                std::fprintf(stderr, "zelpublish: warning: %s is empty; the reader will not extract an empty item\n",
                             file.c_str());
            items.push_back(std::move(item));
        }
    }
    if (output.empty() || items.empty())
        return Usage();
    ByteVector archive;
    std::string error;
    if (!PackItems(items, options, archive, &error))
        return Fail(error);
    if (!WriteWholeFile(output, archive.data(), archive.size(), error))
        return Fail(error);
    return 0;
}

int CmdDoc(int argc, char** argv)
{
    std::string version = "1", fileName, sizeText, md5Text, output, package;
    bool bLowerCase = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option whose value is missing falls through to the option branch and prints the
        // usage.
        const bool bHasValue = i + 1 < argc;
        if (arg == "--version" && bHasValue) version = argv[++i];
        else if (arg == "--file-name" && bHasValue) fileName = argv[++i];
        else if (arg == "--size" && bHasValue) sizeText = argv[++i];
        else if (arg == "--md5" && bHasValue) md5Text = argv[++i];
        else if (arg == "-o" && bHasValue) output = argv[++i];
        else if (arg == "--lower-case") bLowerCase = true;
        else if (!arg.empty() && arg[0] == '-') return Usage();
        else if (package.empty()) package = arg;
        else return Usage();
    }
    if (package.empty())
        return Usage();
    ByteVector bytes;
    std::string error;
    if (!ReadWholeFile(package, bytes, error))
        return Fail(error);
    // The limit matches the int32_t length that Calculate takes below.
    if (bytes.size() > 0x7FFFFFFFu)
        return Fail(package + ": larger than a version document can announce");
    if (fileName.empty())
        fileName = BaseName(package);
    if (sizeText.empty())
        sizeText = std::to_string(bytes.size());
    // The digest is computed only when --md5 is not given. --lower-case changes the letters A to F
    // to a to f only in a computed digest; a text given with --md5 is used as it is.
    if (md5Text.empty()) {
        CMD5 md5;
        md5.Calculate(bytes.data(), static_cast<int32_t>(bytes.size()));
        md5Text = md5.m_szDigest;
        if (bLowerCase)
            for (char& c : md5Text)
                if (c >= 'A' && c <= 'F')
                    c = static_cast<char>(c - 'A' + 'a');
    }
    const std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                            "<DEFINITIONUPDATE>\r\n"
                            "  <VERSION>" + version + "</VERSION>\r\n"
                            "  <SIZE>" + sizeText + "</SIZE>\r\n"
                            "  <MD5>" + md5Text + "</MD5>\r\n"
                            "  <FILENAME>" + fileName + "</FILENAME>\r\n"
                            "</DEFINITIONUPDATE>\r\n";
    if (output.empty()) {
        // The flush is checked too, so an error on buffered output is reported instead of exiting
        // 0.
        if (std::fwrite(doc.data(), 1, doc.size(), stdout) != doc.size() || std::fflush(stdout) != 0)
            return Fail("cannot write the document to standard output");
        return 0;
    }
    if (!WriteWholeFile(output, doc.data(), doc.size(), error))
        return Fail(error);
    return 0;
}

int CmdList(int argc, char** argv)
{
    if (argc != 1)
        return Usage();
    CZELArchiveFile archive;
    std::string error;
    if (!LoadPackage(argv[0], archive, nullptr, error))
        return Fail(error);
    // An item that cannot be extracted is shown with "-" as its size and sets exit status 1, but
    // the listing goes on.
    int rc = 0;
    const int32_t count = static_cast<int32_t>(archive.GetItemCount());
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        const std::string name = Utf16ToUtf8(archive.GetItemName(i));
        if (archive.ExtractItem(i, &data, &size)) {
            // The columns are position, offset, decoded size and name, separated by tabs. The
            // extracted buffer is released with delete[].
            std::printf("%d\t%u\t%u\t%s\n", i, archive.GetItemOffset(i), size, name.c_str());
            delete[] data;
        } else {
            std::printf("%d\t%u\t-\t%s\n", i, archive.GetItemOffset(i), name.c_str());
            std::fprintf(stderr, "zelpublish: item %d (%s) cannot be extracted\n", i, name.c_str());
            rc = 1;
        }
    }
    return rc;
}

int CmdVerify(int argc, char** argv)
{
    if (argc != 1)
        return Usage();
    CZELArchiveFile archive;
    std::string error;
    uint32_t size = 0;
    if (!LoadPackage(argv[0], archive, &size, error))
        return Fail(error);
    const int32_t count = static_cast<int32_t>(archive.GetItemCount());
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* data = nullptr;
        uint32_t itemSize = 0;
        // Every item is decoded in full, and the first failure ends the command.
        if (!archive.ExtractItem(i, &data, &itemSize))
            return Fail("item " + std::to_string(i) + " (" + Utf16ToUtf8(archive.GetItemName(i)) +
                        ") cannot be extracted");
        delete[] data;
    }
    // The byte count is the package's file size, not the total size of the items.
    std::printf("OK: %d items, %u bytes\n", count, size);
    return 0;
}

int CmdExtract(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    CZELArchiveFile archive;
    std::string error;
    if (!LoadPackage(argv[0], archive, nullptr, error))
        return Fail(error);
    const std::string outDir = argv[1];
    std::vector<int32_t> positions;
    // Without names, every item is extracted in index order.
    if (argc == 2) {
        const int32_t count = static_cast<int32_t>(archive.GetItemCount());
        for (int32_t i = 0; i < count; ++i)
            positions.push_back(i);
    } else {
        for (int i = 2; i < argc; ++i) {
            ByteVector name16;
            if (!Utf8ToUtf16LE(argv[i], name16))
                return Fail(std::string("bad item name ") + argv[i]);
            // There is one unit per two bytes, plus a final 0 unit that the loop leaves in place
            // as the terminator for FindItem.
            std::vector<utf16_char> units(name16.size() / 2 + 1, 0);
            for (size_t k = 0; k + 1 < units.size(); ++k)
                units[k] = static_cast<utf16_char>(name16[2 * k] | (name16[2 * k + 1] << 8));
            const int32_t position = archive.FindItem(units.data());
            // An unknown name fails the whole command before any file is written.
            if (position < 0)
                return Fail(std::string("no item named ") + argv[i]);
            positions.push_back(position);
        }
    }
    int rc = 0;
    for (int32_t position : positions) {
        const utf16_char* name = archive.GetItemName(position);
        const std::string name8 = Utf16ToUtf8(name);
        // Names from the package are checked before being joined to outDir. A refused item is
        // skipped and gives exit status 1, but the others are still written.
        if (!IsSafeFileName(name)) {
            std::fprintf(stderr, "zelpublish: item %d: name '%s' is not a plain file name; skipped\n",
                         position, name8.c_str());
            rc = 1;
            continue;
        }
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!archive.ExtractItem(position, &data, &size)) {
            std::fprintf(stderr, "zelpublish: item %d (%s) cannot be extracted\n", position, name8.c_str());
            rc = 1;
            continue;
        }
        std::string path = outDir + "/" + name8;
        if (!WriteWholeFile(path, data, size, error)) {
            std::fprintf(stderr, "zelpublish: %s\n", error.c_str());
            rc = 1;
        } else {
            std::printf("%s\t%u\n", path.c_str(), size);
        }
        delete[] data;
    }
    return rc;
}

// The two signature commands: --key FILE and one package path.
bool ParseKeyAndPackage(int argc, char** argv, std::string& key, std::string& package)
{
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // A second --key, once the key is set, falls to the option branch and makes the parse
        // fail.
        if (arg == "--key" && i + 1 < argc && key.empty()) key = argv[++i];
        else if (!arg.empty() && arg[0] == '-') return false;
        else if (package.empty()) package = arg;
        else return false;
    }
    return !key.empty() && !package.empty();
}

int CmdSign(int argc, char** argv)
{
    std::string keyPath, package;
    if (!ParseKeyAndPackage(argc, argv, keyPath, package))
        return Usage();
    ByteVector key, bytes, signature;
    std::string error;
    if (!ReadWholeFile(keyPath, key, error) || !ReadWholeFile(package, bytes, error))
        return Fail(error);
    const bool bSigned = SignPackage(key, bytes, signature, error);
    // The buffer is zeroed whether or not signing succeeded.
    std::fill(key.begin(), key.end(), 0);   // the private key leaves memory
    if (!bSigned)
        return Fail(keyPath + ": " + error);
    // The signature goes next to the package, under its name plus ".sig".
    if (!WriteWholeFile(package + ".sig", signature.data(), signature.size(), error))
        return Fail(error);
    return 0;
}

int CmdVerifySig(int argc, char** argv)
{
    std::string keyPath, package;
    if (!ParseKeyAndPackage(argc, argv, keyPath, package))
        return Usage();
    ByteVector key, bytes, signature;
    std::string error;
    // The signature is read from the package path plus ".sig", the file CmdSign writes.
    if (!ReadWholeFile(keyPath, key, error) || !ReadWholeFile(package, bytes, error) ||
        !ReadWholeFile(package + ".sig", signature, error))
        return Fail(error);
    if (!VerifyPackageSignature(key, bytes, signature, error))
        return Fail(package + ".sig: " + error);
    std::printf("OK: signature of %s verifies\n", package.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    // Each command gets only the arguments that follow the command name.
    if (command == "pack")
        return CmdPack(argc - 2, argv + 2);
    if (command == "doc")
        return CmdDoc(argc - 2, argv + 2);
    if (command == "list")
        return CmdList(argc - 2, argv + 2);
    if (command == "verify")
        return CmdVerify(argc - 2, argv + 2);
    if (command == "extract")
        return CmdExtract(argc - 2, argv + 2);
    if (command == "sign")
        return CmdSign(argc - 2, argv + 2);
    if (command == "verify-sig")
        return CmdVerifySig(argc - 2, argv + 2);
    return Usage();
}
