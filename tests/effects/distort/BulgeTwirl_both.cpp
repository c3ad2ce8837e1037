// "KIV Bulge" and "KIV Twirl": the radial table, the copied outside, the
// identity settings and the mix with the unprocessed input and the chooser.
#include <gtest/gtest.h>

#include <string>

#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "platform/KernelPath.h"
#include "effects/distort/DistortTestSupport.h"
#include "effects/distort/Bulge.h"
#include "effects/distort/Twirl.h"

KIV_BEGIN_DEPTH
namespace BulgeTwirlTests {
namespace {

using namespace KIVBulgeFilterNS;
using namespace KIVTwirlFilterNS;

TEST(KIV_SUITE(Bulge), TheRadialTableRunsFromZeroToOneAndMagnifiesOrPinches) {
    KIVBulgeFilter described;
    PixWorld in = OpaqueRamp(64, 48), out(64, 48);
    FakeHost host;
    for (float depth : {100.0f, 50.0f, -100.0f}) {
        SCOPED_TRACE(depth);
        KeyFrame kf(kBulgeFilterId, &host);
        kf.SetValue(kDepthId, ParamFloatBits(depth));
        KIVBulgeRenderer r(&host, &kf, &in, &out, nullptr);
        const float* t = r.Table();
        EXPECT_EQ(t[0], 0.0f);
        EXPECT_EQ(t[500], 1.0f);
        EXPECT_EQ(t[501], 1.0f);
        // Height 50 % of 48 rows: Rh = 6, beyond 4 Rh nothing moves.
        EXPECT_FLOAT_EQ(r.MaxRadius(), 24.0f);
        if (depth > 0) {
            EXPECT_LT(t[1], t[250]);
            EXPECT_LT(t[250], 1.0f);
        } else {
            EXPECT_GT(t[1], 1.0f);
        }
        EXPECT_NEAR(t[499], 1.0f, 0.01f);
    }
}

TEST(KIV_SUITE(Bulge), DepthZeroAndHeightZeroLeaveThePicture) {
    KIVBulgeFilter described;
    PixWorld in = RampWorld(40, 30);
    // Depth 0: the table is 1 within float precision over the whole disc:
    // one-pixel boxes a fraction of a pixel off, within rounding of the
    // pixels themselves (the box average rounds up).
    PixWorld opaque = OpaqueRamp(40, 30);
    EXPECT_LE(MaxDifference(RunRenderer<KIVBulgeRenderer>(kBulgeFilterId, {{kDepthId, 0.0f}}, opaque, 2), opaque),
              3 * kStep8);
    // Height 0: every pixel is the direct copy, alpha and all.
    EXPECT_EQ(Differences(RunRenderer<KIVBulgeRenderer>(kBulgeFilterId, {{kHeightId, 0.0f}}, in, 2), in), 0);
    // Depth 100 moves the inside of the disc.
    EXPECT_GT(Differences(RunRenderer<KIVBulgeRenderer>(kBulgeFilterId, {{kDepthId, 100.0f}}, opaque, 1), opaque), 0);
}

TEST(KIV_SUITE(Twirl), ThePixelAtTheRadiusIsCopiedAndTheInsideTurns) {
    KIVTwirlFilter described;
    PixWorld in = OpaqueRamp(64, 64);
    // R = (64 + 64) x 10 x 0.00625 = 8 around (32, 32).
    PixWorld out = RunRenderer<KIVTwirlRenderer>(kTwirlFilterId, {{KIVTwirlFilterNS::kRadiusId, 10.0f}}, in, 1);
    for (auto [x, y] : {std::pair{40, 32}, {24, 32}, {32, 40}, {32, 24}, {0, 0}, {50, 50}})
        EXPECT_EQ(PixelAt(out, x, y), PixelAt(in, x, y)) << x << ", " << y;
    int32_t moved = 0;
    for (int32_t y = 25; y < 40; ++y)
        for (int32_t x = 25; x < 40; ++x) moved += !(PixelAt(out, x, y) == PixelAt(in, x, y));
    EXPECT_GT(moved, 100);
    // Angle 0 and radius 0 leave the picture.
    EXPECT_LE(MaxDifference(RunRenderer<KIVTwirlRenderer>(kTwirlFilterId, {{kAngleId, 0.0f}}, in, 2), in), 2 * kStep8);
    EXPECT_EQ(Differences(RunRenderer<KIVTwirlRenderer>(kTwirlFilterId, {{KIVTwirlFilterNS::kRadiusId, 0.0f}}, in, 2), in), 0);
}

TEST(KIV_SUITE(Twirl), UndistortAndAnUnchosenMapGiveTheInput) {
    KIVTwirlFilter described;
    PixWorld in = RampWorld(33, 21);  // alpha varies: a resampled copy would show
    // Undistort 100: the shared run copies (high quality would resample).
    EXPECT_EQ(Differences(RunRenderer<KIVTwirlRenderer>(kTwirlFilterId, {{kivdistort::kUndistortParamId, 100.0f}}, in, 2), in), 0);
    // A chooser map of zeros: every pixel samples its own place.
    ChannelProcessMap map(21, 33, false, true);
    for (int32_t y = 0; y < 21; ++y) map.FillRow(0, y);
    EXPECT_EQ(Differences(RunRenderer<KIVTwirlRenderer>(kTwirlFilterId, {}, in, 1, &map), in), 0);
    // A full map (1024) distorts like no map.
    for (int32_t y = 0; y < 21; ++y) map.FillRow(1024, y);
    PixWorld plain = RunRenderer<KIVTwirlRenderer>(kTwirlFilterId, {}, in, 1);
    EXPECT_EQ(Differences(RunRenderer<KIVTwirlRenderer>(kTwirlFilterId, {}, in, 1, &map), plain), 0);
    EXPECT_GT(Differences(plain, in), 0);
}

TEST(KIV_SUITE(Twirl), UndistortOneHundredRendersAnExactCopyThroughTheShell) {
    DistortSubject<KIVTwirlFilter> s;
    PixWorld in = RampWorld(30, 20);
    s.harness.Set(kivdistort::kUndistortParamId, 100.0);
    PixWorld o = s.Render(in, true);
    EXPECT_FLOAT_EQ(s.effect->GetKeyFrame()->GetFloat(kivdistort::kUndistortParamId), 100.0f);
    EXPECT_EQ(Differences(o, in), 0);
    s.harness.Set(kivdistort::kUndistortParamId, 0.0);
    EXPECT_GT(Differences(s.Render(in, true), in), 0);
}

// The rows go out in slices among the pool's jobs: the frame equals its rows
// rendered one after another on one thread, at 1, 3 and 9 processors, on
// every kernel path, at odd widths, with alpha, with "Undistort" and with a
// chooser map whose weights change along and down the frame.
template <class Filter, class Renderer>
void ExpectSlicesEqualRowsInTurn(int32_t filterId, uint32_t sizeId) {
    Filter described;
    struct Case {
        int32_t w, h;
        bool alpha, map;
        float undistort;
    } const cases[] = {{203, 61, false, false, 0.0f}, {37, 97, true, false, 30.0f}, {121, 83, true, true, 0.0f}};
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        for (const Case& c : cases) {
            PixWorld in = c.alpha ? RampWorld(c.w, c.h) : OpaqueRamp(c.w, c.h);
            ChannelProcessMap map(c.h, c.w, false, true);
            for (int32_t y = 0; y < c.h; ++y)
                for (int32_t x = 0; x < c.w; x += 7)
                    map.FillRowRange((x * 37 + y * 11) % 1200 - 60, y, x, std::min(c.w, x + 7));
            ChannelProcessMap* const chosen = c.map ? &map : nullptr;
            const auto set = [&](KeyFrame& k) {
                // A disc that leaves the frame's corners and edges outside.
                k.SetValue(sizeId, ParamFloatBits(40.0f));
                k.SetValue(kivdistort::kUndistortParamId, ParamFloatBits(c.undistort));
            };
            FixedTestHost plainHost(false);
            KeyFrame plainKey(filterId, &plainHost);
            set(plainKey);
            PixWorld want(c.w, c.h);
            want.Fill(0x01020304u);
            Renderer plain(&plainHost, &plainKey, &in, &want, chosen);
            for (int32_t y = 0; y < c.h; ++y) plain.RenderLine(y, 0);
            ASSERT_GT(Differences(want, in), c.w) << "the settings move the picture";
            for (const int32_t processors : {1, 3, 9}) {
                SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", " + std::to_string(processors) +
                             " processors, " + kivsimd::KernelPathName(kivsimd::KernelPath(path)));
                SetProcessorCountOverride(processors);
                FixedTestHost host(processors > 1);
                KeyFrame k(filterId, &host);
                set(k);
                PixWorld out(c.w, c.h);
                out.Fill(0x05060708u);
                Renderer(&host, &k, &in, &out, chosen).RenderAll();
                SetProcessorCountOverride(0);
                EXPECT_EQ(Differences(out, want), 0);
            }
        }
    }
}

TEST(KIV_SUITE(Bulge), RowsInSlicesOnThePoolEqualTheRowsInTurn) {
    ExpectSlicesEqualRowsInTurn<KIVBulgeFilter, KIVBulgeRenderer>(kBulgeFilterId, KIVBulgeFilterNS::kHeightId);
}

TEST(KIV_SUITE(Twirl), RowsInSlicesOnThePoolEqualTheRowsInTurn) {
    ExpectSlicesEqualRowsInTurn<KIVTwirlFilter, KIVTwirlRenderer>(kTwirlFilterId, KIVTwirlFilterNS::kRadiusId);
}

}  // namespace
}  // namespace BulgeTwirlTests
KIV_END_DEPTH
