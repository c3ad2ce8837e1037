// Glass Wipe at both depths: the values that steer it, its ends, the hard
// edge, the alpha channel, the band seeds, the controls' state, and the
// class's answers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "effects/framework/EffectHarness.h"
#include "effects/transitions/SecondInput.h"
#include "effects/transitions/GlassWipe.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "helpers/HeightMapShading.h"
#include "helpers/TransitionAnimation.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace GlassWipeTests {
namespace {

using namespace GlassWipeFilterNS;

Pixel W8(int32_t r, int32_t g, int32_t b, int32_t a) {
    return Pixel{FromChannel8(uint8_t(b)), FromChannel8(uint8_t(g)), FromChannel8(uint8_t(r)), FromChannel8(uint8_t(a))};
}

TEST(KIV_SUITE(GlassWipeValues), ChannelThresholdAndFade) {
    const int32_t codes[] = {kFloatMapRed, kFloatMapGreen, kFloatMapBlue, kFloatMapAlpha, 10, 11,
                             kFloatMapHue, kFloatMapSaturation, kFloatMapLuma};
    for (int32_t item = 0; item < 9; ++item) EXPECT_EQ(GlassChannelCode(item), codes[item]) << item;
    // t = int(x 255 + 0.5).
    EXPECT_EQ(GlassThreshold(0.5f), 128);
    EXPECT_EQ(GlassThreshold(0.99f), 252);
    EXPECT_EQ(GlassThreshold(0.001f), 0);
    EXPECT_EQ(GlassThreshold(0.999f), 255);
    // The refraction ramps in over the first and out over the last 5 %.
    const struct {
        float x, k;
    } fades[] = {{0.0f, 0.0f}, {0.02f, 0.4f}, {0.05f, 1.0f}, {0.5f, 1.0f}, {0.97f, 0.6f}, {1.0f, 0.0f}, {-1.0f, 0.0f}};
    for (const auto& f : fades) EXPECT_NEAR(GlassDisplacementFade(f.x), f.k, 1e-5f) << f.x;
}

class KIV_SUITE(GlassWipeRender) : public ::testing::Test {
protected:
    void SetUp() override {
        SetDSHostFlag(0);
        effect = std::make_unique<GlassWipeFilter>();
        harness = std::make_unique<EffectHarness>(*effect);
        // The outgoing clip: lightness rising from left to right.
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) source.GetRow(y).row[x] = W8(x * 255 / (kW - 1), 90, 40, 255);
        FillWorld(incoming, W8(20, 200, 120, 255));
        second.world = &incoming;
        second.Attach(*effect);
    }
    // "Pct. Done" at the slider value (the stored Percent Done is 100 minus
    // it: slider 0 is the start of the wipe).
    PixWorld RenderAt(float slider) {
        harness->Set(kAnimationModeId, 1);
        harness->Set(kGlassPercentDoneId, slider);
        PixWorld output(kW, kH);
        FillWorld(output, W8(1, 2, 3, 4));
        EXPECT_EQ(harness->Render(source, output), 0);
        return output;
    }
    static bool Same(const PixWorld& a, const PixWorld& b, int32_t fromRow = 0, int32_t toRow = kH) {
        for (int32_t y = fromRow; y < toRow; ++y)
            for (int32_t x = 0; x < kW; ++x)
                if (!(PixelAt(a, x, y) == PixelAt(b, x, y))) return false;
        return true;
    }
    static constexpr int32_t kW = 64, kH = 24;
    PixWorld source{kW, kH}, incoming{kW, kH};
    SecondInput second;
    std::unique_ptr<GlassWipeFilter> effect;
    std::unique_ptr<EffectHarness> harness;
};

TEST_F(KIV_SUITE(GlassWipeRender), StartsOnTheSourceAndEndsOnTheIncomingClip) {
    EXPECT_TRUE(Same(RenderAt(0.0f), source));
    EXPECT_TRUE(Same(RenderAt(100.0f), incoming));
    // Auto at the clip's first frame is the start as well.
    harness->Set(kAnimationModeId, 0);
    PixWorld output(kW, kH);
    ASSERT_EQ(harness->Render(source, output), 0);
    EXPECT_TRUE(Same(output, source));
    // One clip without a "Layer to Reveal": the source on both ends.
    second.services.twoInputs = [](void*) { return false; };
    EXPECT_TRUE(Same(RenderAt(100.0f), source));
}

