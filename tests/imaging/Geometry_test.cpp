// Anti-aliased lines, quad turning angles and classification, the geometry
// and curve functions, the Catmull-Rom spline, the shadow compositor and the
// alpha blur.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "imaging/AlphaBlur.h"
#include "BackEnd/Blend/BoostCurve.h"
#include "BackEnd/Sampling/Geometry.h"
#include "imaging/dve/AntialiasedLine.h"
#include "imaging/process/ProcessMapCompositor.h"

namespace GeometryTests {
using namespace worldtest;
using namespace kivgeom;

namespace {

// The row comes first and the column second, in 16.16 fixed point. Whole values must stay within
// -32768 to 32767 or the product overflows an int.
FixedPoint16 At16(int v, int h) { return FixedPoint16{v * 65536, h * 65536}; }

}  // namespace

TEST(AntialiasedLine, HorizontalSegmentByFadeMode) {
    for (int mode : {0, 1, 2, 3}) {
        PixWorld w(40, 30);
        w.Fill(0);
        AntialiasedLine line;
        InitAntialiasedLine(line, &w, 0xFFFFFFFFu, mode, nullptr);
        // Row 10, from column 10 to column 20; the column distance is the larger one, hence
        // hMajor.
        DrawAntialiasedLine(line, At16(10, 10), At16(10, 20));
        EXPECT_TRUE(line.hMajor);
        if (mode == 0 || mode == 1) {
            // These two modes also paint column 21, one past the end point, so the first clear
            // column on the right is 22.
            for (int x = 10; x <= 21; ++x) EXPECT_EQ(At(w, x, 10).r, 255) << mode << " " << x;
            EXPECT_EQ(At(w, 9, 10).a, 0);
            EXPECT_EQ(At(w, 22, 10).a, 0);
        }
        // Row 11 lies just beside the line. Mode 0 leaves it a trace of 1/256, which rounds red
        // down to 0, so there only the colour is tested; the other modes must leave alpha at 0
        // too.
        if (mode == 0) {
            EXPECT_EQ(At(w, 15, 11).r, 0);  // 1/256 of 255
        } else {
            EXPECT_EQ(At(w, 15, 11).a, 0);
        }
        if (mode == 3) {
            // Full coverage at the first point, none at the second.
            EXPECT_EQ(At(w, 10, 10).a, 255);
            EXPECT_EQ(At(w, 20, 10).a, 0);
        }
    }
}

TEST(AntialiasedLine, ClippingAndRejection) {
    PixWorld w(20, 20);
    w.Fill(0);
    AntialiasedLine line;
    InitAntialiasedLine(line, &w, 0xFF00FF00u, 1, nullptr);
    // Both end columns are negative, so no pixel of the world may change.
    DrawAntialiasedLine(line, At16(5, -10), At16(8, -2));  // wholly left
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(At(w, x, y).a, 0);
    // A vertical line that enters from above. Its end is row 10, and since mode 1 paints one pixel
    // beyond the end, the clear check is made at row 12 and not at 11.
    DrawAntialiasedLine(line, At16(-10, 5), At16(10, 5));  // clipped to start at row 0
    EXPECT_EQ(At(w, 5, 0).a, 0);                          // row 0 is never drawn
    EXPECT_GT(At(w, 5, 1).a, 0);
    EXPECT_GT(At(w, 5, 10).a, 0);
    EXPECT_EQ(At(w, 5, 12).a, 0);

    PixWorld d(20, 20);
    d.Fill(0);
    // DrawLine takes x before y, unlike the row-first points above: this is row 3, columns 2 to
    // 15.
    d.DrawLine(2.0f, 3.0f, 15.0f, 3.0f, 0xFFFF0000u);
    EXPECT_EQ(At(d, 8, 3).r, 255);
    EXPECT_EQ(At(d, 8, 3).a, 255);
}

TEST(QuadGeometry, TurningAnglesAndClasses) {
    const float square[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    float turns[4];
    ASSERT_TRUE(QuadTurningAngles(square, turns, 4));
    for (float t : turns) {
        const float m = std::fabs(t);
        // The right angle may be measured either way round, so both pi / 2 and 3 pi / 2 count,
        // with either sign.
        EXPECT_TRUE(std::fabs(m - 1.5707964f) < 1e-5f || std::fabs(m - 4.712389f) < 1e-5f) << t;
    }
    float five[10] = {};
    // The sevens are markers: a refused point count must leave the output untouched.
    float out[5] = {7, 7, 7, 7, 7};
    EXPECT_FALSE(QuadTurningAngles(five, out, 5));
    EXPECT_EQ(out[0], 7.0f);

    const float frame[8] = {0, 0, 0, 1920, 1080, 1920, 1080, 0};
    // Class 0 is an upright rectangle, 1 one turned by a quarter, 2 one turned by another angle,
    // and 3 a quad without right angles. Corners are (row, column) pairs, as in the turning test.
    EXPECT_EQ(ClassifyQuad(frame, 1e-4f, 0.001f), 0);
    const float quarter[8] = {0, 1080, 1920, 1080, 1920, 0, 0, 0};  // turned by 90 degrees
    EXPECT_EQ(ClassifyQuad(quarter, 1e-4f, 0.001f), 1);
    float turned[8];
    const float a = 30.0f * 3.14159265f / 180.0f;
    const float pts[4][2] = {{0, 0}, {0, 100}, {50, 100}, {50, 0}};  // (y, x)
    for (int i = 0; i < 4; ++i) {
        // Rotates each (y, x) corner by 30 degrees: (0, 100) goes to y = 100 sin 30 = 50 and x =
        // 100 cos 30 = 86.6. Side lengths and right angles survive, so the class must still be a
        // rectangle.
        turned[2 * i] = pts[i][1] * std::sin(a) + pts[i][0] * std::cos(a);
        turned[2 * i + 1] = pts[i][1] * std::cos(a) - pts[i][0] * std::sin(a);
    }
    EXPECT_EQ(ClassifyQuad(turned, 1e-4f, 0.001f), 2);
    const float trapezoid[8] = {0, 10, 0, 90, 100, 100, 100, 0};
    EXPECT_EQ(ClassifyQuad(trapezoid, 1e-4f, 0.001f), 3);

    int32_t steps[2];
    float offsets[2];
    const QuadRect rect{0, 0, 1920, 1080};
    EXPECT_EQ(QuadScale(frame, rect, steps, offsets, false), 0);
    // Quad and rectangle have the same size, and a step of 256 stands for one source pixel per
    // output pixel.
    EXPECT_EQ(steps[0], 256);
    EXPECT_EQ(steps[1], 256);
}

TEST(QuadGeometry, RectanglesAndShifts) {
    // Left and top round down, right and bottom round up, so the result covers every touched
    // pixel. Even the zero width at 1.0001 grows to the pixel from 1 to 2.
    const Rect r = RoundQuadRect(QuadRect{1.0001f, 0.5f, 1.0001f, 2.0f});
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.right, 2);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, 2);
    const float a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float b[8];
    CopyCorners(b, a);
    EXPECT_EQ(MaxCornerShift(a, b, 4), 0.0f);
    // Entries 2 and 3 belong to the same corner, so the shift is the distance sqrt(9 + 16) = 5 and
    // not the larger single change.
    b[3] += 3.0f;
    b[2] += 4.0f;
    EXPECT_FLOAT_EQ(MaxCornerShift(a, b, 4), 5.0f);
    EXPECT_EQ(CompareFloats(0.4f, 0.0f), 0);
    // The result carries a size and not just a sign, and fractions are lost.
    EXPECT_EQ(CompareFloats(3.5f, 1.0f), 2);

