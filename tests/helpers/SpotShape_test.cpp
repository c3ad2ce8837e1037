// Spot shape outlines and their signed distances.
#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace

}  // namespace SpotShapeTests
KIV_END_DEPTH
