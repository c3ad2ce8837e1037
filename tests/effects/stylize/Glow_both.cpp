// "KIV Glow": the threshold window, the gradient colours, the channel
// measures, the plain paths and bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "effects/stylize/Glow.h"
#include "effects/stylize/StylizeTestSupport.h"
#include "imaging/world/Composite.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace GlowTests {
namespace {

using namespace GlowFilterNS;
using namespace kivglow;

TEST(KIV_SUITE(Glow), ThresholdWindowFromThresholdAndBoost) {
    const struct {
        float threshold, boost;
        int32_t low, high, gain;
    } cases[] = {
        {60, 100, 137, 169, 2048},  // the defaults
        {60, 1, 0, 255, 256},       // boost 1 passes every value unchanged
        {0, 100, 0, 16, 4096},      // clipped at 0 ...
        {100, 100, 239, 255, 4096}, // ... and at 1
    };
    for (const auto& c : cases) {
        const Window w = ThresholdWindow(c.threshold, c.boost);
        EXPECT_EQ(w.low, c.low) << c.threshold << " " << c.boost;
        EXPECT_EQ(w.high, c.high) << c.threshold << " " << c.boost;
        EXPECT_EQ(w.gain, c.gain) << c.threshold << " " << c.boost;
    }
    // Through the window at 8 bits: 0 at or below low, white above high.
    EXPECT_EQ(ApplyWindow(137, 137, 169, 2048), 0);
    EXPECT_EQ(ApplyWindow(153, 137, 169, 2048), 128);
    EXPECT_EQ(ApplyWindow(170, 137, 169, 2048), kWhite);
    // The chooser's weight: 1024 keeps the window, 0 is the identity.
    const Window w = ThresholdWindow(60, 100);
    const Window none = ChooserWindow(w, 0), full = ChooserWindow(w, 1024), half = ChooserWindow(w, 512);
    EXPECT_EQ(none.low, 0);
    EXPECT_EQ(none.high, 255);
    EXPECT_EQ(none.gain, 256);
    EXPECT_EQ(full.low, 137);
    EXPECT_EQ(half.low, 68);
    EXPECT_EQ(half.high, 212);
    EXPECT_EQ(half.gain, 1152);
}

TEST(KIV_SUITE(Glow), OperationsMapToTheTransferList) {
    const int32_t expected[15] = {0, 1, 2, 5, 4, 6, 7, 8, 11, 12, 10, 9, 13, 16, 14};
    for (int32_t i = 0; i < 15; ++i) EXPECT_EQ(MapGlowOperation(i), expected[i]) << i;
    EXPECT_EQ(MapGlowOperation(15), 0);
    EXPECT_EQ(MapGlowOperation(-1), 0);
}

struct KIV_SUITE(GlowRun) : ::testing::Test {
    GlowFilter describes;
};

TEST_F(KIV_SUITE(GlowRun), BoostOneRadiusZeroWithoutCompositeGivesTheInput) {
    PixWorld in = RampWorld(24, 9);
    const PixWorld out = RunStylize<GlowRenderer>(
        kGlowFilterId, {{kBoostId, 1}, {kRadiusId, 0}, {kOperationId, 0, true}, {kCompositeId, kNone, true}}, in);
    EXPECT_EQ(MaxDifference(out, in), 0);
}

TEST_F(KIV_SUITE(GlowRun), ChannelMeasuresReadTheirOwnBytes) {
    // Red 10, green 200, blue 50: the channel view shows the measure as grey.
    PixWorld in = Uniform(8, 4, Opaque8(10, 200, 50));
    const int32_t expected[7][2] = {{kAlpha, kIs16Bit ? 255 : 254}, {kRed, 10}, {kGreen, 200}, {kBlue, 50}, {kBrightness, 200}};
    for (const auto& e : expected) {
        if (e[0] == 0 && e[1] == 0) continue;
        const PixWorld out = RunStylize<GlowRenderer>(
            kGlowFilterId,
            {{kColorsId, 1, true}, {kBasedOnId, float(e[0]), true}, {kBoostId, 1}, {kChannelViewId, 1, true}}, in);
        // "Alpha Channel" multiplies the windowed alpha by alpha (>> 8): 254.
        const Channel v = FromChannel8(uint8_t(e[1]));
        EXPECT_EQ(PixelAt(out, 3, 2), (Pixel{v, v, v, Channel(kWhite)})) << e[0];
    }
    // "Color Channels": ((10 + 400) x 77 + 50 x 25) >> 8 = 128 at 8 bits.
    if constexpr (!kIs16Bit) {
        const PixWorld out = RunStylize<GlowRenderer>(
            kGlowFilterId, {{kColorsId, 1, true}, {kBoostId, 1}, {kChannelViewId, 1, true}}, in);
        EXPECT_EQ(PixelAt(out, 0, 0), Opaque8(128, 128, 128));
    }
}

TEST_F(KIV_SUITE(GlowRun), GradientEndsAtColorAWithTheBrightestGlow) {
    PixWorld in = Uniform(8, 4, Opaque8(255, 255, 255));
    // Sawtooth A->B, one loop: value 255 gives f = 1, Color A (red here).
    const PixWorld out = RunStylize<GlowRenderer>(
        kGlowFilterId,
        {{kColorsId, 1, true}, {kLoopingId, 0, true}, {kBoostId, 1}, {kRadiusId, 0}, {kOperationId, 0, true}, {kCompositeId, kNone, true},
         {kColorAId, float(int32_t(0xFFFF0000u)), true}},
        in);
    EXPECT_EQ(PixelAt(out, 2, 2), Opaque8(255, 0, 0));
    // Value 0 is transparent black; intensity 0 makes every glow pixel clear.
    PixWorld black = Uniform(8, 4, Opaque8(0, 0, 0));
    EXPECT_EQ(PixelAt(RunStylize<GlowRenderer>(kGlowFilterId, {{kColorsId, 1, true}, {kOperationId, 0, true}, {kCompositeId, kNone, true}}, black), 1, 1),
              (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(ClearPixels(RunStylize<GlowRenderer>(
                  kGlowFilterId, {{kColorsId, 1, true}, {kIntensityId, 0}, {kOperationId, 0, true}, {kCompositeId, kNone, true}}, in)),
              32);
}

TEST_F(KIV_SUITE(GlowRun), IntensityZeroClearsColoursAndKeepsAlpha) {
    PixWorld in = RampWorld(10, 6);
    const PixWorld out = RunStylize<GlowRenderer>(
        kGlowFilterId, {{kIntensityId, 0}, {kBoostId, 1}, {kRadiusId, 0}, {kOperationId, 0, true}, {kCompositeId, kNone, true}}, in);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(PixelAt(out, x, y), (Pixel{0, 0, 0, PixelAt(in, x, y).a}));
}

// Random channels and alphas (every third column opaque when asked).
PixWorld RandomPixels(int32_t width, int32_t height, uint32_t seed, bool someOpaque) {
    PixWorld w(width, height);
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return Channel((seed >> 9) % (uint32_t(kWhite) + 1));
    };
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const Channel a = someOpaque && x % 3 == 0 ? Channel(kWhite) : next();
            w.GetRow(y).row[x] = Pixel{next(), next(), next(), a};
        }
    return w;
}

// Every channel value once in each colour channel (blue v, green the
// reverse, red v with every other pair of bits flipped), v = the pixel's index:
// 16 x 16 pixels at 8 bits, 256 x 256 at 16.
PixWorld EveryChannelValue() {
    constexpr int32_t side = kIs16Bit ? 256 : 16;
    constexpr int32_t last = side * side - 1;
    PixWorld w(side, side);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const int32_t v = y * side + x;
            w.GetRow(y).row[x] = Pixel{Channel(v), Channel(last - v), Channel(v ^ (last / 5)), Channel(kWhite)};
        }
    return w;
}

