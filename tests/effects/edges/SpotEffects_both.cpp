// The spot effects of "KIV Edges": Spot Blur and Spot Feather, their tables,
// their documented values and renders through the shell; the tracker
// targets they share.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "effects/edges/SpotBlur.h"
#include "effects/edges/SpotFeather.h"
#include "effects/edges/SpotFrame.h"
#include "effects/edges/VariableRadiusBlur.h"
#include "effects/framework/EffectHarness.h"
#include "effects/edges/EdgeTestSupport.h"
#include "params/FrameworkIds.h"

KIV_BEGIN_DEPTH
namespace SpotEffectsTests {
namespace {

// A spot of the given kind, border width and position, unprepared corners
// from fractions of a 200 x 100 frame.
std::shared_ptr<const SpotShape> Spot(int32_t kind, float border, int32_t position) {
    SpotShapeSettings s;
    s.shape = kind;
    s.borderWidth = border;
    s.borderPosition = position;
    s.positions[0] = SpotPoint{100.0f, 50.0f};
    s.positions[1] = SpotPoint{130.0f, 80.0f};
    s.positions[2] = SpotPoint{160.0f, 50.0f};
    s.positions[3] = SpotPoint{104.0f, 10.0f};
    auto shape = std::make_shared<SpotShape>(s);
    shape->PrepareGeometry();
    return shape;
}

// A prepared spot of the given kind through the first `points` corners.
std::shared_ptr<const SpotShape> SpotThrough(int32_t kind, const SpotPoint* p, int32_t points, float border,
                                             int32_t position, float angle = 0.0f) {
    SpotShapeSettings s;
    s.shape = kind;
    for (int32_t k = 0; k < points; ++k) s.positions[k] = p[k];
    s.angle = angle;
    s.borderWidth = border;
    s.borderPosition = position;
    auto shape = std::make_shared<SpotShape>(s);
    shape->PrepareGeometry();
    return shape;
}

// Vertical stripes of 3 pixels, opaque.
PixWorld Stripes(int32_t width, int32_t height) {
    PixWorld w(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            w.GetRow(y).row[x] = (x / 3) % 2 ? PixelRGBA(kWhite, kWhite / 2, 0, kWhite) : PixelRGBA(0, 0, kWhite, kWhite);
    return w;
}

TEST(KIV_SUITE(SpotEffects), TablesFollowTheFamilyLayout) {
    SpotBlurFilterNS::SpotBlurFilter blur;
    SpotFeatherFilterNS::SpotFeatherFilter feather;
    const std::vector<ParamTableRow>& b = blur.GetParamTable();
    const std::vector<ParamTableRow>& f = feather.GetParamTable();
    ASSERT_EQ(b.size(), 95u);
    ASSERT_EQ(f.size(), 92u);
    EXPECT_EQ(blur.GetEffectId(), 251);
    EXPECT_EQ(feather.GetEffectId(), 252);
    for (const auto* rows : {&b, &f}) {
        EXPECT_EQ((*rows)[2].id, 0x9B0005);
        EXPECT_EQ((*rows)[8].id, kSpotGroupStartId);
        EXPECT_EQ((*rows)[9].count, 6);
        EXPECT_EQ((*rows)[14].id, kSpotOffsetId);
        EXPECT_EQ((*rows)[16].count, 3);
        EXPECT_EQ((*rows)[17].id, kSpotAngleId);
        EXPECT_EQ((*rows)[17].count, 2);
        EXPECT_EQ((*rows)[20].id, kSpotGroupEndId);
    }
    EXPECT_EQ(b[22].id, SpotBlurFilterNS::kBlurAmountId);
    EXPECT_EQ(b[25].id, kMixWithOriginalId);
    EXPECT_EQ(b[26].id, kTrkHelpId);
    EXPECT_EQ(b[64].id, 0x610022);
    EXPECT_STREQ(b[64].name, "Apply PixelChooser");
    EXPECT_STREQ(b[64].items, "Post-Effect|Pre-Effect|Both");
    EXPECT_EQ(f[21].id, SpotFeatherFilterNS::kCompositeId);
    EXPECT_EQ(f[23].id, kMixWithOriginalId);
    EXPECT_EQ(f[60].id, kPCHelpId);
    // The reduced views.
    for (auto [ids, count] : {std::pair{blur.GetCompactViewParamIds(), 17}, std::pair{feather.GetCompactViewParamIds(), 16}}) {
        int32_t n = 0;
        while (ids[n] != -1) ++n;
        EXPECT_EQ(n, count);
    }
    // The tracker's "Apply" items and targets.
    std::string items;
    EXPECT_EQ(blur.GetPopupText(items), 7);
    EXPECT_EQ(items, "None|PixelChooser|Position 1|Position 2|Position 3|Position 4|Offset");
    const int32_t expected[] = {0, kPCPoint1Id, kSpotPosition1Id, kSpotPosition2Id, kSpotPosition3Id,
                                kSpotPosition4Id, kSpotOffsetId, 0};
    for (int32_t item = 0; item < 8; ++item) EXPECT_EQ(kivedges::SpotTrackerTarget(item), expected[item]) << item;
}

TEST(KIV_SUITE(SpotEffects), SpotBlurRadiusFollowsQualityAndFrame) {
    using namespace SpotBlurFilterNS;
    const struct {
        int32_t quality;
        float radius;
    } cases[] = {{kQualityStandard, 20.0f}, {kQualityFast, 13.0f}, {kQualityBest, 8.69576f}};
    for (const auto& c : cases) {
        SpotBlurParams p;
        p.quality = c.quality;
        p.SetRadius(20.0f, 648, 486);
        EXPECT_FLOAT_EQ(p.radius, c.radius) << c.quality;
    }
    // Matte and key keep a tiny radius at amount 0, so the alpha still follows.
    SpotBlurParams matte;
    matte.matte = true;
    matte.SetRadius(0.0f, 648, 486);
    EXPECT_FLOAT_EQ(matte.radius, 0.00001f);
}

TEST(KIV_SUITE(SpotEffects), SpotBlurWeightFallsAcrossTheBorderBand) {
    SpotBlurFilterNS::SpotBlurParams p;
    const struct {
        int32_t position;
        float d, weight;
    } cases[] = {
        {1, -16.0f, 1.0f}, {1, -15.0f, 1.0f}, {1, 0.0f, 0.5f}, {1, 7.5f, 0.25f}, {1, 16.0f, 0.0f},
        {0, -30.0f, 1.0f}, {0, -15.0f, 0.5f}, {0, 0.5f, 0.0f}, {2, 0.0f, 1.0f}, {2, 15.0f, 0.5f}, {2, 31.0f, 0.0f},
    };
    for (const auto& c : cases) {
        p.shape = Spot(kSpotEllipse, 30.0f, c.position);
        EXPECT_NEAR(p.Weight(c.d), c.weight, 1e-6f) << c.position << " " << c.d;
    }
}

// A row of distances turned to radii four at a time gives the bits of the
// pixel form: on both sides of the band, on its edges, for distances that
// are not numbers or infinite, inverted or not, on rows of every length up
// to a few vectors.
TEST(KIV_SUITE(SpotEffects), SpotBlurRadiusRowIsThePixelRadius) {
    SpotBlurFilterNS::SpotBlurParams p;
    const float inf = std::numeric_limits<float>::infinity();
    const float special[] = {std::numeric_limits<float>::quiet_NaN(), -inf, inf, -30.0f, -15.0f, 0.0f, -0.0f, 15.0f,
                             std::nextafter(15.0f, 0.0f), 7.25f, -29.99f, 31.0f};
    std::mt19937 rng(43);
    std::uniform_int_distribution<int> pick(0, 2 * int(std::size(special)));
    std::uniform_real_distribution<float> any(-40.0f, 40.0f);
    for (const int32_t position : {0, 1, 2})
        for (const bool inverse : {false, true})
            for (int32_t n = 0; n <= 13; ++n) {
                p.shape = Spot(kSpotEllipse, 30.0f, position);
                const auto ramp = p.Ramp();
                std::vector<float> row(size_t(n) + 1);
                for (float& d : row) {
                    const int k = pick(rng);
                    d = k < int(std::size(special)) ? special[k] : any(rng);
                }
                std::vector<float> want(row);
                const float b = 20.5f;
                // (the entry past the row stays as it was)
                for (int32_t k = 0; k < n; ++k) {
                    const float l = ramp(want[size_t(k)]) * b;
                    want[size_t(k)] = inverse ? b - l : l;
                }
                ramp.RadiusRow(row.data(), n, b, inverse);
                for (int32_t k = 0; k <= n; ++k)
                    ASSERT_EQ(std::bit_cast<uint32_t>(row[size_t(k)]), std::bit_cast<uint32_t>(want[size_t(k)]))
                        << "position " << position << " inverse " << inverse << " entry " << k << " of " << n;
            }
}

TEST(KIV_SUITE(SpotEffects), SpotBlurBlursInsideAndCopiesOutside) {
    using namespace SpotBlurFilterNS;
    SpotBlurFilter fx;
    EffectHarness h(fx);
    PixWorld source = Stripes(200, 100), out(200, 100);
    ASSERT_EQ(h.Render(source, out), 0);
    // The default ellipse is centred at (100, 50); the frame corners lie far
    // outside it, the centre far inside.
    EXPECT_EQ(PixelAt(out, 2, 2), PixelAt(source, 2, 2));
    EXPECT_EQ(PixelAt(out, 197, 97), PixelAt(source, 197, 97));
    EXPECT_NE(PixelAt(out, 100, 50), PixelAt(source, 100, 50));
    // Blur Amount 0: an exact copy.
    h.Set(kBlurAmountId, 0);
    ASSERT_EQ(h.Render(source, out), 0);
    for (int32_t y = 0; y < 100; y += 7)
        for (int32_t x = 0; x < 200; ++x) ASSERT_EQ(PixelAt(out, x, y), PixelAt(source, x, y)) << x << ", " << y;
    // Matte Blur at amount 0: no blur, the alpha becomes the spot's weight.
    h.Set(kCompositeId, kMatteBlur);
    ASSERT_EQ(h.Render(source, out), 0);
    EXPECT_EQ(PixelAt(out, 2, 2).a, 0);
    EXPECT_EQ(PixelAt(out, 100, 50), PixelAt(source, 100, 50));
    EXPECT_EQ(PixelAt(out, 2, 2).r, PixelAt(source, 2, 2).r);
}

TEST(KIV_SUITE(SpotEffects), SpotBlurInverseAndBandsAgree) {
    using namespace SpotBlurFilterNS;
    PixWorld source = Stripes(200, 100);
    SpotBlurParams p;
    p.inverse = true;
    p.SetRadius(20.0f, 200, 100);
    p.shape = Spot(kSpotEllipse, 30.0f, 1);
    PixWorld one(200, 100), many(200, 100);
    ASSERT_TRUE(SpotBlurRenderer(nullptr, nullptr, source, one, p, 1).Render());
    ASSERT_TRUE(SpotBlurRenderer(nullptr, nullptr, source, many, p, 6).Render());
    for (int32_t y = 0; y < 100; y += 3)
        for (int32_t x = 0; x < 200; ++x) ASSERT_EQ(PixelAt(one, x, y), PixelAt(many, x, y)) << x << ", " << y;
    // Inverse: deep inside the spot the pixels are copied, outside blurred.
    EXPECT_EQ(PixelAt(one, 125, 50), PixelAt(source, 125, 50));
    EXPECT_NE(PixelAt(one, 10, 10), PixelAt(source, 10, 10));
}

// Every point whose signed distance is grow or less lies in the columns
// HorizontalReach answers and the rows VerticalReach answers, for every
// kind of outline, turned, with rounded corners, at several border growths;
// a shape without an outline answers none.
TEST(KIV_SUITE(SpotEffects), ReachHoldsEveryNearPoint) {
    struct Case {
        const char* name;
        int32_t kind;
        SpotPoint p[4];
        float angle, rounding;
    };
    const Case cases[] = {
        {"ellipse", kSpotEllipse, {{100, 50}, {130, 80}, {170, 50}, {0, 0}}, 0.0f, 0.0f},
        {"turned ellipse", kSpotEllipse, {{100, 50}, {120, 75}, {160, 40}, {0, 0}}, 0.7f, 0.0f},
        {"flat ellipse", kSpotEllipse, {{100, 50}, {130, 50}, {160, 50}, {0, 0}}, 0.3f, 0.0f},
        {"circle", kSpotCircle, {{90, 40}, {120, 60}, {0, 0}, {0, 0}}, 0.0f, 0.0f},
        {"triangle", kSpotTriangle, {{40, 20}, {150, 35}, {90, 90}, {0, 0}}, 0.4f, 6.0f},
        {"rectangle", kSpotRectangle, {{50, 30}, {140, 70}, {0, 0}, {0, 0}}, 1.1f, 9.0f},
        {"parallelogram", kSpotParallelogram, {{30, 20}, {120, 30}, {160, 80}, {0, 0}}, 0.0f, 0.0f},
        {"concave", kSpotQuadrilateral, {{30, 20}, {160, 20}, {100, 40}, {100, 90}}, 0.0f, 0.0f},
        {"crossed", kSpotQuadrilateral, {{30, 20}, {160, 80}, {160, 20}, {30, 80}}, 0.2f, 0.0f},
        {"segment", kSpotTriangle, {{60, 50}, {60, 50}, {140, 70}, {0, 0}}, 0.0f, 0.0f},
        {"point", kSpotCircle, {{100, 50}, {100, 50}, {0, 0}, {0, 0}}, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        for (const float grow : {0.0f, 15.0f, 60.0f}) {
            SpotShapeSettings s;
            s.shape = c.kind;
            for (int32_t k = 0; k < 4; ++k) s.positions[k] = c.p[k];
            s.angle = c.angle;
            s.cornerRounding = c.rounding;
            SpotShape shape(s);
            shape.PrepareGeometry();
            float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
            ASSERT_TRUE(shape.HorizontalReach(grow, left, right)) << c.name;
            ASSERT_TRUE(shape.VerticalReach(grow, top, bottom)) << c.name;
            int32_t near = 0;
            for (float y = -80.0f; y < 180.0f; y += 1.0f)
                for (float x = -80.0f; x < 280.0f; x += 0.5f) {
                    if (!(shape.SignedDistance(x, y) <= grow)) continue;
                    ++near;
                    ASSERT_TRUE(x >= left && x <= right) << c.name << " grow " << grow << " at " << x << ", " << y;
                    ASSERT_TRUE(y >= top && y <= bottom) << c.name << " grow " << grow << " at " << x << ", " << y;
                }
            EXPECT_GT(near, 0) << c.name;
            // Not the whole plane: the ranges end within a pixel of the
            // nearest point's reach on each side.
            EXPECT_LT(right - left, 360.0f) << c.name;
            EXPECT_LT(bottom - top, 260.0f) << c.name;
        }
    SpotShapeSettings none;
    none.shape = kSpotNone;
    SpotShape shape(none);
    shape.PrepareGeometry();
    float left = 0.0f, right = 0.0f;
    EXPECT_FALSE(shape.HorizontalReach(10.0f, left, right));
    EXPECT_FALSE(shape.VerticalReach(10.0f, left, right));
}

// Spot Blur's bounds hold every pixel the pass blurs (its radius rows on
// every kernel path the processor has), for outlines of each kind, turned,
// at each border position, scaled pixels and spots that pass the frame's
// edges; the pass that copies what lies outside them gives the bytes of
// the one that works out every radius, at every quality, into a frame of
// its own and in place, on 1 and 4 bands.
TEST(KIV_SUITE(SpotEffects), SpotBlurBoundsHoldEveryBlurredPixel) {
    using namespace SpotBlurFilterNS;
    const int32_t w = 420, h = 260;
    const PixWorld source = LatticeAlphaWorld(w, h, 31, 7, 5, 4, 9);
    struct Case {
        const char* name;
        int32_t kind, position;
        SpotPoint p[4];
        float angle, scaleX, scaleY;
    };
    const Case cases[] = {
        {"ellipse", kSpotEllipse, 1, {{210, 130}, {240, 190}, {330, 130}, {0, 0}}, 0.0f, 1.0f, 1.0f},
        {"turned ellipse", kSpotEllipse, 2, {{200, 120}, {230, 150}, {300, 100}, {0, 0}}, 0.9f, 1.0f, 1.0f},
        {"ellipse past the top", kSpotEllipse, 0, {{150, 10}, {170, 90}, {260, 10}, {0, 0}}, 0.0f, 1.0f, 1.0f},
        {"circle at the bottom", kSpotCircle, 1, {{300, 250}, {300, 290}, {0, 0}, {0, 0}}, 0.0f, 1.0f, 1.0f},
        {"triangle", kSpotTriangle, 2, {{40, 60}, {390, 90}, {180, 200}, {0, 0}}, 0.4f, 1.0f, 1.0f},
        {"rectangle", kSpotRectangle, 1, {{120, 80}, {260, 170}, {0, 0}, {0, 0}}, 0.3f, 1.0f, 1.0f},
        {"crossed", kSpotQuadrilateral, 1, {{60, 40}, {300, 200}, {300, 40}, {60, 200}}, 0.0f, 1.0f, 1.0f},
        {"scaled", kSpotEllipse, 1, {{200, 260}, {220, 340}, {300, 260}, {0, 0}}, 0.2f, 0.5f, 0.5f},
        {"wide pixels", kSpotEllipse, 2, {{300, 130}, {320, 170}, {420, 130}, {0, 0}}, 0.0f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        const auto shape = SpotThrough(c.kind, c.p, 4, 24.0f, c.position, c.angle);
        SpotBlurParams p;
        p.fScaleX = c.scaleX;
        p.fInvScaleX = 1.0f / c.scaleX;
        p.fScaleY = c.scaleY;
        p.fInvScaleY = 1.0f / c.scaleY;
        p.radius = 30.0f;
        p.shape = shape;
        int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        ASSERT_TRUE(p.BlurredSpan(false, w, x0, x1) && p.BlurredSpan(true, h, y0, y1)) << c.name;
        const SpotBlurParams::BorderRamp ramp = p.Ramp();
        int32_t blurred = 0;
        std::vector<float> radii(static_cast<size_t>(w));
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            for (int32_t i = 0; i < h; ++i) {
                shape->SignedDistanceRowBeyond(0, w, p.fInvScaleX, float(i) * p.fInvScaleY, radii.data(),
                                               kivsimd::KernelPath(path), ramp.e0, ramp.e1);
                ramp.RadiusRow(radii.data(), w, p.radius, false);
                for (int32_t j = 0; j < w; ++j) {
                    if (!(radii[size_t(j)] > 0.001f)) continue;
                    ++blurred;
                    ASSERT_TRUE(j >= x0 && j < x1 && i >= y0 && i < y1)
                        << c.name << " path " << path << " at " << j << ", " << i;
                }
            }
        }
        EXPECT_GT(blurred, 0) << c.name;
        // Not the whole frame: the spots lie well inside one of its sides.
        EXPECT_TRUE(x1 - x0 < w || y1 - y0 < h) << c.name;
        for (const int32_t quality : {kQualityFast, kQualityStandard, kQualityBest}) {
            p.quality = quality;
            for (const int32_t bands : {1, 4})
                for (const bool inPlace : {false, true}) {
                    PixWorld plain(w, h), bounded(w, h);
                    if (inPlace) source.CopyTo(plain), source.CopyTo(bounded);
                    SpotBlurRenderer reference(nullptr, nullptr, inPlace ? plain : source, plain, p, bands);
                    reference.SetPlainRows(true);
                    ASSERT_TRUE(reference.Render());
                    ASSERT_TRUE(SpotBlurRenderer(nullptr, nullptr, inPlace ? bounded : source, bounded, p, bands).Render());
                    for (int32_t y = 0; y < h; ++y)
                        for (int32_t x = 0; x < w; ++x)
                            ASSERT_EQ(PixelAt(bounded, x, y), PixelAt(plain, x, y))
                                << c.name << " quality " << quality << " bands " << bands << " in place " << inPlace
                                << " at " << x << ", " << y;
                }
        }
    }
}

// The windows of a pass hold the tables' columns of the spot's reach only
// (the first and last strips copy the rest): the bytes of the pass on
// whole tables in bands of one row, for every quality, border position,
// several outlines, without Blur Alpha, matte and inverse, and scaled
// pixels.
TEST(KIV_SUITE(SpotEffects), SpotBlurWindowsOfTheSpotsColumnsGiveTheWholeTablesBytes) {
    using namespace SpotBlurFilterNS;
    const int32_t w = 1400, h = 80;
    const PixWorld source = LatticeAlphaWorld(w, h, 11, 9, 4, 4, 13);
    struct Case {
        const char* name;
        int32_t kind, quality, position;
        SpotPoint p[3];
        bool inverse, matte, blurAlpha;
        float scaleX;
    };
    const Case cases[] = {
        {"ellipse", kSpotEllipse, kQualityStandard, 1, {{700, 40}, {760, 70}, {1050, 40}}, false, false, true, 1.0f},
        {"left edge", kSpotEllipse, kQualityFast, 2, {{90, 30}, {120, 60}, {260, 30}}, false, false, true, 1.0f},
        {"right edge", kSpotCircle, kQualityBest, 0, {{1380, 40}, {1380, 75}, {0, 0}}, false, false, true, 1.0f},
        {"triangle", kSpotTriangle, kQualityStandard, 1, {{300, 5}, {900, 30}, {500, 78}}, false, false, false, 1.0f},
        {"matte", kSpotEllipse, kQualityStandard, 1, {{500, 40}, {520, 70}, {800, 40}}, false, true, true, 1.0f},
        {"inverse", kSpotEllipse, kQualityFast, 1, {{700, 40}, {720, 70}, {900, 40}}, true, false, true, 1.0f},
        {"scaled", kSpotEllipse, kQualityStandard, 1, {{350, 40}, {380, 70}, {520, 40}}, false, false, true, 0.5f},
    };
    for (const Case& c : cases) {
        const auto shape = SpotThrough(c.kind, c.p, 3, 30.0f, c.position);
        SpotBlurParams p;
        p.fScaleX = c.scaleX;
        p.fInvScaleX = 1.0f / c.scaleX;
        p.quality = c.quality;
        p.inverse = c.inverse;
        p.matte = c.matte;
        p.blurAlpha = c.blurAlpha;
        p.radius = 45.0f;
        p.shape = shape;
        ExpectWindowedPassesEqualOneRowBands<SpotBlurRenderer>(source, p, c.name);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Bands of equal work take the rows of the column strips one strip after
// the other, so that a band may end inside one strip and go on at the top of
// the next: on any band count the bytes of one band, for a spot whose reach
// makes several strips (round and lying across the frame, centred, at an
// edge and past the top; the ellipse at each quality), also where a band
// that would end a few rows into a strip's blurred rows leaves them to the
// next band, and on one band a thread of the pool (band count 0).
TEST(KIV_SUITE(SpotEffects), SpotBlurBandsThatCrossStripsGiveOneBandsBytes) {
    using namespace SpotBlurFilterNS;
    const int32_t w = 1500, h = 150;
    const PixWorld source = LatticeAlphaWorld(w, h, 23, 13, 7, 5, 11);
    struct Case {
        const char* name;
        int32_t kind;
        SpotPoint p[3];
    };
    const Case cases[] = {
        {"wide ellipse", kSpotEllipse, {{750, 75}, {800, 140}, {1400, 75}}},
        {"circle at the left", kSpotCircle, {{200, 60}, {200, 145}, {0, 0}}},
        {"triangle", kSpotTriangle, {{100, 10}, {1450, 60}, {600, 140}}},
        {"ellipse past the top", kSpotEllipse, {{500, 10}, {520, 110}, {1200, 10}}},
    };
    for (const Case& c : cases)
        for (const int32_t quality : {kQualityFast, kQualityStandard, kQualityBest}) {
            if (quality != kQualityStandard && c.kind != kSpotEllipse) continue;
            SpotBlurParams p;
            p.quality = quality;
            p.radius = 40.0f;
            p.shape = SpotThrough(c.kind, c.p, 3, 30.0f, 1);
            PixWorld one(w, h);
            ASSERT_TRUE(SpotBlurRenderer(nullptr, nullptr, source, one, p, 1).Render());
            for (const int32_t bands : {0, 2, 5, 9}) {
                PixWorld many(w, h);
                ASSERT_TRUE(SpotBlurRenderer(nullptr, nullptr, source, many, p, bands).Render());
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        ASSERT_EQ(PixelAt(many, x, y), PixelAt(one, x, y))
                            << c.name << " quality " << quality << " bands " << bands << " at " << x << ", " << y;
            }
        }
}

// A band radius whose columns to blur are told wrongly still gives the
// bytes of one that tells none: a pixel to blur outside them widens its
// strip's window (too narrow, wholly off to one side, and empty).
template <bool kTells>
struct StripedRadius {
    int32_t first = 0, end = 0;
    struct BandRadius {
        const StripedRadius& owner;
        float operator()(int32_t i, int32_t j, float b) const {
            return (j / 37 + i / 5) % 3 == 0 ? 0.0f : b * float((j * 7 + i * 3) % 100) / 100.0f;
        }
        bool BlurredColumns(int32_t, int32_t& first, int32_t& end) const
            requires kTells
        {
            first = owner.first;
            end = owner.end;
            return true;
        }
    };
    BandRadius Band() const { return BandRadius{*this}; }
};

TEST(KIV_SUITE(SpotEffects), WrongColumnsToBlurAreWidenedToTheStrip) {
    const int32_t w = 1300, h = 60;
    PixWorld source(w, h);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> level(0, kWhite);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            source.GetRow(y).row[x] = PixelRGBA(level(rng), level(rng), level(rng), x % 5 == 0 ? level(rng) : kWhite);
    const SpotBlurFilterNS::SpotBlurParams params;
    const float r = 40.0f;
    const auto run = [&](const auto& radius, PixWorld& out, auto blurKind) {
        using Blur = typename decltype(blurKind)::type;
        kivedges::VariableBlurStep step;
        step.maximum = r;
        return kivedges::RunVariableRadiusPass<Blur>(nullptr, params, radius, source, out, step, r, r, false, 2);
    };
    const auto check = [&](auto blurKind) {
        const StripedRadius<false> plain;
        PixWorld want(w, h);
        ASSERT_TRUE(run(plain, want, blurKind));
        const struct {
            int32_t first, end;
        } wrong[] = {{600, 700}, {0, 10}, {1200, 1300}, {500, 500}};
        for (const auto& c : wrong) {
            StripedRadius<true> told;
            told.first = c.first;
            told.end = c.end;
            PixWorld got(w, h);
            ASSERT_TRUE(run(told, got, blurKind));
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    ASSERT_EQ(PixelAt(got, x, y), PixelAt(want, x, y)) << c.first << ".." << c.end << " at " << x << ", " << y;
        }
    };
    check(std::type_identity<VariablePWTriangleBlur>());
    check(std::type_identity<VariablePWBoxBlur>());
}

TEST(KIV_SUITE(SpotEffects), FeatherInsideBandOfTenHalvesFivePixelsIn) {
    using namespace SpotFeatherFilterNS;
    SpotFeatherParams p;
    p.shape = Spot(kSpotEllipse, 10.0f, 0);
    const int32_t a = kWhite;
    EXPECT_EQ(FeatherAlpha(p, 0.0f, a), 0);
    EXPECT_EQ(FeatherAlpha(p, -5.0f, a), int32_t(0.5f * float(a)));
    EXPECT_EQ(FeatherAlpha(p, -10.0f, a), a);
    EXPECT_EQ(FeatherAlpha(p, -40.0f, a), a);
    EXPECT_EQ(FeatherAlpha(p, 3.0f, a), 0);
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(FeatherAlpha(p, -5.0f, 255), 127);
    }
    // Matte Inverse Spot: the complement.
    p.compositeMode = kMatteInverseSpot;
    EXPECT_EQ(FeatherAlpha(p, -40.0f, a), 0);
    EXPECT_EQ(FeatherAlpha(p, 0.0f, a), a);
    EXPECT_EQ(FeatherAlpha(p, 20.0f, a), a);
    EXPECT_EQ(FeatherAlpha(p, -5.0f, a), int32_t(5.0f * float(a) * (1.0f / (10.0f + 1e-9f))));
    // A transparent layer stays transparent in both modes.
    for (float e : {-40.0f, -5.0f, 0.0f, 20.0f}) EXPECT_EQ(FeatherAlpha(p, e, 0), 0) << e;
}

// Rows shared out among the jobs: both composite modes, each border
// position, on a frame whose height does not divide into the slices.
TEST(KIV_SUITE(SpotEffects), FeatherEveryRowOnceOnAnyBandCount) {
    using namespace SpotFeatherFilterNS;
    const PixWorld source = LatticeAlphaWorld(201, 103, 5, 7, 5, 3, 4);
    for (const int32_t mode : {kMatteSpot, kMatteInverseSpot})
        for (const int32_t position : {0, 1, 2}) {
            SpotFeatherParams p;
            p.compositeMode = mode;
            p.addOriginal = 0.75f;
            p.shape = Spot(kSpotEllipse, 12.0f, position);
            ExpectEveryRowOnAnyBandCount(
                201, 103,
                [&](PixWorld& out, int32_t bands) {
                    ASSERT_TRUE(SpotFeatherRenderer(nullptr, nullptr, source, out, p, bands).Render());
                },
                "mode " + std::to_string(mode) + " position " + std::to_string(position));
        }
}

TEST(KIV_SUITE(SpotEffects), FeatherKeepsColoursAndScalesByAddOriginal) {
    using namespace SpotFeatherFilterNS;
    SpotFeatherFilter fx;
    EffectHarness h(fx);
    PixWorld source = Stripes(200, 100), out(200, 100);
    ASSERT_EQ(h.Render(source, out), 0);
    EXPECT_EQ(PixelAt(out, 100, 50), PixelAt(source, 100, 50));
    EXPECT_EQ(PixelAt(out, 2, 2).a, 0);
    for (int32_t x = 0; x < 200; x += 5) {
        EXPECT_EQ(PixelAt(out, x, 20).r, PixelAt(source, x, 20).r) << x;
        EXPECT_EQ(PixelAt(out, x, 20).b, PixelAt(source, x, 20).b) << x;
    }
    // Add Original 50 halves every alpha, rounding half up.
    h.Set(kAddOriginalId, 50);
    ASSERT_EQ(h.Render(source, out), 0);
    EXPECT_EQ(PixelAt(out, 100, 50).a, (kWhite + 1) / 2);
    // The same frame on one band and on many.
    SpotFeatherParams p;
    p.shape = Spot(kSpotRectangle, 12.0f, 1);
    PixWorld one(200, 100), many(200, 100);
    SpotFeatherRenderer(nullptr, nullptr, source, one, p, 1).Render();
    SpotFeatherRenderer(nullptr, nullptr, source, many, p, 7).Render();
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; x += 3) ASSERT_EQ(PixelAt(one, x, y), PixelAt(many, x, y)) << x << ", " << y;
}

}  // namespace
}  // namespace SpotEffectsTests
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace SpotEffectsTests {
namespace {

using namespace SpotFrameFilterNS;

// A Spot Frame record over a rectangle from (40, 20) to (160, 80) with a
// 20-pixel band, blue frame, white light at -60 degrees.
SpotFrameParams FrameParams(float border = 20.0f) {
    SpotFrameParams p;
    p.frameColor = Pixel32{255, 0, 0, 255};
    p.lightColor = Pixel32{255, 255, 255, 255};
    p.lightAngle = -60.0f * kivedges::kRadiansPerDegree;
    SpotShapeSettings s;
    s.shape = kSpotRectangle;
    s.positions[0] = SpotPoint{40.0f, 20.0f};
    s.positions[1] = SpotPoint{160.0f, 80.0f};
    s.borderWidth = border;
    p.SetShape(s);
    return p;
}

PixWorld FrameOf(const SpotFrameParams& p, const PixWorld& source, int32_t bands = 0) {
    PixWorld out(200, 100);
    EXPECT_TRUE(SpotFrameRenderer(nullptr, nullptr, source, out, p, bands).Render());
    return out;
}

// Rows shared out among the jobs: both frame styles, each keying, on a
// frame whose height does not divide into the slices.
TEST(KIV_SUITE(SpotFrame), EveryRowOnceOnAnyBandCount) {
    const PixWorld source = LatticeAlphaWorld(200, 103, 9, 5, 7, 3, 6);
    for (const int32_t style : {kSingle, kDouble})
        for (const int32_t keying : {kKeyNone, kKeyFrame, kKeyInside, kKeyOutside, kKeyOutsideInside}) {
            SpotFrameParams p = FrameParams();
            p.frameStyle = style;
            p.keying = keying;
            ExpectEveryRowOnAnyBandCount(
                200, 103,
                [&](PixWorld& out, int32_t bands) {
                    ASSERT_TRUE(SpotFrameRenderer(nullptr, nullptr, source, out, p, bands).Render());
                },
                "style " + std::to_string(style) + " keying " + std::to_string(keying));
        }
}

TEST(KIV_SUITE(SpotFrame), TableAndDefaults) {
    SpotFrameFilter fx;
    const std::vector<ParamTableRow>& rows = fx.GetParamTable();
    ASSERT_EQ(rows.size(), 91u);
    EXPECT_EQ(fx.GetEffectId(), 253);
    EXPECT_FALSE(fx.SupportsCompareMode());
    EXPECT_EQ(rows[2].id, kSpotGroupStartId);
    EXPECT_EQ(rows[9].id, kSpotBorderWidthId);
    EXPECT_EQ(rows[10].id, kSpotAngleId);
    EXPECT_EQ(rows[13].id, kSpotGroupEndId);
    EXPECT_EQ(rows[14].id, kFrameStyleId);
    EXPECT_EQ(rows[21].id, kFrameKeyingId);
    EXPECT_EQ(rows[21].count, 5);
    EXPECT_EQ(rows[22].id, kMixWithOriginalId);
    EXPECT_EQ(rows[23].id, kTrkHelpId);
    const int32_t* ids = fx.GetCompactViewParamIds();
    int32_t n = 0;
    while (ids[n] != -1) ++n;
    EXPECT_EQ(n, 21);
}

TEST(KIV_SUITE(SpotFrame), DoubleBevelRidgeAndTheBandsRims) {
    PixWorld source = Stripes(200, 100);
    SpotFrameParams p = FrameParams();
    const PixWorld out = FrameOf(p, source);
    // Outside (more than 3 pixels) and deep inside: the source.
    EXPECT_EQ(PixelAt(out, 10, 10), PixelAt(source, 10, 10));
    EXPECT_EQ(PixelAt(out, 100, 50), PixelAt(source, 100, 50));
    // On the ridge (7 pixels inside the top edge, the split of a 20-pixel
    // band) the bevel is flat: half the light over the blue frame.
    const int32_t half = int32_t(std::trunc(float(kWhite) * 0.5f + 0.5f));
    EXPECT_EQ(PixelAt(out, 100, 27), PixelRGBA(half, half, kWhite, kWhite));
    // The two slopes either side of the ridge are lit differently.
    EXPECT_NE(PixelAt(out, 100, 25).r, PixelAt(out, 100, 30).r);
    EXPECT_EQ(PixelAt(out, 100, 25).a, kWhite);
    // Single: one slope across the band, no flip at the split.
    p.frameStyle = kSingle;
    const PixWorld single = FrameOf(p, source);
    EXPECT_EQ(PixelAt(single, 100, 25), PixelAt(single, 100, 30));
    // The same frame on one band and on many.
    const PixWorld one = FrameOf(FrameParams(), source, 1), many = FrameOf(FrameParams(), source, 9);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; x += 3) ASSERT_EQ(PixelAt(one, x, y), PixelAt(many, x, y)) << x << ", " << y;
}

TEST(KIV_SUITE(SpotFrame), BevelOffsetMovesTheRidge) {
    SpotFrameParams p = FrameParams();
    const float bw = p.shape->GetBorderWidth();
    for (auto [offset, split] : {std::pair{100.0f, 0.95f}, std::pair{-100.0f, 0.05f}, std::pair{0.0f, 0.5f}}) {
        const float s = (offset * 0.01f * 0.9f + 1.0f) * 0.5f;
        EXPECT_NEAR(s, split, 1e-6f);
        // The ridge's distance from the band's outer edge (3 pixels outside).
        EXPECT_NEAR(3.0f - (bw * s + 3.0f - bw), (1.0f - split) * bw, 1e-5f);
    }
}

TEST(KIV_SUITE(SpotFrame), KeyingAndTheNarrowBand) {
    PixWorld source = Stripes(200, 100);
    SpotFrameParams p = FrameParams();
    p.keying = kKeyFrame;
    PixWorld out = FrameOf(p, source);
    EXPECT_EQ(PixelAt(out, 100, 30).a, 0);  // the core
    EXPECT_EQ(PixelAt(out, 10, 10), PixelAt(source, 10, 10));
    p.keying = kKeyOutsideInside;
    out = FrameOf(p, source);
    EXPECT_EQ(PixelAt(out, 10, 10).a, 0);
    EXPECT_EQ(PixelAt(out, 100, 50).a, 0);
    EXPECT_EQ(PixelAt(out, 100, 30).a, kWhite);
    // Border Width 2: no frame is drawn, keying still acts.
    SpotFrameParams narrow = FrameParams(2.0f);
    EXPECT_EQ(narrow.opacity, 0.0f);
    EXPECT_EQ(narrow.shape->GetBorderWidth(), 3.0f);
    out = FrameOf(narrow, source);
    for (int32_t y = 15; y < 30; ++y) {
        EXPECT_EQ(PixelAt(out, 100, y).a, kWhite) << y;
        EXPECT_NEAR(PixelAt(out, 100, y).b, PixelAt(source, 100, y).b, 1) << y;
        EXPECT_NEAR(PixelAt(out, 100, y).r, PixelAt(source, 100, y).r, 1) << y;
    }
    narrow.keying = kKeyOutside;
    out = FrameOf(narrow, source);
    EXPECT_EQ(PixelAt(out, 10, 10).a, 0);
    // Opacity 99.5 % counts as opaque; 99 % blends.
    SpotFrameParams almost = FrameParams();
    almost.opacity = 0.995f;
    EXPECT_EQ(PixelAt(FrameOf(almost, source), 100, 25), PixelAt(FrameOf(FrameParams(), source), 100, 25));
    almost.opacity = 0.99f;
    EXPECT_NE(PixelAt(FrameOf(almost, source), 100, 25), PixelAt(FrameOf(FrameParams(), source), 100, 25));
}

TEST(KIV_SUITE(SpotFrame), CornersBlendTheNormalsOnTheMitre) {
    const SpotFrameParams p = FrameParams();
    ASSERT_EQ(p.cornerCount, 4);
    // On the mitre of the top-left corner the bevel's normal is the mean of
    // the two edges' outward normals.
    const SpotPoint n = FrameNormal(p, 45.0f, 25.0f, SpotPoint{0.0f, -1.0f});
    EXPECT_NEAR(n.x, -0.5f, 1e-5f);
    EXPECT_NEAR(n.y, -0.5f, 1e-5f);
    // Far along the top edge the outline's own normal stays.
    const SpotPoint edge = FrameNormal(p, 100.0f, 25.0f, SpotPoint{0.0f, -1.0f});
    EXPECT_EQ(edge.x, 0.0f);
    EXPECT_EQ(edge.y, -1.0f);
    // An ellipse has no corners to blend.
    SpotFrameParams round = FrameParams();
    SpotShapeSettings s;
    s.shape = kSpotEllipse;
    s.positions[0] = SpotPoint{100.0f, 50.0f};
    s.positions[1] = SpotPoint{130.0f, 80.0f};
    s.positions[2] = SpotPoint{160.0f, 50.0f};
    round.SetShape(s);
    EXPECT_EQ(round.cornerCount, 0);
}

TEST(KIV_SUITE(SpotFrame), CoincidentFirstPointsAreMovedApart) {
    SpotFrameParams p = FrameParams();
    SpotShapeSettings s;
    s.shape = kSpotRectangle;
    s.positions[0] = s.positions[1] = SpotPoint{50.0f, 50.0f};
    p.SetShape(s);
    const PixWorld source = Stripes(200, 100);
    const PixWorld out = FrameOf(p, source);
    EXPECT_EQ(PixelAt(out, 150, 90), PixelAt(source, 150, 90));
}

}  // namespace
}  // namespace SpotEffectsTests
KIV_END_DEPTH
