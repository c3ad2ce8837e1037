// Fixed-point arithmetic, mappings, quadratic geometry, packed paths and
// their iteration: the documented values of the vector engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "vector/EdgeList.h"
#include "vector/FixedMath.h"
#include "vector/Mapping.h"
#include "vector/PathIterator.h"
#include "vector/Quadratic.h"
#include "vector/VectorPath.h"

namespace VectorNumbersTests {
namespace {

// Holds the vector engine's number layer to exact results: wide and fixed-point arithmetic,
// matrices, curve mathematics and packed paths. Values come in two integer formats, 16.16 for
// coordinates and 2.30 for curve parameters and perspective terms, where 0x10000 and 0x40000000
// are 1.0. Path tests build a path point by point, pack it into 32-bit words and walk those words
// with an iterator, so builder, layout and reader have to agree. Comparisons are exact where
// rounding is part of the contract, with small tolerances where sines or searches come in.
constexpr int32_t kOne = 0x10000;

TEST(VectorFixed, WideDivisionRoundsHalvesAwayFromZeroAndClamps) {
    struct Case {
        int64_t n;
        int32_t d;
        int32_t q;
    } cases[] = {{7, 2, 4},          {-7, 2, -4},       {3, 2, 2},          {-3, 2, -2},
                 {1, 3, 0},          {2, 3, 1},         {5, 0, 0x7FFFFFFF}, {-5, 0, INT32_MIN},
                 {int64_t(1) << 40, 1, 0x7FFFFFFF}, {-(int64_t(1) << 40), 1, INT32_MIN}, {10, INT32_MIN, 0}};
    // Halves move away from zero, so 7/2 = 3.5 gives 4 and -7/2 gives -4. A zero divisor gives the
    // limit with the numerator's sign, as does a quotient too big for 32 bits such as 2^40.
    // INT32_MIN is tried as divisor because its magnitude does not fit an int32_t.
    for (const Case& c : cases) EXPECT_EQ(WideDivide(Wide::From(c.n), c.d), c.q) << c.n << "/" << c.d;
    EXPECT_EQ(FixedDivide(0x10000, 0x30000), 0x5555);
    EXPECT_EQ(FixedDivide(0x20000, 0x30000), 0xAAAB);
    EXPECT_EQ(FixedDivide(1, 0), 0x7FFFFFFF);
    EXPECT_EQ(FixedDivide(-1, 0), INT32_MIN);
    EXPECT_EQ(FractDivide(1, 2), 0x20000000);
}

TEST(VectorFixed, WideShiftsBitScansAndSquareRoots) {
    auto shift = [](int64_t v, int32_t n) {
        Wide w = Wide::From(v);
        WideShift(w, n);
        return w.Value();
    };
    // Unlike WideDivide, a right shift rounds halves upward: 3/2 = 1.5 gives 2, but -3/2 = -1.5
    // gives -1. A negative count shifts left.
    EXPECT_EQ(shift(3, 1), 2);
    EXPECT_EQ(shift(-3, 1), -1);
    EXPECT_EQ(shift(1, -40), int64_t(1) << 40);
    EXPECT_EQ(shift(int64_t(5) << 32, 32), 5);
    EXPECT_EQ(shift(int64_t(5) << 40, 40), 5);
    EXPECT_EQ(shift(7, 0), 7);
    // The scan gives the highest set bit of the magnitude, so -1 answers 0 just as 1 does; the
    // answer -1 means that no bit is set.
    EXPECT_EQ(WideBitScan(Wide::From(0)), -1);
    EXPECT_EQ(WideBitScan(Wide::From(1)), 0);
    EXPECT_EQ(WideBitScan(Wide::From(-1)), 0);
    EXPECT_EQ(WideBitScan(Wide::From(int64_t(1) << 40)), 40);
    // Roots are cut down to whole numbers, so 3 gives 1. The root of 2^62 would be 2^31, one more
    // than an int32_t holds, and is clamped.
    const int64_t roots[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {int64_t(0x7FFFFFFF) * 0x7FFFFFFF, 0x7FFFFFFF},
                                {int64_t(1) << 62, 0x7FFFFFFF}};
    for (const auto& r : roots) EXPECT_EQ(WideSquareRoot(Wide::From(r[0])), r[1]) << r[0];
    Wide a = Wide::From(0xFFFFFFFFll), b = Wide::From(1);
    WideAdd(a, b);
    EXPECT_EQ(a.Value(), 0x100000000ll);
    WideSubtract(a, Wide::From(2));
    EXPECT_EQ(a.Value(), 0xFFFFFFFEll);
    WideNegate(a);
    EXPECT_EQ(a.Value(), -0xFFFFFFFEll);
    EXPECT_EQ(WideMultiply(INT32_MIN, INT32_MIN).Value(), int64_t(1) << 62);
    EXPECT_EQ(WideCompare(Wide::From(5), Wide::From(int64_t(1) << 33)), -1);
}

TEST(VectorFixed, AnglesSinesAndPolarPoints) {
    uint32_t bits;
    std::memcpy(&bits, &kAngleToRadians, 4);
    EXPECT_EQ(bits, 0x377FFFD2u);
    std::memcpy(&bits, &kRadiansToAngle, 4);
    EXPECT_EQ(bits, 0x47800017u);
    EXPECT_EQ(FractSin(0), 0);
    EXPECT_EQ(FractCos(0), 0x40000000);
    EXPECT_EQ(FractSin(102944), 0x40000000);
    // Angles are 16.16 radians. A quarter turn, 102943.7, is rounded up to 102944, so its cosine
    // falls just past zero, and the sine of a half turn misses zero by about twice as much.
    EXPECT_EQ(FractCos(102944), -174);
    EXPECT_EQ(FractSin(205888), -349);
    EXPECT_EQ(FractCos(205888), -0x40000000);
    // The arguments are x and then y, the reverse of std::atan2, so (0, 1) points along +y. The
    // results for +y and -y differ by one unit in size, and the origin, which has no angle,
    // answers 0.
    EXPECT_EQ(FixedAtan2(0, 1), 102944);
    EXPECT_EQ(FixedAtan2(0, -1), -102943);
    EXPECT_EQ(FixedAtan2(-1, 0), 205888);
    EXPECT_EQ(FixedAtan2(1, 1), 51472);
    EXPECT_EQ(FixedAtan2(0, 0), 0);
    const PolarPoint p = PointToPolar({0x30000, 0x40000});
    EXPECT_EQ(p.radius, 0x50000);
    EXPECT_EQ(FixedMultiply(0x18000, 0x18000), 0x24000);
    EXPECT_EQ(FractMultiply(0x10000, 0x20000000), 0x8000);
}

FixedPoint Map(const Mapping& m, Fixed x, Fixed y) {
    FixedPoint p{x, y};
    MapPoints(m, &p, 1);
    return p;
}

TEST(VectorMapping, TypesBuildersConcatenationAndInverse) {
    Mapping m;
    EXPECT_EQ(GetMappingType(m), 0);
    MoveMapping(m, kOne, 0);
    EXPECT_EQ(GetMappingType(m), 1);
    Mapping s;
    ScaleMapping(s, 2 * kOne, 2 * kOne, 0, 0);
    EXPECT_EQ(GetMappingType(s), 2);
    Mapping st = s;
    MoveMapping(st, kOne, 0);
    EXPECT_EQ(GetMappingType(st), 3);
    Mapping r;
    // RotateMapping takes degrees in 16.16, here 90.0. Points are multiplied as row vectors, so
    // m[0][1] = -1.0 sends (1, 0) to (0, -1).
    RotateMapping(r, 0x5A0000, 0, 0);
    EXPECT_EQ(GetMappingType(r), 4);
    EXPECT_EQ(r.m[0][0], 0);
    EXPECT_EQ(r.m[1][1], 0);
    EXPECT_EQ(r.m[1][0], 0x10000);
    EXPECT_EQ(r.m[0][1], -0x10000);
    EXPECT_EQ(Map(r, kOne, 0), (FixedPoint{0, -kOne}));
    MoveMapping(r, kOne, 0);
    EXPECT_EQ(GetMappingType(r), 5);
    Mapping p;
    // m[2][2] = 0.5 alone is enough for type 6, although points are then still mapped as if it
    // were 1.0.
    p.m[2][2] = 0x20000000;
    EXPECT_EQ(GetMappingType(p), 6);

    // Translation (5, 0) then scale 2, and the other order.
    Mapping t, sc, ts, stt;
    MoveMapping(t, 5 * kOne, 0);
    ScaleMapping(sc, 2 * kOne, 2 * kOne, 0, 0);
    // The second argument acts first: ts gives (1 + 5) * 2 = 12, stt gives 1 * 2 + 5 = 7.
    ConcatMapping(ts, t, sc);
    ConcatMapping(stt, sc, t);
    EXPECT_EQ(Map(ts, kOne, 0), (FixedPoint{12 * kOne, 0}));
    EXPECT_EQ(Map(stt, kOne, 0), (FixedPoint{7 * kOne, 0}));

    Mapping about;
    ScaleMapping(about, 2 * kOne, 2 * kOne, 10 * kOne, 10 * kOne);
    EXPECT_EQ(Map(about, 10 * kOne, 10 * kOne), (FixedPoint{10 * kOne, 10 * kOne}));
    EXPECT_EQ(Map(about, 11 * kOne, 10 * kOne), (FixedPoint{12 * kOne, 10 * kOne}));

    Mapping inv;
    EXPECT_TRUE(InvertMapping(sc, inv));
    EXPECT_EQ(inv.m[0][0], 0x8000);
    EXPECT_EQ(inv.m[1][1], 0x8000);
    Mapping zero;
    zero.m[0][0] = zero.m[1][1] = 0;
    // The singular matrix carries a translation, and inv still holds the last inverse; the failed
    // call has to overwrite inv with zeros and 1.0 in m[2][2], keeping neither.
    zero.m[2][0] = kOne;
    EXPECT_FALSE(InvertMapping(zero, inv));
    for (int r2 = 0; r2 < 3; ++r2)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(inv.m[r2][c], r2 == 2 && c == 2 ? 0x40000000 : 0);
    // An inverse maps a point back.
    Mapping rt;
    RotateMapping(rt, 30 * kOne, 3 * kOne, 4 * kOne);
    MoveMapping(rt, 7 * kOne, -2 * kOne);
    ASSERT_TRUE(InvertMapping(rt, inv));
    const FixedPoint q = Map(inv, Map(rt, 20 * kOne, 9 * kOne).x, Map(rt, 20 * kOne, 9 * kOne).y);
    // Within the rounding of the Fixed sines and cosines.
    EXPECT_NEAR(q.x, 20 * kOne, 64);
    EXPECT_NEAR(q.y, 9 * kOne, 64);
    // m22 alone does not count when the perspective terms are 0.
    Mapping w;
    w.m[2][2] = 0x20000000;
    EXPECT_EQ(Map(w, 3 * kOne, 4 * kOne), (FixedPoint{3 * kOne, 4 * kOne}));
}

TEST(VectorMapping, AHalfTurnAboutAPointKeepsThePoint) {
    // 1 - cos reaches 2.0 at a half turn: the translation must not wrap.
    Mapping m;
    // The translation is centre * (1 - cos), here (20, 40), and 1 - cos = 2.0 lies just outside
    // the signed 2.30 range. x = 11 then maps to 20 - 11 = 9.
    RotateMapping(m, 180 * kOne, 10 * kOne, 20 * kOne);
    const FixedPoint c = Map(m, 10 * kOne, 20 * kOne);
    EXPECT_NEAR(c.x, 10 * kOne, 2);
    EXPECT_NEAR(c.y, 20 * kOne, 2);
    const FixedPoint o = Map(m, 11 * kOne, 20 * kOne);
    EXPECT_NEAR(o.x, 9 * kOne, 2);
}

TEST(VectorQuadratic, EvaluationCrossingsRootsAndLengths) {
    EXPECT_EQ(EvalQuadratic1D(0, 5, 100, -7), 5);
    EXPECT_EQ(EvalQuadratic1D(0x40000000, 5, 100, -7), -7);
    EXPECT_NEAR(ParamAtZero(-kOne, 0, kOne), 0x20000000, 4);
    EXPECT_EQ(ParamAtZero(0, 3, 9), 0);
    EXPECT_EQ(ParamAtZero(3, 9, 0), 0x40000000);
    EXPECT_NEAR(ParamAtZero(kOne, 0, -kOne), 0x20000000, 4);

    double r[3];
    // The leading coefficient 1 is implied: x^3 - 6x^2 + 11x - 6 = (x - 1)(x - 2)(x - 3). The
    // roots are sorted before the comparison, so their order is left open.
    ASSERT_EQ(SolveCubicRoots(-6, 11, -6, r), 3);
    std::vector<double> v(r, r + 3);
    std::sort(v.begin(), v.end());
    EXPECT_NEAR(v[0], 1.0, 1e-9);
    EXPECT_NEAR(v[1], 2.0, 1e-9);
    EXPECT_NEAR(v[2], 3.0, 1e-9);
    ASSERT_EQ(SolveCubicRoots(-1, 0, 0, r), 1);
    EXPECT_NEAR(r[0], 1.0, 1e-12);

    const QuadPiece straight{{0, 0}, {5 * kOne, 0}, {10 * kOne, 0}};
    EXPECT_NEAR(QuadraticLength(straight), 10.0, 1e-9);
    Fract t;
    ArcLengthParams(straight, 1, nullptr, &t);
    EXPECT_NEAR(t, 0x20000000, 64);

    FixedPoint vec;
    // vec runs from the given point to the nearest one: the projection lies beyond the end, so t
    // stops at 1.0 and vec is (10 - 12, 0 - 3). A segment without length gives a zero vector even
    // for a point off it.
    NearestOnSegment({0, 0}, {10 * kOne, 0}, {12 * kOne, 3 * kOne}, t, vec);
    EXPECT_EQ(t, 0x40000000);
    EXPECT_EQ(vec, (FixedPoint{-2 * kOne, -3 * kOne}));
    NearestOnSegment({kOne, kOne}, {kOne, kOne}, {0, 0}, t, vec);
    EXPECT_EQ(t, 0x40000000);
    EXPECT_EQ(vec, (FixedPoint{0, 0}));
    EXPECT_EQ(ControlRatio({{0, 0}, {0, 0}, {kOne, 0}}), 0x20000000);

    // The nearest point of an arch: straight below its top.
    const QuadPiece arch{{0, 0}, {10 * kOne, 20 * kOne}, {20 * kOne, 0}};
    NearestOnQuadratic(arch, {10 * kOne, 15 * kOne}, t, vec);
    EXPECT_NEAR(t, 0x20000000, 8);
    EXPECT_NEAR(vec.y, -5 * kOne, 2);
    QuadPiece pieces[2];
    const Fract half = 0x20000000;
    SplitAtParams(arch, 1, &half, pieces);
    EXPECT_EQ(pieces[0].p2, (FixedPoint{10 * kOne, 10 * kOne}));
    EXPECT_EQ(pieces[0].p1, (FixedPoint{5 * kOne, 10 * kOne}));
    EXPECT_EQ(pieces[1].p1, (FixedPoint{15 * kOne, 10 * kOne}));
}

std::vector<uint32_t> PackPath(VectorPath& path) {
    // Pack hands over a block that the caller releases; size is in bytes, and the words are copied
    // out before the release.
    ContourBlock* b = path.Pack();
    std::vector<uint32_t> words(b->Data(), b->Data() + b->size / 4);
    ReleaseContourBlock(b);
    return words;
}

TEST(VectorPath, PackedContoursCountsBitsAndLines) {
    {
        VectorPath path;
        path.MoveTo(kOne, 2 * kOne);
        // With a null buffer PackContour only measures: the point count, one word of flags and two
        // coordinates are 16 bytes. Pack puts the number of contours in front.
        EXPECT_EQ(path.Contour(0).PackContour(nullptr), 16);
        EXPECT_EQ(PackPath(path), (std::vector<uint32_t>{1, 1, 0, uint32_t(kOne), uint32_t(2 * kOne)}));
    }
    {
        VectorPath path;
        PathContour& c = path.MoveTo(0, 0);
        // Points 0 to 31 fill the first flag word, all on the curve and therefore 0. Flags run
        // from the top bit down, which is why point 32 sets bit 31 of the next word.
        for (int32_t i = 1; i < 32; ++i) c.LineTo(i * kOne, 0);
        c.OffCurveTo(32 * kOne, 5 * kOne);  // point 32: bit 31 of the second word
        const std::vector<uint32_t> w = PackPath(path);
        EXPECT_EQ(w[1], 33u);
        EXPECT_EQ(w[2], 0u);
        EXPECT_EQ(w[3], 0x80000000u);
        EXPECT_EQ(path.Contour(0).PackContour(nullptr), 33 * 8 + 2 * 4 + 4);
    }
    {
        VectorPath path;
        PathContour& c = path.MoveTo(0, 0);
        c.LineTo(0, 0);  // the same point: nothing
        // The flag works once: the line to (5, 5) is lost and the next one is kept, which leaves
        // the start and (1, 0).
        c.skipNextLine = true;
        c.LineTo(5 * kOne, 5 * kOne);  // dropped
        c.LineTo(kOne, 0);
        EXPECT_EQ(c.PointCount(), 2);
        // Control points on the chord: a line; four equal points: the end only.
        c.CubicTo(2 * kOne, 0, 3 * kOne, 0, 4 * kOne, 0);
        EXPECT_EQ(c.Commands().back(), int32_t(kOnCurve));
        c.CubicTo(4 * kOne, 0, 4 * kOne, 0, 4 * kOne, 0);
        EXPECT_EQ(c.Commands().back(), int32_t(kOnCurve));
        EXPECT_EQ(CubicPieceCount({0, 0}, {0, 0}, {0, 0}, {0, 0}), 0);
        // A tiny bulge packs as one control point; the count grows with the
        // cube root of the third difference.
        EXPECT_EQ(CubicPieceCount({0, 0}, {10 * kOne, kOne / 8}, {20 * kOne, kOne / 8}, {30 * kOne, 0}), 1);
        // The third difference p3 - 3p2 + 3p1 - p0 is (-2, 12) here and (-80, 240) for the large
        // curve; for the tiny bulge above it is 0.
        const int32_t small = CubicPieceCount({0, 0}, {13 * kOne, 2 * kOne}, {27 * kOne, -2 * kOne}, {40 * kOne, 0});
        const int32_t large = CubicPieceCount({0, 0}, {0, 40 * kOne}, {40 * kOne, -40 * kOne}, {40 * kOne, 0});
        EXPECT_GT(large, small);
    }
    VectorPath empty;
    EXPECT_EQ(PackPath(empty), (std::vector<uint32_t>{0}));
}

TEST(VectorPath, AHalfTurnArcTakesThreeEighthsAndARemainder) {
    constexpr int32_t r = 100 * kOne;
    VectorPath path;
    PathContour& c = path.MoveTo(r, 0);
    // Each eighth of a turn is a single control point at its middle angle, pi/8 = 25736, then
    // 3pi/8 and 5pi/8, with the curve points between them implied. The curve point at 3pi/4 =
    // 154416 starts the remainder, whose control lies another pi/8 on.
    c.ArcTo(-r, 0, {0, 0}, false);
    const std::vector<FixedPoint>& pts = c.Points();
    const std::vector<int32_t>& cmds = c.Commands();
    ASSERT_EQ(pts.size(), 7u);
    const int32_t expectAngles[] = {25736, 77208, 128680, 154416, 180152};
    const int32_t expectKinds[] = {kOffCurve, kOffCurve, kOffCurve, kOnCurve, kOffCurve};
    for (int i = 0; i < 5; ++i) {
        const PolarPoint p = PointToPolar(pts[size_t(i + 1)]);
        EXPECT_NEAR(p.angle, expectAngles[i], 2) << i;
        EXPECT_EQ(cmds[size_t(i + 1)], expectKinds[i]) << i;
    }
    EXPECT_NEAR(PointToPolar(pts[4]).radius, r, 2);
    // A control point sits where the tangents of its eighth meet, at r / cos(pi/8), about 108.2
    // for r = 100. The end is the given point itself, free of rounding.
    EXPECT_NEAR(PointToPolar(pts[5]).radius, r / std::cos(M_PI / 8), 64);
    EXPECT_EQ(pts[6], (FixedPoint{-r, 0}));
    // The end at the start's angle is a plain line.
    VectorPath line;
    PathContour& l = line.MoveTo(r, 0);
    l.ArcTo(2 * r, 0, {0, 0}, false);
    EXPECT_EQ(l.PointCount(), 2);
    EXPECT_EQ(l.Commands()[1], int32_t(kOnCurve));
}

std::vector<Segment> Walk(const std::vector<uint32_t>& packed, bool closed, bool reverse, FixedPoint* start = nullptr,
                          std::vector<int32_t>* kinds = nullptr) {
    // The words are read through a pointer, so packed has to outlive the iterators. Contours are
    // numbered from 1, Begin comes before Next, and AtEnd is asked only after a step, so at least
    // one segment is fetched.
    PathIterator it(packed.data(), nullptr, closed);
    std::unique_ptr<ContourIterator> c = it.NewContourIterator(1);
    std::vector<Segment> out;
    const FixedPoint s = c->Begin(reverse);
    if (start) *start = s;
    do {
        Segment seg;
        const int32_t k = c->Next(seg);
        if (kinds) kinds->push_back(k);
        out.push_back(seg);
    } while (!c->AtEnd());
    return out;
}

TEST(VectorPathIterator, ClosedOpenAndOffCurveContours) {
    VectorPath path;
    PathContour& c = path.MoveTo(0, 0);
    c.LineTo(10 * kOne, 0);
    c.LineTo(10 * kOne, 10 * kOne);
    c.LineTo(0, 0);
    const std::vector<uint32_t> sq = PackPath(path);
    std::vector<Segment> f = Walk(sq, true, false);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].p1, (FixedPoint{10 * kOne, 0}));
    EXPECT_EQ(f[2].p0, (FixedPoint{10 * kOne, 10 * kOne}));
    EXPECT_EQ(f[2].p1, (FixedPoint{0, 0}));
    FixedPoint start;
    std::vector<Segment> b = Walk(sq, true, true, &start);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(start, (FixedPoint{0, 0}));
    EXPECT_EQ(b[0].p1, (FixedPoint{10 * kOne, 10 * kOne}));
    EXPECT_EQ(b[1].p1, (FixedPoint{10 * kOne, 0}));
    EXPECT_EQ(b[2].p1, (FixedPoint{0, 0}));

