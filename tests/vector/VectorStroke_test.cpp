// Stroking, offsetting, dashing and the angled pen of the vector engine,
// and frames drawn by shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vector/EdgeList.h"
#include "vector/Rasterizer.h"
#include "vector/Stroker.h"
#include "vector/VectorPicture.h"
#include "vector/VectorPath.h"
#include "vector/VectorShape.h"

namespace VectorStrokeTests {
namespace {

constexpr int32_t kOne = 0x10000;

PackedPath Pack(VectorPath& path) {
    PackedPath out(size_t(path.PackAll(nullptr)) / 4);
    path.PackAll(out.data());
    return out;
}

PackedPath Polyline(const std::vector<std::pair<double, double>>& pts) {
    VectorPath path;
    PathContour& c = path.MoveTo(DoubleToFixed(pts[0].first), DoubleToFixed(pts[0].second));
    for (size_t i = 1; i < pts.size(); ++i) c.LineTo(DoubleToFixed(pts[i].first), DoubleToFixed(pts[i].second));
    return Pack(path);
}

// Area (pixels) of a packed outline filled with the winding rule, moved by
// (32, 32) into a 64 x 64 frame.
double Area(const PackedPath& p) {
    Mapping m;
    MoveMapping(m, 32 * kOne, 32 * kOne);
    EdgeList list(p.data(), &m, 0);
    CRasterizer r(list, 0);
    std::vector<int32_t> cov(64 * 64, 0);
    r.FillCoverage({cov.data(), 64 * 4, MakeRect(0, 0, 64, 64), 1}, 0);
    double sum = 0.0;
    for (int32_t v : cov) sum += v / 65536.0;
    return sum;
}

// The points of contour k (1-based) of a packed path.
std::vector<FixedPoint> Points(const PackedPath& p, int32_t k) {
    const uint32_t* c = p.data() + 1;
    for (int32_t i = 1; i < k; ++i) c += PackedContourWords(c);
    const int32_t n = int32_t(c[0]);
    const FixedPoint* pts = reinterpret_cast<const FixedPoint*>(c + 1 + ((n + 31) >> 5));
    return std::vector<FixedPoint>(pts, pts + n);
}

TEST(VectorStroke, AnOpenLineWithButtSquareAndRoundCaps) {
    const PackedPath line = Polyline({{0, 0}, {10, 0}});
    StrokeStyle style;
    style.cap = 0;
    const PackedPath butt = StrokePath(line.data(), nullptr, 2 * kOne, style, false);
    ASSERT_EQ(butt[0], 1u);
    EXPECT_EQ(Points(butt, 1), (std::vector<FixedPoint>{{0, kOne}, {10 * kOne, kOne}, {10 * kOne, -kOne}, {0, -kOne}}));
    EXPECT_NEAR(Area(butt), 20.0, 0.01);
    style.cap = 2;
    const PackedPath square = StrokePath(line.data(), nullptr, 2 * kOne, style, false);
    EXPECT_NEAR(Area(square), 24.0, 0.01);
    bool reachesLeft = false, reachesRight = false;
    for (const FixedPoint& p : Points(square, 1)) {
        reachesLeft |= p.x == -kOne;
        reachesRight |= p.x == 11 * kOne;
    }
    EXPECT_TRUE(reachesLeft && reachesRight);
    style.cap = 1;
    EXPECT_NEAR(Area(StrokePath(line.data(), nullptr, 2 * kOne, style, false)), 20.0 + M_PI, 0.05);
}

TEST(VectorStroke, ClosedSquaresMiterBevelAndDots) {
    const PackedPath sq = Polyline({{-5, -5}, {5, -5}, {5, 5}, {-5, 5}});
    StrokeStyle style;
    style.join = 0;
    const PackedPath mitred = StrokePath(sq.data(), nullptr, 2 * kOne, style, true);
    EXPECT_EQ(mitred[0], 2u);
    EXPECT_NEAR(Area(mitred), 144.0 - 64.0, 0.01);
    style.miterLimit = kOne;  // tan(45 degrees) = 1.0 is not below it
    EXPECT_NEAR(Area(StrokePath(sq.data(), nullptr, 2 * kOne, style, true)), 80.0 - 4 * 0.5, 0.01);
    style.join = 1;
    EXPECT_NEAR(Area(StrokePath(sq.data(), nullptr, 2 * kOne, style, true)), 80.0 - 4 + M_PI, 0.05);

    VectorPath dot;
    dot.MoveTo(0, 0);
    const PackedPath d = Pack(dot);
    StrokeStyle round;
    round.cap = 1;
    EXPECT_NEAR(Area(StrokePath(d.data(), nullptr, 4 * kOne, round, false)), 4.0 * M_PI, 0.1);
    EXPECT_EQ(Area(StrokePath(d.data(), nullptr, 4 * kOne, StrokeStyle{}, false)), 0.0);

    // An open contour ending within 14 units of its start is stroked closed.
    const PackedPath nearlyClosed = Polyline({{-5, -5}, {5, -5}, {5, 5}, {-5, 5}, {-5, -5 + 10.0 / 65536}});
    StrokeStyle miter;
    miter.join = 0;
    EXPECT_NEAR(Area(StrokePath(nearlyClosed.data(), nullptr, 2 * kOne, miter, false)), 80.0, 0.05);

    // Degenerate contours after a good one leave the good stroke.
    VectorPath two;
    PathContour& a = two.MoveTo(0, 0);
    a.LineTo(10 * kOne, 0);
    PathContour& b = two.MoveTo(kOne, kOne);
    b.LineTo(kOne, kOne);
    b.OffCurveTo(kOne, kOne);
    const PackedPath both = Pack(two);
    EXPECT_NEAR(Area(StrokePath(both.data(), nullptr, 2 * kOne, StrokeStyle{}, false)), 20.0, 0.01);
}

TEST(VectorStroke, OffsetOutlinesGrowRoundAndShrink) {
    const PackedPath sq = Polyline({{-5, -5}, {5, -5}, {5, 5}, {-5, 5}});
    StrokeStyle out;
    out.placement = 1;
    out.join = 1;
    EXPECT_NEAR(Area(OffsetOutline(sq.data(), 2 * kOne, out)), 100.0 + 80.0 + 4.0 * M_PI, 0.1);
    StrokeStyle in = out;
    in.placement = 2;
    EXPECT_NEAR(Area(OffsetOutline(sq.data(), 2 * kOne, in)), 36.0, 0.05);
    // The other direction of travel gives the same sides.
    const PackedPath back = Polyline({{-5, -5}, {-5, 5}, {5, 5}, {5, -5}});
    EXPECT_NEAR(Area(OffsetOutline(back.data(), 2 * kOne, in)), 36.0, 0.05);
}

std::vector<std::pair<double, double>> Pieces(const PackedPath& p) {
    std::vector<std::pair<double, double>> out;
    for (int32_t k = 1; k <= int32_t(p[0]); ++k) {
        const std::vector<FixedPoint> pts = Points(p, k);
        out.push_back({FixedToDouble(pts.front().x), FixedToDouble(pts.back().x)});
    }
    return out;
}

TEST(VectorDash, PatternsPhasesAndContoursCarryOver) {
    const PackedPath line = Polyline({{0, 0}, {40, 0}});
    using P = std::vector<std::pair<double, double>>;
    struct Case {
        double phase;
        P want;
    } cases[] = {{0, {{0, 10}, {15, 25}, {30, 40}}}, {12, {{3, 13}, {18, 28}, {33, 40}}}, {30, {{0, 10}, {15, 25}, {30, 40}}}};
    for (const Case& c : cases) {
        DashPattern d{c.phase, {10, 5}};
        const P got = Pieces(DashPath(line.data(), false, d));
        ASSERT_EQ(got.size(), c.want.size()) << c.phase;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.want[i].first, 1e-3) << c.phase;
            EXPECT_NEAR(got[i].second, c.want[i].second, 1e-3) << c.phase;
        }
    }
    // A second contour continues where the first stopped: 12 drawn of the
    // first line leaves the second starting 2 into the gap.
    VectorPath two;
    two.MoveTo(0, 0).LineTo(12 * kOne, 0);
    two.MoveTo(0, 5 * kOne).LineTo(20 * kOne, 5 * kOne);
    const P got = Pieces(DashPath(Pack(two).data(), false, DashPattern{0, {10, 5}}));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[1].first, 3.0, 1e-3);
    EXPECT_NEAR(got[1].second, 13.0, 1e-3);
    EXPECT_NEAR(got[2].first, 18.0, 1e-3);

    // A drawn element across a corner of a closed square is one piece.
    const PackedPath sq = Polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const PackedPath corner = DashPath(sq.data(), true, DashPattern{0, {15, 100}});
    ASSERT_EQ(corner[0], 1u);
    const std::vector<FixedPoint> pts = Points(corner, 1);
    EXPECT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[1], (FixedPoint{10 * kOne, 0}));
    EXPECT_EQ(pts[2], (FixedPoint{10 * kOne, 5 * kOne}));

    // Without a positive length there is no dashing: the outline as it was.
    for (const DashPattern& none : {DashPattern{3, {}}, DashPattern{3, {0, 0}}})
        EXPECT_EQ(DashPath(sq.data(), true, none), sq);
    ContourBlock* b = DashPathBlock(line.data(), false, DashPattern{0, {10, 5}});
    EXPECT_EQ(b->ContourCount(), 3);
    ReleaseContourBlock(b);
}

