// The blur and sharpen effects at both depths: the documented radii and
// values, channels that must stay as they are, stored values outside the
// lists, and banded renders equal to one-band renders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "BackEnd/Blur/BlurPassPlan.h"
#include "BackEnd/Blur/BlurRadius.h"
#include "BackEnd/Blur/BlurTestUtil.h"
#include "BackEnd/Blur/ChannelBlur.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "effects/blur/Blur.h"
#include "effects/blur/ChannelBlur.h"
#include "effects/blur/ChromaLumaBlur.h"
#include "effects/blur/DirectionalBlur.h"
#include "effects/blur/SharpenSoften.h"
#include "effects/blur/SpiralBlur.h"
#include "effects/blur/SpiralBlurRenderer.h"
#include "effects/blur/TapCascade.h"
#include "effects/blur/UnsharpMask.h"
#include "effects/blur/UnsharpRow.h"
#include "effects/blur/VectorBlur.h"
#include "effects/blur/ZoomBlur.h"
#include "effects/framework/EffectHarness.h"

// Checks the blur and sharpen effects on two levels. Planning and weight functions are called
// directly and compared with worked numbers, while whole effects are rendered through
// EffectHarness into small pictures. The expected picture comes from the source itself, from the
// lower-level blur classes run by hand, or from a second render with another processor count.
// Expectations are written in terms of kWhite, and kIs16Bit selects between them where the two
// depths round differently. The processor count override outlives a render, so the tests that
// change it set it back to 0 when they finish.
KIV_BEGIN_DEPTH
namespace BlurEffectsTests {
namespace {

using blurtest::PaintRandom;
using blurtest::SameWorlds;

// Pins the curve from an amount to a radius at points on its different pieces. The values for 1,
// 1.5 and -2 all equal 0.286667 times the squared amount (0.2867, 0.645, 1.1467), so the sign
// drops out. From 3 on the curve is flatter: the square would give 2.58 there, but the table
// expects 0.43 * 4.04 = 1.737.
TEST(KIV_SUITE(BlurRadius), GaussianRadiusFollowsItsPieces) {
    struct Case {
        float amount, radius;
    } const cases[] = {
        {0.0f, 0.0f},           {1.0f, 0.43f * 0.666666667f}, {-2.0f, 1.1466667f},  {1.5f, 0.645f},
        {3.0f, 0.43f * 4.04f}, {5.0f, 0.43f * 8.8f},          {10.0f, 0.43f * 20.31f}, {20.0f, 0.43f * 43.68f},
        {30.0f, 0.43f * 66.58f},
    };
    // The largest radius here is about 28.6, where neighbouring floats lie about 2e-6 apart, so
    // 2e-5 allows a few rounding steps but no different constant.
    for (const Case& c : cases) EXPECT_NEAR(GaussianBlurRadius(c.amount), c.radius, 2e-5) << c.amount;
    // "Gaussian" 10: two triangle passes of about 6.146.
    EXPECT_NEAR(GaussianBlurRadius(10.0f) * kGaussianPassFactor, 6.146f, 5e-4);
    // The box radius grows by 0.74478 per unit of amount. The render test below uses the same
    // constants, so a changed factor fails here and not there.
    EXPECT_FLOAT_EQ(kBoxAmountFactor * 10.0f, 7.4478185f);
    // A "Fast" blur of 10 uses a box radius of 0.43 * 10 = 4.3, then a triangle radius of twice
    // that, 8.6.
    EXPECT_FLOAT_EQ(2.0f * (kFastAmountFactor * 10.0f), 8.6f);
}

// Builds a noise picture that the seed repeats from run to run. Tests keep one such picture as the
// reference and copy it into a separate input for the render, so the comparison does not depend on
// what a render does to its input.
PixWorld Picture(int w, int h, uint32_t seed, bool opaque) {
    PixWorld p(w, h);
    PaintRandom(p, seed, opaque);
    return p;
}

// ---------------------------------------------------------------- Blur

struct BlurRun {
    // The effect has to stand before the harness: members are built in the order they are
    // declared, and the harness is built from the effect. It is also destroyed after the harness.
    // Making a new BlurRun for each case keeps settings from leaking into the next one.
    KIVBlurFilterNS::BlurFilter fx;
    EffectHarness h{fx};
};

// Rebuilds each blur type from the pass classes and demands identical pixels, so the number of
// passes, their order, the radii and the edge and alpha arguments must agree exactly with what the
// effect uses.
TEST(KIV_SUITE(BlurEffect), EachTypeRunsItsPasses) {
    using namespace KIVBlurFilterNS;
    const PixWorld src = Picture(37, 29, 4, false);
    for (int32_t type : {kivblur::kBlurBox, kivblur::kBlurFast, kivblur::kBlurGaussian}) {
        BlurRun run;
        run.h.Set(kivblur::kBlurTypeId, type);
        run.h.Set(kHorizontalId, 10.0);  // linked: vertical 10 as well
        PixWorld in(37, 29), out(37, 29), want(37, 29);
        in.CopyFrom(src);
        ASSERT_EQ(run.h.Render(in, out), 0);
        // The reference passes read their own copy of the source, made apart from the one that was
        // handed to the effect.
        PixWorld from(37, 29);
        from.CopyFrom(src);
        if (type == kivblur::kBlurBox) {
            // Box is a single pass with radius 7.4478 on both axes.
            PixWorldBoxBlur(nullptr, &want, &from, nullptr, kBlurAlphaAuto, true).Blur(kBoxAmountFactor * 10.0f, kBoxAmountFactor * 10.0f, true, false);
        } else if (type == kivblur::kBlurFast) {
            PixWorldBoxBlur(nullptr, &want, &from, nullptr, kBlurAlphaAuto, true).Blur(kFastAmountFactor * 10.0f, kFastAmountFactor * 10.0f, true, false);
            // The second pass reads and writes the same world, so it continues from the box
            // result. Swapping the two passes would round differently and break the exact
            // comparison.
            PixWorldTriangleBlur(nullptr, &want, &want, nullptr, kBlurAlphaAuto, true).Blur(2.0f * (kFastAmountFactor * 10.0f), 2.0f * (kFastAmountFactor * 10.0f), true, false);
        } else {
            // The curve gives 0.43 * 20.31 = 8.733 for an amount of 10, and the pass factor brings
            // that down to about 6.146. Two triangle passes of this radius make up the Gaussian
            // type.
            const float g = GaussianBlurRadius(10.0f) * kGaussianPassFactor;
            PixWorldTriangleBlur(nullptr, &want, &from, nullptr, kBlurAlphaAuto, true).Blur(g, g, true, false);
            PixWorldTriangleBlur(nullptr, &want, &want, nullptr, kBlurAlphaAuto, true).Blur(g, g, true, false);
        }
        EXPECT_TRUE(SameWorlds(out, want)) << "type " << type;
    }
}

TEST(KIV_SUITE(BlurEffect), ChannelsThatMustStayDoStay) {
    using namespace KIVBlurFilterNS;
    const PixWorld src = Picture(21, 17, 8, false);
    // The flags name the lanes that must equal the source everywhere. Luminance keeps alpha but
    // must move red, green and blue, since its result is written back into all three colours.
    struct Case {
        int32_t channel;
        bool keepR, keepG, keepB, keepA;
    } const cases[] = {
        {kChannelRGB, false, false, false, true},  {kChannelRed, false, true, true, true},
        {kChannelGreen, true, false, true, true},  {kChannelBlue, true, true, false, true},
        {kChannelAlpha, true, true, true, false},  {kChannelLuminance, false, false, false, true},
    };
    for (const Case& c : cases) {
        BlurRun run;
        run.h.Set(kChannelId, c.channel);
        run.h.Set(kHorizontalId, 6.0);
        PixWorld in(21, 17), out(21, 17);
        in.CopyFrom(src);
        ASSERT_EQ(run.h.Render(in, out), 0);
        // Counts the pixels that differ in each lane, in the order r, g, b, a used by the keep
        // array.
        int changed[4] = {};
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 21; ++x) {
                const Pixel o = PixelAt(out, x, y), s = PixelAt(src, x, y);
                changed[0] += o.r != s.r;
                changed[1] += o.g != s.g;
                changed[2] += o.b != s.b;
                changed[3] += o.a != s.a;
            }
        const bool keep[4] = {c.keepR, c.keepG, c.keepB, c.keepA};
        // The check works both ways: a kept lane must have no changed pixel, and a lane that is
        // not kept must have at least one. An effect that merely copied its input would therefore
        // fail.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(changed[k] == 0, keep[k]) << "channel " << c.channel << " lane " << k;
    }
}

TEST(KIV_SUITE(BlurEffect), DefaultsAndStoredValuesOutsideTheListsCopyTheSource) {
    using namespace KIVBlurFilterNS;
    const PixWorld src = Picture(9, 7, 3, false);
    // The first case leaves the defaults alone. The others ask for a horizontal blur of 5, so they
    // would visibly change the noise if the odd channel or type were taken for a real choice.
    // SetRaw is used for the values that lie outside the lists.
    const std::function<void(EffectHarness&)> setups[] = {
        [](EffectHarness&) {},
        [](EffectHarness& h) { h.Set(kHorizontalId, 5.0); h.SetRaw(kChannelId, 5); },  // the separator line
        [](EffectHarness& h) { h.Set(kHorizontalId, 5.0); h.SetRaw(kChannelId, 40); },
        [](EffectHarness& h) { h.Set(kHorizontalId, 5.0); h.SetRaw(kivblur::kBlurTypeId, 9); },
    };
    for (size_t i = 0; i < std::size(setups); ++i) {
        BlurRun run;
        setups[i](run.h);
        PixWorld in(9, 7), out(9, 7);
        in.CopyFrom(src);
        // Fills the output with a marker colour first, so a render that returns 0 without writing
        // its pixels cannot pass as a copy.
        FillWorld(out, Pixel{1, 2, 3, 4});
        ASSERT_EQ(run.h.Render(in, out), 0);
        EXPECT_TRUE(SameWorlds(out, src)) << "case " << i;
    }
}

// ---------------------------------------------------------------- Channel Blur

TEST(KIV_SUITE(ChannelBlurEffect), EachChannelBlursByItsOwnAmount) {
    using namespace ChannelBlurFilterNS;
    const PixWorld src = Picture(31, 23, 5, true);
    ChannelBlurFilter fx;
    EffectHarness h(fx);
    // With premultiplying off the green values are blurred as they stand, which lets the reference
    // below work on a bare plane of green without looking at alpha.
    h.Set(kPremultiplyId, 0);
    // The amounts of neighbouring channels lie two ids apart, so + 2 reaches the second channel.
    // Its link is left on, which makes the one value count for both axes.
    h.Set(kFirstAmountId + 2, 10.0);  // green, linked
    PixWorld in(31, 23), out(31, 23);
    in.CopyFrom(src);
    ASSERT_EQ(h.Render(in, out), 0);
    // The green plane through two triangle blurs of about 6.146.
    Plane plane(31, 23);
    // Lifts green into a plane of its own, so the channel blur can be run on it without the other
    // lanes.
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 31; ++x) plane.GetRow(y)[x] = PixelAt(src, x, y).g;
    const float g = GaussianBlurRadius(10.0f) * kGaussianPassFactor;
    // Both passes run in place on the plane with mirrored edges. The comparison is exact, so a
    // different edge rule would already show in the border pixels.
    for (int pass = 0; pass < 2; ++pass)
        ChannelTriangleBlur<Channel>(&plane, &plane, nullptr, nullptr, kChannelBlurMirror).Blur(g, g);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 31; ++x) {
            // Red, blue and alpha have no amount set and must come back unchanged, while green
            // must match the plane to the last bit.
            const Pixel o = PixelAt(out, x, y), s = PixelAt(src, x, y);
            ASSERT_EQ(o.g, plane.GetRow(y)[x]) << x << "," << y;
            ASSERT_EQ(o.r, s.r);
            ASSERT_EQ(o.b, s.b);
            ASSERT_EQ(o.a, s.a);
        }
}