// Without blur, transfer step or composite the glow is each colour channel
// through the threshold window, then scaled by the intensity: the looked-up
// rows give ApplyWindow and the rounded scale of every channel value, over
// random pixels of every alpha (their alpha kept) and over every channel
// value, whose tables are filled on the pool or in one band.
TEST_F(KIV_SUITE(GlowRun), ThresholdAndIntensityOfEveryPixel) {
    PixWorld random = RandomPixels(61, 7, 99u, false);
    PixWorld every = EveryChannelValue();
    const struct {
        float threshold, boost, intensity;
    } cases[] = {{60, 100, 1}, {35, 250, 1.7f}, {80, 40, 0.35f}, {10, 1, 3}};
    for (PixWorld* input : {&random, &every})
        for (const bool pool : {true, false})
            for (const auto& c : cases) {
                PixWorld& in = *input;
                const PixWorld out = RunStylize<GlowRenderer>(
                    kGlowFilterId,
                    {{kThresholdId, c.threshold}, {kBoostId, c.boost}, {kIntensityId, c.intensity}, {kRadiusId, 0},
                     {kOperationId, 0, true}, {kCompositeId, kNone, true}},
                    in, {pool});
                const kivglow::Window w = ThresholdWindow(c.threshold, c.boost);
                auto level = [](int32_t level8) {
                    return kIs16Bit ? int32_t((int64_t(level8) * kWhite + 127) / 255) : level8;
                };
                const int64_t k = int64_t(c.intensity * 256.0f + 0.5f);
                auto glow = [&](Channel v) {
                    const int64_t t = kivglow::ApplyWindow(v, level(w.low), level(w.high), w.gain);
                    return Channel(std::min<int64_t>(kWhite, (t * k + 128) >> 8));
                };
                for (int32_t y = 0; y < in.GetHeight(); ++y)
                    for (int32_t x = 0; x < in.GetWidth(); ++x) {
                        const Pixel p = PixelAt(in, x, y);
                        ASSERT_EQ(PixelAt(out, x, y), (Pixel{glow(p.b), glow(p.g), glow(p.r), p.a}))
                            << c.threshold << " " << c.boost << " " << c.intensity << " pool " << pool << " at "
                            << x << ", " << y;
                    }
            }
}

