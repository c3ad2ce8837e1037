// The 16-bit library's forms of the imaging helpers, with their documented
// values: the two-dimensional convolution at 10-bit precision and its
// normalisers, the solid line pixel, and the pixel steps of the resample
// filters (flattening, coverage writes, tap combinations, nearest alpha).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "BackEnd/Sampling/BaseResample.h"
#include "imaging/convolution/ConvolutionKernel.h"
#include "imaging/convolution/OneDConvolution.h"
#include "imaging/convolution/TwoDConvolution.h"
#include "imaging/dve/AntialiasedLine.h"
#include "BackEnd/Sampling/FilterUtil.h"
#include "imaging/process/ResampleFilterPixels.h"

KIV_BEGIN_DEPTH
namespace Imaging16Tests {
namespace {

#if KIV_DEPTH == 16

using namespace worldtest;

TEST(Convolution16, NormalisersOfTenBitSums) {
    // A weight sum of 16: M = 2^21 / 16 with no remainder, white sums give
    // 0x8000 exactly.
    const TwoDNormaliserEntry r16 = ComputeEdgeReciprocal(16);
    EXPECT_TRUE(r16.useMultiplier);
    EXPECT_EQ(r16.multiplier, 131072u);
    EXPECT_EQ(r16.rounding, 0u);
    // 248 (a sigma-1 kernel): the remainder 2^21 - 248 x 8456 = 64, K = 65536.
    const TwoDNormaliserEntry r248 = ComputeEdgeReciprocal(248);
    EXPECT_EQ(r248.multiplier, 8456u);
    EXPECT_EQ(r248.rounding, 65536u);
    EXPECT_TRUE(r248.useMultiplier);
    // 5000 leaves a remainder of 2152: K = 2203648 reaches 2^21, so it divides.
    const TwoDNormaliserEntry big = ComputeEdgeReciprocal(5000);
    EXPECT_FALSE(big.useMultiplier);
    EXPECT_EQ(big.divisor, 5000u);

    const uint32_t white = 1024u * 248u;
    for (bool edge : {false, true}) {
        SCOPED_TRACE(edge ? "edge" : "interior");
        // Opaque white.
        EXPECT_EQ(NormalizeConvolutionSums({white, white, white, white}, r248, edge),
                  (std::array<uint32_t, 4>{0x8000, 0x8000, 0x8000, 0x8000}));
        // No alpha: the zero pixel.
        EXPECT_EQ(NormalizeConvolutionSums({500, 500, 500, 0}, r248, edge), (std::array<uint32_t, 4>{0, 0, 0, 0}));
        // Half alpha (512 x 248), colours half of that: un-premultiplied to
        // (S_c x 1024 / S_a) << 5, multiples of 32.
        const std::array<uint32_t, 4> half = NormalizeConvolutionSums({256u * 248u, 0, 512u * 248u, 512u * 248u},
                                                                        r248, edge);
        EXPECT_EQ(half, (std::array<uint32_t, 4>{0x4000, 0, 0x8000, 0x4000}));
    }
    // Divide form: (S_a / D) << 5; the edge form gives the zero pixel when
    // that is 0 and clamps colours.
    const TwoDNormaliserEntry divide{0, 0, 100, false};
    EXPECT_EQ(NormalizeConvolutionSums({102400, 102400, 102400, 102400}, divide, false),
              (std::array<uint32_t, 4>{0x8000, 0x8000, 0x8000, 0x8000}));
    EXPECT_EQ(NormalizeConvolutionSums({50, 50, 50, 99}, divide, true), (std::array<uint32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(NormalizeConvolutionSums({50, 50, 50, 99}, divide, false)[2], ((50u * 1024u) / 99u) << 5);
    EXPECT_EQ(NormalizeConvolutionSums({400, 0, 0, 200}, divide, true)[0], 0x8000u);
    EXPECT_EQ(NormalizeConvolutionSums({400, 0, 0, 200}, divide, false)[0], 0x10000u);
}

TEST(Convolution16, AlphaWeightedRunsAtTenBitPrecision) {
    FixedTestHost host(true);
    constexpr int32_t kW = 12, kH = 9;
    const int32_t grid[] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    // Opaque white gives 0x8000 in every channel, borders and corners too.
    PixWorld white(kW, kH), out(kW, kH);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) At(white, x, y) = Px(0x8000, 0x8000, 0x8000, 0x8000);
    TwoDKernel k(grid, 3, 3, 1, 1, kW, kH, *white.GetBounds(), kTwoDAlphaWeighted);
    ASSERT_FALSE(k.Run(&host, white, out));
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) ASSERT_TRUE(Same(At(out, x, y), Px(0x8000, 0x8000, 0x8000, 0x8000))) << x << "," << y;

    // Any picture: every output channel is a multiple of 32.
    PixWorld picture(kW, kH);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            At(picture, x, y) = Px(1000 * x + 7, 3000 * y + 13, 0x8000 - 999 * x, x == 5 ? 0x8000 : 2500 * y + 31);
    ASSERT_FALSE(k.Run(&host, picture, out));
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const Pixel p = At(out, x, y);
            ASSERT_EQ(p.b % 32, 0) << x << "," << y;
            ASSERT_EQ(p.g % 32, 0) << x << "," << y;
            ASSERT_EQ(p.r % 32, 0) << x << "," << y;
            ASSERT_EQ(p.a % 32, 0) << x << "," << y;
        }