TEST_F(KIV_SUITE(GlassWipeRender), AHardEdgeRunsFromTheBrightPartsToTheDarkOnes) {
    // Smoothness at its minimum and no displacement: away from the edge
    // each pixel is one clip or the other; the edge is a lit mix.
    harness->Set(kSmoothnessId, 2);
    harness->Set(kDisplacementId, 0);
    harness->Set(kChannelId, 0);  // Red
    for (float slider : {30.0f, 50.0f, 70.0f}) {
        SCOPED_TRACE(slider);
        const PixWorld out = RenderAt(slider);
        // x = 1 - slider / 100: columns whose red reaches int(x 255 + 0.5)
        // are revealed.
        const int32_t t = GlassThreshold(1.0f - slider * 0.01f);
        int32_t edge = 0;
        while (edge * 255 / (kW - 1) < t) ++edge;
        for (int32_t y = 0; y < kH; ++y) {
            EXPECT_EQ(PixelAt(out, 0, y), PixelAt(source, 0, y));
            EXPECT_EQ(PixelAt(out, edge - 8, y), PixelAt(source, edge - 8, y));
            EXPECT_EQ(PixelAt(out, edge + 8, y), PixelAt(incoming, edge + 8, y));
            EXPECT_EQ(PixelAt(out, kW - 1, y), PixelAt(incoming, kW - 1, y));
            const Pixel mid = PixelAt(out, edge, y);
            EXPECT_FALSE(mid == PixelAt(source, edge, y));
            EXPECT_FALSE(mid == PixelAt(incoming, edge, y));
        }
    }
}

TEST_F(KIV_SUITE(GlassWipeRender), AlphaOfAnOpaqueGradientRevealsAtOnce) {
    harness->Set(kChannelId, 3);  // Alpha: every pixel reaches any threshold below 256
    EXPECT_TRUE(Same(RenderAt(1.0f), incoming));
    EXPECT_TRUE(Same(RenderAt(0.0f), source));
}

TEST_F(KIV_SUITE(GlassWipeRender), EachBandDrawsItsOwnGrainFromItsSeed) {
    // The top band starts from the same seed however many bands there are,
    // so its rows do not change with the band count; a frame renders the
    // same every time at one band count.
    SetProcessorCountOverride(1);
    const PixWorld one = RenderAt(50.0f);
    const PixWorld again = RenderAt(50.0f);
    SetProcessorCountOverride(6);
    const PixWorld six = RenderAt(50.0f);
    SetProcessorCountOverride(0);
    EXPECT_TRUE(Same(one, again));
    EXPECT_TRUE(Same(one, six, 0, 4));
}

TEST_F(KIV_SUITE(GlassWipeRender), AKeptHeightMapGivesANewEffectsFrame) {
    // The effect keeps its height map from frame to frame: a frame after
    // another picture, or after a frame of another size, is the frame a new
    // effect renders.
    harness->Set(kSmoothnessId, 3);
    for (int32_t channel : {0, 3, 8}) {  // red, alpha, luma
        SCOPED_TRACE(channel);
        harness->Set(kChannelId, channel);
        GlassWipeFilter fresh;
        EffectHarness freshHarness(fresh);
        freshHarness.Set(kChannelId, channel);
        freshHarness.Set(kSmoothnessId, 3);
        freshHarness.Set(kAnimationModeId, 1);
        freshHarness.Set(kGlassPercentDoneId, 40.0f);
        second.Attach(fresh);
        PixWorld expected(kW, kH);
        ASSERT_EQ(freshHarness.Render(source, expected), 0);
        second.Attach(*effect);

        // Another picture, bright where the source is dark and half clear.
        PixWorld other(kW, kH);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                other.GetRow(y).row[x] = W8(255 - x * 255 / (kW - 1), 250, 250, x < kW / 2 ? 0 : 255);
        harness->Set(kAnimationModeId, 1);
        harness->Set(kGlassPercentDoneId, 40.0f);
        PixWorld scratch(kW, kH);
        ASSERT_EQ(harness->Render(other, scratch), 0);
        EXPECT_TRUE(Same(RenderAt(40.0f), expected));
        // A larger frame, then the source's size again.
        PixWorld large(kW + 9, kH + 5), largeOut(kW + 9, kH + 5);
        FillWorld(large, W8(255, 255, 255, 255));
        ASSERT_EQ(harness->Render(large, largeOut), 0);
        EXPECT_TRUE(Same(RenderAt(40.0f), expected));
    }
}

