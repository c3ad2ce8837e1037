// 8-bit blend and transfer operations: the exact values of the single-pixel
// operations, the mode dispatcher and the composite of a mode result.
#include <gtest/gtest.h>

#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/Blend/BoostCurve.h"

namespace BlendModesTests {
using namespace comptest;

namespace {

// A pixel from its red channel (green and blue follow it) and alpha.
Pixel Red(int r, int a = 255) { return Px(0, 0, r, a); }

TEST(BlendModes, MultiplyPassesTheOtherThroughAtWhite) {
    for (int v = 0; v < 256; ++v) {
        Pixel x = Px(255, 255, 255, 7);
        BlendMultiply(x, Px(v, v, v, 9));
        EXPECT_EQ(Str(x), Str(Px(v, v, v, 7))) << v;
        Pixel y = Px(v, v, v, 7);
        BlendMultiply(y, Px(255, 255, 255, 9));
        // x = 255 still passes y through.
        const int expected = v == 0 ? 0 : v == 255 ? 255 : v - 1;
        EXPECT_EQ(Str(y), Str(Px(expected, expected, expected, 7))) << v;
    }
}

TEST(BlendModes, HardLightEndsAndMiddle) {
    for (int a = 0; a < 256; ++a) {
        EXPECT_EQ(BlendHardLight(a, 128), a);
        EXPECT_EQ(BlendHardLight(a, 0), 0);
        EXPECT_EQ(BlendHardLight(a, 255), 255);
    }
    // b = 64: a + ((a x 64 >> 8) - a) x 64 / 128, truncated toward zero.
    EXPECT_EQ(BlendHardLight(101, 64), 101 + ((25 - 101) * 64) / 128);
    // b = 200: screen 255 - floor(55 x 155 / 255) = 222, 100 + 122 x 72 / 127.
    EXPECT_EQ(BlendHardLight(100, 200), 100 + (122 * 72) / 127);
}

TEST(BlendModes, DispatcherCodesAtFullStrength) {
    struct Case {
        int mode;
        Pixel first, second, expected;
    } cases[] = {
        {1, Px(10, 200, 0, 9), Px(20, 100, 5, 90), Px(20, 200, 5, 9)},
        {2, Px(10, 200, 0, 9), Px(20, 100, 5, 90), Px(10, 100, 0, 9)},
        {3, Px(255, 128, 0, 9), Px(77, 128, 200, 90), Px(77, 64, 0, 9)},
        // Screen: 255 - floor(155 x 155 / 255) = 161.
        {4, Px(100, 0, 255, 9), Px(100, 0, 3, 90), Px(161, 0, 255, 9)},
        {5, Px(30, 200, 7, 9), Px(200, 30, 7, 90), Px(170, 170, 0, 9)},
        {8, Px(128, 64, 1, 9), Px(128, 64, 1, 90), Px(255, 64, 0, 9)},
        // Scale screen of 128 and 128: t = (127 x 127 x 32897) >> 22 = 126.
        {9, Px(128, 255, 0, 9), Px(128, 0, 0, 90), Px(129, 255, 0, 9)},
        {10, Px(100, 0, 200, 9), Px(150, 200, 100, 90), Px(100, 255, 200, 9)},
        {11, Px(100, 0, 200, 9), Px(150, 40, 199, 90), Px(200, 160, 4, 9)},
        {12, Px(200, 0, 255, 9), Px(100, 7, 255, 90), Px(255, 7, 255, 9)},
        {13, Px(10, 20, 255, 9), Px(20, 10, 0, 90), Px(246, 10, 255, 9)},
        // Overlay is decided by the second operand.
        {14, Px(0, 255, 100, 9), Px(128, 127, 0, 90), Px(2, 253, 0, 9)},
        // Soft light: 128 leaves y; 255 on 128 gives 128 + (127 x 127 x 128 >> 15) =
        // 191; 0 on 200 gives 200 + floor(-128 x 55 x 200 / 32768) = 157.
        {15, Px(128, 255, 0, 9), Px(77, 128, 200, 90), Px(77, 191, 157, 9)},
        {16, Px(128, 0, 255, 9), Px(33, 33, 33, 90), Px(33, 0, 255, 9)},
        {34, Px(10, 255, 0, 9), Px(21, 255, 1, 90), Px(15, 255, 0, 9)},
    };
    for (const Case& c : cases) {
        Pixel out;
        BlendPixelByMode(nullptr, out, c.first, c.second, c.mode, true, 0);
        EXPECT_EQ(Str(out), Str(c.expected)) << "mode " << c.mode;
    }
}

TEST(BlendModes, CodesWithoutAnOperationReturnTheFirstPixel) {
    const Pixel first = Px(1, 2, 3, 4);
    const Pixel second = Px(200, 201, 202, 203);
    for (int mode : {0, 21, 22, 23, 24, 25, 26, 27, 28, 35, -1, 29}) {
        for (bool skip : {true, false}) {
            Pixel out;
            BlendPixelByMode(nullptr, out, first, second, mode, skip, 77);
            EXPECT_EQ(Str(out), Str(first)) << mode << " " << skip;
        }
    }
}

TEST(BlendModes, AmountMixesEveryChannelFromTheFirst) {
    Pixel out;
    BlendPixelByMode(nullptr, out, Red(0, 100), Red(200, 0), 1, false, 128);
    EXPECT_EQ(out.r, 100);
    EXPECT_EQ(out.a, 100);
    // Alpha moves too: Lighter takes the whole second pixel.
    BlendPixelByMode(nullptr, out, Px(0, 0, 0, 100), Px(255, 255, 255, 0), 6, false, 128);
    EXPECT_EQ(Str(out), Str(Px(127, 127, 127, 50)));
    BlendPixelByMode(nullptr, out, Red(0), Red(200), 1, false, 0);
    EXPECT_EQ(Str(out), Str(Red(0)));
}

TEST(BlendModes, LighterAndDarkerTakeTheWholePixelAndKeepTies) {
    Pixel x = Px(0, 0, 100, 10);
    BlendLighter(x, Px(0, 100, 0, 250));
    EXPECT_EQ(Str(x), Str(Px(0, 100, 0, 250)));
    x = Px(0, 0, 100, 10);
    BlendDarker(x, Px(0, 100, 0, 250));
    EXPECT_EQ(Str(x), Str(Px(0, 0, 100, 10)));
    // 77 x 150 = 150 x 77: equal luma sums keep x.
    x = Px(0, 0, 150, 10);
    BlendLighter(x, Px(0, 77, 0, 250));
    EXPECT_EQ(Str(x), Str(Px(0, 0, 150, 10)));
    BlendDarker(x, Px(0, 77, 0, 250));
    EXPECT_EQ(Str(x), Str(Px(0, 0, 150, 10)));
}

TEST(BlendModes, HueSaturationColorAndLightness) {
    // A grey second pixel replaces x whole in Saturation.
    Pixel x = Px(10, 20, 30, 40);
    BlendSaturation(x, Px(90, 90, 90, 200));
    EXPECT_EQ(Str(x), Str(Px(90, 90, 90, 200)));
    // A grey first pixel in Hue: grey at y's luma ((77 x 200 + 150 x 100 + 29 x 50) >> 8 = 124), x's alpha.
    x = Px(60, 60, 60, 33);
    BlendHue(x, Px(50, 100, 200, 250));
    EXPECT_EQ(Str(x), Str(Px(124, 124, 124, 33)));
    // Color: x = (R 100, G 50, B 50) has luma 65, offsets (35, -15, -15); on
    // luma 100 nothing clamps: (135, 85, 85).
    x = Px(50, 50, 100, 7);
    BlendColor(x, Px(100, 100, 100, 99));
    EXPECT_EQ(Str(x), Str(Px(85, 85, 135, 7)));
    // Lightness: the second's chroma on the first's luma, the first's alpha.
    Pixel out;
    BlendPixelByMode(nullptr, out, Px(100, 100, 100, 50), Px(50, 50, 100, 200), 20, true, 0);
    EXPECT_EQ(Str(out), Str(Px(85, 85, 135, 50)));
    // Saturation of a grey first pixel onto a coloured one gives grey at its luma.
    x = Px(80, 80, 80, 5);
    BlendSaturation(x, Px(50, 100, 200, 250));
    EXPECT_EQ(Str(x), Str(Px(124, 124, 124, 5)));
}

TEST(BlendModes, ColorScalesOffsetsThatLeaveTheRange) {
    // Pure red on near-white: every channel stays within 0..255 and the
    // result is still redder than it is green or blue.
    Pixel x = Px(0, 0, 255, 1);
    BlendColor(x, Px(240, 240, 240, 1));
    EXPECT_GT(x.r, x.g);
    EXPECT_EQ(x.g, x.b);
    EXPECT_LE(x.r, 255);
    EXPECT_EQ(x.r, 255);
}

TEST(BlendModes, FadesAndLerp) {
    EXPECT_EQ(Str(FadePixelToWhite(Px(255, 0, 100, 9), 2)), Str(Px(254, 1, 100, 9)));
    EXPECT_EQ(Str(FadePixelToWhite(Px(1, 2, 3, 9), 256)), Str(Px(255, 255, 255, 9)));
    EXPECT_EQ(Str(FadePixelToWhite(Px(1, 2, 3, 9), 1)), Str(Px(1, 2, 3, 9)));
    EXPECT_EQ(Str(FadePixelToBlack(Px(1, 2, 3, 9), 256)), Str(Px(0, 0, 0, 9)));
    EXPECT_EQ(Str(FadePixelToBlack(Px(200, 100, 255, 9), 128)), Str(Px(100, 50, 127, 9)));
    EXPECT_EQ(Str(LerpPixelRGB(Px(0, 0, 0, 9), Px(255, 255, 255, 1), 128)), Str(Px(127, 127, 127, 9)));
    EXPECT_EQ(Str(LerpPixelRGB(Px(0, 0, 0, 9), Px(5, 6, 7, 1), 300)), Str(Px(5, 6, 7, 9)));
    EXPECT_EQ(Str(LerpPixelRGB(Px(1, 2, 3, 9), Px(5, 6, 7, 1), 0)), Str(Px(1, 2, 3, 9)));
}

TEST(BlendModes, CompositeOverInto) {
    Pixel out;
    // d = (127 x 128) >> 8 = 63, e = 65536 / 191 = 343, c = (343 x 200 x 128) >> 16 = 133.
    CompositeOverInto(Px(0, 0, 0, 128), Px(200, 200, 200, 128), out);
    EXPECT_EQ(Str(out), Str(Px(133, 133, 133, 191)));
    CompositeOverInto(Px(1, 2, 3, 4), Px(9, 9, 9, 0), out);
    EXPECT_EQ(Str(out), Str(Px(1, 2, 3, 4)));
    CompositeOverInto(Px(1, 2, 3, 0), Px(9, 9, 9, 20), out);
    EXPECT_EQ(Str(out), Str(Px(9, 9, 9, 20)));
    CompositeOverInto(Px(0, 0, 0, 255), Px(200, 200, 200, 128), out);
    EXPECT_EQ(Str(out), Str(Px(100, 100, 100, 255)));
}

TEST(BlendModes, CompositeModeResultCases) {
    const Pixel r = Px(200, 200, 200, 77);
    Pixel out;
    CompositeModeResult(out, r, Px(1, 1, 1, 99), Px(5, 5, 5, 0));
    EXPECT_EQ(Str(out), Str(Px(1, 1, 1, 99)));
    CompositeModeResult(out, r, Px(1, 1, 1, 0), Px(5, 5, 5, 3));
    EXPECT_EQ(Str(out), Str(Px(5, 5, 5, 3)));
    CompositeModeResult(out, r, Px(1, 1, 1, 255), Px(5, 5, 5, 255));
    EXPECT_EQ(Str(out), Str(r));
    CompositeModeResult(out, r, Px(1, 1, 1, 128), Px(0, 0, 0, 255));
    EXPECT_EQ(Str(out), Str(Px(100, 100, 100, 255)));
    // sa 192 over da 64: T1 = 185 (result over D), T2 = 92 (source over D),
    // w = trunc(128 x 255 / 192) = 170: 185 + ((-93 x 170) >> 8) = 123;
    // alpha 255 - floor(191 x 63 / 255) = 208.
    CompositeModeResult(out, r, Px(100, 100, 100, 192), Px(0, 0, 0, 64));
    EXPECT_EQ(Str(out), Str(Px(123, 123, 123, 208)));
    // sa below da: the result over D alone.
    CompositeModeResult(out, r, Px(100, 100, 100, 64), Px(0, 0, 0, 192));
    Pixel t1;
    CompositeOverInto(Px(0, 0, 0, 192), Px(200, 200, 200, 64), t1);
    EXPECT_EQ(Str(out), Str(Px(t1.b, t1.g, t1.r, 255 - (191 * 63) / 255)));
}

TEST(BlendModes, BoostCodesUseTheGivenBoostObjects) {
    BoostEqualPowerPositive plus;
    BoostSlots slots;
    slots.slot[kBoostEqPowerPlusCode - kBoostExpo1Code] = &plus;
    Pixel out;
    BlendPixelByMode(&slots, out, Px(0, 200, 100, 50), Px(100, 100, 0, 60), kBoostEqPowerPlusCode, true, 0);
    EXPECT_EQ(Str(out), Str(Px(70, 158, 70, 50)));
    // Without the object the code has no effect.
    BlendPixelByMode(&slots, out, Px(0, 200, 100, 50), Px(100, 100, 0, 60), kBoostBiasCode, true, 0);
    EXPECT_EQ(Str(out), Str(Px(0, 200, 100, 50)));
}

}  // namespace
}  // namespace BlendModesTests
