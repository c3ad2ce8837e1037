#include <gtest/gtest.h>

#include "helpers/PixelMixKernels.h"

namespace PixelMixKernelsTests {
namespace {

using namespace pixelmix;

bool Same(const Pixel32& a, const Pixel32& b) { return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a; }

TEST(PixelMixKernels, EndWeightsReproduceTheirPixel) {
    const Pixel32 row[4] = {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}, {130, 140, 150, 160}};
    Pixel32 out{};
    MixPixels3(out, row, 256, 0, 0);
    EXPECT_TRUE(Same(out, row[0]));
    MixPixels3(out, row, 0, 0, 256);
    EXPECT_TRUE(Same(out, row[2]));
    MixPixels4(out, row, 0, 0, 0, 256);
    EXPECT_TRUE(Same(out, row[3]));
    // The opaque form leaves alpha to the caller.
    out = {0, 0, 0, 7};
    MixPixels4Opaque(out, row, 64, 64, 64, 64);
    EXPECT_TRUE(Same(out, Pixel32{70, 80, 90, 7}));
}

TEST(PixelMixKernels, TruncationAndTwoRowAverages) {
    // 1, 2, 2 with weights 86, 85, 85: (86 + 170 + 170) >> 8 = 1.
    const Pixel32 row[3] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {2, 2, 2, 2}};
    Pixel32 out{};
    MixPixels3(out, row, 86, 85, 85);
    EXPECT_TRUE(Same(out, Pixel32{1, 1, 1, 1}));

    // Two identical rows give the one-row mix of the same weights.
    const Pixel32 p[4] = {{0, 255, 17, 255}, {200, 3, 99, 0}, {40, 40, 40, 40}, {255, 255, 255, 255}};
    Pixel32 one{}, two{};
    MixPixels3(one, p, 100, 100, 56);
    MixRows3(two, p, p, 100, 100, 56);
    EXPECT_TRUE(Same(one, two));
    MixPixels4(one, p, 10, 20, 30, 196);
    MixRows4(two, p, p, 10, 20, 30, 196);
    EXPECT_TRUE(Same(one, two));

    // Two taps: w and 256 - w over the averaged rows; opaque keeps alpha.
    const Pixel32 q[2] = {{100, 0, 0, 0}, {0, 100, 0, 200}};
    MixRows2(out, p, q, 256);  // (0 + 100) / 2 blue, (255 + 0) / 2 green
    EXPECT_TRUE(Same(out, Pixel32{50, 127, 8, 127}));
    out.a = 9;
    MixRows2Opaque(out, p, q, 0);  // second column only
    EXPECT_TRUE(Same(out, Pixel32{100, 51, 49, 9}));
    MixRows3Opaque(out, p, p, 128, 128, 0);  // three taps need three pixels in each row
    EXPECT_EQ(out.a, 9);
    MixRows4Opaque(out, p, p, 0, 0, 0, 256);
    EXPECT_TRUE(Same(out, Pixel32{255, 255, 255, 9}));
}

}  // namespace
}  // namespace PixelMixKernelsTests
