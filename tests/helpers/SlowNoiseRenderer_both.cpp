// The slow-noise grain: what the amount, alpha, channel and time do, and the
// same grain on one band and on the pool.
#include <gtest/gtest.h>

#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "effects/framework/EffectHarness.h"
#include "helpers/SlowNoiseRenderer.h"

// Each test builds a flat picture, runs the grain over a copy of it and counts, channel by
// channel, the pixels that differ from the input or from a second run. Grain turns a NoiseRun into
// key frame values, a time and a host, so two runs that differ in one field show what that field
// does. The weights test alone calls SlowNoiseWeightsAt directly and needs no picture.
KIV_BEGIN_DEPTH
namespace SlowNoiseRendererTests {
namespace {

// The defaults give visible, unblurred, still grain on the pool. Tests copy a run and change
// single fields, so whatever stays unset is the same in both pictures being compared.
struct NoiseRun {
    float amount = 50, blur = 0, frequency = 0;
    int32_t channel = kNoiseRGBAMono;
    float time = 0;
    bool pool = true;
};

// Renders into a copy, so the caller's picture stays intact as the reference for Changed. Floats
// go into the key frame as their bits, while the channel goes in as a plain integer.
PixWorld Grain(const PixWorld& in, const NoiseRun& run) {
    FixedTestHost host(run.pool);
    KeyFrame keyFrame(431, &host);  // a filter id no effect uses
    keyFrame.SetValue(kNoiseAmountId, ParamFloatBits(run.amount));
    keyFrame.SetValue(kNoiseBlurId, ParamFloatBits(run.blur));
    keyFrame.SetValue(kNoiseFrequencyId, ParamFloatBits(run.frequency));
    keyFrame.SetValue(kNoiseChannelId, uint32_t(run.channel));
    PixWorld world(in.GetWidth(), in.GetHeight());
    in.CopyTo(world);
    SlowNoiseParams params(host);
    params.time = run.time;
    // The same world is both source and destination, so each run also exercises rendering in
    // place.
    SlowNoiseRenderer renderer(&host, &keyFrame, &world, &world, &params);
    EXPECT_TRUE(renderer.Render());
    return world;
}

// Red, green and blue are constant, so a difference between neighbouring pixels after a run comes
// from the grain. Columns 0 to 7 have alpha 0; from column 8 on alpha is kWhite / 2 plus 0 to 6.
PixWorld Picture(int32_t w, int32_t h) {
    PixWorld p(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            p.GetRow(y).row[x] = PixelRGBA(kWhite / 2, kWhite / 3, kWhite / 4, x < 8 ? 0 : kWhite / 2 + x % 7);
    return p;
}

// Counts pixels, not the size of the change; which is 0 for red, 1 for green, 2 for blue and 3 for
// alpha.
int32_t Changed(const PixWorld& a, const PixWorld& b, int which) {
    int32_t n = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x) {
            const Pixel p = PixelAt(a, x, y), q = PixelAt(b, x, y);
            const int32_t d[4] = {p.r - q.r, p.g - q.g, p.b - q.b, p.a - q.a};
            n += d[which] != 0;
        }
    return n;
}

TEST(KIV_SUITE(SlowNoise), WeightsCrossFade) {
    const SlowNoiseWeights w = SlowNoiseWeightsAt(0.0f);
    // This is 1 / sqrt(6): the weights 1, 2, 1, 0 have squares summing to 6, so scaling by k makes
    // the sum of squares 1. At 0.37 only the plain sum, 4k or about 1.633, is checked.
    constexpr float k = 0.4082483f;
    EXPECT_NEAR(w.w0, 1.0f * k, 1e-6);
    EXPECT_NEAR(w.w1, 2.0f * k, 1e-6);
    EXPECT_NEAR(w.w2, 1.0f * k, 1e-6);
    EXPECT_NEAR(w.w3, 0.0f, 1e-6);
    EXPECT_NEAR(w.w0 * w.w0 + w.w1 * w.w1 + w.w2 * w.w2 + w.w3 * w.w3, 1.0f, 1e-5);
    const SlowNoiseWeights h = SlowNoiseWeightsAt(0.37f);
    EXPECT_NEAR(h.w0 + h.w1 + h.w2 + h.w3, 4.0f * k, 1e-5);
}

TEST(KIV_SUITE(SlowNoise), AmountZeroAndTransparentPixelsStayAsTheyWere) {
    const PixWorld in = Picture(40, 30);
    NoiseRun none;
    none.amount = 0;
    const PixWorld same = Grain(in, none);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Changed(same, in, c), 0) << c;
    const PixWorld grain = Grain(in, NoiseRun{});
    // The picture has 32 x 30 = 960 pixels with alpha above 0, and more than 200 of them must move
    // in red.
    EXPECT_GT(Changed(grain, in, 0), 200);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(PixelAt(grain, x, y), PixelAt(in, x, y)) << x << ", " << y;
}

TEST(KIV_SUITE(SlowNoise), ChannelsPickWhatMoves) {
    const PixWorld in = Picture(32, 20);
    const struct {
        int32_t channel;
        bool r, g, b, a;
    } cases[] = {
        {kNoiseNone, false, false, false, false}, {kNoiseAlpha, false, false, false, true},
        {kNoiseRed, true, false, false, false},   {kNoiseGreen, false, true, false, false},
        {kNoiseBlue, false, false, true, false},  {kNoiseRGB, true, true, true, false},
        {kNoiseRGBMono, true, true, true, false}, {kNoiseRGBA, true, true, true, true},
        {42, false, false, false, false},
    };
    // Both directions are checked: a selected channel must move somewhere and an unselected one
    // nowhere. The unknown value 42 must act like kNoiseNone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        NoiseRun run;
        run.channel = c.channel;
        const PixWorld out = Grain(in, run);
        EXPECT_EQ(Changed(out, in, 0) > 0, c.r);
        EXPECT_EQ(Changed(out, in, 1) > 0, c.g);
        EXPECT_EQ(Changed(out, in, 2) > 0, c.b);
        EXPECT_EQ(Changed(out, in, 3) > 0, c.a);
    }
    // Mono moves the colours by one draw: red and green stay the same distance apart.
    NoiseRun mono;
    mono.channel = kNoiseRGBMono;
    const PixWorld out = Grain(in, mono);
    for (int32_t x = 8; x < 32; ++x) {
        const Pixel p = PixelAt(out, x, 5), q = PixelAt(in, x, 5);
        // A channel that ends at 0 or kWhite may have been clamped, which would make its shift
        // smaller than the draw, so such pixels are left out.
        if (p.r != 0 && p.r != kWhite && p.g != 0 && p.g != kWhite) {
            EXPECT_EQ(p.r - q.r, p.g - q.g) << x;
        }
    }
}

