// "KIV Advanced 3D": the plane at rest keeps the picture, the faces it
// draws, the light's documented values, and the motion-blur average.
#include <gtest/gtest.h>

#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "effects/distort/DistortTestSupport.h"
#include "effects/threed/Advanced3D.h"

KIV_BEGIN_DEPTH
namespace Advanced3DTests {
namespace {

using namespace Advanced3DFilterNS;

PixWorld HalfAlphaRamp(int32_t w, int32_t h) {
    PixWorld p = OpaqueRamp(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if ((x + y) % 5 == 0) p.GetRow(y).row[x].a = Channel(kWhite / 2);
    return p;
}

TEST(KIV_SUITE(Advanced3D), DefaultsKeepThePicture) {
    // Nearest sampling gives every pixel back; the area sampling of high
    // quality keeps the geometry (a box of about one pixel at each pixel).
    DistortSubject<Advanced3DFilter> s;
    PixWorld in = HalfAlphaRamp(40, 30);
    EXPECT_EQ(Differences(s.Render(in, false), in), 0);
    EXPECT_LE(MaxDifference(s.Render(in, true), in), kWhite / 2);
    EXPECT_EQ(ClearPixels(s.Render(in, true)), 0);
}

TEST(KIV_SUITE(Advanced3D), RenderDrawsOnlyTheFacesAsked) {
    PixWorld in = OpaqueRamp(32, 24);
    const struct {
        int32_t faces;
        float yRot;
        bool drawn;
    } cases[] = {{kFront, 180.0f, false}, {kBack, 0.0f, false}, {kFull, 180.0f, true},
                 {kBack, 180.0f, true},   {kFront, 0.0f, true}, {kFront, 30.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.faces) + " at " + std::to_string(c.yRot));
        DistortSubject<Advanced3DFilter> s;
        s.harness.Set(kRenderId, c.faces);
        s.harness.Set(kYRotId, c.yRot);
        const PixWorld& out = s.Render(in);
        EXPECT_EQ(ClearPixels(out) == 32 * 24, !c.drawn);
    }
    // Turned half way round the layer shows its mirror image about the
    // frame's middle line x = w / 2 (pixel corners): column x shows column
    // w - x, so column 0 shows nothing.
    DistortSubject<Advanced3DFilter> s;
    s.harness.Set(kYRotId, 180.0f);
    const PixWorld& out = s.Render(in);
    for (int32_t y = 0; y < 24; ++y) {
        EXPECT_EQ(PixelAt(out, 0, y), (Pixel{0, 0, 0, 0}));
        for (int32_t x = 1; x < 32; ++x) EXPECT_EQ(PixelAt(out, x, y), PixelAt(in, 32 - x, y)) << x << ", " << y;
    }
}

TEST(KIV_SUITE(Advanced3D), LightDocumentedValues) {
    const Pixel p = PixelRGBA(100, 150, 200, kWhite / 2);
    EXPECT_EQ(ApplyLight(p, 0.5f), p);
    EXPECT_EQ(ApplyLight(p, 1.0f), PixelRGBA(kWhite, kWhite, kWhite, kWhite / 2));
    EXPECT_EQ(ApplyLight(p, 2.0f), PixelRGBA(kWhite, kWhite, kWhite, kWhite / 2));
    EXPECT_EQ(ApplyLight(p, 0.0f), PixelRGBA(0, 0, 0, kWhite / 2));
    EXPECT_EQ(ApplyLight(p, 0.75f), FadePixelToWhite(p, 128));
    // Facing the viewer, the light along the view: diffuse 1, specular 1.
    const double n[3] = {0, 0, 1}, l[3] = {0, 0, -1}, v[3] = {0, 0, 1};
    EXPECT_DOUBLE_EQ(Shade(n, l, v, 0.1, 0.5, 0.25, 10.0), 0.1 + 0.5 + 0.25);
    // The light behind the surface: ambient alone.
    const double behind[3] = {0, 0, 1};
    EXPECT_DOUBLE_EQ(Shade(n, behind, v, 0.1, 0.5, 0.25, 10.0), 0.1);
}

TEST(KIV_SUITE(Advanced3D), ParallelRaysAndPlanesBehindTheEyeMiss) {
    Advanced3DPlane edge;  // the plane seen edge on
    edge.normal[0] = 1, edge.normal[2] = 0;
    const double d[3] = {0, 0, 1}, o[3] = {0, 0, 1};
    PlaneHit hit{};
    EXPECT_FALSE(Advanced3DRenderer::Intersect(edge, d, o, hit));
    Advanced3DPlane behind;
    behind.origin[2] = -5;
    EXPECT_FALSE(Advanced3DRenderer::Intersect(behind, d, o, hit));
    Advanced3DPlane ahead;
    ahead.origin[2] = 3;
    ahead.anchorU = 2;
    ASSERT_TRUE(Advanced3DRenderer::Intersect(ahead, d, o, hit));
    EXPECT_FLOAT_EQ(hit.depth, 3.0f);
    EXPECT_FLOAT_EQ(hit.u, 2.0f);
}

// Renders planes straight through the renderer.
// (high quality: area sampling).
PixWorld RunPlanes(PixWorld& in, const Advanced3DPlane* planes, int32_t n, bool pool = true) {
    Advanced3DFilter describes;
    FixedTestHost host(pool);
    KeyFrame keyFrame(kAdvanced3DFilterId, &host);
    PixWorld out(in.GetWidth(), in.GetHeight());
    Advanced3DRenderer r(&host, &keyFrame, &in, &out, planes, n, float(in.GetWidth()), float(in.GetHeight()));
    r.Render();
    return out;
}

Advanced3DPlane RestingPlane(float w, float x = 0) {
    Advanced3DPlane p;
    p.focalLength = w * 1.2f;
    p.invFocalLength = 1.0f / p.focalLength;
    p.origin[0] = x;
    p.origin[2] = p.focalLength;
    p.specular = 0;
    p.ambient = 0.5f;
    return p;
}

TEST(KIV_SUITE(Advanced3D), BlurredPlanesAverageWithTheirAlpha) {
    PixWorld in = OpaqueRamp(40, 20);
    // 32 planes, half of them moved out of the frame: alpha is the hit
    // count over 32, colour the mean of the hits.
    Advanced3DPlane planes[32];
    for (int i = 0; i < 32; ++i) planes[i] = RestingPlane(40, i < 16 ? 0.0f : 1000.0f);
    const PixWorld out = RunPlanes(in, planes, 32);
    for (int32_t x = 0; x < 40; x += 7) {
        const Pixel p = PixelAt(out, x, 10), q = PixelAt(in, x, 10);
        // 16 hits of 32: half the alpha (127 at 8 bits from opaque samples,
        // 16 x 65536 x 255 >> 21; the area box reaches a little past the
        // pixel, so a few steps less).
        EXPECT_NEAR(p.a, kWhite / 2, 3 * (kWhite / 255) + 1) << x;
        EXPECT_NEAR(p.r, q.r, 8 * (kWhite / 255) + 1) << x;
    }
    // All planes in place: the picture, opaque.
    for (int i = 16; i < 32; ++i) planes[i] = planes[0];
    const PixWorld whole = RunPlanes(in, planes, 32);
    EXPECT_EQ(PixelAt(whole, 5, 5).a, kWhite);
}

TEST(KIV_SUITE(Advanced3D), OneBandEqualsThePool) {
    PixWorld in = HalfAlphaRamp(96, 80);
    DistortSubject<Advanced3DFilter> s;
    s.harness.Set(kYRotId, 30.0f);
    s.harness.Set(kXRotId, -20.0f);
    s.harness.Set(kDiffuseId, 0.6f);
    s.harness.Set(kLightDepthId, 0.4f);
    PixWorld turned(96, 80);
    s.Render(in, true).CopyTo(turned);
    EXPECT_GT(Differences(turned, in), 2000);
    Advanced3DPlane planes[8];
    for (int i = 0; i < 8; ++i) {
        planes[i] = RestingPlane(96, float(i));
        planes[i].specular = 0.5f;
        planes[i].exponent = 20.0f;
        planes[i].light[0] = 0.6, planes[i].light[2] = -0.8;
    }
    EXPECT_EQ(Differences(RunPlanes(in, planes, 8, true), RunPlanes(in, planes, 8, false)), 0);
    EXPECT_EQ(Differences(RunPlanes(in, planes, 1, true), RunPlanes(in, planes, 1, false)), 0);
}

}  // namespace
}  // namespace Advanced3DTests
KIV_END_DEPTH
