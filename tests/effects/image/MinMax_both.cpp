// "KIV MinMax": the sliding extreme against a plain search, the windows of
// fractional radii, the documented white square, opening and closing, the
// threshold and deviation step and renders through the shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "effects/framework/EffectHarness.h"
#include "effects/image/MinMax.h"
#include "effects/image/MinMaxRenderer.h"
#include "platform/KernelPath.h"

// Checks the minimum and maximum filter at three levels: the line and window helpers, the
// renderer, and the whole effect run through a harness. Most expected values come from a second
// route to the same frame, such as a plain search, a one-band render, the separate passes or
// another kernel path; the rest are small fixtures worked out by hand. Renderer tests build their
// windows with SetUpWindow and pass them in the settings, while effect tests set parameters by id,
// and those values stay in force for later renders of the same run. Values scale with kWhite or
// branch on kIs16Bit, so one source serves both channel depths.
KIV_BEGIN_DEPTH
namespace MinMaxTests {
namespace {

using namespace kivminmax;
using namespace MinMaxFilterNS;

TEST(KIV_SUITE(MinMaxLine), SlidingExtremeEqualsAPlainSearch) {
    // The seed is fixed and the unsigned arithmetic wraps, so a failing case repeats exactly on
    // the next run.
    uint32_t v = 99;
    for (int32_t lanes : {1, 4, 7})
        for (int32_t window : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 40})
            for (bool maximum : {false, true}) {
                const int32_t count = 53;
                // A window reads ahead from its first sample, so count results need count + window
                // - 1 samples per lane: 53 results at window 40 take 92. Lanes are interleaved,
                // hence the multiplication.
                std::vector<Channel> in(size_t(count + window - 1) * lanes), work, out(size_t(count) * lanes);
                for (Channel& c : in) c = Channel((v = v * 1664525u + 1013904223u) >> 16 & kWhite);
                // SlidingExtreme takes a writable pointer, so it gets a copy and the plain search
                // below reads the untouched input.
                work = in;
                SlidingExtreme(work.data(), count, window, lanes, maximum, out.data());
                for (int32_t i = 0; i < count; ++i)
                    for (int32_t l = 0; l < lanes; ++l) {
                        // Sample i of lane l sits at i * lanes + l, and the next sample of that
                        // lane is lanes entries further on. Starting from the first sample instead
                        // of a constant makes window 1 return the input itself.
                        Channel e = in[size_t(i) * lanes + l];
                        for (int32_t k = 1; k < window; ++k) {
                            const Channel c = in[size_t(i + k) * lanes + l];
                            e = maximum ? std::max(e, c) : std::min(e, c);
                        }
                        ASSERT_EQ(out[size_t(i) * lanes + l], e) << lanes << " " << window << " " << i;
                    }
            }
}

TEST(KIV_SUITE(MinMaxWindow), RadiiBecomeOddWindows) {
    // Without smoothing the radius is rounded and doubled plus one: 2.5 goes to 3 and gives 7, 2.4
    // goes to 2 and gives 5. With smoothing 2.5 keeps both neighbours, windows 5 and 7, with
    // fraction 0.5 between them. A radius of 60 is cut to 21 for lengths 20 and 21 alike, so the
    // window stays odd and may exceed an even length by one.
    const struct {
        float radius;
        int32_t length;
        bool smoother;
        int32_t size, interpSize;
        bool interpolate;
        float fraction;
    } cases[] = {
        {0.0f, 100, false, 1, 1, false, 0.0f},  {2.5f, 100, false, 7, 7, false, 0.0f},
        {2.5f, 100, true, 5, 7, true, 0.5f},    {2.4f, 100, false, 5, 5, false, 0.0f},
        {3.0f, 100, true, 7, 7, false, 0.0f},   {60.0f, 20, false, 21, 21, false, 0.0f},
        {60.0f, 21, false, 21, 21, false, 0.0f}, {9.5f, 20, true, 19, 19, false, 0.5f},
    };
    for (const auto& c : cases) {
        const MinMaxWindow w = SetUpWindow(c.radius, c.length, c.smoother);
        EXPECT_EQ(w.size, c.size) << c.radius;
        EXPECT_EQ(w.interpSize, c.interpSize) << c.radius;
        EXPECT_EQ(w.interpolate, c.interpolate) << c.radius;
        // The fraction is compared only where two windows are blended. The last row's 0.5 is
        // therefore listed but not checked: at radius 9.5 in a length of 20 both windows are 19
        // and no blend is expected.
        if (c.interpolate) {
            EXPECT_FLOAT_EQ(w.fraction, c.fraction);
        }
    }
}

// Gives a flat frame with one differing pixel. The position must lie inside the frame, because the
// row is indexed directly.
PixWorld DotWorld(int32_t w, int32_t h, const Pixel& back, const Pixel& dot, int32_t x, int32_t y) {
    PixWorld p(w, h);
    FillWorld(p, back);
    p.GetRow(y).row[x] = dot;
    return p;
}

// Keeps an effect and its harness together so that several renders can build on the same
// parameters. The effect must be declared before the harness, which is constructed with it;
// members are initialised in declaration order.
struct MinMaxRun {
    MinMaxFilter fx;
    EffectHarness h{fx};
    PixWorld Render(const PixWorld& src) {
        PixWorld in(src.GetWidth(), src.GetHeight()), out(src.GetWidth(), src.GetHeight());
        in.CopyFrom(src);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and will not compile
        // in a function that returns a frame.
        EXPECT_EQ(h.Render(in, out), 0);
        return out;
    }
};

// Only the radius is set here, so the test also relies on the defaults: the operation is the
// maximum and the vertical radius follows the horizontal one. That is why a single parameter grows
// a square and not a row.
TEST(KIV_SUITE(MinMaxEffect), MaximumOfRadius2_5GrowsAWhitePixelTo7x7) {
    const Pixel black = PixelRGBA(0, 0, 0, kWhite), white = PixelRGBA(kWhite, kWhite, kWhite, kWhite);
    MinMaxRun run;
    run.h.Set(kHorizontalRadiusId, 2.5);
    const PixWorld out = run.Render(DotWorld(15, 13, black, white, 7, 6));
    for (int32_t y = 0; y < 13; ++y)
        for (int32_t x = 0; x < 15; ++x) {
            const bool inside = std::abs(x - 7) <= 3 && std::abs(y - 6) <= 3;
            ASSERT_EQ(PixelAt(out, x, y), inside ? white : black) << x << "," << y;
        }
    // Smoother: the ring between radius 2 and 3 takes half of white.
    run.h.Set(kSmootherId, 1);
    // The windows are now 5 and 7, reaching 2 and 3 pixels. At (9, 8) both reach the dot, so it is
    // white; at (10, 6), three columns away, only the wider one does; at (11, 6) neither does.
    const PixWorld soft = run.Render(DotWorld(15, 13, black, white, 7, 6));
    EXPECT_EQ(PixelAt(soft, 7, 6), white);
    EXPECT_EQ(PixelAt(soft, 9, 8), white);
    // The fraction 0.5 is 512 in steps of 1/1024 and the product is truncated: 512 x 255 >> 10 is
    // 127 at 8 bits, not 128.
    const Channel half = Channel((512 * kWhite) >> 10);
    EXPECT_EQ(PixelAt(soft, 10, 6), PixelRGBA(half, half, half, kWhite));
    EXPECT_EQ(PixelAt(soft, 11, 6), black);
}

TEST(KIV_SUITE(MinMaxEffect), OpeningAndClosingRemoveSmallDetails) {
    // The background lies between black and white so that either kind of dot stands out from it.
    const Pixel grey = PixelRGBA(kWhite / 2, kWhite / 2, kWhite / 2, kWhite);
    const Pixel white = PixelRGBA(kWhite, kWhite, kWhite, kWhite), black = PixelRGBA(0, 0, 0, kWhite);
    for (int32_t op : {kMinimumThenMaximum, kMaximumThenMinimum}) {
        // A new run for each operation puts the vertical link back to its default, which the end
        // of the loop body switches off.
        MinMaxRun run;
        run.h.Set(kOperationId, op);
        run.h.Set(kHorizontalRadiusId, 1.0);
        // The dot must suit the order. Minimum first swallows a white dot in its grey neighbours
        // and the maximum then finds only grey; a black dot needs the maximum first.
        const Pixel dot = op == kMinimumThenMaximum ? white : black;
        const PixWorld out = run.Render(DotWorld(11, 9, grey, dot, 5, 4));
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 11; ++x) ASSERT_EQ(PixelAt(out, x, y), grey) << op << " " << x << "," << y;
        // One direction only (vertical radius 0): the dot goes as well.
        run.h.Set(kLinkVerticalId, 0);
        const PixWorld rows = run.Render(DotWorld(11, 9, grey, dot, 5, 4));
        EXPECT_EQ(PixelAt(rows, 5, 4), grey);
    }
}