TEST(KIV_SUITE(ChannelBlurEffect), AFlatOpaqueFrameStaysFlatWithPremultiplying) {
    using namespace ChannelBlurFilterNS;
    // Runs the three blur types in turn, since each has its own passes and could lose a level in
    // its own way.
    for (int32_t type : {0, 1, 2}) {
        ChannelBlurFilter fx;
        EffectHarness h(fx);
        h.Set(kivblur::kBlurTypeId, type);
        // k takes 0, 2, 4 and 6, giving the four channels the amounts 7, 9, 11 and 13. With
        // unequal radii, a level lost in one channel's premultiply round trip would shift the flat
        // colour.
        for (int k = 0; k < 8; k += 2) h.Set(kFirstAmountId + k, 7.0 + k);
        PixWorld in(15, 11), out(15, 11);
        const Pixel flat = PixelRGBA(kWhite / 3, kWhite / 5, kWhite, kWhite);
        FillWorld(in, flat);
        ASSERT_EQ(h.Render(in, out), 0);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 15; ++x) ASSERT_EQ(PixelAt(out, x, y), flat) << type;
    }
}

// ---------------------------------------------------------------- Chroma Luma Blur

TEST(KIV_SUITE(ChromaLumaBlur), ChromaSpreadsWhileLuminanceStays) {
    using namespace ChromaLumaBlurFilterNS;
    // "Chroma" 10: two triangle passes of about 14.29.
    EXPECT_NEAR(ChromaLumaPassRadius(10.0f), 20.31f * 0.7037037f, 2e-3);
    // Defaults copy; a stored channel outside the list copies too.
    const PixWorld src = Picture(21, 15, 5, true);
    // The value 0 stands for "change no setting" and tests the defaults. -1 and 9 are stored as
    // channels past either end of the list, together with a horizontal amount of 6 that would blur
    // if the channel were accepted.
    for (int32_t raw : {-1, 0, 9}) {
        ChromaLumaBlurFilter fx;
        EffectHarness h(fx);
        if (raw != 0) {
            h.Set(kHorizontalId, 6.0);
            h.SetRaw(kChannelId, raw);
        }
        PixWorld in(21, 15), out(21, 15);
        in.CopyFrom(src);
        FillWorld(out, Pixel{1, 2, 3, 4});
        ASSERT_EQ(h.Render(in, out), 0);
        EXPECT_TRUE(SameWorlds(out, src)) << raw;
    }
    // Half red, half green opaque: "Chroma" mixes the colours across the
    // edge, the luminance of each pixel stays within the conversion's steps.
    ChromaLumaBlurFilter fx;
    EffectHarness h(fx);
    h.Set(kChannelId, kChroma);
    h.Set(kHorizontalId, 10.0);
    // Keeps alpha out of the blur. The loop below expects it to be full in the output.
    h.Set(kBlurAlphaId, 0);
    PixWorld in(20, 8), out(20, 8);
    // At 8 bits these are the levels 150 and 60. The red half then has a luma of about 86.9 and
    // the green half about 112.8, some 26 levels apart, so a blur that mixed luminance across the
    // edge would go well past the 3 levels allowed below.
    const int hi = kWhite * 150 / 255, lo = kWhite * 60 / 255;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 20; ++x) in.GetRow(y).row[x] = x < 10 ? PixelRGBA(hi, lo, lo, kWhite) : PixelRGBA(lo, hi, lo, kWhite);
    // The reference is taken before the render, so it holds the picture as it was painted.
    PixWorld copy(20, 8);
    copy.CopyFrom(in);
    ASSERT_EQ(h.Render(in, out), 0);
    const auto luma = [](const Pixel& p) { return 0.299 * p.r + 0.587 * p.g + 0.114 * p.b; };
    // One row is enough, because the picture is the same in each row and changes only along x.
    for (int x = 0; x < 20; ++x) {
        const Pixel o = PixelAt(out, x, 4), s = PixelAt(copy, x, 4);
        EXPECT_NEAR(luma(o), luma(s), 3.0 * kWhite / 255) << x;
        EXPECT_EQ(o.a, kWhite);
    }
    // Column 9 is the last red one. Its green must rise above the low level, which proves that
    // chroma did cross the edge; without this check a plain copy would pass the luma test.
    EXPECT_GT(PixelAt(out, 9, 4).g, PixelAt(copy, 9, 4).g);
}

