// The dissolves at both depths: the timing and mix arithmetic with its
// documented values, then whole renders through the shell with one layer
// and with the host's second input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "BackEnd/Blend/LimitedDifference.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/blur/Blur.h"
#include "effects/blur/BlurEffectSupport.h"
#include "effects/blur/SpiralBlur.h"
#include "effects/blur/SpiralBlurRenderer.h"
#include "effects/blur/VectorBlur.h"
#include "effects/distort/WaterWaves.h"
#include "effects/edges/SpotTurbulence.h"
#include "effects/framework/EffectHarness.h"
#include "effects/transitions/SecondInput.h"
#include "effects/framework/FrameTestSupport.h"
#include "effects/stylize/GlowRenderer.h"
#include "effects/transitions/BlurDissolves.h"
#include "effects/transitions/DifferenceWipe.h"
#include "effects/color/ThresholdPass.h"
#include "effects/transitions/DissolveMixRow.h"
#include "effects/transitions/DistortionDissolves.h"
#include "effects/transitions/GlowDissolve.h"
#include "effects/transitions/SuperDissolve.h"
#include "effects/transitions/ThresholdDissolve.h"
#include "effects/transitions/TonerDissolve.h"
#include "effects/transitions/TransitionFrame.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "params/FrameworkIds.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace DissolvesTests {
namespace {

using namespace kivtrans;

// An 8-bit channel value at this depth.
Channel C8(int32_t v) { return FromChannel8(uint8_t(v)); }
Pixel P8(int32_t r, int32_t g, int32_t b, int32_t a) { return Pixel{C8(b), C8(g), C8(r), C8(a)}; }
// Alpha a scaled by the dissolve's factor for e percent.
Channel Faded(Channel a, float e) { return Channel((int32_t(a) * int32_t(std::trunc(double(e) * 2.565))) >> 8); }

TEST(KIV_SUITE(DissolveTiming), RampDelayAndOpacity) {
    EXPECT_EQ(ApplyMixRamp(0.0f), 0.0f);
    EXPECT_EQ(ApplyMixRamp(0.05f), 0.0f);
    EXPECT_FLOAT_EQ(ApplyMixRamp(0.275f), 0.5f);
    EXPECT_EQ(ApplyMixRamp(0.75f), 1.0f);
    // Non-Normal mode, mix 100 (256): at t = 0.25 the outgoing layer stays
    // opaque and the mode mix is 113; at t <= 0.05 it is 0.
    EXPECT_EQ(OutgoingOpacity(0.25f, 3, 256.0f, true), 100.0f);
    EXPECT_EQ(int32_t(ApplyMixRamp(0.25f) * 256.0f), 113);
    EXPECT_EQ(int32_t(ApplyMixRamp(0.05f) * 256.0f), 0);
    EXPECT_FLOAT_EQ(OutgoingOpacity(0.75f, 3, 256.0f, true), 50.0f);
    // Normal: the boost has no effect.
    EXPECT_FLOAT_EQ(OutgoingOpacity(0.25f, 0, 256.0f, true), 75.0f);

    // "Filter Delay" -100 with "Source and Reveal": an almost hard cut.
    struct Case { float p, c; };
    for (const Case& c : {Case{0.4999f, 0.0f}, Case{0.5f, 0.5f}, Case{0.5001f, 1.0f}}) {
        const DissolveTiming t = ComputeDissolveTiming(c.p, -100.0f, kFilterSourceAndReveal);
        EXPECT_NEAR(t.dissolve, c.c, 0.002f) << c.p;
        EXPECT_FLOAT_EQ(t.filter, c.p);
    }
    // +100 with "Dissolve": the filter progress jumps around 0.5.
    const DissolveTiming early = ComputeDissolveTiming(0.4f, 100.0f, kFilterDissolve);
    EXPECT_EQ(early.filter, 0.0f);
    EXPECT_FLOAT_EQ(early.dissolve, 0.4f);
    EXPECT_EQ(ComputeDissolveTiming(0.6f, 100.0f, kFilterDissolve).filter, 1.0f);
    const DissolveTiming off = ComputeDissolveTiming(0.3f, -100.0f, kFilterOff);
    EXPECT_FALSE(off.filterOutgoing || off.filterReveal || off.filterMix);
    EXPECT_FLOAT_EQ(off.dissolve, 0.3f);
}

TEST(KIV_SUITE(MixDissolve), FadesOverTheRevealOrOverNothing) {
    PixWorld out(3, 2), reveal(3, 2), outgoing(3, 2);
    FillWorld(outgoing, P8(30, 20, 10, 255));
    FillWorld(reveal, P8(200, 100, 0, 255));
    MixDissolveSettings normal;
    normal.applyMode = 0;
    // No reveal: the outgoing alpha is scaled, colours kept.
    MixDissolve(nullptr, outgoing, nullptr, out, 0.5f, normal);
    EXPECT_EQ(PixelAt(out, 2, 1), (Pixel{C8(10), C8(20), C8(30), Faded(C8(255), 50.0f)}));
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(PixelAt(out, 0, 0).a, 127);
    }
    // t = 0: an exact copy, also over a reveal.
    MixDissolve(nullptr, outgoing, &reveal, out, 0.0f, normal);
    EXPECT_EQ(PixelAt(out, 1, 1), PixelAt(outgoing, 1, 1));
    // t = 1 over an opaque reveal: the reveal.
    MixDissolve(nullptr, outgoing, &reveal, out, 1.0f, normal);
    EXPECT_EQ(PixelAt(out, 1, 0), PixelAt(reveal, 1, 0));
    // Halfway: between the two, opaque.
    MixDissolve(nullptr, outgoing, &reveal, out, 0.5f, normal);
    const Pixel half = PixelAt(out, 0, 1);
    EXPECT_EQ(half.a, C8(255));
    EXPECT_GT(half.r, C8(30));
    EXPECT_LT(half.r, C8(200));
    EXPECT_NEAR(double(half.r), (double(C8(30)) + double(C8(200))) / 2.0, double(kWhite) / 100.0);
    // A non-Normal mode at t <= 0.05 has mode mix 0: the outgoing layer alone.
    MixDissolveSettings multiply;
    multiply.applyMode = 3;
    MixDissolve(nullptr, outgoing, &reveal, out, 0.04f, multiply);
    EXPECT_EQ(PixelAt(out, 2, 0), PixelAt(outgoing, 2, 0));
}

// A picture of random colours and alphas (mostly opaque, some clear).
PixWorld RandomWorld(int32_t w, int32_t h, uint32_t seed) {
    PixWorld world(w, h);
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t a = next();
            const Channel alpha = a % 4 == 0 ? Channel(a % (kWhite + 1)) : a % 4 == 1 ? Channel(0) : Channel(kWhite);
            world.GetRow(y).row[x] = Pixel{Channel(next() % (kWhite + 1)), Channel(next() % (kWhite + 1)),
                                           Channel(next() % (kWhite + 1)), alpha};
        }
    return world;
}

void ExpectSameWorlds(const PixWorld& got, const PixWorld& want) {
    for (int32_t y = 0; y < want.GetHeight(); ++y)
        for (int32_t x = 0; x < want.GetWidth(); ++x)
            ASSERT_EQ(PixelAt(got, x, y), PixelAt(want, x, y)) << x << ", " << y;
}

// Through an apply mode the reveal is laid on the outgoing layer: read from
// the outgoing world (at full opacity, without copying it into the output)
// or faded and mixed in place in the output, the bytes are the same, and
// the outgoing world is left as it was.  Modes on the row bands and on the
// whole-world passes (a boost), one mode and two mixed, full and partial
// opacity.
TEST(KIV_SUITE(MixDissolve), ModeMixFromTheOutgoingLayerOrInPlaceGivesOneResult) {
    const PixWorld outgoing = RandomWorld(37, 9, 11), reveal = RandomWorld(37, 9, 12);
    PixWorld out(37, 9), inPlace(37, 9), kept(37, 9);
    kept.CopyFrom(outgoing);
    for (const int32_t mode : {3, 14, 16, 21, 26})
        for (const float mix : {100.0f, 40.0f})
            for (const float t : {0.25f, 0.5f, 0.75f}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " mix " << mix << " t " << t);
                MixDissolveSettings settings;
                settings.applyMode = mode;
                settings.applyMix = mix;
                FillWorld(out, Pixel{1, 2, 3, 4});
                MixDissolve(nullptr, outgoing, &reveal, out, t, settings);
                inPlace.CopyFrom(outgoing);
                MixDissolve(nullptr, inPlace, &reveal, inPlace, t, settings);
                ExpectSameWorlds(out, inPlace);
                ExpectSameWorlds(outgoing, kept);
            }
}

// The fade-and-over row kernel gives the bytes of the faded pixel laid over
// with the frame's general over, on every path: random alpha on both rows
// (with runs of opaque pairs, transparent and partial pixels), every
// factor's kind (0, full, and between), odd widths for the vector tails.
TEST(KIV_SUITE(MixDissolve), RowKernelMatchesTheGeneralOver) {
    uint32_t seed = 2024;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    constexpr int32_t kWidth = 203;
    std::vector<Pixel> in(kWidth), under(kWidth), got(kWidth), want(kWidth);
    for (int32_t round = 0; round < 40; ++round) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const auto alpha = [&](uint32_t v) -> Channel {
                switch (v % 5) {
                    case 0: return 0;
                    case 1: return Channel(v % (kWhite + 1));
                    default: return Channel(kWhite);  // mostly opaque: the vector runs
                }
            };
            in[size_t(x)] = Pixel{Channel(next() % (kWhite + 1)), Channel(next() % (kWhite + 1)),
                                  Channel(next() % (kWhite + 1)), alpha(next())};
            under[size_t(x)] = Pixel{Channel(next() % (kWhite + 1)), Channel(next() % (kWhite + 1)),
                                     Channel(next() % (kWhite + 1)), alpha(next())};
        }
        for (int32_t factor : {0, 1, 57, 128, 200, 255, 256}) {
            FadeOverRowReference(in.data(), under.data(), want.data(), kWidth, factor);
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                for (int32_t width : {kWidth, 7, 1}) {
                    std::fill(got.begin(), got.end(), Pixel{1, 2, 3, 4});
                    FadeOverRowOn(kivsimd::KernelPath(path), in.data(), under.data(), got.data(), width, factor);
                    for (int32_t x = 0; x < width; ++x)
                        ASSERT_EQ(got[size_t(x)], want[size_t(x)])
                            << "path " << path << " factor " << factor << " x " << x << " width " << width;
                }
            }
        }
    }
}