// "On Top" lays the glow (the render without composite) over the input by
// the glow's alpha, as CompositeRowBySource lays one row over another: with
// no operation, and with operations whose rows the compositor's bands finish
// with the over (one band and the pool, both qualities).
TEST_F(KIV_SUITE(GlowRun), OnTopLaysTheGlowOverTheInput) {
    PixWorld in = RandomPixels(53, 9, 7u, true);
    for (const int32_t operation : {0, 1, 3, 8, 12, 13})
        for (const bool pool : {true, false})
            for (const bool hq : {false, true}) {
                const std::initializer_list<DistortValue> glowOnly = {{kThresholdId, 30},
                                                                      {kRadiusId, 3},
                                                                      {kOperationId, float(operation), true},
                                                                      {kOperationMixId, 70},
                                                                      {kCompositeId, kNone, true}};
                const std::initializer_list<DistortValue> onTop = {{kThresholdId, 30},
                                                                   {kRadiusId, 3},
                                                                   {kOperationId, float(operation), true},
                                                                   {kOperationMixId, 70},
                                                                   {kCompositeId, kOnTop, true}};
                const PixWorld glow = RunStylize<GlowRenderer>(kGlowFilterId, glowOnly, in, {pool, hq});
                const PixWorld out = RunStylize<GlowRenderer>(kGlowFilterId, onTop, in, {pool, hq});
                for (int32_t y = 0; y < 9; ++y) {
                    std::vector<Pixel> want(in.GetRow(y).row, in.GetRow(y).row + 53);
                    CompositeRowBySource(glow.GetRow(y).row, want.data(), 53);
                    for (int32_t x = 0; x < 53; ++x)
                        ASSERT_EQ(PixelAt(out, x, y), want[size_t(x)])
                            << x << ", " << y << " operation " << operation << " pool " << pool << " hq " << hq;
                }
            }
}