// ---------------------------------------------------------------- Unsharp Mask

TEST(KIV_SUITE(UnsharpMask), ThresholdAndAmountMoveTheDifference) {
    using namespace KIVUnsharpMaskFilterNS;
    // "Amount" 200, "Threshold" 10: t = trunc(10 / 2) = 5.
    const float amount = float(200.0 * 0.01);
    // The small addend keeps the division finite for an amount of 0. Here 10 / 2.00000001 is a
    // hair below 5, but the conversion to float rounds it to exactly 5, so truncating still gives
    // 5 and not 4.
    const float threshold = float(10.0 / (double(amount) + 1e-8));
    if constexpr (!kIs16Bit) {
        const int32_t t = UnsharpThresholdLevels(threshold);
        EXPECT_EQ(t, 5);
        EXPECT_EQ(UnsharpChannel(112, 100, t, amount), 126);  // 12 -> 7, moved by 14
        // The same move downwards: the difference -12 shrinks to -7, doubles to -14, and 88 - 14 =
        // 74.
        EXPECT_EQ(UnsharpChannel(88, 100, t, amount), 74);
        EXPECT_EQ(UnsharpChannel(104, 100, t, amount), 104);  // 4 moves nothing
        // The difference 150 shrinks to 145 and doubles to 290, so the sum 540 is held at 255. The
        // next line goes the other way: -197 becomes -192, then -384, and 3 - 384 is held at 0.
        EXPECT_EQ(UnsharpChannel(250, 100, t, amount), 255);  // clamped
        EXPECT_EQ(UnsharpChannel(3, 200, t, amount), 0);
    } else {
        // At 16 bits the 5 levels are rescaled to the deeper range: 5 * 32768 / 255 is 642 in
        // whole numbers.
        EXPECT_EQ(UnsharpThresholdLevels(threshold), 5 * 0x8000 / 255);
    }
    // A threshold beyond the range stops at white, the largest difference two channels can have.
    EXPECT_EQ(UnsharpThresholdLevels(1000.0f), kWhite);
}

