// Allocation for the archive reader: new[] that returns null on failure
// instead of throwing, so every caller can fail cleanly.
//
// Tests can lower the largest size that succeeds, to make an allocation fail
// on purpose (a real out-of-memory cannot be provoked reliably).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/wide_char.h"

uint8_t* AllocatePackageBytes(size_t count);
utf16_char* AllocatePackageUnits16(size_t count);

// Largest byte count that the two functions above will try to allocate;
// SIZE_MAX (the default) means no limit of their own.
void SetPackageAllocationLimitForTesting(size_t maxBytes);
