// "KIV Color Offset" tables at both depths: the documented levels of the
// three overflow behaviours, widened at 16 bits.
#include <gtest/gtest.h>

#include "effects/color/ColorOffset.h"
#include "effects/color/ColorTestSupport.h"

KIV_BEGIN_DEPTH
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
        EXPECT_EQ(t.red[FromChannel8(uint8_t(c.in))], FromChannel8(uint8_t(c.out))) << c.degrees << " mode " << c.mode;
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
    EXPECT_EQ(colortest::Show(out), colortest::Show(colortest::P8(8, 192, 50, 33)));
}

}  // namespace
KIV_END_DEPTH