// Every pair of alphas (source, below; at 16 bits a spread of levels with
// both ends and their neighbours) with random colours, through every path
// at every factor, from rows that start off the vector alignment: the
// general over's lanes (its reciprocal, the opaque-below and nothing-below
// cases, k at 0 and at full, a run of opaque source pixels) give the
// reference bytes.  The pairs go in both orders, so that a vector holds one
// source alpha over many below, then many source alphas over one.
TEST(KIV_SUITE(MixDissolve), RowKernelMatchesTheOverForEveryAlphaPair) {
    std::vector<int32_t> levels;
    if constexpr (kIs16Bit) {
        for (int32_t a = 0; a <= kWhite; a += 257) levels.push_back(a);
        for (int32_t a : {1, 2, 127, 128, 129, kWhite - 2, kWhite - 1, kWhite}) levels.push_back(a);
    } else {
        for (int32_t a = 0; a <= kWhite; ++a) levels.push_back(a);
    }
    uint32_t seed = 99;
    const auto colour = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return Channel((seed >> 8) % (kWhite + 1));
    };
    const size_t count = levels.size() * levels.size();
    // One pixel in front, so that the rows the kernel sees are not aligned.
    std::vector<Pixel> in(count + 1), under(count + 1), got(count + 1), want(count + 1);
    const int32_t width = int32_t(count);
    for (const bool sourceMajor : {true, false}) {
        for (size_t i = 0; i < count; ++i) {
            const size_t major = i / levels.size(), minor = i % levels.size();
            in[i + 1] = Pixel{colour(), colour(), colour(), Channel(levels[sourceMajor ? major : minor])};
            under[i + 1] = Pixel{colour(), colour(), colour(), Channel(levels[sourceMajor ? minor : major])};
        }
        for (int32_t factor = 0; factor <= 256; ++factor) {
            FadeOverRowReference(in.data() + 1, under.data() + 1, want.data() + 1, width, factor);
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                FadeOverRowOn(kivsimd::KernelPath(path), in.data() + 1, under.data() + 1, got.data() + 1, width,
                              factor);
                for (size_t i = 1; i <= count; ++i)
                    ASSERT_EQ(got[i], want[i]) << "path " << path << " factor " << factor << " source alpha "
                                               << int32_t(in[i].a) << " alpha below " << int32_t(under[i].a);
            }
        }
    }
}

// The settings of a grey threshold.
ThresholdSettings ThresholdSettingsOf(int32_t mode, float t, float softness, bool clamp, bool invert) {
    ThresholdSettings s;
    s.mode = mode;
    s.threshold = t;
    s.softness = softness;
    s.clampSoftness = clamp;
    s.invert = invert;
    return s;
}

// The plan without its whole-number ramps: the single-precision form.
ThresholdLanePlan Unfitted(ThresholdLanePlan plan) {
    for (ThresholdRampPlan& ramp : plan.ramps) ramp.fixed = false;
    return plan;
}

// The tables and lane plans of the two layers' ramps (planned: both have a
// lane plan); with unfitted, the plans without their whole-number ramps.
struct RampPair {
    RampPair(const ThresholdSettings (&pair)[2], bool unfitted) {
        BuildThresholdTables(inTables, pair[0]);
        BuildThresholdTables(underTables, pair[1]);
        const ThresholdRows inRows(inTables), underRows(underTables);
        planned = inRows.GetLanePlan(inLanes) && underRows.GetLanePlan(underLanes);
        if (unfitted) {
            inLanes = Unfitted(inLanes);
            underLanes = Unfitted(underLanes);
        }
    }
    ThresholdTables inTables, underTables;
    ThresholdLanePlan inLanes, underLanes;
    bool planned = false;
};

// ThresholdFadeOverRowOn of in over under (each through its plan, where it
// has one) on the path against the reference over of the rows the plans
// give (wantIn, wantUnder), with nothing written past the row.
void ExpectThresholdFadeOverRow(kivsimd::KernelPath path, const ThresholdLanePlan* inPlan,
                                const ThresholdLanePlan* underPlan, const Pixel* in, const Pixel* under,
                                const Pixel* wantIn, const Pixel* wantUnder, int32_t width, int32_t factor,
                                const std::string& what) {
    std::vector<Pixel> want(static_cast<size_t>(width));
    std::vector<Pixel> got(static_cast<size_t>(width) + 1, Pixel{1, 2, 3, 4});
    FadeOverRowReference(wantIn, wantUnder, want.data(), width, factor);
    ASSERT_TRUE(ThresholdFadeOverRowOn(path, inPlan, underPlan, in, under, got.data(), width, factor));
    for (int32_t x = 0; x < width; ++x)
        ASSERT_EQ(got[size_t(x)], want[size_t(x)]) << kivsimd::KernelPathName(path) << " " << what << " factor "
                                                   << factor << " width " << width << " at " << x;
    ASSERT_EQ(got[size_t(width)], (Pixel{1, 2, 3, 4}));
}

// The fade over of rows that go through threshold ramps on the way, grey or
// three-channel (both rows, the upper one or the lower one, each with ramps
// of its own)
// gives the bytes of the threshold rows written out, then the over: every
// path that has the form, at factors from nothing to whole, on rows of
// random pixels with runs where both are opaque, where only one is, and
// clear ones, from unaligned starts and with a tail.  Nothing past the row
// is written.
TEST(KIV_SUITE(MixDissolve), ThresholdRowKernelMatchesTheRampRowsThenTheOver) {
    constexpr int32_t kWidth = 1931;
    uint32_t seed = 5;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<Pixel> in(kWidth + 8), under(kWidth + 8);
    for (int32_t x = 0; x < kWidth + 8; ++x) {
        const int32_t run = (x / 40) % 5;  // both opaque, upper opaque, lower opaque, random, clear above
        const auto alpha = [&](bool opaque) { return opaque ? Channel(kWhite) : Channel(next() % (kWhite + 1)); };
        const auto colour = [&] { return Channel(next() % (kWhite + 1)); };
        in[size_t(x)] = Pixel{colour(), colour(), colour(), run == 4 ? Channel(0) : alpha(run == 0 || run == 1)};
        under[size_t(x)] = Pixel{colour(), colour(), colour(), alpha(run == 0 || run == 2)};
    }
    ThresholdSettings channels = ThresholdSettingsOf(kThresholdRGBChannels, 0.5f, 0.3f, true, false);
    channels.redThreshold = 0.2f;
    channels.greenThreshold = 0.8f;
    channels.invertGreen = true;
    ThresholdSettings otherChannels = ThresholdSettingsOf(kThresholdRGBChannels, 0.3f, 0.6f, false, true);
    otherChannels.blueThreshold = 0.7f;
    otherChannels.invertRed = true;
    const ThresholdSettings pairs[][2] = {
        {channels, ThresholdSettingsOf(kThresholdLuminance, 0.4f, 0.5f, false, false)},
        {channels, otherChannels},
        {ThresholdSettingsOf(kThresholdLightness, 0.6f, 0.2f, true, true), channels},
        {ThresholdSettingsOf(kThresholdLuminance, 0.5f, 0.2f, true, false),
         ThresholdSettingsOf(kThresholdLightness, 0.3f, 0.6f, false, true)},
        {ThresholdSettingsOf(kThresholdRed, 0.9f, 0.3f, true, true), ThresholdSettingsOf(kThresholdBlue, 0.1f, 1.0f, false, false)},
        {ThresholdSettingsOf(kThresholdGreen, 0.5f, 0.05f, false, false),
         ThresholdSettingsOf(kThresholdLuminance, 0.97f, 0.3f, false, true)},
        // A ramp without a whole-number form beside one with it.
        {ThresholdSettingsOf(kThresholdLuminance, 0.56f, 0.32f, true, false),
         ThresholdSettingsOf(kThresholdLuminance, 0.5f, 0.2f, true, false)},
    };
    int32_t checked = 0;
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        const kivsimd::KernelPath kernelPath = kivsimd::KernelPath(path);
        if (!kivsimd::KernelPathAvailable(kernelPath)) continue;
        if (!HasThresholdFadeOverRow(kernelPath)) {
            // No form on this path: it says so and writes nothing.
            ThresholdLanePlan plan;
            std::vector<Pixel> out(8, Pixel{1, 2, 3, 4});
            EXPECT_FALSE(ThresholdFadeOverRowOn(kernelPath, &plan, &plan, in.data(), under.data(), out.data(), 8, 128));
            EXPECT_EQ(out, std::vector<Pixel>(8, (Pixel{1, 2, 3, 4})));
            continue;
        }
        for (const auto& pair : pairs)
            for (const bool unfitted : {false, true}) {
            const RampPair ramps(pair, unfitted);
            ASSERT_TRUE(ramps.planned);
            const ThresholdTables &inTables = ramps.inTables, &underTables = ramps.underTables;
            const ThresholdLanePlan &inLanes = ramps.inLanes, &underLanes = ramps.underLanes;
            std::vector<Pixel> inRamped(in.size()), underRamped(under.size());
            ThresholdRow(in.data(), inRamped.data(), int32_t(in.size()), inTables);
            ThresholdRow(under.data(), underRamped.data(), int32_t(under.size()), underTables);
            for (const int32_t which : {0, 1, 2}) {  // both ramped, the upper row, the lower row
                const ThresholdLanePlan* inPlan = which != 2 ? &inLanes : nullptr;
                const ThresholdLanePlan* underPlan = which != 1 ? &underLanes : nullptr;
                const Pixel* wantIn = inPlan ? inRamped.data() : in.data();
                const Pixel* wantUnder = underPlan ? underRamped.data() : under.data();
                for (const int32_t factor : {0, 1, 2, 100, 128, 200, 254, 255, 256})
                    for (const int32_t width : {1, 7, 9, 1921})
                        for (const int32_t offset : {0, 3}) {
                            ExpectThresholdFadeOverRow(kernelPath, inPlan, underPlan, in.data() + offset,
                                                       under.data() + offset, wantIn + offset, wantUnder + offset,
                                                       width, factor,
                                                       "rows " + std::to_string(which) + " offset " +
                                                           std::to_string(offset) +
                                                           (unfitted ? " unfitted" : ""));
                            if (HasFatalFailure()) return;
                            ++checked;
                        }
            }
        }
    }
    // At 8 bits the processor's AVX2 path has the form (16 bits: none).
    if (!kIs16Bit && kivsimd::KernelPathAvailable(kivsimd::KernelPath::kAVX2)) {
        EXPECT_GT(checked, 0);
    }
}

