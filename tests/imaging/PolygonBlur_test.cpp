// The polygon blur: the rectangle path, the perspective path through
// polygon matrices and the polygon resampler, several polygons, and the
// preparation steps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/resample/PolygonBlur.h"
#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/Utilities/Matrix4.h"
#include "imaging/process/ResampleProcess.h"
#include "imaging/resample/PolygonMatrix.h"
#include "imaging/PolygonTestUtil.h"
#include "params/HostFake.h"

namespace PolygonBlurTests {
namespace {

// The tests hand the same id to the blurs and matrices they build; none of them asserts on its
// value.
constexpr int32_t kFilterId = 7;

bool Same(const Pixel& a, const Pixel& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST(PolygonBlur, IdentityQuadCopiesOneToOneOnBothPaths) {
    FakeHost host;
    const XGWorld src = Pattern(24, 16);
    PolygonPoint quad[4];
    // RectPoints takes top, left, bottom, right and each point holds the row first, so a world
    // made as width 24, height 16 is passed here as 16, 24.
    RectPoints(quad, 0, 0, 16, 24);
    // The rectangle path (flat: the resize's settings).
    XGWorld rect(24, 16);
    // Zero is filled in first so that a pixel the blur skips differs from every source pixel that
    // is not zero.
    rect.Fill(0u);
    PolygonBlurSettings s;
    s.destinationPoints = quad;
    s.flat = true;
    PolygonBlur blur(kFilterId, &host, rect, s, true);
    EXPECT_TRUE(blur.IsRectangle());
    EXPECT_TRUE(blur.Render(src));
    // The polygon path: one identity polygon matrix through the resample
    // process's polygon form, as the blur runs it.
    XGWorld poly(24, 16);
    poly.Fill(0u);
    PolygonPoint source[4];
    RectPoints(source, 0, 0, 16, 24);
    // The destination quad comes before the source quad. With both equal the mapping is the
    // identity, so any difference in the output comes from the resampling itself.
    PolygonMatrix m(quad, source, nullptr, nullptr, &host, poly.GetBounds(), false);
    // The settings take a pointer to this array of pointers, so the array and the matrix have to
    // stay alive until Run has returned.
    const PolygonMatrix* matrices[1] = {&m};
    PolygonResampleSettings settings;
    settings.blurKind = 3;
    settings.matrices = matrices;
    settings.sourceRect = kivgeom::QuadRect{0, 0, 24, 16};
    ResampleProcess process(&host, poly, src, settings);
    process.Run();
    EXPECT_FALSE(process.IsAborted());
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x) {
            // Both results are compared with the source exactly, not just with each other, so an
            // error shared by the two paths would still show.
            EXPECT_TRUE(Same(rect.GetRow(y).row[x], src.GetRow(y).row[x])) << "rect " << y << "," << x;
            EXPECT_TRUE(Same(poly.GetRow(y).row[x], src.GetRow(y).row[x])) << "poly " << y << "," << x;
        }
}

TEST(PolygonBlur, ResizeHalvesByAreaAverages) {
    FakeHost host;
    XGWorld src(8, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            Pixel& p = src.GetRow(y).row[x];
            p.a = Channel(kWhite);
            // Columns alternate between 100 and 200 and rows are constant, so each 2 x 2 block
            // averages to 150. Picking single samples instead of averaging would give 100 or 200,
            // far outside the tolerance of 1.
            p.r = p.g = p.b = Channel(x % 2 ? 200 : 100);
        }
    XGWorld dst(4, 4);
    dst.Fill(0u);
    PolygonPoint quad[4], source[4];
    RectPoints(quad, 0, 0, 4, 4);
    RectPoints(source, 0, 0, 8, 8);
    PolygonBlurSettings s;
    s.destinationPoints = quad;
    s.sourcePoints = source;
    s.flat = true;
    PolygonBlur blur(kFilterId, &host, dst, s, true);
    ASSERT_TRUE(blur.Render(src));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_NEAR(int(dst.GetRow(y).row[x].r), 150, 1) << y << "," << x;
            EXPECT_EQ(dst.GetRow(y).row[x].a, Channel(kWhite));
        }
}

TEST(PolygonBlur, PerspectiveQuadDrawsInsideItsSpansOnly) {
    FakeHost host;
    XGWorld src(40, 40);
    // One flat colour makes every blend of source pixels return the same value, so the interior
    // can be checked exactly without knowing the filter weights.
    src.Fill(0xFF4080C0u);
    XGWorld dst(60, 50);
    const uint32_t untouched = 0x11223344u;
    dst.Fill(untouched);
    // A trapezoid: the picture tipped back.
    const PolygonPoint quad[4] = {{10.0f, 20.0f}, {10.0f, 40.0f}, {40.0f, 55.0f}, {40.0f, 5.0f}};
    PolygonPoint source[4];
    RectPoints(source, 0, 0, 40, 40);
    PolygonBlurSettings s;
    s.destinationPoints = quad;
    s.sourcePoints = source;
    PolygonBlur blur(kFilterId, &host, dst, s, true);
    EXPECT_FALSE(blur.IsRectangle());
    ASSERT_TRUE(blur.Render(src));
    // The expected pixels are read back from a one-pixel world, so they pass through the same
    // packing as the pictures and the test need not know the channel order of Fill.
    const Pixel fill = [] {
        XGWorld w(1, 1);
        w.Fill(0xFF4080C0u);
        return w.GetRow(0).row[0];
    }();
    const Pixel keep = [&] {
        XGWorld w(1, 1);
        w.Fill(untouched);
        return w.GetRow(0).row[0];
    }();
    // Well inside: the source colour, opaque.
    for (const auto& [y, x] : std::vector<std::pair<int, int>>{{12, 30}, {25, 30}, {38, 10}, {38, 50}, {20, 20}})
        EXPECT_TRUE(Same(dst.GetRow(y).row[x], fill)) << y << "," << x;
    // Rows above and below the quad, and columns left of its span, keep
    // what the destination held.
    for (int32_t x = 0; x < 60; ++x) {
        EXPECT_TRUE(Same(dst.GetRow(5).row[x], keep)) << x;
        EXPECT_TRUE(Same(dst.GetRow(45).row[x], keep)) << x;
    }
    // At row 11 the left edge is at column 20 - 15 * 1/30 = 19.5, so column 5 lies outside the
    // span although the row itself is drawn.
    EXPECT_TRUE(Same(dst.GetRow(11).row[5], keep));
    // An edge pixel is partly covered.
    const Pixel& edge = dst.GetRow(25).row[12];
    // The left edge runs from column 12.5 at row 25 to 12.0 at row 26. It therefore cuts through
    // pixel 12, which must come out neither empty nor opaque.
    EXPECT_GT(edge.a, 0);
    EXPECT_LT(edge.a, Channel(kWhite));
}

TEST(PolygonBlur, APictureBehindTheViewerDrawsNothing) {
    FakeHost host;
    XGWorld src(20, 20);
    src.Fill(0xFFFFFFFFu);
    XGWorld dst(30, 30);
    dst.Fill(0u);
    Matrix4 behind(kFilterId);
    behind.SetHostFactors(1.0f, false, 100.0f);
    Matrix4Identity(behind.GetMatrix(Matrix4::kObject));
    // The translation is set after the identity, which would erase it. It puts the whole picture
    // at depth -150, beyond the eye at -100, so all four corners count as behind.
    behind.GetMatrix(Matrix4::kObject)[3][2] = -150.0f;
    // The quad lies wholly inside the 30 x 30 frame, so an empty result can only come from the
    // view and not from clipping at the frame.
    const PolygonPoint quad[4] = {{2.0f, 2.0f}, {3.0f, 25.0f}, {20.0f, 22.0f}, {22.0f, 1.0f}};
    PolygonBlurSettings s;
    s.destinationPoints = quad;
    s.transform = &behind;
    PolygonBlur blur(kFilterId, &host, dst, s, true);
    ASSERT_NE(blur.GetProjection(), nullptr);
    EXPECT_EQ(blur.GetProjection()->GetBehindCount(), 4);
    // The return value is left unchecked; what counts is that the destination stays zero.
    blur.Render(src);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(dst.GetRow(y).row[x].a, 0) << y << "," << x;
}

TEST(PolygonBlur, SeveralEqualPolygonsGiveThePictureOfOne) {
    FakeHost host;
    const XGWorld src = Pattern(30, 30);
    const PolygonPoint quad[4] = {{3.0f, 6.0f}, {2.0f, 33.0f}, {28.0f, 35.0f}, {30.0f, 2.0f}};
    XGWorld one(40, 34), several(40, 34);
    one.Fill(0u);
    several.Fill(0u);
    PolygonPoint source[4];
    RectPoints(source, 0, 0, 30, 30);
    PolygonBlurSettings s;
    s.destinationPoints = quad;
    s.sourcePoints = source;
    PolygonBlur single(kFilterId, &host, one, s, true);
    ASSERT_TRUE(single.Render(src));

    PolygonCorners corners[3];
    // All three polygons get the same corners, so averaging them should give back the single
    // picture wherever a pixel is fully covered.
    for (auto& c : corners) std::copy_n(quad, 4, c.points);
    EXPECT_EQ(PolygonCorners().points[0].first, PolygonCorners::kUnset);
    PolygonBlurSettings m;
    // Here the corners come from the polygon array, and destinationPoints keeps its default. The
    // array has to hold as many entries as polygonCount says.
    m.polygonCorners = corners;
    m.multiple = true;
    m.polygonCount = 3;
    m.subFrames = 3;
    m.mode = 1;
    m.sourcePoints = source;
    PolygonBlur multi(kFilterId, &host, several, m, true);
    EXPECT_TRUE(multi.IsMultiple());
    EXPECT_FALSE(multi.IsRectangle());
    ASSERT_TRUE(multi.Render(src));
    int32_t compared = 0;
    for (int32_t y = 0; y < 34; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const Pixel& a = one.GetRow(y).row[x];
            const Pixel& b = several.GetRow(y).row[x];
            if (a.a != Channel(kWhite)) continue;  // edges average differently
            ++compared;
            // A difference of 1 is allowed because averaging three equal contributions may round
            // differently from drawing once.
            EXPECT_NEAR(int(a.r), int(b.r), 1) << y << "," << x;
            EXPECT_NEAR(int(a.g), int(b.g), 1) << y << "," << x;
            EXPECT_EQ(b.a, Channel(kWhite)) << y << "," << x;
        }
    // Guards against a loop that skips everything. The quad covers about 793 pixels, so 500 leaves
    // ample room for the partly covered edges.
    EXPECT_GT(compared, 500);
}

TEST(PolygonBlur, ModeFixUpsAndEmptyQuads) {
    FakeHost host;
    XGWorld dst(10, 10);
    dst.Fill(0u);
    const XGWorld src = Pattern(10, 10);
    // Mode 4 without sub-frames runs as one polygon in mode 0.
    PolygonPoint quad[4];
    RectPoints(quad, 0, 0, 10, 10);
    PolygonBlurSettings s;
    s.destinationPoints = quad;
    s.mode = 4;
    s.flat = true;
    PolygonBlur blur(kFilterId, &host, dst, s, true);
    EXPECT_TRUE(blur.Render(src));
    EXPECT_EQ(blur.GetMode(), 0);
    EXPECT_FALSE(blur.IsMultiple());
    // A quad of no width draws nothing.
    PolygonPoint line[4];
    RectPoints(line, 2, 3, 8, 3);
    // Only the quad changes; the settings still ask for mode 4 and flat, so the false result below
    // is due to left and right both being column 3.
    s.destinationPoints = line;
    PolygonBlur empty(kFilterId, &host, dst, s, true);
    EXPECT_FALSE(empty.Render(src));
}

TEST(PolygonBlur, CollapsedQuadrilaterals) {
    FakeHost host;
    XGWorld dst(10, 10);
    Matrix4 view(kFilterId, &host);
    PolygonPoint square[4];
    RectPoints(square, 0, 0, 10, 10);
    // A square: the two edges after the shortest are perpendicular.
    PolygonBlurSettings s;
    s.destinationPoints = square;
    s.flat = true;
    PolygonBlur open(kFilterId, &host, dst, s, true);
    // All sides are 10 long, so whichever is taken as the shortest, the next two meet at a right
    // angle.
    EXPECT_FALSE(open.IsCollapsed(view));
    // A quad whose shortest edge is followed by two parallel edges.
    const PolygonPoint folded[4] = {{0.0f, 0.0f}, {0.0f, 0.5f}, {5.0f, 0.5f}, {10.0f, 0.5f}};
    // The edges measure 0.5, 5, 5 and about 10. The two after the shortest both run down column
    // 0.5, so they are parallel and the quad counts as collapsed.
    s.destinationPoints = folded;
    PolygonBlur flat(kFilterId, &host, dst, s, true);
    EXPECT_TRUE(flat.IsCollapsed(view));
}

}  // namespace
}  // namespace PolygonBlurTests