TEST(KIV_SUITE(MinMaxEffect), ChannelsBandsAndCopies) {
    const PixWorld src = RampWorld(29, 23);
    MinMaxRun run;
    // Radius 0: a copy.
    const PixWorld copy = run.Render(src);
    for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 29; ++x) ASSERT_EQ(PixelAt(copy, x, y), PixelAt(src, x, y));
    // The radius stays at 3 for the next three renders, which differ only in the channel choice.
    run.h.Set(kHorizontalRadiusId, 3.0);
    run.h.Set(kChannelId, kChannelAlpha);
    const PixWorld alpha = run.Render(src);
    run.h.Set(kChannelId, kChannelRGB);
    const PixWorld rgb = run.Render(src);
    run.h.Set(kChannelId, kChannelRGBA);
    const PixWorld all = run.Render(src);
    for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 29; ++x) {
            // The RGBA render is the reference for filtered values: the alpha render must take its
            // alpha from it and its colours from the source, the RGB render the other way round.
            const Pixel s = PixelAt(src, x, y), a = PixelAt(alpha, x, y), c = PixelAt(rgb, x, y),
                        f = PixelAt(all, x, y);
            ASSERT_EQ(PixelRGBA(s.r, s.g, s.b, f.a), a);
            ASSERT_EQ(PixelRGBA(f.r, f.g, f.b, s.a), c);
        }
    // The band split does not change the frame.
    MinMaxSettings s;
    // The renderer is called directly because the band count is one of its arguments. With 23 rows
    // in 6 bands a band has about four rows, fewer than the 5 and 7 row windows of radius 2.6, so
    // results depend on rows outside their own band.
    s.operation = kMaximumThenMinimum;
    s.horizontal = SetUpWindow(4.3f, 29, true);
    s.vertical = SetUpWindow(2.6f, 23, true);
    // A frame wider than one column strip (64 pixels) as well.
    for (int32_t width : {29, 150}) {
        const PixWorld in = RampWorld(width, 23);
        // The window is set up again for each width because the frame length takes part in
        // limiting it.
        s.horizontal = SetUpWindow(4.3f, width, true);
        PixWorld one(width, 23), many(width, 23);
        MinMaxRenderer(nullptr, in, one, s, 1).Render();
        MinMaxRenderer(nullptr, in, many, s, 6).Render();
        for (int32_t y = 0; y < 23; ++y)
            for (int32_t x = 0; x < width; ++x) ASSERT_EQ(PixelAt(one, x, y), PixelAt(many, x, y)) << width;
    }
}

