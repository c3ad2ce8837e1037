// "KIV Cylinder", "KIV Page Turn" and "KIV Sphere": the documented pictures
// at their defaults, the faces they draw, and the tracker's "Apply" items.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effects/distort/DistortTestSupport.h"
#include "effects/distort/SphereRenderer.h"
#include "effects/threed/Cylinder.h"
#include "effects/threed/PageTurn.h"
#include "effects/threed/Sphere.h"
#include "params/FrameworkIds.h"

KIV_BEGIN_DEPTH
namespace TrackedThreeDTests {
namespace {

// An opaque layer whose columns are told apart by red alone.
PixWorld ColumnRamp(int32_t w, int32_t h) {
    PixWorld in(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) in.GetRow(y).row[x] = PixelRGBA(x * kWhite / (w - 1), kWhite / 2, 0, kWhite);
    return in;
}

// A copy of a rendered world (the subject's world lives until its next render).
PixWorld Keep(const PixWorld& w) {
    PixWorld copy(w.GetWidth(), w.GetHeight());
    w.CopyTo(copy);
    return copy;
}

// The layer column whose red a pixel shows.
double ColumnOf(const Pixel& p, int32_t w) { return double(p.r) * (w - 1) / kWhite; }

TEST(KIV_SUITE(Cylinder), DefaultsWrapTheLayerOnceAroundTheAxis) {
    PixWorld in = ColumnRamp(64, 40);
    using namespace KIVCylinderFilterNS;
    DistortSubject<KIVCylinderFilter> s;
    s.harness.Set(kSpecularId, 0.0f);  // unlit: the sampled colours themselves
    const PixWorld full = Keep(s.Render(in));
    // Radius 1: circumference 64, radius 64 / (2 pi) = 10.2 about x = 32.
    for (int32_t x : {0, 10, 20, 44, 54, 63}) EXPECT_EQ(PixelAt(full, x, 20), (Pixel{0, 0, 0, 0})) << x;
    // The front faces the camera with the direction a quarter turn before
    // +x: the layer's quarter column; +x itself shows the middle.
    EXPECT_NEAR(ColumnOf(PixelAt(full, 32, 20), 64), 16.0, 1.5);
    for (int32_t x = 28; x < 36; ++x) EXPECT_LE(PixelAt(full, x, 20).r, PixelAt(full, x + 1, 20).r) << x;
    EXPECT_GT(ColumnOf(PixelAt(full, 36, 20), 64) - ColumnOf(PixelAt(full, 28, 20), 64), 4.0);
    // The opaque outside hides the inside: "Outside" is the same picture
    // but at the silhouette, whose fading front lets the far side through.
    s.harness.Set(kRenderId, kOutside);
    const PixWorld outside = Keep(s.Render(in));
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 26; x < 39; ++x) EXPECT_EQ(PixelAt(outside, x, y), PixelAt(full, x, y)) << x << ", " << y;
    EXPECT_GT(Differences(outside, full), 0);
    // "Inside" shows the far half from within: the other quarter.
    s.harness.Set(kRenderId, kInside);
    EXPECT_NEAR(ColumnOf(PixelAt(s.Render(in), 32, 20), 64), 48.0, 1.5);
}

TEST(KIV_SUITE(Cylinder), RadiusZeroIsAHairAndTheTrackerDrivesOffset) {
    using namespace KIVCylinderFilterNS;
    PixWorld in = ColumnRamp(48, 30);
    DistortSubject<KIVCylinderFilter> s;
    s.harness.Set(kRadiusId, 0.0f);
    // R = 0.0001 x 24 / pi: at most one column of rays meets it.
    EXPECT_GE(ClearPixels(s.Render(in)), 48 * 30 - 30);
    std::string items;
    EXPECT_EQ(s.effect->GetPopupText(items), 2);
    EXPECT_EQ(items, "None|Offset");
    s.harness.Set(kTrkApplyId, 1);
    EXPECT_EQ(s.effect->GetTrackerParamId(0), kOffsetId);
    s.harness.Set(kTrkApplyId, 0);
    EXPECT_EQ(s.effect->GetTrackerParamId(0), 0);
    EXPECT_FALSE(s.effect->UsesPixelChooser());
}

TEST(KIV_SUITE(PageTurn), DefaultsLiftTheLowerRightAndLayThePaperOver) {
    using namespace KIVPageTurnFilterNS;
    PixWorld in = OpaqueRamp(200, 120);
    DistortSubject<KIVPageTurnFilter> s;
    s.harness.Set(kFoldRadiusId, 10.0f);
    const PixWorld both = Keep(s.Render(in));
    // Far beyond the fold (lower right): lifted away.
    EXPECT_EQ(PixelAt(both, 199, 119), (Pixel{0, 0, 0, 0}));
    // Far on the flat side, where the turned page does not reach: the layer.
    EXPECT_EQ(PixelAt(both, 0, 0), PixelAt(in, 0, 0));
    // Just on the flat side of the fold the turned page lies on top: paper,
    // unlit, opaque like the layer there.
    const Pixel paper = PixelRGBA(FromChannel8(196), FromChannel8(196), FromChannel8(180), kWhite);
    int32_t papered = 0;
    for (int32_t x = 100; x < 150; ++x) papered += PixelAt(both, x, 60) == paper;
    EXPECT_GT(papered, 10);
    // "Front Only": no paper, the flat part unchanged, the lifted part clear.
    s.harness.Set(kRenderId, kFrontOnly);
    const PixWorld front = Keep(s.Render(in));
    int32_t frontPaper = 0;
    for (int32_t x = 100; x < 150; ++x) frontPaper += PixelAt(front, x, 60) == paper;
    EXPECT_EQ(frontPaper, 0);
    EXPECT_EQ(PixelAt(front, 0, 0), PixelAt(in, 0, 0));
    EXPECT_EQ(PixelAt(front, 199, 119), (Pixel{0, 0, 0, 0}));
    // "Back Only": the turned page alone over clear.
    s.harness.Set(kRenderId, kBackOnly);
    const PixWorld back = Keep(s.Render(in));
    EXPECT_EQ(PixelAt(back, 0, 0), (Pixel{0, 0, 0, 0}));
    int32_t backPaper = 0;
    for (int32_t x = 100; x < 150; ++x) backPaper += PixelAt(back, x, 60) == paper;
    EXPECT_EQ(backPaper, papered);
    std::string items;
    EXPECT_EQ(s.effect->GetPopupText(items), 2);
    EXPECT_EQ(items, "None|Fold Edge Position");
}

TEST(KIV_SUITE(PageTurn), LightIntensityZeroLeavesTheCurlUnlit) {
    using namespace KIVPageTurnFilterNS;
    PixWorld in = OpaqueRamp(120, 80);
    DistortSubject<KIVPageTurnFilter> lit, unlit;
    for (auto* s : {&lit, &unlit}) {
        s->harness.Set(kFoldEdgeId, 0.4f);  // the turned page stays inside the frame
        s->harness.Set(kFoldRadiusId, 20.0f);
        s->harness.Set(kLightDirectionId, -60.0f);  // along the fold direction: a highlight band
        s->harness.Set(kRenderId, kBackOnly);
    }
    unlit.harness.Set(kLightIntensityId, 0.0f);
    const PixWorld& a = lit.Render(in);
    const PixWorld& b = unlit.Render(in);
    EXPECT_GT(Differences(a, b), 20);
    const Pixel paper = PixelRGBA(FromChannel8(196), FromChannel8(196), FromChannel8(180), kWhite);
    // Unlit, every opaque back pixel is the paper itself.
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 120; ++x) {
            const Pixel p = PixelAt(b, x, y);
            if (p.a == kWhite) {
                EXPECT_EQ(p, paper) << x << ", " << y;
            }
        }
}

