// The DVE's light setup from the key frame: no light acts with the standard
// descriptions, a dimming light 0 gives one light, acting lights move to the
// front, distant lights stand on a sphere; and a lit DVE render.
#include <gtest/gtest.h>

#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/dve/DVE.h"
#include "imaging/dve/DveLights.h"
#include "BackEnd/Utilities/Matrix4.h"
#include "params/HostFake.h"

namespace DveLightsTests {
namespace {

constexpr int32_t kFilterId = 7;

struct Records {
    SpotLightParams spot[3];
    LightApplyParams apply[3];
    EdgeLightParams edge[3];
    int32_t map[3] = {-1, -1, -1};
};

int32_t CountLights(KeyFrame& kf, Records& r, Host* host, const Rect& frame = MakeRect(0, 0, 100, 200)) {
    SetupDveLights(frame, kf, r.spot, r.apply, r.edge, host, 0);
    return CompactDveLights(r.spot, r.apply, r.edge, r.map);
}

TEST(DveLights, StandardDescriptionsLightNothing) {
    FakeHost host;
    KeyFrame kf(kFilterId, &host);
    Records r;
    EXPECT_EQ(CountLights(kf, r, &host), 0);
    // Defaults: a spot light with cone 20 + 0.1 degrees, dim 100.
    EXPECT_EQ(r.spot[0].kind, 0);
    EXPECT_FLOAT_EQ(r.spot[0].coneAngle, 20.1f);
    EXPECT_EQ(r.apply[0].dim, 100.0f);
    EXPECT_EQ(r.apply[0].intensity, 0.0f);
    EXPECT_EQ(r.spot[0].gelSampling, 2);
    EXPECT_EQ(r.spot[0].threeD, 1);
}

TEST(DveLights, ADimmedPictureNeedsOneLight) {
    FakeHost host;
    KeyFrame kf(kFilterId, &host);
    kf.SetFloat(53, 40.0f);
    Records r;
    EXPECT_EQ(CountLights(kf, r, &host), 1);
    EXPECT_EQ(r.apply[0].dim, 40.0f);
    EXPECT_EQ(r.apply[1].intensity, 0.0f);
}

TEST(DveLights, ActingLightsMoveToTheFront) {
    FakeHost host;
    KeyFrame kf(kFilterId, &host);
    kf.SetValue(2093, 1u);  // light 2 on, intensity 100 by default
    kf.SetFloat(53, 70.0f);
    kf.SetValue(494, 0x00FF8040u);
    Records r;
    EXPECT_EQ(CountLights(kf, r, &host), 1);
    EXPECT_EQ(r.map[0], 2);
    EXPECT_FLOAT_EQ(r.apply[0].intensity, 256.0f);
    EXPECT_EQ(r.apply[0].dim, 70.0f);  // slot 0 takes light 0's dim
    EXPECT_EQ(r.apply[0].colour.r, 0xFF);
    EXPECT_EQ(r.apply[0].colour.g, 0x80);
    EXPECT_EQ(r.apply[0].colour.b, 0x40);
    EXPECT_EQ(r.apply[0].colour.a, 255);
    EXPECT_EQ(r.apply[1].intensity, 0.0f);
    EXPECT_EQ(r.apply[2].intensity, 0.0f);
    // The specular only counts for a point light that is on.
    KeyFrame specularOnly(kFilterId, &host);
    specularOnly.SetFloat(465, 50.0f);
    Records s;
    EXPECT_EQ(CountLights(specularOnly, s, &host), 0);
}

TEST(DveLights, DistantLightStandsOnASphereRoundTheCentre) {
    FakeHost host;
    KeyFrame kf(kFilterId, &host);
    kf.SetValue(0x7D70800, 1u);
    kf.SetFloat(0x7D70001, 0.5f);   // distance W / 2
    kf.SetFloat(0x7D70002, 0.0f);   // straight right
    kf.SetFloat(0x7D70003, 30.0f);  // 30 degrees up
    Records r;
    SetupDveLights(MakeRect(0, 0, 100, 200), kf, r.spot, r.apply, r.edge, &host, 0);
    const float d = 100.0f;
    EXPECT_NEAR(r.spot[0].height, d * 0.5f, 1e-3);
    EXPECT_NEAR(r.spot[0].lightX, 100.0f + d * std::cos(30.0f * 3.14159265f / 180.0f), 1e-3);
    EXPECT_NEAR(r.spot[0].lightY, 50.0f, 1e-3);
}

TEST(DveLights, ALitDveBrightensThePictureUnderTheLight) {
    FakeHost host;
    XGWorld src(64, 48), dst(64, 48);
    src.Fill(0xFF505050u);
    dst.Fill(0u);
    KeyFrame kf(kFilterId, &host);
    kf.SetValue(2091, 1u);
    kf.SetValue(2084, 1u);  // a spot light
    kf.SetValue(466, 0x00FFFFFFu);
    kf.SetFloat(460, 0.5f);  // aimed at the centre from above it
    kf.SetFloat(461, 0.5f);
    kf.SetFloat(457, 0.5f);
    kf.SetFloat(458, 0.5f);
    kf.SetFloat(459, 0.5f);
    kf.SetFloat(53, 30.0f);
    Matrix4 m(kFilterId, &host);
    m.Build(kf, 0.0f, dst.GetBounds());
    DVE dve(&host, &kf, m, dst, 0);
    ASSERT_TRUE(dve.Render(src, true, 0, nullptr));
    EXPECT_EQ(dve.GetLightCount(), 1);
    const Pixel& centre = dst.GetRow(24).row[32];
    const Pixel& corner = dst.GetRow(1).row[1];
    EXPECT_EQ(centre.a, Channel(kWhite));
    EXPECT_GT(int(centre.r), int(corner.r) + 20) << int(centre.r) << " " << int(corner.r);
}

}  // namespace
}  // namespace DveLightsTests
