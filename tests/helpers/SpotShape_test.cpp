// Spot shape outlines and their signed distances.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "imaging/SpotShape.h"

KIV_BEGIN_DEPTH

namespace SpotShapeTests {
namespace {

SpotShape Make(int32_t shape, std::initializer_list<SpotPoint> points, float rounding = 0.0f, float angle = 0.0f,
               int32_t about = 0) {
    SpotShapeSettings s;
    s.shape = shape;
    int i = 0;
    for (SpotPoint p : points) s.positions[i++] = p;
    s.cornerRounding = rounding;
    s.angle = angle;
    s.rotateAbout = about;
    SpotShape shape_(s);
    shape_.PrepareGeometry();
    return shape_;
}

TEST(SpotShapeGeometry, CirclesEllipsesAndPoints) {
    SpotShape circle = Make(kSpotCircle, {{10, 20}, {13, 24}});
    EXPECT_EQ(circle.GetKind(), kSpotCircle);
    EXPECT_FLOAT_EQ(circle.SignedDistance(10, 20), -5.0f);
    EXPECT_NEAR(circle.SignedDistance(15, 20), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(circle.SignedDistance(10, 30), 5.0f);
    SpotDistance d;
    circle.DistanceAndNormal(10, 30, d);
    EXPECT_FLOAT_EQ(d.dirY, 1.0f);

    // Position 2 on Position 1: a single point.
    SpotShape point = Make(kSpotCircle, {{10, 20}, {10, 20}});
    EXPECT_EQ(point.GetKind(), kSpotPoint);
    EXPECT_FLOAT_EQ(point.SignedDistance(13, 24), 5.0f);

    // An ellipse: major radius 10 along x through P2, minor 4 through P3.
    SpotShape ellipse = Make(kSpotEllipse, {{0, 0}, {10, 0}, {0, 4}});
    EXPECT_EQ(ellipse.GetKind(), kSpotEllipse);
    EXPECT_NEAR(ellipse.GetMinorRadius(), 4.0f, 1e-5f);
    EXPECT_NEAR(ellipse.SignedDistance(0, 0), -4.0f, 1e-5f);
    EXPECT_NEAR(ellipse.SignedDistance(10, 0), 0.0f, 1e-5f);
    EXPECT_NEAR(ellipse.SignedDistance(20, 0), 10.0f, 1e-5f);
    EXPECT_NEAR(ellipse.SignedDistance(5, 0), -5.0f, 1e-5f);
    // Position 3 on Position 2: a circle through Position 2.
    SpotShape round = Make(kSpotEllipse, {{0, 0}, {6, 8}, {6, 8}});
    EXPECT_EQ(round.GetKind(), kSpotCircle);
    EXPECT_NEAR(round.SignedDistance(0, 0), -10.0f, 1e-5f);
}

TEST(SpotShapeGeometry, DegenerateTrianglesAndBorders) {
    SpotShape point = Make(kSpotTriangle, {{3, 3}, {3, 3}, {3, 3}});
    EXPECT_EQ(point.GetKind(), kSpotPoint);
    SpotShape segment = Make(kSpotTriangle, {{0, 0}, {0, 0}, {10, 0}});
    EXPECT_EQ(segment.GetKind(), kSpotSegment);
    for (float x : {-5.0f, 0.0f, 5.0f, 15.0f}) EXPECT_GE(segment.SignedDistance(x, 0), 0.0f) << x;
    EXPECT_FLOAT_EQ(segment.SignedDistance(5, 3), 3.0f);
    EXPECT_FLOAT_EQ(segment.SignedDistance(13, 4), 5.0f);

    SpotShapeSettings thin;
    thin.borderWidth = 1.0f;
    EXPECT_EQ(SpotShape(thin).GetBorderWidth(), 2.0f);
    thin.borderWidth = 0.0f;
    EXPECT_EQ(SpotShape(thin).GetBorderWidth(), 2.0f);

    // A triangle: inside negative (the nearest edge), outside the distance to
    // the nearest part of the outline.
    SpotShape triangle = Make(kSpotTriangle, {{0, 0}, {10, 0}, {0, 10}});
    EXPECT_EQ(triangle.GetKind(), kSpotTriangle);
    EXPECT_FLOAT_EQ(triangle.SignedDistance(2, 1), -1.0f);
    EXPECT_FLOAT_EQ(triangle.SignedDistance(3, -2), 2.0f);
    EXPECT_FLOAT_EQ(triangle.SignedDistance(-3, -4), 5.0f);
}

TEST(SpotShapeGeometry, RectanglesTurnAndRoundTheirCorners) {
    SpotShape rect = Make(kSpotRectangle, {{0, 0}, {20, 10}});
    EXPECT_EQ(rect.GetKind(), kSpotConvexQuad);
    EXPECT_FLOAT_EQ(rect.SignedDistance(10, 5), -5.0f);
    EXPECT_FLOAT_EQ(rect.SignedDistance(25, 5), 5.0f);
    EXPECT_FLOAT_EQ(rect.SignedDistance(23, 14), 5.0f);

    // A quarter turn about the centre keeps it and swaps the extents.
    SpotShape turned = Make(kSpotRectangle, {{0, 0}, {20, 10}}, 0.0f, float(M_PI / 2.0));
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int i = 0; i < 4; ++i) {
        const SpotPoint c = turned.GetCorner(i);
        minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
    }
    EXPECT_NEAR(maxX - minX, 10.0f, 1e-4f);
    EXPECT_NEAR(maxY - minY, 20.0f, 1e-4f);
    EXPECT_NEAR((minX + maxX) / 2, 10.0f, 1e-4f);
    EXPECT_NEAR((minY + maxY) / 2, 5.0f, 1e-4f);

    // Rounding: a corner's pixels measure from the rounding circle; a radius
    // larger than the shape allows is cut to what fits.
    SpotShape rounded = Make(kSpotRectangle, {{0, 0}, {20, 10}}, 3.0f);
    EXPECT_FLOAT_EQ(rounded.GetRoundingRadius(), 3.0f);
    EXPECT_NEAR(rounded.SignedDistance(-1, -1), std::sqrt(32.0f) - 3.0f, 1e-4f);
    SpotShape huge = Make(kSpotRectangle, {{0, 0}, {20, 10}}, 100.0f);
    EXPECT_NEAR(huge.GetRoundingRadius(), 5.0f, 1e-4f);
    // A right isosceles triangle is judged on its first edge alone.
    SpotShape tri = Make(kSpotTriangle, {{0, 0}, {10, 0}, {0, 10}}, 100.0f);
    const float tu = std::tan(float(M_PI) / 4.0f), tv = std::tan(float(M_PI) / 8.0f);
    EXPECT_NEAR(tri.GetRoundingRadius(), 10.0f * tu * tv / (tu + tv), 1e-4f);
}

TEST(SpotShapeGeometry, ConcaveAndCrossedQuadrilaterals) {
    // An arrow head with its reflex corner at (5, 4).
    SpotShape arrow = Make(kSpotQuadrilateral, {{0, 0}, {5, 4}, {10, 0}, {5, 10}});
    EXPECT_EQ(arrow.GetKind(), kSpotConcaveQuad);
    EXPECT_LT(arrow.SignedDistance(5, 7), 0.0f);
    EXPECT_GT(arrow.SignedDistance(5, 2), 0.0f);  // in the notch
    // A bow tie: two triangles meeting at (5, 5), without rounding.
    SpotShape bow = Make(kSpotQuadrilateral, {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 5.0f);
    EXPECT_EQ(bow.GetKind(), kSpotCrossedQuad);
    EXPECT_EQ(bow.GetRoundingRadius(), 0.0f);
    EXPECT_LT(bow.SignedDistance(2, 5), 0.0f);
    EXPECT_LT(bow.SignedDistance(8, 5), 0.0f);
    EXPECT_GT(bow.SignedDistance(5, 2), 0.0f);
    EXPECT_NEAR(bow.SignedDistance(5, 1), 4.0f / std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(bow.SignedDistance(1, 5), -1.0f, 1e-5f);
}

// The row form of the distance gives SignedDistance's bits on every kernel
// path: random outlines of every kind (ellipses turned, flat, round, with
// their centre on a pixel), rows of every length from unaligned starts,
// scales, rows far outside.
TEST(SpotShapeGeometry, DistanceRowOfEveryPathIsTheDistance) {
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> coord(-50.0f, 150.0f), turn(-4.0f, 4.0f), scale(0.25f, 3.0f);
    std::uniform_int_distribution<int32_t> kind(0, 5), pick(0, 4), start(-60, 160), length(0, 97);
    int32_t compared = 0;
    for (int32_t trial = 0; trial < 600; ++trial) {
        SpotShapeSettings settings;
        settings.shape = trial % 3 == 0 ? kind(rng) : kSpotEllipse;
        for (SpotPoint& q : settings.positions) q = SpotPoint{coord(rng), coord(rng)};
        const int32_t layout = pick(rng);
        settings.angle = pick(rng) == 0 ? 0.0f : turn(rng);
        if (layout == 0) {  // the third point on the major axis: no minor axis
            const float x0 = std::floor(coord(rng));
            settings.positions[0] = SpotPoint{x0, 20.0f};
            settings.positions[1] = SpotPoint{x0 + 40.0f, 20.0f};
            settings.positions[2] = SpotPoint{x0 + 17.0f, 20.0f};
            settings.angle = 0.0f;
        }
        if (layout == 1) {  // the centre on a pixel of the row
            settings.positions[0] = SpotPoint{std::floor(coord(rng)), 20.0f};
            settings.angle = 0.0f;
        }
        if (layout == 2) settings.positions[1] = settings.positions[2];
        settings.cornerRounding = float(pick(rng) * 3);
        SpotShape shape(settings);
        shape.PrepareGeometry();
        const bool onCentre = layout == 1;
        const float sx = onCentre || pick(rng) == 0 ? 1.0f : scale(rng);
        const float y = onCentre || pick(rng) == 0 ? 20.0f : (pick(rng) == 0 ? coord(rng) * 1e6f : coord(rng));
        const int32_t left = start(rng), right = left + length(rng);
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            std::vector<float> row(size_t(right - left) + 1, -7.0f);
            shape.SignedDistanceRow(left, right, sx, y, row.data(), kivsimd::KernelPath(path));
            for (int32_t j = left; j < right; ++j) {
                const float want = shape.SignedDistance(float(j) * sx, y), got = row[size_t(j - left)];
                ASSERT_EQ(std::bit_cast<uint32_t>(want), std::bit_cast<uint32_t>(got))
                    << "path " << path << " kind " << shape.GetKind() << " trial " << trial << " pixel " << j << ","
                    << y << ": " << want << " vs " << got;
                ++compared;
            }
            ASSERT_EQ(row.back(), -7.0f) << "written past the row, path " << path;
        }
    }
    EXPECT_GT(compared, 10000);
}

// The row that may tell far distances by their side alone: each entry is
// the pixel form's distance, or -infinity where that is below `below`, or
// +infinity where it is above `above`, for ellipses (turned, thin, small
// enough that no pixel is told, rows through the centre) and other kinds,
// on every path; the AVX2 path tells most pixels of a wide ellipse so.
TEST(SpotShapeGeometry, RowBeyondTheBandTellsOnlyFarDistances) {
    std::mt19937 rng(1043);
    std::uniform_real_distribution<float> coord(-50.0f, 350.0f), turn(-4.0f, 4.0f), edge(-40.0f, 40.0f);
    std::uniform_int_distribution<int32_t> kind(0, 5), pick(0, 4), start(-60, 360), length(0, 297);
    const float inf = std::numeric_limits<float>::infinity();
    int64_t compared = 0, told = 0;
    for (int32_t trial = 0; trial < 400; ++trial) {
        SpotShapeSettings settings;
        settings.shape = trial % 4 == 0 ? kind(rng) : kSpotEllipse;
        for (SpotPoint& q : settings.positions) q = SpotPoint{coord(rng), coord(rng)};
        if (pick(rng) == 0) settings.positions[2] = SpotPoint{settings.positions[0].x + 3.0f, settings.positions[0].y + 1.0f};
        settings.angle = pick(rng) == 0 ? 0.0f : turn(rng);
        SpotShape shape(settings);
        shape.PrepareGeometry();
        const float e0 = std::min(edge(rng), 0.0f), e1 = std::max(edge(rng), 0.0f);
        const float below = pick(rng) == 0 ? -inf : e0, above = pick(rng) == 0 ? inf : e1;
        const float y = pick(rng) == 0 ? settings.positions[0].y : coord(rng);
        const int32_t left = start(rng), right = left + length(rng);
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            std::vector<float> row(size_t(right - left) + 1, -7.0f);
            shape.SignedDistanceRowBeyond(left, right, 1.0f, y, row.data(), kivsimd::KernelPath(path), below, above);
            for (int32_t j = left; j < right; ++j) {
                const float want = shape.SignedDistance(float(j), y), got = row[size_t(j - left)];
                ++compared;
                if (got == -inf && want < below) ++told;
                else if (got == inf && want > above) ++told;
                else
                    ASSERT_EQ(std::bit_cast<uint32_t>(want), std::bit_cast<uint32_t>(got))
                        << "path " << path << " kind " << shape.GetKind() << " trial " << trial << " pixel " << j
                        << "," << y << " bounds " << below << ", " << above << ": " << want << " vs " << got;
            }
            ASSERT_EQ(row.back(), -7.0f) << "written past the row, path " << path;
        }
    }
    EXPECT_GT(compared, 100000);
    if (kivsimd::KernelPathAvailable(kivsimd::KernelPath::kAVX2)) {
        EXPECT_GT(told, compared / 8);
    }
}

}  // namespace

}  // namespace SpotShapeTests
KIV_END_DEPTH