    VectorPath open;
    PathContour& o = open.MoveTo(0, 0);
    o.LineTo(kOne, 0);
    o.LineTo(kOne, kOne);
    const std::vector<uint32_t> op = PackPath(open);
    EXPECT_EQ(Walk(op, false, false).size(), 2u);
    EXPECT_EQ(Walk(op, false, true).size(), 2u);

    // Four off-curve points: a circle in the quadratic convention.
    VectorPath circle;
    PathContour& cc = circle.MoveTo(10 * kOne, 0, true);
    cc.OffCurveTo(10 * kOne, 10 * kOne);
    cc.OffCurveTo(0, 10 * kOne);
    cc.OffCurveTo(0, 0);
    std::vector<int32_t> kinds;
    std::vector<Segment> q = Walk(PackPath(circle), true, false, &start, &kinds);
    // No point is on the curve, so the walk starts halfway between the last and the first, (0, 0)
    // and (10, 0), and each segment ends halfway to the next control point.
    EXPECT_EQ(start, (FixedPoint{5 * kOne, 0}));
    ASSERT_EQ(q.size(), 4u);
    for (int32_t k : kinds) EXPECT_EQ(k, kSegmentQuadratic);
    EXPECT_EQ(q[0].p2, (FixedPoint{10 * kOne, 5 * kOne}));
    EXPECT_EQ(q[3].p2, start);

