// The spot light's construction, cone fall-off and row application (the
// caller computes spans and values, as a 3-D light does).
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "imaging/light/SpotLight.h"
#include "params/HostFake.h"

namespace SpotLightTests {
using namespace comptest;

namespace {

struct Records {
    SpotLightParams spot;
    LightApplyParams apply;
    Records() {
        spot.threeD = 1;
        spot.kind = 1;
        spot.coneAngle = 60.0f;
        spot.edge = 0.2f;
        spot.height = 100.0f;
        spot.lightX = 5.0f;
        spot.lightY = 2.0f;
        apply.colour = Pixel32{0, 0, 255, 255};  // red
        apply.dim = 100.0f;
        apply.intensity = 256.0f;
        apply.mode = 0;
        apply.modeAmount = 256.0f;
    }
};

constexpr int kW = 8, kH = 4;

TEST(SpotLight, ConstructionValues) {
    FakeHost host;
    Records r;
    SpotLight plain(&host, kW, kH, r.spot, r.apply);
    EXPECT_FALSE(plain.NeedsDim());
    EXPECT_FALSE(plain.NeedsGeneral());
    EXPECT_EQ(plain.GetDimLevel(), 256);
    for (int i = 0; i <= 256; ++i) ASSERT_EQ(plain.GetDimTable()[i], 256u) << i;
    EXPECT_EQ(plain.GetIntensity(), 256);
    EXPECT_EQ(plain.GetHeightFixed(), 100 * 256);
    EXPECT_NEAR(plain.GetHalfAngle(), 3.1415927f / 6.0f, 1e-6f);
    EXPECT_NEAR(plain.GetInnerFraction(), 0.8f, 1e-6f);
    EXPECT_EQ(plain.GetConeTable().size(), 65539u);

    // Dim 50 with a fall-off: the table falls with the weight; the general
    // form is needed.
    r.apply.dim = 50.0f;
    r.apply.dimFalloff = 100.0f;
    r.apply.intensity = 70000.0f;
    SpotLight dim(&host, kW, kH, r.spot, r.apply);
    EXPECT_TRUE(dim.NeedsGeneral());
    EXPECT_EQ(dim.GetDimTable()[0], 128u);
    EXPECT_EQ(dim.GetDimTable()[128], 64u);
    EXPECT_EQ(dim.GetDimTable()[256], 0u);
    EXPECT_EQ(dim.GetIntensity(), 65535);

    // A mode amount of 0 turns any mode into mode 0; modes 21 and 22 do not dim.
    Records m;
    m.apply.mode = 3;
    m.apply.modeAmount = 0.0f;
    EXPECT_EQ(SpotLight(&host, kW, kH, m.spot, m.apply).GetMode(), 0);
    m.apply.mode = 21;
    m.apply.modeAmount = 256.0f;
    m.apply.dim = 10.0f;
    EXPECT_FALSE(SpotLight(&host, kW, kH, m.spot, m.apply).NeedsDim());

    // The light's own plane mode is refused.
    Records p;
    p.spot.threeD = 0;
    EXPECT_THROW(SpotLight(&host, kW, kH, p.spot, p.apply), std::invalid_argument);
}

TEST(SpotLight, DistanceGuardMovesAFarLightTowardThePlane) {
    FakeHost host;
    Records r;
    r.spot.height = 100000.0f;
    SpotLight light(&host, 1920, 1080, r.spot, r.apply);
    // One rescale by 131533373.37875 / m, m = 1078^2 + 1915^2 + 100000^2
    // (the far corner); the light's foot moves with it.
    EXPECT_NEAR(r.spot.height, 100000.0 * 131533373.37875 / 10004829309.0, 0.05);
    // Then the far corner is about (1080, 1920) away at height 1314.7.
    EXPECT_EQ(light.GetMaxDistance(), 2567);
}

TEST(SpotLight, ConeAndRingFalloff) {
    FakeHost host;
    Records r;
    SpotLight cone(&host, kW, kH, r.spot, r.apply);
    EXPECT_EQ(cone.ConeFalloff(1.0f), 65536);
    EXPECT_EQ(cone.ConeFalloff(std::cos(0.79f * 3.1415927f / 6.0f)), 65536);  // inside the inner cone
    EXPECT_EQ(cone.ConeFalloff(std::cos(1.01f * 3.1415927f / 6.0f)), 0);
    EXPECT_EQ(cone.ConeFalloff(-2.0f), 0);
    int previous = 65536;
    for (int i = 80; i <= 100; ++i) {
        const int f = cone.ConeFalloff(std::cos(float(i) / 100.0f * 3.1415927f / 6.0f));
        EXPECT_LE(f, previous) << i;
        previous = f;
    }
    EXPECT_EQ(cone.GetConeTable()[65537], 65536);
    EXPECT_EQ(cone.GetConeTable()[65538], 65536);
    EXPECT_EQ(cone.GetConeTable()[0], 0);

    // A negative spread makes a ring: dark at the axis and beyond the cone,
    // full in its band.
    r.spot.spread = -0.4f;
    r.spot.edge = 0.1f;
    SpotLight ring(&host, kW, kH, r.spot, r.apply);
    EXPECT_EQ(ring.RingFalloff(1.0f), 0);
    EXPECT_EQ(ring.RingFalloff(std::cos(1.1f * 3.1415927f / 6.0f)), 0);
    EXPECT_EQ(ring.RingFalloff(std::cos(0.7f * 3.1415927f / 6.0f)), 65536);
    EXPECT_EQ(ring.GetConeTable()[65537], 0);
}

TEST(SpotLight, SpansSetClipAndInner) {
    FakeHost host;
    Records r;
    SpotLight light(&host, kW, kH, r.spot, r.apply);
    light.SetRowSpan(1, 2, 6);
    EXPECT_TRUE(light.IsRowLit(1));
    light.ClipRowSpan(1, 3, 9);
    EXPECT_EQ(light.GetRowFirst(1), 3);
    EXPECT_EQ(light.GetRowLast(1), 6);
    light.SetInnerSpan(1, 0, 5);
    EXPECT_TRUE(light.HasInnerSpan(1));
    EXPECT_EQ(light.GetInnerFirst(1), 3);
    EXPECT_EQ(light.GetInnerLast(1), 5);
    light.ClipRowSpan(1, 7, 9);
    EXPECT_FALSE(light.IsRowLit(1));
    light.SetRowSpan(2, 4, 4);
    EXPECT_FALSE(light.IsRowLit(2));
    EXPECT_EQ(light.GetRowFirst(2), kW);
    light.SetInnerSpan(2, 0, -1);
    EXPECT_FALSE(light.HasInnerSpan(2));
}

TEST(SpotLight, SimpleRowsCopyOutsideAndLightTheSpan) {
    FakeHost host;
    Records r;
    SpotLight light(&host, kW, kH, r.spot, r.apply);
    std::vector<Pixel> src(kW, Px(100, 100, 100, 255)), dst(kW);
    src[5] = Px(10, 20, 30, 0);  // transparent: takes the light colour
    const std::vector<uint32_t> values{0, 0, 256, 128, 0, 200, 0, 0};
    // Unlit row: a copy.
    light.ApplyLightToRow(src.data(), dst.data(), nullptr, values.data(), 0);
    for (int x = 0; x < kW; ++x) EXPECT_EQ(Str(dst[x]), Str(src[x])) << x;
    light.SetRowSpan(1, 2, 6);
    light.ApplyLightToRow(src.data(), dst.data(), nullptr, values.data(), 1);
    EXPECT_EQ(Str(dst[1]), Str(src[1]));
    EXPECT_EQ(Str(dst[6]), Str(src[6]));
    EXPECT_EQ(Str(dst[2]), Str(Px(0, 0, 255, 255)));    // full light: the colour
    EXPECT_EQ(Str(dst[3]), Str(Px(50, 50, 177, 255)));  // halfway
    EXPECT_EQ(Str(dst[4]), Str(src[4]));                // weight 0
    EXPECT_EQ(Str(dst[5]), Str(Px(0, 0, 255, 0)));      // the light colour, the alpha kept
}

TEST(SpotLight, AlphaModesAndLightOnly) {
    FakeHost host;
    std::vector<Pixel> src(kW, Px(100, 100, 100, 200)), dst(kW);
    const std::vector<uint32_t> values{0, 300, 100, 0, 0, 0, 0, 0};
    Records sub;
    sub.apply.mode = 21;
    SpotLight a(&host, kW, kH, sub.spot, sub.apply);
    a.SetRowSpan(0, 0, 3);
    a.ApplyLightToRow(src.data(), dst.data(), nullptr, values.data(), 0);
    EXPECT_EQ(dst[0].a, 200);
    EXPECT_EQ(dst[1].a, 0);
    EXPECT_EQ(dst[2].a, 100);
    Records add;
    add.apply.mode = 22;
    SpotLight b(&host, kW, kH, add.spot, add.apply);
    b.SetRowSpan(0, 0, 3);
    b.ApplyLightToRow(src.data(), dst.data(), nullptr, values.data(), 0);
    EXPECT_EQ(dst[1].a, 255);
    EXPECT_EQ(dst[2].a, 255);

    // Light only: transparent outside, the span's alpha scaled by the value.
    Records only;
    only.apply.lightOnly = 1;
    SpotLight c(&host, kW, kH, only.spot, only.apply);
    c.SetRowSpan(0, 1, 3);
    c.ApplyLightToRow(src.data(), dst.data(), nullptr, values.data(), 0);
    EXPECT_EQ(Str(dst[0]), Str(Px(0, 0, 0, 0)));
    EXPECT_EQ(dst[1].a, 200);
    EXPECT_EQ(dst[2].a, (200 * 100) >> 8);
    EXPECT_EQ(Str(dst[5]), Str(Px(0, 0, 0, 0)));
}

TEST(SpotLight, GeneralRowsDimOutsideTheLight) {
    FakeHost host;
    Records r;
    r.apply.dim = 50.0f;
    SpotLight light(&host, kW, kH, r.spot, r.apply);
    std::vector<Pixel> src(kW, Px(100, 200, 40, 255)), dst(kW);
    const std::vector<uint32_t> values(kW, 256);
    light.ApplyLightToRow(src.data(), dst.data(), nullptr, values.data(), 3);  // unlit
    for (int x = 0; x < kW; ++x) EXPECT_EQ(Str(dst[x]), Str(Px(50, 100, 20, 255))) << x;
    light.SetRowSpan(3, 4, 5);
    light.ApplyLightToRow(src.data(), dst.data(), nullptr, values.data(), 3);
    EXPECT_EQ(Str(dst[3]), Str(Px(50, 100, 20, 255)));
    EXPECT_EQ(Str(dst[4]), Str(Px(0, 0, 255, 255)));  // full light covers the dimmed source
    // With a base row the blend pixel comes from it (Multiply of the light
    // and a white base gives the light less one).
    Records mul;
    mul.apply.mode = 3;
    SpotLight over(&host, kW, kH, mul.spot, mul.apply);
    over.SetRowSpan(0, 0, kW);
    std::vector<Pixel> base(kW, Px(255, 255, 255, 255));
    over.ApplyLightToRow(src.data(), dst.data(), base.data(), values.data(), 0);
    EXPECT_EQ(Str(dst[0]), Str(Px(0, 0, 255, 255)));
}

}  // namespace
}  // namespace SpotLightTests