TEST(KIV_SUITE(MinMaxRenderer), RectanglesMatchTheSeparatePasses) {
    // Random frames (every channel value, 16-bit ones above white too) of
    // odd sizes, a column, a row and one pixel among them; windows searched
    // directly, by running extremes and by doubling, and windows longer than
    // the frame; every operation and channel choice, one band and several,
    // on each kernel path: the same bytes as the separate passes along rows
    // and columns.  The tallest window runs its tails in strips of columns.
    const auto frame = [](int32_t W, int32_t H) {
        // The seed depends on the frame size, so sizes get different content while each one
        // repeats between runs.
        uint32_t v = 7 + uint32_t(W * 31 + H);
        PixWorld f(W, H);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                // Writing the four channels through a Channel pointer stores the generator's low
                // bits as they are, which is how 16-bit values above white get in.
                Channel* c = reinterpret_cast<Channel*>(f.GetRow(y).row + x);
                for (int32_t i = 0; i < 4; ++i) c[i] = Channel((v = v * 1664525u + 1013904223u) >> 13);
            }
        return f;
    };
    // The output is filled with a known byte before rendering. The reference uses 0x00 and the
    // tested render 0xA5, so a pixel that one of them fails to write shows up as a difference. The
    // settings come by value, so switching rectangles here leaves the caller's copy alone.
    const auto render = [](const PixWorld& in, MinMaxSettings s, bool rectangles, int32_t bands, uint8_t fill) {
        PixWorld out(in.GetWidth(), in.GetHeight());
        for (int32_t y = 0; y < in.GetHeight(); ++y)
            std::memset(out.GetRow(y).row, fill, size_t(in.GetWidth()) * sizeof(Pixel));
        s.rectangles = rectangles;
        EXPECT_EQ(MinMaxRenderer(nullptr, in, out, s, bands).Render(), 0);
        return out;
    };
    const struct {
        int32_t w, h;
        std::vector<std::pair<float, float>> radii;
    } cases[] = {
        {37, 29, {{1, 1}, {2, 2}, {3, 3}, {1, 0}, {0, 2}, {2, 5}, {4, 10}, {11, 1}, {0, 20}, {40, 40}}},
        {1, 23, {{1, 1}, {0, 4}, {5, 12}}},
        {45, 1, {{2, 1}, {9, 9}}},
        {1, 1, {{1, 1}}},
        {300, 250, {{2, 125}}},
    };
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        // The chosen path has to stay in force for the reference and the tested renders, so this
        // object lives for the whole loop body.
        kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        for (const auto& c : cases) {
            const PixWorld in = frame(c.w, c.h);
            for (const auto& [h, v] : c.radii)
                for (int32_t op = kMinimum; op <= kMaximumThenMinimum; ++op)
                    for (int32_t channel = kChannelRGB; channel <= kChannelAlpha; ++channel) {
                        MinMaxSettings s;
                        s.channel = channel;
                        s.operation = op;
                        s.horizontal = SetUpWindow(h, c.w, false);
                        s.vertical = SetUpWindow(v, c.h, false);
                        // The reference uses the separate passes and one band; it is rendered once
                        // and compared with both band counts below.
                        const PixWorld plain = render(in, s, false, 1, 0x00);
                        for (int32_t bands : {1, 5}) {
                            const PixWorld fast = render(in, s, true, bands, 0xA5);
                            for (int32_t y = 0; y < c.h; ++y)
                                for (int32_t x = 0; x < c.w; ++x)
                                    ASSERT_EQ(PixelAt(fast, x, y), PixelAt(plain, x, y))
                                        << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " " << c.w << "x"
                                        << c.h << " radii " << h << "," << v << " op " << op << " channel " << channel
                                        << " bands " << bands << " at " << x << "," << y;
                        }
                    }
        }
    }
}

