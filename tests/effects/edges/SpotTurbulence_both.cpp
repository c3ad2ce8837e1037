// "KIV Spot Turbulence": the vortex field's documented counts, the identity
// without vortices, the field's dependence on time and seed but not on the
// band split, and the effect's table.
#include <gtest/gtest.h>

#include "effects/edges/SpotTurbulence.h"
#include "effects/edges/EdgeTestSupport.h"
#include "effects/framework/EffectHarness.h"
#include "params/FrameworkIds.h"

// Checks a vortex distortion at three levels: the figures the renderer holds once constructed, the
// pixels it produces, and the filter class with its parameter table. The pixel tests render a
// sharp two-colour checkerboard and compare exactly, so a pixel fetched across a square's border
// shows up as a difference. Tests vary one setting on a copied parameter record, so that a changed
// or unchanged picture can be put down to that setting.
KIV_BEGIN_DEPTH
namespace SpotTurbulenceTests {
namespace {

using namespace SpotTurbulenceFilterNS;

// A checkerboard of 8-pixel squares, opaque.
PixWorld Checker(int32_t width, int32_t height) {
    PixWorld w(width, height);
    // The integer divisions number the squares: (0, 0) sums to 0 and is blue, x = 8 on the top row
    // sums to 1 and is red.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            w.GetRow(y).row[x] = ((x / 8) + (y / 8)) % 2 ? PixelRGBA(kWhite, 0, 0, kWhite) : PixelRGBA(0, 0, kWhite, kWhite);
    return w;
}

// Uses EXPECT, since a fatal ASSERT can't be used in a function that returns a value. After a
// failed render the caller still gets the output world and goes on comparing.
PixWorld Swirl(const SpotTurbulenceParams& p, const PixWorld& source, int32_t bands = 0) {
    PixWorld out(source.GetWidth(), source.GetHeight());
    EXPECT_TRUE(SpotTurbulenceRenderer(nullptr, nullptr, source, out, p, bands).Render());
    return out;
}

// Loops over the size of a alone, so b must be at least as large. There is no tolerance: one
// differing pixel gives false.
bool Same(const PixWorld& a, const PixWorld& b) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (PixelAt(a, x, y) != PixelAt(b, x, y)) return false;
    return true;
}

TEST(KIV_SUITE(SpotTurbulence), CountTimesSizeIsCapped) {
    PixWorld in(648, 486), out(648, 486);
    SpotTurbulenceParams p;
    p.complexity = 300.0f;
    p.vortexSize = 200.0f;
    // Both figures are read without a call to Render, so construction alone must settle them.
    const SpotTurbulenceRenderer r(nullptr, nullptr, in, out, p);
    // Against the second case below, complexity is 5 times and size 4 times as large, which in
    // proportion would give 3000 vortices of size 40. Both expected values are those divided by
    // the square root of 8: 1060.66, cut to 1060, and 14.1421.
    EXPECT_EQ(r.GetVortexCount(), 1060);
    EXPECT_NEAR(r.GetCappedSize(), 14.1421f, 1e-3f);
    // Without a spot every vortex that reaches the frame is kept.
    EXPECT_GT(r.GetVortices().size(), 0u);
    EXPECT_LE(r.GetVortices().size(), 1060u);
    p.complexity = 60.0f;
    p.vortexSize = 50.0f;
    const SpotTurbulenceRenderer defaults(nullptr, nullptr, in, out, p);
    EXPECT_EQ(defaults.GetVortexCount(), 600);
    EXPECT_FLOAT_EQ(defaults.GetCappedSize(), 10.0f);
}

TEST(KIV_SUITE(SpotTurbulence), NoVorticesGiveTheInput) {
    const PixWorld source = Checker(120, 80);
    SpotTurbulenceParams p;
    p.complexity = 0.0f;
    // A time other than 0 ensures the identity comes from having no vortices, not from a field
    // that hasn't started to drift.
    p.timeSec = 2.0f;
    EXPECT_TRUE(Same(Swirl(p, source), source));
}

TEST(KIV_SUITE(SpotTurbulence), FieldFollowsSeedAndTimeNotBands) {
    const PixWorld source = Checker(120, 80);
    SpotTurbulenceParams p;
    p.timeSec = 0.5f;
    const PixWorld a = Swirl(p, source, 1);
    // Guards the equalities that follow: a renderer that merely copied its input would pass them
    // too.
    EXPECT_FALSE(Same(a, source));
    EXPECT_TRUE(Same(a, Swirl(p, source, 6)));
    SpotTurbulenceParams later = p;
    later.timeSec = 1.5f;
    EXPECT_FALSE(Same(a, Swirl(later, source)));
    SpotTurbulenceParams seeded = p;
    seeded.seed = 7.0f;
    EXPECT_FALSE(Same(a, Swirl(seeded, source)));
    // Speed 0: no drift, the same swirl at any time.
    SpotTurbulenceParams still = p, stillLater = p;
    // Both copies need speed 0, as they differ only in time, 0.5 against 3 seconds.
    still.speed = stillLater.speed = 0.0f;
    stillLater.timeSec = 3.0f;
    EXPECT_TRUE(Same(Swirl(still, source), Swirl(stillLater, source)));
    // Without a spot, Invert Spot changes nothing.
    SpotTurbulenceParams inverted = p;
    inverted.invertSpot = true;
    EXPECT_TRUE(Same(a, Swirl(inverted, source)));
    // Every output pixel is an input pixel (reflected, never wrapped or
    // blended at draft quality).
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 120; ++x) {
            const Pixel o = PixelAt(a, x, y);
            // An average of red and blue would match neither colour and fail here.
            ASSERT_TRUE(o == PixelRGBA(kWhite, 0, 0, kWhite) || o == PixelRGBA(0, 0, kWhite, kWhite)) << x << ", " << y;
        }
}

