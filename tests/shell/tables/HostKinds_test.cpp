/*
 * Checks how a host application's four-character id and version become one numeric host code, and
 * what the yes/no predicates answer for that code. UpdateHostCode sets a process-wide code that
 * GetHostCode and the predicates reflect, so the tests drive one setter and look at its readers.
 * The DS flag is a second process-wide value with its own setter and readers. Both outlive a test,
 * so the fixture resets them before and after it. The case tables force their updates, because an
 * unforced one leaves a nonzero code alone.
 */
#include <gtest/gtest.h>

#include "XPlatform/Toolbox/HostKinds.h"

namespace HostKindsTests {
namespace {

// Leaves the process-wide host code and DS flag as the process starts them.
class HostKinds : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        // Application id 0 matches no known host, so the code becomes 0. Without force, a code
        // left by an earlier test would survive this call.
        UpdateHostCode(0, 0, 0, /*force=*/true);
        SetDSHostFlag(-1);
    }
};

TEST_F(HostKinds, HostCodeFromApplicationAndVersion) {
    struct Case {
        const char* app;
        std::int16_t major, minor;
        int code;
    };
    // Major and minor are separate numbers, not a decimal fraction: FXTC 12.9 gives 3, while 12.10
    // is later and gives 4. Codes do not simply rise with the version either: FXTC 12.15 gives 14
    // but 13.0 gives 9, and PrMr 13.3 gives 22 but 13.4 gives 21. Matching is case-sensitive, so
    // "fxtc" gives 0.
    const Case cases[] = {
        {"FXTC", 10, 99, 1},  {"FXTC", -1, 0, 1},   {"FXTC", 11, 0, 2},   {"FXTC", 11, 40, 2},
        {"FXTC", 12, 0, 3},   {"FXTC", 12, 9, 3},   {"FXTC", 12, 10, 4},  {"FXTC", 12, 11, 5},
        {"FXTC", 12, 14, 8},  {"FXTC", 12, 15, 14}, {"FXTC", 13, 0, 9},   {"FXTC", 13, 3, 12},
        {"FXTC", 13, 4, 14},  {"FXTC", 14, 0, 14},  {"PrMr", 11, 20, 15}, {"PrMr", 12, 3, 15},
        {"PrMr", 12, 4, 16},  {"PrMr", 12, 5, 17},  {"PrMr", 12, 6, 22},  {"PrMr", 13, 0, 18},
        {"PrMr", 13, 2, 20},  {"PrMr", 13, 3, 22},  {"PrMr", 13, 4, 21},  {"PrMr", 14, 0, 22},
        {"QEfx", 0, 0, 26},   {"AVX0", 0, 0, 27},   {"844x", 7, 7, 28},   {"Cbst", 1, 1, 29},
        {"OFX1", 0, 0, 30},   {"fxtc", 12, 9, 0},   {"XXXX", 12, 9, 0},
    };
    for (const Case& c : cases) {
        // The first character lands in the top byte, so "AVX0" becomes 0x41565830, the value
        // kAvxAppId is checked against below. Going through uint8_t first keeps a negative char
        // from spreading sign bits over the other bytes.
        const std::uint32_t id = (std::uint32_t(std::uint8_t(c.app[0])) << 24) |
                                 (std::uint32_t(std::uint8_t(c.app[1])) << 16) |
                                 (std::uint32_t(std::uint8_t(c.app[2])) << 8) | std::uint8_t(c.app[3]);
        UpdateHostCode(id, c.major, c.minor, /*force=*/true);
        EXPECT_EQ(GetHostCode(), c.code) << c.app << " " << c.major << "." << c.minor;
    }
    EXPECT_EQ(kAvxAppId, 0x41565830u);
}

TEST_F(HostKinds, UpdateKeepsTheFirstCodeUnlessForced) {
    EXPECT_EQ(GetHostCode(), 0);
    UpdateHostCode(kAvxAppId, 0, 0, false);
    EXPECT_EQ(GetHostCode(), 27);
    // The code is already 27, so this unforced update is ignored although the host is a known one.
    UpdateHostCode(kAfterEffectsAppId, 12, 9, false);
    EXPECT_EQ(GetHostCode(), 27);
    UpdateHostCode(kAfterEffectsAppId, 12, 9, true);
    EXPECT_EQ(GetHostCode(), 3);
    // An unknown host leaves the code at 0, so the next update takes effect.
    UpdateHostCode(HostAppId("none"), 0, 0, true);
    EXPECT_EQ(GetHostCode(), 0);
    UpdateHostCode(kPremiereAppId, 12, 4, false);
    EXPECT_EQ(GetHostCode(), 16);
}