    // One pixel of alpha 0x4000 among clear ones, under the centre tap
    // (weight 4 of 16): alpha sum 4 x 512, colours (2048 x (c >> 5)) >> 10;
    // the alpha (2048 x 131072 >> 16) & 0xFFE0 = 4096, colours un-premultiplied.
    PixWorld clear(kW, kH);
    clear.Fill(0);
    At(clear, 6, 4) = Px(0x8000, 0x4000, 0x1234, 0x4000);
    ASSERT_FALSE(k.Run(&host, clear, out));
    const Pixel centre = At(out, 6, 4);
    EXPECT_EQ(centre.a, 4096);
    EXPECT_EQ(centre.b, 0x8000);
    EXPECT_EQ(centre.g, 0x4000);
    EXPECT_EQ(centre.r, ((((2048u * (0x1234u >> 5)) >> 10) * 1024u) / 2048u) << 5);
    EXPECT_TRUE(Same(At(out, 0, 0), Px(0, 0, 0, 0)));
}

TEST(Convolution16, OpaqueRunKeepsTheMultiplierScale) {
    FixedTestHost host(true);
    constexpr int32_t kW = 8, kH = 5;
    const int32_t grid[] = {1, 1, 1};
    PixWorld picture(kW, kH), out(kW, kH);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) At(picture, x, y) = Px(0x8000, 100 * x, 0x2000 + 32 * x, 0);
    TwoDKernel k(grid, 3, 1, 0, 1, kW, kH, *picture.GetBounds(), kTwoDOpaque);
    ASSERT_FALSE(k.Run(&host, picture, out));
    // Interior column 3: 10-bit sums of columns 2..4 over 3, scaled by 32
    // through M = 2^21 / 3 and K = (2^21 - 3M) x 1024.
    const TwoDNormaliserEntry n = ComputeEdgeReciprocal(3);
    auto expect = [&](uint32_t s) { return std::min<uint32_t>(uint32_t((uint64_t(n.rounding) + uint64_t(n.multiplier) * s) >> 16), 0x8000u); };
    const uint32_t g = (200u >> 5) + (300u >> 5) + (400u >> 5);
    const uint32_t r = ((0x2000u + 64) >> 5) + ((0x2000u + 96) >> 5) + ((0x2000u + 128) >> 5);
    EXPECT_EQ(At(out, 3, 2).b, 0x8000);
    EXPECT_EQ(At(out, 3, 2).g, expect(g));
    EXPECT_EQ(At(out, 3, 2).r, expect(r));
    EXPECT_EQ(At(out, 3, 2).a, 0x8000);
    // Border column 0 (two taps inside): white stays white.
    EXPECT_EQ(At(out, 0, 0).b, 0x8000);
}

