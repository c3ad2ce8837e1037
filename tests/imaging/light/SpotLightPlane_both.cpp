// The spot light's plane mode at the depth of each build: construction over
// the pictures and its refusals, the light values (full light under the
// light's foot on both weight scales), the simple form leaving unlit pixels
// alone, rings, the gel modes (texture colours and luminance at the same
// pixel, the projection through the cone, nearest sampling outside the
// texture, the once-distorted gel image), the edge light's colour mix, the
// light-map and precomputed passes, and the same picture on one thread and
// on the pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/framework/EffectHarness.h"
#include "imaging/light/EdgeLight.h"
#include "imaging/light/SpotLight.h"
#include "imaging/light/SpotLightConic.h"
#include "params/HostFake.h"

namespace SpotLightPlaneTests {
namespace {

constexpr int32_t kW = 64, kH = 48;
constexpr float kFootY = 24.0f, kFootX = 32.0f;
constexpr Channel kFull = Channel(kWhite);

Pixel Px8(int b, int g, int r, int a = 255) {
    return Pixel{FromChannel8(uint8_t(b)), FromChannel8(uint8_t(g)), FromChannel8(uint8_t(r)), FromChannel8(uint8_t(a))};
}

void Fill(XGWorld& w, const Pixel& p) {
    for (int32_t y = 0; y < w.GetHeight(); ++y) std::fill_n(w.GetRow(y).row, w.GetWidth(), p);
}

void Gradient(XGWorld& w) {
    for (int32_t y = 0; y < w.GetHeight(); ++y)
        for (int32_t x = 0; x < w.GetWidth(); ++x)
            w.GetRow(y).row[x] = Px8(40 + (x * 3) % 150, 60 + (y * 5) % 150, 90 + (x + y) % 100);
}

bool SameRows(const XGWorld& a, const XGWorld& b) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetRow(y).row, b.GetRow(y).row, sizeof(Pixel) * size_t(a.GetWidth())) != 0) return false;
    return true;
}

Pixel At(const XGWorld& w, int32_t y, int32_t x) { return w.GetRow(y).row[x]; }

// A light straight down over (24, 32), 100 pixels high, whose cone cuts a
// circle of radius 20; intensity 128 gives full light at the foot.
struct Light {
    SpotLightParams spot;
    LightApplyParams apply;
    Light() {
        spot.lightY = spot.targetY = kFootY;
        spot.lightX = spot.targetX = kFootX;
        spot.height = 100.0f;
        spot.coneAngle = float(2.0 * std::atan(0.2) * 180.0 / M_PI);
        spot.edge = 0.3f;
        spot.threeD = 0;
        apply.colour = Pixel32{10, 200, 250, 255};
        apply.dim = 100.0f;
        apply.intensity = 128.0f;
        apply.modeAmount = 256.0f;
    }
};

