/*
 * Allocates byte and UTF-16 arrays with non-throwing new[], returning null when the byte size
 * exceeds a limit that tests can lower, or when allocation fails.
 */
#include "package/package_alloc.h"

#include <cstdint>
#include <new>

namespace {
size_t g_nAllocationLimit = SIZE_MAX;
}

uint8_t* AllocatePackageBytes(size_t count)
{
    if (count > g_nAllocationLimit)
        return nullptr;
    return new (std::nothrow) uint8_t[count];
}

utf16_char* AllocatePackageUnits16(size_t count)
{
    // The first test stops count * sizeof(utf16_char) from wrapping around before it is compared
    // with the limit.
    if (count > SIZE_MAX / sizeof(utf16_char) || count * sizeof(utf16_char) > g_nAllocationLimit)
        return nullptr;
    return new (std::nothrow) utf16_char[count];
}

void SetPackageAllocationLimitForTesting(size_t maxBytes)
{
    g_nAllocationLimit = maxBytes;
}
