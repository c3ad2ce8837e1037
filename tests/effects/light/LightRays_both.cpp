// "KIV Light Rays": no reach gives nothing, the pixel itself with full
// "Undistort", saturation at the centre, "Direction" only for squares, and
// the rays over and under the picture.
#include <gtest/gtest.h>

#include "effects/light/LightTestSupport.h"
#include "effects/light/LightRays.h"

KIV_BEGIN_DEPTH
namespace LightRaysTests {
namespace {

using namespace LightRaysFilterNS;
using kivlighttest::P8;

struct RaysRun {
    LightRaysFilter fx;
    EffectHarness h{fx};
    PixWorld Render(const PixWorld& src) { return kivlighttest::RenderCopy(h, src); }
    void SetPoint(int32_t id, double x, double y) { kivlighttest::SetPoint(h, id, x, y); }
};

TEST(KIV_SUITE(LightRays), RadiusZeroIsTransparentBlack) {
    const PixWorld src = RampWorld(30, 20);
    RaysRun run;
    EXPECT_EQ(run.fx.GetParamCount(), 84);
    run.h.Set(kRadiusId, 0.0);
    const PixWorld out = run.Render(src);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(PixelAt(out, x, y), Pixel{}) << x << ", " << y;
}

TEST(KIV_SUITE(LightRays), FullUndistortWeakensThePixelItself) {
    // 200 x 100, centre (50, 25): k = sqrt((200^2 + 100^2) / 4) x 0.4 / 8 =
    // 5.5902, core = k / 2.  At (150, 25), m = 100: o = 0.05438 and the
    // alpha is trunc(full x o).
    PixWorld src(200, 100);
    FillWorld(src, P8(90, 60, 30, 255));
    RaysRun run;
    run.h.Set(kUndistortId, 100.0);
    const PixWorld out = run.Render(src);
    const Pixel far = PixelAt(out, 150, 25);
    EXPECT_EQ(far, PixelRGBA(FromChannel8(90), FromChannel8(60), FromChannel8(30), kIs16Bit ? 1781 : 13));
    // Near the centre the alpha saturates.
    EXPECT_EQ(PixelAt(out, 50, 25).a, kWhite);
    // With "Center Area" 0 it saturates at the centre pixel at any undistort.
    run.h.Set(kUndistortId, 0.0);
    run.h.Set(kCenterAreaId, 0.0);
    EXPECT_EQ(PixelAt(run.Render(src), 50, 25).a, kWhite);
}

TEST(KIV_SUITE(LightRays), DirectionTurnsOnlySquareRays) {
    const PixWorld src = RampWorld(60, 40);
    RaysRun run;
    run.h.Set(kRadiusId, 3.0);
    const PixWorld radial = run.Render(src);
    run.h.Set(kDirectionId, 30.0);
    EXPECT_TRUE(kivlighttest::SameWorlds(radial, run.Render(src)));
    run.h.Set(kShapeId, kRectangular);
    const PixWorld turned = run.Render(src);
    run.h.Set(kDirectionId, 0.0);
    const PixWorld square = run.Render(src);
    EXPECT_FALSE(kivlighttest::SameWorlds(turned, square));
    EXPECT_FALSE(kivlighttest::SameWorlds(square, radial));
}

TEST(KIV_SUITE(LightRays), ColourFromTheControlAndNothingFromClearSource) {
    PixWorld src(40, 30);
    FillWorld(src, P8(90, 60, 30, 255));
    RaysRun run;
    run.h.Set(kColorFromSourceId, 0);
    const PixWorld out = run.Render(src);
    EXPECT_EQ(PixelAt(out, 20, 20).r, kWhite);
    EXPECT_EQ(PixelAt(out, 20, 20).g, kWhite);
    FillWorld(src, Pixel{});
    const PixWorld clear = run.Render(src);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(PixelAt(clear, x, y).a, 0) << x << ", " << y;
}

TEST(KIV_SUITE(LightRays), CompositingLaysTheRaysUnderOrOverThePicture) {
    // A picture opaque on its left half: "In Front" keeps the picture's
    // right half lit by rays, "In Back" (Normal) shows the picture wherever
    // it is opaque.
    PixWorld src(60, 40);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 60; ++x) src.GetRow(y).row[x] = x < 30 ? P8(200, 40, 40, 255) : Pixel{};
    RaysRun run;
    run.h.Set(kApplyModeId, 0);  // Normal
    run.h.Set(kCompositingId, kCompositeInBack);
    const PixWorld back = run.Render(src);
    EXPECT_EQ(PixelAt(back, 5, 20), PixelAt(src, 5, 20));
    run.h.Set(kCompositingId, kCompositeNone);
    const PixWorld rays = run.Render(src);
    EXPECT_GT(PixelAt(rays, 40, 20).a, 0);
    run.h.Set(kCompositingId, kCompositeInFront);
    const PixWorld front = run.Render(src);
    EXPECT_EQ(PixelAt(front, 40, 20), PixelAt(rays, 40, 20));
}

}  // namespace
}  // namespace LightRaysTests
KIV_END_DEPTH
