// Edge lists, edges, the scan-line rasterizer, transfer modes and target
// operations of the vector engine.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "vector/EdgeList.h"
#include "vector/Edges.h"
#include "vector/Rasterizer.h"
#include "vector/Texture.h"
#include "vector/VectorPath.h"
#include "vector/VectorShape.h"

namespace VectorRasterTests {
namespace {

// Draws small shapes with known areas and compares coverage, pixels and distances with numbers
// worked out by hand. A path is packed into a block, an EdgeList turns the block into edges, and a
// CRasterizer goes through the rows of a clip and hands out spans whose coverage reaches 0x10000
// for a full pixel. The fills take coverage through a transfer mode into 32-bit, 64-bit or float
// pixels, while distance queries ask the edge list directly. Blocks are released only after the
// lists built on them have been used.
constexpr int32_t kOne = 0x10000;

Fixed Px(double v) { return DoubleToFixed(v); }

struct Built {
    ContourBlock* block = nullptr;
    ~Built() { ReleaseContourBlock(block); }
};

// A closed polygon (pixels) packed into a block.
ContourBlock* Polygon(const std::vector<std::vector<std::pair<double, double>>>& contours) {
    // The closing side is left to the edge list, which makes four edges of a four-point contour. A
    // contour needs at least one point, because c[0] opens it.
    VectorPath path;
    for (const auto& c : contours) {
        PathContour& pc = path.MoveTo(Px(c[0].first), Px(c[0].second));
        for (size_t i = 1; i < c.size(); ++i) pc.LineTo(Px(c[i].first), Px(c[i].second));
    }
    return path.Pack();
}

struct Cov {
    int32_t x, y, cov, len;
};

std::vector<Cov> Spans(BaseBlitter& b, const Rect& clip, int32_t scanMode = 0) {
    // Begin rewinds the blitter, so a single rasterizer can serve several clips and modes in turn.
    // NextSpan returns the length of the span, and 0 when the clip is done.
    b.Begin(clip, scanMode);
    std::vector<Cov> out;
    Span s;
    int32_t n;
    while ((n = b.NextSpan(s)) > 0) out.push_back({s.x, s.y, s.coverage, n});
    return out;
}

// The same with neighbouring spans of one coverage joined.
std::vector<Cov> Runs(BaseBlitter& b, const Rect& clip, int32_t scanMode = 0) {
    std::vector<Cov> out;
    for (const Cov& c : Spans(b, clip, scanMode)) {
        // Spans join only when row and coverage agree and the second starts where the first stops:
        // 4 and 6 full pixels from x = 0 become one run of 10, however the row was cut.
        if (!out.empty() && out.back().y == c.y && out.back().x + out.back().len == c.x && out.back().cov == c.cov)
            out.back().len += c.len;
        else
            out.push_back(c);
    }
    return out;
}

const Rect kClip = MakeRect(0, 0, 100, 100);

TEST(VectorEdges, LineEdgeAreasLeftOfTheSegment) {
    EdgePool pool;
    LineEdge* v = pool.NewLine(Px(2.5), 0, Px(2.5), kOne);
    // Coverage gives the part of a column's pixel left of the edge, from the top of the row to the
    // given height: at x = 2.5 column 1 is full, column 2 half and column 3 empty.
    EXPECT_EQ(v->Coverage(kOne, 1), 0x10000);
    EXPECT_EQ(v->Coverage(kOne, 2), 0x8000);
    EXPECT_EQ(v->Coverage(kOne, 3), 0);
    LineEdge* d = pool.NewLine(2 * kOne, 0, 4 * kOne, kOne);
    d->SetSpan(kOne);
    EXPECT_EQ(d->spanLeft, 2);
    EXPECT_EQ(d->spanRight, 4);
    // The edge crosses column 2 in the upper half of the row: 1/4 lies left of it there, and all
    // of the lower half, 1/2, so 0.75 = 0xC000. Column 3 keeps 0.25. spanRight is one past the
    // last column touched.
    EXPECT_EQ(d->Coverage(kOne, 2), 0xC000);
    EXPECT_EQ(d->Coverage(kOne, 3), 0x4000);
    LineEdge* h = pool.NewLine(2 * kOne, 0, 4 * kOne, kOne / 2);
    // This edge stops at half height, and the rest of the row counts as left of x = 4: column 2
    // gets 0.125 + 0.75 = 0.875, column 3 gets 0.125 + 0.5 = 0.625.
    EXPECT_EQ(h->Coverage(kOne, 2), 0xE000);
    EXPECT_EQ(h->Coverage(kOne, 3), 0xA000);
    LineEdge* l = pool.NewLine(Px(5.5), 0, 3 * kOne, kOne);
    l->SetSpan(kOne);
    EXPECT_EQ(l->spanLeft, 3);
    EXPECT_EQ(l->spanRight, 6);
    NullEdge* f = pool.NewNull(Px(7.25), 0, Px(7.25), kOne);
    EXPECT_EQ(f->Coverage(0x8000, 7), 0x2000);
    EXPECT_EQ(f->Coverage(kOne, 6), kOne);
    // A double edge: the first part's area over the top quarter, then the
    // second part's.
    NullEdge* top = pool.NewNull(3 * kOne, 0, 3 * kOne, kOne / 4);
    LineEdge* rest = pool.NewLine(3 * kOne, kOne / 4, 3 * kOne, kOne);
    DoubleEdge* de = pool.NewDouble(0, top, kOne / 4, rest);
    EXPECT_EQ(de->Coverage(kOne, 2), kOne);
    EXPECT_EQ(de->Coverage(kOne, 3), 0);
    for (BaseEdge* e : std::initializer_list<BaseEdge*>{v, d, h, l, f, de}) pool.Free(e);
}

TEST(VectorEdgeList, DescriptorsSplitsBoundsAndOffsets) {
    Built sq{Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}})};
    EdgeList list(sq.block->Data(), nullptr, 0);
    ASSERT_EQ(list.Descriptors().size(), 4u);
    int nulls = 0, down = 0, up = 0;
    EdgePool pool;
    for (uint32_t d : list.Descriptors()) {
        // Edges come from the pool and go back to the same pool. The square's horizontal sides
        // become null edges; the two vertical ones run in opposite directions and have opposite
        // winding.
        BaseEdge* e = list.CreateEdge(d, pool);
        if (e->kind == EdgeKind::kNull) ++nulls;
        else if (e->winding > 0) ++down;
        else ++up;
        pool.Free(e);
    }
    EXPECT_EQ(nulls, 2);
    EXPECT_EQ(down, 1);
    EXPECT_EQ(up, 1);
    EXPECT_EQ(list.Bounds(), (FixedRect{0, 0, 10 * kOne, 10 * kOne}));
    list.Offset(kOne, 2 * kOne);
    EXPECT_EQ(list.Bounds(), (FixedRect{kOne, 2 * kOne, 11 * kOne, 12 * kOne}));

    QuadPiece out[3];
    // A quadratic turns at most once in x and once in y, so three slots are enough. This arch
    // turns only in y, at t = 0.5.
    ASSERT_EQ(SplitMonotonic({{0, 0}, {10 * kOne, 20 * kOne}, {20 * kOne, 0}}, out), 2);
    EXPECT_EQ(out[0].p2, (FixedPoint{10 * kOne, 10 * kOne}));
    FixedPoint c{0, 0};
    EXPECT_FALSE(IsCurve({0, 0}, c, {kOne, kOne}));
    EXPECT_EQ(c, (FixedPoint{kOne, kOne}));

    Mapping zero;
    zero.m[0][0] = zero.m[1][1] = 0;
    EdgeList none(sq.block->Data(), &zero, 0);
    EXPECT_TRUE(none.Descriptors().empty());
    EXPECT_TRUE(none.Bounds().Empty());

    // Two segments from one point sort by slope; a horizontal one goes last.
    EdgeList fan;
    fan.AddLine({0, 0}, {0, 0});
    FixedPoint p0{5 * kOne, 0};
    EdgeList s;
    Built v{Polygon({{{5, 0}, {9, 0}, {8, 4}, {5, 0}, {2, 4}}})};
    EdgeList vl(v.block->Data(), nullptr, 0);
    std::vector<int32_t> slopes;
    for (uint32_t d : vl.Descriptors()) {
        if (vl.TopOf(d) == p0) {
            const FixedPoint b = vl.BottomOf(d);
            // A horizontal side has no slope to divide for, so it takes the largest value. From
            // (5, 0) the slopes are -0.75 twice, out to (2, 4) and back along the closing side,
            // 0.75 to (8, 4), then the horizontal.
            slopes.push_back(b.y == p0.y ? INT32_MAX : FixedDivide(b.x - p0.x, b.y - p0.y));
        }
    }
    ASSERT_EQ(slopes.size(), 4u);
    EXPECT_TRUE(std::is_sorted(slopes.begin(), slopes.end()));
    EXPECT_EQ(slopes.back(), INT32_MAX);
}