TEST(Convolution16, SteppedPassesRunAtTenBitPrecision) {
    FixedTestHost host(false);
    constexpr int32_t kW = 32, kH = 8;
    PixWorld source(kW, kH), rows(kW, kH), direct(kW, kH);
    ConvolutionKernel gauss;
    BuildGaussianKernel(gauss, 1.0f, 0.0f, GaussianKernelSettings{}, &source);
    // Opaque white: 0x8000 everywhere, borders included, in both passes.
    Paint(source, [](int, int) { return Px(0x8000, 0x8000, 0x8000, 0x8000); });
    SteppedConvolution conv(&host, &gauss, *source.GetBounds(), 1, 0, nullptr, 0, 0.0f, 0);
    ASSERT_FALSE(conv.ConvolveRows(source, rows, nullptr));
    conv.ConvolveColumns(source, direct, nullptr);
    for (int32_t x : {0, 1, 5, 16, 31}) {
        EXPECT_TRUE(Same(At(rows, x, 3), Px(0x8000, 0x8000, 0x8000, 0x8000))) << x << " " << At(rows, x, 3);
        EXPECT_TRUE(Same(At(direct, x, 7), Px(0x8000, 0x8000, 0x8000, 0x8000))) << x << " " << At(direct, x, 7);
    }
    // Alpha 31 adds no colour and 31 >> 5 = 0 to the alpha sum: among
    // clear pixels it leaves the zero pixel.
    source.Fill(0);
    At(source, 10, 2) = Px(0x8000, 0x8000, 0x8000, 31);
    ASSERT_FALSE(conv.ConvolveRows(source, rows, nullptr));
    for (int32_t x = 6; x < 15; ++x) EXPECT_TRUE(Same(At(rows, x, 2), Px(0, 0, 0, 0))) << x << " " << At(rows, x, 2);
    // Any picture: multiples of 32, and the box form equals the tap-by-tap form.
    Paint(source, [](int x, int y) { return Px(1000 * x + 7, 3000 * y + 13, 0x8000 - 999 * x, 1000 * x + 31 * y); });
    ASSERT_FALSE(conv.ConvolveRows(source, rows, nullptr));
    ASSERT_FALSE(conv.ConvolveRowsDirect(source, direct));
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const Pixel p = At(rows, x, y);
            ASSERT_TRUE(p.b % 32 == 0 && p.g % 32 == 0 && p.r % 32 == 0 && p.a % 32 == 0) << x << "," << y << " " << p;
            ASSERT_TRUE(Same(p, At(direct, x, y))) << x << "," << y;
        }
    // The opaque pass: one 10-bit colour of 0x4000 >> 5 = 512 per tap gives 0x4000.
    Paint(source, [](int, int) { return Px(0x4000, 0x4010, 0x401F, 7); });
    SteppedConvolution opaque(&host, &gauss, *source.GetBounds(), 0, 0, nullptr, 0, 0.0f, 0);
    ASSERT_FALSE(opaque.ConvolveRows(source, rows, nullptr));
    for (int32_t x : {0, 16, 31}) EXPECT_TRUE(Same(At(rows, x, 0), Px(0x4000, 0x4000, 0x4000, 0x8000))) << At(rows, x, 0);
}