// Two grey ramps or two three-channel ones over rows where the upper one is
// opaque for long runs and the lower one opaque too, or of every alpha
// against every level (every level of every weighting and channel, the
// sixteen-pixel blocks of the widest path and their hand-over to the
// narrower row at the first pixel that is not opaque, in the first, a
// middle or the last block), on every path that has the form: the bytes of
// the threshold rows written out, then the over.
TEST(KIV_SUITE(MixDissolve), ThresholdRowKernelOnOpaqueRunsMatchesTheRampRowsThenTheOver) {
    constexpr int32_t kWidth = 1923;
    uint32_t seed = 17;
    std::vector<Pixel> in(kWidth), under(kWidth);
    for (int32_t x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const auto c = [&](int32_t shift) { return Channel((seed >> shift) % (kWhite + 1)); };
        // Greys 0..255 and back in the first 512 pixels (every level of
        // each weighting), random colours after.
        const Channel grey = Channel((x < 256 ? x : 511 - x) % (kWhite + 1));
        in[size_t(x)] = x < 512 ? Pixel{grey, grey, grey, Channel(kWhite)} : Pixel{c(8), c(14), c(20), Channel(kWhite)};
        under[size_t(x)] = Pixel{c(4), c(11), c(18), Channel(kWhite)};
    }
    ThresholdSettings channels = ThresholdSettingsOf(kThresholdRGBChannels, 0.5f, 0.2f, true, false), others = channels;
    others.redThreshold = 0.3f;
    others.greenThreshold = 0.95f;
    others.blueThreshold = 0.6f;
    others.softness = 0.5f;
    others.clampSoftness = false;
    others.invertRed = others.invertBlue = true;
    const ThresholdSettings pairs[][2] = {
        {ThresholdSettingsOf(kThresholdLuminance, 0.5f, 0.2f, true, false),
         ThresholdSettingsOf(kThresholdLuminance, 0.5f, 0.2f, true, false)},
        {channels, channels},
        {others, channels},
        {ThresholdSettingsOf(kThresholdLightness, 0.3f, 0.9f, false, true), ThresholdSettingsOf(kThresholdLuminance, 0.7f, 0.05f, true, false)},
        {ThresholdSettingsOf(kThresholdRed, 0.5f, 0.4f, true, false), ThresholdSettingsOf(kThresholdBlue, 0.2f, 0.3f, false, true)},
        {ThresholdSettingsOf(kThresholdGreen, 0.9f, 0.6f, true, true), ThresholdSettingsOf(kThresholdRed, 0.01f, 0.02f, false, false)},
    };
    int32_t checked = 0;
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        const kivsimd::KernelPath kernelPath = kivsimd::KernelPath(path);
        if (!kivsimd::KernelPathAvailable(kernelPath) || !HasThresholdFadeOverRow(kernelPath)) continue;
        for (const auto& pair : pairs)
            for (const bool unfitted : {false, true}) {
            const RampPair ramps(pair, unfitted);
            ASSERT_TRUE(ramps.planned);
            const ThresholdTables &inTables = ramps.inTables, &underTables = ramps.underTables;
            const ThresholdLanePlan &inLanes = ramps.inLanes, &underLanes = ramps.underLanes;
            // Clear at none, in the first block, a middle one, the last full
            // one, the tail; in the upper or the lower row.
            // The lower row opaque, or its alphas cycling through 0..255 by
            // steps of 7 (the over of an opaque source on every block).
            for (const int32_t clearAt : {-1, 3, 1000, 1905, 1921})
                for (const bool upper : {true, false})
                    for (const bool lowerAlpha : {false, true}) {
                        if (lowerAlpha && !upper && clearAt >= 0) continue;
                        std::vector<Pixel> a = in, b = under;
                        if (lowerAlpha)
                            for (int32_t x = 0; x < kWidth; ++x) b[size_t(x)].a = Channel((x * 7) % (kWhite + 1));
                        if (clearAt >= 0) (upper ? a : b)[size_t(clearAt)].a = Channel(kWhite - 1);
                        std::vector<Pixel> aRamped(a.size()), bRamped(b.size());
                        ThresholdRow(a.data(), aRamped.data(), kWidth, inTables);
                        ThresholdRow(b.data(), bRamped.data(), kWidth, underTables);
                        for (const int32_t factor : {1, 2, 100, 128, 200, 254, 255})
                            for (const int32_t width : {16, 17, 1923}) {
                                ExpectThresholdFadeOverRow(kernelPath, &inLanes, &underLanes, a.data(), b.data(),
                                                           aRamped.data(), bRamped.data(), width, factor,
                                                           "clear at " + std::to_string(clearAt) +
                                                               (upper ? " above" : " below") +
                                                               (lowerAlpha ? ", alpha below" : "") +
                                                               (unfitted ? ", unfitted" : ""));
                                if (HasFatalFailure()) return;
                                ++checked;
                            }
                    }
        }
    }
    if (!kIs16Bit && kivsimd::KernelPathAvailable(kivsimd::KernelPath::kAVX2)) {
        EXPECT_GT(checked, 0);
    }
}

// A one-input render through the shell with "Animation" at "Pct. Done".
class KIV_SUITE(DissolveRender) : public ::testing::Test {
protected:
    template <class Effect>
    void Make() {
        SetDSHostFlag(0);
        effect = std::make_unique<Effect>();
        harness = std::make_unique<EffectHarness>(*effect);
        harness->Set(kAnimationModeId, 1);
    }
    // The output of a uniform source; uniform too unless a resize runs.
    Pixel RenderOne(const Pixel& in, float percent, bool uniform = true) {
        PixWorld source(4, 3), output(4, 3);
        FillWorld(source, in);
        harness->Set(kPercentDoneId, percent);
        EXPECT_EQ(harness->Render(source, output), 0);
        const Pixel first = PixelAt(output, 0, 0);
        if (!uniform) return PixelAt(output, 1, 1);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(output, x, y), first) << x << ", " << y;
        return first;
    }
    std::unique_ptr<KIVEffectFilter> effect;
    std::unique_ptr<EffectHarness> harness;
};

TEST_F(KIV_SUITE(DissolveRender), TonerDissolveOnOneLayerFadesToTransparent) {
    using namespace TonerDissolveFilterNS;
    Make<TonerDissolveFilter>();
    harness->Set(kFilterRenderingId, kDissolveOnly);
    const Pixel in = P8(30, 20, 10, 255);
    EXPECT_EQ(RenderOne(in, 50), (Pixel{C8(10), C8(20), C8(30), Faded(C8(255), 50.0f)}));
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(RenderOne(in, 50), P8(30, 20, 10, 127));
    }
    EXPECT_EQ(RenderOne(in, 0), in);
    EXPECT_EQ(RenderOne(in, 100), (Pixel{0, 0, 0, 0}));
    // Keyframed overshoot is held to 0..100.
    EXPECT_EQ(RenderOne(in, 120), (Pixel{0, 0, 0, 0}));
}

TEST_F(KIV_SUITE(DissolveRender), TonerDissolveTonesTheOutgoingLayer) {
    using namespace TonerDissolveFilterNS;
    Make<TonerDissolveFilter>();
    // "Toner" with the default colours (shadows black, highlights white,
    // no midtones: the tint ramp) on the outgoing layer only, fully at p =
    // 0.5: a grey stays grey, a colour becomes its grey level.
    harness->Set(kFilterRenderingId, kTonerOnly);
    harness->Set(kFilterImageId, kFilterSourceLayer);
    const Pixel toned = RenderOne(P8(255, 0, 0, 255), 50);
    // Pure red has the level (77 x 255) >> 8 = 76, which the black-to-white
    // ramp (steps of 65536 / 255, rounded down) maps to 75.
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(toned, P8(75, 75, 75, 127));
    }
    EXPECT_EQ(toned.r, toned.g);
    EXPECT_EQ(toned.g, toned.b);
    // "Reverse Colors" inverts the ramp.
    harness->Set(kReverseColorsId, 1);
    const Pixel reversed = RenderOne(P8(255, 0, 0, 255), 50);
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(reversed, P8(179, 179, 179, 127));
    }
    // "Mix with Original" 100 keeps the layer as it is.
    harness->Set(kMixWithOriginalId, 100);
    EXPECT_EQ(RenderOne(P8(255, 0, 0, 255), 50), (Pixel{0, 0, C8(255), Faded(C8(255), 50.0f)}));
}

TEST_F(KIV_SUITE(DissolveRender), ThresholdDissolveCutsTheSourceLayer) {
    using namespace ThresholdDissolveFilterNS;
    Make<ThresholdDissolveFilter>();
    harness->Set(kFilterImageId, kFilterSourceLayer);
    harness->Set(kThresholdId, 50);
    harness->Set(kSoftnessId, 0);
    const Channel half = Faded(C8(255), 50.0f);
    EXPECT_EQ(RenderOne(P8(128, 128, 128, 255), 50), (Pixel{C8(255), C8(255), C8(255), half}));
    EXPECT_EQ(RenderOne(P8(127, 127, 127, 255), 50), (Pixel{0, 0, 0, half}));
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(RenderOne(P8(128, 128, 128, 255), 50), P8(255, 255, 255, 127));
    }
    // "Invert" complements the cut.
    harness->Set(kInvertId, 1);
    EXPECT_EQ(RenderOne(P8(128, 128, 128, 255), 50), (Pixel{0, 0, 0, half}));
}

TEST_F(KIV_SUITE(DissolveRender), ThresholdRGBDissolveCutsEachChannel) {
    using namespace ThresholdRGBDissolveFilterNS;
    Make<ThresholdRGBDissolveFilter>();
    harness->Set(kFilterImageId, kFilterSourceLayer);
    harness->Set(ThresholdDissolveFilterNS::kSoftnessId, 0);
    harness->Set(kRedThresholdId, 50);
    harness->Set(kGreenThresholdId, 10);
    harness->Set(kBlueThresholdId, 90);
    const Channel half = Faded(C8(255), 50.0f);
    // Red 128 against 50 % (127.5), green 30 against 10 % (25.5), blue 200
    // against 90 % (229.5).
    EXPECT_EQ(RenderOne(P8(128, 30, 200, 255), 50), (Pixel{0, C8(255), C8(255), half}));
    // Locked: green and blue cut at the red level.
    harness->Set(kLockThresholdsId, 1);
    EXPECT_EQ(RenderOne(P8(128, 30, 200, 255), 50), (Pixel{C8(255), 0, C8(255), half}));
    harness->Set(kInvertGreenId, 1);
    EXPECT_EQ(RenderOne(P8(128, 30, 200, 255), 50), (Pixel{C8(255), C8(255), C8(255), half}));
}