TEST(VectorRasterizer, ARectangleGivesItsDocumentedSpans) {
    Built r{Polygon({{{2.5, 1.25}, {6.5, 1.25}, {6.5, 3.75}, {2.5, 3.75}}})};
    EdgeList list(r.block->Data(), nullptr, 0);
    CRasterizer ras(list, 0);
    const std::vector<Cov> got = Spans(ras, kClip);
    std::vector<Cov> expected;
    // Rows 1 and 3 are covered to 0.75 of their height: the half-covered end columns give 0.5 *
    // 0.75 = 0.375 = 0x6000, the inner ones 0xC000, pixel by pixel. Row 2 has its three full
    // pixels as one span; it is added in the first pass to keep the row order.
    for (int32_t y : {1, 3}) {
        expected.push_back({2, y, 0x6000, 1});
        for (int32_t x = 3; x <= 5; ++x) expected.push_back({x, y, 0xC000, 1});
        expected.push_back({6, y, 0x6000, 1});
        if (y == 1) {
            expected.push_back({2, 2, 0x8000, 1});
            expected.push_back({3, 2, 0x10000, 3});
            expected.push_back({6, 2, 0x8000, 1});
        }
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].x, expected[i].x) << i;
        EXPECT_EQ(got[i].y, expected[i].y) << i;
        EXPECT_EQ(got[i].cov, expected[i].cov) << i;
        EXPECT_EQ(got[i].len, expected[i].len) << i;
    }
    // A bottom exactly on 4.0 gives nothing on row 4.
    Built b{Polygon({{{1, 1}, {5, 1}, {5, 4}, {1, 4}}})};
    EdgeList bl(b.block->Data(), nullptr, 0);
    CRasterizer br(bl, 0);
    for (const Cov& c : Spans(br, kClip)) EXPECT_LT(c.y, 4);
}