TEST_F(KIV_SUITE(GlassWipeRender), HighQualityAveragesTheRefractedFetch) {
    harness->Set(kDisplacementId, 200);
    harness->host.in.quality = 0;
    const PixWorld nearest = RenderAt(50.0f);
    harness->host.in.quality = 1;
    const PixWorld area = RenderAt(50.0f);
    EXPECT_FALSE(Same(nearest, area));
    // Where the field is flat both give the source itself.
    EXPECT_EQ(PixelAt(area, 0, 5), PixelAt(source, 0, 5));
    EXPECT_EQ(PixelAt(nearest, 0, 5), PixelAt(source, 0, 5));
}

TEST_F(KIV_SUITE(GlassWipeRender), ControlsFollowTheAnimationAndTheLayers) {
    const auto update = [this] {
        harness->host.Prepare(*effect, kCmdUserChangedParam);
        effect->GetPendingUIChanges().clear();
        ASSERT_EQ(effect->HandleUserChangedSupervisorParameter(), 0);
    };
    harness->Set(kAnimationModeId, 1);
    update();
    EXPECT_EQ(QueuedState(*effect, kGlassPercentDoneId), 1);
    EXPECT_EQ(QueuedState(*effect, kHoldInId), 0);
    // Two clips: no "Layer to Reveal".
    EXPECT_EQ(QueuedState(*effect, kRevealLayerId), 0);
    // The light rows stay live.
    EXPECT_EQ(QueuedState(*effect, lightids::kDirection), 1);
    EXPECT_EQ(QueuedState(*effect, lightids::kSpecular), 1);
    harness->Set(kAnimationModeId, 0);
    second.services.twoInputs = [](void*) { return false; };
    update();
    EXPECT_EQ(QueuedState(*effect, kGlassPercentDoneId), 0);
    EXPECT_EQ(QueuedState(*effect, kHoldInId), 1);
    EXPECT_EQ(QueuedState(*effect, kRevealLayerId), 1);
}

// The shader's row form against ShadePixel pixel by pixel, on every kernel
// path: heights below 0, inside the slope and above 1 (copies among shaded
// pixels), moves large enough to fold back at both edges, a grainy light,
// nearest and box fetches, rows of every length up to the frame's and frames
// of one to three pixels.
TEST(KIV_SUITE(GlassWipeShading), TheRowFormGivesShadePixelsBytes) {
    LightBlockValues v;
    v.elevation = 40;
    v.specular = 80;
    v.noise = 30;
    v.specularSpread = 0.02f;
    uint32_t k = 977;
    const auto next = [&k] { return (k = k * 1664525u + 1013904223u) >> 8; };
    const struct {
        int32_t width, height;
        float refraction, scaleX, scaleY;
    } frames[] = {{61, 9, 25, 1, 1}, {61, 9, 400, 0.5f, 1.25f}, {40, 5, -90, 1, 1}, {3, 3, 30, 1, 1},
                  {2, 4, 30, 1, 1},  {1, 3, 30, 1, 1}};
    for (const auto& f : frames) {
        PixWorld outgoing(f.width, f.height), incoming(f.width, f.height);
        std::vector<float> heights(size_t(f.width * f.height));
        for (int32_t y = 0; y < f.height; ++y)
            for (int32_t x = 0; x < f.width; ++x) {
                const uint32_t a = next(), b = next();
                outgoing.GetRow(y).row[x] = W8(int32_t(a & 255), int32_t((a >> 8) & 255), int32_t(a >> 16 & 255),
                                               int32_t(b & 255));
                incoming.GetRow(y).row[x] = W8(int32_t((b >> 8) & 255), int32_t(b >> 16 & 255), 77, 255);
                // Mostly inside the slope, some copies of either picture.
                heights[size_t(y * f.width + x)] = float(int32_t(next() % 1400) - 200) / 1000.0f;
            }
        const LightProperties props = EvaluateLightProperties(v, f.width, f.height, 1, 1, false, 3);
        const LightShader light(props);
        const AreaResample sa(nullptr, &outgoing, true), sb(nullptr, &incoming, true);
        for (bool area : {false, true}) {
            const HeightMapTransitionShader shader(&outgoing, &outgoing, &incoming, &light, &sa, &sb, area,
                                                   f.refraction, f.scaleX, f.scaleY);
            for (int32_t y = 0; y < f.height; ++y) {
                const float* here = heights.data() + size_t(y * f.width);
                const float* up = heights.data() + size_t((y > 0 ? y - 1 : y) * f.width);
                for (int32_t n : {f.width, std::min(f.width, 13)}) {
                    std::vector<Pixel> expected(static_cast<size_t>(n));
                    LightGrain plainGrain = light.GrainForRow(y);
                    for (int32_t x = 0; x < n; ++x)
                        shader.ShadePixel(here[x], here[x > 0 ? x - 1 : x], up[x], x, y, outgoing.GetRow(y).row[x],
                                          incoming.GetRow(y).row[x], expected[size_t(x)], 0.07f, plainGrain);
                    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                        const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                        std::vector<Pixel> row(size_t(n), W8(1, 2, 3, 4));
                        LightGrain grain = light.GrainForRow(y);
                        HeightMapRowScratch scratch;
                        shader.ShadeRow(here, up, y, outgoing.GetRow(y).row, incoming.GetRow(y).row, row.data(), n,
                                        0.07f, grain, scratch);
                        EXPECT_EQ(grain.seed, plainGrain.seed);
                        for (int32_t x = 0; x < n; ++x)
                            ASSERT_TRUE(row[size_t(x)] == expected[size_t(x)])
                                << f.width << "x" << f.height << " refraction " << f.refraction << " area " << area
                                << " y " << y << " n " << n << " x " << x << " path " << path;
                    }
                }
            }
        }
    }
}