TEST(Resample16, CoverageIsASixteenBitAlpha) {
    PixWorld opaque(64, 64);
    Paint(opaque, [](int, int) { return Px(0x4000, 0x4000, 0x4000, 0x8000); });
    BaseResample r(nullptr, &opaque, nullptr, true, 320);
    EXPECT_EQ(r.BoxCoverage(256, 256 * 5 + 17, 256 * 4 + 3, 256, 256 * 3, 512), 0x8000);
    EXPECT_EQ(r.BoxCoverage(0, 256 * 40, 256 * 40, 0, 256 * 40, 256 * 40), 0x8000);
    // A box of 8 x 2 pixels, half outside on the left: n = 8 whole pixels of
    // 65536 against T = 2^20, ((n << 10) / (T >> 2)) << 3 = 0x4000.
    EXPECT_EQ(r.ClippedBoxCoverage(-1024, 1024, 2048, 256, 768, 512), 0x4000);
    r.SetOpaqueSource(true);
    const Channel counted = r.ClippedBoxCoverage(-1024, 1024, 2048, 256, 768, 512);
    EXPECT_NEAR(counted, 0x4000, 64);
    EXPECT_EQ(counted % 8, 0);
    EXPECT_EQ(r.ClippedBoxCoverage(-2048, -1024, 1024, 0, 256, 256), 0);

    // Fine alphas are measured at 16 bits: alpha 0x1001 over a 4 x 4 box
    // gives 4096 (an 8-bit alpha, 32, would give 4112).
    PixWorld fine(16, 16);
    Paint(fine, [](int, int) { return Px(9, 9, 9, 0x1001); });
    BaseResample exact(nullptr, &fine);
    const uint64_t covered = uint64_t(0x1001) * 2u * 16u, full = 1024u * 1024u;
    EXPECT_EQ(exact.BoxCoverage(0, 1024, 1024, 0, 1024, 1024), ((covered << 10) / (full >> 2)) << 3);
    EXPECT_EQ(exact.BoxCoverage(0, 1024, 1024, 0, 1024, 1024), 4096);
    // Large footprints divide first, (n / (T >> 10)) << 5: multiples of 32.
    BaseResample large(nullptr, &opaque);
    EXPECT_EQ(large.BoxCoverage(0, 256 * 64, 256 * 64, 0, 256 * 64, 256 * 64), 0x8000);
    const Channel half = large.ClippedBoxCoverage(-256 * 64, 256 * 64, 256 * 128, 0, 256 * 64, 256 * 64);
    EXPECT_NEAR(half, 0x4000, 64);
    EXPECT_EQ(half % 32, 0);
}

TEST(LinePixel16, SolidPixelMixesOnTheSixteenBitScale) {
    PixWorld world(4, 4);
    AntialiasedLine line;
    InitAntialiasedLine(line, &world, 0x804080C0u, 0, nullptr);  // blue 192, green 128, red 64 (8-bit)
    const Pixel colour = Px(24672, 16448, 8224, 0);
    const Pixel under = Px(1000, 30000, 7, 0x1234);
    Pixel p = under;
    PlotLinePixelSolid(line, p, 0);
    EXPECT_TRUE(Same(p, Px(colour.b, colour.g, colour.r, 0x8000))) << p;
    p = under;
    PlotLinePixelSolid(line, p, 0x8000);
    EXPECT_TRUE(Same(p, Px(1000, 30000, 7, 0x8000))) << p;
    // Half covered: the midpoint, truncated.
    p = under;
    PlotLinePixelSolid(line, p, 0x4000);
    EXPECT_TRUE(Same(p, Px((24672 + 1000) / 2, (16448 + 30000) / 2, (8224 + 7) / 2, 0x8000))) << p;
}

TEST(ResampleFilterPixels16, FlattenAndCoverageWrites) {
    PixWorld source(3, 2);
    FilterUtil util(&source, kFilterSampleNearest);
    EXPECT_TRUE(Same(util.GetBackground(), Px(0, 0, 0, 0x8000)));
    EXPECT_FALSE(util.IsBackgroundSet());
    Pixel out;
    // Alpha 0x4000 gives the midpoint of pixel and background, toward minus infinity.
    util.FlattenOverBackground(Px(1001, 3, 0x8000, 0x4000), out);
    EXPECT_TRUE(Same(out, Px(500, 1, 0x4000, 0x8000))) << out;
    util.SetBackground(Px(2000, 4, 0, 0x8000));
    EXPECT_TRUE(util.IsBackgroundSet());
    util.FlattenOverBackground(Px(1001, 3, 0x8000, 0x4000), out);
    EXPECT_TRUE(Same(out, Px(1500, 3, 0x4000, 0x8000))) << out;
    util.FlattenOverBackground(Px(1001, 3, 0x8000, 0x8000), out);
    EXPECT_TRUE(Same(out, Px(1001, 3, 0x8000, 0x8000))) << out;

    out = Px(100, 200, 300, 77);
    WriteWithCoverage(Px(5000, 0, 300, 9), 0x8000, out);
    EXPECT_TRUE(Same(out, Px(5000, 0, 300, 0x8000))) << out;
    out = Px(100, 200, 300, 77);
    WriteWithCoverage(Px(5000, 0, 301, 9), 0x2000, out);
    EXPECT_TRUE(Same(out, Px(100 + 4900 / 4, 200 - 50, 300, 77))) << out;
}

