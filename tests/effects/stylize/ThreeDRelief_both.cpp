// "KIV 3D Relief": face colours of a flat field, spotlights, the height
// channels, the cut-off and bands.
#include <gtest/gtest.h>

#include "BackEnd/Blur/Convolution.h"
#include "BackEnd/Maps/Float32Map.h"
#include "effects/stylize/StylizeTestSupport.h"
#include "effects/stylize/ThreeDRelief.h"

KIV_BEGIN_DEPTH
namespace ThreeDReliefTests {
namespace {

using namespace ThreeDReliefFilterNS;

struct KIV_SUITE(ThreeDReliefRun) : ::testing::Test {
    ThreeDReliefFilter describes;
};

Pixel32 ReliefAt8(const PixWorld& w, int32_t x, int32_t y) { return NarrowPixel(PixelAt(w, x, y)); }

TEST(KIV_SUITE(ThreeDRelief), SlopeAndWrap) {
    EXPECT_FLOAT_EQ(SlopeAngle(0), 0);
    EXPECT_FLOAT_EQ(SlopeAngle(1), 1.06839f - 0.28239f);
    EXPECT_NEAR(SlopeAngle(1e6f), 3.14159265f / 2, 1e-5);
    EXPECT_FLOAT_EQ(WrapUnit(0.25f), 0.25f);
    EXPECT_FLOAT_EQ(WrapUnit(1.25f), 0.25f);
    EXPECT_FLOAT_EQ(WrapUnit(-0.25f), 0.75f);
}

TEST_F(KIV_SUITE(ThreeDReliefRun), AFlatFieldShowsTheFrontColourAtTheCentre) {
    PixWorld in = Uniform(720, 486, Opaque8(128, 128, 128));
    for (bool hq : {false, true}) {
        const PixWorld out = RunStylize<ThreeDReliefRenderer>(kThreeDReliefFilterId, {}, in, {true, hq});
        EXPECT_EQ(ReliefAt8(out, 360, 243), (Pixel32{96, 96, 96, 255})) << hq;
        // In the corner the view tilts the flat field by D = 0.224: the front
        // keeps (1 - D^2) = 0.95, the side (top and left, 0.613 white) adds
        // 1 - (1 - D)^2 = 0.40.
        EXPECT_EQ(ReliefAt8(out, 0, 0), (Pixel32{153, 153, 153, 255})) << hq;
    }
}

TEST_F(KIV_SUITE(ThreeDReliefRun), ASpotlightAtTheCentreLightsAFlatCentreFully) {
    PixWorld in = Uniform(64, 48, Opaque8(128, 128, 128));
    const std::initializer_list<DistortValue> v = {
        {kSpotAId, 0.5f}, {kSpotAId + 1, 0.5f}, {kSpotAColorId, float(int32_t(0xFF0000FFu)), true}};
    const PixWorld out = RunStylize<ThreeDReliefRenderer>(kThreeDReliefFilterId, v, in);
    // Front grey plus the full blue light.
    EXPECT_EQ(ReliefAt8(out, 32, 24), (Pixel32{255, 96, 96, 255}));
    // Black spotlights (the defaults) add nothing.
    const PixWorld dark = RunStylize<ThreeDReliefRenderer>(kThreeDReliefFilterId, {{kSpotAId, 0.5f}, {kSpotAId + 1, 0.5f}}, in);
    EXPECT_EQ(ReliefAt8(dark, 32, 24), (Pixel32{96, 96, 96, 255}));
}

TEST_F(KIV_SUITE(ThreeDReliefRun), PremultipliedLuminanceTakesItsOwnWeights) {
    // Pure green: 150 of 256 straight, 154 premultiplied; the switch 0x84001C
    // shows the height as grey.
    PixWorld in = Uniform(8, 4, Opaque8(0, 255, 0));
    for (bool premultiply : {false, true}) {
        const PixWorld out = RunStylize<ThreeDReliefRenderer>(
            kThreeDReliefFilterId,
            {{kBlurTypeId, kNoBlur, true}, {kShowHeightMapId, 1, true}, {kAlphaPremultiplyId, premultiply ? 1.0f : 0.0f, true}},
            in);
        const int32_t grey = ReliefAt8(out, 3, 2).g;
        EXPECT_GE(grey, premultiply ? 153 : 149);
        EXPECT_LE(grey, premultiply ? 154 : 150);
    }
}

TEST_F(KIV_SUITE(ThreeDReliefRun), CutOffWithoutSofteningLeavesTwoAlphas) {
    // Left half black, right half white: the height is the luminance.
    PixWorld in(40, 10);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 40; ++x) in.GetRow(y).row[x] = x < 20 ? Opaque8(0, 0, 0) : Opaque8(255, 255, 255);
    const PixWorld out = RunStylize<ThreeDReliefRenderer>(
        kThreeDReliefFilterId, {{kBlurTypeId, kNoBlur, true}, {kSoftenAlphaId, 0, true}, {kCutoffBelowId, 50}}, in);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(PixelAt(out, x, y).a, x < 20 ? 0 : kWhite) << x << ", " << y;
    // With the default cut-off an opaque source ends opaque everywhere.
    const PixWorld opaque = RunStylize<ThreeDReliefRenderer>(kThreeDReliefFilterId, {{kSoftenAlphaId, 0, true}}, in);
    for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(PixelAt(opaque, x, 5).a, kWhite) << x;
}

TEST_F(KIV_SUITE(ThreeDReliefRun), AddOriginalAddsTheSource) {
    PixWorld in = Uniform(64, 48, Opaque8(40, 80, 120));
    const PixWorld plain = RunStylize<ThreeDReliefRenderer>(kThreeDReliefFilterId, {}, in);
    const PixWorld added = RunStylize<ThreeDReliefRenderer>(kThreeDReliefFilterId, {{kAddOriginalId, 50}}, in);
    const Pixel p = PixelAt(plain, 32, 24), q = PixelAt(added, 32, 24), s = PixelAt(in, 32, 24);
    EXPECT_EQ(q.r, p.r + ((int32_t(s.r) * 512) >> 10));
    EXPECT_EQ(q.b, p.b + ((int32_t(s.b) * 512) >> 10));
}

TEST_F(KIV_SUITE(ThreeDReliefRun), OneBandEqualsManyBands) {
    // The tall picture's bands are shaded a few rows at a time, and shared.
    PixWorld wide = OpaqueRamp(90, 70), tall = OpaqueRamp(29, 400);
    for (PixWorld* in : {&wide, &tall})
        for (bool hq : {false, true}) {
            const std::initializer_list<DistortValue> v = {
                {kSpotAColorId, float(int32_t(0xFFFF8000u)), true}, {kSpotBColorId, float(int32_t(0xFF00FFFFu)), true},
                {kScaleHeightId, 300}, {kSoftenAlphaId, 2, true}, {kAddOriginalId, 30}};
            EXPECT_EQ(Differences(RunStylize<ThreeDReliefRenderer>(kThreeDReliefFilterId, v, *in, {true, hq}),
                                  RunStylize<ThreeDReliefRenderer>(kThreeDReliefFilterId, v, *in, {false, hq})),
                      0)
                << hq << " " << in->GetWidth() << " x " << in->GetHeight();
        }
}

TEST_F(KIV_SUITE(ThreeDReliefRun), SofteningIsTheNinePointPassOverTheFinishedFrame) {
    // A ramp cut off at half its height: alpha edges for the softening to
    // blur, on an odd size, with and without the pool; against the passes
    // run in place over the unsoftened frame.
    PixWorld in = OpaqueRamp(53, 37);
    for (int32_t soften : {1, 2})
        for (bool pool : {true, false}) {
            const std::initializer_list<DistortValue> finished = {{kSoftenAlphaId, 0, true}, {kCutoffBelowId, 50}};
            const PixWorld plain = RunStylize<ThreeDReliefRenderer>(kThreeDReliefFilterId, finished, in, {pool, false});
            PixWorld want(plain.GetWidth(), plain.GetHeight());
            want.CopyFrom(plain);
            for (int32_t pass = 0; pass < soften; ++pass) ApplyNinePointConvolution(nullptr, want, want, NinePointParams{});
            ASSERT_GT(Differences(want, plain), 0) << "the cut-off leaves no edge to soften";
            const std::initializer_list<DistortValue> softened = {{kSoftenAlphaId, float(soften), true},
                                                                  {kCutoffBelowId, 50}};
            EXPECT_EQ(Differences(RunStylize<ThreeDReliefRenderer>(kThreeDReliefFilterId, softened, in, {pool, false}), want), 0)
                << soften << " " << pool;
        }
}

}  // namespace
}  // namespace ThreeDReliefTests
KIV_END_DEPTH