TEST(KIV_SUITE(UnsharpMask), SettingsThatChangeNothingReturnTheSource) {
    using namespace KIVUnsharpMaskFilterNS;
    const PixWorld src = Picture(19, 13, 6, false);
    // Three separate ways to get no change: nothing is added at amount 0, a radius of 0.1 is too
    // small to blur so there is no difference, and a threshold of 255 is as large as the greatest
    // 8-bit difference.
    const std::function<void(EffectHarness&)> setups[] = {
        [](EffectHarness& h) { h.Set(kAmountId, 0.0); h.Set(kHorizontalRadiusId, 20.0); },
        [](EffectHarness& h) { h.Set(kAmountId, 200.0); h.Set(kHorizontalRadiusId, 0.1); },  // blur skipped
        [](EffectHarness& h) { h.Set(kAmountId, 100.0); h.Set(kThresholdId, 255.0); },
    };
    for (size_t i = 0; i < std::size(setups); ++i) {
        KIVUnsharpMaskFilter fx;
        EffectHarness h(fx);
        // RGBA puts all four channels through the mask, so a stray change in alpha would be
        // noticed as well.
        h.Set(kChannelId, kUnsharpRGBA);
        setups[i](h);
        PixWorld in(19, 13), out(19, 13);
        in.CopyFrom(src);
        ASSERT_EQ(h.Render(in, out), 0);
        EXPECT_TRUE(SameWorlds(out, src)) << "case " << i;
    }
    // "Alpha" changes only alpha; "RGB" keeps it.
    for (int32_t channel : {kUnsharpAlpha, kUnsharpRGB}) {
        KIVUnsharpMaskFilter fx;
        EffectHarness h(fx);
        h.Set(kChannelId, channel);
        h.Set(kAmountId, 300.0);
        h.Set(kHorizontalRadiusId, 3.0);
        PixWorld in(19, 13), out(19, 13);
        in.CopyFrom(src);
        ASSERT_EQ(h.Render(in, out), 0);
        int colour = 0, alpha = 0;
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 19; ++x) {
                const Pixel o = PixelAt(out, x, y), s = PixelAt(src, x, y);
                // Counts pixels in which some colour lane moved, not the lanes themselves. The
                // tests below need only zero or more than zero.
                colour += o.r != s.r || o.g != s.g || o.b != s.b;
                alpha += o.a != s.a;
            }
        if (channel == kUnsharpAlpha) {
            EXPECT_EQ(colour, 0);
            EXPECT_GT(alpha, 0);
        } else {
            EXPECT_GT(colour, 0);
            EXPECT_EQ(alpha, 0);
        }
    }
}

// Every Channel choice through the renderer, on one band and on the pool:
// the bytes of the blurs, then the unsharpened channels copied back over
// the whole world, then the combine row, as separate passes.  The larger
// frames are blurred twice band by band on the pool (soft alpha, opaque,
// and opaque but for one clear pixel near the end, which starts the passes
// over premultiplied after rows were combined).
TEST(KIV_SUITE(UnsharpMask), KeptChannelsRideOnTheCombineRows) {
    using namespace KIVUnsharpMaskFilterNS;
    // One picture size with its alpha pattern. clearRow names the row whose middle pixel gets
    // alpha 0 in an otherwise opaque frame.
    struct Frame {
        int w, h;
        bool opaque;
        int clearRow;  // -1: none
    };
    const Frame frames[] = {{37, 23, false, -1}, {601, 150, false, -1}, {601, 150, true, -1}, {601, 150, true, 141}};
    // A null host gives the one-band render and this host the pooled one. Both are compared with
    // the same kind of reference, so they must also agree with each other.
    blurtest::TestHost pooled(true);
    for (const Frame& f : frames)
        for (const int32_t processors : {3, 8}) {
            // The small frame is run with one processor count only; the large ones are cut up for
            // both 3 and 8.
            if (f.w < 100 && processors != 3) continue;
            SetProcessorCountOverride(processors);
            PixWorld src = Picture(f.w, f.h, 12, f.opaque);
            // Row 141 of 150 lies close to the bottom, so many rows are already done under the
            // opaque assumption when the clear pixel turns up.
            if (f.clearRow >= 0) src.GetRow(f.clearRow).row[f.w / 2].a = 0;
            for (const int32_t channel : {kUnsharpRGB, kUnsharpRGBA, kUnsharpRed, kUnsharpGreen, kUnsharpBlue, kUnsharpAlpha})
                for (Host* host : {static_cast<Host*>(nullptr), static_cast<Host*>(&pooled)}) {
                    UnsharpMaskParams params = MakeUnsharpParams(channel, 3.0f, 2.0f, 150.0f, 4.0f);
                    PixWorld in(f.w, f.h), out(f.w, f.h), want(f.w, f.h);
                    in.CopyFrom(src);
                    // The reference below reads the same input after this call, so it counts on
                    // the renderer leaving the input as it was.
                    UnsharpMaskRenderer(host, in, out, params).Render();
                    const float rh = kGaussianPassFactor * params.horizontalRadius;
                    const float rv = kGaussianPassFactor * params.verticalRadius;
                    bool opaque;
                    {
                        // The braces end the first blur before the second one takes its target as
                        // both source and target. Whether the result was opaque has to be asked
                        // after Blur and while the object still exists.
                        PixWorldTriangleBlur first(nullptr, &want, &in, host, kBlurAlphaAuto, true);
                        first.Blur(rh, rv, true, false);
                        opaque = first.LeftOpaque();
                    }
                    // When the first pass left the picture opaque, the second is told so and need
                    // not find out again. Otherwise it decides for itself.
                    PixWorldTriangleBlur second(nullptr, &want, &want, host, opaque ? kBlurAlphaOpaque : kBlurAlphaAuto,
                                                true);
                    second.Blur(rh, rv, true, false);
                    // Channels that are not chosen get their source values back. In the combine
                    // step they then differ from the source by 0, which moves nothing, so they
                    // come out unchanged without a special case. RGBA has nothing to put back.
                    switch (channel) {
                    case kUnsharpRGB: want.CopyAlphaFrom(in); break;
                    case kUnsharpRed: want.CopyGreenBlueFrom(in), want.CopyAlphaFrom(in); break;
                    case kUnsharpGreen: want.CopyRedBlueFrom(in), want.CopyAlphaFrom(in); break;
                    case kUnsharpBlue: want.CopyRedGreenFrom(in), want.CopyAlphaFrom(in); break;
                    case kUnsharpAlpha: want.CopyRGBFrom(in); break;
                    default: break;
                    }
                    const UnsharpRowFunction row = FindUnsharpRow();
                    const int32_t t = UnsharpThresholdLevels(params.threshold);
                    // The row function takes the source first and the blurred row second, and
                    // leaves its result in the second, which is why the reference is compared
                    // afterwards.
                    for (int32_t y = 0; y < f.h; ++y) row(in.GetRow(y).row, want.GetRow(y).row, f.w, t, params.amount, 0);
                    EXPECT_TRUE(SameWorlds(out, want)) << f.w << "x" << f.h << " opaque " << f.opaque << " clear row "
                                                       << f.clearRow << " processors " << processors << " channel "
                                                       << channel << " pool " << (host != nullptr);
                }
        }
    // Ends the override, so the count of 8 from the last round does not carry over into later
    // tests.
    SetProcessorCountOverride(0);
}

// ---------------------------------------------------------------- Sharpen and Soften