TEST(KIV_SUITE(SpotLightPlane), RefusesMissingOrMismatchedPicturesAndUnknownModes) {
    FakeHost host;
    XGWorld src(kW, kH), dst(kW, kH), small(8, 8);
    struct Case {
        const char* what;
        XGWorld* source;
        XGWorld* destination;
        XGWorld* texture;
        XGWorld* background;
        int32_t gelMode, gelSampling, threeD;
        const char* message;
    };
    const Case cases[] = {
        {"no source", nullptr, &dst, nullptr, nullptr, 0, 0, 0, "needs a source and a destination"},
        {"sizes differ", &src, &small, nullptr, nullptr, 0, 0, 0, "must be the same size"},
        {"background size", &src, &dst, nullptr, &small, 0, 0, 0, "background picture"},
        {"gel without texture", &src, &dst, nullptr, nullptr, 1, 1, 0, "needs a texture"},
        {"gel mode 7", &src, &dst, &small, nullptr, 7, 1, 0, "gel mode 7"},
        {"gel sampling 5", &src, &dst, &small, nullptr, 3, 5, 0, "gel sampling 5"},
        {"3-D light", &src, &dst, nullptr, nullptr, 0, 0, 1, "destination's size"},
    };
    for (const Case& c : cases) {
        Light l;
        l.apply.gelMode = c.gelMode;
        l.spot.gelSampling = c.gelSampling;
        l.spot.threeD = uint8_t(c.threeD);
        try {
            SpotLight light(&host, c.source, c.destination, c.texture, c.background, l.spot, l.apply, nullptr);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // The size form still refuses a plane-mode light.
    Light l;
    EXPECT_THROW(SpotLight(&host, kW, kH, l.spot, l.apply), std::invalid_argument);
}

TEST(KIV_SUITE(SpotLightPlane), FootTakesTheLightColourAndTheRestFallsOffSymmetrically) {
    FakeHost host;
    XGWorld src(kW, kH), dst(kW, kH);
    const Pixel grey = Px8(100, 100, 100);
    Fill(src, grey);
    Light l;
    SpotLight light(&host, &src, &dst, nullptr, nullptr, l.spot, l.apply, nullptr);
    EXPECT_FALSE(light.NeedsGeneral());  // dim 100, Normal, no gel: the simple form
    // The spans are the cone's circle of radius 20.
    const SpotLightConic& cone = *light.GetCone();
    for (int32_t r = 0; r < kH; ++r) {
        ASSERT_EQ(light.IsRowLit(r), cone.IsLit(r)) << r;
        if (cone.IsLit(r)) {
            EXPECT_EQ(light.GetRowFirst(r), cone.First(r));
            EXPECT_EQ(light.GetRowLast(r), cone.Last(r));
        }
    }
    EXPECT_TRUE(light.IsRowLit(24));
    EXPECT_FALSE(light.IsRowLit(2));
    // Under the foot: incidence 1, 2 x intensity = full light on this
    // build's scale.
    std::vector<uint32_t> values(kW, 0u);
    light.ComputeRowLight(24, values.data(), nullptr);
    EXPECT_EQ(values[32], kLightFull);
    light.Render();
    EXPECT_EQ(At(dst, 24, 32), LightColourOf(l.apply));
    // Unlit rows and the columns beside the span keep the picture.
    for (int32_t x = 0; x < kW; ++x) EXPECT_EQ(At(dst, 1, x), grey);
    EXPECT_EQ(At(dst, 24, 0), grey);
    EXPECT_EQ(At(dst, 24, kW - 1), grey);
    // Along the row: symmetric about the foot, red falling outward to the
    // picture's grey at the cone's edge.
    for (int32_t d = 1; d < 20; ++d) {
        EXPECT_EQ(At(dst, 24, 32 - d), At(dst, 24, 32 + d)) << d;
        EXPECT_LE(At(dst, 24, 32 + d).r, At(dst, 24, 32 + d - 1).r) << d;
    }
    EXPECT_LT(At(dst, 24, 50).r, At(dst, 24, 40).r);
}

TEST(KIV_SUITE(SpotLightPlane), BackgroundAndLightOnly) {
    FakeHost host;
    XGWorld src(kW, kH), dst(kW, kH), background(kW, kH);
    const Pixel grey = Px8(100, 100, 100), back = Px8(30, 140, 220);
    Fill(src, grey);
    Fill(background, back);
    // A background picture takes the source's place in the mode: white
    // light multiplied at full weight leaves the background's colour.
    Light l;
    l.apply.colour = Pixel32{255, 255, 255, 255};
    l.apply.mode = 3;
    SpotLight over(&host, &src, &dst, nullptr, &background, l.spot, l.apply, nullptr);
    EXPECT_TRUE(over.NeedsGeneral());
    over.Render();
    EXPECT_EQ(At(dst, 24, 32), back);
    EXPECT_EQ(At(dst, 2, 2), grey);  // outside the light: the source
    // Light only: transparent outside the light (beside the span too, in
    // the simple form), alpha by the value inside.
    Light o;
    o.apply.lightOnly = 1;
    SpotLight only(&host, &src, &dst, nullptr, nullptr, o.spot, o.apply, nullptr);
    EXPECT_FALSE(only.NeedsGeneral());
    only.Render();
    EXPECT_EQ(At(dst, 2, 2), Pixel{});
    EXPECT_EQ(At(dst, 24, 1), Pixel{});
    EXPECT_EQ(At(dst, 24, 32), LightColourOf(o.apply));
    EXPECT_GT(At(dst, 24, 48).a, 0);
    EXPECT_LT(At(dst, 24, 48).a, kFull);
}

TEST(KIV_SUITE(SpotLightPlane), FieldsSpreadRowsTwiceAsFarApart) {
    // While fields are rendered row i lies at 2i and the light's row is
    // doubled: the foot stays on row 24 and the circle spans half the rows.
    FakeHost host;
    host.renderingFields = true;
    XGWorld src(kW, kH), dst(kW, kH);
    Fill(src, Px8(100, 100, 100));
    Light l;
    SpotLight light(&host, &src, &dst, nullptr, nullptr, l.spot, l.apply, nullptr);
    int32_t top = kH, bottom = -1;
    for (int32_t r = 0; r < kH; ++r)
        if (light.IsRowLit(r)) {
            top = std::min(top, r);
            bottom = std::max(bottom, r);
        }
    EXPECT_GE(top, 24 - 11);
    EXPECT_LE(bottom, 24 + 11);
    EXPECT_LE(top, 24 - 9);
    EXPECT_GE(bottom, 24 + 9);
    std::vector<uint32_t> values(kW, 0u);
    light.ComputeRowLight(24, values.data(), nullptr);
    EXPECT_EQ(values[32], kLightFull);
    // Row 30 lies 12 lines below the foot, as row 36 does without fields.
    light.ComputeRowLight(30, values.data(), nullptr);
    FakeHost frames;
    Light f;
    SpotLight unfielded(&frames, &src, &dst, nullptr, nullptr, f.spot, f.apply, nullptr);
    std::vector<uint32_t> same(kW, 0u);
    unfielded.ComputeRowLight(36, same.data(), nullptr);
    EXPECT_LT(values[32], kLightFull);
    EXPECT_EQ(values[32], same[32]);
    EXPECT_EQ(values[40], same[40]);
}

TEST(KIV_SUITE(SpotLightPlane), RingLeavesTheAxisDark) {
    FakeHost host;
    XGWorld src(kW, kH), dst(kW, kH);
    const Pixel grey = Px8(100, 100, 100);
    Fill(src, grey);
    Light l;
    l.spot.spread = -0.5f;
    l.spot.edge = 0.1f;
    SpotLight light(&host, &src, &dst, nullptr, nullptr, l.spot, l.apply, nullptr);
    light.Render();
    EXPECT_EQ(At(dst, 24, 32), grey);  // the dark core
    EXPECT_EQ(At(dst, 24, 33), grey);
    // The band between the core and the soft edge is lit (radius about 15).
    EXPECT_GT(At(dst, 24, 32 + 15).r, grey.r);
    EXPECT_GT(At(dst, 24 - 15, 32).r, grey.r);
    EXPECT_EQ(At(dst, 24, 60), grey);
}

TEST(KIV_SUITE(SpotLightPlane), GelAtTheSamePixelColoursOrMasksTheLight) {
    FakeHost host;
    XGWorld src(kW, kH), dst(kW, kH), texture(kW, kH);
    const Pixel grey = Px8(100, 100, 100);
    Fill(src, grey);
    // Mode 2: the texture's colour at full light; half-transparent texture
    // pixels let half the light through.
    const Pixel red = Px8(0, 0, 255);
    Fill(texture, red);
    texture.GetRow(24).row[31] = Px8(0, 0, 255, 128);
    Light l;
    l.apply.gelMode = 2;
    {
        SpotLight light(&host, &src, &dst, &texture, nullptr, l.spot, l.apply, nullptr);
        EXPECT_TRUE(light.NeedsGeneral());
        light.Render();
        EXPECT_EQ(At(dst, 24, 32), red);
        const Pixel half = At(dst, 24, 31);
        EXPECT_GT(half.r, grey.r);
        EXPECT_LT(half.r, At(dst, 24, 33).r);
        EXPECT_LT(half.b, grey.b);
        EXPECT_EQ(At(dst, 2, 2), grey);
    }
    // Mode 4: black texture, no light; white texture, about the light alone.
    l.apply.gelMode = 4;
    Fill(texture, Px8(0, 0, 0));
    {
        SpotLight light(&host, &src, &dst, &texture, nullptr, l.spot, l.apply, nullptr);
        light.Render();
        EXPECT_TRUE(SameRows(dst, src));
    }
    Fill(texture, Px8(255, 255, 255));
    {
        SpotLight light(&host, &src, &dst, &texture, nullptr, l.spot, l.apply, nullptr);
        light.Render();
        const Pixel c = LightColourOf(l.apply), p = At(dst, 24, 32);
        EXPECT_NEAR(p.r, c.r, kIs16Bit ? 2 : 1);
        EXPECT_NEAR(p.g, c.g, kIs16Bit ? 100 : 1);
        EXPECT_NEAR(p.b, c.b, kIs16Bit ? 100 : 1);
    }
    // Alpha modes turn the colour gels into masks.
    l.apply.mode = kLightModeAlphaSubtract;
    l.apply.gelMode = 2;
    SpotLight alpha(&host, &src, &dst, &texture, nullptr, l.spot, l.apply, nullptr);
    EXPECT_EQ(alpha.GetGelMode(), 4);
}

// A 16 x 16 gel in four quadrants: blue top-left, green top-right, red
// bottom-left, white bottom-right; its centre pixel (8, 8) is white.
void Quadrants(XGWorld& gel) {
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            gel.GetRow(y).row[x] = y < 8 ? (x < 8 ? Px8(255, 0, 0) : Px8(0, 255, 0))
                                         : (x < 8 ? Px8(0, 0, 255) : Px8(255, 255, 255));
}

TEST(KIV_SUITE(SpotLightPlane), ProjectedGelFillsTheConeTurnedAsThroughALens) {
    FakeHost host;
    XGWorld src(kW, kH), dst(kW, kH), gel(16, 16);
    Fill(src, Px8(100, 100, 100));
    Quadrants(gel);
    Light l;
    l.apply.gelMode = 1;
    l.spot.gelSampling = 2;
    SpotLight light(&host, &src, &dst, &gel, nullptr, l.spot, l.apply, nullptr);
    // The foot sees the gel's centre; the cone's edge its edges: 20 pixels
    // down the picture is the top of the gel, 20 to the right its left side.
    const MapNode foot = light.GelMapPoint(24, 32);
    EXPECT_EQ(foot.y, 8 * 256);
    EXPECT_EQ(foot.x, 8 * 256);
    EXPECT_NEAR(light.GelMapPoint(44, 32).y, 0, 3);
    EXPECT_NEAR(light.GelMapPoint(4, 32).y, 16 * 256, 3);
    EXPECT_NEAR(light.GelMapPoint(24, 52).x, 0, 3);
    EXPECT_NEAR(light.GelMapPoint(24, 12).x, 16 * 256, 3);
    // Nearest sampling: texture pixels inside, transparent outside.
    EXPECT_EQ(light.SampleGel(255, 255), At(gel, 0, 0));
    EXPECT_EQ(light.SampleGel(15 * 256 + 200, 3 * 256), At(gel, 15, 3));
    EXPECT_EQ(light.SampleGel(-1, 40), Pixel{});
    EXPECT_EQ(light.SampleGel(40, 16 * 256), Pixel{});
    // A row above and left of the foot shows the gel's bottom-right
    // quadrant, below and right its top-left one.
    std::vector<Pixel> row(kW);
    light.FetchGelRow(row.data(), 14);
    EXPECT_EQ(row[26], Px8(255, 255, 255));
    EXPECT_EQ(row[38], Px8(0, 0, 255));
    light.FetchGelRow(row.data(), 34);
    EXPECT_EQ(row[26], Px8(0, 255, 0));
    EXPECT_EQ(row[38], Px8(255, 0, 0));
    light.Render();
    EXPECT_EQ(At(dst, 24, 32), Px8(255, 255, 255));
}

TEST(KIV_SUITE(SpotLightPlane), OpenConePastTheHorizonLightsWholeRowsAndProjectsInPerspective) {
    // A low light aimed far along +x: with the open cone its far edge passes
    // the horizon, the cut is a hyperbola and the row through the foot is
    // lit over the whole width; across the beam the gel is placed in
    // perspective, its middle column on the axis.
    FakeHost host;
    XGWorld src(kW, kH), dst(kW, kH), gel(16, 16);
    const Pixel grey = Px8(100, 100, 100);
    Fill(src, grey);
    Quadrants(gel);
    Light l;
    l.spot.lightX = 4.0f;
    l.spot.targetX = 50.0f;
    l.spot.height = 10.0f;
    l.spot.coneAngle = 60.0f;
    l.spot.openCone = 1;
    l.apply.intensity = 256.0f;
    l.apply.gelMode = 1;
    l.spot.gelSampling = 1;
    SpotLight light(&host, &src, &dst, &gel, nullptr, l.spot, l.apply, nullptr);
    EXPECT_EQ(light.GetCone()->Shape(), 2);
    ASSERT_TRUE(light.IsRowLit(24));
    EXPECT_EQ(light.GetRowFirst(24), 0);
    EXPECT_EQ(light.GetRowLast(24), kW);
    for (const int32_t col : {10, 30, 60}) EXPECT_EQ(light.GelMapPoint(24, col).x, 8 * 256) << col;
    // Off the axis the column moves to either side, the same way as the
    // closed cone's across table turns it.
    EXPECT_GT(light.GelMapPoint(30, 30).x, 8 * 256);
    EXPECT_LT(light.GelMapPoint(18, 30).x, 8 * 256);
    l.spot.openCone = 0;
    SpotLight closed(&host, &src, &dst, &gel, nullptr, l.spot, l.apply, nullptr);
    EXPECT_GT(closed.GelMapPoint(30, 30).x, 8 * 256);
    EXPECT_LT(closed.GelMapPoint(18, 30).x, 8 * 256);
    light.Render();
    EXPECT_NE(At(dst, 24, 20), grey);
}

TEST(KIV_SUITE(SpotLightPlane), DistortedGelImageMatchesBilinearSampling) {
    // A tilted light and a smooth gel: the gel distorted once into an image
    // (area sampling) gives nearly the picture of sampling the gel per
    // pixel, on every lit row down to the last.
    FakeHost host;
    XGWorld src(kW, kH), once(kW, kH), perPixel(kW, kH), gel(24, 24);
    Fill(src, Px8(100, 100, 100));
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 24; ++x) gel.GetRow(y).row[x] = Px8(100 + 6 * x, 120 + 5 * y, 200 - 3 * x);
    Light l;
    l.spot.targetX = 40.0f;
    l.spot.targetY = 28.0f;
    l.spot.height = 60.0f;
    l.spot.coneAngle = 40.0f;
    l.apply.gelMode = 1;
    l.spot.gelSampling = 0;
    SpotLight a(&host, &src, &once, &gel, nullptr, l.spot, l.apply, nullptr);
    ASSERT_NE(a.GetGelImage(), nullptr);
    a.Render();
    Light m;
    m.spot = l.spot;
    m.spot.height = 60.0f;
    m.apply = l.apply;
    m.spot.gelSampling = 1;
    SpotLight b(&host, &src, &perPixel, &gel, nullptr, m.spot, m.apply, nullptr);
    EXPECT_EQ(b.GetGelImage(), nullptr);
    b.Render();
    int32_t lastLit = -1, worst = 0, lit = 0;
    for (int32_t y = 0; y < kH; ++y) {
        if (!a.IsRowLit(y)) continue;
        lastLit = y;
        for (int32_t x = a.GetRowFirst(y); x < a.GetRowLast(y); ++x) {
            const Pixel p = At(once, y, x), q = At(perPixel, y, x);
            worst = std::max({worst, std::abs(int(ToChannel8(p.r)) - int(ToChannel8(q.r))),
                              std::abs(int(ToChannel8(p.g)) - int(ToChannel8(q.g))),
                              std::abs(int(ToChannel8(p.b)) - int(ToChannel8(q.b)))});
            ++lit;
        }
    }
    ASSERT_GT(lit, 200);
    ASSERT_GT(lastLit, 24);
    EXPECT_LE(worst, 16);
}

TEST(KIV_SUITE(SpotLightPlane), EdgeLightMixesItsColourByTheValues) {
    FakeHost host;
    XGWorld src(kW, kH), dst(kW, kH);
    Fill(src, Px8(100, 100, 100));
    Light l;
    l.apply.colour = Pixel32{255, 255, 255, 255};
    l.apply.intensity = 64.0f;  // half light at the foot
    EdgeLightParams edge;
    edge.strength = 64.0f;  // width factor 0: edge intensity 64
    edge.combineMode = 1;
    edge.colour = Pixel32{0, 0, 255, 255};
    SpotLight light(&host, &src, &dst, nullptr, nullptr, l.spot, l.apply, &edge);
    ASSERT_NE(light.GetEdgeLight(), nullptr);
    ASSERT_TRUE(light.GetEdgeLight()->IsEnabled());
    EXPECT_TRUE(light.NeedsGeneral());
    ProcessMap* map = light.GetEdgeLight()->GetEdgeMap();
    for (int32_t y = 0; y < kH; ++y) std::fill_n(map->GetRow(y), kW, 128);
    std::vector<uint32_t> values(kW), edges(kW);
    light.ComputeRowLight(24, values.data(), edges.data());
    EXPECT_EQ(values[32], kLightFull / 2);
    EXPECT_EQ(edges[32], kLightFull / 2);
    light.Render();
    // Light and edge at half each: full light in the mean of white and red.
    const Pixel p = At(dst, 24, 32);
    const Channel half = kIs16Bit ? Channel(0x4000) : Channel(127);
    EXPECT_EQ(p.r, kFull);
    EXPECT_EQ(p.g, half);
    EXPECT_EQ(p.b, half);
    // Gel colours switch the edge light off.
    XGWorld texture(kW, kH);
    Fill(texture, Px8(255, 255, 255));
    l.apply.gelMode = 2;
    SpotLight gelled(&host, &src, &dst, &texture, nullptr, l.spot, l.apply, &edge);
    EXPECT_FALSE(gelled.GetEdgeLight()->IsEnabled());
}

TEST(KIV_SUITE(SpotLightPlane), LightMapThenPrecomputedValuesRepeatTheRender) {
    FakeHost host;
    XGWorld src(kW, kH), dst(kW, kH);
    Gradient(src);
    Light l;
    l.apply.dim = 60.0f;
    l.apply.mode = 3;
    l.apply.modeAmount = 200.0f;
    l.spot.targetX = 36.0f;
    SpotLight light(&host, &src, &dst, nullptr, nullptr, l.spot, l.apply, nullptr);
    light.Render();
    XGWorld rendered(kW, kH);
    for (int32_t y = 0; y < kH; ++y) std::copy_n(dst.GetRow(y).row, kW, rendered.GetRow(y).row);
    EXPECT_THROW(light.Render(kPlanePassLightMap), std::invalid_argument);
    EXPECT_THROW(light.Render(kPlanePassApply), std::invalid_argument);
    ProcessMap map(kH, kW, false, true, 2);
    light.AttachLightMap(&map);
    light.Render(kPlanePassLightMap);
    EXPECT_EQ(uint32_t(map.GetRow(1)[5]), uint32_t(light.GetDimLevel()));  // unlit: the dim level
    EXPECT_EQ(uint32_t(map.GetRow(24)[0]), uint32_t(light.GetDimLevel()));
    std::vector<const uint32_t*> rows(kH);
    for (int32_t y = 0; y < kH; ++y) rows[size_t(y)] = reinterpret_cast<const uint32_t*>(map.GetRow(y));
    light.AttachPrecomputedValues(rows.data());
    Fill(dst, Pixel{});
    light.Render(kPlanePassApply);
    EXPECT_TRUE(SameRows(dst, rendered));
    EXPECT_THROW(light.Render(7), std::invalid_argument);
    EXPECT_THROW(light.Render(kPlanePassGelMap), std::logic_error);
}

TEST(KIV_SUITE(SpotLightPlane), PoolAndOneThreadGiveTheSamePicture) {
    XGWorld src(kW, kH), gel(20, 12), one(kW, kH), pooled(kW, kH);
    Gradient(src);
    Gradient(gel);
    Light l;
    l.spot.targetX = 44.0f;
    l.spot.targetY = 30.0f;
    l.spot.height = 40.0f;
    l.spot.coneAngle = 50.0f;
    l.spot.spread = 0.4f;
    l.apply.gelMode = 3;
    l.spot.gelSampling = 1;
    l.apply.dim = 70.0f;
    l.apply.dimFalloff = 30.0f;
    l.apply.mode = 14;
    for (const bool pool : {false, true}) {
        FixedTestHost host(pool);
        Light copy = l;
        SpotLight light(&host, &src, pool ? &pooled : &one, &gel, nullptr, copy.spot, copy.apply, nullptr);
        light.Render();
    }
    EXPECT_TRUE(SameRows(one, pooled));
    EXPECT_FALSE(SameRows(one, src));
}

}  // namespace
}  // namespace SpotLightPlaneTests