// An opaque source but for one pixel (half alpha) at either end of a row of
// odd width or inside it: the glow stays as it is where it covers its
// input, and the one pixel is laid over its input as everywhere else.
TEST_F(KIV_SUITE(GlowRun), OnTopLaysOnlyUncoveredPixelsOver) {
    const int32_t w = 53, h = 3;
    for (const int32_t at : {0, 1, 26, 51, 52}) {
        PixWorld in = OpaqueRamp(w, h);
        in.GetRow(1).row[at].a = Channel(kWhite / 2);
        const auto run = [&](int32_t composite) {
            return RunStylize<GlowRenderer>(kGlowFilterId,
                                            {{kThresholdId, 30},
                                             {kRadiusId, 0},
                                             {kOperationId, 0, true},
                                             {kCompositeId, float(composite), true}},
                                            in);
        };
        const PixWorld glow = run(kNone), out = run(kOnTop);
        for (int32_t y = 0; y < h; ++y) {
            std::vector<Pixel> want(in.GetRow(y).row, in.GetRow(y).row + w);
            CompositeRowBySource(glow.GetRow(y).row, want.data(), w);
            for (int32_t x = 0; x < w; ++x) {
                ASSERT_EQ(PixelAt(out, x, y), want[size_t(x)]) << x << ", " << y << " translucent at " << at;
                if (y != 1 || x != at) {
                    ASSERT_EQ(PixelAt(out, x, y), PixelAt(glow, x, y)) << x << ", " << y;
                }
            }
        }
        EXPECT_NE(PixelAt(out, at, 1), PixelAt(glow, at, 1)) << at;
    }
}

TEST_F(KIV_SUITE(GlowRun), OneBandEqualsManyBands) {
    PixWorld in = OpaqueRamp(96, 70);
    for (int32_t colours : {0, 1})
        for (bool hq : {false, true}) {
            const std::initializer_list<DistortValue> v = {{kColorsId, float(colours), true}, {kThresholdId, 30},
                                                           {kRadiusId, 20}};
            const PixWorld many = RunStylize<GlowRenderer>(kGlowFilterId, v, in, {true, hq});
            const PixWorld one = RunStylize<GlowRenderer>(kGlowFilterId, v, in, {false, hq});
            EXPECT_EQ(Differences(many, one), 0) << colours << " " << hq;
        }
}

// The glow of a source apart from the destination is blurred straight from
// the source through the threshold and intensity tables; rendered in place
// (source and destination one world) it walks the frame threshold, blur,
// intensity.  Without a transfer step or composite, which read the source
// afterwards, both give the same pixels: opaque and translucent sources,
// both qualities, one band and the pool, radii the band blur takes (and one
// beyond it, where both walk the frame).
// On every kernel path (where 16-bit passes compute the tables' windows in
// lanes), and for other windows and scales at one radius: narrow and wide
// windows, a scale of 0 and one far past white.
TEST_F(KIV_SUITE(GlowRun), BlurredThroughTablesEqualsTheWalkThroughTheFrame) {
    const struct {
        float threshold, boost, intensity;
    } cases[] = {{40, 150, 1.6f}, {60, 1000, 1}, {10, 1, 0}, {85, 40, 60}};
    const auto compare = [&](int32_t path, const auto& c, bool opaque, float radius, bool hq, bool pool) {
        PixWorld in = RandomPixels(1000, 150, opaque ? 5u : 6u, false);
        if (opaque)
            for (int32_t y = 0; y < in.GetHeight(); ++y)
                for (int32_t x = 0; x < in.GetWidth(); ++x) in.GetRow(y).row[x].a = Channel(kWhite);
        const std::initializer_list<DistortValue> values = {
            {kThresholdId, c.threshold}, {kBoostId, c.boost},    {kIntensityId, c.intensity},
            {kRadiusId, radius},         {kAspectId, 30},        {kOperationId, 0, true},
            {kCompositeId, kNone, true}};
        const PixWorld apart = RunStylize<GlowRenderer>(kGlowFilterId, values, in, {pool, hq});
        StylizeTestHost host;
        host.pool = pool;
        host.quality = hq ? 2 : 1;
        KeyFrame keyFrame(kGlowFilterId, &host);
        for (const DistortValue& v : values)
            keyFrame.SetValue(v.id, v.integer ? uint32_t(int32_t(v.value)) : ParamFloatBits(v.value));
        PixWorld same(in.GetWidth(), in.GetHeight());
        same.CopyFrom(in);
        GlowRenderer(&host, &keyFrame, &same, &same, nullptr).Render();
        EXPECT_EQ(Differences(apart, same), 0)
            << "path " << path << " threshold " << c.threshold << " boost " << c.boost << " intensity " << c.intensity
            << " opaque " << opaque << " radius " << radius << " hq " << hq << " pool " << pool;
    };
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        for (const auto& c : cases)
            for (const bool opaque : {true, false})
                for (const float radius : {2.0f, 6.5f, 300.0f})
                    for (const bool hq : {false, true})
                        for (const bool pool : {false, true})
                            if (&c == &cases[0] || radius == 6.5f) compare(path, c, opaque, radius, hq, pool);
    }
}