    Rect out;
    // The two rectangles share only an edge. That counts as no overlap, and the output becomes
    // empty instead of keeping old values.
    EXPECT_FALSE(SectRect(MakeRect(0, 0, 10, 10), MakeRect(0, 10, 10, 20), out));
    EXPECT_EQ(out.left, out.right);
    EXPECT_TRUE(SectRect(MakeRect(0, 0, 10, 10), MakeRect(5, 5, 20, 20), out));
    EXPECT_EQ(out, MakeRect(5, 5, 10, 10));
    Rect flipped = MakeRect(10, 8, 2, 1);
    NormalizeRect(&flipped);
    EXPECT_EQ(flipped, MakeRect(2, 1, 10, 8));
    // A null pointer is accepted and does nothing.
    NormalizeRect(nullptr);

    const double p[2] = {0.5, 1.0}, s0[2] = {0, 0}, s1[2] = {1, 0};
    EXPECT_DOUBLE_EQ(SegmentDistance(p, s0, s1), 1.0);
    const double q[2] = {-3, 4};
    // The nearest point of the infinite line would be 4 away, but (-3, 4) lies before the
    // segment's start, so the distance runs to that end point: 5.
    EXPECT_DOUBLE_EQ(SegmentDistance(q, s0, s1), 5.0);
}