TEST(VectorRasterizer, FieldsClipsRulesAndClipping) {
    Built r{Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}})};
    EdgeList list(r.block->Data(), nullptr, 0);
    CRasterizer ras(list, 0);
    for (int32_t mode : {1, 2}) {
        std::vector<int32_t> rows;
        for (const Cov& c : Runs(ras, kClip, mode)) rows.push_back(c.y);
        std::vector<int32_t> want;
        for (int32_t y = mode - 1; y < 10; y += 2) want.push_back(y);
        EXPECT_EQ(rows, want) << mode;
    }
    // Left of the clip the edges still count: the clipped rows start at 4.
    for (const Cov& c : Runs(ras, MakeRect(0, 4, 100, 100))) {
        EXPECT_EQ(c.x, 4);
        EXPECT_EQ(c.len, 6);
    }
    // Nested squares in one direction: winding fills the hole, even-odd not.
    Built n{Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {7, 3}, {7, 7}, {3, 7}}})};
    EdgeList nl(n.block->Data(), nullptr, 0);
    for (int32_t rule : {0, 1}) {
        CRasterizer nr(nl, rule);
        std::vector<int32_t> cov(100, 0);
        // A target is pixels, bytes per row, bounds and a pixel kind. The middle has winding 2,
        // which rule 0 fills and rule 1 leaves empty.
        RasterTarget t{cov.data(), 10 * 4, MakeRect(0, 0, 10, 10), 1};
        nr.FillCoverage(t, 0);
        EXPECT_EQ(cov[5 * 10 + 5], rule == 0 ? 0x10000 : 0) << rule;
        EXPECT_EQ(cov[1 * 10 + 1], 0x10000);
    }
    // Clipping one square by another.
    Built a{Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}})}, bb{Polygon({{{5, 0}, {15, 0}, {15, 10}, {5, 10}}})};
    EdgeList al(a.block->Data(), nullptr, 0), bl(bb.block->Data(), nullptr, 0);
    for (bool outside : {true, false}) {
        // The blitter is given new rasterizers that the test does not delete. With outside set,
        // the second shape is cut away and columns 0 to 4 remain; without it the overlap remains,
        // columns 5 to 9.
        CClippingBlitter clip(new CRasterizer(al, 0), new CRasterizer(bl, 0), outside);
        const std::vector<Cov> spans = Runs(clip, kClip);
        ASSERT_EQ(spans.size(), 10u);
        for (const Cov& c : spans) {
            EXPECT_EQ(c.x, outside ? 0 : 5);
            EXPECT_EQ(c.len, 5);
            EXPECT_EQ(c.cov, 0x10000);
        }
    }
    // A shape outside the target leaves it unchanged.
    Built far{Polygon({{{200, 200}, {210, 200}, {210, 210}}})};
    EdgeList fl(far.block->Data(), nullptr, 0);
    CRasterizer fr(fl, 0);
    std::vector<uint32_t> px(100, 0x12345678u);
    fr.FillSolid({px.data(), 40, MakeRect(0, 0, 10, 10), 1}, 0, 0xFFFF0000u, 0, 0);
    EXPECT_EQ(px, std::vector<uint32_t>(100, 0x12345678u));
}

double PolygonArea(const std::vector<std::pair<double, double>>& p) {
    double a = 0.0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& u = p[i];
        const auto& v = p[(i + 1) % p.size()];
        a += u.first * v.second - v.first * u.second;
    }
    return std::fabs(a) / 2.0;
}