TEST(ResampleFilterPixels16, TapCombinations) {
    const Pixel p = Px(3000, 0x8000, 10, 0x8000), q = Px(6000, 0, 40, 0x4000);
    // Both weights below 256 write the zero pixel (the 8-bit build leaves
    // the output alone).
    Pixel out = Px(1, 2, 3, 4);
    CombineTwoTaps(out, p, q, 255, 200);
    EXPECT_TRUE(Same(out, Px(0, 0, 0, 0))) << out;
    // Weights 2 and 1 (w >> 8): an exact division, the alpha untouched.
    out = Px(1, 2, 3, 4);
    CombineTwoTaps(out, p, q, 512, 300);
    EXPECT_TRUE(Same(out, Px(4000, 0x8000 * 2 / 3, 20, 4))) << out;

    const int32_t quarter[4] = {64, 64, 64, 64};
    CombineFourTaps(Px(0, 0x8000, 4, 9), Px(4, 0x8000, 4, 9), Px(8, 0, 4, 9), Px(12, 0, 4, 9), quarter, out);
    EXPECT_TRUE(Same(out, Px(6, 0x4000, 4, 0x8000))) << out;

    // Equal pixels: written with their alpha as coverage.
    out = Px(0, 0, 0, 5);
    CombineSameAlpha(Px(800, 800, 800, 0x4000), Px(800, 800, 800, 0x4000), 128, 128, out);
    EXPECT_TRUE(Same(out, Px(400, 400, 400, 5))) << out;
    // Equal alphas, opaque: the colours mixed by w1.
    CombineSameAlpha(Px(1000, 0, 0, 0x8000), Px(2000, 0, 0, 0x8000), 64, 192, out);
    EXPECT_TRUE(Same(out, Px(1750, 0, 0, 0x8000))) << out;
    // Both clear: nothing written.
    out = Px(7, 7, 7, 7);
    CombineSameAlpha(Px(1, 1, 1, 0), Px(9, 9, 9, 0), 64, 192, out);
    EXPECT_TRUE(Same(out, Px(7, 7, 7, 7)));
    // One clear tap: the other written with its alpha x its weight.
    out = Px(0, 0, 0, 5);
    CombineSameAlpha(Px(1600, 0, 0, 0x8000), Px(9, 9, 9, 0), 128, 128, out);
    EXPECT_TRUE(Same(out, Px(800, 0, 0, 5))) << out;
    // Different alphas: the taps weighted by alpha x weight, written with
    // the mixed alpha 0x4000 + ((0x8000 - 0x4000) x 128 >> 8) = 0x6000.
    out = Px(0, 0, 0, 5);
    CombineSameAlpha(Px(3000, 0, 0, 0x8000), Px(6000, 0, 0, 0x4000), 128, 128, out);
    EXPECT_TRUE(Same(out, Px((0x6000 * 4000) >> 15, 0, 0, 5))) << out;
}

TEST(ResampleFilterPixels16, NearestAlphaTruncatesTowardZero) {
    PixWorld source(3, 2);
    source.Fill(0);
    At(source, 0, 0) = Px(0, 0, 0, 0x1234);
    FilterUtil util(&source, kFilterSampleNearest);
    EXPECT_EQ(util.SampleNearestAlpha(0, -383), 0x1234);
    EXPECT_EQ(util.SampleNearestAlpha(-383, 0), 0x1234);
    EXPECT_EQ(util.SampleNearestAlpha(0, -384), 0);
    EXPECT_EQ(util.SampleNearestAlpha(-384, 0), 0);
}

#endif

}  // namespace
}  // namespace Imaging16Tests
KIV_END_DEPTH