// The threshold dissolves filtered and mixed by rows give the bytes of the
// same render with whole filtered layers (a copy of the effect that offers
// no rows): random colours and alphas (0 and opaque runs among them), an odd
// width, each "Filter Image", delays and "Mix with Original" that leave part
// of the original, soft and hard thresholds, and the band split of the pool.
template <class Effect>
class WholeLayers final : public Effect {
protected:
    const kivtrans::LayerRowFilter* LayerRows(const kivtrans::FilterDissolve::LayerPass&, float) override {
        return nullptr;
    }
};

template <class Effect>
void ExpectRowsMatchWholeLayers(const std::function<void(EffectHarness&)>& set) {
    constexpr int32_t kW = 37, kH = 23;
    PixWorld source(kW, kH), incoming(kW, kH), rows(kW, kH), whole(kW, kH);
    uint32_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (PixWorld* w : {&source, &incoming})
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const uint32_t v = next();
                const Channel a = v % 4 == 0 ? Channel(0) : v % 4 == 1 ? Channel(kWhite) : Channel(v % (kWhite + 1));
                w->GetRow(y).row[x] = Pixel{Channel(next() % (kWhite + 1)), Channel(next() % (kWhite + 1)),
                                            Channel(next() % (kWhite + 1)), a};
            }
    SetDSHostFlag(0);
    Effect fast;
    WholeLayers<Effect> plain;
    EffectHarness fastHarness(fast), plainHarness(plain);
    SecondInput fastSecond, plainSecond;
    fastSecond.world = plainSecond.world = &incoming;
    fastSecond.Attach(fast);
    plainSecond.Attach(plain);
    struct Case {
        int32_t image;
        float delay, keep, percent;
    };
    const Case cases[] = {
        {kFilterSourceAndReveal, 0, 0, 50},  {kFilterSourceAndReveal, 0, 0, 20},
        {kFilterSourceAndReveal, -40, 30, 70}, {kFilterSourceAndReveal, 60, 0, 35},
        {kFilterSourceLayer, 0, 0, 30},      {kFilterRevealLayer, 0, 45, 60},
        {kFilterSourceAndReveal, 0, 100, 40},
    };
    // The rows are shared out in slices among the threads: 1, 3 and 9
    // processors, top-down and bottom-up worlds.
    for (const bool bottomUp : {false, true})
        for (const int32_t processors : {1, 3, 9}) {
            for (PixWorld* w : {&source, &incoming, &rows, &whole}) w->SetBottomUp(bottomUp);
            SetProcessorCountOverride(processors);
            for (const Case& c : cases) {
                for (EffectHarness* h : {&fastHarness, &plainHarness}) {
                    h->Set(kAnimationModeId, 1);
                    set(*h);
                    h->Set(kFilterImageId, c.image);
                    h->Set(kFilterDelayId, c.delay);
                    h->Set(kMixWithOriginalId, c.keep);
                    h->Set(kPercentDoneId, c.percent);
                }
                FillWorld(rows, P8(1, 2, 3, 4));
                ASSERT_EQ(fastHarness.Render(source, rows), 0);
                ASSERT_EQ(plainHarness.Render(source, whole), 0);
                for (int32_t y = 0; y < kH; ++y)
                    for (int32_t x = 0; x < kW; ++x)
                        ASSERT_EQ(PixelAt(rows, x, y), PixelAt(whole, x, y))
                            << "image " << c.image << " delay " << c.delay << " keep " << c.keep << " percent "
                            << c.percent << (bottomUp ? " bottom-up, " : ", ") << processors << " processors, at "
                            << x << ", " << y;
            }
        }
    SetProcessorCountOverride(0);
}

TEST(KIV_SUITE(DissolveByRows), ThresholdDissolvesGiveTheBytesOfWholeLayers) {
    using namespace ThresholdDissolveFilterNS;
    for (const float softness : {0.0f, 20.0f})
        ExpectRowsMatchWholeLayers<ThresholdDissolveFilter>([softness](EffectHarness& h) {
            h.Set(kSoftnessId, softness);
            h.Set(kThresholdId, 40);
        });
    ExpectRowsMatchWholeLayers<ThresholdRGBDissolveFilterNS::ThresholdRGBDissolveFilter>([](EffectHarness& h) {
        h.Set(kSoftnessId, 10);
        h.Set(ThresholdRGBDissolveFilterNS::kGreenThresholdId, 70);
        h.Set(ThresholdRGBDissolveFilterNS::kInvertBlueId, 1);
    });
}

TEST(KIV_SUITE(DissolveByRows), TonerDissolveGivesTheBytesOfWholeLayers) {
    using namespace TonerDissolveFilterNS;
    // The tint ramp and the three-colour toner, reversed or not; "Levels and
    // Toner" at identity levels (its defaults) also goes by rows.
    for (const int32_t midtones : {0, 1})
        ExpectRowsMatchWholeLayers<TonerDissolveFilter>([midtones](EffectHarness& h) {
            h.Set(kFilterRenderingId, kTonerOnly);
            h.Set(kUseMidtonesId, midtones);
            h.Set(kReverseColorsId, 1 - midtones);
        });
    ExpectRowsMatchWholeLayers<TonerDissolveFilter>(
        [](EffectHarness& h) { h.Set(kFilterRenderingId, kLevelsAndToner); });
}

TEST_F(KIV_SUITE(DissolveRender), TheSecondInputIsTheIncomingClip) {
    using namespace TonerDissolveFilterNS;
    Make<TonerDissolveFilter>();
    harness->Set(kFilterRenderingId, kDissolveOnly);
    PixWorld incoming(4, 3);
    FillWorld(incoming, P8(200, 100, 0, 255));
    SecondInput second;
    second.world = &incoming;
    second.Attach(*effect);
    const Pixel out = RenderOne(P8(0, 100, 200, 255), 100);
    EXPECT_EQ(out, P8(200, 100, 0, 255));
    const Pixel mid = RenderOne(P8(0, 100, 200, 255), 50);
    EXPECT_EQ(mid.a, C8(255));
    EXPECT_EQ(mid.g, C8(100));
    EXPECT_NEAR(double(mid.r), double(C8(100)), double(kWhite) / 100.0);
    // A second input of another size is resized to the source's.
    PixWorld small(2, 2);
    FillWorld(small, P8(200, 100, 0, 255));
    second.world = &small;
    const Pixel resized = RenderOne(P8(0, 100, 200, 255), 100, false);
    EXPECT_NEAR(double(resized.r), double(C8(200)), double(C8(2)));
    EXPECT_EQ(resized.a, C8(255));
}

TEST_F(KIV_SUITE(DissolveRender), SuperDissolveRunsFromTheOutgoingClipToTheReveal) {
    using namespace SuperDissolveFilterNS;
    Make<SuperDissolveFilter>();
    const std::vector<ParamTableRow>& rows = effect->GetParamTable();
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[12].id, kApplyModeId);
    EXPECT_EQ(harness->host.Record(*effect, kApplyModeId).u.popup.value, 27) << "\"50 50 Mix\"";
    EXPECT_EQ(rows[17].id, kGammaId);
    EXPECT_EQ(harness->host.Record(*effect, kGammaId).u.slider.value, 110 << 16);
    PixWorld incoming(4, 3);
    FillWorld(incoming, P8(200, 100, 0, 255));
    SecondInput second;
    second.world = &incoming;
    second.Attach(*effect);
    const Pixel in = P8(0, 100, 200, 255);
    EXPECT_EQ(RenderOne(in, 0), in);
    EXPECT_EQ(RenderOne(in, 100), P8(200, 100, 0, 255));
    // Halfway: the levelled blend-mode composite, neither clip.
    const Pixel mid = RenderOne(in, 50);
    EXPECT_NE(mid, in);
    EXPECT_NE(mid, P8(200, 100, 0, 255));
    EXPECT_EQ(mid.a, C8(255));
}

TEST_F(KIV_SUITE(DissolveRender), RGBDissolveCrossesEachChannelOnItsOwnCurve) {
    using namespace RGBDissolveFilterNS;
    Make<RGBDissolveFilter>();
    PixWorld incoming(4, 3);
    FillWorld(incoming, P8(200, 200, 200, 255));
    SecondInput second;
    second.world = &incoming;
    second.Attach(*effect);
    // Default curves at 50 %: red (hold out 65) has arrived, green (holds
    // 35 / 35) is halfway, blue (hold in 65) has not started.
    const Pixel split = RenderOne(P8(0, 0, 0, 255), 50);
    EXPECT_EQ(split.r, C8(200));
    EXPECT_NEAR(double(split.g), double(C8(100)), double(C8(2)));
    EXPECT_EQ(split.b, 0);
    EXPECT_EQ(split.a, C8(255));
    // "Reverse Ease Curves" swaps holds: red now waits, blue has arrived.
    harness->Set(kReverseEaseCurvesId, 1);
    const Pixel reversed = RenderOne(P8(0, 0, 0, 255), 50);
    EXPECT_EQ(reversed.r, 0);
    EXPECT_EQ(reversed.b, C8(200));
    // Without a reveal the colours stay the outgoing clip's.
    second.world = nullptr;
    EXPECT_EQ(RenderOne(P8(10, 20, 30, 255), 50), P8(10, 20, 30, 255));
}

// ---------------------------------------------------------------- the second family