// Rows shared out among the jobs: both qualities, with and without an
// inverted spot, on a frame whose height does not divide into the slices.
TEST(KIV_SUITE(SpotTurbulence), EveryRowOnceOnAnyBandCount) {
    const PixWorld source = LatticeAlphaWorld(97, 301, 3, 6, 4, 3, 5);
    for (const bool high : {false, true})
        for (const bool spot : {false, true}) {
            SpotTurbulenceParams p;
            p.timeSec = 0.7f;
            p.highQuality = high;
            if (spot) {
                p.spot.shape = kSpotEllipse;
                p.spot.positions[0] = SpotPoint{30.0f, 90.0f};
                p.spot.positions[1] = SpotPoint{70.0f, 200.0f};
                p.spot.borderWidth = 10.0f;
                p.invertSpot = true;
            }
            ExpectEveryRowOnAnyBandCount(
                97, 301,
                [&](PixWorld& out, int32_t bands) {
                    // The ASSERT returns from this lambda only, which is why the lambda must
                    // return void.
                    ASSERT_TRUE(SpotTurbulenceRenderer(nullptr, nullptr, source, out, p, bands).Render());
                },
                std::string(high ? "high" : "draft") + (spot ? " inverted spot" : ""));
        }
}

TEST(KIV_SUITE(SpotTurbulence), ASpotLimitsTheSwirl) {
    const PixWorld source = Checker(160, 100);
    SpotTurbulenceParams p;
    p.timeSec = 0.5f;
    // A strong swirl, so that pixels staying put is the spot's doing rather than a weak field's.
    p.amplitude = 200.0f;
    p.spot.shape = kSpotRectangle;
    p.spot.positions[0] = SpotPoint{60.0f, 30.0f};
    p.spot.positions[1] = SpotPoint{100.0f, 70.0f};
    p.spot.borderWidth = 4.0f;
    const PixWorld out = Swirl(p, source);
    // Far outside the rectangle nothing moves.
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x : {0, 10, 150, 159}) ASSERT_EQ(PixelAt(out, x, y), PixelAt(source, x, y)) << x << ", " << y;
    // Inverted: the inside stays.
    p.invertSpot = true;
    const PixWorld inverted = Swirl(p, source);
    // This block lies at least 12 pixels inside the rectangle's edges (72 against 60, 42 against
    // 30), well clear of the 4-pixel border.
    for (int32_t y = 42; y < 58; ++y)
        for (int32_t x = 72; x < 88; ++x) ASSERT_EQ(PixelAt(inverted, x, y), PixelAt(source, x, y)) << x << ", " << y;
}

TEST(KIV_SUITE(SpotTurbulence), TableAndShell) {
    SpotTurbulenceFilter fx;
    const std::vector<ParamTableRow>& rows = fx.GetParamTable();
    // Fatal on a mismatch, so the fixed row indices below can't run past the table's end.
    ASSERT_EQ(rows.size(), 97u);
    EXPECT_EQ(fx.GetEffectId(), 171);
    EXPECT_EQ(fx.GetOutFlags() & 4u, 4u);
    EXPECT_EQ(rows[8].id, kComplexityId);
    EXPECT_EQ(rows[8].flags, 0x2u);
    EXPECT_EQ(rows[8].count, 0);
    EXPECT_EQ(rows[14].id, kSeedId);
    EXPECT_EQ(rows[15].id, kSpotShapeId);
    EXPECT_EQ(rows[15].count, 7);
    EXPECT_EQ(rows[16].id, kSpotGroupStartId);
    EXPECT_EQ(rows[26].id, kInvertSpotId);
    EXPECT_EQ(rows[27].id, kSpotGroupEndId);
    EXPECT_EQ(rows[28].id, kMixWithOriginalId);
    EXPECT_EQ(rows[29].id, kTrkHelpId);
    const int32_t* ids = fx.GetCompactViewParamIds();
    // The list ends with -1, which isn't counted among the 21.
    int32_t n = 0;
    while (ids[n] != -1) ++n;
    EXPECT_EQ(n, 21);
    EffectHarness h(fx);
    PixWorld source = Checker(64, 48), out(64, 48);
    // Repeats the no-vortex identity through the filter itself, so the parameter has to reach the
    // renderer by its id.
    h.Set(kComplexityId, 0);
    ASSERT_EQ(h.Render(source, out), 0);
    EXPECT_TRUE(Same(out, source));
}

}  // namespace
}  // namespace SpotTurbulenceTests
KIV_END_DEPTH