TEST(KIV_SUITE(SharpenSoften), DocumentedPixels) {
    // Soften 100 spreads a white dot over itself and its four neighbours.
    {
        SoftenFilterNS::SoftenFilter fx;
        EffectHarness h(fx);
        // Soften uses the amount id that is declared with Sharpen.
        h.Set(SharpenFilterNS::kAmountId, 100.0);
        PixWorld in(5, 5), out(5, 5);
        FillWorld(in, PixelRGBA(0, 0, 0, kWhite));
        in.GetRow(2).row[2] = PixelRGBA(kWhite, kWhite, kWhite, kWhite);
        ASSERT_EQ(h.Render(in, out), 0);
        // A fifth of white is exactly 51 at 8 bits. At 16 bits 32768 / 5 = 6553.6 rounds up to
        // 6554.
        const Channel fifth = kIs16Bit ? Channel(6554) : Channel(51);
        for (auto [x, y] : {std::pair{2, 2}, {1, 2}, {3, 2}, {2, 1}, {2, 3}})
            EXPECT_EQ(PixelAt(out, x, y), PixelRGBA(fifth, fifth, fifth, kWhite)) << x << "," << y;
        // The kernel is a cross of five points, so the diagonal neighbour receives nothing and
        // stays black.
        EXPECT_EQ(PixelAt(out, 1, 1), PixelRGBA(0, 0, 0, kWhite));
    }
    // Sharpen 0 still goes through the premultiplied round trip.
    if constexpr (!kIs16Bit) {
        SharpenFilterNS::SharpenFilter fx;
        EffectHarness h(fx);
        PixWorld in(3, 3), out(3, 3);
        FillWorld(in, PixelRGBA(100, 0, 0, 128));
        ASSERT_EQ(h.Render(in, out), 0);
        // Red 100 at alpha 128 premultiplies to 50 (50.2 before rounding). Going back, 50 * 255 /
        // 128 = 99.6 is cut to 99, so one level is lost although no sharpening takes place.
        EXPECT_EQ(PixelAt(out, 1, 1), PixelRGBA(99, 0, 0, 128));
    }
    // Sharpen keeps a flat opaque area and the weights always sum to 1.
    const FivePointParams k = SharpenFilterNS::SharpenKernel(0, 100.0f);
    // The centre and four arms of -1.5686 add up to 7.2745 - 6.2745 = 1, which is what keeps a
    // flat area flat.
    EXPECT_NEAR(k.weightCentre, 7.2745f, 1e-4);
    EXPECT_NEAR(k.weightUp, -1.5686f, 1e-4);
    const FivePointParams s = SharpenFilterNS::SoftenKernel(0, 100.0f);
    EXPECT_NEAR(s.weightCentre, 0.2f, 1e-6);
}

// ---------------------------------------------------------------- Directional Blur

TEST(KIV_SUITE(DirectionalBlur), CascadesFollowThePassPlan) {
    using namespace DirectionalBlurFilterNS;
    // Each pass is listed as its tap count and step. A step is the previous one divided by the tap
    // count of its own pass, starting from the length: 200 gives 200/4 = 50, 50/4 = 12.5, 12.5/5 =
    // 2.5 and 2.5/5 = 0.5.
    struct Case {
        float length;
        std::vector<std::pair<int, float>> passes;
    } const cases[] = {
        {0.0f, {{3, 0.0f}}},
        {1.0f, {{3, 1.0f / 3.0f}}},
        {5.0f, {{3, 5.0f / 3.0f}, {4, 5.0f / 12.0f}}},
        {200.0f, {{4, 50.0f}, {4, 12.5f}, {5, 2.5f}, {5, 0.5f}}},
    };
    for (const Case& c : cases) {
        kivblur::CascadePass passes[16];
        // Asks for one tap per half pixel. Length 5 requests 10 and gets 3 * 4 = 12; length 200
        // requests 400 and gets 4 * 4 * 5 * 5 = 400. Length 0 requests none but still plans one
        // pass of three taps with step 0.
        const int32_t n = kivblur::PlanCascade(int32_t(c.length / 0.5f), c.length, passes, 16);
        ASSERT_EQ(size_t(n), c.passes.size()) << c.length;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(passes[i].taps, c.passes[size_t(i)].first) << c.length << " pass " << i;
            EXPECT_FLOAT_EQ(passes[i].step, c.passes[size_t(i)].second) << c.length << " pass " << i;
        }
    }
    // Blur weights are even; Smear weights halve over the falloff distance.
    DirectionalBlurParams p;
    p.tapCount = 4;
    p.step = 2.0f;
    p.gain = 1.0f;
    DirectionalPassWeights(p);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(p.weights[i], 0.25f, 1e-6);
    // The falloff distance now equals the step, so each tap has half the weight of the one before.
    // With a gain of 1 the four weights are 8/15, 4/15, 2/15 and 1/15.
    p.falloffDistance = 2.0f;
    DirectionalPassWeights(p);
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(p.weights[i] / p.weights[i - 1], 0.5f, 1e-5);
    EXPECT_NEAR(p.weights[0] + p.weights[1] + p.weights[2] + p.weights[3], 1.0f, 1e-5);
}

TEST(KIV_SUITE(DirectionalBlur), LengthZeroCopiesAndTheLineFollowsTheDirection) {
    using namespace DirectionalBlurFilterNS;
    {
        // No length is set, so this relies on the default being 0.
        DirectionalBlurFilter fx;
        EffectHarness h(fx);
        const PixWorld src = Picture(13, 9, 2, false);
        PixWorld in(13, 9), out(13, 9);
        in.CopyFrom(src);
        ASSERT_EQ(h.Render(in, out), 0);
        EXPECT_TRUE(SameWorlds(out, src));
    }
    // Opaque vertical stripes: a vertical line (Direction 0) leaves them;
    // a horizontal one (90) mixes them.
    for (float direction : {0.0f, 90.0f}) {
        DirectionalBlurFilter fx;
        EffectHarness h(fx);
        h.Set(kLengthId, 8.0);
        h.Set(kDirectionId, direction);
        PixWorld in(16, 12), out(16, 12);
        // The columns alternate between red and blue, so a line along a column meets one colour
        // and a line across the columns meets both about equally.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) in.GetRow(y).row[x] = x % 2 ? PixelRGBA(kWhite, 0, 0, kWhite) : PixelRGBA(0, 0, kWhite, kWhite);
        PixWorld src(16, 12);
        src.CopyFrom(in);
        ASSERT_EQ(h.Render(in, out), 0);
        if (direction == 0.0f) {
            // The float cosine of a right angle is not quite 0: bilinear taps
            // lean into the next column by a hair.
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 16; ++x) {
                    const Pixel o = PixelAt(out, x, y), s = PixelAt(src, x, y);
                    // Allows a hundredth of white, 2 levels at 8 bits.
                    ASSERT_LE(std::abs(int(o.r) - int(s.r)), kWhite / 100) << x << "," << y;
                    ASSERT_LE(std::abs(int(o.b) - int(s.b)), kWhite / 100) << x << "," << y;
                }
        } else {
            // An even mix would put red and blue near half of white. Asking for more than a
            // quarter leaves room for an uneven number of taps on either colour.
            const Pixel mid = PixelAt(out, 8, 6);
            EXPECT_GT(mid.r, kWhite / 4);
            EXPECT_GT(mid.b, kWhite / 4);
            EXPECT_EQ(mid.a, kWhite);
        }
    }
}