// The effects of this family with their table sizes.
TEST_F(KIV_SUITE(DissolveRender), TablesHaveTheirRowsAndDefaults) {
    struct Case {
        std::unique_ptr<KIVEffectFilter> (*make)();
        size_t rows;
        float ease;           // "Ease In"
        int32_t filterImage;  // -1: no such row
        float delay;
    };
    const Case cases[] = {
        {[] { return std::unique_ptr<KIVEffectFilter>(new BlendWipeFilterNS::BlendWipeFilter); }, 15, 0, -1, 0},
        {[] { return std::unique_ptr<KIVEffectFilter>(new BlurDissolveFilterNS::BlurDissolveFilter); }, 59, 0, 3, 0},
        {[] { return std::unique_ptr<KIVEffectFilter>(new GlowDissolveFilterNS::GlowDissolveFilter); }, 68, 20, 0, -50},
        {[] { return std::unique_ptr<KIVEffectFilter>(new SpiralBlurDissolveFilterNS::SpiralBlurDissolveFilter); },
         63, 40, 3, 0},
        {[] { return std::unique_ptr<KIVEffectFilter>(new VectorBlurDissolveFilterNS::VectorBlurDissolveFilter); },
         64, 20, 0, 0},
        {[] { return std::unique_ptr<KIVEffectFilter>(new TurbulentDissolveFilterNS::TurbulentDissolveFilter); }, 59,
         0, 0, 0},
        {[] { return std::unique_ptr<KIVEffectFilter>(new WaterWavesDissolveFilterNS::WaterWavesDissolveFilter); },
         73, 30, 0, 0},
    };
    SetDSHostFlag(0);
    for (const Case& c : cases) {
        effect = c.make();
        harness = std::make_unique<EffectHarness>(*effect);
        SCOPED_TRACE(effect->GetDisplayName());
        EXPECT_EQ(effect->GetParamTable().size(), c.rows);
        EXPECT_EQ(effect->GetOutFlags(), 0x4u);
        EXPECT_EQ(effect->GetOutFlags2(), 0x1000u);
        EXPECT_EQ(harness->host.Record(*effect, kEaseInId).u.slider.value, int32_t(c.ease * 65536.0f));
        if (c.filterImage >= 0) {
            EXPECT_EQ(harness->host.Record(*effect, kFilterImageId).u.popup.value, c.filterImage + 1);
            EXPECT_EQ(harness->host.Record(*effect, kFilterDelayId).u.slider.value, int32_t(c.delay * 65536.0f));
        }
    }
    // Blur Dissolve's dissolve apply mode starts at "Hard Light".
    effect = std::make_unique<BlurDissolveFilterNS::BlurDissolveFilter>();
    harness = std::make_unique<EffectHarness>(*effect);
    EXPECT_EQ(harness->host.Record(*effect, kDissolveApplyModeId).u.popup.value, 17);
}

// Uniform layers of w x h, the reveal through the host's second input.
struct TwoLayers {
    PixWorld source, incoming, output;
    SecondInput second;
    TwoLayers(int32_t w, int32_t h, const Pixel& out, const Pixel& in)
        : source(w, h), incoming(w, h), output(w, h) {
        FillWorld(source, out);
        FillWorld(incoming, in);
        second.world = &incoming;
    }
};

TEST_F(KIV_SUITE(DissolveRender), DifferenceWipeSwitchesPixelsByTheirDifference) {
    using namespace BlendWipeFilterNS;
    Make<BlendWipeFilter>();
    PixWorld incoming(4, 3);
    // Differences 100, 0 and 100 per channel, 200 summed.
    FillWorld(incoming, P8(100, 100, 100, 255));
    SecondInput second;
    second.world = &incoming;
    second.Attach(*effect);
    const Pixel outgoing = P8(0, 100, 200, 255);
    const Pixel revealed = P8(100, 100, 100, 255);
    harness->Set(kMixBackSlopeId, 100);  // a hard threshold
    struct Case {
        int32_t mode, order;
        float percent;
        Pixel want;
    };
    const Case cases[] = {
        // "Incoming on Top": the outgoing clip at 0 %, the reveal at 100 %.
        {kRGBCombined, kIncomingOnTop, 0, outgoing},
        {kRGBCombined, kIncomingOnTop, 100, revealed},
        {kRGBIndependent, kIncomingOnTop, 100, revealed},
        // At 30 % a channel's limit (77) lies below its difference (100),
        // the summed limit (230) above the sum (200).
        {kRGBIndependent, kIncomingOnTop, 30, outgoing},
        {kRGBCombined, kIncomingOnTop, 30, revealed},
        {kRGBIndependent, kIncomingOnTop, 50, revealed},
        // "Outgoing on Top" the other way round.
        {kRGBCombined, kOutgoingOnTop, 0, outgoing},
        {kRGBCombined, kOutgoingOnTop, 100, revealed},
        {kRGBIndependent, kOutgoingOnTop, 70, revealed},
        {kRGBCombined, kOutgoingOnTop, 70, outgoing},
    };
    for (const Case& c : cases) {
        harness->Set(kBlendModeId, c.mode);
        harness->Set(kBlendOrderId, c.order);
        EXPECT_EQ(RenderOne(outgoing, c.percent), c.want) << c.mode << " " << c.order << " " << c.percent;
        // A host that renders in place (one world for the outgoing clip and
        // the output) gets the same picture: no clip is overwritten before
        // it is compared.
        PixWorld inPlace(4, 3);
        FillWorld(inPlace, outgoing);
        ASSERT_EQ(harness->Render(inPlace, inPlace), 0);
        EXPECT_EQ(PixelAt(inPlace, 2, 1), c.want) << "in place " << c.mode << " " << c.order << " " << c.percent;
    }
    // Without a reveal the outgoing clip stays ("Incoming on Top") or
    // everything turns transparent ("Outgoing on Top").
    second.world = nullptr;
    harness->Set(kBlendOrderId, kIncomingOnTop);
    EXPECT_EQ(RenderOne(outgoing, 60), outgoing);
    harness->Set(kBlendOrderId, kOutgoingOnTop);
    EXPECT_EQ(RenderOne(outgoing, 60).a, 0);
}

// The render gives the bytes of MixPixMaps (one processor, the portable
// path) of the clip on top against the other one: random colours and
// alphas (clear and opaque pixels among them), widths with and without a
// tail after the vector steps, either order and measure, soft and hard
// slopes, on every kernel path, for 1, 3 and 9 processors, on top-down and
// bottom-up worlds.
TEST_F(KIV_SUITE(DissolveRender), DifferenceWipeGivesTheBytesOfTheLimitedDifference) {
    using namespace BlendWipeFilterNS;
    Make<BlendWipeFilter>();
    SecondInput second;
    second.Attach(*effect);
    uint32_t seed = 99;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    struct Case {
        int32_t mode, order;
        float percent, slope;
    };
    const Case cases[] = {
        {kRGBCombined, kIncomingOnTop, 50, 50},   {kRGBIndependent, kIncomingOnTop, 35, 10},
        {kRGBCombined, kOutgoingOnTop, 70, 100},  {kRGBIndependent, kOutgoingOnTop, 50, 50},
        {kRGBIndependent, kIncomingOnTop, 90, 0},
    };
    for (const int32_t width : {37, 203})
        for (const bool bottomUp : {false, true}) {
            constexpr int32_t kH = 29;
            PixWorld outgoing(width, kH), incoming(width, kH), want(width, kH), got(width, kH);
            for (PixWorld* w : {&outgoing, &incoming}) {
                w->SetBottomUp(bottomUp);
                for (int32_t y = 0; y < kH; ++y)
                    for (int32_t x = 0; x < width; ++x) {
                        const uint32_t v = next();
                        const Channel a =
                            v % 4 == 0 ? Channel(0) : v % 4 == 1 ? Channel(kWhite) : Channel(v % (kWhite + 1));
                        w->GetRow(y).row[x] = Pixel{Channel(next() % (kWhite + 1)), Channel(next() % (kWhite + 1)),
                                                    Channel(next() % (kWhite + 1)), a};
                    }
            }
            got.SetBottomUp(bottomUp);
            second.world = &incoming;
            for (const Case& c : cases) {
                harness->Set(kBlendModeId, c.mode);
                harness->Set(kBlendOrderId, c.order);
                harness->Set(kMixBackSlopeId, c.slope);
                harness->Set(kPercentDoneId, c.percent);
                const float limit = c.percent * 0.01f * 255.0f;
                const float slope = std::max(c.slope * 0.01f, 0.001f);
                const bool combined = c.mode == kRGBCombined;
                {
                    kivsimd::ScopedKernelPath portable{kivsimd::KernelPath::kPortable};
                    SetProcessorCountOverride(1);
                    if (c.order == kOutgoingOnTop)
                        MixPixMaps(incoming, outgoing, want, 255.0f - limit, slope, combined, nullptr);
                    else
                        MixPixMaps(outgoing, incoming, want, limit, slope, combined, nullptr);
                }
                for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                    kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                    for (const int32_t processors : {1, 3, 9}) {
                        SetProcessorCountOverride(processors);
                        FillWorld(got, P8(1, 2, 3, 4));
                        ASSERT_EQ(harness->Render(outgoing, got), 0);
                        for (int32_t y = 0; y < kH; ++y)
                            for (int32_t x = 0; x < width; ++x)
                                ASSERT_EQ(PixelAt(got, x, y), PixelAt(want, x, y))
                                    << "width " << width << (bottomUp ? " bottom-up" : "") << " mode " << c.mode
                                    << " order " << c.order << " at " << c.percent << " % slope " << c.slope
                                    << ", path " << path << ", " << processors << " processors, at " << x << ", "
                                    << y;
                    }
                }
            }
        }
    SetProcessorCountOverride(0);
}

// The mixer's rows (RGB Dissolve) and the compositor's row slices (Super
// Dissolve; Blur Dissolve's Hard Light mix) give on 3 and 9 processors the
// bytes of one processor, on top-down and bottom-up worlds.
TEST_F(KIV_SUITE(DissolveRender), MixerAndCompositorRowsDoNotDependOnTheThreads) {
    enum Kind { kRGB, kSuper, kBlurHardLight };
    struct Case {
        Kind kind;
        int32_t mode;
        float percent;
    };
    const Case cases[] = {{kRGB, 0, 30},   {kRGB, 0, 50},    {kSuper, -1, 50}, {kSuper, 16, 35},
                          {kSuper, 3, 80}, {kBlurHardLight, 16, 40}};
    for (const Case& c : cases)
        for (const bool bottomUp : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " mode " << c.mode << " at " << c.percent
                                            << (bottomUp ? " %, bottom-up" : " %"));
            if (c.kind == kRGB) Make<RGBDissolveFilterNS::RGBDissolveFilter>();
            else if (c.kind == kSuper) Make<SuperDissolveFilterNS::SuperDissolveFilter>();
            else Make<BlurDissolveFilterNS::BlurDissolveFilter>();
            if (c.kind == kSuper && c.mode >= 0) harness->Set(SuperDissolveFilterNS::kApplyModeId, c.mode);
            if (c.kind == kBlurHardLight) harness->Set(kDissolveApplyModeId, c.mode);
            harness->Set(kPercentDoneId, c.percent);
            PixWorld source = RandomWorld(37, 29, 21), incoming = RandomWorld(37, 29, 22);
            PixWorld one(37, 29), many(37, 29);
            for (PixWorld* w : {&source, &incoming, &one, &many}) w->SetBottomUp(bottomUp);
            SecondInput second;
            second.world = &incoming;
            second.Attach(*effect);
            SetProcessorCountOverride(1);
            ASSERT_EQ(harness->Render(source, one), 0);
            for (const int32_t processors : {3, 9}) {
                SetProcessorCountOverride(processors);
                FillWorld(many, Pixel{1, 2, 3, 4});
                ASSERT_EQ(harness->Render(source, many), 0);
                ExpectSameWorlds(many, one);
            }
        }
    SetProcessorCountOverride(0);
}