TEST(KIV_SUITE(MinMaxRenderer), InterpolatedWindowsAgreeOnEveryKernelPath) {
    // Fractional radii with "Enable Smoother Interpolation" (one direction,
    // both, opening and closing) blend two windows' extremes: the same bytes
    // on each kernel path, and the channels a choice leaves are the source's.
    PixWorld in(43, 31);
    uint32_t v = 5;
    for (int32_t y = 0; y < 31; ++y)
        for (int32_t x = 0; x < 43; ++x) {
            Channel* c = reinterpret_cast<Channel*>(in.GetRow(y).row + x);
            for (int32_t i = 0; i < 4; ++i) c[i] = Channel((v = v * 1664525u + 1013904223u) >> 13);
        }
    // The pairs cover a fraction in both directions, in the horizontal one only, in the vertical
    // one only, and two different fractions.
    const std::pair<float, float> radii[] = {{2.5f, 2.5f}, {1.3f, 0.0f}, {0.0f, 3.7f}, {4.25f, 1.6f}};
    for (const auto& [h, r] : radii)
        for (int32_t op = kMinimum; op <= kMaximumThenMinimum; ++op)
            for (int32_t channel = kChannelRGB; channel <= kChannelAlpha; ++channel) {
                MinMaxSettings s;
                s.channel = channel;
                s.operation = op;
                s.horizontal = SetUpWindow(h, 43, true);
                s.vertical = SetUpWindow(r, 31, true);
                std::vector<PixWorld> outs;
                for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                    // The scope is one iteration, so each frame added to outs is rendered on its
                    // own path.
                    kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                    outs.emplace_back(43, 31);
                    ASSERT_EQ(MinMaxRenderer(nullptr, in, outs.back(), s, 3).Render(), 0);
                }
                for (int32_t y = 0; y < 31; ++y)
                    for (int32_t x = 0; x < 43; ++x) {
                        // The first available path's frame stands for all of them: the others must
                        // equal it, and then it alone is compared with the source.
                        const Pixel o = PixelAt(outs[0], x, y), src = PixelAt(in, x, y);
                        for (const PixWorld& other : outs)
                            ASSERT_EQ(PixelAt(other, x, y), o)
                                << h << "," << r << " op " << op << " at " << x << "," << y;
                        // A channel is compared with the source only if the choice leaves it out.
                        // With kChannelGreen that is red, blue and alpha; with kChannelRGB alpha
                        // alone; with kChannelRGBA nothing.
                        const bool all = channel == kChannelRGBA;
                        const bool colour = all || channel == kChannelRGB;
                        if (!colour && channel != kChannelRed) {
                            ASSERT_EQ(o.r, src.r);
                        }
                        if (!colour && channel != kChannelGreen) {
                            ASSERT_EQ(o.g, src.g);
                        }
                        if (!colour && channel != kChannelBlue) {
                            ASSERT_EQ(o.b, src.b);
                        }
                        if (!all && channel != kChannelAlpha) {
                            ASSERT_EQ(o.a, src.a);
                        }
                    }
            }
}

