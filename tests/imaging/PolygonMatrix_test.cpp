// The polygon matrix: the projective mapping of a source rectangle onto a
// destination quad, its line spans (quad scan, horizon clipping, resample
// spans) and the three line operations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/Utilities/Matrix4.h"
#include "imaging/resample/PolygonMatrix.h"
#include "imaging/PolygonTestUtil.h"

namespace PolygonMatrixTests {
namespace {

constexpr int32_t kFilterId = 7;

std::vector<const Pixel*> Rows(const XGWorld& w) {
    std::vector<const Pixel*> rows;
    for (int32_t r = 0; r < w.GetHeight(); ++r) rows.push_back(w.GetRow(r).row);
    return rows;
}

// Every line of the map filled over [0, width).
void FullFillSpans(FixedDistortionMap& map, int32_t width) {
    for (int32_t r = 0; r < map.GetRows(); ++r) map.SetFillSpan(r, 0, width);
}

// A view that turns the picture about the vertical line at column cx by
// angle degrees (positive: the right edge goes away from the viewer).
Matrix4 TurnedView(float angle, float cx, float focal) {
    Matrix4 m(kFilterId);
    m.SetHostFactors(1.0f, false, focal);
    Matrix4Data& o = m.GetMatrix(Matrix4::kObject);
    Matrix4Identity(o);
    const float a = angle * float(M_PI) / 180.0f;
    o[0][0] = std::cos(a);
    o[0][2] = std::sin(a);
    o[3][0] = cx - cx * std::cos(a);
    o[3][2] = -cx * std::sin(a);
    return m;
}

// The 100 x 100 source and its quad through the view.
void ProjectedSquare(const Matrix4& view, PolygonPoint source[4], PolygonPoint quad[4]) {
    RectPoints(source, 0, 0, 100, 100);
    Matrix4Point projected[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    view.ProjectCorners(projected);
    for (int i = 0; i < 4; ++i) quad[i] = {projected[i].y, projected[i].x};
}

TEST(PolygonMatrix, IdentityQuadIsAffineAndCopiesOneToOne) {
    const XGWorld src = Pattern(8, 6);
    const auto rows = Rows(src);
    PolygonPoint quad[4], source[4];
    RectPoints(quad, 0, 0, 6, 8);
    RectPoints(source, 0, 0, 6, 8);
    PolygonMatrix m(quad, source, nullptr, nullptr, nullptr, MakeRect(0, 0, 6, 8), false);
    EXPECT_TRUE(m.IsAffine());
    EXPECT_FALSE(m.IsInvalid());
    EXPECT_EQ(m.GetHorizonCase(), 0);
    // P0 lands exactly on the source's top-left.
    EXPECT_EQ(m.GetColumnOffset(), 0.0f);
    EXPECT_EQ(m.GetRowOffset(), 0.0f);
    EXPECT_EQ(m.GetSourceBounds()[1], 8);
    EXPECT_EQ(m.GetSourceBounds()[3], 6);

    FixedDistortionMap spans(false, 9, 7, false);
    FullFillSpans(spans, 8);
    XGWorld out(8, 6);
    out.Fill(0u);
    for (int32_t y = 0; y < 6; ++y) m.CopyLine(y, out.GetRow(y).row, spans, rows.data(), nullptr);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const Pixel& a = out.GetRow(y).row[x];
            const Pixel& b = src.GetRow(y).row[x];
            EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << y << "," << x;
        }
    // Node positions are the identity in 24.8: (256 y, 256 x).
    std::vector<MapNode> nodes(9);
    m.MapLine(3, spans, nodes.data(), nullptr);
    for (int32_t x = 0; x <= 8; ++x) {
        EXPECT_EQ(nodes[size_t(x)].y, 3 * 256) << x;
        EXPECT_EQ(nodes[size_t(x)].x, x * 256) << x;
    }
    // Accumulated once, every accumulator averages back to its pixel.
    std::vector<ColorAccumulator> acc(8);
    m.AccumulateLine(2, spans, rows.data(), acc.data(), nullptr);
    for (int32_t x = 0; x < 8; ++x) {
        Pixel p{};
        acc[size_t(x)].GetAverage(p);
        EXPECT_EQ(p.g, src.GetRow(2).row[x].g) << x;
        EXPECT_EQ(p.r, src.GetRow(2).row[x].r) << x;
    }
}

TEST(PolygonMatrix, ScaledAndOffsetRectangleMapsPixelCentres) {
    // The 8 x 6 source drawn twice as large at (10, 20).
    PolygonPoint quad[4], source[4];
    RectPoints(quad, 10, 20, 22, 36);
    RectPoints(source, 0, 0, 6, 8);
    PolygonMatrix m(quad, source, nullptr, nullptr, nullptr, MakeRect(0, 0, 40, 60), false);
    ASSERT_TRUE(m.IsAffine());
    int32_t r, c;
    EXPECT_TRUE(m.MapPixel(10, 20, r, c));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 0);
    EXPECT_TRUE(m.MapPixel(21, 35, r, c));
    EXPECT_EQ(r, 5);
    EXPECT_EQ(c, 7);
    EXPECT_TRUE(m.MapPixel(15, 27, r, c));
    EXPECT_EQ(r, 2);
    EXPECT_EQ(c, 3);
    // Positions truncate towards zero: the line above the quad still maps
    // to row 0 (the spans keep it out), two lines above do not.
    EXPECT_TRUE(m.MapPixel(9, 25, r, c));
    EXPECT_FALSE(m.MapPixel(7, 25, r, c));
    EXPECT_FALSE(m.MapPixel(15, 36, r, c));
}

TEST(PolygonMatrix, PerspectiveQuadMapsItsCornersOntoTheSourceCorners) {
    PolygonPoint quad[4] = {{10.0f, 30.0f}, {12.0f, 90.0f}, {70.0f, 110.0f}, {60.0f, 5.0f}};
    PolygonPoint source[4];
    RectPoints(source, 0, 0, 50, 80);
    PolygonMatrix m(quad, source, nullptr, nullptr, nullptr, MakeRect(0, 0, 100, 120), false);
    ASSERT_FALSE(m.IsAffine());
    ASSERT_FALSE(m.IsInvalid());
    EXPECT_NE(m.GetDeterminant(), 0.0);
    for (int i = 0; i < 4; ++i) {
        float r, c;
        m.MapPoint(quad[i].first, quad[i].second, r, c);
        EXPECT_NEAR(r, source[i].first, 2e-3) << i;
        EXPECT_NEAR(c, source[i].second, 2e-3) << i;
    }
    // The midpoint of the quad's top edge maps onto the top edge.
    float r, c;
    m.MapPoint(11.0f, 60.0f, r, c);
    EXPECT_NEAR(r, 0.0f, 2e-3);
    EXPECT_GT(c, 0.0f);
    EXPECT_LT(c, 80.0f);
}

TEST(PolygonMatrix, DegenerateQuadsAreInvalidAndDrawNothing) {
    PolygonPoint source[4];
    RectPoints(source, 0, 0, 10, 10);
    // Three collinear corners: determinant 0.
    PolygonPoint collinear[4] = {{0.0f, 0.0f}, {0.0f, 10.0f}, {5.0f, 15.0f}, {10.0f, 20.0f}};
    PolygonMatrix m(collinear, source, nullptr, nullptr, nullptr, MakeRect(0, 0, 20, 20), false);
    EXPECT_TRUE(m.IsInvalid());
    EXPECT_EQ(m.GetDeterminant(), 0.0);
    std::vector<uint8_t> flags(20, 1);
    std::vector<int32_t> firsts(20, 0), ends(20, 20);
    m.ClipSpansToHorizon(flags.data(), firsts.data(), ends.data(), 20, 20);
    for (int32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(flags[size_t(i)], 0) << i;
        EXPECT_EQ(firsts[size_t(i)], 20) << i;
    }
    // A parallelogram flattened onto a line: zero weight at P0.
    PolygonPoint flat[4] = {{0.0f, 0.0f}, {0.0f, 10.0f}, {0.0f, 20.0f}, {0.0f, 10.0f}};
    PolygonMatrix f(flat, source, nullptr, nullptr, nullptr, MakeRect(0, 0, 20, 20), false);
    EXPECT_TRUE(f.IsAffine());
    EXPECT_TRUE(f.IsInvalid());
}

TEST(PolygonMatrix, ScanQuadSpansCoverEveryPixelTheQuadTouches) {
    const PolygonPoint quads[][4] = {
        {{2.5f, 10.2f}, {4.0f, 30.7f}, {17.3f, 26.0f}, {15.9f, 3.4f}},
        {{0.0f, 0.0f}, {0.0f, 20.0f}, {10.0f, 20.0f}, {10.0f, 0.0f}},
        {{-3.0f, 8.0f}, {5.5f, 39.0f}, {25.0f, 30.0f}, {12.0f, -4.0f}},
    };
    PolygonPoint source[4];
    RectPoints(source, 0, 0, 10, 10);
    const int32_t lines = 20, width = 40;
    for (const auto& quad : quads) {
        PolygonMatrix m(quad, source, nullptr, nullptr, nullptr, MakeRect(0, 0, lines, width), false);
        std::vector<uint8_t> flags(lines, 1);
        std::vector<int32_t> firsts(lines, 0), ends(lines, width);
        m.ScanQuad(flags.data(), firsts.data(), ends.data(), lines);
        // Points sampled densely inside the quad fall inside their line's span.
        for (int i = 0; i <= 60; ++i)
            for (int j = 0; j <= 60; ++j) {
                const float s = i / 60.0f, t = j / 60.0f;
                const float top_r = quad[0].first + (quad[1].first - quad[0].first) * s;
                const float top_c = quad[0].second + (quad[1].second - quad[0].second) * s;
                const float bot_r = quad[3].first + (quad[2].first - quad[3].first) * s;
                const float bot_c = quad[3].second + (quad[2].second - quad[3].second) * s;
                const float r = top_r + (bot_r - top_r) * t, c = top_c + (bot_c - top_c) * t;
                const int32_t line = int32_t(std::floor(r));
                if (line < 0 || line >= lines || r == std::floor(r)) continue;
                if (c < 0.0f || c >= float(width)) continue;
                ASSERT_EQ(flags[size_t(line)], 1) << line;
                EXPECT_LE(firsts[size_t(line)], int32_t(std::floor(c))) << line;
                EXPECT_GE(ends[size_t(line)], int32_t(std::ceil(c))) << line;
            }
        // The line holding the bottom is empty; so is nothing above it.
        const float bottom = std::max({quad[0].first, quad[1].first, quad[2].first, quad[3].first});
        const int32_t B = int32_t(std::ceil(bottom));
        if (B < lines) {
            EXPECT_EQ(flags[size_t(B)], 0);
            EXPECT_EQ(firsts[size_t(B)], kPolygonEmptyFirst);
        }
    }
    // The rectangle's spans are exactly its columns.
    PolygonMatrix m(quads[1], source, nullptr, nullptr, nullptr, MakeRect(0, 0, lines, width), false);
    std::vector<uint8_t> flags(lines, 1);
    std::vector<int32_t> firsts(lines, 0), ends(lines, width);
    m.ScanQuad(flags.data(), firsts.data(), ends.data(), lines);
    for (int32_t y = 0; y < 10; ++y) {
        EXPECT_EQ(firsts[size_t(y)], 0);
        EXPECT_EQ(ends[size_t(y)], 20);
    }
}

TEST(PolygonMatrix, ScanQuadOutsideTheLinesLeavesEveryLineEmpty) {
    PolygonPoint source[4], below[4], above[4];
    RectPoints(source, 0, 0, 10, 10);
    RectPoints(below, 30, 0, 40, 10);
    RectPoints(above, -20, 0, -5, 10);
    for (const PolygonPoint* quad : {below, above}) {
        PolygonMatrix m(quad, source, nullptr, nullptr, nullptr, MakeRect(0, 0, 20, 20), false);
        std::vector<uint8_t> flags(20, 1);
        std::vector<int32_t> firsts(20, 0), ends(20, 20);
        m.ScanQuad(flags.data(), firsts.data(), ends.data(), 20);
        for (int32_t i = 0; i < 20; ++i) {
            EXPECT_EQ(flags[size_t(i)], 0);
            EXPECT_EQ(firsts[size_t(i)], kPolygonEmptyFirst);
        }
    }
}

TEST(PolygonMatrix, CornersBehindTheViewer) {
    PolygonPoint source[4], quad[4];
    RectPoints(source, 0, 0, 10, 10);
    RectPoints(quad, 0, 0, 10, 10);
    // The whole picture pushed behind the eye, on an affine quad: case 1.
    Matrix4 behind(kFilterId);
    behind.SetHostFactors(1.0f, false, 100.0f);
    Matrix4Identity(behind.GetMatrix(Matrix4::kObject));
    behind.GetMatrix(Matrix4::kObject)[3][2] = -150.0f;
    PolygonMatrix m(quad, source, &behind, nullptr, nullptr, MakeRect(0, 0, 20, 20), false);
    EXPECT_TRUE(m.AnyCornerBehind());
    EXPECT_EQ(m.GetBehindCount(), 4);
    EXPECT_EQ(m.GetHorizonCase(), 1);
    std::vector<uint8_t> flags(20, 1);
    std::vector<int32_t> firsts(20, 0), ends(20, 20);
    m.ClipSpansToHorizon(flags.data(), firsts.data(), ends.data(), 20, 20);
    for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(flags[size_t(i)], 0);
    // A skipped sub-frame clears the behind flags and the case.
    PolygonMatrix skipped(quad, source, &behind, nullptr, nullptr, MakeRect(0, 0, 20, 20), true);
    EXPECT_FALSE(skipped.AnyCornerBehind());
    EXPECT_EQ(skipped.GetHorizonCase(), 0);
    EXPECT_FALSE(skipped.NeedsFullSpans());
}

TEST(PolygonMatrix, FarHorizonIsCaseZero) {
    // A slight turn with a distant eye: the horizon is far outside the frame.
    const Matrix4 view = TurnedView(5.0f, 50.0f, 4000.0f);
    PolygonPoint source[4], quad[4];
    ProjectedSquare(view, source, quad);
    PolygonMatrix m(quad, source, &view, nullptr, nullptr, MakeRect(0, 0, 100, 100), false);
    EXPECT_FALSE(m.IsAffine());
    EXPECT_FALSE(m.AnyCornerBehind());
    EXPECT_EQ(m.GetHorizonCase(), 0);
}

TEST(PolygonMatrix, HorizonClippingKeepsOnlyTheSideInFrontOfTheViewer) {
    // Turned 80 degrees about column 50 with the eye 40 units away: the left
    // corners are behind the viewer and the horizon crosses the frame.
    const float focal = 40.0f;
    const Matrix4 view = TurnedView(-80.0f, 50.0f, focal);
    PolygonPoint source[4], quad[4];
    ProjectedSquare(view, source, quad);
    const int32_t lines = 120, width = 200;
    PolygonMatrix m(quad, source, &view, nullptr, nullptr, MakeRect(0, 0, lines, width), false);
    ASSERT_TRUE(m.AnyCornerBehind());
    EXPECT_EQ(m.GetBehindCount(), 2);
    const int32_t hc = m.GetHorizonCase();
    EXPECT_TRUE(hc == 2 || hc == 3) << hc;
    std::vector<uint8_t> flags(lines, 1);
    std::vector<int32_t> firsts(lines, 0), ends(lines, width);
    m.ClipSpansToHorizon(flags.data(), firsts.data(), ends.data(), lines, width);
    m.ScanQuad(flags.data(), firsts.data(), ends.data(), lines);
    const Matrix4Data& o = view.GetMatrix(Matrix4::kObject);
    int32_t drawn = 0;
    for (int32_t y = 0; y < lines; ++y) {
        if (!flags[size_t(y)]) {
            EXPECT_EQ(firsts[size_t(y)], width);
            continue;
        }
        for (int32_t x = firsts[size_t(y)]; x < ends[size_t(y)]; ++x) {
            int32_t r, c;
            if (!m.MapPixel(y, x, r, c)) continue;
            ++drawn;
            const float z = float(c) * o[0][2] + float(r) * o[1][2] + o[3][2];
            EXPECT_GT(z, -focal - 1.5f) << y << "," << x;
        }
    }
    EXPECT_GT(drawn, 100);
}

TEST(PolygonMatrix, MapLineWritesOneNodeMoreThanPixelsAndMarksTheHorizonOutside) {
    // A quad whose horizon (w = 0) passes through whole node positions.
    PolygonPoint quad[4] = {{0.0f, 0.0f}, {0.0f, 10.0f}, {10.0f, 20.0f}, {10.0f, -10.0f}};
    PolygonPoint source[4];
    RectPoints(source, 0, 0, 10, 10);
    PolygonMatrix m(quad, source, nullptr, nullptr, nullptr, MakeRect(0, 0, 12, 40), false);
    ASSERT_FALSE(m.IsAffine());
    const double* k = m.GetCoefficients();
    FixedDistortionMap spans(false, 41, 13, false);
    spans.SetFillSpan(2, 3, 9);
    const MapNode sentinel{12345, 12345};
    std::vector<MapNode> nodes(41, sentinel);
    m.MapLine(2, spans, nodes.data(), nullptr);
    int32_t written = 0;
    for (const MapNode& n : nodes) written += n.y != sentinel.y ? 1 : 0;
    EXPECT_EQ(written, 9 - 3 + 1);
    // The node at the quad's top-left corner lies at source (0, 0).
    spans.SetFillSpan(0, 0, 4);
    m.MapLine(0, spans, nodes.data(), nullptr);
    EXPECT_EQ(nodes[0].y, 0);
    EXPECT_EQ(nodes[0].x, 0);
    // On the horizon (w = 0, or so near it that the position overflows
    // 24.8) both coordinates are outside every image.
    ASSERT_EQ(k[6], 0.0);  // the horizon is a line of the destination
    float r, c;
    m.MapPoint(-5.0f, 2.0f, r, c);
    EXPECT_GE(std::fabs(r), 8388608.0f);
    PolygonPoint narrowing[4] = {{0.0f, -10.0f}, {0.0f, 20.0f}, {10.0f, 10.0f}, {10.0f, 0.0f}};
    PolygonMatrix n(narrowing, source, nullptr, nullptr, nullptr, MakeRect(0, 0, 20, 40), false);
    const int32_t h = int32_t(std::lround(-n.GetCoefficients()[8] / n.GetCoefficients()[7]));
    ASSERT_EQ(h, 15);
    FixedDistortionMap wide(false, 41, 21, false);
    wide.SetFillSpan(h, 0, 5);
    n.MapLine(h, wide, nodes.data(), nullptr);
    for (int32_t x = 0; x <= 5; ++x) {
        EXPECT_EQ(nodes[size_t(x)].y, kPolygonOutside) << x;
        EXPECT_EQ(nodes[size_t(x)].x, kPolygonOutside) << x;
    }
}

TEST(PolygonMatrix, BuildResampleSpansMergesNeighbouringLines) {
    // Process spans of 5 lines; the map has 6 node rows.
    const uint8_t flags[5] = {0, 1, 1, 0, 1};
    const int32_t firsts[5] = {0, 4, 2, 0, 7};
    const int32_t ends[5] = {0, 9, 6, 0, 8};
    FixedDistortionMap map(false, 11, 6, false);
    PolygonMatrix::BuildResampleSpans(flags, firsts, ends, 5, map, nullptr, nullptr, nullptr, false);
    struct Row {
        bool active;
        int32_t first, last;
        bool fill;
        int32_t fillFirst, fillEnd;
    };
    const Row expect[6] = {
        {false, 0, 0, false, 0, 0},  // no span
        {true, 4, 9, true, 4, 9},    // line 0 had none: its own
        {true, 2, 6, true, 2, 9},    // merged with line 1
        {false, 0, 0, true, 2, 6},   // no span: line 2's
        {true, 7, 8, true, 7, 8},    // line 3 had none: its own
        {false, 0, 0, true, 7, 8},   // the last line: line 4's
    };
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(map.IsRowActive(i), expect[i].active) << i;
        if (expect[i].active) {
            EXPECT_EQ(map.GetFirst(i), expect[i].first) << i;
            EXPECT_EQ(map.GetLast(i), expect[i].last) << i;
        }
        EXPECT_EQ(map.HasFillSpan(i), expect[i].fill) << i;
        if (expect[i].fill) {
            EXPECT_EQ(map.GetFillFirst(i), expect[i].fillFirst) << i;
            EXPECT_EQ(map.GetFillLast(i), expect[i].fillEnd) << i;
        }
    }
    // With the union of several sub-frames the fill spans widen.
    const uint8_t uf[5] = {1, 1, 0, 0, 0};
    const int32_t ufirst[5] = {1, 0, 0, 0, 0};
    const int32_t uend[5] = {3, 10, 0, 0, 0};
    PolygonMatrix::BuildResampleSpans(flags, firsts, ends, 5, map, uf, ufirst, uend, true);
    EXPECT_TRUE(map.HasFillSpan(0));
    EXPECT_EQ(map.GetFillFirst(0), 1);
    EXPECT_EQ(map.GetFillLast(0), 3);
    EXPECT_EQ(map.GetFillFirst(1), 0);
    EXPECT_EQ(map.GetFillLast(1), 10);
}

}  // namespace
}  // namespace PolygonMatrixTests