TEST_F(KIV_SUITE(DissolveRender), DifferenceWipePreviewIsDrawnOverTheOutgoingClip) {
    using namespace BlendWipeFilterNS;
    Make<BlendWipeFilter>();
    harness->Set(kAnimationModeId, 0);
    harness->Set(kViewEaseCurveId, 1);
    PixWorld source(40, 30), output(40, 30), expected(40, 30);
    FillWorld(source, P8(200, 150, 100, 255));
    FillWorld(output, P8(1, 2, 3, 4));  // what the host's output held
    ASSERT_EQ(harness->Render(source, output), 0);
    expected.CopyFrom(source);
    ASSERT_TRUE(static_cast<BlendWipeFilter&>(*effect).GetWipeHelper().DrawEaseCurve(expected));
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(PixelAt(output, x, y), PixelAt(expected, x, y)) << x << ", " << y;
}

// The value a layer filter left in the key frame for the renderer.
float Written(FilterShell& shell, int32_t id) { return shell.ReadParamFloat(id); }

TEST_F(KIV_SUITE(DissolveRender), BlurDissolveScalesTheStrengthsByTheLayerAmount) {
    using namespace BlurDissolveFilterNS;
    Make<BlurDissolveFilter>();
    harness->Set(kDissolveApplyModeId, 0);
    // "Source and Reveal" at D = 0.5: amount 1, 100 x 50 / 100.
    RenderOne(P8(90, 90, 90, 255), 50);
    EXPECT_FLOAT_EQ(Written(*effect, KIVBlurFilterNS::kHorizontalId), 50.0f);
    // "Dissolve" at D = 0.25: the mix at amount 0.5.
    harness->Set(kFilterImageId, kFilterDissolve);
    harness->Set(KIVBlurFilterNS::kVerticalId, 40);
    RenderOne(P8(90, 90, 90, 255), 25);
    EXPECT_FLOAT_EQ(Written(*effect, KIVBlurFilterNS::kHorizontalId), 25.0f);
    EXPECT_FLOAT_EQ(Written(*effect, KIVBlurFilterNS::kVerticalId), 10.0f);

    // An edge is softened; with "Blur Mix w Orig." 100 it stays sharp and
    // the render is the plain dissolve.
    harness->Set(kFilterImageId, kFilterSourceLayer);
    PixWorld source(16, 4), output(16, 4), plain(16, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 16; ++x) source.GetRow(y).row[x] = x < 8 ? P8(0, 0, 0, 255) : P8(255, 255, 255, 255);
    harness->Set(kPercentDoneId, 40);
    ASSERT_EQ(harness->Render(source, output), 0);
    EXPECT_GT(PixelAt(output, 7, 1).r, 0);
    EXPECT_LT(PixelAt(output, 8, 1).r, C8(255));
    harness->Set(kMixWithOriginalId, 100);
    ASSERT_EQ(harness->Render(source, output), 0);
    MixDissolveSettings normal;
    normal.applyMode = 0;
    MixDissolve(nullptr, source, nullptr, plain, 0.4f, normal);
    for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(PixelAt(output, x, 2), PixelAt(plain, x, 2)) << x;
}

// "Source and Reveal" through "Hard Light": each layer blurred as the Blur
// effect blurs it at the layer's strength, then the mix of the two (the
// outgoing layer is filtered straight into the output, whatever the output
// held before), at full and at partial opacity of the outgoing layer.
TEST_F(KIV_SUITE(DissolveRender), BlurDissolveMixesTheLayersBlurredAsTheBlurEffect) {
    using namespace BlurDissolveFilterNS;
    Make<BlurDissolveFilter>();
    PixWorld source = RandomWorld(41, 29, 5), incoming = RandomWorld(41, 29, 6);
    SecondInput second;
    second.world = &incoming;
    second.Attach(*effect);
    KIVBlurFilterNS::BlurFilter blurEffect;
    EffectHarness blur(blurEffect);
    blur.Set(kivblur::kBlurTypeId, kivblur::kBlurFast);
    blur.Set(kivblur::kLinkVerticalId, 0);
    const auto blurred = [&](PixWorld& layer, float strength) {
        PixWorld result(41, 29);
        blur.Set(KIVBlurFilterNS::kHorizontalId, strength);
        blur.Set(KIVBlurFilterNS::kVerticalId, strength);
        EXPECT_EQ(blur.Render(layer, result), 0);
        return result;
    };
    struct Case {
        float percent, applyMix;
    };
    for (const Case c : {Case{50, 100}, Case{25, 40}}) {
        SCOPED_TRACE(testing::Message() << c.percent << " % mix " << c.applyMix);
        // "Master Blur" 50 of 100: strength 50 at amount 1 (2D, 2(1 - D)).
        const float d = c.percent * 0.01f;
        PixWorld out = blurred(source, 100.0f * d), in = blurred(incoming, 100.0f * (1.0f - d));
        PixWorld want(41, 29), output(41, 29);
        MixDissolveSettings settings;
        settings.applyMode = 16;
        settings.applyMix = c.applyMix;
        MixDissolve(nullptr, out, &in, want, d, settings);
        harness->Set(kDissolveApplyMixId, c.applyMix);
        harness->Set(kPercentDoneId, c.percent);
        FillWorld(output, Pixel{1, 2, 3, 4});
        ASSERT_EQ(harness->Render(source, output), 0);
        ExpectSameWorlds(output, want);
    }
}

// "Source and Reveal" through an apply mode, where each row of the outgoing
// layer is mixed as its blur leaves it: the bytes of each layer blurred
// whole as the Blur effect blurs it (on one processor) and MixDissolve of
// the two.  Every blur type; modes on the compositor's rows and on its
// whole-world passes (a boost), and Normal; the outgoing layer at full and at
// partial opacity; clips with alpha, opaque, or opaque but for one pixel far
// down (their blurs start over premultiplied); 1, 3 and 8
// processors, every kernel path, top-down and bottom-up worlds.
TEST_F(KIV_SUITE(DissolveRender), BlurDissolveMixedAsItsRowsAreBlurredGivesTheBytesOfWholeLayers) {
    using namespace BlurDissolveFilterNS;
    constexpr int32_t kW = 203, kH = 150;
    KIVBlurFilterNS::BlurFilter blurEffect;
    EffectHarness blur(blurEffect);
    blur.Set(kivblur::kLinkVerticalId, 0);
    struct Case {
        int32_t type, mode;
        float percent;
    };
    // Percents whose strengths the Blur effect's fixed-point sliders hold
    // exactly.
    const Case cases[] = {{kivblur::kBlurFast, 16, 50},     {kivblur::kBlurFast, 16, 75}, {kivblur::kBlurFast, 3, 25},
                          {kivblur::kBlurBox, 16, 50},      {kivblur::kBlurGaussian, 26, 75},
                          {kivblur::kBlurFast, 21, 50},     {kivblur::kBlurFast, 0, 50}};
    enum Incoming { kSoft, kOpaque, kClearLate };
    int32_t checked = 0;
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        for (const bool bottomUp : {false, true}) {
            if (bottomUp && path > 0) continue;
            for (const Case& c : cases)
                for (const Incoming kind : {kSoft, kOpaque, kClearLate}) {
                    PixWorld source = RandomWorld(kW, kH, 11), incoming = RandomWorld(kW, kH, 12);
                    for (PixWorld* w : {&source, &incoming}) {
                        if (kind == kSoft) continue;
                        for (int32_t y = 0; y < kH; ++y)
                            for (int32_t x = 0; x < kW; ++x) w->GetRow(y).row[x].a = Channel(kWhite);
                        if (kind == kClearLate) w->GetRow(kH - 5).row[77].a = 0;
                    }
                    PixWorld want(kW, kH), output(kW, kH);
                    for (PixWorld* w : {&source, &incoming, &want, &output}) w->SetBottomUp(bottomUp);
                    // Each layer at its strength as the dissolve sets it
                    // ("Master Blur" 50 of "Horizontal" 20, "Vertical" 12).
                    const DissolveTiming timing = ComputeDissolveTiming(c.percent * 0.01f, 0.0f, kFilterSourceAndReveal);
                    const auto blurred = [&](PixWorld& layer, float x) {
                        PixWorld result(kW, kH);
                        result.SetBottomUp(bottomUp);
                        blur.Set(kivblur::kBlurTypeId, c.type);
                        blur.Set(KIVBlurFilterNS::kHorizontalId, float(double(20.0f * 50.0f * x) * 0.01));
                        blur.Set(KIVBlurFilterNS::kVerticalId, float(double(12.0f * 50.0f * x) * 0.01));
                        EXPECT_EQ(blur.Render(layer, result), 0);
                        return result;
                    };
                    SetProcessorCountOverride(1);
                    PixWorld out = blurred(source, 2.0f * timing.filter), in = blurred(incoming, 2.0f * (1.0f - timing.filter));
                    MixDissolveSettings settings;
                    settings.applyMode = c.mode;
                    MixDissolve(nullptr, out, &in, want, timing.dissolve, settings);
                    for (const int32_t processors : {1, 3, 8}) {
                        SCOPED_TRACE(testing::Message()
                                     << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " type " << c.type
                                     << " mode " << c.mode << " at " << c.percent << " %, incoming " << int(kind)
                                     << ", " << processors << " processors" << (bottomUp ? ", bottom-up" : ""));
                        Make<BlurDissolveFilter>();
                        harness->Set(kivblur::kBlurTypeId, c.type);
                        harness->Set(KIVBlurFilterNS::kHorizontalId, 20);
                        harness->Set(KIVBlurFilterNS::kVerticalId, 12);
                        harness->Set(kDissolveApplyModeId, c.mode);
                        harness->Set(kPercentDoneId, c.percent);
                        SecondInput second;
                        second.world = &incoming;
                        second.Attach(*effect);
                        SetProcessorCountOverride(processors);
                        FillWorld(output, Pixel{1, 2, 3, 4});
                        ASSERT_EQ(harness->Render(source, output), 0);
                        ExpectSameWorlds(output, want);
                        if (HasFatalFailure()) {
                            SetProcessorCountOverride(0);
                            return;
                        }
                        ++checked;
                    }
                }
        }
    }
    SetProcessorCountOverride(0);
    EXPECT_GT(checked, 0);
}