    // First point off-curve, last on-curve: the walk starts at the last.
    VectorPath lastOn;
    PathContour& lo = lastOn.MoveTo(kOne, kOne, true);
    lo.LineTo(2 * kOne, 0);
    Walk(PackPath(lastOn), true, false, &start);
    EXPECT_EQ(start, (FixedPoint{2 * kOne, 0}));

    // Contour indices outside 1..count answer none.
    PathIterator it(sq.data(), nullptr, true);
    EXPECT_EQ(it.NewContourIterator(0), nullptr);
    EXPECT_EQ(it.NewContourIterator(2), nullptr);
    EXPECT_NE(it.NewContourIterator(1), nullptr);

    FixedPoint a{1, 2};
    MidPoint(a, {2, 2});
    EXPECT_EQ(a, (FixedPoint{2, 2}));
    a = {-3, 0};
    MidPoint(a, {0, 0});
    EXPECT_EQ(a, (FixedPoint{-1, 0}));
}

TEST(VectorPathIterator, OrientationAndPerspectiveClamps) {
    auto square = [](bool reversed) {
        VectorPath p;
        const FixedPoint pts[4] = {{0, 0}, {10 * kOne, 0}, {10 * kOne, 10 * kOne}, {0, 10 * kOne}};
        PathContour& c = p.MoveTo(pts[0].x, pts[0].y);
        for (int i = 1; i < 4; ++i) {
            const FixedPoint q = pts[reversed ? 4 - i : i];
            c.LineTo(q.x, q.y);
        }
        return PackPath(p);
    };
    EXPECT_EQ(PackedPathOrientation(square(false).data()), 1);
    EXPECT_EQ(PackedPathOrientation(square(true).data()), -1);
    const uint32_t none[1] = {0};
    EXPECT_EQ(PackedPathOrientation(none), 0);

    Mapping persp;
    persp.m[0][2] = -0x40000000;  // w = 1 - x: x = 1 is at infinity, beyond it behind
    const std::vector<uint32_t> sq = square(false);
    ContourIterator it(sq.data() + 1, persp, true);
    FixedPoint behind{2 * kOne, kOne};
    it.MapPoint(behind);
    // At x = 2, w is -1, and the quotient is replaced by a limit of 8192.0 with the numerator's
    // sign. At x = 1 - 1/65536, further down, w is 1/65536 and the quotient 65535 exceeds the same
    // limit.
    EXPECT_EQ(behind.x, 0x20000000);  // by the sign of the numerator
    FixedPoint behindLeft{2 * kOne, kOne};
    Mapping mirror = persp;
    mirror.m[0][0] = -kOne;
    ContourIterator mi(sq.data() + 1, mirror, true);
    mi.MapPoint(behindLeft);
    EXPECT_EQ(behindLeft.x, -0x20000000);
    FixedPoint far{kOne - 1, 0};
    it.MapPoint(far);
    EXPECT_EQ(far.x, 0x20000000);
    FixedPoint near{kOne / 2, kOne / 2};
    it.MapPoint(near);
    EXPECT_EQ(near, (FixedPoint{kOne, kOne}));
}

}  // namespace
}  // namespace VectorNumbersTests
