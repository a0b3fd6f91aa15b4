// Package benchmarks. Each line prints our time, the reference's time from
// the same run and their ratio (reference time / our time: 1.00 means as
// fast as the reference, above 1 faster). Times are the best of several
// interleaved rounds, which keeps the noise of a shared machine out.
//
//   bench_package [MiB] [rounds]      defaults: 64 MiB, 7 rounds (MD5: 3x)
//
//   1. CMD5::Calculate against OpenSSL's MD5 over the same buffer.
//   2. CZELArchiveFile::ExtractItem against liblzma's raw LZMA1 decoder on
//      the same stream, each decoding into a newly allocated buffer.
//   3. Open + ExtractItem against the sum of digest alone and decode alone
//      (shows that Open adds no copy of the package).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <lzma.h>
#include <openssl/evp.h>

extern "C" {
#include "LzmaDec.h"
}

#include "package/md5.h"
#include "package/zel_archive.h"
#include "zel_writer.h"

namespace {

double Seconds(const std::function<void()>& fn)
{
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

// Database-like records: a growing id, a 16-byte random digest, a name
// from a small vocabulary and a flags word. Compresses to about half, so
// decoding mixes literals and matches as a definition file would.
ByteVector MakeContent(size_t size)
{
    static const char* kNames[] = {"svchost", "explorer", "winlogon", "lsass", "spoolsv", "csrss",
                                   "services", "smss", "taskhost", "dwm", "conhost", "rundll32",
                                   "updater", "browser", "office", "mailer"};
    ByteVector out;
    out.reserve(size + 64);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    uint32_t id = 0;
    auto next = [&x] {  // xorshift64*
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        return static_cast<uint32_t>((x * 0x2545F4914F6CDD1Dull) >> 32);
    };
    while (out.size() < size) {
        ++id;
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(id >> (8 * i)));
        for (int i = 0; i < 16; ++i)
            out.push_back(static_cast<uint8_t>(next()));
        const char* name = kNames[next() % 16];
        out.insert(out.end(), name, name + std::strlen(name));
        const char* ext = (next() & 3) == 0 ? ".dll" : ".exe";
        out.insert(out.end(), ext, ext + 4);
        const uint32_t flags = next() & 0x0301;
        out.push_back(static_cast<uint8_t>(flags));
        out.push_back(static_cast<uint8_t>(flags >> 8));
        out.push_back(0);
        out.push_back(0);
    }
    out.resize(size);
    return out;
}

void* SdkAlloc(void*, size_t size) { return size != 0 ? std::malloc(size) : nullptr; }
void SdkFree(void*, void* p) { std::free(p); }

// The data record's P bytes (properties and stream) of item 0, found the way
// the reader finds them, for the stand-alone decoders.
struct Stream
{
    const uint8_t* props;
    const uint8_t* data;
    size_t size;
    uint32_t decodedSize;
};

Stream FindStream(const ByteVector& archive)
{
    // The publisher writes the first entry at 23 with one data record.
    const uint8_t* p = archive.data() + 23 + 4;
    Stream s;
    if (p[0] != 255) {
        std::fprintf(stderr, "unexpected entry layout\n");
        std::exit(1);
    }
    std::memcpy(&s.decodedSize, p + 1, 4);
    uint32_t total;
    std::memcpy(&total, p + 5, 4);
    s.props = p + 9;
    s.data = p + 14;
    s.size = total - 5;
    return s;
}

bool LiblzmaDecode(const Stream& s, uint8_t* out)
{
    lzma_options_lzma* options = nullptr;
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[0].options = nullptr;
    filters[1].id = LZMA_VLI_UNKNOWN;
    filters[1].options = nullptr;
    if (lzma_properties_decode(&filters[0], nullptr, s.props, 5) != LZMA_OK)
        return false;
    options = static_cast<lzma_options_lzma*>(filters[0].options);
    lzma_stream strm = LZMA_STREAM_INIT;
    bool bOk = lzma_raw_decoder(&strm, filters) == LZMA_OK;
    if (bOk) {
        strm.next_in = s.data;
        strm.avail_in = s.size;
        strm.next_out = out;
        strm.avail_out = s.decodedSize;
        lzma_ret ret = LZMA_OK;
        while (ret == LZMA_OK && strm.avail_out > 0)
            ret = lzma_code(&strm, LZMA_FINISH);
        bOk = (ret == LZMA_OK || ret == LZMA_STREAM_END) && strm.avail_out == 0;
    }
    lzma_end(&strm);
    std::free(options);
    return bOk;
}

bool SdkDecode(const Stream& s, uint8_t* out)
{
    ISzAlloc alloc = {SdkAlloc, SdkFree};
    SizeT outLen = s.decodedSize, inLen = s.size;
    ELzmaStatus status;
    return LzmaDecode(out, &outLen, s.data, &inLen, s.props, 5, LZMA_FINISH_ANY, &status, &alloc) == SZ_OK &&
           outLen == s.decodedSize;
}

void Report(const char* what, double ours, double reference, const char* referenceName, size_t bytes)
{
    const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
    std::printf("%-34s ours %8.1f ms (%7.1f MiB/s)  %-22s %8.1f ms  ratio %.3f\n", what, ours * 1e3,
                mib / ours, referenceName, reference * 1e3, reference / ours);
}

} // namespace