// The band form of the shading: each band of the band process's split draws
// its grain from the light's seed + 1000 x its index, rows top to bottom.
class BandShading final : public BaseGenericXYPass {
public:
    BandShading(const XGWorld& source, const XGWorld& reveal, XGWorld& output, const Float32Map& heights,
                const HeightMapTransitionShader& shader, const LightShader& light)
        : BaseGenericXYPass(nullptr, nullptr, &output),
          fSource(source), fReveal(reveal), fOutput(output), fHeights(heights), fShader(shader), fLight(light) {}
    void RenderRect(const Rect& rect, int32_t band) override {
        LightGrain grain{int32_t(uint32_t(fLight.Seed()) + uint32_t(band) * 1000u)};
        HeightMapRowScratch scratch;
        const int32_t width = std::min({fSource.GetWidth(), fReveal.GetWidth(), fHeights.GetColumns()});
        const int32_t height = std::min({fSource.GetHeight(), fReveal.GetHeight(), fHeights.GetRows()});
        for (int32_t y = rect.top; y < std::min<int32_t>(rect.bottom, height); ++y)
            fShader.ShadeRow(fHeights.GetRow(y), fHeights.GetRow(y > 0 ? y - 1 : y), y, fSource.GetRow(y).row,
                             fReveal.GetRow(y).row, fOutput.GetRow(y).row, width, 0.07f, grain, scratch);
    }

private:
    const XGWorld &fSource, &fReveal;
    XGWorld& fOutput;
    const Float32Map& fHeights;
    const HeightMapTransitionShader& fShader;
    const LightShader& fLight;
};