// The order matters. From 100 to 180 with threshold 20 and limit 50, the change of 80 shrinks to
// 60 and is then capped at 50, giving 150; capping first would leave 50 - 20 = 30 and give 130.
// Fractional limits are rounded: 10.4 and 5.6 act as 10 and 6, so 130 becomes 106.
TEST(KIV_SUITE(MinMaxWorld), ThresholdAndDeviationLimitTheChange) {
    // Per channel, source s and filtered d: threshold T undoes changes up to
    // T and shortens larger ones; the deviation L then caps the change.
    const struct {
        int32_t s, d;
        float t, l;
        int32_t out;
    } cases[] = {
        {100, 130, 0.0f, 255.0f, 130}, {100, 130, 40.0f, 255.0f, 100}, {100, 130, 20.0f, 255.0f, 110},
        {100, 60, 20.0f, 255.0f, 80},  {100, 130, 0.0f, 10.0f, 110},   {100, 60, 0.0f, 10.0f, 90},
        {100, 130, 10.4f, 5.6f, 106},  {100, 100, 0.0f, 0.0f, 100},    {100, 180, 20.0f, 50.0f, 150},
    };
    for (const auto& c : cases) {
        PixWorld s(1, 1), d(1, 1);
        const Channel sv = FromChannel8(uint8_t(c.s)), dv = FromChannel8(uint8_t(c.d));
        s.GetRow(0).row[0] = Pixel{sv, sv, sv, sv};
        d.GetRow(0).row[0] = Pixel{dv, dv, dv, dv};
        if constexpr (!kIs16Bit) {
            // The call is made on the source, and the filtered frame passed in is changed in
            // place. Alpha is checked as well as red because the limits apply to it too.
            s.ApplyThresholdDeviation(d, c.t, c.l);
            EXPECT_EQ(d.GetRow(0).row[0].r, c.out) << c.s << " " << c.d << " " << c.t << " " << c.l;
            EXPECT_EQ(d.GetRow(0).row[0].a, c.out);
        } else {
            // At 16 bits both limits are on the 0x8000 scale: with none the
            // filtered value stays.
            s.ApplyThresholdDeviation(d, 0.0f, float(kWhite));
            EXPECT_EQ(d.GetRow(0).row[0].r, dv);
        }
    }
}

TEST(KIV_SUITE(MinMaxEffect), DeviationLimitThroughTheShell) {
    const Pixel black = PixelRGBA(0, 0, 0, kWhite), white = PixelRGBA(kWhite, kWhite, kWhite, kWhite);
    MinMaxRun run;
    run.h.Set(kHorizontalRadiusId, 1.0);
    run.h.Set(kDeviationId, 20.0);  // 51 levels at 8 bits
    const PixWorld out = run.Render(DotWorld(7, 7, black, white, 3, 3));
    // The percentage is taken to the channel scale and rounded to the nearest level: 51 at 8 bits,
    // and 6553.6 becomes 6554 at 16 bits.
    const int32_t limit = int32_t(std::floor(20.0f * 2.55f * (float(kWhite) / 255.0f) + 0.5f));
    // The neighbour would rise from black to white but is held to the limit. The dot does not
    // change, so the limit leaves it white, and (1, 1) is two pixels away, outside the radius.
    EXPECT_EQ(PixelAt(out, 2, 2), PixelRGBA(limit, limit, limit, kWhite));
    EXPECT_EQ(PixelAt(out, 3, 3), white);
    EXPECT_EQ(PixelAt(out, 1, 1), black);
}

}  // namespace
}  // namespace MinMaxTests
KIV_END_DEPTH