TEST(CurveFunctions, CubicRootsAndEaseCurves) {
    // (t - 0.2)(t - 0.5)(t - 0.9)
    const Cubic c{-0.09, 0.73, -1.6, 1.0};
    double roots[3];
    ASSERT_EQ(CubicRoots(c, 0.0, 1.0, roots), 3);
    EXPECT_NEAR(roots[0], 0.2, 1e-4);
    EXPECT_NEAR(roots[1], 0.5, 1e-4);
    EXPECT_NEAR(roots[2], 0.9, 1e-4);
    // A flat cubic whose |f| never drops below the tolerance near the sign
    // change still ends, with the midpoint.
    const Cubic steep{-5e7, 1e8, 0.0, 0.0};
    ASSERT_TRUE(CubicRootInRange(steep, 0.0, 1.0).has_value());
    // The cubic is positive at both ends, 0.012 and 0.01, so there is no sign change and no root
    // to report.
    EXPECT_FALSE(CubicRootInRange(c, 0.3, 0.4).has_value());
    // Halves move away from zero; rounding up or to even would give -2.
    EXPECT_EQ(RoundHalfAway(-2.5), -3.0);
    EXPECT_EQ(SnapToInteger(2.000001), 2.0);

    BezierRecord linear;
    // With inner points at the thirds of the diagonal, the curve is the straight line y = x, so
    // the value at 0.25 is 0.25.
    const float p0[2] = {0, 0}, p1[2] = {1.0f / 3, 1.0f / 3}, p2[2] = {2.0f / 3, 2.0f / 3}, p3[2] = {1, 1};
    BezierPoints(linear, p0, p1, p2, p3);
    double v = -1;
    ASSERT_TRUE(BezierValueAt(linear, 0.25, v, 0.0, 1.0, true));
    EXPECT_NEAR(v, 0.25, 1e-4);

    float flat[5] = {1, 1, 5, 1, 1};
    // A width of 1 reaches no neighbour, so the peak must stay at 5.
    SmoothCurveTent(flat, 5, 1.0f);
    EXPECT_EQ(flat[2], 5.0f);
    float bins[24];
    for (int i = 0; i < 24; ++i) bins[i] = float(i);
    float slots[8];
    SpreadSpectrumBands(bins, 24, slots, 8);
    EXPECT_EQ(slots[0], 0.0f);
    // 123 / 6 = 20.5: the last slot averages bins 18 to 23, while slot 0 holds bin 0 alone.
    EXPECT_EQ(slots[7], (18 + 19 + 20 + 21 + 22 + 23) / 6.0f);  // the running mean of the last six bins
}