TEST_F(HostKinds, PredicatesPerHost) {
    // Predicate order of the bits below.
    bool (*const predicates[])() = {
        IsAfterEffectsHost,   IsAfterEffectsHost4Plus, IsAfterEffectsHost6Plus, IsAfterEffectsHost8Plus,
        IsPremiereHost,       IsPremiereHost16Plus,    IsPremiereHost17Plus,    IsPremiereHost18Plus,
        IsHostCode23,         IsHostCode24,            IsHostCode26,            IsCombustionHost,
        IsPremiereOrCode23Host, IsAdobeOrCombustionHost,
    };
    enum : unsigned {
        AE = 1 << 0, AE4 = 1 << 1, AE6 = 1 << 2, AE8 = 1 << 3, PR = 1 << 4, PR16 = 1 << 5, PR17 = 1 << 6,
        PR18 = 1 << 7, C23 = 1 << 8, C24 = 1 << 9, C26 = 1 << 10, CB = 1 << 11, PR23 = 1 << 12, ADOBE = 1 << 13,
    };
    struct Case {
        std::uint32_t app;
        std::int16_t major, minor;
        unsigned expected;
    };
    const Case cases[] = {
        {kAfterEffectsAppId, 10, 0, AE | ADOBE},                     // 1
        {kAfterEffectsAppId, 12, 9, AE | ADOBE},                     // 3
        {kAfterEffectsAppId, 12, 10, AE | AE4 | ADOBE},              // 4
        {kAfterEffectsAppId, 12, 12, AE | AE4 | AE6 | ADOBE},        // 6
        {kAfterEffectsAppId, 12, 14, AE | AE4 | AE6 | AE8 | ADOBE},  // 8
        {kAfterEffectsAppId, 20, 0, AE | AE4 | AE6 | AE8 | ADOBE},   // 14
        {kPremiereAppId, 12, 0, PR | PR23 | ADOBE},                  // 15
        {kPremiereAppId, 12, 4, PR | PR16 | PR23 | ADOBE},           // 16
        {kPremiereAppId, 12, 5, PR | PR16 | PR17 | PR23 | ADOBE},    // 17
        {kPremiereAppId, 13, 0, PR | PR16 | PR17 | PR18 | PR23 | ADOBE},  // 18
        {kPremiereAppId, 15, 0, PR | PR16 | PR17 | PR18 | PR23 | ADOBE},  // 22
        {kQEfxAppId, 0, 0, C26},
        {kAvxAppId, 0, 0, 0},
        {k844xAppId, 0, 0, 0},
        {kCombustionAppId, 0, 0, CB | ADOBE},
        {kOfxAppId, 0, 0, 0},
        {HostAppId("ABCD"), 12, 9, 0},
    };
    for (const Case& c : cases) {
        UpdateHostCode(c.app, c.major, c.minor, true);
        // The shift binds tighter than the mask, so bit p of expected is the answer wanted from
        // predicate p. For Premiere 12.4, bits 4, 5, 12 and 13 are set and the other ten
        // predicates must say no.
        for (size_t p = 0; p < std::size(predicates); ++p)
            EXPECT_EQ(predicates[p](), (c.expected >> p & 1u) != 0)
                << "host code " << GetHostCode() << ", predicate " << p;
    }
}

TEST_F(HostKinds, DSHostFlag) {
    struct Case {
        int flag;
        bool ds;
    };
    // Only flags above 0 count as DS here; -1, the starting value, and 0 both answer no.
    for (const Case& c : {Case{-1, false}, Case{0, false}, Case{1, true}, Case{2, true}}) {
        SetDSHostFlag(c.flag);
        EXPECT_EQ(GetDSHostFlag(), c.flag);
        EXPECT_EQ(IsDSHost(), c.ds) << c.flag;
        EXPECT_EQ(IsDSOrCode26MultiHost(), c.ds) << c.flag;
    }
    // The DS flag is independent of the host code.
    SetDSHostFlag(1);
    // QEfx sets host code 26. The flag stays 1 through this update, and once it is 0, code 26
    // alone does not make IsDSOrCode26MultiHost true.
    UpdateHostCode(kQEfxAppId, 0, 0, true);
    EXPECT_TRUE(IsDSHost());
    SetDSHostFlag(0);
    EXPECT_FALSE(IsDSOrCode26MultiHost());
}

}  // namespace
}  // namespace HostKindsTests
