// The polygon light blur: without lights it is the plain polygon blur, a
// dimming light is built when none acts, point lights aim at the origin,
// and a spot light brightens what it reaches through the polygon path.
#include <gtest/gtest.h>

#include <array>

#include "XPlatform/Classes/XGWorld.h"
#include "imaging/PolygonTestUtil.h"
#include "BackEnd/Utilities/Matrix4.h"
#include "imaging/dve/PolygonLightBlur.h"
#include "params/HostFake.h"

namespace PolygonLightBlurTests {
namespace {

constexpr int32_t kFilterId = 7;

using Lights = PolygonTestLights;

// A tipped quad inside a 48 x 40 frame, the source 32 x 32.
const PolygonPoint kQuad[4] = {{6.0f, 12.0f}, {5.0f, 36.0f}, {34.0f, 44.0f}, {35.0f, 4.0f}};

// The settings hold pointers to the points, so the caller's source array must outlive the blur
// built from them. kQuad has static lifetime.
PolygonBlurSettings Settings(const PolygonPoint* source, int32_t lights) {
    PolygonBlurSettings s;
    s.destinationPoints = kQuad;
    s.sourcePoints = source;
    s.lightCount = lights;
    return s;
}

TEST(PolygonLightBlur, WithoutLightsItIsThePlainPolygonBlur) {
    FakeHost host;
    const XGWorld src = Pattern(32, 32);
    PolygonPoint source[4];
    RectPoints(source, 0, 0, 32, 32);
    XGWorld plain(48, 40), lit(48, 40);
    plain.Fill(0u);
    lit.Fill(0u);
    PolygonBlur blur(kFilterId, &host, plain, Settings(source, 0), true);
    ASSERT_TRUE(blur.Render(src));
    Lights l;
    // The light parameters are left at their defaults, with a light count of 0. The next test
    // changes only dim and intensity and does get a light.
    PolygonLightBlur light(kFilterId, &host, lit, Settings(source, 0), l.spot.data(), l.apply.data(), l.edge.data());
    EXPECT_EQ(light.GetLightCount(), 0);
    EXPECT_EQ(light.GetLight(0), nullptr);
    ASSERT_TRUE(light.Render(src));
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 48; ++x) {
            const Pixel& a = plain.GetRow(y).row[x];
            const Pixel& b = lit.GetRow(y).row[x];
            // The match must be exact, edges included, since with no light the drawing should not
            // differ at all.
            ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << y << "," << x;
        }
}

TEST(PolygonLightBlur, ADimBelow100BuildsOneLightThatDimsThePicture) {
    FakeHost host;
    XGWorld src(32, 32);
    src.Fill(0xFFC8C8C8u);
    PolygonPoint source[4];
    RectPoints(source, 0, 0, 32, 32);
    Lights l;
    // The light count passed below stays 0, so the single light comes from the dim value alone.
    // Zero intensity keeps it from adding any brightness.
    l.apply[0].dim = 50.0f;
    l.apply[0].intensity = 0.0f;
    XGWorld dst(48, 40);
    dst.Fill(0u);
    PolygonLightBlur blur(kFilterId, &host, dst, Settings(source, 0), l.spot.data(), l.apply.data(), l.edge.data());
    EXPECT_EQ(blur.GetLightCount(), 1);
    ASSERT_NE(blur.GetLight(0), nullptr);
    ASSERT_TRUE(blur.Render(src));
    const Pixel& centre = dst.GetRow(20).row[24];
    EXPECT_EQ(centre.a, Channel(kWhite));
    // The source grey is 0xC8, or 200. The centre must be darker than that but not black, and its
    // alpha stays full because dimming acts on the colour only.
    EXPECT_LT(centre.r, 200);
    EXPECT_GT(centre.r, 0);
}

TEST(PolygonLightBlur, PointLightsAimAtTheOrigin) {
    FakeHost host;
    PolygonPoint source[4];
    RectPoints(source, 0, 0, 32, 32);
    Lights l;
    l.spot[0].kind = 0;
    // Both lights get the same target and height, so the different results below follow from their
    // kind: 0 for a point light, 1 for a spot light.
    l.spot[0].targetX = 17.0f;
    l.spot[0].targetY = 9.0f;
    l.spot[0].height = 50.0f;
    l.apply[0].intensity = 256.0f;
    l.spot[1].kind = 1;
    l.spot[1].targetX = 17.0f;
    l.spot[1].targetY = 9.0f;
    l.spot[1].height = 50.0f;
    l.spot[1].coneAngle = 40.0f;
    l.apply[1].intensity = 256.0f;
    XGWorld dst(48, 40);
    // The targets are read without a call to Render, so they must be ready once the constructor
    // returns. This is also why the destination is never filled.
    PolygonLightBlur blur(kFilterId, &host, dst, Settings(source, 2), l.spot.data(), l.apply.data(), l.edge.data());
    ASSERT_EQ(blur.GetLightCount(), 2);
    EXPECT_EQ(blur.GetTargetPoint(0)[0], 0.0f);
    EXPECT_EQ(blur.GetTargetPoint(0)[1], 0.0f);
    // The target is cleared in the parameters the blur works with as well, not just in the derived
    // target point.
    EXPECT_EQ(blur.GetWorkingParams(0).targetX, 0.0f);
    // A spot light outside the source keeps its target in the plane.
    EXPECT_EQ(blur.GetTargetPoint(1)[0], 17.0f);
    EXPECT_EQ(blur.GetTargetPoint(1)[1], 9.0f);
    EXPECT_EQ(blur.GetTargetPoint(1)[2], 0.0f);
}

TEST(PolygonLightBlur, ASpotLightBrightensWhatItReaches) {
    FakeHost host;
    XGWorld src(32, 32);
    // A uniform grey source means that any brightness difference in the result comes from the
    // light and not from the picture.
    src.Fill(0xFF606060u);
    PolygonPoint source[4];
    RectPoints(source, 0, 0, 32, 32);
    Lights l;
    l.spot[0].kind = 1;
    l.spot[0].targetX = 24.0f;
    l.spot[0].targetY = 20.0f;
    // The light stands straight above its target at column 24, row 20, so its beam is centred on
    // the pixel sampled as lit.
    l.spot[0].lightX = 24.0f;
    l.spot[0].lightY = 20.0f;
    l.spot[0].height = 30.0f;
    l.spot[0].coneAngle = 30.0f;
    l.apply[0].colour = Pixel32{255, 255, 255, 255};
    l.apply[0].intensity = 256.0f;
    l.apply[0].dim = 40.0f;
    XGWorld dst(48, 40);
    dst.Fill(0u);
    PolygonLightBlur blur(kFilterId, &host, dst, Settings(source, 1), l.spot.data(), l.apply.data(), l.edge.data());
    ASSERT_NE(blur.GetLight(0), nullptr);
    ASSERT_TRUE(blur.Render(src));
    const Pixel& lit = dst.GetRow(20).row[24];
    // This pixel is 16 columns and 12 rows from the target, a distance of 20, yet still inside the
    // quad.
    const Pixel& dark = dst.GetRow(32).row[8];
    EXPECT_EQ(lit.a, Channel(kWhite));
    // Full alpha at both samples shows that the dark one is drawn picture and not empty
    // background.
    EXPECT_EQ(dark.a, Channel(kWhite));
    // The margin of 20 levels rules out a pass by rounding alone.
    EXPECT_GT(int(lit.r), int(dark.r) + 20) << int(lit.r) << " " << int(dark.r);
}

}  // namespace
}  // namespace PolygonLightBlurTests
