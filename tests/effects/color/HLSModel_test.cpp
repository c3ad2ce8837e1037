// The HLS colour model as the colour effects rely on it: hues of the pure
// colours, exact values of the documented pixels, and the round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "XPlatform/Classes/HLSColor.h"

// Converts 8-bit pixels to HLS and back and compares both directions with fixed numbers. A table
// pins the exact values, a sweep over the colour cube bounds the loss of a round trip, and two
// smaller tests cover hues beyond one turn and the integer saturation. Hue is in degrees,
// saturation runs from 0 to 1 and lightness from 0 to 255.
KIV_BEGIN_DEPTH
namespace HLSModelTests {
namespace {

Pixel32 Rgb(int r, int g, int b, int a = 255) { return Pixel32{uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(a)}; }

std::string Show(const Pixel32& p) {
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a);
}

// Lightness is the mean of the largest and smallest channel, and saturation divides their
// difference by their sum, or by 510 minus the sum in the light half. (200, 100, 50) gives
// lightness 125, saturation 150 / 250 = 0.6 and hue 60 x 50 / 150 = 20. Magenta comes out as -60,
// not 300, so ToRGB has to accept negative hues.
TEST(HLSModel, DocumentedPixelsConvertBothWays) {
    struct Case {
        Pixel32 in;
        float hue, saturation, lightness;
        Pixel32 back;
    };
    const Case cases[] = {
        {Rgb(255, 0, 0), 0.0f, 1.0f, 127.5f, Rgb(255, 0, 0)},
        {Rgb(255, 255, 0), 60.0f, 1.0f, 127.5f, Rgb(255, 255, 0)},
        {Rgb(0, 255, 0), 120.0f, 1.0f, 127.5f, Rgb(0, 255, 0)},
        {Rgb(0, 255, 255), 180.0f, 1.0f, 127.5f, Rgb(0, 255, 255)},
        {Rgb(0, 0, 255), 240.0f, 1.0f, 127.5f, Rgb(0, 0, 255)},
        {Rgb(255, 0, 255), -60.0f, 1.0f, 127.5f, Rgb(255, 0, 255)},
        {Rgb(128, 128, 128, 9), 0.0f, 0.0f, 128.0f, Rgb(128, 128, 128, 9)},
        {Rgb(0, 0, 0), 0.0f, 0.0f, 0.0f, Rgb(0, 0, 0)},
        {Rgb(255, 255, 255), 0.0f, 0.0f, 255.0f, Rgb(255, 255, 255)},
        {Rgb(255, 128, 0), 30.117647f, 1.0f, 127.5f, Rgb(255, 128, 0)},
        {Rgb(200, 100, 50), 20.0f, 0.6f, 125.0f, Rgb(200, 100, 50)},
        {Rgb(100, 150, 200), 210.0f, 0.47619048f, 150.0f, Rgb(99, 150, 200)},
    };
    for (const Case& c : cases) {
        HLSColor hls;
        RGBToHLS(hls, c.in);
        EXPECT_FLOAT_EQ(hls.hue, c.hue) << Show(c.in);
        EXPECT_FLOAT_EQ(hls.saturation, c.saturation) << Show(c.in);
        EXPECT_EQ(hls.lightness, c.lightness) << Show(c.in);
        EXPECT_EQ(hls.alpha, c.in.a);
        // The way back can lose a level: (100, 150, 200) returns with red 99.
        Pixel32 back{};
        hls.ToRGB(back);
        EXPECT_EQ(Show(back), Show(c.back)) << Show(c.in);
    }
}

TEST(HLSModel, RoundTripNeverRaisesAChannelAndLowersByAtMostOne) {
    // The starts 0, 1 and 2 with a step of 3 keep the three channels different, so greys do not
    // occur here; the table above covers them.
    for (int r = 0; r < 256; r += 3)
        for (int g = 1; g < 256; g += 3)
            for (int b = 2; b < 256; b += 3) {
                HLSColor hls;
                RGBToHLS(hls, Rgb(r, g, b));
                Pixel32 back{};
                hls.ToRGB(back);
                const int dr = r - back.r, dg = g - back.g, db = b - back.b;
                ASSERT_TRUE(dr >= 0 && dr <= 1 && dg >= 0 && dg <= 1 && db >= 0 && db <= 1)
                    << r << "," << g << "," << b << " -> " << Show(back);
            }
}

TEST(HLSModel, HuesOutsideOneTurnWrap) {
    for (float hue : {400.0f, -300.0f, 725.0f}) {
        // The cast drops whole turns, so 725 becomes 725 - 2 x 360 = 5; a single added turn is
        // enough for -300, which becomes 60.
        const float wrapped = hue > 360.0f ? hue - 360.0f * int(hue / 360.0f) : hue + 360.0f;
        Pixel32 a{}, b{};
        HLSColor{hue, 0.8f, 100.0f, 255}.ToRGB(a);
        HLSColor{wrapped, 0.8f, 100.0f, 255}.ToRGB(b);
        EXPECT_EQ(Show(a), Show(b)) << hue;
    }
}

// The result is the HLS saturation scaled to 255 and rounded: (10, 20, 30) gives 20 / 40 x 255 =
// 127.5, so 128. Black and white must give 0 although their divisor would be zero.
TEST(HLSModel, PixelSaturation) {
    struct Case {
        Pixel32 in;
        int32_t saturation;
    };
    const Case cases[] = {
        {Rgb(0, 0, 0), 0},       {Rgb(77, 77, 77), 0},     {Rgb(255, 255, 255), 0}, {Rgb(255, 0, 0), 255},
        {Rgb(0, 90, 255), 255},  {Rgb(255, 255, 0), 255},  {Rgb(200, 100, 50), 153}, {Rgb(10, 20, 30), 128},
    };
    for (const Case& c : cases) EXPECT_EQ(GetPixelSaturation(c.in), c.saturation) << Show(c.in);
}

}  // namespace
}  // namespace HLSModelTests
KIV_END_DEPTH