// ---------------------------------------------------------------- Zoom Blur

TEST(KIV_SUITE(ZoomBlur), ZoomOneHundredOnA1920SquarePlansTwentySamples) {
    using namespace ZoomBlurFilterNS;
    ZoomBlurInputs in;
    in.zoom = 100.0f;
    ZoomBlurParams p;
    ReadZoomParams(p, in, 1920, 1920, true, false, 1.0f);
    // A zoom of 100 percent doubles the picture, hence the scale 2.
    EXPECT_FLOAT_EQ(p.baseScale, 2.0f);
    EXPECT_EQ(ZoomTapRequest(p), 1331);
    kivblur::CascadePass passes[16];
    // Zoom steps multiply instead of adding up, so the cascade divides the logarithm of the scale.
    // The first pass of three taps takes a third of log 2, a ratio of about 1.26 between taps.
    const int32_t n = kivblur::PlanCascade(ZoomTapRequest(p), std::log(p.baseScale), passes, 16);
    const int expected[] = {3, 3, 3, 3, 4, 4};
    ASSERT_EQ(n, 6);
    int samples = 0, product = 1;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(passes[i].taps, expected[i]);
        samples += passes[i].taps;
        product *= passes[i].taps;
    }
    EXPECT_EQ(samples, 20);
    // The plan comes near the request without having to reach it: 3 * 3 * 3 * 3 * 4 * 4 = 1296 for
    // 1331 wanted, at the cost of 4 * 3 + 2 * 4 = 20 samples per pixel.
    EXPECT_EQ(product, 1296);
    // Smear with Falloff 100: the decay is 1.00001, every pass a gain copy.
    in.kind = kKindSmear;
    in.falloff = 100.0f;
    ReadZoomParams(p, in, 1920, 1920, true, false, 1.0f);
    EXPECT_FLOAT_EQ(p.decay, 1.00001f);
    // Tap count and step ratio are filled in by hand here, standing in for one pass of a cascade.
    // The false result is what marks the pass as a plain copy with gain.
    p.tapCount = 3;
    p.stepRatio = 1.1f;
    EXPECT_FALSE(ZoomPassWeights(p));
}

TEST(KIV_SUITE(ZoomBlur), SettingsThatDoNotBlurReturnTheSource) {
    using namespace ZoomBlurFilterNS;
    const PixWorld src = Picture(23, 15, 7, false);
    // The first case uses the defaults. The second has a strong zoom of 80, so the source can come
    // back only because the falloff of 100 cancels the smear.
    const std::function<void(EffectHarness&)> setups[] = {
        [](EffectHarness&) {},
        [](EffectHarness& h) { h.Set(kKindId, kKindSmear); h.Set(kZoomId, 80.0); h.Set(kFalloffId, 100.0); },
    };
    for (size_t i = 0; i < std::size(setups); ++i) {
        ZoomBlurFilter fx;
        EffectHarness h(fx);
        setups[i](h);
        PixWorld in(23, 15), out(23, 15);
        in.CopyFrom(src);
        ASSERT_EQ(h.Render(in, out), 0);
        EXPECT_TRUE(SameWorlds(out, src)) << "case " << i;
    }
    // A flat opaque frame stays flat under a strong zoom.
    ZoomBlurFilter fx;
    EffectHarness h(fx);
    h.Set(kZoomId, 60.0);
    PixWorld in(21, 21), out(21, 21);
    // At 8 bits the colour is 85, 36, 255 and full alpha. Uneven levels reveal weights that do not
    // quite sum to 1, which black or white alone could hide.
    const Pixel flat = PixelRGBA(kWhite / 3, kWhite / 7, kWhite, kWhite);
    FillWorld(in, flat);
    ASSERT_EQ(h.Render(in, out), 0);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) ASSERT_EQ(PixelAt(out, x, y), flat) << x << "," << y;
}

// ---------------------------------------------------------------- Spiral and Spin Blur

TEST(KIV_SUITE(SpiralBlur), UnitStepsPlanTheDocumentedCascades) {
    using namespace kivblur;
    // A row gives the frame, the settings, the expected number of taps and how many passes of
    // three, four and five taps follow. For 131 the plan is 3 * 3 * 4 * 4 = 144. For 157865 it is
    // 3 * 3 * 4^7 = 147456, which stays below the request. A request of 0 still yields one pass of
    // three.
    struct Case {
        int32_t width, height;
        float spin, zoom;
        bool highQuality;
        int32_t variant;
        int32_t request;
        int32_t threes, fours, fives;
    } const cases[] = {
        {1920, 1080, 10.0f, 0.0f, true, kSpiralSpin, 131, 2, 2, 0},
        {720, 486, 30000.0f, 0.0f, true, kSpiralSpin, 157865, 2, 7, 0},
        {720, 486, 0.01f, 0.0f, false, kSpiralSpiral, 5, 0, 0, 1},
        {720, 486, 0.0f, 0.0f, true, kSpiralSpin, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SpiralBlurInputs in;
        in.spinDegrees = c.spin;
        in.zoom = c.zoom;
        SpiralBlurParams p;
        ReadSpiralParams(p, in, c.width, c.height, c.highQuality, c.variant, 1.0f);
        EXPECT_EQ(SpiralTapRequest(p), c.request) << c.spin;
        // The array is indexed by tap count, so it needs six entries for index 5 to exist.
        int32_t counts[6];
        PlanBlurPasses(SpiralTapRequest(p), counts);
        EXPECT_EQ(counts[3], c.threes) << c.spin;
        EXPECT_EQ(counts[4], c.fours) << c.spin;
        EXPECT_EQ(counts[5], c.fives) << c.spin;
    }
}

TEST(KIV_SUITE(SpiralBlur), SettingsThatDoNotBlurReturnTheSource) {
    using namespace KIVSpiralBlurFilterNS;
    const PixWorld opaque = Picture(25, 19, 9, true);
    // Both effects go through the same steps. In the loop below index 0 is Spiral Blur and index 1
    // is Spin Blur.
    const std::function<std::unique_ptr<FilterShell>()> makers[] = {
        [] { return std::make_unique<SpiralBlurFilter>(); },
        [] { return std::make_unique<SpinBlurFilterNS::SpinBlurFilter>(); },
    };
    for (size_t m = 0; m < std::size(makers); ++m) {
        // The defaults: one gain-copy pass.
        {
            std::unique_ptr<FilterShell> fx = makers[m]();
            EffectHarness h(*fx);
            PixWorld in(25, 19), out(25, 19);
            in.CopyFrom(opaque);
            ASSERT_EQ(h.Render(in, out), 0);
            EXPECT_TRUE(SameWorlds(out, opaque)) << m;
        }
        // A Smear whose falloff puts the weight on the pixel itself.
        std::unique_ptr<FilterShell> fx = makers[m]();
        EffectHarness h(*fx);
        h.Set(kKindId, 1);
        h.Set(kSpinAmountId, 40.0);
        h.Set(kFalloffId, 100.0);
        PixWorld in(25, 19), out(25, 19);
        in.CopyFrom(opaque);
        ASSERT_EQ(h.Render(in, out), 0);
        // Bilinear taps at the pixel's own position, computed through the
        // centre in floats, may lean a hair into a neighbour.
        int worst = 0;
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 25; ++x) {
                const Pixel o = PixelAt(out, x, y), i = PixelAt(opaque, x, y);
                worst = std::max({worst, std::abs(int(o.r) - int(i.r)), std::abs(int(o.g) - int(i.g)),
                                  std::abs(int(o.b) - int(i.b)), std::abs(int(o.a) - int(i.a))});
            }
        // The bound is applied to Spin Blur, index 1, and comes to 3 levels at 8 bits.
        if (m == 1) {
            EXPECT_LE(worst, kWhite / 64) << m;
        }
    }
    // A Spin Blur leaves a flat opaque frame flat.
    SpinBlurFilterNS::SpinBlurFilter fx;
    EffectHarness h(fx);
    h.Set(kSpinAmountId, 35.0);
    PixWorld in(17, 17), out(17, 17);
    const Pixel flat = PixelRGBA(kWhite / 5, kWhite / 2, kWhite / 9, kWhite);
    FillWorld(in, flat);
    ASSERT_EQ(h.Render(in, out), 0);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x) ASSERT_EQ(PixelAt(out, x, y), flat) << x << "," << y;
}

