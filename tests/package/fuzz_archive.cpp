// Fuzz target: any bytes as a package, through Open, both FindItem forms
// and ExtractItem of every indexed item.
//
// Random bytes almost never carry a matching digest, so each input is
// opened twice: as given (which exercises the early checks) and with the
// digest field recomputed, so the index and entry records get explored.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "package/md5_internal.h"
#include "package/package_alloc.h"
#include "package/zel_archive.h"

namespace {

void Exercise(const uint8_t* bytes, size_t size, bool bFixDigest)
{
    uint8_t* buffer = new uint8_t[size > 0 ? size : 1];
    if (size > 0)
        std::memcpy(buffer, bytes, size);
    if (bFixDigest && size > 23)
        ComputeMd5DigestSized(buffer + 23, size - 23, buffer + 7);

    CZELArchiveFile archive;
    archive.Open(buffer, static_cast<uint32_t>(size));
    archive.FindItem("processlist.bin");
    archive.FindItem(UTF16_TEXT("PROCESSLISTRELATED.DB"));
    const uint32_t count = archive.GetItemCount();
    for (uint32_t i = 0; i < count && i < 16; ++i) {
        const utf16_char* name = archive.GetItemName(static_cast<int32_t>(i));
        if (archive.FindItem(name) < 0)
            __builtin_trap();  // every indexed name must be found again
        uint8_t* data = nullptr;
        uint32_t dataSize = 0;
        if (archive.ExtractItem(static_cast<int32_t>(i), &data, &dataSize)) {
            if (data == nullptr && dataSize != 0)
                __builtin_trap();
            if (dataSize > 0)
                (void)*static_cast<volatile uint8_t*>(data + dataSize - 1);
            delete[] data;
        }
    }
    archive.ExtractItem(-1, nullptr, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Decoded sizes come from the input; keep the output buffers small so
    // a claimed U of gigabytes fails cleanly instead of tripping the
    // fuzzer's memory limit.
    SetPackageAllocationLimitForTesting(16u << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Exercise(data, size, false);
    Exercise(data, size, true);
    return 0;
}