TEST(CatmullRom, KnotsAndTheTooFewMessage) {
    // The outer knots 3 and 2 only shape the tangents; the curve itself runs from 7 at t = 0 to 11
    // at t = 1.
    const float four[4] = {3, 7, 11, 2};
    EXPECT_FLOAT_EQ(EvaluateCatmullRom(1.0f, 4, four), 11.0f);
    EXPECT_FLOAT_EQ(EvaluateCatmullRom(0.0f, 4, four), 7.0f);
    float eleven[11];
    for (int i = 0; i < 11; ++i) eleven[i] = float(i * i);
    // Eleven knots give 8 spans, so t = 0.5 lands 4 spans in, on knot 5 with value 25. At t = 1 it
    // ends on knot 9, with value 81.
    EXPECT_FLOAT_EQ(EvaluateCatmullRom(0.5f, 11, eleven), 25.0f);
    EXPECT_FLOAT_EQ(EvaluateCatmullRom(7.0f, 11, eleven), 81.0f);  // t clamped to 1
    // The capture has to start before the call, since the message is written during it. The count
    // of 3 triggers it, although the array holds four values.
    testing::internal::CaptureStderr();
    EXPECT_EQ(EvaluateCatmullRom(0.5f, 3, four), 0.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Spline has too few knots.\n");
}

TEST(ProcessMapCompositor, PictureOverItsShadow) {
    PixWorld source(4, 2), out(8, 4);
    source.Fill(0);
    At(source, 0, 0) = Px8(10, 20, 30, 255);
    At(source, 1, 0) = Px8(90, 90, 90, 0);
    // The map takes rows before columns, 4 x 8 here, to match the output's width 8 and height 4.
    ProcessMapCompositor map(7, 4, 8, false);
    map.Fill(0);
    map.GetRow(1)[3] = 1024;
    // The offset is (x, y): source pixel (0, 0) lands on (2, 1) and (1, 0) on (3, 1), the cell
    // given weight 1024 above.
    const int32_t offset[2] = {2, 1};
    map.CompositeShadow(source, out, 0x00000000u, 256, 256, offset, 1.0f);
    EXPECT_EQ(map.GetFilterId(), 7);
    EXPECT_TRUE(Same(At(out, 2, 1), Px8(10, 20, 30, 255)));
    // A clear picture pixel over weight 1024: the shadow colour, opaque.
    EXPECT_TRUE(Same(At(out, 3, 1), Px8(0, 0, 0, 255))) << At(out, 3, 1);
    // A clear picture pixel over weight 0: the picture's colour, alpha 0.
    map.GetRow(1)[3] = 0;
    map.CompositeShadow(source, out, 0x00000000u, 256, 256, offset, 1.0f);
    EXPECT_TRUE(Same(At(out, 3, 1), Px8(90, 90, 90, 0))) << At(out, 3, 1);
    // dy beyond the map: every row pure shadow.
    const int32_t far[2] = {0, 100};
    map.Fill(512);
    map.CompositeShadow(source, out, 0x000000FFu, 256, 256, far, 1.0f);
    EXPECT_TRUE(Same(At(out, 0, 0), Px8(255, 0, 0, 128))) << At(out, 0, 0);
    // Map weights run to 1024 and alpha to 256, so 512 becomes 128, the alpha seen in the pure
    // shadow row.
    EXPECT_EQ(map.GetShadingTable()[512], 128);
}

TEST(AlphaBlur, MarginsBlurAndRowLerp) {
    int32_t mx, my;
    AlphaBlurMargins(256, 256, false, true, 1.0f, mx, my);
    // Blur amounts are in 1/256 pixel, so 256 is one pixel and the margin is 1.54 rounded up to 2.
    EXPECT_EQ(mx, 2);
    EXPECT_EQ(my, 2);
    AlphaBlurMargins(256, 257, true, true, 1.0f, mx, my);
    EXPECT_EQ(my, 1);  // 257 halved to 128: ceil(128 x 1.54 / 256)
    AlphaBlurMargins(256, 256, false, false, 1.0f, mx, my);
    EXPECT_EQ(mx, 0);

    PixWorld w(60, 50);
    // Clears alpha but sets the colour everywhere, so the later check outside the box can show
    // that the blur writes alpha alone.
    w.Fill(0x00405060u);
    for (int y = 5; y < 45; ++y)
        for (int x = 10; x < 50; ++x) At(w, x, y).a = 255;
    BlurAlpha(w, 2 * 256, 2 * 256, false, true, nullptr);
    EXPECT_LT(At(w, 10, 25).a, 255);
    EXPECT_GT(At(w, 9, 25).a, 0);
    // The box's centre is 20 pixels from the nearest edge, far outside a 2-pixel blur, so it must
    // stay fully opaque.
    EXPECT_EQ(At(w, 30, 25).a, 255);
    EXPECT_EQ(At(w, 9, 25).r, 0x40);  // colours untouched

    Pixel a[2] = {Px8(0, 100, 200, 7), Px8(10, 10, 10, 7)};
    Pixel b[2] = {Px8(255, 0, 100, 9), Px8(20, 20, 20, 9)};
    Pixel o[2] = {Px8(1, 1, 1, 42), Px8(1, 1, 1, 42)};
    // The weight runs from 0 (row a) to 256 (row b). The output keeps its own alpha of 42, neither
    // 7 nor 9; at 128 the values 10 and 20 meet at 15.
    LerpRowRGB(a, b, o, 2, 0);
    EXPECT_TRUE(Same(o[0], Px8(0, 100, 200, 42)));
    LerpRowRGB(a, b, o, 2, 256);
    EXPECT_TRUE(Same(o[0], Px8(255, 0, 100, 42)));
    LerpRowRGB(a, b, o, 2, 128);
    EXPECT_TRUE(Same(o[1], Px8(15, 15, 15, 42)));
}

TEST(Geometry, RowSpanOfQuad) {
    // A square of side sqrt 2 turned by 45 degrees: corners (row, column)
    // a (0, 0), b (1, 1), d (1, -1), the fourth (2, 0).
    const RowSpanRecord turned{{0, 0}, {1, 1}, {1, -1}};
    struct Case {
        float row, first, last;
    };
    // The span widens by one column per row on each side down to row 1, where it is -1 to 1, and
    // then narrows towards the fourth corner.
    for (const Case c : {Case{0, 0, 0}, Case{0.5f, -0.5f, 0.5f}, Case{1, -1, 1}, Case{1.5f, -0.5f, 0.5f},
                         Case{1.75f, -0.25f, 0.25f}}) {
        const auto span = RowSpanOfQuad(turned, c.row);
        ASSERT_TRUE(span.has_value()) << c.row;
        EXPECT_NEAR(span->first, c.first, 1e-5f) << c.row;
        EXPECT_NEAR(span->second, c.last, 1e-5f) << c.row;
    }
    for (float row : {-0.5f, 2.5f, 3.0f}) EXPECT_FALSE(RowSpanOfQuad(turned, row).has_value()) << row;

    // A long rectangle turned a little (long edge ab along (1, 10), short
    // edge ad along (2, -0.2)): row 1.5 runs between the two short edges.
    const RowSpanRecord wide{{0, 0}, {1, 10}, {2, -0.2f}};
    const auto mid = RowSpanOfQuad(wide, 1.5f);
    ASSERT_TRUE(mid.has_value());
    // On the edge from a, 1.5 / 2 x -0.2 = -0.15. The opposite edge starts at b in row 1, so 10 +
    // 0.5 / 2 x -0.2 = 9.95.
    EXPECT_NEAR(mid->first, -0.15f, 1e-4f);
    EXPECT_NEAR(mid->second, 9.95f, 1e-4f);
    // Row 0.05 meets only the corner region near a: between ab and the short edge.
    const auto top = RowSpanOfQuad(wide, 0.05f);
    ASSERT_TRUE(top.has_value());
    // On the short edge 0.05 / 2 x -0.2 = -0.005, and on ab 0.05 x 10 = 0.5.
    EXPECT_NEAR(top->first, -0.005f, 1e-4f);
    EXPECT_NEAR(top->second, 0.5f, 1e-4f);

    // Axis-aligned: a and b one above the other (a column edge) or side by side.
    const RowSpanRecord upright{{2, 5}, {8, 5}, {2, 9}};
    EXPECT_EQ(RowSpanOfQuad(upright, 4), std::make_pair(5.0f, 9.0f));
    // The last row still belongs to the quad; only beyond it is there no span.
    EXPECT_EQ(RowSpanOfQuad(upright, 8), std::make_pair(5.0f, 9.0f));
    EXPECT_FALSE(RowSpanOfQuad(upright, 8.5f).has_value());
    // Here a lies to the right of b, yet the span must still come back with the smaller column
    // first.
    const RowSpanRecord flat{{2, 9}, {2, 5}, {6, 9}};
    EXPECT_EQ(RowSpanOfQuad(flat, 3), std::make_pair(5.0f, 9.0f));
    EXPECT_FALSE(RowSpanOfQuad(flat, 1.9f).has_value());
}
}  // namespace GeometryTests
