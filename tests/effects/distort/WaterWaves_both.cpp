// "KIV Water Waves" and the two reduced front ends that share its renderer:
// identity settings, the seeded wave set, the texture views, light only, the
// edge treatments and the clamped wave count.
#include <gtest/gtest.h>

#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "effects/distort/DistortTestSupport.h"
#include "effects/distort/RAWaves.h"
#include "effects/distort/WaterWaves.h"

// Checks the wave renderer by comparing whole frames and single pixels, mostly through
// RunRenderer, which takes an effect id, the few values that differ from the defaults and an input
// picture. Tests that need the renderer's own state build a host, a key frame and a renderer by
// hand and query it, with or without rendering. The two reduced effects run through the same
// renderer class under their own ids, so their results depend on what the key frame returns for
// those ids. The last test goes through the effect shell instead of calling the renderer directly.
KIV_BEGIN_DEPTH
namespace WaterWavesTests {
namespace {

using namespace WaterWavesFilterNS;

constexpr int32_t kId = kWaterWavesFilterId;

// The flag set to true marks the value as an integer, as the view, edge and light-only settings
// need; slider values leave it out and stay floats.
DistortValue Int(uint32_t id, int32_t v) { return {id, float(v), true}; }

TEST(KIV_SUITE(WaterWaves), IdentitySettingsCopyTheInput) {
    // Otherwise unused: the filter is constructed before the renderers, which name the effect only
    // by its id.
    WaterWavesFilter described;
    PixWorld in = RampWorld(48, 36);
    EXPECT_EQ(Differences(RunRenderer<WaterWavesRenderer>(kId, {{kivdistort::kUndistortParamId, 100.0f}}, in, 2), in), 0);
    EXPECT_EQ(Differences(RunRenderer<WaterWavesRenderer>(kId, {{kWaveCountId, 0.0f}}, in, 2), in), 0);
    // The spotlight is switched off as well, so that neither displacement nor its light can alter
    // a pixel.
    EXPECT_EQ(Differences(RunRenderer<WaterWavesRenderer>(kId, {{kAmplitudeId, 0.0f}, {kSpotIntensityId, 0.0f}}, in, 2), in), 0);
    // The defaults move the picture.
    EXPECT_GT(Differences(RunRenderer<WaterWavesRenderer>(kId, {}, in, 2), in), 48 * 36 / 2);
}

TEST(KIV_SUITE(WaterWaves), TheSameSeedAndTimeGiveTheSameFrame) {
    WaterWavesFilter described;
    PixWorld in = OpaqueRamp(64, 40);
    PixWorld a = RunRenderer<WaterWavesRenderer>(kId, {{kSeedId, 7.0f}}, in, 2);
    PixWorld b = RunRenderer<WaterWavesRenderer>(kId, {{kSeedId, 7.0f}}, in, 2);
    PixWorld c = RunRenderer<WaterWavesRenderer>(kId, {{kSeedId, 8.0f}}, in, 2);
    EXPECT_EQ(Differences(a, b), 0);
    EXPECT_GT(Differences(a, c), 0);

    // Time moves the waves through the phases only.
    FakeHost host;
    KeyFrame kf(kId, &host);
    PixWorld out(64, 40);
    // Both renderers share one key frame and differ only in the last argument, the time. Neither
    // is rendered: the wave set can be read straight after construction.
    WaterWavesRenderer t0(&host, &kf, &in, &out, nullptr, 0.0f), t1(&host, &kf, &in, &out, nullptr, 1.5f);
    // Five is the default count. A fatal assertion, because the loop below indexes waves 0 to 4.
    ASSERT_EQ(t0.WaveCount(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t0.Amplitude(i), t1.Amplitude(i));
        EXPECT_NE(t0.Phase(i), t1.Phase(i));
    }
}

// The rows go out in slices (on the pool: among its jobs): the frame of
// every row rendered in turn on one thread, at 1, 3 and 9 processors, odd
// widths, opaque and with alpha.
TEST(KIV_SUITE(WaterWaves), RowsInSlicesOnThePoolEqualTheOneBandFrame) {
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    WaterWavesFilter described;
    struct Case {
        int w, h;
        bool alpha;
    } const cases[] = {{203, 61, false}, {37, 97, true}};
    for (const Case& c : cases) {
        PixWorld in = c.alpha ? RampWorld(c.w, c.h) : OpaqueRamp(c.w, c.h);
        FakeHost plainHost;
        KeyFrame plainKey(kId, &plainHost);
        // SetValue takes the raw bits of the value, so a float has to pass through ParamFloatBits.
        plainKey.SetValue(kSeedId, ParamFloatBits(7.0f));
        PixWorld want(c.w, c.h);
        WaterWavesRenderer plain(&plainHost, &plainKey, &in, &want, nullptr);
        // The reference frame: calling RenderLine from this loop keeps every row on the test's own
        // thread and in order.
        for (int32_t y = 0; y < c.h; ++y) plain.RenderLine(y, 0);
        for (const int32_t processors : {1, 3, 9}) {
            FixedTestHost host(true);
            KeyFrame keyFrame(kId, &host);
            keyFrame.SetValue(kSeedId, ParamFloatBits(7.0f));
            PixWorld out(c.w, c.h);
            // The override outlives the renderer, so it is set back to 0 right after the render,
            // before the comparison; otherwise later tests would inherit it.
            SetProcessorCountOverride(processors);
            WaterWavesRenderer(&host, &keyFrame, &in, &out, nullptr).RenderAll();
            SetProcessorCountOverride(0);
            EXPECT_EQ(Differences(out, want), 0) << c.w << " x " << c.h << ", " << processors << " processors";
        }
    }
}

TEST(KIV_SUITE(WaterWaves), TheWaveCountStopsAtTheTable) {
    WaterWavesFilter described;
    FakeHost host;
    KeyFrame kf(kId, &host);
    kf.SetValue(kWaveCountId, ParamFloatBits(500.0f));
    PixWorld in = OpaqueRamp(16, 16), out(16, 16);
    WaterWavesRenderer r(&host, &kf, &in, &out, nullptr);
    EXPECT_EQ(r.WaveCount(), kMaxWaves);
    // The output is not compared: this only shows that a frame with the full table of waves can be
    // rendered.
    r.Render();
}

TEST(KIV_SUITE(WaterWaves), TextureViewsShowTheSlopeAndKeepAlpha) {
    WaterWavesFilter described;
    PixWorld in = RampWorld(40, 30);
    PixWorld xy = RunRenderer<WaterWavesRenderer>(kId, {Int(kViewTextureId, 2)}, in, 2);
    PixWorld grey = RunRenderer<WaterWavesRenderer>(kId, {Int(kViewTextureId, 1)}, in, 2);
    int32_t lit = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            // View 2 puts the slope in red and blue and leaves green at 0; view 1 gives equal
            // channels. In both, alpha comes from the input pixel at the same position, not from a
            // displaced one.
            const Pixel p = PixelAt(xy, x, y), g = PixelAt(grey, x, y);
            EXPECT_EQ(p.g, 0);
            EXPECT_EQ(p.a, PixelAt(in, x, y).a);
            EXPECT_EQ(g.r, g.g);
            EXPECT_EQ(g.g, g.b);
            EXPECT_EQ(g.a, PixelAt(in, x, y).a);
            lit += p.r > 0 || p.b > 0;
        }
    // More than 600 of the 1200 pixels must show some slope, so a black frame cannot pass.
    EXPECT_GT(lit, 40 * 30 / 2);
}

TEST(KIV_SUITE(WaterWaves), LightOnlyWithoutLightIsOpaqueBlack) {
    WaterWavesFilter described;
    PixWorld in = RampWorld(20, 12);
    // The input carries varying alpha, yet the result must be fully opaque: light only does not
    // take its alpha from the layer.
    PixWorld out = RunRenderer<WaterWavesRenderer>(
        kId, {Int(kLightOnlyId, 1), {kReflectionsId, 0.0f}, {kSpotIntensityId, 0.0f}}, in, 2);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(PixelAt(out, x, y), (Pixel{0, 0, 0, Channel(kWhite)}));
    // With the spotlight on, some of the surface lights up.
    PixWorld spot = RunRenderer<WaterWavesRenderer>(kId, {Int(kLightOnlyId, 1), {kSpotWidthId, 200.0f}}, in, 2);
    // The sum may be at most 240, the number of pixels. A clear pixel also differs from opaque
    // black and so counts twice.
    EXPECT_LT(ClearPixels(spot) + Differences(spot, out), 20 * 12 + 1);
    EXPECT_GT(Differences(spot, out), 0);
}

TEST(KIV_SUITE(WaterWaves), EdgeTreatmentsFillOrClearBeyondTheFrame) {
    WaterWavesFilter described;
    PixWorld in = OpaqueRamp(40, 30);
    // Far larger than the 40 x 30 frame, so that many samples land outside it. As the input is
    // opaque, a clear pixel can only come from the edge treatment.
    const float amplitude = 3000.0f;
    PixWorld repeat = RunRenderer<WaterWavesRenderer>(kId, {{kAmplitudeId, amplitude}, Int(kEdgeId, 0)}, in, 2);
    PixWorld reflect = RunRenderer<WaterWavesRenderer>(kId, {{kAmplitudeId, amplitude}, Int(kEdgeId, 1)}, in, 2);
    PixWorld clear = RunRenderer<WaterWavesRenderer>(kId, {{kAmplitudeId, amplitude}, Int(kEdgeId, 2)}, in, 2);
    EXPECT_EQ(ClearPixels(repeat), 0);
    EXPECT_EQ(ClearPixels(reflect), 0);
    EXPECT_GT(ClearPixels(clear), 0);
    EXPECT_GT(Differences(repeat, reflect), 0);
}

TEST(KIV_SUITE(RAWaves), UndistortOneHundredCopiesAndTheDefaultsMove) {
    RAReziZorudFilterNS::RAReziZorudFilter swells;
    RAZidevedFilterNS::RAZidevedFilter ripples;
    PixWorld in = RampWorld(40, 30);
    for (int32_t id : {RAReziZorudFilterNS::kRAReziZorudFilterId, RAZidevedFilterNS::kRAZidevedFilterId}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Differences(RunRenderer<WaterWavesRenderer>(id, {{kivdistort::kUndistortParamId, 100.0f}}, in, 2), in), 0);
        EXPECT_GT(Differences(RunRenderer<WaterWavesRenderer>(id, {}, in, 2), in), 0);
    }
    // Their undescribed ids read 0: no light, no texture.
    FakeHost host;
    KeyFrame kf(RAZidevedFilterNS::kRAZidevedFilterId, &host);
    // The light and texture settings exist only in the full effect, while the next two values are
    // this effect's own defaults, read through the ids of the full one.
    EXPECT_EQ(kf.GetInt(kViewTextureId), 0);
    EXPECT_EQ(kf.GetFloat(kWaveCountId), 3.0f);
    EXPECT_EQ(kf.GetFloat(kWavelengthSpreadId), 55.9f);
}

TEST(KIV_SUITE(RAWaves), ThroughTheShellUndistortOneHundredIsAnExactCopy) {
    DistortSubject<RAReziZorudFilterNS::RAReziZorudFilter> s;
    PixWorld in = RampWorld(30, 20);
    // Set on the harness as a user's value would be, so the copy must also survive the shell's
    // parameter handling. Each subject has its own harness and needs its own setting.
    s.harness.Set(kivdistort::kUndistortParamId, 100.0);
    EXPECT_EQ(Differences(s.Render(in, true), in), 0);
    DistortSubject<WaterWavesFilter> w;
    w.harness.Set(kivdistort::kUndistortParamId, 100.0);
    EXPECT_EQ(Differences(w.Render(in, true), in), 0);
}

}  // namespace
}  // namespace WaterWavesTests
KIV_END_DEPTH
