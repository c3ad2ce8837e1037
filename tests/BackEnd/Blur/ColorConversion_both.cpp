// RGB to YIQ and back, scaled and offset chroma.
#include <gtest/gtest.h>

#include "BackEnd/Blur/BlurTestUtil.h"
#include "BackEnd/Blur/ColorConversion.h"

namespace ColorConversionTests {
namespace {

using worldtest::At;
using worldtest::Px8;

Pixel Convert(void (*fn)(Host*, const XGWorld&, XGWorld&), const Pixel& p) {
    PixWorld w(1, 1);
    At(w, 0, 0) = p;
    fn(nullptr, w, w);
    return At(w, 0, 0);
}

TEST(KIV_SUITE(YIQConversion), DocumentedValues) {
    if constexpr (!kIs16Bit) {
        // Pure red: Y 76, I 255 (clamped from 279.98), Q 182 with offset chroma.
        const Pixel red = Convert(ConvertRGBToYIQOffset, Px8(0, 0, 255, 255));
        EXPECT_EQ(red.r, 76);
        EXPECT_EQ(red.g, 255);
        // Q of red is 0.212 * 255 = 54.06, and the offset of 128 brings it to 182.
        EXPECT_EQ(red.b, 182);
        const Pixel scaled = Convert(ConvertRGBToYIQScaled, Px8(0, 0, 255, 255));
        EXPECT_EQ(scaled.r, 76);
        EXPECT_EQ(scaled.g, 255);
        EXPECT_EQ(scaled.b, 179);
    }
    // Grey keeps its level as Y in both encodings.
    for (int v : {0, 1, 77, 128, 254, 255}) {
        // FromChannel8 brings the expected level to this build's depth, so the grey check runs at
        // 8 and 16 bits.
        EXPECT_EQ(Convert(ConvertRGBToYIQOffset, Px8(v, v, v, 255)).r, FromChannel8(uint8_t(v))) << v;
        EXPECT_EQ(Convert(ConvertRGBToYIQScaled, Px8(v, v, v, 255)).r, FromChannel8(uint8_t(v))) << v;
    }
}

TEST(KIV_SUITE(YIQConversion), AlphaPassesAndInPlaceMatchesSeparate) {
    PixWorld src(13, 11), out(13, 11), same(13, 11);
    blurtest::PaintRandom(src, 17, false);
    for (auto fn : {ConvertRGBToYIQScaled, ConvertYIQScaledToRGB, ConvertRGBToYIQOffset, ConvertYIQOffsetToRGB}) {
        // Copied afresh for each conversion, because the in-place call before it overwrote the
        // pixels.
        same.CopyFrom(src);
        fn(nullptr, src, out);
        fn(nullptr, same, same);
        EXPECT_TRUE(blurtest::SameWorlds(out, same));
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(At(out, x, y).a, At(src, x, y).a);
    }
}

TEST(KIV_SUITE(YIQConversion), OffsetRoundTripIsWithinThreeLevels) {
    if constexpr (kIs16Bit) GTEST_SKIP() << "8-bit levels";
    int checked = 0;
    // Steps of 15 reach both 0 and 255, giving 18 levels a channel and 18 * 18 * 18 = 5832
    // colours.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                const Pixel yiq = Convert(ConvertRGBToYIQOffset, Px8(b, g, r, 200));
                if (yiq.g == 0 || yiq.g == 255 || yiq.b == 0 || yiq.b == 255) continue;  // clamped chroma
                const Pixel back = Convert(ConvertYIQOffsetToRGB, yiq);
                ASSERT_LE(std::abs(back.r - r), 3) << r << " " << g << " " << b;
                ASSERT_LE(std::abs(back.g - g), 3) << r << " " << g << " " << b;
                ASSERT_LE(std::abs(back.b - b), 3) << r << " " << g << " " << b;
                EXPECT_EQ(back.a, 200);
                ++checked;
            }
    // Guards against the skip above leaving too few colours for the round trip to prove anything.
    EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace ColorConversionTests
