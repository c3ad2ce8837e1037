// "KIV Zure Zorovo": the seventeen tear profiles, the grown spot outline with
// its lateral values, and the torn cut through the renderer and the shell.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effects/edges/ZureZorovo.h"
#include "effects/edges/EdgeTestSupport.h"
#include "effects/framework/EffectHarness.h"
#include "params/FrameworkIds.h"

KIV_BEGIN_DEPTH
namespace ZureZorovoTests {
namespace {

using namespace ZureZorovoFilterNS;

TEST(KIV_SUITE(ZureZorovo), TatterProfilesHoldTheirSamples) {
    const int32_t counts[kTatterStyleCount] = {1, 40, 36, 36, 48, 29, 45, 22, 35, 35, 70, 52, 49, 60, 100, 51, 76};
    for (int32_t style = 0; style < kTatterStyleCount; ++style) {
        TatterProfile p;
        LoadTatterProfile(style, p);
        ASSERT_EQ(p.count, counts[style]) << style;
        for (int32_t k = 0; k <= p.count; ++k) {
            EXPECT_GE(p.samples[k], 0.0f) << style << " " << k;
            EXPECT_LE(p.samples[k], 1.0f) << style << " " << k;
        }
        if (style != kTatterRip) {
            EXPECT_EQ(p.samples[p.count], p.samples[0]) << style;
        }
    }
    TatterProfile p;
    LoadTatterProfile(kTatterRip, p);
    EXPECT_FLOAT_EQ(p.samples[0], 0.038f);
    EXPECT_FLOAT_EQ(p.samples[35], 0.039f);
    LoadTatterProfile(1, p);
    EXPECT_FLOAT_EQ(p.samples[20], 1.0f);
    EXPECT_FLOAT_EQ(p.samples[7], 0.35f);
    LoadTatterProfile(2, p);
    EXPECT_FLOAT_EQ(p.samples[1], 0.087f);
    EXPECT_FLOAT_EQ(p.samples[18], 1.0f);
    LoadTatterProfile(3, p);
    EXPECT_FLOAT_EQ(p.samples[1], 0.913f);
    LoadTatterProfile(4, p);
    EXPECT_FLOAT_EQ(p.samples[0], 0.5f);
    EXPECT_FLOAT_EQ(p.samples[12], 1.0f);
    EXPECT_FLOAT_EQ(p.samples[36], 0.0f);
    LoadTatterProfile(13, p);
    EXPECT_FLOAT_EQ(p.samples[45], 0.0f);
    EXPECT_FLOAT_EQ(p.samples[60], 0.0f);
    EXPECT_NEAR(p.samples[22], 0.6f * std::sqrt(std::sin(88.0 * 3.14159265358979 / 180.0)), 1e-6);
    // A style outside the list leaves the profile as it is.
    LoadTatterProfile(17, p);
    EXPECT_EQ(p.count, 60);
    LoadTatterProfile(kTatterFrame, p);
    EXPECT_EQ(p.count, 1);
    EXPECT_FLOAT_EQ(p.samples[0], 0.5f);
    EXPECT_FLOAT_EQ(p.samples[1], 0.5f);
}

SpotShapeSettings Settings(int32_t shape, float border, int32_t position) {
    SpotShapeSettings s;
    s.shape = shape;
    s.borderWidth = border;
    s.borderPosition = position;
    s.positions[0] = SpotPoint{100.0f, 50.0f};
    s.positions[1] = SpotPoint{140.0f, 50.0f};
    s.positions[2] = SpotPoint{100.0f, 70.0f};
    s.positions[3] = SpotPoint{60.0f, 20.0f};
    return s;
}

TEST(KIV_SUITE(ZureZorovo), OutlineGrowsByItsBorderPosition) {
    // A circle of radius 40 about (100, 50).
    SpotShapeLateral inside(Settings(kSpotCircle, 10.0f, 0));
    inside.BuildOutline();
    EXPECT_NEAR(inside.GetSemiMajor(), 40.0f, 1e-4f);
    EXPECT_NEAR(inside.Sample(100.0f, 50.0f).distance, 40.0f, 1e-3f);
    EXPECT_NEAR(inside.Sample(150.0f, 50.0f).distance, -10.0f, 1e-3f);
    SpotShapeLateral outside(Settings(kSpotCircle, 10.0f, 2));
    outside.BuildOutline();
    EXPECT_NEAR(outside.GetSemiMajor(), 50.0f - 1e-6f, 1e-4f);
    SpotShapeLateral centred(Settings(kSpotCircle, 10.0f, 1));
    centred.BuildOutline();
    EXPECT_NEAR(centred.GetSemiMajor(), 45.0f, 1e-4f);
    // Along the circle, from the point opposite Position 2: 0 there, half
    // the perimeter at Position 2's side, and along = toEnd.
    const float perimeter = inside.GetPerimeter();
    EXPECT_NEAR(perimeter, 2.0f * 3.14159265f * 40.0f, 0.1f);
    const LateralSample right = inside.Sample(139.0f, 50.0f);
    EXPECT_NEAR(right.along, perimeter / 2.0f, 0.5f);
    EXPECT_EQ(right.along, right.toEnd);
    EXPECT_NEAR(inside.Sample(61.0f, 50.001f).along, perimeter, 1.0f);
}

TEST(KIV_SUITE(ZureZorovo), DegenerateOutlines) {
    // A rectangle whose positions share a y collapses to a sliver along the
    // segment: distances about those to the segment.
    SpotShapeSettings flat = Settings(kSpotRectangle, 4.0f, 0);
    flat.positions[1].y = flat.positions[0].y;
    SpotShapeLateral sliver(flat);
    sliver.BuildOutline();
    EXPECT_EQ(sliver.GetOutline(), SpotShapeLateral::kQuad);
    EXPECT_NEAR(sliver.Sample(120.0f, 60.0f).distance, -10.0f, 0.05f);
    // Three collinear positions of a quadrilateral make the triangle of the
    // other three.
    SpotShapeSettings quad = Settings(kSpotQuadrilateral, 4.0f, 0);
    quad.positions[0] = SpotPoint{0.0f, 0.0f};
    quad.positions[1] = SpotPoint{50.0f, 0.0f};
    quad.positions[2] = SpotPoint{100.0f, 0.0f};
    quad.positions[3] = SpotPoint{50.0f, 80.0f};
    SpotShapeLateral triangle(quad);
    triangle.BuildOutline();
    EXPECT_EQ(triangle.GetOutline(), SpotShapeLateral::kTriangle);
    EXPECT_GT(triangle.Sample(50.0f, 20.0f).distance, 0.0f);
    EXPECT_LT(triangle.Sample(50.0f, -20.0f).distance, 0.0f);
    // A self-crossing quadrilateral: inside both lobes, outside both with
    // negative values throughout.
    quad.positions[0] = SpotPoint{0.0f, 0.0f};
    quad.positions[1] = SpotPoint{100.0f, 100.0f};
    quad.positions[2] = SpotPoint{100.0f, 0.0f};
    quad.positions[3] = SpotPoint{0.0f, 100.0f};
    SpotShapeLateral bow(quad);
    bow.BuildOutline();
    EXPECT_GT(bow.Sample(20.0f, 50.0f).distance, 0.0f);
    EXPECT_GT(bow.Sample(80.0f, 50.0f).distance, 0.0f);
    const LateralSample out = bow.Sample(50.0f, 10.0f);
    EXPECT_LT(out.distance, 0.0f);
    EXPECT_LE(out.along, 0.0f);
    EXPECT_LE(out.toEnd, 0.0f);
    // A circle of radius 0 answers the distance from its centre, outside.
    SpotShapeSettings dot = Settings(kSpotCircle, 4.0f, 0);
    dot.positions[1] = dot.positions[0];
    SpotShapeLateral point(dot);
    point.BuildOutline();
    const LateralSample far = point.Sample(130.0f, 90.0f);
    EXPECT_TRUE(std::isfinite(far.distance));
    EXPECT_LT(far.distance, 0.0f);
}

// The record on a 200 x 100 frame for the spot settings (border width in
// pixels of a 640 x 480 frame).
ZureZorovoParams Record(int32_t style, SpotShapeSettings s) {
    ZureZorovoParams p;
    p.tatterStyle = style;
    p.edgeColor = Pixel32{75, 90, 125, 255};
    p.Prepare(s, 200, 100);
    return p;
}

TEST(KIV_SUITE(ZureZorovo), FrameCutsAnUntornEdge) {
    SpotShapeSettings s = Settings(kSpotRectangle, 25.0f, 1);
    s.positions[0] = SpotPoint{40.0f, 20.0f};
    s.positions[1] = SpotPoint{160.0f, 80.0f};
    PixWorld source(200, 100), out(200, 100);
    FillWorld(source, PixelRGBA(kWhite, kWhite, kWhite, kWhite));
    const ZureZorovoParams p = Record(kTatterFrame, s);
    ASSERT_TRUE(ZureZorovoRenderer(nullptr, nullptr, source, out, p).Render());
    // Along the top edge, away from the corners, every column is the same.
    for (int32_t y = 10; y < 40; ++y)
        for (int32_t x = 70; x < 130; ++x) ASSERT_EQ(PixelAt(out, x, y), PixelAt(out, 70, y)) << x << ", " << y;
    EXPECT_EQ(PixelAt(out, 100, 2).a, 0);
    EXPECT_EQ(PixelAt(out, 100, 50).a, kWhite);
    // Rugged tears it: the rows near the edge vary along it.
    const ZureZorovoParams rugged = Record(kTatterRugged, s);
    ASSERT_TRUE(ZureZorovoRenderer(nullptr, nullptr, source, out, rugged).Render());
    bool varies = false;
    for (int32_t y = 10; y < 40 && !varies; ++y)
        for (int32_t x = 70; x < 130; ++x) varies |= PixelAt(out, x, y).a != PixelAt(out, 70, y).a;
    EXPECT_TRUE(varies);
    // The same frame on one band and on many.
    PixWorld one(200, 100), many(200, 100);
    ZureZorovoRenderer(nullptr, nullptr, source, one, rugged, 1).Render();
    ZureZorovoRenderer(nullptr, nullptr, source, many, rugged, 8).Render();
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; x += 3) ASSERT_EQ(PixelAt(one, x, y), PixelAt(many, x, y)) << x << ", " << y;
}

// Rows shared out among the jobs: three tatter styles on an ellipse and a
// rectangle, over a lattice of clear, soft and opaque pixels.
TEST(KIV_SUITE(ZureZorovo), EveryRowOnceOnAnyBandCount) {
    const PixWorld source = LatticeAlphaWorld(200, 100, 4, 6, 5, 3, 7);
    for (const int32_t kind : {kSpotRectangle, kSpotEllipse})
        for (const int32_t style : {kTatterFrame, kTatterRip, kTatterRugged}) {
            SpotShapeSettings s = Settings(kind, 25.0f, 1);
            s.positions[0] = SpotPoint{40.0f, 20.0f};
            s.positions[1] = SpotPoint{160.0f, 80.0f};
            const ZureZorovoParams p = Record(style, s);
            ExpectEveryRowOnAnyBandCount(
                200, 100,
                [&](PixWorld& out, int32_t bands) {
                    ASSERT_TRUE(ZureZorovoRenderer(nullptr, nullptr, source, out, p, bands).Render());
                },
                "kind " + std::to_string(kind) + " style " + std::to_string(style));
        }
}

TEST(KIV_SUITE(ZureZorovo), ThresholdStaysOnTheProfile) {
    ZureZorovoParams p;
    p.amplitude = 1.0f;
    LoadTatterProfile(kTatterRip, p.profile);
    // Positions at and just around the period's ends read inside T[0..n].
    for (float u : {0.0f, 35.0f, -1e-7f, 34.9999981f, 70.0f, -35.0f, 1e9f})
        EXPECT_TRUE(std::isfinite(TatterThreshold(p, u, 1.0f))) << u;
    // The position runs from the period's start at u = 20 (10^6 is 15
    // modulo 35).
    EXPECT_FLOAT_EQ(TatterThreshold(p, 20.0f, 1.0f), 0.5f + (0.5f - 0.038f));
    // Amplitude 0: the cut at half depth everywhere.
    p.amplitude = 0.0f;
    for (float u : {0.0f, 3.3f, 17.0f}) EXPECT_FLOAT_EQ(TatterThreshold(p, u, 1.0f), 0.5f);
}

TEST(KIV_SUITE(ZureZorovo), SnappingFitsAtLeastOnePeriod) {
    SpotShapeSettings s = Settings(kSpotCircle, 10.0f, 0);
    ZureZorovoParams p;
    p.tatterStyle = kTatterRugged;
    p.snapToCycle = true;
    p.stretch = 1000.0f;  // far longer than the perimeter
    p.Prepare(s, 200, 100);
    const float period = p.outline->GetPerimeter() / float(p.profile.count);
    EXPECT_NEAR(p.stretch, period, 1e-3f);
    EXPECT_TRUE(std::isfinite(p.stretch));
    p.stretch = 0.5f;
    p.snapToCycle = true;
    p.Prepare(s, 200, 100);
    const float periods = p.outline->GetPerimeter() / float(p.profile.count) / p.stretch;
    EXPECT_NEAR(periods, std::round(periods), 1e-3f);
    // A rectangle is not snapped.
    ZureZorovoParams r;
    r.snapToCycle = true;
    r.stretch = 0.5f;
    r.Prepare(Settings(kSpotRectangle, 10.0f, 0), 200, 100);
    EXPECT_FLOAT_EQ(r.stretch, 0.5f + 1e-6f);
}

TEST(KIV_SUITE(ZureZorovo), TableAndShellRender) {
    ZureZorovoFilter fx;
    const std::vector<ParamTableRow>& rows = fx.GetParamTable();
    ASSERT_EQ(rows.size(), 99u);
    EXPECT_EQ(fx.GetEffectId(), 254);
    EXPECT_EQ(rows[8].id, kSpotGroupStartId);
    EXPECT_EQ(rows[18].id, kSpotRotateAboutId);
    EXPECT_EQ(rows[19].id, kSpotGroupEndId);
    EXPECT_EQ(rows[23].id, kTatterStyleId);
    EXPECT_EQ(rows[23].count, 17);
    EXPECT_EQ(rows[30].id, kMixWithOriginalId);
    EXPECT_EQ(rows[31].id, kTrkHelpId);
    const int32_t* ids = fx.GetCompactViewParamIds();
    int32_t n = 0;
    while (ids[n] != -1) ++n;
    EXPECT_EQ(n, 23);
    EffectHarness h(fx);
    PixWorld source(200, 100), out(200, 100);
    FillWorld(source, PixelRGBA(kWhite, kWhite, kWhite, kWhite));
    ASSERT_EQ(h.Render(source, out), 0);
    EXPECT_EQ(PixelAt(out, 100, 50), PixelAt(source, 100, 50));
    EXPECT_EQ(PixelAt(out, 2, 2).a, 0);
    // Matte Inverse Spot: the inside goes, the outside stays.
    h.Set(kCompositeId, kMatteInverseSpot);
    ASSERT_EQ(h.Render(source, out), 0);
    EXPECT_EQ(PixelAt(out, 100, 50).a, 0);
    EXPECT_EQ(PixelAt(out, 2, 2), PixelAt(source, 2, 2));
}

}  // namespace
}  // namespace ZureZorovoTests
KIV_END_DEPTH