int main(int argc, char** argv)
{
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const int md5Rounds = rounds * 3;  // cheap, and the noisiest
    const size_t size = mib << 20;
    std::printf("package benchmarks: %zu MiB, best of %d rounds\n", mib, rounds);

    // 1. MD5 ------------------------------------------------------------
    const ByteVector content = MakeContent(size);
    unsigned char reference[EVP_MAX_MD_SIZE];
    unsigned int referenceLen = 0;
    double bestOurs = 1e9, bestRef = 1e9;
    CMD5 md5;
    for (int r = 0; r < md5Rounds; ++r) {
        bestOurs = std::min(bestOurs, Seconds([&] { md5.Calculate(content.data(), static_cast<int32_t>(size)); }));
        bestRef = std::min(bestRef, Seconds([&] {
            EVP_Digest(content.data(), size, reference, &referenceLen, EVP_md5(), nullptr);
        }));
    }
    if (referenceLen != 16 || std::memcmp(reference, md5.m_abDigest, 16) != 0) {
        std::fprintf(stderr, "MD5 results differ\n");
        return 1;
    }
    Report("CMD5::Calculate", bestOurs, bestRef, "OpenSSL MD5", size);

    // 2. Extraction -------------------------------------------------------
    std::vector<ZelPackItem> items(1);
    items[0].name = "PROCESSLIST.BIN";
    items[0].data = content;
    ZelPackOptions options;
    ByteVector archiveBytes;
    std::string error;
    if (!PackItems(items, options, archiveBytes, &error)) {
        std::fprintf(stderr, "pack failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("package: %zu bytes (%.1f %% of the item)\n", archiveBytes.size(),
                100.0 * static_cast<double>(archiveBytes.size()) / static_cast<double>(size));
    const Stream stream = FindStream(archiveBytes);

    CZELArchiveFile archive;
    {
        uint8_t* buffer = new uint8_t[archiveBytes.size()];
        std::memcpy(buffer, archiveBytes.data(), archiveBytes.size());
        if (!archive.Open(buffer, static_cast<uint32_t>(archiveBytes.size()))) {
            std::fprintf(stderr, "open failed\n");
            return 1;
        }
    }
    bestOurs = bestRef = 1e9;
    bool bSame = true;
    for (int r = 0; r < rounds; ++r) {
        uint8_t* data = nullptr;
        uint32_t got = 0;
        bestOurs = std::min(bestOurs, Seconds([&] { archive.ExtractItem(0, &data, &got); }));
        bool bRefOk = false;
        uint8_t* refOut = nullptr;
        bestRef = std::min(bestRef, Seconds([&] {
            refOut = new uint8_t[size];
            bRefOk = LiblzmaDecode(stream, refOut);
        }));
        bSame = bSame && data != nullptr && got == size && bRefOk &&
                std::memcmp(data, content.data(), size) == 0 && std::memcmp(refOut, content.data(), size) == 0;
        delete[] data;
        delete[] refOut;
    }
    if (!bSame) {
        std::fprintf(stderr, "decoded results differ\n");
        return 1;
    }
    Report("CZELArchiveFile::ExtractItem", bestOurs, bestRef, "liblzma raw LZMA1", size);

    // 3. Open + extract against digest + decode ---------------------------
    double bestOpenExtract = 1e9, bestParts = 1e9;
    for (int r = 0; r < rounds; ++r) {
        uint8_t* buffer = new uint8_t[archiveBytes.size()];  // copied outside the timing
        std::memcpy(buffer, archiveBytes.data(), archiveBytes.size());
        CZELArchiveFile fresh;
        uint8_t* data = nullptr;
        uint32_t got = 0;
        bool bOk = false;
        bestOpenExtract = std::min(bestOpenExtract, Seconds([&] {
            bOk = fresh.Open(buffer, static_cast<uint32_t>(archiveBytes.size())) &&
                  fresh.ExtractItem(fresh.FindItem("PROCESSLIST.BIN"), &data, &got);
        }));
        delete[] data;
        bool bPartsOk = false;
        uint8_t* sdkOut = nullptr;
        bestParts = std::min(bestParts, Seconds([&] {
            CZELArchiveFile::CMD5_LZMA digest;
            digest.Calculate(archiveBytes.data() + 23, static_cast<int32_t>(archiveBytes.size() - 23));
            sdkOut = new uint8_t[size];
            bPartsOk = SdkDecode(stream, sdkOut) && std::memcmp(digest.m_abDigest, archiveBytes.data() + 7, 16) == 0;
        }));
        delete[] sdkOut;
        if (!bOk || !bPartsOk) {
            std::fprintf(stderr, "open + extract failed\n");
            return 1;
        }
    }
    Report("Open + ExtractItem", bestOpenExtract, bestParts, "digest + decode alone", size);
    return 0;
}
