/*
 * Builds a list of lines and quadratic curves from a packed outline and answers distance, inside
 * and normal queries on it. The points lie in one array where neighbouring segments share their
 * joint; a descriptor holds the index of a segment's first point plus flags for curve and
 * direction. The constructor splits curves at their turns and sorts the descriptors once at the
 * end, while segments added later are inserted in order. The queries rely on monotone pieces,
 * which stay within the box of their ends. A DistanceQuery carries the last answer from call to
 * call.
 */
#include "vector/EdgeList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

#include "vector/Edges.h"
#include "vector/PathIterator.h"

KIV_BEGIN_DEPTH

namespace {

constexpr size_t kGrowStep = 8;

// Room for extra more entries: at least 8, and at least half again what
// the array holds, so that building stays linear in the outline's size.
template <typename T>
[[gnu::noinline]] void Reserve(std::vector<T>& v, size_t extra) {
    v.reserve(v.size() + std::max({extra, kGrowStep, v.size() / 2}));
}

// The test inline (every point and descriptor asks it), the growth not.
template <typename T>
[[gnu::always_inline]] inline void Grow(std::vector<T>& v, size_t extra) {
    if (v.size() + extra > v.capacity()) Reserve(v, extra);
}

// A horizontal segment counts as downwards when it runs to the right, so two distinct points have
// a definite top and bottom.
bool Downwards(const FixedPoint& a, const FixedPoint& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); }

// The parameter of the extremum of one coordinate, or -1 when b lies
// between a and c.
Fract ExtremumParam(int32_t a, int32_t b, int32_t c) {
    // A b equal to an end counts as lying between, so past this test both differences are nonzero
    // and the divisor cannot be 0.
    if ((b >= a && c >= b) || (b <= a && c <= b)) return -1;
    constexpr int32_t kLo = -0x3FFFFFFF, kHi = 0x3FFFFFFE;
    // Within these limits a difference of two coordinates fits 32 bits. If the sum of both does
    // not, halving the two keeps their ratio.
    if (a >= kLo && a <= kHi && b >= kLo && b <= kHi && c >= kLo && c <= kHi) {
        int64_t e = std::llabs(int64_t(a) - b), d = std::llabs(int64_t(c) - b);
        if (e + d > INT32_MAX) {
            e >>= 1;
            d >>= 1;
        }
        // With b outside, both differences have the same sign and the turn lies at |a - b| / (|a -
        // b| + |c - b|). For 0, 30, 20 that is 30 / 40 = 0.75, as a Fract where 1.0 is 0x40000000.
        return FractDivide(int32_t(e), int32_t(e + d));
    }
    const double e = std::fabs(double(b) - a), d = std::fabs(double(c) - b);
    return int32_t(e / (e + d) * 1073741824.0 + 0.5);
}

// De Casteljau's construction. Both pieces receive the same m, so rounding cannot open a gap
// between them.
void SplitAt(const QuadPiece& q, Fract t, QuadPiece& a, QuadPiece& b) {
    auto lerp = [t](const FixedPoint& u, const FixedPoint& v) {
        return FixedPoint{u.x + FractMultiply(t, v.x - u.x), u.y + FractMultiply(t, v.y - u.y)};
    };
    const FixedPoint q0 = lerp(q.p0, q.p1), q1 = lerp(q.p1, q.p2), m = lerp(q0, q1);
    a = {q.p0, q0, m};
    b = {m, q1, q.p2};
}

// Rounding in a split can push the control just past the ends and bring the turn back. Holding it
// in the box of the ends keeps the piece monotone, as TestSegment and IsInside require.
void ClampControl(QuadPiece& q) {
    q.p1.x = std::clamp(q.p1.x, std::min(q.p0.x, q.p2.x), std::max(q.p0.x, q.p2.x));
    q.p1.y = std::clamp(q.p1.y, std::min(q.p0.y, q.p2.y), std::max(q.p0.y, q.p2.y));
}

}  // namespace