TEST(KIV_SUITE(Sphere), DefaultsShowTheLayerOnADiscAndApplyDrivesOffset) {
    PixWorld in = OpaqueRamp(80, 60);
    DistortSubject<KIVSphereFilterNS::KIVSphereFilter> s;
    const PixWorld out = Keep(s.Render(in));
    EXPECT_NE(PixelAt(out, 40, 30).a, 0);
    EXPECT_EQ(PixelAt(out, 0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(PixelAt(out, 79, 59), (Pixel{0, 0, 0, 0}));
    // No reflection map and "Reflective" 0: the effect renders what the
    // sphere renderer makes of the input alone.
    FakeHost host;
    host.quality = 1;
    KeyFrame defaults(KIVSphereFilterNS::kSphereFilterId, &host);
    PixWorld alone(80, 60);
    SphereFilterNS::KIVSphereRenderer renderer(&host, &defaults, &in, &alone, nullptr, nullptr);
    renderer.Render();
    EXPECT_EQ(Differences(out, alone), 0);
    std::string items;
    EXPECT_EQ(s.effect->GetPopupText(items), 2);
    EXPECT_EQ(items, "None|Offset");
    s.harness.Set(kTrkApplyId, 1);
    EXPECT_EQ(s.effect->GetTrackerParamId(0), SphereFilterNS::kOffsetId);
}

}  // namespace
}  // namespace TrackedThreeDTests
KIV_END_DEPTH