// The working layers a render leaves for the next render carry nothing
// over: a frame rendered after another picture equals the same frame
// rendered first (every layer fresh), for the glow and the blur through
// each way the layers are made ("Source and Reveal", "Dissolve", a Normal
// mix), whatever the output held.
TEST_F(KIV_SUITE(DissolveRender), WorkingLayersCarryNothingToTheNextFrame) {
    enum Kind { kGlow, kBlur, kSpiral };
    struct Case {
        Kind kind;
        int32_t filterImage, applyMode;
    };
    const Case cases[] = {{kGlow, kFilterSourceAndReveal, 0},   {kGlow, kFilterDissolve, 0},
                          {kBlur, kFilterSourceAndReveal, 0},   {kBlur, kFilterSourceAndReveal, 16},
                          {kBlur, kFilterDissolve, 16},         {kSpiral, kFilterSourceAndReveal, 0},
                          {kSpiral, kFilterDissolve, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.kind == kGlow ? "glow" : c.kind == kBlur ? "blur" : "spiral") << " "
                                        << c.filterImage << " " << c.applyMode);
        if (c.kind == kGlow) Make<GlowDissolveFilterNS::GlowDissolveFilter>();
        else if (c.kind == kBlur) Make<BlurDissolveFilterNS::BlurDissolveFilter>();
        else Make<SpiralBlurDissolveFilterNS::SpiralBlurDissolveFilter>();
        harness->Set(kFilterImageId, c.filterImage);
        harness->Set(kFilterDelayId, 0);
        harness->Set(kDissolveApplyModeId, c.applyMode);
        harness->Set(kPercentDoneId, 40);
        PixWorld source = RandomWorld(23, 17, 7), incoming = RandomWorld(23, 17, 8);
        PixWorld otherSource = RandomWorld(23, 17, 9), otherIncoming = RandomWorld(23, 17, 10);
        SecondInput second;
        second.world = &incoming;
        second.Attach(*effect);
        PixWorld first(23, 17), other(23, 17), again(23, 17);
        ASSERT_EQ(harness->Render(source, first), 0);
        second.world = &otherIncoming;
        ASSERT_EQ(harness->Render(otherSource, other), 0);
        second.world = &incoming;
        FillWorld(again, Pixel{1, 2, 3, 4});
        ASSERT_EQ(harness->Render(source, again), 0);
        ExpectSameWorlds(again, first);
    }
}

TEST_F(KIV_SUITE(DissolveRender), GlowDissolveGlowsByTheAmountAndMixesBack) {
    using namespace GlowDissolveFilterNS;
    Make<GlowDissolveFilter>();
    // Grey 200 lies above the default threshold (60 %): "Add" brightens it.
    harness->Set(kFilterImageId, kFilterSourceLayer);
    harness->Set(kFilterDelayId, 0);
    const Pixel grey = P8(200, 200, 200, 255);
    const Pixel glowing = RenderOne(grey, 50);
    EXPECT_GT(glowing.r, C8(200));
    EXPECT_EQ(glowing.a, Faded(C8(255), 50.0f));
    // "Mix with Original" 100: no glow at all, the plain dissolve.
    harness->Set(kMixWithOriginalId, 100);
    EXPECT_EQ(RenderOne(grey, 50), (Pixel{C8(200), C8(200), C8(200), Faded(C8(255), 50.0f)}));
    // Below the threshold nothing glows.
    harness->Set(kMixWithOriginalId, 0);
    EXPECT_EQ(RenderOne(P8(60, 60, 60, 255), 50).r, C8(60));
}

TEST_F(KIV_SUITE(DissolveRender), SpiralBlurDissolveTurnsTheIncomingLayerTheOtherWay) {
    using namespace SpiralBlurDissolveFilterNS;
    using KIVSpiralBlurFilterNS::kSpinAmountId;
    using KIVSpiralBlurFilterNS::kZoomId;
    Make<SpiralBlurDissolveFilter>();
    harness->Set(kivblur::kKindId, 1);  // "Smear": the zoom keeps its sign
    TwoLayers layers(8, 6, P8(10, 20, 30, 255), P8(200, 100, 0, 255));
    layers.second.Attach(*effect);
    // "Source Layer" at D = 0.25: zoom 12.5, spin 90.
    harness->Set(kFilterImageId, kFilterSourceLayer);
    harness->Set(kPercentDoneId, 25);
    ASSERT_EQ(harness->Render(layers.source, layers.output), 0);
    EXPECT_FLOAT_EQ(Written(*effect, kZoomId), 12.5f);
    EXPECT_FLOAT_EQ(Written(*effect, kSpinAmountId), 90.0f);
    // "Source and Reveal": the incoming layer (filtered last) at -37.5 and
    // -270, or +270 with "Reverse Spin on Reveal".
    harness->Set(kFilterImageId, kFilterSourceAndReveal);
    ASSERT_EQ(harness->Render(layers.source, layers.output), 0);
    EXPECT_FLOAT_EQ(Written(*effect, kZoomId), -37.5f);
    EXPECT_FLOAT_EQ(Written(*effect, kSpinAmountId), -270.0f);
    harness->Set(kReverseSpinId, 1);
    ASSERT_EQ(harness->Render(layers.source, layers.output), 0);
    EXPECT_FLOAT_EQ(Written(*effect, kSpinAmountId), 270.0f);
    // "A -> B" at D = 0.5: every layer spirals around (0.55, 0.45).
    harness->Set(kPercentDoneId, 50);
    ASSERT_EQ(harness->Render(layers.source, layers.output), 0);
    EXPECT_NEAR(Written(*effect, kivblur::kCenterId), 0.55f, 1e-6f);
    EXPECT_NEAR(Written(*effect, kivblur::kCenterId + 1), 0.45f, 1e-6f);

    const Centre a{0.5f, 0.5f}, b{0.6f, 0.4f};
    for (float d : {0.0f, 0.3f, 1.0f})
        for (int32_t points : {int32_t(kAToB), int32_t(kBToA)}) {
            const Centre out = LayerCentre(points, 0, d, a, b), in = LayerCentre(points, 1, 1.0f - d, a, b);
            EXPECT_NEAR(out.x, in.x, 1e-6f);
            EXPECT_NEAR(out.y, in.y, 1e-6f);
        }
    EXPECT_FLOAT_EQ(LayerCentre(kBToA, 0, 0.0f, a, b).x, 0.6f);
    EXPECT_FLOAT_EQ(LayerCentre(kCenterBOnly, 1, 0.3f, a, b).y, 0.4f);
}

// A Spiral Blur Dissolve layer is the spiral the renderer draws from a copy
// of the layer on one processor on the portable path, mixed as the plain
// dissolve mixes: the outgoing layer into a working layer or (through an
// apply mode) straight into the output, the reveal, and the mix into the
// output; at draft and high quality, odd widths, top-down and bottom-up
// worlds, on every kernel path and on 1 and 3 processors.
TEST_F(KIV_SUITE(DissolveRender), SpiralBlurDissolveLayersAreTheSpiralOfACopy) {
    using namespace SpiralBlurDissolveFilterNS;
    using KIVSpiralBlurFilterNS::kSpinAmountId;
    using KIVSpiralBlurFilterNS::kZoomId;
    struct QualityHost : FixedTestHost {
        explicit QualityHost(int32_t q) : FixedTestHost(false), quality(q) {}
        int32_t GetQuality() override { return quality; }
        int32_t quality;
    };
    struct Case {
        int32_t filterImage, applyMode;
        float percent;
    };
    const Case cases[] = {{kFilterSourceLayer, 0, 50},
                          {kFilterSourceLayer, 16, 35},
                          {kFilterRevealLayer, 0, 60},
                          {kFilterDissolve, 0, 45}};
    constexpr int32_t kH = 23;
    int32_t checked = 0;
    for (const int32_t width : {37, 203})
        for (const bool bottomUp : {false, true})
            for (const int32_t quality : {0, 1})
                for (const Case& c : cases) {
                    SCOPED_TRACE(testing::Message() << "width " << width << (bottomUp ? " bottom-up" : "")
                                                    << " quality " << quality << " image " << c.filterImage
                                                    << " mode " << c.applyMode << " at " << c.percent << " %");
                    Make<SpiralBlurDissolveFilter>();
                    harness->host.in.quality = quality;
                    harness->Set(kFilterImageId, c.filterImage);
                    harness->Set(kFilterDelayId, 0);
                    harness->Set(kDissolveApplyModeId, c.applyMode);
                    harness->Set(kPercentDoneId, c.percent);
                    PixWorld source = RandomWorld(width, kH, 31), incoming = RandomWorld(width, kH, 32);
                    PixWorld want(width, kH), got(width, kH);
                    for (PixWorld* w : {&source, &incoming, &got}) w->SetBottomUp(bottomUp);
                    SecondInput second;
                    second.world = &incoming;
                    second.Attach(*effect);
                    // A first render leaves the strengths and the centre of
                    // the one filtered layer in the key frame.
                    ASSERT_EQ(harness->Render(source, got), 0);
                    MixDissolveSettings settings;
                    settings.applyMode = c.applyMode;
                    settings.applyMix = Written(*effect, kDissolveApplyMixId);
                    const float t = ComputeDissolveTiming(c.percent * 0.01f, 0.0f, c.filterImage).dissolve;
                    {
                        kivsimd::ScopedKernelPath portable{kivsimd::KernelPath::kPortable};
                        SetProcessorCountOverride(1);
                        QualityHost host(quality ? 2 : 1);
                        const auto spiral = [&](const PixWorld& layer) {
                            PixWorld copy(width, kH), blurred(width, kH);
                            copy.CopyFrom(layer);
                            kivblur::SpiralBlurInputs inputs;
                            inputs.kind = 0;  // "Blur", the default
                            inputs.spinDegrees = Written(*effect, kSpinAmountId);
                            inputs.zoom = Written(*effect, kZoomId);
                            inputs.centerX = Written(*effect, kivblur::kCenterId);
                            inputs.centerY = Written(*effect, kivblur::kCenterId + 1);
                            inputs.falloff = Written(*effect, kivblur::kFalloffId);
                            const kivblur::LineBlurSwitches switches = kivblur::ReadLineBlurSwitches(*effect);
                            inputs.sampling = switches.sampling;
                            inputs.strength = switches.strength;
                            inputs.strengthX4 = switches.strengthX4;
                            kivblur::SpiralBlurParams params;
                            kivblur::SpiralBlurRenderer(&host, inputs, params)
                                .Render(copy, blurred, kivblur::kSpiralSpiral, 1.0f);
                            return blurred;
                        };
                        if (c.filterImage == kFilterSourceLayer) {
                            const PixWorld blurred = spiral(source);
                            MixDissolve(nullptr, blurred, &incoming, want, t, settings);
                        } else if (c.filterImage == kFilterRevealLayer) {
                            const PixWorld blurred = spiral(incoming);
                            MixDissolve(nullptr, source, &blurred, want, t, settings);
                        } else {
                            PixWorld mixed(width, kH);
                            MixDissolve(nullptr, source, &incoming, mixed, t, settings);
                            want.CopyFrom(spiral(mixed));
                        }
                    }
                    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                        kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                        for (const int32_t processors : {1, 3}) {
                            SCOPED_TRACE(testing::Message() << "path " << path << ", " << processors << " processors");
                            SetProcessorCountOverride(processors);
                            FillWorld(got, Pixel{1, 2, 3, 4});
                            ASSERT_EQ(harness->Render(source, got), 0);
                            ExpectSameWorlds(got, want);
                            if (HasFatalFailure()) return;
                            ++checked;
                        }
                    }
                }
    SetProcessorCountOverride(0);
    EXPECT_GT(checked, 0);
}