// Whenever the answer is false, c leaves equal to p2, so the segment can be used as a line. A
// control on a slanted chord still counts as a curve.
bool IsCurve(const FixedPoint& p0, FixedPoint& c, const FixedPoint& p2) {
    if (c == p0) {
        c = p2;
        return false;
    }
    if (c == p2) return false;
    const bool outside = c.x < std::min(p0.x, p2.x) || c.x > std::max(p0.x, p2.x) || c.y < std::min(p0.y, p2.y) ||
                         c.y > std::max(p0.y, p2.y);
    // This comes before the axis test because a control beyond the ends makes the curve turn even
    // when both ends share a row or column.
    if (outside) return true;
    if (p0.x == p2.x || p0.y == p2.y) {
        c = p2;
        return false;
    }
    return true;
}

int32_t SplitMonotonic(const QuadPiece& q, QuadPiece out[3]) {
    const Fract tx = ExtremumParam(q.p0.x, q.p1.x, q.p2.x);
    const Fract ty = ExtremumParam(q.p0.y, q.p1.y, q.p2.y);
    if (tx >= 0 && ty >= 0 && tx != ty) {
        // The earlier turn is cut first. The other is computed anew on the rest, whose parameter
        // starts again at 0: for turns at 0.25 and 0.5, the second cut falls at a third of the
        // rest.
        const bool xFirst = tx < ty;
        QuadPiece rest;
        SplitAt(q, xFirst ? tx : ty, out[0], rest);
        ClampControl(out[0]);
        const Fract t2 = xFirst ? ExtremumParam(rest.p0.y, rest.p1.y, rest.p2.y)
                                : ExtremumParam(rest.p0.x, rest.p1.x, rest.p2.x);
        if (t2 >= 0) {
            SplitAt(rest, t2, out[1], out[2]);
            ClampControl(out[1]);
            ClampControl(out[2]);
            return 3;
        }
        // Rounding in the first cut can remove the second turn, and then two pieces are enough.
        out[1] = rest;
        ClampControl(out[1]);
        return 2;
    }
    if (tx >= 0 || ty >= 0) {
        // Either one coordinate turns, or both do at the same parameter and one cut serves them.
        const Fract t = tx >= 0 ? tx : ty;
        // A turn rounded to 0 or 1.0 would split off a piece without length, so the curve stays
        // whole and its control is pulled in instead.
        if (t > 0 && t <= 0x3FFFFFFF) {
            SplitAt(q, t, out[0], out[1]);
            ClampControl(out[0]);
            ClampControl(out[1]);
            return 2;
        }
        out[0] = q;
        ClampControl(out[0]);
        return 1;
    }
    out[0] = q;
    return 1;
}

EdgeList::EdgeList(const uint32_t* packed, const Mapping* mapping, int32_t fillMode) : fFillRule(fillMode) {
    if (!packed) return;
    // A matrix of zeros would squeeze the outline into a single point; the list stays empty.
    if (mapping && mapping->m[0][0] == 0 && mapping->m[0][1] == 0 && mapping->m[1][0] == 0 && mapping->m[1][1] == 0)
        return;
    PathIterator it(packed, mapping, fillMode != 2);
    const int32_t contours = it.GetContourCount();
    fDeferSort = true;
    for (int32_t k = 1; k <= contours; ++k) {
        std::unique_ptr<ContourIterator> c = it.NewContourIterator(k);
        if (!c) throw std::bad_alloc();
        if (c->Count() < 1) continue;
        // A lone point gives no segment, but it widens the bounds, and Nearest can measure to the
        // first point when there are no segments.
        if (c->Count() == 1) {
            FixedPoint p;
            c->GetPoints(1, 1, &p);
            AppendPoint(p);
            continue;
        }
        // Room for the contour at once (two points a curve, a descriptor
        // a segment; pieces split at their turns grow it further).
        Grow(fPoints, 2 * size_t(c->Count()) + 1);
        Grow(fDescriptors, size_t(c->Count()));
        // Segments take the last stored point as their start, so the contour's first point has to
        // be stored before the loop.
        AppendPoint(c->Begin(false));
        do {
            Segment s;
            const int32_t kind = c->Next(s);
            if (kind == kSegmentQuadratic && IsCurve(s.p0, s.p1, s.p2)) {
                QuadPiece pieces[3];
                const int32_t n = SplitMonotonic({s.p0, s.p1, s.p2}, pieces);
                // A piece left whole (its control not moved) is the curve
                // just tested.
                const bool whole = n == 1 && pieces[0].p1 == s.p1;
                for (int32_t i = 0; i < n; ++i) AddCurve(pieces[i].p0, pieces[i].p1, pieces[i].p2, whole);
            } else {
                // A quadratic that IsCurve turned down ends in p2, a plain line in p1.
                AddLine(s.p0, kind == kSegmentQuadratic ? s.p2 : s.p1);
            }
        } while (!c->AtEnd());
    }
    fDeferSort = false;
    SortDescriptors();
}