TEST(VectorDash, AngledPenSweepsAlongTheNib) {
    StrokeStyle pen;
    pen.placement = 3;
    pen.miterLimit = 0;  // a horizontal nib
    EXPECT_EQ(StrokePath(Polyline({{-10, 0}, {10, 0}}).data(), nullptr, 3 * kOne, pen, false), PackedPath{0});
    EXPECT_NEAR(Area(StrokePath(Polyline({{0, -5}, {0, 5}}).data(), nullptr, 3 * kOne, pen, false)), 30.0, 0.01);
    // A closed circle: every piece swept, the union a ring thicker where the
    // outline runs across the nib.
    VectorPath circle;
    const double k = 10.0 / std::cos(M_PI / 8);
    PathContour* c = nullptr;
    for (int i = 0; i < 8; ++i) {
        const double a = M_PI / 8 + i * M_PI / 4;
        const Fixed x = DoubleToFixed(k * std::cos(a)), y = DoubleToFixed(k * std::sin(a));
        if (!c) c = &circle.MoveTo(x, y, true);
        else c->OffCurveTo(x, y);
    }
    const double ring = Area(StrokePath(Pack(circle).data(), nullptr, 3 * kOne, pen, true));
    EXPECT_GT(ring, 50.0);
    EXPECT_LT(ring, 2 * 20.0 * 3.0 + 10.0);
}

