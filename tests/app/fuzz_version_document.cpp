// Fuzz target: the version document reader on arbitrary blocks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/version_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VersionInfo info;
    ResetVersionInfo(&info);
    const bool bValid = ReadVersionDocument(size ? data : nullptr, static_cast<uint32_t>(size), &info);
    // The text fields always stay terminated within their buffers.
    if (std::memchr(info.szMD5, 0, sizeof(info.szMD5)) == nullptr ||
        std::memchr(info.szFileName, 0, sizeof(info.szFileName)) == nullptr)
        __builtin_trap();
    if (bValid)
    {
        char path[260];
        if (BuildPackagePath(path, sizeof(path), info.szFileName) &&
            std::strlen(path) != 20 + std::strlen(info.szFileName))
            __builtin_trap();
        DigestTextEquals("D41D8CD98F00B204E9800998ECF8427E", info.szMD5);
    }
    return 0;
}
