// Classification of (version query succeeded, major, minor, architecture),
// the two masks, and the registry access each flag value selects.
#include <gtest/gtest.h>

#include "handoff/platform_flags.h"

namespace {

// Architecture codes for the fourth argument of ClassifyPlatform. kUnknown fills all 16 bits and
// appears in rows where it must not be taken for a known architecture.
const uint16_t kIntel = 0, kIa64 = 6, kAmd64 = 9, kArm64 = 12, kUnknown = 0xFFFF;

// One row holds the four inputs of ClassifyPlatform in call order and the single flag it must
// return.
struct ClassifyCase {
    bool bKnown;
    uint32_t dwMajor, dwMinor;
    uint16_t wArch;
    uint32_t dwExpected;
};

// Most versions whose result depends on the architecture also have a row with IA-64, ARM64 or
// kUnknown. That row must fall to PLATFORM_OTHER rather than to either x86 or x64.
const ClassifyCase kClassifyCases[] = {
    // Windows 2000: the architecture is not examined.
    {true, 5, 0, kIntel, PLATFORM_WIN2000},
    {true, 5, 0, kAmd64, PLATFORM_WIN2000},
    {true, 5, 0, kIa64, PLATFORM_WIN2000},
    {true, 5, 0, kUnknown, PLATFORM_WIN2000},
    // XP and Server 2003 share their values.
    {true, 5, 1, kIntel, PLATFORM_WINXP_X86},
    {true, 5, 1, kAmd64, PLATFORM_WINXP_X64},
    {true, 5, 2, kIntel, PLATFORM_WINXP_X86},
    {true, 5, 2, kAmd64, PLATFORM_WINXP_X64},
    {true, 5, 2, kIa64, PLATFORM_OTHER},
    {true, 6, 0, kIntel, PLATFORM_VISTA_X86},
    {true, 6, 0, kAmd64, PLATFORM_VISTA_X64},
    {true, 6, 0, kArm64, PLATFORM_OTHER},
    {true, 6, 1, kIntel, PLATFORM_WIN7_X86},
    {true, 6, 1, kAmd64, PLATFORM_WIN7_X64},
    {true, 6, 1, kIa64, PLATFORM_OTHER},
    {true, 6, 2, kIntel, PLATFORM_WIN8_X86},
    {true, 6, 2, kAmd64, PLATFORM_WIN8_X64},
    {true, 6, 2, kArm64, PLATFORM_OTHER},
    {true, 6, 2, kUnknown, PLATFORM_OTHER},
    // Versions outside the table.
    {true, 5, 3, kAmd64, PLATFORM_OTHER},
    {true, 6, 3, kAmd64, PLATFORM_OTHER},
    {true, 6, 3, kIntel, PLATFORM_OTHER},
    {true, 10, 0, kAmd64, PLATFORM_OTHER},
    {true, 4, 0, kIntel, PLATFORM_OTHER},
    {true, 7, 1, kAmd64, PLATFORM_OTHER},
    {true, 0, 0, kIntel, PLATFORM_OTHER},
    // A failed version query wins over whatever the other values hold.
    {false, 6, 1, kAmd64, PLATFORM_OTHER},
    {false, 5, 0, kIntel, PLATFORM_OTHER},
};

TEST(PlatformClassification, EveryRowOfTheTable)
{
    for (const ClassifyCase& c : kClassifyCases) {
        // The message prints all four inputs, so a failing row can be found without an index.
        // bKnown streams as 1 or 0.
        EXPECT_EQ(c.dwExpected, ClassifyPlatform(c.bKnown, c.dwMajor, c.dwMinor, c.wArch))
            << "known=" << c.bKnown << " version " << c.dwMajor << "." << c.dwMinor
            << " arch " << c.wArch;
    }
}

// Every flag value is listed, PLATFORM_OTHER included, so the next test can check the whole set of
// bits at once.
const uint32_t kAllValues[] = {PLATFORM_OTHER,     PLATFORM_WIN2000,   PLATFORM_WINXP_X86,
                               PLATFORM_WINXP_X64, PLATFORM_VISTA_X86, PLATFORM_VISTA_X64,
                               PLATFORM_WIN7_X86,  PLATFORM_WIN7_X64,  PLATFORM_WIN8_X86,
                               PLATFORM_WIN8_X64};

TEST(PlatformClassification, EachValueIsOneBitInExactlyOneMaskExceptOther)
{
    // dwSeen gathers the bits of the values already checked. The repeat check on each value relies
    // on it holding only earlier values.
    uint32_t dwSeen = 0;
    for (uint32_t v : kAllValues) {
        // v & (v - 1) clears the lowest set bit, so the result is zero only for a power of two or
        // zero. For example, 4 & 3 = 0 but 6 & 5 = 4. A zero value would pass here, but ten values
        // could then not add up to 0x3FF below.
        EXPECT_EQ(0u, v & (v - 1)) << v << " is not a single bit";
        EXPECT_EQ(0u, dwSeen & v) << v << " repeats a bit";
        dwSeen |= v;
        const bool b64 = (v & PLATFORM_64BIT_MASK) != 0;
        const bool b32 = (v & PLATFORM_32BIT_MASK) != 0;
        // PLATFORM_OTHER must lie outside both masks. Every other value must lie in exactly one,
        // which EXPECT_NE on the two booleans expresses.
        if (v == PLATFORM_OTHER)
            EXPECT_FALSE(b64 || b32);
        else
            EXPECT_NE(b64, b32) << v;
    }
    EXPECT_EQ(0u, PLATFORM_64BIT_MASK & PLATFORM_32BIT_MASK);
    // Ten distinct single bits that cover 0x3FF can only be bits 0 to 9, so the values form one
    // block with no gaps.
    EXPECT_EQ(0x3FFu, dwSeen);
    // Together with the disjoint-mask check, this means the two masks and PLATFORM_OTHER split
    // those ten bits between them.
    EXPECT_EQ(0x3FFu, PLATFORM_64BIT_MASK | PLATFORM_32BIT_MASK | PLATFORM_OTHER);
}

TEST(MachineKeyAccess, ViewFollowsTheMasks)
{
    // The expected result of SelectMachineKeyAccess for one flag: whether a plain open is used
    // and, if not, the access value it carries.
    struct Case {
        uint32_t dwFlags;
        bool bPlainOpen;
        uint32_t dwAccess;
    };
    // Windows 2000 and the four x86 flags expect a plain open. The four x64 flags share one access
    // value, and PLATFORM_OTHER expects a different one.
    const Case kCases[] = {
        {PLATFORM_WIN2000, true, 0},      {PLATFORM_WINXP_X86, true, 0},
        {PLATFORM_VISTA_X86, true, 0},    {PLATFORM_WIN7_X86, true, 0},
        {PLATFORM_WIN8_X86, true, 0},     {PLATFORM_WINXP_X64, false, 0xF013F},
        {PLATFORM_VISTA_X64, false, 0xF013F}, {PLATFORM_WIN7_X64, false, 0xF013F},
        {PLATFORM_WIN8_X64, false, 0xF013F},  {PLATFORM_OTHER, false, 0xF023F},
    };
    for (const Case& c : kCases) {
        MachineKeyAccess access = SelectMachineKeyAccess(c.dwFlags);
        EXPECT_EQ(c.bPlainOpen, access.bPlainOpen) << c.dwFlags;
        // dwAccess is compared only when no plain open is expected, so its value is unconstrained
        // for plain opens.
        if (!c.bPlainOpen) {
            EXPECT_EQ(c.dwAccess, access.dwAccess) << c.dwFlags;
        }
    }
}

}  // namespace
