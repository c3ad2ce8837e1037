// The drawn region of the pixel chooser: the vector engine's coverage and
// distances, and the mask built from a chooser key frame's spline values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "imaging/chooser/PixelChooser.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "imaging/chooser/ShapeMask.h"
#include "imaging/chooser/SplineMaskData.h"
#include "params/HostFake.h"
#include "vector/EdgeList.h"
#include "vector/Rasterizer.h"
#include "vector/VectorShape.h"

namespace ShapeMaskTests {
namespace {

constexpr int32_t kSize = 64;

struct Pt {
    double x, y;  // pixels of the 64 x 64 frame
};

// Writes corner points (handles on the centres: straight sides) into the
// key frame, with the region's placement at rest.
void StorePolygon(KeyFrame& kf, const std::vector<Pt>& pts) {
    kf.SetValue(kSplineCountId, uint32_t(pts.size()));
    for (size_t i = 0; i < pts.size(); ++i) {
        const float x = float(pts[i].x / kSize), y = float(pts[i].y / kSize);
        const int32_t id = SplineCentreId(int32_t(i));
        for (int32_t k = 0; k < 6; k += 2) {
            kf.SetFloat(id + k, x);
            kf.SetFloat(id + k + 1, y);
        }
    }
    kf.SetFloat(694, 0.0f);
    kf.SetFloat(695, 0.0f);
    kf.SetFloat(696, 1.0f);
    kf.SetFloat(697, 0.0f);
}

std::vector<int32_t> Row(const PixelChooserSettings& s, int32_t y) {
    std::vector<int32_t> out(kSize, -1);
    RenderShapeMaskRow(y, kSize, out.data(), s);
    return out;
}

struct ShapeMaskFixture : ::testing::Test {
    // The square 10.5..40 x 16..48: column 10 is half inside.
    PixelChooserSettings Square(float feather = 0.0f, bool invert = false) {
        StorePolygon(kf, {{10.5, 16}, {40, 16}, {40, 48}, {10.5, 48}, {10.5, 16}});
        PixelChooserSettings s;
        s.softness = feather;
        s.invert = invert;
        EXPECT_EQ(BuildShapeMask(s.shape, kf, kSize, kSize, 1.0f), 1);
        return s;
    }
    FakeHost host;
    KeyFrame kf{7, &host};
};

TEST_F(ShapeMaskFixture, ASquareCoversItsPixelsExactly) {
    const PixelChooserSettings s = Square();
    ASSERT_TRUE(s.shape.HasShape());
    const std::vector<int32_t> r = Row(s, 30);
    EXPECT_EQ(r[9], 0);
    EXPECT_EQ(r[10], 512);  // half covered
    EXPECT_EQ(r[11], 1024);
    EXPECT_EQ(r[39], 1024);
    EXPECT_EQ(r[40], 0);
    EXPECT_EQ(Row(s, 15), std::vector<int32_t>(kSize, 0));
    EXPECT_EQ(Row(s, 16)[20], 1024);
    EXPECT_EQ(Row(s, 47)[20], 1024);
    EXPECT_EQ(Row(s, 48), std::vector<int32_t>(kSize, 0));
    // Rows far outside and a mask without a shape give zeros.
    EXPECT_EQ(Row(s, -5), std::vector<int32_t>(kSize, 0));
    EXPECT_EQ(Row(PixelChooserSettings{}, 30), std::vector<int32_t>(kSize, 0));
}

TEST_F(ShapeMaskFixture, InvertingChoosesEverythingOutsideTheShape) {
    const PixelChooserSettings s = Square(0.0f, true);
    const std::vector<int32_t> r = Row(s, 30);
    EXPECT_EQ(r[0], 1024);
    EXPECT_EQ(r[63], 1024);
    EXPECT_EQ(r[10], 512);
    EXPECT_EQ(r[20], 0);
    EXPECT_EQ(Row(s, 0), std::vector<int32_t>(kSize, 1024));
}

TEST_F(ShapeMaskFixture, TheFeatherFadesTheInsideTowardsTheOutline) {
    // Pixel centres 11.5, 12.5, 13.5 lie 1, 2, 3 pixels inside the left side.
    const std::vector<int32_t> r = Row(Square(4.0f), 32);
    EXPECT_EQ(r[10], 0);  // on the outline
    EXPECT_EQ(r[11], 256);
    EXPECT_EQ(r[12], 512);
    EXPECT_EQ(r[13], 768);
    EXPECT_EQ(r[14], 1024);
    EXPECT_EQ(r[30], 1024);
    EXPECT_EQ(r[36], 896);  // 3.5 from the right side
    for (int32_t x = 11; x < 14; ++x) EXPECT_LT(r[x], r[x + 1]);
    // Inverted, the fade lies outside the shape.
    const std::vector<int32_t> inv = Row(Square(4.0f, true), 32);
    EXPECT_EQ(inv[9], 256);  // 1 from the outline
    EXPECT_EQ(inv[8], 512);
    EXPECT_EQ(inv[0], 1024);
    EXPECT_EQ(inv[20], 0);
}

TEST_F(ShapeMaskFixture, ASplineBackAtItsFirstPointStartsASecondContourAndHolesStayEmpty) {
    // The outer square and a square inside it: even-odd filling leaves the
    // inner one empty.
    StorePolygon(kf, {{8, 8}, {56, 8}, {56, 56}, {8, 56}, {8, 8}, {24, 24}, {40, 24}, {40, 40}, {24, 40}, {24, 24}});
    PixelChooserSettings s;
    BuildShapeMask(s.shape, kf, kSize, kSize, 1.0f);
    ASSERT_TRUE(s.shape.HasShape());
    EXPECT_EQ(s.shape.Shape()->Block()->ContourCount(), 2);
    const std::vector<int32_t> r = Row(s, 32);
    EXPECT_EQ(r[7], 0);
    EXPECT_EQ(r[10], 1024);
    EXPECT_EQ(r[30], 0);
    EXPECT_EQ(r[50], 1024);
    EXPECT_EQ(r[56], 0);
}

TEST_F(ShapeMaskFixture, NoPointsGiveNoShapeAndCopiesShareTheShape) {
    kf.SetValue(kSplineCountId, 0);
    PixelChooserSettings s;
    EXPECT_EQ(BuildShapeMask(s.shape, kf, kSize, kSize, 1.0f), 1);
    EXPECT_FALSE(s.shape.HasShape());
    EXPECT_EQ(s.shape.Counter(), 0);

    PixelChooserSettings a = Square();
    PixelChooserSettings b = a;
    EXPECT_EQ(a.shape.Shape(), b.shape.Shape());
    EXPECT_EQ(a.shape.Edges(), b.shape.Edges());
    a.shape.Release();
    EXPECT_FALSE(a.shape.HasShape());
    EXPECT_EQ(Row(b, 30)[20], 1024);
}

TEST_F(ShapeMaskFixture, TheRegionPlacementMovesScalesAndTurnsTheShape) {
    // A bar 16..48 x 28..36, centred on the frame.
    const std::vector<Pt> bar = {{16, 28}, {48, 28}, {48, 36}, {16, 36}, {16, 28}};
    struct Case {
        float dx, dy, scale, degrees;
        int inX, inY, outX, outY;
    } cases[] = {
        {0.0f, 0.0f, 1.0f, 0.0f, 20, 32, 32, 24},
        {0.25f, 0.0f, 1.0f, 0.0f, 60, 32, 20, 32},  // 16 pixels to the right
        {0.0f, 0.0f, 0.5f, 0.0f, 30, 32, 20, 32},   // 24..40 x 30..34
        {0.0f, 0.0f, 1.0f, 90.0f, 32, 20, 20, 32},  // upright: 28..36 x 16..48
    };
    for (const Case& c : cases) {
        StorePolygon(kf, bar);
        kf.SetFloat(694, c.dx);
        kf.SetFloat(695, c.dy);
        kf.SetFloat(696, c.scale);
        kf.SetFloat(697, c.degrees);
        PixelChooserSettings s;
        BuildShapeMask(s.shape, kf, kSize, kSize, 1.0f);
        EXPECT_EQ(Row(s, c.inY)[size_t(c.inX)], 1024) << c.dx << " " << c.scale << " " << c.degrees;
        EXPECT_EQ(Row(s, c.outY)[size_t(c.outX)], 0) << c.dx << " " << c.scale << " " << c.degrees;
    }
}

TEST_F(ShapeMaskFixture, FeatheredWeightsOfACurvedMaskFollowTheExactDistance) {
    // A circle of radius 20 drawn as four points with handles; every weight
    // is its coverage weight scaled by the exact distance over the feather.
    const double k = 0.5522847498 * 20.0;
    const double pts[5][6] = {{52, 32, 52, 32 + k, 52, 32 - k},
                              {32, 52, 32 - k, 52, 32 + k, 52},
                              {12, 32, 12, 32 - k, 12, 32 + k},
                              {32, 12, 32 + k, 12, 32 - k, 12},
                              {52, 32, 52, 32 + k, 52, 32 - k}};
    StorePolygon(kf, std::vector<Pt>(5, Pt{0, 0}));
    for (int32_t i = 0; i < 5; ++i)
        for (int32_t c = 0; c < 6; ++c) kf.SetFloat(SplineCentreId(i) + c, float(pts[i][c] / kSize));
    for (const bool invert : {false, true}) {
        PixelChooserSettings s;
        s.softness = 6.0f;
        s.invert = invert;
        BuildShapeMask(s.shape, kf, kSize, kSize, 1.0f);
        ASSERT_TRUE(s.shape.HasShape());
        std::vector<int32_t> cov(kSize * kSize, 0);
        CRasterizer ras(*s.shape.FillEdges(), 1);
        ras.FillCoverage({cov.data(), kSize * 4, MakeRect(0, 0, kSize, kSize), 1}, 0);
        DistanceQuery q;
        s.shape.Edges()->InitQuery(q);
        int32_t faded = 0;
        for (int32_t y = 0; y < kSize; ++y) {
            const std::vector<int32_t> r = Row(s, y);
            for (int32_t x = 0; x < kSize; ++x) {
                int32_t c = cov[size_t(y * kSize + x)] / 64;
                if (invert) c = 1024 - c;
                const int64_t d = std::abs(s.shape.Edges()->Distance({(x << 16) + 0x8000, (y << 16) + 0x8000}, q));
                const int64_t f = 6 << 16;
                const int32_t expected = c <= 0 ? 0 : d < f ? int32_t(c * d / f) : c;
                ASSERT_EQ(r[size_t(x)], expected) << x << "," << y << (invert ? " inverted" : "");
                faded += expected > 0 && expected < c;
            }
        }
        EXPECT_GT(faded, 100);
    }
}

TEST(ShapeMaskEngine, ACircleOfFourCubicsCoversItsAreaAndTheDistanceIsClose) {
    // Radius 20 about (32, 32); the quadratic pieces lie within a small
    // fraction of a pixel of the cubics.
    const double k = 0.5522847498 * 20.0;
    auto f = [](double v) { return DoubleToFixed(v); };
    VectorPath path;
    PathContour& c = path.MoveTo(f(52), f(32));
    c.CubicTo(f(52), f(32 + k), f(32 + k), f(52), f(32), f(52));
    c.CubicTo(f(32 - k), f(52), f(12), f(32 + k), f(12), f(32));
    c.CubicTo(f(12), f(32 - k), f(32 - k), f(12), f(32), f(12));
    c.CubicTo(f(32 + k), f(12), f(52), f(32 - k), f(52), f(32));
    std::unique_ptr<VectorShape> shape = NewShapeFromPath(path);
    shape->SetFillType(1);
    std::vector<int32_t> cov(kSize * kSize, 0);
    shape->DrawCoverage({cov.data(), kSize * 4, MakeRect(0, 0, kSize, kSize), 1}, 0);
    double area = 0.0;
    for (int32_t v : cov) area += v / 65536.0;
    EXPECT_NEAR(area, M_PI * 400.0, 0.6);
    const FixedRect b = shape->GetBounds();
    EXPECT_NEAR(FixedToDouble(b.left), 12.0, 0.01);
    EXPECT_NEAR(FixedToDouble(b.bottom), 52.0, 0.01);
    EdgeList edges(shape->Block()->Data(), nullptr, 2);
    DistanceQuery q;
    edges.InitQuery(q);
    EXPECT_NEAR(FixedToDouble(std::abs(edges.Distance({f(32), f(32)}, q))), 20.0, 0.02);
    EXPECT_NEAR(FixedToDouble(edges.Distance({f(60), f(32)}, q)), 8.0, 0.02);
}

TEST(ShapeMaskEngine, TheShapeTransformScalesAboutTheCentreOfTheBounds) {
    VectorPath path;
    PathContour& c = path.MoveTo(0, 0);
    c.LineTo(20 << 16, 0);
    c.LineTo(20 << 16, 10 << 16);
    std::unique_ptr<VectorShape> shape = NewShapeFromPath(path);
    Mapping m;
    ShapeTransformParams params;
    params.scaleX = 2 << 16;
    params.moveY = 1 << 16;
    BuildShapeTransform(m, params, *shape);
    FixedPoint q{20 << 16, 10 << 16};
    MapPoints(m, &q, 1);
    EXPECT_EQ(q, (FixedPoint{30 << 16, 11 << 16}));
}


// Random closed splines (handles anywhere, some contours crossing
// themselves), feathered or not, inverted or not, turned or not, over a
// frame of odd size: the weights are pinned by their checksum, and rows
// asked band by band, or every other row, give the rows asked from the top.
TEST_F(ShapeMaskFixture, RandomSplineMasksKeepTheirWeightsBandByBand) {
    constexpr int32_t kW = 157, kH = 93;
    std::mt19937 rng(4142);
    std::uniform_real_distribution<float> unit(-0.1f, 1.1f), turn(-40.0f, 40.0f);
    uint64_t h = 0xCBF29CE484222325ull;
    int32_t partial = 0, full = 0;
    for (int32_t round = 0; round < 24; ++round) {
        const int32_t n = 3 + round % 7;
        kf.SetValue(kSplineCountId, uint32_t(n + 1));
        for (int32_t i = 0; i <= n; ++i) {
            const int32_t src = i == n ? 0 : i;
            for (int32_t k = 0; k < 6; ++k) {
                const int32_t id = SplineCentreId(i) + k;
                kf.SetFloat(id, i == n ? kf.GetFloat(SplineCentreId(src) + k) : unit(rng));
            }
        }
        kf.SetFloat(694, 0.0f);
        kf.SetFloat(695, 0.0f);
        kf.SetFloat(696, 1.0f);
        kf.SetFloat(697, round % 3 == 2 ? turn(rng) : 0.0f);
        PixelChooserSettings s;
        s.softness = (round % 3) * 5.25f;
        s.invert = (round & 1) != 0;
        BuildShapeMask(s.shape, kf, kW, kH, 1.0f);
        std::vector<int32_t> whole(size_t(kW) * kH, -1), banded(size_t(kW) * kH, -1);
        for (int32_t y = 0; y < kH; ++y) RenderShapeMaskRow(y, kW, whole.data() + size_t(y) * kW, s);
        for (int32_t top = kH - 13; top > -13; top -= 13)
            for (int32_t y = std::max(top, 0); y < top + 13; ++y)
                RenderShapeMaskRow(y, kW, banded.data() + size_t(y) * kW, s);
        EXPECT_EQ(whole, banded) << round;
        // The rows of one field (every other row), as a field render asks.
        for (int32_t first : {0, 1}) {
            std::vector<int32_t> row(kW);
            for (int32_t y = first; y < kH; y += 2) {
                RenderShapeMaskRow(y, kW, row.data(), s);
                ASSERT_TRUE(std::equal(row.begin(), row.end(), whole.begin() + y * kW)) << round << " row " << y;
            }
        }
        for (int32_t v : whole) {
            h = (h ^ uint32_t(v)) * 0x100000001B3ull;
            partial += v > 0 && v < 1024;
            full += v == 1024;
        }
    }
    // Every round has chosen and feathered pixels: the sums say the
    // masks are not empty.
    EXPECT_GT(partial, 20000);
    EXPECT_GT(full, 50000);
    EXPECT_EQ(h, 0x8F8A96AB54090185ull);
}

}  // namespace
}  // namespace ShapeMaskTests