TEST(VectorRasterizer, CoverageSumsToTheAreaAndBandsMatchTheWhole) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> coord(1.0, 63.0);
    for (int round = 0; round < 40; ++round) {
        // A convex polygon (exact area for both rules) and a random one
        // (its area by rule 0 is at least the convex hull's part, so only
        // the bands are compared).
        const int32_t n = 3 + round % 9;
        std::vector<std::pair<double, double>> convex;
        const double cx = coord(rng) * 0.5 + 16, cy = coord(rng) * 0.5 + 16, rad = 4 + coord(rng) / 5;
        for (int32_t i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n + 0.1 * round;
            // Corners are rounded to 1/256 pixel, which 16.16 holds exactly, so PolygonArea
            // measures the very polygon that is drawn.
            convex.push_back({std::round((cx + rad * std::cos(a)) * 256) / 256, std::round((cy + rad * std::sin(a)) * 256) / 256});
        }
        std::vector<std::pair<double, double>> random;
        for (int32_t i = 0; i < n + 3; ++i) random.push_back({coord(rng), coord(rng)});
        for (const auto* poly : {&convex, &random}) {
            Built b{Polygon({*poly})};
            EdgeList list(b.block->Data(), nullptr, 0);
            for (int32_t rule : {0, 1}) {
                CRasterizer ras(list, rule);
                std::vector<int32_t> whole(64 * 64, 0), banded(64 * 64, 0);
                ras.FillCoverage({whole.data(), 64 * 4, MakeRect(0, 0, 64, 64), 1}, 0);
                // Bands are 7 rows high, the last one only row 63. A target's pointer is the top
                // left pixel of its bounds, so it moves down with top. Equality is exact: a fill
                // that starts in mid-shape may not round differently from one that came down from
                // row 0.
                for (int32_t top = 0; top < 64; top += 7) {
                    const int16_t bottom = int16_t(std::min(top + 7, 64));
                    ras.FillCoverage({banded.data() + top * 64, 64 * 4, MakeRect(int16_t(top), 0, bottom, 64), 1}, 0);
                }
                EXPECT_EQ(whole, banded) << round << " rule " << rule;
                if (poly == &convex) {
                    double sum = 0.0;
                    for (int32_t v : whole) sum += v / 65536.0;
                    EXPECT_NEAR(sum, PolygonArea(*poly), 0.02 * (n + 1)) << round << " rule " << rule;
                }
            }
        }
    }
}

// The coverage of a size x size frame summed, in pixels.
double CoverageSum(const EdgeList& list, int32_t rule, int16_t size) {
    CRasterizer r(list, rule);
    std::vector<int32_t> cov(size_t(size) * size, 0);
    r.FillCoverage({cov.data(), size * 4, MakeRect(0, 0, size, size), 1}, 0);
    double sum = 0.0;
    for (int32_t v : cov) sum += v / 65536.0;
    return sum;
}

TEST(VectorRasterizer, SelfCrossingPolygonsCoverTheirExactArea) {
    // A bow tie (two triangles meeting at (10, 10)): each half has area 50;
    // windings +1 and -1 both count under either rule.  A pentagram: its
    // inner pentagon is winding 2, so even-odd leaves it empty.
    Built bow{Polygon({{{0, 0}, {20, 20}, {20, 0}, {0, 20}}})};
    EdgeList bl(bow.block->Data(), nullptr, 0);
    // The sides cross at (10, 10), leaving a triangle on the left and one on the right, each with
    // base 20 and height 10, so 200 pixels together.
    for (int32_t rule : {0, 1}) EXPECT_NEAR(CoverageSum(bl, rule, 32), 200.0, 0.05) << rule;
    std::vector<std::pair<double, double>> star;
    for (int i = 0; i < 5; ++i) {
        // Turned a little, so that no side is horizontal.
        const double a = -M_PI / 2 + 0.05 + i * 4 * M_PI / 5;
        star.push_back({32 + 25 * std::cos(a), 32 + 25 * std::sin(a)});
    }
    Built st{Polygon({star})};
    EdgeList sl(st.block->Data(), nullptr, 0);
    const double sums[2] = {CoverageSum(sl, 0, 64), CoverageSum(sl, 1, 64)};
    // Circumradius 25: star area (rule 0) and star minus the inner pentagon.
    const double R = 25.0, r = R * std::sin(M_PI / 10) / std::sin(7 * M_PI / 10);
    const double starArea = 5 * R * r * std::sin(M_PI / 5);
    const double pentagon = 2.5 * r * r * std::sin(2 * M_PI / 5);
    EXPECT_NEAR(sums[0], starArea, 0.1);
    EXPECT_NEAR(sums[1], starArea - pentagon, 0.1);

    // The same star turned so that one side is horizontal (inside a row,
    // between two bands), at several heights: where that side joins its
    // neighbours the outline jumps across the other edges of the row.
    for (const double dy : {0.0, 0.3, 0.52, 0.9}) {
        std::vector<std::pair<double, double>> flat;
        for (int i = 0; i < 5; ++i) {
            const double a = M_PI / 10 + i * 4 * M_PI / 5;
            flat.push_back({32 + 25 * std::cos(a), 32.1 + dy + 25 * std::sin(a)});
        }
        // The two sines are equal in theory but may differ in their last bits; copying the value
        // makes the side exactly horizontal. It lies near y = 39.83 + dy, so each dy puts it at
        // another height within a pixel row.
        flat[1].second = flat[0].second;
        Built fl{Polygon({flat})};
        EdgeList fe(fl.block->Data(), nullptr, 0);
        for (int32_t rule : {0, 1})
            EXPECT_NEAR(CoverageSum(fe, rule, 64), rule == 0 ? starArea : starArea - pentagon, 0.1)
                << "rule " << rule << " dy " << dy;
    }
}