TEST(KIV_SUITE(GlassWipeShading), RowsInAnyOrderGiveTheBytesOfTheBandsDrawnInOrder) {
    // The renderer (the threshold read band by band inside the first blur,
    // the rows shaded in slices, each from the grain its band's rows above it
    // leave) against its stages one after the other: the whole map
    // thresholded, blurred twice, then each band of the band process shaded
    // top to bottom from its own seed.  Grain on, odd sizes, frames of one
    // or two pixels across, a gradient of its own and the source as its
    // gradient, a channel without a measure, draft and high quality; one and
    // several processors, with and without a pool, every kernel path.
    struct Case {
        int32_t width, height;
        int32_t channelItem;
        float smoothness, displacement, x;
        bool ownGradient, highQuality;
    };
    const Case cases[] = {
        {203, 77, 5, 10.0f, 25.0f, 0.5f, false, false}, {203, 77, 0, 4.0f, -60.0f, 0.3f, true, true},
        {61, 150, 4, 2.0f, 25.0f, 0.7f, true, false},   {37, 45, 8, 6.0f, 200.0f, 0.5f, true, true},
        {2, 23, 5, 3.0f, 25.0f, 0.5f, true, false},     {19, 1, 1, 3.0f, 25.0f, 0.4f, true, false},
        {64, 24, 7, 5.0f, 25.0f, 0.5f, false, false},
    };
    const auto fill = [](PixWorld& w, int32_t seed) {
        for (int32_t y = 0; y < w.GetHeight(); ++y)
            for (int32_t x = 0; x < w.GetWidth(); ++x)
                w.GetRow(y).row[x] = W8((x * 13 + y * 5 + seed) % 256, (x * 3 + y * 17 + seed) % 256,
                                        (x * y + seed) % 256, 255 - (x + y) % 64);
    };
    LightBlockValues v;
    v.elevation = 65;
    v.specular = 50;
    v.noise = 40;  // the grain shows in every lit pixel
    v.specularSpread = 0.01f;
    FixedTestHost plainHost(false), pooledHost(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " channel " << c.channelItem
                                        << " smoothness " << c.smoothness << (c.highQuality ? " high" : ""));
        PixWorld source(c.width, c.height), reveal(c.width, c.height), gradient(c.width, c.height);
        fill(source, 5);
        fill(reveal, 91);
        fill(gradient, 40);
        GlassWipeSettings s;
        s.gradient = c.ownGradient ? &gradient : &source;
        s.reveal = &reveal;
        s.channelItem = c.channelItem;
        s.smoothness = c.smoothness;
        s.displacement = c.displacement;
        s.x = c.x;
        s.highQuality = c.highQuality;
        s.light = EvaluateLightProperties(v, c.width, c.height, 1.0f, 1.0f, false, 17);
        const LightShader light(s.light);
        const AreaResample sa(nullptr, &source, true), sb(nullptr, &reveal, true);
        for (const int32_t processors : {1, 3, 6, 9}) {
            SetProcessorCountOverride(processors);
            for (FixedTestHost* host : {&plainHost, &pooledHost}) {
                // The stages on the portable path.
                PixWorld want(c.width, c.height);
                want.Fill(0x01020304u);
                {
                    const kivsimd::ScopedKernelPath portable(kivsimd::KernelPath::kPortable);
                    Float32Map heights(c.height, c.width);
                    const int32_t code = GlassChannelCode(c.channelItem);
                    if (code != kFloatMapPremulLuminance)
                        heights.ReadChannelThresholded(*s.gradient, code, GlassThreshold(c.x));
                    const float r = 0.7037037f * c.smoothness * 1.125f;
                    heights.Blur(r, r, nullptr, heights, 255.0f, false);
                    heights.Blur(r, r, nullptr, heights, 255.0f, false);
                    const HeightMapTransitionShader shader(&source, &want, &reveal, &light, &sa, &sb, c.highQuality,
                                                           c.displacement * GlassDisplacementFade(c.x), 1.0f, 1.0f);
                    BandShading bands(source, reveal, want, heights, shader, light);
                    GenericXYProcess(host, nullptr, &want, false, 0).Process(&bands, kXYRowRects);
                }
                for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                    const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                    PixWorld got(c.width, c.height);
                    got.Fill(0x01020304u);
                    GlassWipeRenderer(host, source, got, s).Render();
                    int32_t differ = 0;
                    for (int32_t y = 0; y < c.height; ++y)
                        for (int32_t x = 0; x < c.width; ++x) differ += !(PixelAt(got, x, y) == PixelAt(want, x, y));
                    EXPECT_EQ(differ, 0) << "path " << path << ", " << processors << " processors"
                                         << (host == &pooledHost ? ", pooled" : "");
                }
            }
        }
        SetProcessorCountOverride(0);
    }
}