TEST(KIV_SUITE(SlowNoise), FrequencyZeroHoldsTheGrainAndBandsDoNotMatter) {
    const PixWorld in = Picture(50, 300);
    NoiseRun a;
    a.time = 0;
    NoiseRun b = a;
    b.time = 700;
    EXPECT_EQ(Changed(Grain(in, a), Grain(in, b), 0), 0);
    NoiseRun moving = a;
    moving.frequency = 37.5f;  // b = time x 0.01: frames 0 and 1 differ
    NoiseRun next = moving;
    next.time = 100;
    EXPECT_GT(Changed(Grain(in, moving), Grain(in, next), 0), 100);
    // Both runs use blur 3 at time 100 and differ only in the host, so all four channels must
    // match exactly over the 300 rows.
    NoiseRun single = next;
    single.pool = false;
    single.blur = 3;
    next.blur = 3;
    const PixWorld one = Grain(in, single), many = Grain(in, next);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Changed(one, many, c), 0) << c;
}

TEST(KIV_SUITE(SlowNoise), BlurSoftensTheGrain) {
    const PixWorld in = Picture(60, 40);
    NoiseRun sharp;
    NoiseRun soft = sharp;
    soft.blur = 5;
    const PixWorld a = Grain(in, sharp), b = Grain(in, soft);
    // Sums the red steps between horizontal neighbours. Starting at x = 20 keeps the comparison 12
    // columns away from the transparent strip, more than the blur of 5.
    auto roughness = [](const PixWorld& w) {
        int64_t s = 0;
        for (int32_t y = 0; y < w.GetHeight(); ++y)
            for (int32_t x = 20; x < w.GetWidth(); ++x)
                s += std::abs(int32_t(PixelAt(w, x, y).r) - int32_t(PixelAt(w, x - 1, y).r));
        return s;
    };
    // Blurring must cut the roughness to less than a third, not merely lower it.
    EXPECT_LT(roughness(b) * 3, roughness(a));
}

}  // namespace
}  // namespace SlowNoiseRendererTests
KIV_END_DEPTH
