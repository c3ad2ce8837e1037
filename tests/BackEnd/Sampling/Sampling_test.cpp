// Exact 8-bit values of the bilinear samplers, the area resampler and the
// colour accumulator.
#include <gtest/gtest.h>

#include "BackEnd/Sampling/ColorAccumulator.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "XPlatform/Classes/XGWorld.h"

namespace SamplingTests {
namespace {
using worldtest::At;
using worldtest::Px;

void ExpectPixel(const Pixel& p, int b, int g, int r, int a) {
    EXPECT_EQ(p.b, b);
    EXPECT_EQ(p.g, g);
    EXPECT_EQ(p.r, r);
    EXPECT_EQ(p.a, a);
}

TEST(WorldSampler, BilinearExactValues) {
    XGWorld world(3, 2);
    At(world, 0, 0) = Px(200, 100, 50, 255);
    At(world, 1, 0) = Px(0, 0, 0, 255);
    At(world, 2, 0) = Px(255, 255, 255, 0);
    At(world, 0, 1) = Px(10, 20, 30, 255);
    At(world, 1, 1) = Px(90, 90, 90, 128);
    At(world, 2, 1) = Px(0, 0, 0, 0);
    const WorldSampler s(world, 0);

    // Whole pixel positions give opaque pixels back unchanged.
    ExpectPixel(s.SampleBilinear(PackPosition(0, 0)), 200, 100, 50, 255);
    // A partial alpha goes through premultiplication and back.
    ExpectPixel(s.SampleBilinear(PackPosition(256, 256)), 89, 89, 89, 128);
    // Half a pixel left of column 0: the first pixel and the clear pixel.
    ExpectPixel(s.SampleBilinear(PackPosition(-128, 0)), 199, 99, 49, 128);
    ExpectPixel(s.SampleBilinearF(-0.5f, 0.0f), 199, 99, 49, 128);
    // A transparent neighbour adds no colour when alpha-weighted ...
    ExpectPixel(s.SampleBilinear(PackPosition(384, 0)), 0, 0, 0, 128);
    // ... but does when the channels are interpolated straight.
    ExpectPixel(s.SampleBilinearStraight(PackPosition(384, 0)), 128, 128, 128, 128);
    ExpectPixel(s.SampleBilinearStraightF(1.5f, 0.0f), 128, 128, 128, 128);
    // Far away, or not a number: clear.
    ExpectPixel(s.SampleBilinearF(1e9f, 0.0f), 0, 0, 0, 0);
    ExpectPixel(s.SampleBilinearF(std::nanf(""), 0.0f), 0, 0, 0, 0);

    // The coverage read renormalises by the inside weights.
    float coverage = 0.0f;
    ExpectPixel(s.SampleBilinearCoverage(PackPosition(-128, 0), coverage), 200, 100, 50, 255);
    EXPECT_FLOAT_EQ(coverage, 0.5f);
    ExpectPixel(s.SampleBilinearCoverage(PackPosition(0, 0), coverage), 200, 100, 50, 255);
    EXPECT_EQ(coverage, 1.0f);
    ExpectPixel(s.SampleBilinearCoverage(PackPosition(-1024, 0), coverage), 0, 0, 0, 0);
    EXPECT_EQ(coverage, 0.0f);
}

TEST(WorldSampler, BottomUpWorldReadsTheSamePicture) {
    XGWorld top(4, 3), bottom(4, 3);
    bottom.SetBottomUp(true);
    for (XGWorld* w : {&top, &bottom})
        worldtest::Paint(*w, [](int x, int y) { return Px(x * 40, y * 70, 5, 255); });
    const WorldSampler a(top, 0), b(bottom, 0);
    for (int32_t y = -200; y < 3 * 256; y += 77)
        for (int32_t x = -100; x < 4 * 256; x += 61)
            EXPECT_TRUE(worldtest::Same(a.SampleBilinear(PackPosition(x, y)), b.SampleBilinear(PackPosition(x, y))));
}

TEST(WorldSampler, FloatNearest) {
    XGWorld world(3, 2);
    float* row1 = reinterpret_cast<float*>(world.GetRow(1).row);
    row1[2] = 4.25f;
    const WorldSampler s(world, 7);
    EXPECT_EQ(s.GetFlag(), 7);
    EXPECT_EQ(s.SampleFloatNearest(1.6f, 0.6f), 4.25f);
    EXPECT_EQ(s.SampleFloatNearest(2.49f, 1.4f), 4.25f);
    EXPECT_EQ(s.SampleFloatNearest(2.5f, 1.0f), 0.0f);  // column 3 is outside
    EXPECT_EQ(s.SampleFloatNearest(-0.6f, 0.0f), 0.0f);
}

TEST(ColorAccumulator, AveragesGiveOpaqueAndPartialPixelsBack) {
    for (int c : {0, 1, 100, 200, 254, 255}) {
        for (int a : {255, 254, 128, 1}) {
            ColorAccumulator acc;
            acc.AddPixel(Px(c, c, c, a));
            Pixel out;
            acc.GetAverage(out);
            EXPECT_EQ(out.b, c) << c << " " << a;
            EXPECT_EQ(out.a, a) << c << " " << a;
        }
    }
    ColorAccumulator clear;
    clear.AddPixel(Px(9, 9, 9, 0));
    Pixel out;
    clear.GetAverage(out);
    ExpectPixel(out, 0, 0, 0, 0);
    // Beyond 16,777,215 of coverage the sums are rescaled and stay exact.
    ColorAccumulator big;
    for (int i = 0; i < 289; ++i) big.AddPixel(Px(200, 17, 255, 255));
    big.GetAverage(out);
    ExpectPixel(out, 200, 17, 255, 255);
}

TEST(AreaResample, ExactBoxes) {
    XGWorld world(4, 3);
    worldtest::Paint(world, [](int x, int) { return x == 0 ? Px(100, 100, 100, 255) : Px(200, 200, 200, 255); });
    AreaResample area(nullptr, &world, true);
    EXPECT_EQ(area.GetMode(), kAreaPlain);
    Pixel out;
    // Radius 0.1 is widened to 257 units: about one pixel across the
    // boundary of columns 0 and 1 (weights 129 and 128).
    area.SampleBox(1.0f, 1.5f, 0.1f, 0.1f, out);
    ExpectPixel(out, 150, 150, 150, 255);
    // A one-pixel box on a pixel gives that pixel.
    area.SampleBox(2.5f, 1.5f, 0.5f, 0.5f, out);
    ExpectPixel(out, 200, 200, 200, 255);
    // Entirely outside: clear.
    area.SampleBox(-5.0f, 1.0f, 1.0f, 1.0f, out);
    ExpectPixel(out, 0, 0, 0, 0);
    area.SampleBox(std::nanf(""), 1.0f, 1.0f, 1.0f, out);
    ExpectPixel(out, 0, 0, 0, 0);
    // Crossing the left edge: half the box is outside and counts as clear.
    area.SampleBox(0.0f, 1.5f, 0.5f, 0.5f, out);
    ExpectPixel(out, 100, 100, 100, 128);
    // The last column and row are read through the edge path and still give
    // the pixel.
    area.SampleBox(3.5f, 2.5f, 0.5f, 0.5f, out);
    ExpectPixel(out, 200, 200, 200, 255);
}

TEST(AreaResample, RadiusCappedAtEight) {
    XGWorld world(40, 40);
    worldtest::Paint(world, [](int x, int y) { return Px((x * x * 7 + y) & 255, (y * y * 13) & 255, (x * y * 3) & 255, 255); });
    AreaResample area(nullptr, &world, true);
    Pixel a, b, c;
    area.SampleBox(20.0f, 20.0f, 20.0f, 20.0f, a);
    area.SampleBox(20.0f, 20.0f, 8.0f, 8.0f, b);
    area.SampleBox(20.0f, 20.0f, 7.0f, 7.0f, c);
    EXPECT_TRUE(worldtest::Same(a, b));
    EXPECT_FALSE(worldtest::Same(b, c));
}

TEST(AreaResample, AlphaAwareModeOnTransparentWorlds) {
    XGWorld world(20, 20);
    worldtest::Paint(world, [](int x, int) { return x == 9 ? Px(50, 60, 70, 255) : Px(0, 0, 0, 0); });
    AreaResample aware(nullptr, &world, false);
    EXPECT_EQ(aware.GetMode(), kAreaAlphaAware);
    AreaResample plain(nullptr, &world, true);
    Pixel out;
    // Corners (columns 8 and 12) and centre (10) clear, though the box
    // covers the opaque column 9.
    aware.SampleBox(10.9f, 10.0f, 2.0f, 2.0f, out);
    ExpectPixel(out, 0, 0, 0, 0);
    plain.SampleBox(10.9f, 10.0f, 2.0f, 2.0f, out);
    EXPECT_GT(out.a, 0);
    EXPECT_EQ(out.r, 70);
    aware.SampleBox(9.5f, 10.0f, 2.0f, 2.0f, out);  // centre opaque
    EXPECT_GT(out.a, 0);
    XGWorld opaque(20, 20);
    opaque.Fill(0xFF102030u);
    EXPECT_EQ(AreaResample(nullptr, &opaque, false).GetMode(), kAreaPlain);
}

}  // namespace
}  // namespace SamplingTests