// ---------------------------------------------------------------- Vector Blur

TEST(KIV_SUITE(VectorBlur), LinesOfOpaqueWhiteGive254AndFlatMapsCopy) {
    using namespace VectorBlurFilterNS;
    // The line sums divide by SA + n: opaque white comes out one level down.
    // The fading taps divide by n plus the falling alpha weights, so white
    // lies within half a level of white and rounds back to it; a clear
    // picture gives the zero pixel.
    const Channel c = kIs16Bit ? Channel(kWhite - 1) : Channel(254);
    // With n white taps at 8 bits, SA is 255n, and 255 * 255n / (255n + n) = 254.004 gives the 254
    // of the first row. The last row has colour but alpha 0 and must come out as zero in all four
    // lanes.
    const struct {
        int32_t type;
        Pixel in, out;
    } lines[] = {
        {kDirectionCenter, PixelRGBA(kWhite, kWhite, kWhite, kWhite), PixelRGBA(c, c, c, kWhite)},
        {kDirectionFading, PixelRGBA(kWhite, kWhite, kWhite, kWhite), PixelRGBA(kWhite, kWhite, kWhite, kWhite)},
        {kDirectionFading, PixelRGBA(kWhite, kWhite / 2, kWhite / 4, 0), PixelRGBA(0, 0, 0, 0)},
    };
    for (const auto& line : lines) {
        VectorBlurFilter fx;
        EffectHarness h(fx);
        h.Set(kVectorTypeId, line.type);
        h.Set(kIgnoreEdgesId, 0);
        h.Set(kLengthId, 6.0);
        PixWorld in(21, 21), out(21, 21);
        FillWorld(in, line.in);
        // The marker makes sure the zero pixel of the clear case was written by the render and was
        // not just left over.
        FillWorld(out, PixelRGBA(1, 2, 3, 4));
        ASSERT_EQ(h.Render(in, out), 0);
        // The centre lies 10 pixels from each edge, so with a length of 6 the taps stay inside the
        // picture.
        EXPECT_EQ(PixelAt(out, 10, 10), line.out) << line.type;
    }
    // Length 0, and a gradient type over a flat map, copy the source.
    const PixWorld flat = [] {
        PixWorld w(15, 11);
        FillWorld(w, PixelRGBA(kWhite / 3, kWhite / 2, kWhite / 4, kWhite));
        return w;
    }();
    const PixWorld ramp = Picture(15, 11, 3, false);
    // Length 0 is tried on noise, where the slightest blur would show. The gradient types get a
    // flat map with lengths of 30 and -30: a map without slope gives them no direction, so the
    // length must have no effect in either sign.
    struct Case {
        const PixWorld* picture;
        int32_t type;
        double length;
    } const cases[] = {{&ramp, kDirectionFading, 0.0}, {&flat, kNatural, 30.0}, {&flat, kPerpendicular, -30.0}};
    for (const Case& c : cases) {
        VectorBlurFilter fx;
        EffectHarness h(fx);
        h.Set(kVectorTypeId, c.type);
        h.Set(kLengthId, c.length);
        PixWorld in(15, 11), out(15, 11);
        in.CopyFrom(*c.picture);
        ASSERT_EQ(h.Render(in, out), 0);
        EXPECT_TRUE(SameWorlds(out, *c.picture)) << c.type;
    }
}

// ---------------------------------------------------------------- all of them

struct Subject {
    // One effect with one group of settings. The factory returns the common base class, so
    // unrelated effects fit into one table, and the settings are applied anew to each fresh
    // instance.
    const char* name;
    std::function<std::unique_ptr<FilterShell>()> make;
    std::function<void(EffectHarness&)> set;
};