void EdgeList::AddDescriptor(uint32_t d) {
    if (!fDeferSort) {
        InsertSorted(d);
        return;
    }
    Grow(fDescriptors, 1);
    fDescriptors.push_back(d);
}

void EdgeList::SortDescriptors() {
    // The keys CompareDescriptors orders by: top y, top x, then the slope
    // from top to bottom (equal tops and bottoms give equal slopes).  Ties
    // keep the order of addition, as sorted insertion does, and that is
    // the order of the point indices.  A merge sort: an outline's segments
    // come in long runs, which drive a quicksort into its slow fallback.
    struct Keyed {
        int32_t y, x, slope;
        uint32_t d;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(fDescriptors.size());
    for (const uint32_t d : fDescriptors) {
        const FixedPoint t = TopOf(d), b = BottomOf(d);
        // A horizontal segment gets the largest slope and so sorts behind sloping ones with the
        // same top.
        keyed.push_back({t.y, t.x, b.y == t.y ? INT32_MAX : FixedDivide(b.x - t.x, b.y - t.y), d});
    }
    auto less = [](const Keyed& u, const Keyed& v) {
        if (u.y != v.y) return u.y < v.y;
        if (u.x != v.x) return u.x < v.x;
        if (u.slope != v.slope) return u.slope < v.slope;
        return (u.d & kDescIndexMask) < (v.d & kDescIndexMask);
    };
    // The index decides every tie, so no two keys are equal: the runs the
    // outline already holds (falling ones turned round) are merged, which
    // takes one pass for a convex outline.
    std::vector<size_t> runs = {0};
    // The borders of the runs are collected in runs, so run r spans runs[r] up to runs[r + 1].
    for (size_t i = 0; i < keyed.size();) {
        size_t j = i + 1;
        if (j < keyed.size() && less(keyed[j], keyed[i])) {
            while (j < keyed.size() && less(keyed[j], keyed[j - 1])) ++j;
            std::reverse(keyed.begin() + std::ptrdiff_t(i), keyed.begin() + std::ptrdiff_t(j));
        } else {
            while (j < keyed.size() && !less(keyed[j], keyed[j - 1])) ++j;
        }
        runs.push_back(j);
        i = j;
    }
    // Neighbouring runs are merged two by two until one is left: borders 0, 4, 7, 9 become 0, 7, 9
    // and then 0, 9. An odd run at the end is carried over as it is.
    while (runs.size() > 2) {
        std::vector<size_t> merged = {0};
        for (size_t r = 0; r + 1 < runs.size(); r += 2) {
            if (r + 2 < runs.size()) {
                std::inplace_merge(keyed.begin() + std::ptrdiff_t(runs[r]), keyed.begin() + std::ptrdiff_t(runs[r + 1]),
                                   keyed.begin() + std::ptrdiff_t(runs[r + 2]), less);
                merged.push_back(runs[r + 2]);
            } else {
                merged.push_back(runs[r + 1]);
            }
        }
        runs = std::move(merged);
    }
    for (size_t i = 0; i < keyed.size(); ++i) fDescriptors[i] = keyed[i].d;
}

void EdgeList::AppendPoint(const FixedPoint& p) {
    // A descriptor indexes its first point in 24 bits: an outline beyond
    // that is as much as memory allows.
    if (int64_t(fPoints.size()) + 1 > kMaxEdgePoints) throw std::bad_alloc();
    Grow(fPoints, 1);
    fPoints.push_back(p);
    fBounds.Add(p);
}

// p0 must equal the last stored point, because the descriptor takes that point's index. A segment
// without length is dropped.
void EdgeList::AddLine(const FixedPoint& p0, const FixedPoint& p1) {
    if (p0 == p1) return;
    const uint32_t index = uint32_t(fPoints.size() - 1);
    const uint32_t d = index | (Downwards(p0, p1) ? kDescLineDown : kDescLineUp);
    // The end point goes in before the descriptor, since a sorted insertion looks up both ends
    // through it.
    AppendPoint(p1);
    AddDescriptor(d);
}

// Precondition as in AddLine. A curve at index k holds its start, control and end at k, k + 1 and
// k + 2, and the end serves as the next segment's start.
void EdgeList::AddCurve(const FixedPoint& p0, const FixedPoint& c, const FixedPoint& p2, bool knownCurve) {
    FixedPoint control = c;
    if (!knownCurve && !IsCurve(p0, control, p2)) {
        AddLine(p0, p2);
        return;
    }
    const uint32_t index = uint32_t(fPoints.size() - 1);
    const uint32_t d = index | (Downwards(p0, p2) ? kDescCurveDown : kDescCurveUp);
    if (int64_t(fPoints.size()) + 2 > kMaxEdgePoints) throw std::bad_alloc();
    Grow(fPoints, 2);
    fPoints.push_back(control);
    fPoints.push_back(p2);
    // The control stays out of the bounds: a monotone piece does not leave the box of its ends,
    // and the start was added earlier.
    fBounds.Add(p2);
    AddDescriptor(d);
}

// Returns 1 when a comes before b, -1 when it comes after and 0 for a tie. The keys must match
// those of SortDescriptors, or InsertSorted would search a list in another order.
int32_t EdgeList::CompareDescriptors(uint32_t a, uint32_t b) const {
    const FixedPoint ta = TopOf(a), tb = TopOf(b);
    if (ta.y != tb.y) return ta.y < tb.y ? 1 : -1;
    if (ta.x != tb.x) return ta.x < tb.x ? 1 : -1;
    const FixedPoint ba = BottomOf(a), bb = BottomOf(b);
    if (ba == bb) return 0;
    auto slope = [](const FixedPoint& t, const FixedPoint& b) {
        return b.y == t.y ? INT32_MAX : FixedDivide(b.x - t.x, b.y - t.y);
    };
    const int32_t sa = slope(ta, ba), sb = slope(tb, bb);
    if (sa == sb) return 0;
    return sa < sb ? 1 : -1;
}

void EdgeList::InsertSorted(uint32_t d) {
    Grow(fDescriptors, 1);
    if (fDescriptors.empty() || CompareDescriptors(d, fDescriptors.back()) <= 0) {
        fDescriptors.push_back(d);
        return;
    }
    // Finds the first descriptor that d precedes; the last one qualifies by the test above. A tie
    // moves on past its equal: a top of 3 put into 1, 3, 5 lands at index 2.
    size_t lo = 0, hi = fDescriptors.size() - 1;
    while (lo < hi) {
        const size_t mid = (lo + hi) >> 1;
        if (CompareDescriptors(d, fDescriptors[mid]) <= 0) lo = mid + 1;
        else hi = mid;
    }
    fDescriptors.insert(fDescriptors.begin() + std::ptrdiff_t(lo), d);
}

// A shift changes neither the order of the tops nor the slopes, so the descriptors stay valid
// without sorting. Empty bounds hold no box and are left alone.
void EdgeList::Offset(Fixed dx, Fixed dy) {
    for (FixedPoint& p : fPoints) {
        p.x += dx;
        p.y += dy;
    }
    if (!fBounds.Empty()) {
        fBounds.left += dx;
        fBounds.right += dx;
        fBounds.top += dy;
        fBounds.bottom += dy;
    }
}

// Edges run from top to bottom. An upward segment is turned round here, and its winding of -1
// keeps the direction it had in the outline.
BaseEdge* EdgeList::CreateEdge(uint32_t d, EdgePool& pool) const {
    const uint32_t i = d & kDescIndexMask;
    const bool reversed = (d & kDescReversed) != 0;
    BaseEdge* e;
    if (d & kDescCurve) {
        const FixedPoint& a = fPoints[i];
        const FixedPoint& c = fPoints[i + 1];
        const FixedPoint& b = fPoints[i + 2];
        e = reversed ? pool.NewCurve(b.x, b.y, c.x, c.y, a.x, a.y) : pool.NewCurve(a.x, a.y, c.x, c.y, b.x, b.y);
    } else {
        const FixedPoint& top = TopOf(d);
        const FixedPoint& bottom = BottomOf(d);
        if (top.y == bottom.y) e = pool.NewNull(top.x, top.y, bottom.x, bottom.y);
        else e = pool.NewLine(top.x, top.y, bottom.x, bottom.y);
    }
    if (reversed) e->winding = -1;
    return e;
}

// ---------------------------------------------------------------- queries

void EdgeList::InitQuery(DistanceQuery& q) const {
    q = DistanceQuery{};
    if (!fPoints.empty()) {
        q.point = fPoints[0];
    } else {
        // Nearest leaves the query untouched for an empty outline, so these greatest distances are
        // what callers go on seeing.
        q.dx = q.dy = q.distance = INT32_MAX;
    }
}

void EdgeList::TestSegment(const FixedPoint& p, DistanceQuery& q, int32_t i) const {
    const uint32_t d = fDescriptors[size_t(i)];
    const FixedPoint T = TopOf(d), B = BottomOf(d);
    const int64_t best = q.distance;
    // The gap between p and the segment's rows: for rows 10 to 20 and p at 50 it is |50 - 15| - 5
    // = 30, and it is zero or less between them. A gap that already reaches the best distance
    // rules the segment out before the costly nearest point.
    const int64_t ey = std::llabs(int64_t(p.y) - ((int64_t(T.y) + B.y) >> 1)) - ((int64_t(B.y) - T.y + 1) >> 1);
    if (ey >= best) return;
    const int64_t ex = std::llabs(int64_t(p.x) - ((int64_t(T.x) + B.x) >> 1)) - ((std::llabs(int64_t(T.x) - B.x) + 1) >> 1);
    if (ex >= best) return;
    // ex and ey never exceed the gaps to the segment's box, and a piece
    // monotone in x and y lies in that box: with the point off both sides
    // and the corner farther than the best distance (and the rounding of
    // the nearest point's vector), the segment cannot come nearer.
    if (ex > 0 && ey > 0 && double(ex) * double(ex) + double(ey) * double(ey) >= (double(best) + 4.0) * (double(best) + 4.0))
        return;
    Fract t;
    FixedPoint v;
    const uint32_t k = d & kDescIndexMask;
    if (d & kDescCurve) NearestOnQuadratic({fPoints[k], fPoints[k + 1], fPoints[k + 2]}, p, t, v);
    else NearestOnSegment(fPoints[k], fPoints[k + 1], p, t, v);
    // The half rounds the length to the nearest integer, and lengths beyond 32 bits are held at
    // INT32_MAX.
    const double h = std::hypot(double(v.x), double(v.y)) + 0.5;
    const int32_t dist = h >= double(INT32_MAX) ? INT32_MAX : int32_t(h);
    // On equal distances the segment tested first stays.
    if (dist < q.distance) {
        q.distance = dist;
        q.t = t;
        q.dx = v.x;
        q.dy = v.y;
        q.segment = i;
    }
}

bool EdgeList::Nearest(const FixedPoint& p, DistanceQuery& q) const {
    // Without segments the distance goes to the first point. The false result tells Distance that
    // there is no inside to test.
    if (fDescriptors.empty()) {
        if (fPoints.empty()) return false;
        const int64_t dx = int64_t(fPoints[0].x) - p.x, dy = int64_t(fPoints[0].y) - p.y;
        q.dx = int32_t(std::clamp<int64_t>(dx, INT32_MIN, INT32_MAX));
        q.dy = int32_t(std::clamp<int64_t>(dy, INT32_MIN, INT32_MAX));
        const double h = std::hypot(double(dx), double(dy)) + 0.5;
        q.distance = h >= double(INT32_MAX) ? INT32_MAX : int32_t(h);
        return false;
    }
    q.distance = INT32_MAX;
    q.point = p;
    const int32_t n = int32_t(fDescriptors.size());
    // Begins with the segment that was nearest last time. For points close together this gives a
    // small distance at once, and TestSegment can then reject others by their boxes. The two loops
    // cover the list from start to its end and back to 0; the clamp keeps an old index in range.
    const int32_t start = std::clamp(q.segment, 0, n - 1);
    for (int32_t i = start; i < n; ++i) TestSegment(p, q, i);
    for (int32_t i = start - 1; i >= 0; --i) TestSegment(p, q, i);
    return true;
}

Fixed EdgeList::Distance(const FixedPoint& p, DistanceQuery& q) const {
    // A stored answer serves here only when its sign was worked out; after UnsignedDistance it is
    // computed again.
    if (p == q.point && q.sided) return q.distance;
    if (Nearest(p, q)) IsInside(p, q);
    q.sided = true;
    return q.distance;
}

Fixed EdgeList::UnsignedDistance(const FixedPoint& p, DistanceQuery& q) const {
    if (p == q.point) return q.distance < 0 ? -q.distance : q.distance;
    Nearest(p, q);
    q.sided = false;
    return q.distance;
}

// Counts the segments met at or to the left of p, each with its direction. It expects the unsigned
// distance from Nearest, since it negates q.distance for a point inside and a second call would
// undo that.
bool EdgeList::IsInside(const FixedPoint& p, DistanceQuery& q) const {
    struct Vertex {
        Fixed x;
        bool bottom;
        bool reversed;
    };
    // Vertices met exactly at p's height; few per query, so a small fixed
    // list on the stack with a heap spill.
    Vertex local[16];
    std::vector<Vertex> spill;
    int32_t count = 0;
    auto at = [&](int32_t i) -> Vertex& { return i < 16 ? local[i] : spill[size_t(i - 16)]; };
    auto removeAt = [&](int32_t i) {
        for (int32_t j = i; j + 1 < count; ++j) at(j) = at(j + 1);
        --count;
        if (count >= 16) spill.pop_back();
    };
    int32_t crossings = 0;
    // A vertex at p's height belongs to two segments. One ending and one starting there in the
    // same direction pass through and count once; two ending or two starting there form a tip and
    // cancel out. For (0, 0) to (0, 10) to (0, 20) and p = (5, 10), the first segment's bottom
    // pairs with the second's top and adds 1.
    auto pairVertex = [&](const Vertex& e) {
        for (int32_t i = 0; i < count; ++i) {
            const Vertex& s = at(i);
            if (s.x != e.x) continue;
            if (s.bottom != e.bottom && s.reversed == e.reversed) {
                removeAt(i);
                crossings += e.reversed ? -1 : 1;
                return;
            }
            if (s.bottom == e.bottom) {
                removeAt(i);
                return;
            }
        }
        if (count < 16) local[count] = e;
        else spill.push_back(e);
        ++count;
    };
    for (const uint32_t d : fDescriptors) {
        const FixedPoint T = TopOf(d), B = BottomOf(d);
        if (!(T.y <= p.y && p.y <= B.y)) continue;
        const bool reversed = (d & kDescReversed) != 0;
        const int32_t w = reversed ? -1 : 1;
        if (T.y < p.y && p.y < B.y) {
            // A monotone piece with both ends on one side of p lies wholly on that side, so the
            // crossing is computed just for those that reach across.
            if (T.x < p.x && B.x < p.x) {
                crossings += w;
            } else if (T.x > p.x && B.x > p.x) {
            } else {
                const uint32_t k = d & kDescIndexMask;
                Fixed x;
                if (d & kDescCurve) {
                    const FixedPoint& P0 = fPoints[k];
                    const FixedPoint& P1 = fPoints[k + 1];
                    const FixedPoint& P2 = fPoints[k + 2];
                    // Subtracting p.y turns the height of p into zero, and the root is the
                    // parameter where the curve passes it.
                    const Fract s = ParamAtZero(P0.y - p.y, P1.y - p.y, P2.y - p.y);
                    x = EvalQuadratic1D(s, P0.x, P1.x, P2.x);
                } else {
                    // From (0, 0) to (10, 20) at height 10 this gives 0 + 10 * 10 / 20 = 5. The
                    // product is kept wide until it is divided.
                    x = T.x + WideDivide(WideMultiply(B.x - T.x, p.y - T.y), B.y - T.y);
                }
                if (x <= p.x) crossings += w;
            }
        } else if (T.y != B.y) {
            // Vertices to the right of p do not matter, and horizontal segments take no part in
            // the pairing.
            if (p.y == T.y && T.x <= p.x) pairVertex({T.x, false, reversed});
            else if (p.y == B.y && B.x <= p.x) pairVertex({B.x, true, reversed});
        }
    }
    // Rule 0 fills where the winding is nonzero, other values where the count is odd. The signs do
    // not disturb that parity: 1 - 1 and 1 + 1 are both even.
    const bool inside = fFillRule == 0 ? crossings != 0 : (crossings & 1) != 0;
    if (inside) q.distance = -q.distance;
    return inside;
}

FixedAngle EdgeList::NormalAngle(const FixedPoint& p, DistanceQuery& q) const {
    Distance(p, q);
    // Inside, the vector to the nearest point is turned round, so that the angle agrees on both
    // sides of the outline. A zero vector means p is on the outline, and the normal of the nearest
    // segment is used instead.
    if (q.dx != 0 || q.dy != 0) return q.distance > 0 ? FixedAtan2(q.dx, q.dy) : FixedAtan2(-q.dx, -q.dy);
    if (fDescriptors.empty()) return 0;
    const uint32_t d = fDescriptors[size_t(q.segment)];
    const uint32_t k = d & kDescIndexMask;
    FixedPoint n;
    if (d & kDescCurve) {
        QuadraticNormals({fPoints[k], fPoints[k + 1], fPoints[k + 2]}, 1, &q.t, &n);
    } else {
        // The segment's direction turned by a quarter: (3, 0) gives (0, 3).
        n = {-(fPoints[k + 1].y - fPoints[k].y), fPoints[k + 1].x - fPoints[k].x};
    }
    FixedAngle a = FixedAtan2(n.x, n.y);
    // The first descriptor is the topmost segment, and its direction stands for the way the
    // outline runs; one of the two ways needs the normal turned round. Subtracting from positive
    // angles and adding to the others keeps the result within half a turn of 0.
    if (!(fDescriptors[0] & kDescReversed)) a = a > 0 ? a - kAngleHalfTurn : a + kAngleHalfTurn;
    return a;
}

KIV_END_DEPTH