// Where the blur runs through the tables, the transfer mode and the over
// run on the spans of each row as the blur leaves it: the same pixels as
// the glow alone put through the compositor's whole-world passes, then laid
// over the input ("On Top") or under it ("Behind").  Frames wide enough to
// be cut into spans of columns on six processors, operations of each kind
// of row, every composite, opaque and translucent sources and one whose
// transparency the blur finds late and starts over, both qualities.
TEST_F(KIV_SUITE(GlowRun), CompositeWithTheBlurEqualsTheCompositorAfterIt) {
    const int32_t w = 1100, h = 120;
    // Translucent, opaque, and opaque but for one pixel of the last row
    // (found by the passes after they finished rows).
    for (const int32_t kind : {0, 1, 2}) {
        PixWorld in = RandomPixels(w, h, 15u + uint32_t(kind), false);
        if (kind > 0)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) in.GetRow(y).row[x].a = Channel(kWhite);
        if (kind == 2) in.GetRow(h - 1).row[w / 3].a = Channel(kWhite / 3);
        for (const int32_t processors : {1, 6})
            for (const bool hq : {false, true}) {
                SetProcessorCountOverride(processors);
                const StylizeRun run{true, hq};
                const PixWorld glow = RunStylize<GlowRenderer>(
                    kGlowFilterId, {{kThresholdId, 40}, {kRadiusId, 4}, {kOperationId, 0, true}, {kCompositeId, kNone, true}},
                    in, run);
                // Operation 0: the over alone, which opaque passes leave out.
                for (const int32_t operation : {0, 1, 2, 3, 8, 12, 13, 14})
                    for (const int32_t composite : {kOnTop, kBehind, kNone}) {
                        const PixWorld out = RunStylize<GlowRenderer>(kGlowFilterId,
                                                                      {{kThresholdId, 40},
                                                                       {kRadiusId, 4},
                                                                       {kOperationId, float(operation), true},
                                                                       {kOperationMixId, 70},
                                                                       {kCompositeId, float(composite), true}},
                                                                      in, run);
                        PixWorld want(w, h);
                        want.CopyFrom(glow);
                        ApplyModeOptions options;
                        InitApplyModeLevels(options.levels);
                        options.Set(MapGlowOperation(operation), 100.0f, 1);
                        options.channel = 2;
                        options.amount = float(std::floor(70.0 * 2.56 + 0.5));
                        if (operation != 0) {
                            ApplyModeCompositor compositor(in, want, want, options);
                            compositor.SetRowBands(false);
                            compositor.Render(nullptr);
                        }
                        if (composite == kOnTop)
                            for (int32_t y = 0; y < h; ++y) {
                                std::vector<Pixel> row(in.GetRow(y).row, in.GetRow(y).row + w);
                                CompositeRowBySource(want.GetRow(y).row, row.data(), w);
                                std::copy(row.begin(), row.end(), want.GetRow(y).row);
                            }
                        if (composite == kBehind) CompositeWorlds(in, want, nullptr, 256.0f, false);
                        ASSERT_EQ(Differences(out, want), 0) << "source " << kind << " processors " << processors
                                                             << " hq " << hq << " operation " << operation
                                                             << " composite " << composite;
                    }
            }
        SetProcessorCountOverride(0);
    }
}

TEST(KIV_SUITE(Glow), BlendWithOriginalHundredGivesTheInput) {
    PixWorld in = OpaqueRamp(16, 8);
    DistortSubject<GlowFilter> s;
    s.harness.Set(kThresholdId, 10);
    s.harness.Set(kMixWithOriginalId, 100);
    EXPECT_EQ(MaxDifference(s.Render(in), in), 0);
    s.harness.Set(kMixWithOriginalId, 0);
    EXPECT_GT(Differences(s.Render(in), in), 0);
}

}  // namespace
}  // namespace GlowTests
KIV_END_DEPTH