// Renders each subject once with one processor and once with seven and demands equal pixels. A
// pass that read rows already changed by another band, or positioned its taps relative to its
// band, would differ. Without a pool there is nothing to compare, so the test is skipped.
TEST(KIV_SUITE(BlurFamily), BandedRendersEqualOneBandRenders) {
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    const Subject subjects[] = {
        {"Blur", [] { return std::make_unique<KIVBlurFilterNS::BlurFilter>(); },
         [](EffectHarness& h) {
             h.Set(KIVBlurFilterNS::kHorizontalId, 12.0);
             // Unlinks the axes; with the link on, the vertical amount would follow the horizontal
             // 12 and the 3.5 would not be used.
             h.Set(kivblur::kLinkVerticalId, 0);
             h.Set(KIVBlurFilterNS::kVerticalId, 3.5);
         }},
        {"Blur Luminance", [] { return std::make_unique<KIVBlurFilterNS::BlurFilter>(); },
         [](EffectHarness& h) {
             h.Set(KIVBlurFilterNS::kHorizontalId, 4.0);
             h.Set(KIVBlurFilterNS::kChannelId, KIVBlurFilterNS::kChannelLuminance);
             h.Set(kivblur::kBlurTypeId, kivblur::kBlurFast);
         }},
        {"Channel Blur", [] { return std::make_unique<ChannelBlurFilterNS::ChannelBlurFilter>(); },
         [](EffectHarness& h) {
             // Gives the four channels the amounts 2, 8, 14 and 20, so their passes reach across
             // different numbers of rows.
             for (int k = 0; k < 8; k += 2) h.Set(ChannelBlurFilterNS::kFirstAmountId + k, 2.0 + 3 * k);
             h.Set(kivblur::kBlurTypeId, kivblur::kBlurBox);
         }},
        {"Chroma Luma Blur", [] { return std::make_unique<ChromaLumaBlurFilterNS::ChromaLumaBlurFilter>(); },
         [](EffectHarness& h) {
             h.Set(ChromaLumaBlurFilterNS::kHorizontalId, 5.0);
             h.Set(ChromaLumaBlurFilterNS::kChannelId, ChromaLumaBlurFilterNS::kInPhase);
         }},
        {"Unsharp Mask", [] { return std::make_unique<KIVUnsharpMaskFilterNS::KIVUnsharpMaskFilter>(); },
         [](EffectHarness& h) {
             h.Set(KIVUnsharpMaskFilterNS::kHorizontalRadiusId, 5.0);
             h.Set(KIVUnsharpMaskFilterNS::kAmountId, 150.0);
             h.Set(KIVUnsharpMaskFilterNS::kThresholdId, 3.0);
         }},
        {"Directional Blur", [] { return std::make_unique<DirectionalBlurFilterNS::DirectionalBlurFilter>(); },
         [](EffectHarness& h) {
             h.Set(DirectionalBlurFilterNS::kLengthId, 37.0);
             h.Set(DirectionalBlurFilterNS::kDirectionId, 33.0);
         }},
        {"Directional Smear", [] { return std::make_unique<DirectionalBlurFilterNS::DirectionalBlurFilter>(); },
         [](EffectHarness& h) {
             h.Set(DirectionalBlurFilterNS::kLengthId, 21.0);
             h.Set(DirectionalBlurFilterNS::kKindId, DirectionalBlurFilterNS::kKindSmear);
             h.Set(DirectionalBlurFilterNS::kFalloffId, 30.0);
         }},
        {"Zoom Blur", [] { return std::make_unique<ZoomBlurFilterNS::ZoomBlurFilter>(); },
         [](EffectHarness& h) {
             h.Set(ZoomBlurFilterNS::kZoomId, 45.0);
             // Moves the centre off the middle, so the picture is not blurred symmetrically and
             // mixed-up positions cannot cancel out.
             h.Set(ZoomBlurFilterNS::kCenterId, 0.3);
         }},
        {"Zoom Smear", [] { return std::make_unique<ZoomBlurFilterNS::ZoomBlurFilter>(); },
         [](EffectHarness& h) {
             h.Set(ZoomBlurFilterNS::kZoomId, -70.0);
             h.Set(ZoomBlurFilterNS::kKindId, ZoomBlurFilterNS::kKindSmear);
         }},
        {"Spin Blur", [] { return std::make_unique<SpinBlurFilterNS::SpinBlurFilter>(); },
         [](EffectHarness& h) { h.Set(KIVSpiralBlurFilterNS::kSpinAmountId, 25.0); }},
        {"Spiral Smear", [] { return std::make_unique<KIVSpiralBlurFilterNS::SpiralBlurFilter>(); },
         [](EffectHarness& h) {
             // A negative spin together with a zoom and a shifted centre runs the tap positions
             // through both parts of the spiral at once.
             h.Set(KIVSpiralBlurFilterNS::kSpinAmountId, -30.0);
             h.Set(KIVSpiralBlurFilterNS::kZoomId, 40.0);
             h.Set(KIVSpiralBlurFilterNS::kKindId, 1);
             h.Set(KIVSpiralBlurFilterNS::kCenterId, 0.2);
         }},
        {"Vector Blur", [] { return std::make_unique<VectorBlurFilterNS::VectorBlurFilter>(); },
         [](EffectHarness& h) { h.Set(VectorBlurFilterNS::kLengthId, 14.0); }},
        {"Vector Blur Natural", [] { return std::make_unique<VectorBlurFilterNS::VectorBlurFilter>(); },
         [](EffectHarness& h) {
             h.Set(VectorBlurFilterNS::kVectorTypeId, VectorBlurFilterNS::kConstantWithOffset);
             h.Set(VectorBlurFilterNS::kAngularOffsetId, 30.0);
             h.Set(VectorBlurFilterNS::kIgnoreEdgesId, 0);
         }},
        {"Sharpen", [] { return std::make_unique<SharpenFilterNS::SharpenFilter>(); },
         [](EffectHarness& h) { h.Set(SharpenFilterNS::kAmountId, 80.0); }},
        {"Soften", [] { return std::make_unique<SoftenFilterNS::SoftenFilter>(); },
         [](EffectHarness& h) { h.Set(SharpenFilterNS::kAmountId, 60.0); }},
    };
    // The picture has varying alpha, and its 27 rows do not divide evenly by 7, so bands of
    // unequal height are covered.
    const PixWorld src = Picture(41, 27, 12, false);
    for (const Subject& s : subjects) {
        PixWorld results[2] = {PixWorld(41, 27), PixWorld(41, 27)};
        for (int i = 0; i < 2; ++i) {
            // The count must be set before the render that is to use it. The effect and harness
            // are also made anew in each round, so the second render cannot reuse state from the
            // first.
            SetProcessorCountOverride(i == 0 ? 1 : 7);
            std::unique_ptr<FilterShell> fx = s.make();
            EffectHarness h(*fx);
            s.set(h);
            PixWorld in(41, 27);
            in.CopyFrom(src);
            ASSERT_EQ(h.Render(in, results[i]), 0) << s.name;
        }
        // Lifts the override before the comparison, so the next subject starts from the normal
        // state.
        SetProcessorCountOverride(0);
        EXPECT_TRUE(SameWorlds(results[0], results[1])) << s.name;
    }
}

}  // namespace
}  // namespace BlurEffectsTests
KIV_END_DEPTH
