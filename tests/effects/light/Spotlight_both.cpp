// "KIV Spotlight": the documented shadow on a flat frame, the light under
// the lamp, the gel read at its centre when "From" and "To" meet, the
// light's two ways of adding, the gel fallback of wide cones and the stored
// separator item.
#include <gtest/gtest.h>

#include "effects/light/LightTestSupport.h"
#include "effects/light/Spotlight.h"

KIV_BEGIN_DEPTH
namespace SpotlightTests {
namespace {

using namespace KIVSpotlightFilterNS;
using kivlighttest::P8;

struct SpotRun {
    SpotlightFilter fx;
    EffectHarness h{fx};
    PixWorld Render(const PixWorld& src) { return kivlighttest::RenderCopy(h, src); }
    void SetPoint(int32_t id, double x, double y) { kivlighttest::SetPoint(h, id, x, y); }
};

TEST(KIV_SUITE(Spotlight), DefaultsDarkenOutsideTheConeAndKeepItsCore) {
    PixWorld src(720, 480);
    FillWorld(src, P8(200, 100, 40, 255));
    SpotRun run;
    EXPECT_EQ(run.fx.GetParamCount(), 81);
    const PixWorld out = run.Render(src);
    // Outside: each colour times 1 - 0.75.
    EXPECT_EQ(PixelAt(out, 0, 479), kIs16Bit ? PixelRGBA(6425, 3212, 1285, kWhite) : P8(50, 25, 10, 255));
    // The target lies on the cone's axis: unchanged.
    EXPECT_EQ(PixelAt(out, 360, 240), PixelAt(src, 360, 240));
    // Intensity 1 blacks the outside out (alpha kept), 0 leaves the frame.
    run.h.Set(kIntensityId, 1.0);
    EXPECT_EQ(PixelAt(run.Render(src), 0, 479), P8(0, 0, 0, 255));
    run.h.Set(kIntensityId, 0.0);
    const PixWorld none = run.Render(src);
    for (int32_t y = 0; y < 480; y += 13)
        for (int32_t x = 0; x < 720; x += 11) ASSERT_EQ(PixelAt(none, x, y), PixelAt(src, x, y)) << x << ", " << y;
}

TEST(KIV_SUITE(Spotlight), LightOnlyUnderTheLampIsTheIntensity) {
    PixWorld src(200, 100);
    FillWorld(src, P8(10, 20, 30, 255));
    SpotRun run;
    run.h.Set(kRenderId, kLightOnly);
    run.SetPoint(kFromId, 0.5, 0.5);
    run.SetPoint(kToId, 0.5, 0.5);
    run.h.Set(kEdgeSoftnessId, 0.0);
    const PixWorld out = run.Render(src);
    // Straight below the light h = Z: alpha trunc(full x 0.75); the colour
    // is "Color" (white) everywhere, clear outside the cone.
    EXPECT_EQ(PixelAt(out, 100, 50), PixelRGBA(kWhite, kWhite, kWhite, kIs16Bit ? 24576 : 191));
    EXPECT_EQ(PixelAt(out, 0, 0), PixelRGBA(kWhite, kWhite, kWhite, 0));
    // The alpha falls off as Z / h inside the cone.
    EXPECT_LT(PixelAt(out, 106, 50).a, PixelAt(out, 100, 50).a);
    EXPECT_GT(PixelAt(out, 106, 50).a, 0);
}

TEST(KIV_SUITE(Spotlight), GelReadsItsCentreWhenFromMeetsTo) {
    PixWorld src = RampWorld(200, 100);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x) src.GetRow(y).row[x].a = kWhite;
    SpotRun run;
    run.h.Set(kRenderId, kGelOnly);
    run.h.Set(kConeAngleId, 30.0);
    run.SetPoint(kFromId, 0.5, 0.5);
    run.SetPoint(kToId, 0.5, 0.5);
    const PixWorld out = run.Render(src);
    // Both gel axes vanish: every pixel in the cone shows the gel's
    // (here the source's) centre pixel, its alpha scaled by intensity x Z / h.
    const Pixel centre = PixelAt(src, 100, 50);
    Pixel o = PixelAt(out, 100, 50);
    EXPECT_EQ(o.r, centre.r);
    EXPECT_EQ(o.g, centre.g);
    EXPECT_EQ(o.b, centre.b);
    EXPECT_EQ(o.a, Channel(int32_t(float(centre.a) * (0.75f * 50.0f / (50.0f + 1.1920929e-7f)))));
    o = PixelAt(out, 110, 55);
    EXPECT_EQ(o.r, centre.r);
    EXPECT_EQ(PixelAt(out, 0, 0), Pixel{});
    // A cone wider than 89 degrees renders the light mode of the same place.
    run.h.Set(kConeAngleId, 120.0);
    const PixWorld wide = run.Render(src);
    run.h.Set(kRenderId, kLightOnly);
    const PixWorld light = run.Render(src);
    for (int32_t y = 0; y < 100; y += 7)
        for (int32_t x = 0; x < 200; x += 9) ASSERT_EQ(PixelAt(wide, x, y), PixelAt(light, x, y)) << x << ", " << y;
}

TEST(KIV_SUITE(Spotlight), LightAddsByUnionOrScaled) {
    const struct {
        Pixel light, picture, out;
    } unions[] = {
        {P8(255, 0, 0, 0), P8(1, 2, 3, 4), P8(1, 2, 3, 4)},
        {P8(9, 8, 7, 6), P8(1, 2, 3, 0), P8(9, 8, 7, 6)},
        // Alpha 128 + 128 - 128 x 128 / 255 = 191.75, truncated.
        {P8(255, 0, 0, 128), P8(0, 0, 255, 128), P8(170, 0, 170, 191)},
    };
    for (const auto& c : unions) {
        const Pixel o = AddSpotLight(c.light, c.picture);
        if constexpr (!kIs16Bit) EXPECT_EQ(o, c.out);
        else EXPECT_NEAR(ToChannel8(o.a), ToChannel8(c.out.a), 1);
    }
    // Scaled: the picture's colour plus the light's times alpha x factor.
    EXPECT_EQ(AddSpotLightScaled(P8(100, 100, 100, 255), P8(10, 20, 30, 200), 0.5),
              kIs16Bit ? PixelRGBA(1285 + 6425, 2570 + 6425, 3855 + 6425, FromChannel8(200))
                       : P8(60, 70, 80, 200));
    EXPECT_EQ(AddSpotLightScaled(P8(100, 100, 100, 255), P8(10, 20, 30, 200), 0.0), P8(10, 20, 30, 200));
    EXPECT_EQ(AddSpotLightScaled(P8(200, 200, 200, 255), P8(100, 20, 30, 200), 1.0), P8(255, 220, 230, 200));
}

TEST(KIV_SUITE(Spotlight), StoredSeparatorItemCopiesTheSource) {
    const PixWorld src = RampWorld(40, 30);
    SpotRun run;
    run.h.Set(kRenderId, kSeparator);
    const PixWorld out = run.Render(src);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(PixelAt(out, x, y), PixelAt(src, x, y)) << x << ", " << y;
}

}  // namespace
}  // namespace SpotlightTests
KIV_END_DEPTH
