// Soft crop edges, frames and the grow/shrink of alpha edges.
#include <gtest/gtest.h>

#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "imaging/dve/AlphaEdges.h"

using namespace worldtest;

TEST(AlphaEdges, NoWidthsGiveAHardMaskOrNothing) {
    PixWorld w(20, 20);
    w.Fill(0x80102030u);
    // MakeRect takes top, left, bottom, right while At takes x, y, so this covers rows 4 to 14 and
    // columns 5 to 15. The probes sit just inside and just outside those edges.
    const Rect rect = MakeRect(4, 5, 15, 16);
    SoftenEdges(w, nullptr, rect, 0, false, false, 0, 0, 0, 0);
    EXPECT_EQ(At(w, 5, 4).a, 255);
    EXPECT_EQ(At(w, 15, 14).a, 255);
    EXPECT_EQ(At(w, 4, 4).a, 0);
    EXPECT_EQ(At(w, 5, 15).a, 0);
    EXPECT_EQ(At(w, 5, 4).r, 0x10);
    PixWorld m(20, 20);
    m.Fill(0x80102030u);
    // With the fifth argument true and no widths, alpha is left as it was, both outside the
    // rectangle and inside it.
    SoftenEdges(m, nullptr, rect, 0, true, false, 0, 0, 0, 0);
    EXPECT_EQ(At(m, 0, 0).a, 0x80);
    EXPECT_EQ(At(m, 10, 10).a, 0x80);
}

TEST(AlphaEdges, LeftRampAndLimitedWidths) {
    PixWorld w(40, 20);
    w.Fill(0);
    const Rect rect = MakeRect(0, 0, 20, 40);
    // 0.2 of a 20-row frame: 4 columns.
    SoftenEdges(w, nullptr, rect, 0, false, false, 0.2f, 0, 0, 0);
    // Column x of the ramp holds floor(255 x / 4): 63.75 becomes 63, and column 4 is already fully
    // opaque.
    const int expected[] = {0, 63, 127, 191, 255, 255};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(At(w, x, 10).a, expected[x]) << x;
    EXPECT_EQ(At(w, 39, 10).a, 255);

    // Both sides wider than half the rectangle meet in the middle.
    PixWorld both(40, 20);
    both.Fill(0);
    // Each width asks for 200 columns of a 40-column rectangle, so the two ramps have to be cut
    // back to meet at column 20.
    SoftenEdges(both, nullptr, rect, 0, false, false, 10.0f, 0, 10.0f, 0);
    EXPECT_EQ(At(both, 0, 10).a, 0);
    EXPECT_GT(At(both, 19, 10).a, 200);
    EXPECT_GT(At(both, 20, 10).a, 200);
    EXPECT_LT(At(both, 10, 10).a, At(both, 19, 10).a);

    // Corner ramps: the corner is the most transparent.
    PixWorld corner(40, 40);
    corner.Fill(0);
    SoftenEdges(corner, nullptr, MakeRect(0, 0, 40, 40), 0, false, false, 0.1f, 0.1f, 0, 0);
    EXPECT_LT(At(corner, 0, 0).a, At(corner, 2, 2).a);
    EXPECT_EQ(At(corner, 20, 20).a, 255);
}

TEST(AlphaEdges, FramesAndCornerPoints) {
    PixWorld w(10, 10);
    w.Fill(0xFF000000u);
    // The frame lies on rows and columns 2 and 7: right and bottom are drawn on, not excluded as
    // in the crop mask.
    SetFrameAlpha(w, false, true, MakeRect(0, 0, 10, 10), MakeRect(2, 2, 7, 7), 255);  // inverted: 0
    EXPECT_EQ(At(w, 2, 2).a, 0);
    EXPECT_EQ(At(w, 7, 5).a, 0);
    EXPECT_EQ(At(w, 5, 7).a, 0);
    EXPECT_EQ(At(w, 5, 5).a, 255);
    EXPECT_EQ(At(w, 8, 5).a, 255);
    SetColumnAlpha(w, true, false, 2, 0, 10, 128);  // multiply skips alpha 0
    EXPECT_EQ(At(w, 2, 2).a, 0);
    // 255 x 128 / 256 is 127.5, truncated to 127.
    EXPECT_EQ(At(w, 2, 9).a, 127);

    const std::vector<RowColumn> zero = RoundCornerPoints(0, MakeRect(0, 0, 10, 10), false);
    ASSERT_EQ(zero.size(), 8u);
    EXPECT_EQ(zero[0].row, 9);
    EXPECT_EQ(zero[0].column, 9);
    const std::vector<RowColumn> five = RoundCornerPoints(5, MakeRect(0, 0, 20, 20), false);
    EXPECT_EQ(five.size() % 8, 0u);
    // Each point is measured from the centre of its own quadrant, at 1 or 19 on each axis. The
    // squared distance may run from 19 to 31, a radius of about 4.4 to 5.6.
    for (const RowColumn& p : five) {
        const int cr = p.row >= 10 ? 19 : 1, cc = p.column >= 10 ? 19 : 1;
        const int d2 = (p.row - cr) * (p.row - cr) + (p.column - cc) * (p.column - cc);
        EXPECT_NEAR(d2, 25, 6) << p.row << "," << p.column;
    }
}

TEST(AlphaEdges, FractionalGrowStepOnly) {
    PixWorld w(12, 12);
    w.Fill(0);
    At(w, 5, 5).a = 255;
    RampAlpha(w, nullptr, 0.002f, MakeRect(0, 0, 12, 12));  // 0.51 pixel: only weight 130 steps
    EXPECT_EQ(At(w, 5, 5).a, 255);
    // 0.51 x 256 truncates to the weight 130, and 255 x 130 >> 8 is 129.
    EXPECT_EQ(At(w, 6, 5).a, 129);
    EXPECT_EQ(At(w, 4, 5).a, 129);
    EXPECT_EQ(At(w, 5, 6).a, 129);
    EXPECT_EQ(At(w, 7, 5).a, 0);
    RampAlpha(w, nullptr, -1.0f, MakeRect(0, 0, 12, 12));  // shrink by 255 pixels: all gone
    EXPECT_EQ(At(w, 5, 5).a, 0);
}
