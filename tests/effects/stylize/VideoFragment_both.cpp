// "KIV Video Fragment": the copies' offsets, the average, the boost and
// bands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "effects/stylize/VideoFragment.h"
#include "effects/stylize/StylizeTestSupport.h"

KIV_BEGIN_DEPTH
namespace VideoFragmentTests {
namespace {

using namespace VideoFragmentFilterNS;

struct KIV_SUITE(FragmentRun) : ::testing::Test {
    VideoFragmentFilter describes;
};

TEST_F(KIV_SUITE(FragmentRun), RadiusZeroCopiesTheSource) {
    PixWorld in = RampWorld(30, 20);
    EXPECT_EQ(Differences(RunStylize<VideoFragmentRenderer>(
                              kVideoFragmentFilterId, {{kRadiusId, 0}, {kIncludeOriginalId, 1, true}, {kBoostOpacityId, 100}}, in),
                          in),
              0);
}

TEST_F(KIV_SUITE(FragmentRun), CopiesSitEvenlyOnTheCircle) {
    FakeHost host;
    KeyFrame keyFrame(kVideoFragmentFilterId, &host);
    keyFrame.SetValue(kRadiusId, ParamFloatBits(20.0f));
    PixWorld in(200, 100), out(200, 100);
    VideoFragmentRenderer r(&host, &keyFrame, &in, &out, nullptr);
    // r = 200 x 20 x 0.005 = 20; "Angle" 0 puts copy 0 straight up.
    EXPECT_NEAR(r.OffsetX(0), 0.0f, 1e-4f);
    EXPECT_NEAR(r.OffsetY(0), -20.0f, 1e-4f);
    EXPECT_NEAR(r.OffsetX(1), 20.0f, 1e-4f);
    EXPECT_NEAR(r.OffsetY(2), 20.0f, 1e-4f);
    EXPECT_EQ(r.GetLayerCount(), 4);
    // One copy without the original: the boost changes nothing.
    keyFrame.SetValue(kCopiesId, ParamFloatBits(1.0f));
    keyFrame.SetValue(kBoostOpacityId, ParamFloatBits(100.0f));
    VideoFragmentRenderer one(&host, &keyFrame, &in, &out, nullptr);
    EXPECT_EQ(one.GetBoostFactor(), 0);
}

TEST_F(KIV_SUITE(FragmentRun), AllLayersOpaqueStaysOpaqueAndEdgesThin) {
    PixWorld in = Uniform(60, 40, Opaque8(10, 120, 240));
    for (bool hq : {false, true}) {
        const PixWorld out = RunStylize<VideoFragmentRenderer>(
            kVideoFragmentFilterId, {{kIncludeOriginalId, 1, true}}, in, {true, hq});
        // "Radius" 10 of 60: 3 pixels; in the middle all five layers cover.
        // (Colours are the accumulator's rounded-up means.)
        const Pixel mid = PixelAt(out, 30, 20);
        EXPECT_EQ(mid.a, Channel(kWhite)) << hq;
        EXPECT_LE(std::abs(mid.b - FromChannel8(240)), kStep8) << hq;
        // At the top row the upward copy falls outside: 4 of 5 layers.
        EXPECT_EQ(PixelAt(out, 30, 0).a, Channel(kIs16Bit ? kWhite * 4 / 5 : 204)) << hq;
    }
    // Boost 100 brings a pixel that four of five layers cover back to opaque.
    const PixWorld boosted = RunStylize<VideoFragmentRenderer>(
        kVideoFragmentFilterId, {{kIncludeOriginalId, 1, true}, {kBoostOpacityId, 100}}, in);
    EXPECT_EQ(PixelAt(boosted, 30, 0).a, Channel(kWhite));
}

// The rows run in slices that the jobs take as they go: on any number of
// processors, and in one band, the picture is that of every row rendered
// one after another on this thread.
TEST_F(KIV_SUITE(FragmentRun), OneBandEqualsManyBands) {
    const std::initializer_list<DistortValue> v = {{kRandomRadiusId, 50}, {kRandomAngleId, 40}, {kCopiesId, 7}};
    for (const auto& [w, h] : {std::pair{80, 66}, std::pair{203, 157}}) {
        PixWorld in = RampWorld(w, h);
        for (bool hq : {false, true}) {
            StylizeSetup single(kVideoFragmentFilterId, v, {false, hq});
            PixWorld drawn(w, h);
            VideoFragmentRenderer byHand(&single.host, &single.keyFrame, &in, &drawn, nullptr);
            for (int32_t y = 0; y < h; ++y) byHand.RenderLine(y, 0);
            for (const int32_t processors : {0, 3, 9}) {
                SetProcessorCountOverride(processors);
                for (const bool pool : {true, false})
                    EXPECT_EQ(Differences(RunStylize<VideoFragmentRenderer>(kVideoFragmentFilterId, v, in, {pool, hq}),
                                          drawn),
                              0)
                        << w << "x" << h << " processors " << processors << " pool " << pool << " hq " << hq;
            }
        }
    }
    SetProcessorCountOverride(0);
}

TEST(KIV_SUITE(VideoFragment), PreScaleHalfShrinksAboutTheCentre) {
    PixWorld in = Uniform(40, 20, Opaque8(200, 100, 50));
    DistortSubject<VideoFragmentFilter> s;
    s.harness.Set(kPreScaleId, 50);
    s.harness.Set(kRadiusId, 0);
    const PixWorld& out = s.Render(in);
    EXPECT_EQ(PixelAt(out, 20, 10), Opaque8(200, 100, 50));
    EXPECT_EQ(PixelAt(out, 2, 2).a, 0);
    EXPECT_EQ(PixelAt(out, 38, 18).a, 0);
}

}  // namespace
}  // namespace VideoFragmentTests
KIV_END_DEPTH