TEST(VectorRasterizer, QuadraticCirclesCoverTheirArea) {
    // A circle of radius 20 as 8 off-curve points: the quadratic pieces
    // bulge a little beyond the circle (area of the piecewise parabola).
    VectorPath path;
    // Control points at 20 / cos(pi/8) put the midpoints of neighbours, where the pieces meet, on
    // the circle.
    const double k = 20.0 / std::cos(M_PI / 8);
    PathContour* c = nullptr;
    for (int i = 0; i < 8; ++i) {
        const double a = M_PI / 8 + i * M_PI / 4;
        const Fixed x = Px(32 + k * std::cos(a)), y = Px(32 + k * std::sin(a));
        if (!c) c = &path.MoveTo(x, y, true);
        else c->OffCurveTo(x, y);
    }
    ContourBlock* b = path.Pack();
    EdgeList list(b->Data(), nullptr, 0);
    CRasterizer r(list, 0);
    std::vector<int32_t> cov(64 * 64, 0);
    r.FillCoverage({cov.data(), 64 * 4, MakeRect(0, 0, 64, 64), 1}, 0);
    double sum = 0.0;
    for (int32_t v : cov) sum += v / 65536.0;
    // Each piece adds 2/3 of its control triangle beyond the chord.
    const double chordHalf = 20.0 * std::sin(M_PI / 8);
    // Half the chord times the height of the control triangle is its area, about 24.3. The sum is
    // about 1260.8, against 1256.6 for a true circle.
    const double triangle = chordHalf * (k - 20.0 * std::cos(M_PI / 8));
    const double exact = 8 * (0.5 * 20.0 * 20.0 * std::sin(M_PI / 4) + 2.0 / 3.0 * triangle);
    EXPECT_NEAR(sum, exact, 0.5);
    EXPECT_EQ(cov[32 * 64 + 32], 0x10000);
    EXPECT_EQ(cov[32 * 64 + 5], 0);
    ReleaseContourBlock(b);
}

