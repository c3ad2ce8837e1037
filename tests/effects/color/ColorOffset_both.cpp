// "KIV Color Offset" tables at both depths: the documented levels of the
// three overflow behaviours; at 16 bits the levels turn on a circle of 0x8001
// 16-bit levels.
#include <gtest/gtest.h>

#include "effects/color/ColorOffset.h"
#include "effects/color/ColorTestSupport.h"

KIV_BEGIN_DEPTH
namespace ColorOffsetTests {
namespace {

using namespace ColorOffsetFilterNS;

TEST(KIV_SUITE(ColorOffsetTables), DocumentedLevels) {
    struct Case {
        float degrees;
        int32_t mode;
        int in, out;
    };
    const Case cases[] = {
        {90, kOverflowWrap, 200, 8},       {90, kOverflowWrap, 255, 63},      {90, kOverflowSolarize, 200, 247},
        {90, kOverflowSolarize, 255, 192}, {-90, kOverflowWrap, 0, 192},      {-90, kOverflowSolarize, 0, 63},
        {-90, kOverflowSolarize, 1, 62},   {360, kOverflowWrap, 77, 77},      {360, kOverflowSolarize, 77, 178},
        {360, kOverflowPolarize, 77, 178}, {90, kOverflowPolarize, 0, 37},    {90, kOverflowPolarize, 128, 218},
        {90, kOverflowPolarize, 255, 218}, {1, kOverflowWrap, 64, 64},        {1, kOverflowSolarize, 64, 64},
        {1, kOverflowPolarize, 64, 65},
    };
    for (const Case& c : cases) {
        ColorOffsetTables t;
        BuildColorOffsetTables(t, c.degrees, 0, 0, c.mode);
        EXPECT_EQ(ColorOffsetLevel(c.in, OffsetLevels(c.degrees), c.mode), c.out) << c.degrees << " mode " << c.mode;
        if constexpr (!kIs16Bit) {
            EXPECT_EQ(t.red[size_t(c.in)], c.out) << c.degrees << " mode " << c.mode;
        }
        colortest::ExpectTableIsCurve(t.green, [](int i) { return i; }, "green 0");
    }
}

TEST(KIV_SUITE(ColorOffsetTables), ZeroOffsetsAndUnknownModesAreTheIdentity) {
    for (int32_t mode : {0, 1, 2, 3, -1, 1000}) {
        ColorOffsetTables t;
        BuildColorOffsetTables(t, mode > 2 || mode < 0 ? 90.0f : 0.0f, 0, 0, mode);
        colortest::ExpectTableIsCurve(t.red, [](int i) { return i; }, "red");
        colortest::ExpectTableIsCurve(t.blue, [](int i) { return i; }, "blue");
    }
    ColorOffsetTables t;
    BuildColorOffsetTables(t, 90, -90, 360, kOverflowWrap);
    const Pixel out = colortest::One(
        [&](const Pixel* s, Pixel* o, int32_t n) {
            kivcolor::LookUpRow(s, o, n, t.red.data(), t.green.data(), t.blue.data());
        },
        colortest::P8(200, 0, 50, 33));
    if constexpr (kIs16Bit) {
        // 90 degrees are 64 8-bit levels, 8192.25 16-bit ones: 25700 +
        // 8192.25 wraps past 0x8000 to 1123; -90 takes 0 to 0x8001 - 8192.
        EXPECT_EQ(colortest::Show(out), colortest::Show(Pixel{FromChannel8(50), Channel(24577), Channel(1123), FromChannel8(33)}));
    } else {
        EXPECT_EQ(colortest::Show(out), colortest::Show(colortest::P8(8, 192, 50, 33)));
    }
}

// At 16 bits every level has its own entry: no offset and a whole turn of
// wrap give every level back, a whole turn of solarize inverts it, and a
// quarter turn moves it by a quarter of the circle.
TEST(KIV_SUITE(ColorOffsetTables), DeepLevelsTurnOnTheirOwnCircle) {
    if constexpr (kIs16Bit) {
        ColorOffsetTables t;
        BuildColorOffsetTables(t, 0, 360, 360, kOverflowWrap);
        ColorOffsetTables solar;
        BuildColorOffsetTables(solar, 90, 360, 0, kOverflowSolarize);
        ColorOffsetTables polar;
        BuildColorOffsetTables(polar, 0, 0, 90, kOverflowPolarize);
        for (int32_t v = 0; v <= 0x8000; ++v) {
            ASSERT_EQ(t.red[size_t(v)], v);
            ASSERT_EQ(t.green[size_t(v)], v);
            ASSERT_EQ(solar.green[size_t(v)], 0x8000 - v);
            ASSERT_EQ(polar.red[size_t(v)], v);
        }
        // 0x8000 + 8192.25 solarizes back down from white: 2 x 0x8001 - 1 - 40960.
        EXPECT_EQ(solar.red[0x8000], 24577);
        EXPECT_EQ(solar.red[0], 8192);
        // Polarize by a quarter turn (pi / 4) at mid-grey: (sin(pi / 4) + 1) x 0x4000.
        EXPECT_NEAR(polar.blue[0x4000], 27969, 1);
    }
}

}  // namespace
}  // namespace ColorOffsetTests
KIV_END_DEPTH
