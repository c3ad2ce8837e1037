// "KIV Noise" and "KIV Channel Noise": the channel arithmetic (documented
// wrap and clip values), the renderer's branches on fixed band splits, and
// renders through the shell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "effects/framework/EffectHarness.h"
#include "effects/image/ChannelNoise.h"
#include "effects/image/Noise.h"
#include "effects/image/NoiseRenderer.h"

// Checks the noise arithmetic first, then whole frames from the renderer, then the two effects
// that use it. The renderer tests fill a KIVNoiseParams, render with a stated number of bands and
// compare the result with the source or with another render. The band count has to be fixed
// because the random pattern depends on it as well as on seed and time. Exact values are expected
// only where the draw is given or the amount is zero; elsewhere the tests check which channels
// change, how far, and whether renders repeat.
KIV_BEGIN_DEPTH
namespace NoiseTests {
namespace {

using namespace kivnoise;

// Stops at the first differing pixel. The size is taken from a alone, so b must be at least as
// large.
bool SameWorlds(const PixWorld& a, const PixWorld& b) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (!(PixelAt(a, x, y) == PixelAt(b, x, y))) return false;
    return true;
}

// The output starts with an odd colour, so pixels the renderer fails to write do not pass for a
// copy of the source.
PixWorld Rendered(const PixWorld& source, const KIVNoiseParams& p, int32_t bands) {
    PixWorld out(source.GetWidth(), source.GetHeight());
    FillWorld(out, PixelRGBA(1, 2, 3, 4));
    KIVNoiseRenderer(nullptr, source, out, p, bands).Render();
    return out;
}

TEST(KIV_SUITE(NoiseChannel), WrapsOrClipsTheDrawnStep) {
    // u x 2A - A + 0.5 floored: u = 137.5 / 255 at 100 % is a step of +10
    // at 8 bits; at 16 bits A = 16384 and u = 17384 / 32768 gives +1000.
    const float a = 1.0f * kWhite * 0.5f;
    if constexpr (!kIs16Bit) {
        // 250 + 10 = 260 is over the top. Wrapping takes off kWhite + 1, here 256, and leaves 4;
        // clipping stops at 255.
        EXPECT_EQ(NoiseChannel(250, 137.5f / 255.0f, a, false), 4);
        EXPECT_EQ(NoiseChannel(250, 137.5f / 255.0f, a, true), 255);
        EXPECT_EQ(NoiseChannel(5, 0.0f, a, false), 134);  // 5 - 127 wraps to 134
        EXPECT_EQ(NoiseChannel(5, 0.0f, a, true), 0);
    } else {
        // The wrap length is again kWhite + 1, which is 32769 at this depth because white is 32768
        // and counts as a value.
        EXPECT_EQ(NoiseChannel(32000, 17384.0f / 32768.0f, a, false), 231);  // 33000 - 32769
        EXPECT_EQ(NoiseChannel(32000, 17384.0f / 32768.0f, a, true), 32768);
        EXPECT_EQ(NoiseChannel(5, 0.0f, a, false), 5 - 16384 + 32769);
    }
    // Amount 0: floor(0.5) = 0 whatever the draw.
    for (float u : {0.0f, 0.25f, 0.9999999f}) EXPECT_EQ(NoiseChannel(77, u, 0.0f, false), 77);
    // 200 % reaches the whole range.
    EXPECT_EQ(NoiseChannel(0, 0.9999999f, 2.0f * kWhite * 0.5f, true), kWhite);
}

TEST(KIV_SUITE(NoiseChannel), WrapUnitFoldsOutsideValues) {
    // Values outside 0 to 1 keep their fractional part, counted upwards for negative ones: -0.25
    // gives 0.75. The upper end is inside the range, so 1 stays 1, while -1 folds to 0.
    const struct {
        float in, out;
    } cases[] = {{-0.25f, 0.75f}, {1.25f, 0.25f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {-1.0f, 0.0f}, {2.5f, 0.5f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(WrapUnit(c.in), c.out) << c.in;
}

TEST(KIV_SUITE(NoiseRenderer), ZeroAmountsAndSeparatorsGiveTheSource) {
    const PixWorld src = RampWorld(37, 41);
    KIVNoiseParams channel;  // Channel Noise, every amount 0
    channel.independent = true;
    EXPECT_TRUE(SameWorlds(Rendered(src, channel, 3), src));
    KIVNoiseParams noise;
    noise.singleAmount = 1;
    // The amount is well above zero, so an unchanged frame shows that the item was ignored and not
    // that there was no noise to add. Besides the separators, 17 and -1 stand for values that are
    // no item at all.
    noise.red = 1.5f;
    for (int32_t item : {int32_t(kItemSeparator1), int32_t(kItemSeparator2), 17, -1}) {
        noise.channels = item;
        EXPECT_TRUE(SameWorlds(Rendered(src, noise, 2), src)) << item;
    }
    // Now the reverse: real items with a zero amount.
    noise.red = 0.0f;
    for (int32_t item : {kItemRGBA, kItemRGB, kItemRed, kItemAlpha}) {
        noise.channels = item;
        EXPECT_TRUE(SameWorlds(Rendered(src, noise, 2), src)) << item;
    }
}

TEST(KIV_SUITE(NoiseRenderer), ItemsTouchOnlyTheirChannels) {
    const PixWorld src = RampWorld(33, 20);
    KIVNoiseParams p;
    // With singleAmount set, red is the amount for whichever item is chosen, which is why green,
    // blue and alpha can change below with only red filled in.
    p.singleAmount = 1;
    p.red = 0.8f;
    p.seed = 17;
    const struct {
        int32_t item;
        bool r, g, b, a;  // may change
    } cases[] = {{kItemRed, true, false, false, false},  {kItemGreen, false, true, false, false},
                 {kItemBlue, false, false, true, false}, {kItemAlpha, false, false, false, true},
                 {kItemRGB, true, true, true, false},    {kItemHLS, true, true, true, false},
                 {kItemLuminance, true, true, true, false}};
    for (const auto& c : cases) {
        p.channels = c.item;
        const PixWorld out = Rendered(src, p, 1);
        // Differences are gathered over the whole frame because a single pixel may draw a step of
        // zero. The final comparison works both ways: a listed channel must change somewhere, and
        // the others nowhere.
        bool changed[4] = {};
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 33; ++x) {
                const Pixel s = PixelAt(src, x, y), o = PixelAt(out, x, y);
                changed[0] |= s.r != o.r;
                changed[1] |= s.g != o.g;
                changed[2] |= s.b != o.b;
                changed[3] |= s.a != o.a;
            }
        EXPECT_EQ(changed[0], c.r) << c.item;
        EXPECT_EQ(changed[1], c.g) << c.item;
        EXPECT_EQ(changed[2], c.b) << c.item;
        EXPECT_EQ(changed[3], c.a) << c.item;
    }
}

TEST(KIV_SUITE(NoiseRenderer), PatternFollowsSeedTimeAndBands) {
    const PixWorld src = RampWorld(40, 64);
    KIVNoiseParams p;
    p.red = p.green = p.blue = p.alpha = 0.5f;
    p.independent = true;
    p.seed = 3;
    p.time = 100;
    const PixWorld a = Rendered(src, p, 4);
    // The same settings and the same four bands must repeat the frame exactly; the checks after it
    // alter one thing at a time.
    EXPECT_TRUE(SameWorlds(Rendered(src, p, 4), a));
    EXPECT_FALSE(SameWorlds(Rendered(src, p, 1), a));  // the pattern follows the band split
    p.time = 101;
    EXPECT_FALSE(SameWorlds(Rendered(src, p, 4), a));
    // Seed + time + 10 is what seeds: seed 4 at time 100 equals seed 3 at 101.
    p.seed = 4;
    p.time = 100;
    // Both sides sum to 114: 4 + 100 + 10 and 3 + 101 + 10. The lambda changes a copy, so p keeps
    // its own seed and time.
    EXPECT_TRUE(SameWorlds(Rendered(src, p, 4), Rendered(src, [&] { auto q = p; q.seed = 3; q.time = 101; return q; }(), 4)));
}

TEST(KIV_SUITE(NoiseRenderer), StepsStayInsideTheHalfRange) {
    // Grey 128 with 50 % noise: every step within +-(white / 4), spread on
    // both sides, one shared draw moving all three colours alike.
    PixWorld src(64, 32);
    // Starting from the middle leaves room on both sides. At 8 bits the base is 127 and the step
    // at most 64 either way, so nothing wraps and the difference from the base is the step itself.
    const int32_t mid = kWhite / 2;
    FillWorld(src, PixelRGBA(mid, mid, mid, kWhite));
    KIVNoiseParams p;
    // Alpha and independent keep their defaults, so alpha must stay at white and the three colours
    // must share one draw.
    p.red = p.green = p.blue = 0.5f;
    const PixWorld out = Rendered(src, p, 2);
    int32_t lo = 0, hi = 0;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const Pixel o = PixelAt(out, x, y);
            const int32_t d = int32_t(o.r) - mid;
            ASSERT_LE(std::abs(d), kWhite / 4 + 1);
            ASSERT_EQ(o.g, o.r);
            ASSERT_EQ(o.b, o.r);
            ASSERT_EQ(o.a, kWhite);
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
    // Over 2048 pixels the extremes should come near the ends of the range. Passing a fifth of
    // white, 51 at 8 bits, rules out steps that are far too small or all of one sign.
    EXPECT_LT(lo, -kWhite / 5);
    EXPECT_GT(hi, kWhite / 5);
}

TEST(KIV_SUITE(NoiseRenderer), ZeroAmountInTheColourModelsKeepsGreys) {
    // Greys survive the HLS and YIQ round trips unchanged at amount 0.
    PixWorld src(16, 4);
    for (int32_t x = 0; x < 16; ++x)
        for (int32_t y = 0; y < 4; ++y) src.GetRow(y).row[x] = PixelRGBA(x * kWhite / 15, x * kWhite / 15, x * kWhite / 15, 99);
    KIVNoiseParams p;
    p.singleAmount = 1;
    p.channels = kItemHLS;
    EXPECT_TRUE(SameWorlds(Rendered(src, p, 1), src));
    // YIQ: the grey comes back within the truncation of the conversion.
    p.channels = kItemYIQ;
    const PixWorld out = Rendered(src, p, 1);
    // Row 0 is enough here because the four rows hold the same greys and the amount is zero.
    for (int32_t x = 0; x < 16; ++x) {
        const Pixel o = PixelAt(out, x, 0), s = PixelAt(src, x, 0);
        EXPECT_LE(std::abs(int32_t(o.r) - int32_t(s.r)), 1) << x;
        EXPECT_EQ(o.a, 99);
    }
}

TEST(KIV_SUITE(NoiseEffect), RendersThroughTheShell) {
    const PixWorld src = RampWorld(24, 18);
    {
        ChannelNoiseFilterNS::ChannelNoiseFilter fx;
        EffectHarness h{fx};
        PixWorld in(24, 18), out(24, 18);
        in.CopyFrom(src);
        ASSERT_EQ(h.Render(in, out), 0);
        EXPECT_TRUE(SameWorlds(out, src));  // all amounts 0
        // Only green gets an amount, so the other three channels must match the source exactly
        // while green has to differ somewhere.
        h.Set(kGreenNoiseId, 100.0);
        ASSERT_EQ(h.Render(in, out), 0);
        bool green = false;
        for (int32_t y = 0; y < 18; ++y)
            for (int32_t x = 0; x < 24; ++x) {
                const Pixel s = PixelAt(src, x, y), o = PixelAt(out, x, y);
                ASSERT_EQ(o.r, s.r);
                ASSERT_EQ(o.b, s.b);
                ASSERT_EQ(o.a, s.a);
                green |= o.g != s.g;
            }
        EXPECT_TRUE(green);
        EXPECT_EQ(fx.GetOutFlags(), 4u);
        EXPECT_EQ(fx.GetParamCount(), 84);
    }
    {
        NoiseFilterNS::NoiseFilter fx;
        EffectHarness h{fx};
        EXPECT_EQ(fx.GetParamCount(), 82);
        PixWorld in(24, 18), out(24, 18);
        in.CopyFrom(src);
        // The noise amount stays at 150 for the rest of this block, so each match with the source
        // below has to come from another setting.
        h.Set(kRedNoiseId, 150.0);
        h.Set(kMixWithOriginalId, 100.0);  // the whole source mixed back
        ASSERT_EQ(h.Render(in, out), 0);
        EXPECT_TRUE(SameWorlds(out, src));
        // The mix goes back to 0 first; otherwise it would restore the source by itself and the
        // separator would prove nothing.
        h.Set(kMixWithOriginalId, 0.0);
        h.Set(kChannelsId, kItemSeparator1);
        // The output still equals the source from the render before, so it is overwritten to make
        // sure that this render writes it.
        FillWorld(out, PixelRGBA(1, 2, 3, 4));
        ASSERT_EQ(h.Render(in, out), 0);
        EXPECT_TRUE(SameWorlds(out, src));
    }
}

}  // namespace
}  // namespace NoiseTests
KIV_END_DEPTH
