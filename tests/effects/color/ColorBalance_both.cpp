// "KIV Color Balance HLS" and "RGB" at both depths: the documented pixels,
// widened at 16 bits (HLS within one 8-bit step there, as its model runs on
// 16-bit levels).
#include <gtest/gtest.h>

#include <algorithm>

#include "effects/color/ColorBalance.h"
#include "effects/color/ColorTestSupport.h"

KIV_BEGIN_DEPTH
namespace ColorBalanceTests {
namespace {

using colortest::P8;
using colortest::Show;

TEST(KIV_SUITE(ColorBalanceHLS), DocumentedPixels) {
    using namespace ColorBalanceHLSFilterNS;
    struct Case {
        float hue, lightness, saturation;
        Pixel in, out;
    };
    const Case cases[] = {
        // The defaults are not always the identity: the room correction is
        // slightly below 1 and the conversion back truncates.
        {0, 0, 0, P8(200, 100, 50, 9), P8(199, 100, 50, 9)},
        {0, 0, 0, P8(10, 20, 30), P8(10, 20, 29)},
        {0, 0, 0, P8(100, 150, 200), P8(100, 150, 200)},
        {0, 0, 0, P8(128, 128, 128), P8(128, 128, 128)},
        {0, 0, 0, P8(255, 0, 0), P8(255, 0, 0)},
        {120, 0, 0, P8(255, 0, 0), P8(0, 255, 0)},
        {360, 0, 0, P8(255, 0, 0), P8(255, 0, 0)},
        {720, 0, 0, P8(255, 0, 0), P8(255, 0, 0)},
        {-90, 0, 0, P8(255, 0, 0), P8(127, 0, 255)},
        {0, 100, 0, P8(120, 50, 50), P8(255, 255, 255)},
        {0, -100, 0, P8(120, 50, 50, 3), P8(0, 0, 0, 3)},
        {0, 0, -100, P8(120, 50, 50), P8(85, 85, 85)},
        {0, 0, 100, P8(120, 50, 50), P8(170, 0, 0)},
        {0, 0, 100, P8(90, 90, 90), P8(90, 90, 90)},
    };
    for (const Case& c : cases) {
        const ColorBalanceHLSParams p = MakeColorBalanceHLSParams(c.hue, c.lightness, c.saturation);
        const Pixel out =
            colortest::One([&](const Pixel* s, Pixel* o, int32_t n) { ColorBalanceHLSRow(s, o, n, p); }, c.in);
        EXPECT_TRUE(colortest::NearWidened(out, c.out))
            << c.hue << "/" << c.lightness << "/" << c.saturation << " on " << Show(c.in);
    }
    if constexpr (kIs16Bit) {
        // The model runs on 16-bit levels: the defaults take a pure red down
        // by one 16-bit level, not one 8-bit step.
        const ColorBalanceHLSParams p = MakeColorBalanceHLSParams(0, 0, 0);
        const Pixel out = colortest::One([&](const Pixel* s, Pixel* o, int32_t n) { ColorBalanceHLSRow(s, o, n, p); },
                                         P8(255, 0, 0));
        EXPECT_EQ(out.r, 0x7FFF);
    }
    EXPECT_EQ(MakeColorBalanceHLSParams(-90, 0, 0).hueOffset, 270.0f);
    EXPECT_EQ(MakeColorBalanceHLSParams(720, 0, 0).hueOffset, 360.0f);
}

TEST(KIV_SUITE(ColorBalanceRGB), OffsetsAndRamp) {
    using namespace ColorBalanceRGBFilterNS;
    // Offsets in this build's levels: 255ths, or 32768ths at 16 bits.
    const int32_t top = int32_t(kWhite);
    EXPECT_EQ(ColorBalanceOffset(100), top);
    EXPECT_EQ(ColorBalanceOffset(-100), -top);
    EXPECT_EQ(ColorBalanceOffset(50), kIs16Bit ? 16384 : 128);
    EXPECT_EQ(ColorBalanceOffset(-50), kIs16Bit ? -16384 : -127);
    EXPECT_EQ(ColorBalanceOffset(20), kIs16Bit ? 6554 : 51);
    const int32_t half = ColorBalanceOffset(50);
    ColorBalanceRGBTables t;
    BuildColorBalanceRGBTables(t, 100, 50, -100);
    colortest::ExpectTableIsDeepCurve(t.red, [&](int) { return top; }, "red 100");
    colortest::ExpectTableIsDeepCurve(t.green, [&](int v) { return std::min(v + half, top); }, "green 50");
    colortest::ExpectTableIsDeepCurve(t.blue, [](int) { return 0; }, "blue -100");
    const Pixel in{Channel(kWhite / 4), Channel(kWhite / 8), 7, 40};
    const Pixel out = colortest::One(
        [&](const Pixel* s, Pixel* o, int32_t n) {
            kivcolor::LookUpRow(s, o, n, t.red.data(), t.green.data(), t.blue.data());
        },
        in);
    EXPECT_EQ(Show(out), Show(Pixel{0, Channel(kWhite / 8 + half), Channel(kWhite), 40}));
}

}  // namespace
}  // namespace ColorBalanceTests
KIV_END_DEPTH
