// Bezier path hit tests and splits.
#include <gtest/gtest.h>

#include "imaging/curves/BezierPath.h"

namespace BezierPathTests {
namespace {

// Both handles sit on the point itself, so a segment between two such points is a straight line.
BezierPoint Corner(float x, float y) {
    BezierPoint p;
    p.x = p.inX = p.outX = x;
    p.y = p.inY = p.outY = y;
    p.flags = kBezierCorner;
    return p;
}

}  // namespace

TEST(BezierPath, StraightPathHitAndSplit) {
    BezierPath path;
    path.AppendPoint(Corner(0, 0));
    path.AppendPoint(Corner(1, 0));
    float at = -1;
    // The tolerance is given per axis: 0.005 off the line is within 0.01, while 0.02 below is a
    // miss.
    EXPECT_TRUE(path.HitTest(ChooserPoint{0.5f, 0.005f}, ChooserPoint{0.01f, 0.01f}, &at));
    EXPECT_NEAR(at, 0.5f, 0.01f);
    EXPECT_FALSE(path.HitTest(ChooserPoint{0.5f, 0.02f}, ChooserPoint{0.01f, 0.01f}, &at));
    EXPECT_EQ(path.GetSegment(0).ClosestParameter(ChooserPoint{0, 0}), 0.0f);

    // The return value is the index of the inserted point. Halving the controls 0, 0, 1, 1 gives
    // 0, 0.5, 1, then 0.25 and 0.75, then 0.5, which are the new handles and point.
    EXPECT_EQ(path.SplitAt(0.5f), 1);
    ASSERT_EQ(path.GetCount(), 3);
    EXPECT_FLOAT_EQ(path.GetPoint(1).x, 0.5f);
    // The ends stay corners; the new point's handles lie on the line at a
    // quarter and three quarters, so it is a smooth point on the same line.
    EXPECT_EQ(path.GetPoint(0).flags & kBezierCorner, kBezierCorner);
    EXPECT_EQ(path.GetPoint(2).flags & kBezierCorner, kBezierCorner);
    EXPECT_FLOAT_EQ(path.GetPoint(1).inX, 0.25f);
    EXPECT_FLOAT_EQ(path.GetPoint(1).outX, 0.75f);
    EXPECT_EQ(path.GetPoint(1).inY, 0.0f);
}

TEST(BezierPath, SplitKeepsTheCurve) {
    BezierPath path;
    BezierPoint a, b;
    // The handles are deliberately lopsided, so swapped halves or handles would show. The curve's
    // middle is (0.5375, 0.1125).
    a.x = 0; a.y = 0; a.inX = 0; a.inY = 0; a.outX = 0.2f; a.outY = 0.8f;
    b.x = 1; b.y = 0; b.inX = 0.9f; b.inY = -0.5f; b.outX = 1; b.outY = 0;
    path.AppendPoint(a);
    path.AppendPoint(b);
    // Taken by value before the split, because segment 0 is only the first half afterwards.
    const BezierSegment old = path.GetSegment(0);
    path.SplitAt(0.5f);
    const BezierSegment first = path.GetSegment(0), second = path.GetSegment(1);
    for (float u : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        // Each half runs over its own 0 to 1, so u on the first half is u / 2 on the old curve and
        // u on the second is 0.5 + u / 2.
        const ChooserPoint p = first.At(u), q = old.At(u / 2);
        EXPECT_NEAR(p.x, q.x, 1e-5f);
        EXPECT_NEAR(p.y, q.y, 1e-5f);
        const ChooserPoint r = second.At(u), s = old.At(0.5f + u / 2);
        EXPECT_NEAR(r.x, s.x, 1e-5f);
        EXPECT_NEAR(r.y, s.y, 1e-5f);
    }
    EXPECT_EQ(path.GetPoint(1).flags & kBezierCorner, 0);
}
}  // namespace BezierPathTests