TEST(VectorShapeFrames, PenPlacementsDashesAndOffsets) {
    VectorPath path;
    PathContour& c = path.MoveTo(10 * kOne, 10 * kOne);
    c.LineTo(20 * kOne, 10 * kOne);
    c.LineTo(20 * kOne, 20 * kOne);
    c.LineTo(10 * kOne, 20 * kOne);
    auto area = [](VectorShape& s) {
        std::vector<int32_t> cov(32 * 32, 0);
        s.DrawCoverage({cov.data(), 32 * 4, MakeRect(0, 0, 32, 32), 1}, 0);
        double sum = 0.0;
        for (int32_t v : cov) sum += v / 65536.0;
        return sum;
    };
    std::unique_ptr<VectorShape> s = NewShapeFromPath(path);
    s->SetFillType(3);
    s->SetPenWidth(2 * kOne);
    s->joinStyle = 0;
    EXPECT_NEAR(area(*s), 144.0 - 64.0, 0.01);
    s->penPlacement = 2;  // inside: the inner half of a doubled pen
    s->SetPenWidth(2 * kOne + 1);
    s->SetPenWidth(2 * kOne);
    EXPECT_NEAR(area(*s), 100.0 - 36.0, 0.01);
    s->penPlacement = 1;  // outside
    s->SetPenWidth(2 * kOne + 1);
    s->SetPenWidth(2 * kOne);
    EXPECT_NEAR(area(*s), 196.0 - 100.0, 0.01);

    // Dashes on a closed frame stroke the pieces as open contours.
    std::unique_ptr<VectorShape> d = NewShapeFromPath(path);
    d->SetFillType(3);
    d->SetPenWidth(2 * kOne);
    d->SetDashes(std::make_unique<DashPattern>(DashPattern{0, {5, 5}}));
    EXPECT_NEAR(area(*d), 20 * 2.0, 0.01);  // half the perimeter drawn, pen 2

    // An offset outline replaces the outline of a fill.
    std::unique_ptr<VectorShape> o = NewShapeFromPath(path);
    o->SetOutlineOffset(-2 * kOne);
    EXPECT_NEAR(area(*o), 36.0, 0.05);
}

}  // namespace