TEST(VectorTransfer, ThirtyTwoBitModes) {
    struct Case {
        // cov is the coverage, s the source and d the target pixel, as alpha, red, green, blue.
        // Half coverage over an empty pixel lowers alpha only: 0x80FF0000 keeps full red, so
        // colours are not premultiplied. Over opaque blue the same input mixes 128 parts to 127
        // and alpha stays 0xFF.
        int32_t mode, cov;
        uint32_t s, d, want;
    } cases[] = {
        {0, 0x10000, 0xFFFF0000, 0x12345678, 0xFFFF0000},
        {0, 0x8000, 0xFFFF0000, 0x00000000, 0x80FF0000},
        {0, 0x8000, 0xFFFF0000, 0xFF0000FF, 0xFF80007F},
        {6, 0x8000, 0xFFFF0000, 0xFF0000FF, 0xFF80007F},
        {11, 0x8000, 0xFFFF0000, 0xFF0000FF, 0xFF80007F},
        {-1, 0x8000, 0xFFFF0000, 0xFF0000FF, 0xFF80007F},
        {1, 0x10000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {2, 0x10000, 0xFFFFFFFF, 0xFF000000, 0xFF000000},
        {4, 0x10000, 0xFFFF0000, 0x00000000, 0x00000000},
        {7, 0x10000, 0xFFFF0000, 0xFFFFFFFF, 0xFFFF0000},
        {7, 0x10000, 0xFFFF0000, 0xFF000000, 0xFF000000},
        {10, 0x8000, 0x00FF0000, 0xFF0000FF, 0x80800080},
        {3, 0x10000, 0xFF102030, 0xFF302010, 0xFF302030},
        {4, 0x10000, 0xFF102030, 0xFF302010, 0xFF102010},
        {8, 0x10000, 0xFF000000, 0xFF123456, 0xFF123456},
        {9, 0x10000, 0xFF102030, 0xFF302010, 0xFF200020},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransferPixel32(c.mode, c.cov, c.s, c.d), c.want) << "mode " << c.mode << std::hex << " d " << c.d;
    // Mode 5: two half coverages of one colour add up instead of leaving a seam.
    const uint32_t half = TransferPixel32(5, 0x8000, 0xFF00FF00, 0);
    EXPECT_EQ(TransferPixel32(5, 0x8000, 0xFF00FF00, half) >> 24, 255u);
    EXPECT_LT(TransferPixel32(0, 0x8000, 0xFF00FF00, half) >> 24, 255u);
}

TEST(VectorTransfer, SixtyFourBitModesAndTheOpaqueFill) {
    const uint64_t red = Pixel32To64(0xFFFF0000), blue = Pixel32To64(0xFF0000FF);
    EXPECT_EQ(red, 0x8000800000000000ull);
    EXPECT_EQ(TransferPixel64(0, 0x10000, red, blue), red);
    const uint64_t mixed = TransferPixel64(0, 0x8000, red, blue);
    EXPECT_EQ(mixed >> 48, 0x8000u);
    EXPECT_NEAR(double((mixed >> 32) & 0xFFFF), 0x4000, 2);
    EXPECT_NEAR(double(mixed & 0xFFFF), 0x4000, 2);
    EXPECT_EQ(TransferPixel64(4, 0x10000, red, 0), 0u);
    EXPECT_EQ(TransferPixel64(10, 0x8000, red, blue), 0x8000400000004000ull);
    const uint64_t white = 0x8000800080008000ull;
    EXPECT_EQ(TransferPixel64(1, 0x10000, white, white), white);
    EXPECT_EQ(TransferPixel64(7, 0x10000, red, white), red);

    Built r{Polygon({{{0, 0}, {4, 0}, {4, 2}, {0, 2}}})};
    EdgeList list(r.block->Data(), nullptr, 0);
    CRasterizer ras(list, 0);
    std::vector<uint64_t> px(16, 0x1234);
    ras.FillSolid({px.data(), 4 * 8, MakeRect(0, 0, 4, 4), 2}, 0, 0xFFFF0000u, 0, 0);
    EXPECT_EQ(px[0], red);
    EXPECT_EQ(px[7], red);
    EXPECT_EQ(px[8], 0x1234u);
    std::vector<uint32_t> p32(16, 0x01020304);
    ras.FillSolid({p32.data(), 16, MakeRect(0, 0, 4, 4), 1}, 0, 0xFF00FF00u, 0, 0);
    EXPECT_EQ(p32[5], 0xFF00FF00u);
    EXPECT_EQ(p32[9], 0x01020304u);
}

TEST(VectorTransfer, FloatModesFollowTheSixtyFourBitModes) {
    // Every mode on float channels gives the 64-bit mode's answer on the
    // same colours, within the 16-bit forms' rounding.
    std::mt19937 rng(41);
    std::uniform_int_distribution<uint32_t> any;
    for (int32_t mode = -1; mode <= 11; ++mode)
        for (int32_t round = 0; round < 200; ++round) {
            uint32_t s = any(rng), d = any(rng);
            // Full and zero alpha are rare in random words, so some rounds force them, and every
            // third round uses full coverage; otherwise coverage runs from 0 to 0x10000 inclusive.
            if (round % 4 == 0) s |= 0xFF000000u;
            if (round % 5 == 0) d |= 0xFF000000u;
            if (round % 7 == 0) d &= 0x00FFFFFFu;
            const int32_t cov = round % 3 == 0 ? 0x10000 : int32_t(any(rng) % 0x10001);
            const uint64_t w = TransferPixel64(mode, cov, Pixel32To64(s), Pixel32To64(d));
            const PixelFloat f = TransferPixelFloat(mode, cov, Pixel32ToFloat(s), Pixel32ToFloat(d));
            // The order b, g, r, a follows the 16-bit fields from the lowest up, which lets i
            // shift them out; dividing by 32768 turns 0x8000 into 1.0.
            const float got[4] = {f.b, f.g, f.r, f.a};
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(got[i], double((w >> (16 * i)) & 0xFFFF) / 32768.0, 0.003)
                    << "mode " << mode << " channel " << i << " s " << std::hex << s << " d " << d << " cov " << cov;
        }
}

TEST(VectorTarget, FloatTargetsTakeSolidsAndTextures) {
    // The rectangle (2.5, 1.25)-(6.5, 3.75): half-covered edge pixels of
    // opaque red over opaque blue mix half and half.
    Built r{Polygon({{{2.5, 1.25}, {6.5, 1.25}, {6.5, 3.75}, {2.5, 3.75}}})};
    EdgeList list(r.block->Data(), nullptr, 0);
    CRasterizer ras(list, 0);
    // Kind 3 means four floats, 16 bytes per pixel, in the order b, g, r, a, so the frame starts
    // opaque blue. Index 2 * 8 + 4 is inside the shape, 2 * 8 + 2 on its half-covered left side.
    std::vector<PixelFloat> px(8 * 5, PixelFloat{1.0f, 0.0f, 0.0f, 1.0f});
    ras.FillSolid({px.data(), 8 * 16, MakeRect(0, 0, 5, 8), 3}, 0, 0xFFFF0000u, 0, 0);
    EXPECT_EQ(px[2 * 8 + 4], (PixelFloat{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_NEAR(px[2 * 8 + 2].r, 0.5f, 1e-6);
    EXPECT_NEAR(px[2 * 8 + 2].b, 0.5f, 1e-6);
    EXPECT_EQ(px[2 * 8 + 2].a, 1.0f);
    EXPECT_EQ(px[0], (PixelFloat{1.0f, 0.0f, 0.0f, 1.0f}));
    // Values beyond white in the target pass through where nothing is drawn
    // and under modes that do not limit them.
    std::vector<PixelFloat> bright(8 * 5, PixelFloat{2.0f, 2.0f, 2.0f, 1.0f});
    ras.FillSolid({bright.data(), 8 * 16, MakeRect(0, 0, 5, 8), 3}, 0, 0x80000000u, 0, 0);
    EXPECT_EQ(bright[0].g, 2.0f);
    EXPECT_NEAR(bright[2 * 8 + 4].g, 2.0f * (1.0f - 128 / 255.0f) / (1.0f), 0.01);
    // A gradient through a shape: its float samples.
    VectorPath path;
    PathContour& c = path.MoveTo(0, 0);
    c.LineTo(8 * kOne, 0);
    c.LineTo(8 * kOne, 2 * kOne);
    c.LineTo(0, 2 * kOne);
    std::unique_ptr<VectorShape> shape = NewShapeFromPath(path);
    const std::vector<ColorStop> stops = {{0, 0x20000000, 0xFF000000u}, {0x40000000, 0, 0xFFFFFFFFu}};
    ASSERT_TRUE(shape->SetGradient(
        std::make_unique<GradientRecord>(GradientRecord::Linear(0, 0, 8 * kOne, 0, Mapping{}, stops))));
    std::vector<PixelFloat> g(8 * 2);
    shape->Draw({g.data(), 8 * 16, MakeRect(0, 0, 2, 8), 3}, 0);
    // Column 0 is exactly black and column 4 is 4/8 = 0.5, so the gradient is sampled at the left
    // side of a pixel, not its middle. Index 12 is column 4 of the second row.
    EXPECT_EQ(g[0], (PixelFloat{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_NEAR(g[4].r, 0.5f, 0.001);
    EXPECT_NEAR(g[12].g, 0.5f, 0.001);
}

TEST(VectorTarget, RectanglesOpacityPremultiplyAndHandles) {
    std::vector<uint32_t> px(8 * 8, 0);
    RasterTarget t{px.data(), 8 * 4, MakeRect(0, 0, 8, 8), 1};
    // Edges are cut to whole pixels without partial coverage: 2.7 to 5.9 gives columns 2 to 4, and
    // 3.2 to 4.99 gives row 3 alone.
    t.FillRect({Px(2.7), Px(3.2), Px(5.9), Px(4.99)}, 0xFFFFFFFFu);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(px[size_t(y * 8 + x)], (y == 3 && x >= 2 && x <= 4) ? 0xFFFFFFFFu : 0u);
    px = {0xFF102030u, 0x80FF0000u, 0x00FFFFFFu, 0x00000001u, 0x00000000u, 0x40FFFFFFu};
    RasterTarget row{px.data(), 6 * 4, MakeRect(0, 0, 1, 6), 1};
    // MakeOpaque raises alpha where it is 0 but a colour is present; 0x00000000 stays empty and a
    // partial alpha such as 0x40 is kept.
    row.MakeOpaque();
    EXPECT_EQ(px[3], 0xFF000001u);
    EXPECT_EQ(px[4], 0u);
    EXPECT_EQ(px[5], 0x40FFFFFFu);
    // Puts back a colour without alpha for Premultiply, which multiplies it to 0. The alpha byte
    // of the result is 0 even for an opaque pixel.
    px[2] = 0x00FFFFFF;
    row.Premultiply();
    EXPECT_EQ(px[0], 0x00102030u);
    EXPECT_EQ(px[1], 0x00800000u);
    EXPECT_EQ(px[2], 0u);

    // A handle centred one pixel inside the right edge: only its inside part.
    std::vector<uint32_t> img(20 * 20, 0);
    RasterTarget it{img.data(), 20 * 4, MakeRect(0, 0, 20, 20), 1};
    // The outer square reaches 4 pixels from the centre, so it starts at (15, 6), and the grey one
    // 3, at (16, 7). Columns from 20 on have to be cut off, or they would land at the start of the
    // next row.
    DrawPointHandle(Px(19), Px(10), false, 0xFF00FF00u, it);
    EXPECT_EQ(img[6 * 20 + 15], 0xFF00FF00u);   // top row of the outer square
    EXPECT_EQ(img[7 * 20 + 16], 0xFF808080u);   // inner grey square
    EXPECT_EQ(img[10 * 20 + 18], 0u);           // interior not written
    DrawPointHandle(Px(5), Px(5), true, 0xFF0000FFu, it);
    EXPECT_EQ(img[0 * 20 + 0], 0xFF808080u);
    EXPECT_EQ(img[5 * 20 + 5], 0xFF0000FFu);
}

TEST(VectorQueries, DistancesInsideTestsAndNormals) {
    Built sq{Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}})};
    EdgeList list(sq.block->Data(), nullptr, 0);
    DistanceQuery q;
    // InitQuery prepares the query for its list before the first distance is asked. Distances are
    // 16.16 and negative inside: the centre is 5 from all sides.
    list.InitQuery(q);
    EXPECT_EQ(list.Distance({0, 0}, q), 0);
    EXPECT_EQ(list.Distance({5 * kOne, 5 * kOne}, q), -0x50000);
    EXPECT_EQ(list.Distance({13 * kOne, 5 * kOne}, q), 0x30000);
    // On the right side: distance 0, normal pointing inside (to -x).
    EXPECT_EQ(list.Distance({10 * kOne, 5 * kOne}, q), 0);
    EXPECT_EQ(std::abs(list.NormalAngle({10 * kOne, 5 * kOne}, q)), kAngleHalfTurn);
    // From outside on the left, the angle points into the shape (+x).
    EXPECT_EQ(list.NormalAngle({-2 * kOne, 5 * kOne}, q), 0);

    // Even-odd: inside two nested squares of one direction is outside.
    Built n{Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {7, 3}, {7, 7}, {3, 7}}})};
    for (int32_t rule : {0, 1}) {
        EdgeList nl(n.block->Data(), nullptr, rule);
        DistanceQuery nq;
        nl.InitQuery(nq);
        EXPECT_EQ(nl.IsInside({5 * kOne, 5 * kOne}, nq), rule == 0);
    }
    // A ray through a vertex where the outline passes straight on counts
    // once; through a turning vertex not at all.
    Built diamond{Polygon({{{5, 0}, {10, 5}, {5, 10}, {0, 5}}})};
    EdgeList dl(diamond.block->Data(), nullptr, 0);
    DistanceQuery dq;
    dl.InitQuery(dq);
    EXPECT_TRUE(dl.IsInside({5 * kOne, 5 * kOne}, dq));
    // At y = 5 the ray's line runs through the corners (0, 5) and (10, 5), so a corner counted
    // twice could swap inside and outside. (7, 0) is level with the top corner, which only touches
    // that line.
    EXPECT_FALSE(dl.IsInside({12 * kOne, 5 * kOne}, dq));
    EXPECT_FALSE(dl.IsInside({7 * kOne, 0}, dq));
    // A single point: the plain distance, never negative.
    VectorPath dot;
    dot.MoveTo(kOne, kOne);
    ContourBlock* db = dot.Pack();
    EdgeList pl(db->Data(), nullptr, 0);
    DistanceQuery pq;
    pl.InitQuery(pq);
    EXPECT_EQ(pl.Distance({4 * kOne, 5 * kOne}, pq), 5 * kOne);
    ReleaseContourBlock(db);
}

TEST(VectorShape, TranslationsShiftTheEdgesAndLengthsFollowTheFillType) {
    Built sq{Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}})};
    VectorShape shape(sq.block);
    shape.Prepare();
    const EdgeList* first = shape.Edges();
    Mapping m;
    MoveMapping(m, 3 * kOne, 0);
    shape.SetMapping(m);
    EXPECT_EQ(shape.GetBounds(), (FixedRect{3 * kOne, 0, 13 * kOne, 10 * kOne}));
    // The same pointer shows that a pure move kept the edge list and shifted it. After the scale,
    // m is a move by 3 and then a doubling, so x runs from (0 + 3) * 2 = 6 to (10 + 3) * 2 = 26.
    EXPECT_EQ(shape.Edges(), first);
    ScaleMapping(m, 2 * kOne, 2 * kOne, 0, 0);
    shape.SetMapping(m);
    EXPECT_EQ(shape.GetBounds(), (FixedRect{6 * kOne, 0, 26 * kOne, 20 * kOne}));
    shape.SetPenWidth(3 * kOne);
    EXPECT_TRUE(shape.IsPrepared());

    VectorShape plain(sq.block);
    // Index 0 is the whole path and 1 the first contour. Fill type 2 leaves the closing side out,
    // 30 instead of 40, and an index past the last contour gives 0.
    EXPECT_DOUBLE_EQ(plain.GetLength(0), 40.0);
    plain.SetFillType(3);
    EXPECT_DOUBLE_EQ(plain.GetLength(1), 40.0);
    plain.SetFillType(2);
    EXPECT_DOUBLE_EQ(plain.GetLength(1), 30.0);
    EXPECT_EQ(plain.GetLength(2), 0.0);

    // Transform copies a shared block before mapping it.
    VectorShape copy(plain);
    EXPECT_EQ(copy.Block(), plain.Block());
    Mapping s;
    ScaleMapping(s, 2 * kOne, 2 * kOne, 0, 0);
    // copy and plain share one block until here; Transform has to give copy its own, or plain
    // would change as well. Doubling takes the right side from 10 to 20.
    copy.Transform(s);
    EXPECT_NE(copy.Block(), plain.Block());
    copy.SetFillType(0);
    EXPECT_EQ(copy.GetBounds().right, 20 * kOne);

    const float c[4] = {1.0f, 0.5f, 0.0f, 2.0f};
    // The floats are b, g, r, a: 0.5 is cut to 0x7F and the alpha 2.0 is limited to 0xFF. From
    // 16-bit channels, 0x4000 rounds up to 0x80 and 0x7FFF to 0xFF.
    EXPECT_EQ(PackColorFloat(c), 0xFF007FFFu);
    EXPECT_EQ(PackColor16(0x00007FFF40008000ull), 0x00FF80FFu);
}

}  // namespace
}  // namespace VectorRasterTests