TEST(KIV_SUITE(GlassWipeShading), SkippingDrawsLeavesTheSeedOfDrawingThem) {
    for (const int32_t seed : {0, 17, -5, 0x7fffffff}) {
        LightGrain drawn{seed};
        for (uint32_t n = 0; n <= 5000; ++n) {
            LightGrain skipped{seed};
            skipped.Skip(n);
            ASSERT_EQ(skipped.seed, drawn.seed) << seed << " after " << n;
            drawn.Next();
        }
    }
    // The draws of a row are those ShadeRow makes, one a height inside the
    // slope, on every kernel path: heights across the slope and its edges,
    // at them, far beyond them and not numbers, rows of odd lengths.
    constexpr int32_t kN = 45;
    LightBlockValues v;
    const LightProperties props = EvaluateLightProperties(v, kN, 3, 1, 1, false, 3);
    const LightShader light(props);
    PixWorld a(kN, 3), b(kN, 3), out(kN, 3);
    const HeightMapTransitionShader shader(&a, &out, &b, &light, nullptr, nullptr, false, 25.0f, 1.0f, 1.0f);
    const HeightMapTransitionShader unlit(&a, &out, &b, nullptr, nullptr, nullptr, false, 25.0f, 1.0f, 1.0f);
    std::vector<float> h(kN);
    for (int32_t x = 0; x < kN; ++x) h[size_t(x)] = float(x - 4) / 32.0f;  // -0.125 .. 1.25
    h[7] = 0.5f / 256.0f;                                                    // weight 1
    h[8] = std::nextafter(0.5f / 256.0f, 0.0f);                              // weight 0
    h[30] = std::nextafter(255.5f / 256.0f, 0.0f);                           // weight 255
    h[31] = 255.5f / 256.0f;                                                 // weight 256
    h[12] = std::numeric_limits<float>::quiet_NaN();
    h[13] = std::numeric_limits<float>::infinity();
    h[14] = -std::numeric_limits<float>::infinity();
    h[15] = 3e9f;
    h[16] = -0.0f;
    for (const int32_t n : {kN, 7, 16, 0}) {
        int32_t inside = 0;
        for (int32_t x = 0; x < n; ++x) {
            const float hx = h[size_t(x)];
            const int32_t w = std::isfinite(hx) && std::fabs(hx) < 1e6f ? HeightMapTransitionShader::Weight(hx) : 0;
            inside += w > 0 && w < 256;
        }
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
            SCOPED_TRACE(testing::Message() << n << " heights, path " << path);
            EXPECT_EQ(shader.GrainDraws(h.data(), n), inside);
            EXPECT_EQ(unlit.GrainDraws(h.data(), n), 0);
            LightGrain grain{99}, skipped{99};
            HeightMapRowScratch scratch;
            shader.ShadeRow(h.data(), h.data(), 1, a.GetRow(1).row, b.GetRow(1).row, out.GetRow(1).row, n, 0.07f,
                            grain, scratch);
            skipped.Skip(uint32_t(inside));
            EXPECT_EQ(grain.seed, skipped.seed);
        }
    }
}

TEST(KIV_SUITE(GlassWipeClass), AnswersAndHiddenLightValues) {
    SetDSHostFlag(0);
    GlassWipeFilter effect;
    EXPECT_EQ(effect.GetParamCount(), 22);
    EXPECT_EQ(effect.GetOutFlags(), 0x4u);
    EXPECT_EQ(effect.GetDefaultFieldMode(), 0);
    EXPECT_EQ(effect.GetFieldOptions(), 3);
    EXPECT_TRUE(effect.AcceptsIndexParamIds());
    EXPECT_FALSE(effect.ClearsOutput());
    EXPECT_FALSE(effect.UsesHostDropShadow());
    // The light block's values without rows: a lower light, a narrower
    // highlight; the rows' own defaults.
    const ParamDescriptionTable& table = GetParamDescriptionTable(kGlassWipeFilterId);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(lightids::kElevation)), 65.0f);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(lightids::kSpread)), 0.01f);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(lightids::kSpecular)), 50.0f);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(lightids::kAmbient)), 100.0f);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(lightids::kNoise)), 5.0f);
    EXPECT_EQ(table.GetDefaultBits(lightids::kOn), 1u);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kGlassPercentDoneId)), 0.0f);
    EXPECT_EQ(table.GetDefaultBits(kChannelId), 5u);
}

}  // namespace
}  // namespace GlassWipeTests
KIV_END_DEPTH
