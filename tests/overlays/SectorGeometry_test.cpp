// The pixel chooser's clock-wipe sector geometry and line frames.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/chooser/SectorGeometry.h"

KIV_BEGIN_DEPTH

namespace SectorGeometryTests {
namespace {

ClockWipeGeometry Prepared(float start, float end, float feather, float cx = 5, float cy = 5, int32_t width = 10,
                           int32_t lastRow = 10) {
    ClockWipeGeometry::Settings s;
    s.start = start;
    s.end = end;
    s.feather = feather;
    s.cx = cx;
    s.cy = cy;
    s.width = width;
    s.lastRow = lastRow;
    ClockWipeGeometry g(s);
    g.Prepare();
    return g;
}


TEST(ClockWipeSector, FlagsAndBoundaries) {
    EXPECT_EQ(NormaliseAngle(270.0f), -90.0f);
    EXPECT_EQ(NormaliseAngle(-540.0f), -180.0f);

    // A full turn with a wide feather: every row weighs by angle.
    ClockWipeGeometry all = Prepared(0, 360, 200);
    EXPECT_TRUE(all.full);
    EXPECT_TRUE(all.overlap);
    EXPECT_EQ(all.boundaryCount, 0);
    for (int32_t y = 0; y < 10; ++y) EXPECT_EQ(all.BuildRowSpans(y), (std::vector<SectorRun>{{2, 10}})) << y;

    // The lower right quarter: rows above the centre are outside, the
    // boundaries sorted, the lower half crossed by a vertical boundary.
    ClockWipeGeometry q = Prepared(0, 90, 0);
    EXPECT_FALSE(q.full);
    EXPECT_FALSE(q.overlap);
    ASSERT_EQ(q.boundaryCount, 4);
    EXPECT_EQ(q.boundaries[0], 0.0f);
    EXPECT_EQ(q.boundaries[3], 90.0f);
    EXPECT_TRUE(q.F490);
    EXPECT_FALSE(q.F491);
    EXPECT_EQ(q.orderClass, 1);
    EXPECT_EQ(q.crossingClass, 1);
    EXPECT_EQ(q.halves[1].segments, 2);
    EXPECT_EQ(q.halves[1].kinds[0], 1);
    EXPECT_EQ(q.halves[1].kinds[1], 2);
    // A boundary at 0 degrees never crosses a row.
    const SectorRowRecord& row7 = q.rows[7];
    EXPECT_EQ(row7.crossing[1].x0, 1e20f);
    EXPECT_NEAR(row7.crossing[0].x0, 5.0f, 1e-4f);
    EXPECT_EQ(q.BuildRowSpans(2), (std::vector<SectorRun>{{1, 10}}));
    EXPECT_EQ(q.BuildRowSpans(7), (std::vector<SectorRun>{{1, 5}, {0, 10}}));
    EXPECT_EQ(q.BuildRowSpans(4), (std::vector<SectorRun>{{1, 5}, {3, 10}}));

    // A boundary at 180 degrees crosses at -1e20.
    ClockWipeGeometry h = Prepared(90, 180, 0);
    bool sawFarLeft = false;
    for (const SectorRowRecord& r : h.rows)
        for (int32_t i = 0; i < r.segments; ++i) sawFarLeft = sawFarLeft || r.crossing[i].x0 == -1e20f || r.crossing[i].x1 == -1e20f;
    EXPECT_TRUE(sawFarLeft);
}

TEST(ClockWipeSector, RunListsStayWithinSeven) {
    for (float start : {-170.0f, -90.0f, -30.0f, 10.0f, 100.0f})
        for (float sweep : {20.0f, 90.0f, 200.0f, 350.0f})
            for (float feather : {0.0f, 5.0f, 30.0f}) {
                ClockWipeGeometry g = Prepared(start, start + sweep, feather, 20, 20, 40, 40);
                for (int32_t y = 0; y < 40; ++y) {
                    const auto runs = g.BuildRowSpans(y);
                    ASSERT_LE(runs.size(), 7u);
                    ASSERT_FALSE(runs.empty());
                    for (size_t i = 1; i < runs.size(); ++i) ASSERT_GT(runs[i].end, runs[i - 1].end);
                }
            }
}

TEST(ClockWipeSector, ExactEdgeCoverage) {
    // The start boundary y = 2x cuts pixel (1, 3) on its top edge at x = 1.5
    // and its bottom edge at x = 2: three quarters lie towards larger angles.
    const float a = float(std::atan(2.0) * 180.0 / M_PI);
    ClockWipeGeometry g = Prepared(a, 150, 0, 0, 0, 10, 10);
    EXPECT_EQ(g.EdgeCoverage(3, 1, false), 768);
    // The diagonal through a pixel's corners halves it; far pixels are wholly
    // on one side.
    ClockWipeGeometry d = Prepared(45, 150, 0, 0, 0, 10, 10);
    EXPECT_EQ(d.EdgeCoverage(2, 2, false), 512);
    EXPECT_EQ(d.EdgeCoverage(2, 6, false), 0);
    EXPECT_EQ(d.EdgeCoverage(6, 2, false), 1024);
    // The end boundary's inner side lies towards smaller angles.
    ClockWipeGeometry e = Prepared(-10, 45, 0, 0, 0, 10, 10);
    EXPECT_EQ(e.EdgeCoverage(6, 2, true), 0);
    EXPECT_EQ(e.EdgeCoverage(2, 6, true), 1024);
}

TEST(ChooserLineFrame, DistanceAndGradient) {
    const LineFrame same = MakeLineFrame(3, 4, 3, 4);
    EXPECT_EQ(same.dx, 1.0f);
    EXPECT_EQ(same.dy, 0.0f);
    EXPECT_EQ(same.length, 0.0f);
    EXPECT_EQ(LinearGradientWeight(same, 3, 4), 0);
    EXPECT_EQ(LinearGradientWeight(same, 0, 4), 1024);

    const LineFrame f = MakeLineFrame(10, 0, 0, 0);  // direction (1, 0) from the origin (10, 0)
    EXPECT_FLOAT_EQ(DistanceToLine(f, 4, 3), 3.0f);
    EXPECT_EQ(LinearGradientWeight(f, 10, 5), 0);
    EXPECT_EQ(LinearGradientWeight(f, 12, 5), 0);
    EXPECT_EQ(LinearGradientWeight(f, 5, 0), 512);
    EXPECT_EQ(LinearGradientWeight(f, 9, 0), 102);  // 102.4 rounds down
    EXPECT_EQ(LinearGradientWeight(f, -1, 0), 1024);
}

}  // namespace

void PrintTo(const SectorRun& r, std::ostream* os) { *os << "{" << r.state << ", " << r.end << "}"; }

}  // namespace SectorGeometryTests
KIV_END_DEPTH
