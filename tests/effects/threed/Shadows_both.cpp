// "KIV Simple Shadow" and "KIV Super Shadow": the shifted draw they stand on,
// the output extent on the hosts that let it grow, the documented shadow
// pixels, the gradient, the composites and bands.
#include <gtest/gtest.h>

#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/distort/DistortTestSupport.h"
#include "effects/threed/SimpleShadow.h"
#include "effects/threed/SuperShadow.h"
#include "helpers/DrawWorldOffset.h"
#include "helpers/PixelColorHelpers.h"
#include "helpers/SlowNoiseRenderer.h"

KIV_BEGIN_DEPTH
namespace ShadowsTests {
namespace {

using namespace SimpleShadowFilterNS;

constexpr Pixel kClear{0, 0, 0, 0};

PixWorld Keep(const PixWorld& w) {
    PixWorld copy(w.GetWidth(), w.GetHeight());
    w.CopyTo(copy);
    return copy;
}

// A float colour component as the shadows pack it.
Channel Packed(float v) { return Channel(std::floor(v * float(kWhite) + 0.5f)); }
Channel Packed8(int32_t c8) { return Packed(float(c8) * (1.0f / 255.0f)); }

// A transparent frame with an opaque ramp square at (left, top), side n.
PixWorld Square(int32_t w, int32_t h, int32_t left, int32_t top, int32_t n) {
    PixWorld world(w, h);
    FillWorld(world, Pixel{0, 0, 0, 0});
    for (int32_t y = top; y < top + n; ++y)
        for (int32_t x = left; x < left + n; ++x)
            world.GetRow(y).row[x] = PixelRGBA(x * kWhite / w, y * kWhite / h, kWhite / 3, kWhite);
    return world;
}

TEST(KIV_SUITE(DrawWorldOffset), WholeOffsetsCopyExactlyAndHalvesSpreadTheAlpha) {
    PixWorld in = OpaqueRamp(20, 10);
    for (bool pool : {false, true}) {
        FixedTestHost host(pool);
        PixWorld out(30, 20);
        FillWorld(out, PixelRGBA(1, 2, 3, 4));
        ASSERT_TRUE(DrawWorldOffset(&host, in, out, 3.0f, 2.0f));
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 30; ++x) {
                const bool inside = x >= 3 && x < 23 && y >= 2 && y < 12;
                EXPECT_EQ(PixelAt(out, x, y), inside ? PixelAt(in, x - 3, y - 2) : kClear) << x << ", " << y;
            }
        // Far outside: a clear frame.
        ASSERT_TRUE(DrawWorldOffset(&host, in, out, -40.0f, 0.0f));
        EXPECT_EQ(ClearPixels(out), 30 * 20);
    }
    // One opaque white column moved half a pixel covers two columns by half.
    PixWorld column(10, 4);
    FillWorld(column, Pixel{0, 0, 0, 0});
    for (int32_t y = 0; y < 4; ++y) column.GetRow(y).row[5] = PixelRGBA(kWhite, kWhite, kWhite, kWhite);
    FixedTestHost host(true);
    PixWorld out(10, 4);
    ASSERT_TRUE(DrawWorldOffset(&host, column, out, 0.5f, 0.0f));
    for (int32_t x : {5, 6}) EXPECT_NEAR(PixelAt(out, x, 2).a, kWhite / 2, 2 * kStep8) << x;
    EXPECT_EQ(PixelAt(out, 4, 2).a, 0);
    EXPECT_EQ(PixelAt(out, 7, 2).a, 0);
}

TEST(KIV_SUITE(SimpleShadow), TheFrameGrowsSoTheShiftedSoftenedShadowFits) {
    struct Case {
        int32_t w, h;
        float downsample, direction, distance, bloomH, bloomV;
        bool lock;
        ShadowExtent expected;
    };
    const Case cases[] = {
        // 720 x 486 at full size: m = 1, 20 pixels down and right (14.14 each,
        // rounded and moved one step away from zero).
        {720, 486, 1.0f, 135.0f, 20.0f, 0.0f, 0.0f, true, {15, 15, 0, 0}},
        // Straight up: the margin at the top, the layer moves down.
        {720, 486, 1.0f, 0.0f, 20.0f, 0.0f, 0.0f, true, {0, 21, 0, 21}},
        // Left: the margin on the left.
        {720, 486, 1.0f, 270.0f, 20.0f, 0.0f, 0.0f, true, {21, 0, 21, 0}},
        // Bloom 10 locked: 5 pixels on every side.
        {720, 486, 1.0f, 135.0f, 20.0f, 10.0f, 40.0f, true, {25, 25, 5, 5}},
        // Unlocked: the vertical bloom of its own.
        {720, 486, 1.0f, 135.0f, 20.0f, 10.0f, 40.0f, false, {25, 55, 5, 20}},
        // Half size: m stays 1, the shift is half as many pixels.
        {360, 243, 0.5f, 135.0f, 20.0f, 0.0f, 0.0f, true, {8, 8, 0, 0}},
        {720, 486, 1.0f, 135.0f, 0.0f, 0.0f, 0.0f, true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const ShadowExtent e = ComputeShadowExtent(c.w, c.h, c.downsample, c.downsample, 1.0f, 1.0f, c.direction,
                                                   c.distance, c.bloomH, c.bloomV, c.lock);
        EXPECT_EQ(e.width, c.expected.width) << c.direction << " " << c.distance;
        EXPECT_EQ(e.height, c.expected.height) << c.direction << " " << c.distance;
        EXPECT_EQ(e.originH, c.expected.originH) << c.direction << " " << c.distance;
        EXPECT_EQ(e.originV, c.expected.originV) << c.direction << " " << c.distance;
    }
}

TEST(KIV_SUITE(SimpleShadow), FrameSetupGrowsOnlyOnHostsThatAllowIt) {
    PixWorld in(720, 486);
    for (bool grows : {true, false}) {
        DistortSubject<SimpleShadowFilter> s;
        // The host kind of the process, as the adapter records it.
        if (grows) UpdateHostCode(kAfterEffectsAppId, 13, 0, true);
        else UpdateHostCode(kAvxAppId, 13, 0, true);
        LayerWorld layer = LayerOf(in);
        s.harness.host.SetInput(layer);
        s.harness.host.in.downsampleX.den = 0;  // the size of the input layer
        ASSERT_EQ(s.harness.host.Run(*s.effect, kCmdFrameSetup), 0);
        EXPECT_EQ(s.harness.host.out.width, grows ? 735 : 720);
        EXPECT_EQ(s.harness.host.out.height, grows ? 501 : 486);
        EXPECT_EQ(s.harness.host.out.originH, 0);
        EXPECT_EQ(s.harness.host.out.originV, 0);
    }
    UpdateHostCode(kAvxAppId, 13, 0, true);
}

TEST(KIV_SUITE(SimpleShadow), DocumentedShadowPixels) {
    // 720 x 486: distances in pixels.  "Direction" 90 casts 20 pixels right.
    PixWorld in = Square(720, 486, 100, 100, 100);
    DistortSubject<SimpleShadowFilter> s;
    s.harness.Set(kDirectionId, 90.0f);
    const PixWorld half = Keep(s.Render(in));
    // Strength 50 %: black at alpha 0.5 where only the shadow lies.
    const Pixel shadow = PixelRGBA(0, 0, 0, Packed(0.5f));
    EXPECT_EQ(PixelAt(half, 210, 150), shadow);
    EXPECT_EQ(PixelAt(half, 219, 199), shadow);
    EXPECT_EQ(PixelAt(half, 220, 150), kClear);
    EXPECT_EQ(PixelAt(half, 210, 200), kClear);
    // The opaque layer lies over its shadow unchanged.
    for (int32_t x : {100, 150, 199}) EXPECT_EQ(PixelAt(half, x, 150), PixelAt(in, x, 150)) << x;
    // "Blend with Original" 0: the shadow alone.
    s.harness.Set(kBlendId, 0.0f);
    const PixWorld alone = Keep(s.Render(in));
    EXPECT_EQ(PixelAt(alone, 150, 150), shadow);
    EXPECT_EQ(PixelAt(alone, 110, 150), kClear);
    // Strength 200 %: an opaque matte stays opaque (the boost works on
    // partial alpha); a coloured shadow.
    s.harness.Set(kBlendId, 100.0f);
    s.harness.Set(kStrengthId, 200.0f);
    ColorValue& colour = s.harness.host.Record(*s.effect, kShadowColorId).u.color;
    colour.red = 0x33, colour.green = 0x66, colour.blue = 0xCC;
    const PixWorld strong = Keep(s.Render(in));
    EXPECT_EQ(PixelAt(strong, 210, 150), PixelFromArgbWord(0xFF3366CCu));
    // Distance 0: the shadow lies behind the opaque layer and nothing shows.
    s.harness.Set(kDistanceId, 0.0f);
    EXPECT_EQ(Differences(s.Render(in), in), 0);
}

TEST(KIV_SUITE(SimpleShadow), StrengthAbove100ThickensPartialAlpha) {
    // A half-transparent layer moved out from over its shadow: the matte
    // alpha 0.5 becomes 0.5 + (0.5 + 0.5) x 0.5 x sqrt(0.1).
    PixWorld in(720, 486);
    FillWorld(in, Pixel{0, 0, 0, 0});
    for (int32_t y = 100; y < 200; ++y)
        for (int32_t x = 100; x < 200; ++x) in.GetRow(y).row[x] = PixelRGBA(kWhite, kWhite, kWhite, kWhite / 2);
    DistortSubject<SimpleShadowFilter> s;
    s.harness.Set(kDirectionId, 90.0f);
    s.harness.Set(kStrengthId, 200.0f);
    const PixWorld out = Keep(s.Render(in));
    const float a = float(kWhite / 2) / float(kWhite);
    const float boosted = a + ((0.25f - (a - 0.5f) * (a - 0.5f)) * 2.0f + a) * (1.0f - a) * std::sqrt(0.1f);
    EXPECT_NEAR(PixelAt(out, 210, 150).a, Packed(boosted), kStep8);
    EXPECT_NEAR(float(PixelAt(out, 210, 150).a) / float(kWhite), 0.658f, 0.005f);
}

// ---------------------------------------------------------------- Super Shadow

using namespace SuperShadowFilterNS;

TEST(KIV_SUITE(SuperShadow), TheGradientRunsFromPointOneToPointThree) {
    // An opaque layer, no offset, the shadow laid in front at strength 100:
    // every pixel shows the gradient colour.
    PixWorld in = OpaqueRamp(200, 100);
    DistortSubject<SuperShadowFilter> s;
    s.harness.Set(kDistanceId, 0.0f);
    s.harness.Set(kCompositeId, kShadowFront);
    const PixWorld front = Keep(s.Render(in));
    const Pixel black = PixelRGBA(0, 0, 0, kWhite), white = PixelRGBA(kWhite, kWhite, kWhite, kWhite);
    EXPECT_EQ(PixelAt(front, 10, 50), black);
    EXPECT_EQ(PixelAt(front, 50, 20), black);
    EXPECT_EQ(PixelAt(front, 100, 70), PixelRGBA(Packed8(100), Packed8(100), Packed8(100), kWhite));
    EXPECT_EQ(PixelAt(front, 150, 50), white);
    EXPECT_EQ(PixelAt(front, 199, 99), white);
    // Half way from grey to white.
    EXPECT_EQ(PixelAt(front, 125, 50).r, Packed((100.0f / 255.0f) * 0.5f + 0.5f));
    // "Fade on White": the white end fades out and the layer shows there;
    // the black end stays.
    s.harness.Set(kFadeOnWhiteId, 1);
    const PixWorld faded = Keep(s.Render(in));
    EXPECT_EQ(PixelAt(faded, 190, 50), PixelAt(in, 190, 50));
    EXPECT_EQ(PixelAt(faded, 10, 50), black);
    // Points 1 and 3 together: colour 3 everywhere.
    s.harness.Set(kFadeOnWhiteId, 0);
    s.harness.host.Record(*s.effect, kPoint1Id).u.point.x = int32_t(0.75 * s.harness.host.in.width * 65536.0);
    const PixWorld same = Keep(s.Render(in));
    for (int32_t x : {0, 60, 120, 199}) EXPECT_EQ(PixelAt(same, x, 50), white) << x;
    // Behind an opaque layer ("Matte Shadow Back", the default) nothing shows.
    s.harness.Set(kCompositeId, kShadowBack);
    EXPECT_EQ(Differences(s.Render(in), in), 0);
}

TEST(KIV_SUITE(SuperShadow), InverseShadowsFillWhereTheMatteIsClear) {
    // Left half opaque, right half clear; no offset.
    PixWorld in = OpaqueRamp(200, 100);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 100; x < 200; ++x) in.GetRow(y).row[x] = Pixel{0, 0, 0, 0};
    DistortSubject<SuperShadowFilter> s;
    s.harness.Set(kDistanceId, 0.0f);
    s.harness.Set(kCompositeId, kInverseBack);
    const PixWorld out = Keep(s.Render(in));
    EXPECT_EQ(PixelAt(out, 190, 50), PixelRGBA(kWhite, kWhite, kWhite, kWhite));
    EXPECT_EQ(PixelAt(out, 10, 50), PixelAt(in, 10, 50));
    // The plain shadow there is clear instead.
    s.harness.Set(kCompositeId, kShadowBack);
    EXPECT_EQ(PixelAt(s.Render(in), 190, 50), kClear);
}

TEST(KIV_SUITE(SuperShadow), NoiseNeedsAChannelAndDoesNotDependOnBands) {
    PixWorld in = Square(160, 120, 30, 30, 60);
    SuperShadowFilter describes;
    auto run = [&](bool pool, float amount, int32_t channel) {
        FixedTestHost host(pool);
        KeyFrame keyFrame(kSuperShadowFilterId, &host);
        keyFrame.SetFloat(kNoiseAmountId, amount);
        keyFrame.SetValue(kNoiseChannelId, uint32_t(channel));
        keyFrame.SetFloat(kHorizontalBloomId, 20.0f);
        PixWorld out(160, 120);
        SuperShadowRenderer renderer(&host, &keyFrame, &in, &out, 160, 120);
        renderer.SetFrameNumber(3.0f);
        EXPECT_TRUE(renderer.Render());
        return out;
    };
    const PixWorld plain = run(true, 0.0f, kNoiseRGBAMono);
    const PixWorld noisy = run(true, 80.0f, kNoiseRGBAMono);
    EXPECT_GT(Differences(plain, noisy), 100);
    EXPECT_EQ(Differences(noisy, run(false, 80.0f, kNoiseRGBAMono)), 0);
    EXPECT_EQ(Differences(plain, run(true, 80.0f, kNoiseNone)), 0);
    EXPECT_EQ(Differences(plain, run(false, 0.0f, kNoiseRGBAMono)), 0);
}

TEST(KIV_SUITE(SuperShadow), TheAxisSplitOfCoincidentEnds) {
    SuperShadowFilter describes;
    FixedTestHost host(false);
    KeyFrame keyFrame(kSuperShadowFilterId, &host);
    keyFrame.SetFloat(kPoint1Id, 0.75f);
    PixWorld in(100, 50), out(100, 50);
    SuperShadowRenderer renderer(&host, &keyFrame, &in, &out, 100, 50);
    EXPECT_EQ(renderer.GetAxisLength(), 0.0f);
    EXPECT_EQ(renderer.GetSplit(), -1.0f);
    EXPECT_EQ(renderer.GetSecondLength(), 1.0f);
}

}  // namespace
}  // namespace ShadowsTests
KIV_END_DEPTH
