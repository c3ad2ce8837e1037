// The 3-D spot light over a picture lying in the plane z = 0 (identity
// transform, seen straight on): which side the light is on, clipping rows to
// the cone, and the light values of point and spot lights.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/light/ThreeDSpotLight.h"
#include "params/HostFake.h"

namespace ThreeDSpotLightTests {
namespace {

constexpr int kW = 400, kH = 200;
const float kCorners[4][2] = {{0, 0}, {0, kW}, {kH, kW}, {kH, 0}};

LightTransform Flat() {
    LightTransform t;
    t.project = [](const Vec3& p, float& row, float& column) {
        row = p[1];
        column = p[0];
    };
    return t;
}

struct Records {
    SpotLightParams spot;
    LightApplyParams apply;
    Records() {
        spot.threeD = 1;
        spot.kind = 1;
        spot.coneAngle = 60.0f;
        spot.edge = 0.2f;
        spot.height = 100.0f;
        spot.lightX = 200.0f;
        spot.lightY = 100.0f;
        spot.eyeX = 200.0f;
        spot.eyeY = 100.0f;
        spot.eyeZ = 1000.0f;  // the viewer on the light's side
        spot.clipToCone = 1;
        apply.colour = Pixel32{255, 255, 255, 255};
        apply.dim = 100.0f;
        apply.intensity = 256.0f;
        apply.modeAmount = 256.0f;
    }
};

const Vec3 kFoot{200.0f, 100.0f, 0.0f};

TEST(ThreeDSpotLight, LightBehindOrDarkLeavesRowsUnlit) {
    FakeHost host;
    const LightTransform t = Flat();
    Records r;
    r.spot.eyeZ = -1000.0f;  // viewer under the picture
    ThreeDSpotLight behind(&host, kW, kH, r.spot, r.apply, t, kFoot, kCorners);
    EXPECT_TRUE(behind.IsLightBehind());
    behind.SetRowSpan(100, 0, kW);
    behind.ClipRowToCone(100, t.Map(100, 0), t.Map(100, kW - 1));
    EXPECT_FALSE(behind.IsRowLit(100));

    Records dark;
    dark.apply.intensity = 0.0f;
    ThreeDSpotLight off(&host, kW, kH, dark.spot, dark.apply, t, kFoot, kCorners);
    EXPECT_FALSE(off.IsLightBehind());
    off.SetRowSpan(100, 0, kW);
    off.ClipRowToCone(100, t.Map(100, 0), t.Map(100, kW - 1));
    EXPECT_FALSE(off.IsRowLit(100));
}

TEST(ThreeDSpotLight, SpotRowsAreClippedToTheOuterAndInnerCones) {
    FakeHost host;
    const LightTransform t = Flat();
    Records r;
    ThreeDSpotLight light(&host, kW, kH, r.spot, r.apply, t, kFoot, kCorners);
    EXPECT_NEAR(light.GetPlaneDistance(), 100.0f, 1e-3f);
    // Through the foot: the cone meets the plane 100 tan 30 = 57.74 either
    // side; the inner cone (0.8 of the half-angle) 100 tan 24 = 44.52.
    light.SetRowSpan(100, 0, kW);
    light.ClipRowToCone(100, t.Map(100, 0), t.Map(100, kW - 1));
    ASSERT_TRUE(light.IsRowLit(100));
    EXPECT_EQ(light.GetRowFirst(100), 142);
    EXPECT_EQ(light.GetRowLast(100), 258);
    ASSERT_TRUE(light.HasInnerSpan(100));
    EXPECT_EQ(light.GetInnerFirst(100), 156);
    EXPECT_EQ(light.GetInnerLast(100), 244);
    // A row beyond the cone is unlit.
    light.SetRowSpan(170, 0, kW);
    light.ClipRowToCone(170, t.Map(170, 0), t.Map(170, kW - 1));
    EXPECT_FALSE(light.IsRowLit(170));

    // Values: full intensity under the light (distance = height), falling
    // toward the cone's edge, none outside the span.
    std::vector<float> rows(kW, 100.0f), columns(kW);
    for (int x = 0; x < kW; ++x) columns[size_t(x)] = float(x);
    std::vector<uint32_t> values(kW, 7);
    light.ComputeRowValues(rows.data(), columns.data(), 100, values.data());
    EXPECT_EQ(values[200], 256u);
    EXPECT_EQ(values[141], 7u);
    EXPECT_LT(values[143], values[170]);
    EXPECT_LE(values[170], values[200]);
    EXPECT_EQ(values[150], light.SpotValue(t.Map(100, 150)));
    EXPECT_EQ(values[200], light.PointValue(t.Map(100, 200)));
}

TEST(ThreeDSpotLight, ALineAlongTheConesSurfaceLeavesTheSpanUnclipped) {
    // The light leans 60 degrees from the vertical with a 30-degree half
    // cone: a row through the target runs parallel to the cone's surface, so
    // the quadratic has (almost) no second-order term.
    FakeHost host;
    const LightTransform t = Flat();
    Records r;
    const Vec3 target{200.0f + 100.0f * std::tan(3.1415927f / 3.0f), 100.0f, 0.0f};
    ThreeDSpotLight light(&host, kW, kH, r.spot, r.apply, t, target, kCorners);
    float x0 = 0, x1 = 0;
    EXPECT_EQ(light.IntersectCone(std::cos(3.1415927f / 6.0f), t.Map(100, 0), Vec3{float(kW - 1), 0, 0}, x0, x1),
              -1);
    light.SetRowSpan(100, 0, kW);
    light.ClipRowToCone(100, t.Map(100, 0), t.Map(100, kW - 1));
    EXPECT_TRUE(light.IsRowLit(100));
    EXPECT_EQ(light.GetRowFirst(100), 0);
    EXPECT_EQ(light.GetRowLast(100), kW);
    EXPECT_FALSE(light.HasInnerSpan(100));
}

TEST(ThreeDSpotLight, PointLightsLightTheWholeSpanWithASpecular) {
    FakeHost host;
    const LightTransform t = Flat();
    Records r;
    r.spot.kind = 0;
    r.apply.specular = 128.0f;
    r.apply.specularPower = 50.0f;
    ThreeDSpotLight light(&host, kW, kH, r.spot, r.apply, t, kFoot, kCorners);
    ASSERT_NE(light.GetSpecularTable(), nullptr);
    ASSERT_NE(light.GetFunctor(), nullptr);
    light.SetRowSpan(100, 0, kW);
    light.ClipRowToCone(100, t.Map(100, 0), t.Map(100, kW - 1));
    EXPECT_EQ(light.GetInnerFirst(100), 0);
    EXPECT_EQ(light.GetInnerLast(100), kW);
    // Under the light, with the eye straight above: diffuse 256 plus the
    // full highlight 128.
    EXPECT_EQ(light.PointValue(kFoot), 256u + 128u);
    // Far off to the side the highlight is gone and the diffuse falls as
    // height / distance.
    const uint32_t side = light.PointValue(t.Map(100, 0));
    EXPECT_EQ(side, uint32_t(int32_t(100.0f / std::sqrt(200.0f * 200.0f + 100.0f * 100.0f) * 256.0f)));
}

}  // namespace
}  // namespace ThreeDSpotLightTests