namespace {

std::unique_ptr<VectorShape> Square(double x, double y, double size) {
    VectorPath p;
    PathContour& c = p.MoveTo(DoubleToFixed(x), DoubleToFixed(y));
    c.LineTo(DoubleToFixed(x + size), DoubleToFixed(y));
    c.LineTo(DoubleToFixed(x + size), DoubleToFixed(y + size));
    c.LineTo(DoubleToFixed(x), DoubleToFixed(y + size));
    return NewShapeFromPath(p);
}

TEST(VectorPicture, OrderBoundsMappingAndReplacement) {
    VectorPicture pic;
    const int32_t keys[] = {5, 0, 5, -1};
    for (int32_t i = 0; i < 4; ++i) pic.AddShape(Square(i, i, 2), keys[i]);
    EXPECT_EQ(pic.GetDrawOrder(), (std::vector<int32_t>{3, 1, 0, 2}));
    VectorPicture plain;
    for (int32_t i = 0; i < 3; ++i) plain.AddShape(Square(0, 0, 1), 0);
    EXPECT_EQ(plain.GetDrawOrder(), (std::vector<int32_t>{0, 1, 2}));

    EXPECT_EQ(pic.GetBounds(), (FixedRect{0, 0, 5 * kOne, 5 * kOne}));
    EXPECT_FALSE(pic.BoundsDirty());
    pic.SetMapping(Mapping{});
    EXPECT_FALSE(pic.BoundsDirty());
    Mapping m;
    MoveMapping(m, 10 * kOne, 0);
    pic.SetMapping(m);
    EXPECT_TRUE(pic.BoundsDirty());
    EXPECT_EQ(pic.GetBounds(), (FixedRect{10 * kOne, 0, 15 * kOne, 5 * kOne}));
    // The shapes keep their own mappings.
    EXPECT_EQ(GetMappingType(pic.Shape(0).GetMapping()), 0);

    // Drawn in order: the last key (shape 2, key 5 after shape 0) wins where
    // they overlap.
    std::vector<uint32_t> px(20 * 8, 0);
    const uint32_t colors[] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    for (int32_t i = 0; i < 4; ++i) pic.Shape(i).SetColor(colors[i]);
    pic.Draw({px.data(), 20 * 4, MakeRect(0, 0, 8, 20), 1}, 0);
    EXPECT_EQ(px[size_t(2 * 20 + 12)], colors[2]);  // shapes 1 and 2 overlap at (12, 2)
    EXPECT_EQ(px[size_t(0 * 20 + 10)], colors[0]);

    // An empty shape does not widen the bounds; start -1 appends.
    VectorPath empty;
    std::vector<std::unique_ptr<VectorShape>> more;
    more.push_back(NewShapeFromPath(empty));
    pic.ReplaceShapes(-1, 0, std::move(more), nullptr);
    EXPECT_EQ(pic.Count(), 5);
    EXPECT_EQ(pic.GetBounds(), (FixedRect{10 * kOne, 0, 15 * kOne, 5 * kOne}));
    std::vector<std::unique_ptr<VectorShape>> none;
    pic.ReplaceShapes(0, -1, std::move(none), nullptr);
    EXPECT_EQ(pic.Count(), 0);
    EXPECT_TRUE(pic.GetBounds().Empty());
    EXPECT_FALSE(pic.PurgeEdges());
}

}  // namespace
}  // namespace VectorStrokeTests