TEST_F(KIV_SUITE(DissolveRender), VectorBlurDissolveScalesAndReversesTheLength) {
    using namespace VectorBlurDissolveFilterNS;
    using VectorBlurFilterNS::kAngularOffsetId;
    using VectorBlurFilterNS::kLengthId;
    Make<VectorBlurDissolveFilter>();
    TwoLayers layers(8, 6, P8(10, 20, 30, 255), P8(200, 100, 0, 255));
    layers.second.Attach(*effect);
    // "Dissolve" at D = 0.25: 30 x 0.5.
    harness->Set(kPercentDoneId, 25);
    ASSERT_EQ(harness->Render(layers.source, layers.output), 0);
    EXPECT_FLOAT_EQ(Written(*effect, kLengthId), 15.0f);
    // The incoming layer at 1 - D, backwards and turned.
    harness->Set(kFilterImageId, kFilterSourceAndReveal);
    harness->Set(kReverseBlurId, 1);
    harness->Set(kReverseAngleId, 1);
    ASSERT_EQ(harness->Render(layers.source, layers.output), 0);
    EXPECT_FLOAT_EQ(Written(*effect, kLengthId), -22.5f);
    EXPECT_FLOAT_EQ(Written(*effect, kAngularOffsetId), 180.0f);
}

TEST_F(KIV_SUITE(DissolveRender), TurbulentDissolveScalesItsChosenParameter) {
    using namespace TurbulentDissolveFilterNS;
    using SpotTurbulenceFilterNS::kAmplitudeId;
    using SpotTurbulenceFilterNS::kDirectionId;
    using SpotTurbulenceFilterNS::kSeedId;
    using SpotTurbulenceFilterNS::kVortexSizeId;
    Make<TurbulentDissolveFilter>();
    TwoLayers layers(8, 6, P8(10, 20, 30, 255), P8(200, 100, 0, 255));
    layers.second.Attach(*effect);
    // A new instance swirls the mix: amplitude 60 x T, T = 0.5 at D = 0.25.
    harness->Set(kPercentDoneId, 25);
    ASSERT_EQ(harness->Render(layers.source, layers.output), 0);
    EXPECT_FLOAT_EQ(Written(*effect, kAmplitudeId), 30.0f);
    EXPECT_FLOAT_EQ(Written(*effect, kVortexSizeId), 50.0f);
    harness->Set(kFilterAnimationId, kAnimateSize);
    ASSERT_EQ(harness->Render(layers.source, layers.output), 0);
    EXPECT_FLOAT_EQ(Written(*effect, kAmplitudeId), 60.0f);
    EXPECT_FLOAT_EQ(Written(*effect, kVortexSizeId), 25.0f);
    // The incoming layer: the next seed and the opposite direction.
    harness->Set(kFilterImageId, kFilterSourceAndReveal);
    harness->Set(kReverseDirectionId, 1);
    harness->Set(kFilterAnimationId, kAnimateBoth);
    ASSERT_EQ(harness->Render(layers.source, layers.output), 0);
    EXPECT_FLOAT_EQ(Written(*effect, kSeedId), 2.0f);
    EXPECT_FLOAT_EQ(Written(*effect, kDirectionId), 180.0f);
    // The incoming amount 2(1 - D) = 1.5 is held to 1: both at full.
    EXPECT_FLOAT_EQ(Written(*effect, kAmplitudeId), 60.0f);
    EXPECT_FLOAT_EQ(Written(*effect, kVortexSizeId), 50.0f);
    // The seed is taken from the control each time: no drift across renders.
    ASSERT_EQ(harness->Render(layers.source, layers.output), 0);
    EXPECT_FLOAT_EQ(Written(*effect, kSeedId), 2.0f);
}

TEST_F(KIV_SUITE(DissolveRender), WaterWavesDissolveRunsAtTheEndsUnlessItShowsTheTexture) {
    using namespace WaterWavesDissolveFilterNS;
    using WaterWavesFilterNS::kAmplitudeId;
    using WaterWavesFilterNS::kViewTextureId;
    Make<WaterWavesDissolveFilter>();
    const Pixel in = P8(30, 60, 90, 255);
    // "View Texture" off: the pipeline runs at p = 0 (amount 0, no waves)
    // and gives the outgoing clip.
    EXPECT_EQ(RenderOne(in, 0), in);
    EXPECT_FLOAT_EQ(Written(*effect, kAmplitudeId), 0.0f);
    // At D = 0.25 the mix ripples with amplitude 30 x 0.5.
    RenderOne(in, 25, false);
    EXPECT_FLOAT_EQ(Written(*effect, kAmplitudeId), 15.0f);
    // With the texture shown, p = 0 is a copy and no filter runs.
    harness->Set(kViewTextureId, 1);
    RenderOne(in, 25, false);
    EXPECT_FLOAT_EQ(Written(*effect, kAmplitudeId), 30.0f);
    harness->Set(kAmplitudeId, 12);
    EXPECT_EQ(RenderOne(in, 0), in);
    EXPECT_FLOAT_EQ(Written(*effect, kAmplitudeId), 12.0f);
}

TEST_F(KIV_SUITE(DissolveRender), SupervisionFollowsTheChoices) {
    struct Step {
        int32_t setId;
        double value;
        int32_t checkId;
        int32_t enabled;
    };
    const auto run = [this](std::initializer_list<Step> steps) {
        for (const Step& s : steps) {
            harness->Set(s.setId, s.value);
            harness->host.Prepare(*effect, kCmdUserChangedParam);
            effect->HandleUserChangedSupervisorParameter();
            EXPECT_EQ(QueuedState(*effect, s.checkId), s.enabled) << std::hex << s.checkId;
        }
    };
    {
        using namespace GlowDissolveFilterNS;
        using namespace kivglow;
        Make<GlowDissolveFilter>();
        run({{kColorsId, 0, kBasedOnId, 0}, {kColorsId, 1, kColorBId, 1},
             // "Operation Mix" follows "Glow Operation", not a filter apply mode.
             {kOperationId, 1, kOperationMixId, 1}, {kOperationId, 0, kOperationMixId, 0},
             {kAnimationModeId, 1, kPercentDoneId, 1}, {kAnimationModeId, 0, kEaseInId, 1}});
    }
    {
        using namespace BlurDissolveFilterNS;
        Make<BlurDissolveFilter>();
        run({{kFilterApplyModeId, 0, kFilterApplyMixId, 0}, {kFilterApplyModeId, 3, kFilterApplyMixId, 1},
             {kDissolveApplyModeId, 0, kDissolveApplyMixId, 0}});
    }
    {
        using namespace SpiralBlurDissolveFilterNS;
        Make<SpiralBlurDissolveFilter>();
        run({{kPointAnimationId, kCenterBOnly, kivblur::kCenterId, 0}, {kPointAnimationId, kCenterBOnly, kCenterBId, 1},
             {kivblur::kKindId, 0, kivblur::kFalloffId, 0}, {kivblur::kKindId, 1, kReverseZoomId, 1},
             {kFilterImageId, kFilterSourceLayer, kReverseSpinId, 0}});
    }
    {
        using namespace VectorBlurDissolveFilterNS;
        Make<VectorBlurDissolveFilter>();
        run({{VectorBlurFilterNS::kVectorTypeId, 0, VectorBlurFilterNS::kAngularOffsetId, 0},
             {kFilterImageId, kFilterSourceAndReveal, kReverseAngleId, 0},
             {VectorBlurFilterNS::kVectorTypeId, 3, kReverseAngleId, 1},
             {kFilterImageId, kFilterDissolve, kReverseBlurId, 0}});
    }
    {
        using namespace TurbulentDissolveFilterNS;
        Make<TurbulentDissolveFilter>();
        run({{kFilterImageId, kFilterDissolve, kIndependentSeedsId, 0},
             {kFilterImageId, kFilterSourceLayer, kReverseDirectionId, 1}});
    }
    {
        using namespace WaterWavesDissolveFilterNS;
        Make<WaterWavesDissolveFilter>();
        run({{WaterWavesFilterNS::kSpotFocusId, 5, WaterWavesFilterNS::kManualFocusId, 1},
             {WaterWavesFilterNS::kSpotFocusId, 2, WaterWavesFilterNS::kManualFocusId, 0}});
    }
}

}  // namespace
}  // namespace DissolvesTests
KIV_END_DEPTH
