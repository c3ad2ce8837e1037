/*
 * Turns packed outlines into new ones: bands around a path, single shifted contours, dash pieces,
 * or areas swept by a slanted nib. Contours are walked one by one through an iterator, the results
 * gather in one VectorPath, and that is packed at the end. A side is built segment by segment from
 * unit normals and, for a positive distance, lies to the right of the travel, so the left side is
 * reached by walking the contour backwards. For an open contour the forward side has to come
 * first, since the backward side carries on in the VectorPath's current contour and so closes the
 * band.
 */
#include "vector/Stroker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "vector/EdgeList.h"

KIV_BEGIN_DEPTH

namespace {

FixedPoint Scale(Fixed a, const FixedPoint& n) { return {FractMultiply(a, n.x), FractMultiply(a, n.y)}; }
FixedPoint Add(const FixedPoint& p, const FixedPoint& q) { return {p.x + q.x, p.y + q.y}; }

int32_t SquareRootOf(__int128 v) {
    if (v < 0) return 0;
    // The root of 2^62 is 2^31, one more than an int32_t holds, so such values saturate before the
    // 64-bit root is taken.
    const __int128 cap = (__int128(1) << 62);
    if (v >= cap) return INT32_MAX;
    return WideSquareRoot(Wide::From(int64_t(v)));
}

// tan of half the angle between the unit vectors n1 and n2 (Fixed), from
// their half sum.
Fixed HalfTurnTangent(int64_t h, int64_t k, const FixedPoint& n) {
    // The half sum is as long as the cosine of half the angle, and its distance from n is the
    // sine, so their quotient is the tangent. For normals (1, 0) and (0, 1) both are 0.7071 and
    // the result is 1.0, or 0x10000.
    const int32_t s = SquareRootOf(__int128(h) * h + __int128(k) * k);
    const int32_t d = SquareRootOf(__int128(h - n.x) * (h - n.x) + __int128(k - n.y) * (k - n.y));
    return FixedDivide(d >> 1, s >> 1);
}

PackedPath PackPath(VectorPath& path) {
    // Called without a buffer, PackAll yields the size in bytes; the second call writes the words.
    // An empty path becomes the single word 0, a contour count of zero, so word 0 of the result
    // can be read in either case.
    const int32_t bytes = path.PackAll(nullptr);
    if (bytes <= 0) return PackedPath{0};
    PackedPath out(size_t(bytes) / 4);
    path.PackAll(out.data());
    return out;
}

bool IsLine(int32_t kind) { return kind == kSegmentLine; }
FixedPoint EndOf(const Segment& s, int32_t kind) { return IsLine(kind) ? s.p1 : s.p2; }

}  // namespace

FixedPoint SegmentNormal(const FixedPoint& p, const FixedPoint& q, int32_t* length) {
    const int32_t dx = q.x - p.x, dy = q.y - p.y;
    const int32_t len = int32_t(std::hypot(double(dx), double(dy)) + 0.5);
    if (length) *length = len;
    // The travel (dx, dy) is turned by a quarter to (-dy, dx) and divided by its length: travel by
    // (3, 4) pixels has length 5 and gives (-0.8, 0.6).
    if (uint32_t(len) >= 64u) return {-FractDivide(dy, len), FractDivide(dx, len)};
    if (std::abs(dx) < std::abs(dy)) return {0, dy > 0 ? kFractOne : -kFractOne};
    return {dx > 0 ? kFractOne : -kFractOne, 0};
}

// The rectangle is written even when the result is false. True means only that the points differ:
// a level or upright segment still gives a rectangle without height or width.
bool BoundsOfTwoPoints(const FixedPoint& p, const FixedPoint& q, FixedRect& out) {
    out = {std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
    return !(p == q);
}

bool OffsetControlPoint(const FixedPoint& nStart, const FixedPoint& nEnd, Fixed a, FixedPoint& out) {
    const int64_t h = (int64_t(nStart.x) + nEnd.x + 1) >> 1, k = (int64_t(nStart.y) + nEnd.y + 1) >> 1;
    const Fixed t = HalfTurnTangent(h, k, nStart);
    // 0x140000 is 20.0. Past that the two offset legs cross too far off to serve as a control
    // point, and out is left unwritten.
    if (t >= 0x140000) return false;
    // The sign of the cross product tells which way the curve bends, and picking the normal by it
    // lets one formula serve both bends. With nStart (0, 1) and nEnd (-1, 0) the end normal is
    // used, t is 1.0 and out is (-a, a), where the offset legs cross.
    const bool useEnd = nStart == nEnd || FractMultiply(nEnd.x, nStart.y) - FractMultiply(nStart.x, nEnd.y) < 0;
    const FixedPoint n = useEnd ? nEnd : nStart;
    const FixedPoint an = Scale(a, n);
    out = {an.x + FixedMultiply(t, an.y), an.y + FixedMultiply(t, -an.x)};
    return true;
}

// Valid only at a corner that turns away from the offset side, because the tip is found by going
// back from the current leg's offset start by a * t. With normals (0, 1) then (1, 0) the tip is p
// + (a, a). At or past the limit nothing is touched, and the caller's plain line to the next start
// makes a bevel.
bool AddMiterJoin(VectorPath& out, const FixedPoint& nPrev, const FixedPoint& nCur, const FixedPoint& p, Fixed a,
                  Fixed limit, bool previousIsCurve, bool currentIsCurve) {
    const int64_t h = (nCur.x >> 1) + (nPrev.x >> 1), k = (nPrev.y >> 1) + (nCur.y >> 1);
    const Fixed t = HalfTurnTangent(h, k, nCur);
    if (t >= limit) return false;
    const FixedPoint an = Scale(a, nCur);
    const FixedPoint q{p.x + an.x - FixedMultiply(t, an.y), p.y + an.y + FixedMultiply(t, an.x)};
    PathContour* c = out.Current();
    // A line before the corner is simply lengthened to the tip. A curve has to keep its own end
    // point, so the tip is added after it.
    if (previousIsCurve) c->LineTo(q.x, q.y);
    else c->SetLastPoint(q.x, q.y);
    // The start of a straight leg lies between the tip and the leg's end, so the line the caller
    // draws to it next would add nothing.
    if (!currentIsCurve) c->skipNextLine = true;
    return true;
}

// The current contour must already stand at the offset start of q, because only control and end
// points are written. A piece whose offset is not close enough is split in two, and the halves are
// handled in order of travel.
void AddOffsetQuadratic(VectorPath& out, const QuadPiece& q, Fixed a) {
    struct Entry {
        QuadPiece piece;
        FixedPoint nStart, nEnd, sOff, eOff;
        int32_t depth;
    };
    // The second half replaces its parent and the first goes on top, so pieces come out from start
    // to end. A piece in the third slot is written without a further split, and so is one at depth
    // 4, which limits a curve to 11 pieces.
    Entry stack[3];
    int32_t top = 0;
    {
        Entry& e = stack[0];
        e.piece = q;
        e.nStart = SegmentNormal(q.p0, q.p1);
        e.nEnd = SegmentNormal(q.p1, q.p2);
        e.sOff = Add(q.p0, Scale(a, e.nStart));
        e.eOff = Add(q.p2, Scale(a, e.nEnd));
        e.depth = 0;
    }
    PathContour* c = out.Current();
    while (top >= 0) {
        Entry& e = stack[top];
        const QuadPiece& p = e.piece;
        const Fract t = ControlRatio(p);
        auto lerp = [t](const FixedPoint& u, const FixedPoint& v) {
            return FixedPoint{u.x + FractMultiply(t, v.x - u.x), u.y + FractMultiply(t, v.y - u.y)};
        };
        // Repeated interpolation at t gives the point B on the curve, and cA and cB become the
        // control points of the two halves.
        const FixedPoint cA = lerp(p.p0, p.p1), cB = lerp(p.p1, p.p2), B = lerp(cA, cB);
        FixedPoint nt;
        QuadraticNormals(p, 1, &t, &nt);
        const FixedPoint o = Scale(a, nt);
        const FixedPoint onCurve = Add(B, o);
        FixedPoint k;
        FixedPoint rel;
        if (OffsetControlPoint(e.nStart, e.nEnd, a, rel)) k = Add(p.p1, rel);
        else k = onCurve;
        // The candidate is tested at t against the true offset point there. With a pen distance of
        // 8 pixels, either axis may be off by 1 pixel.
        const FixedPoint ev = EvalQuadratic({e.sOff, k, e.eOff}, t);
        const int32_t tol = a >> 3;
        const bool close = std::abs(ev.x - onCurve.x) <= tol && std::abs(ev.y - onCurve.y) <= tol;
        if (close || top >= 2 || e.depth >= 4) {
            c->OffCurveTo(k.x, k.y);
            c->LineTo(e.eOff.x, e.eOff.y);
            --top;
            continue;
        }
        // The first half has to be taken from e before e is overwritten with the second. Both
        // share onCurve and nt, so they meet without a gap.
        Entry first;
        first.piece = {p.p0, cA, B};
        first.nStart = e.nStart;
        first.nEnd = nt;
        first.sOff = e.sOff;
        first.eOff = onCurve;
        first.depth = e.depth + 1;
        e.piece = {B, cB, p.p2};
        e.nStart = nt;
        e.sOff = onCurve;
        e.depth += 1;
        stack[++top] = first;
    }
}

namespace {
// Where the offset lines of two legs with unit normals n1, n2 cross, near
// the corner p: p + a (n1 + n2) / (1 + n1 . n2).
bool InnerCrossing(const FixedPoint& p, const FixedPoint& n1, const FixedPoint& n2, Fixed a, FixedPoint& q) {
    const double x1 = n1.x / 1073741824.0, y1 = n1.y / 1073741824.0, x2 = n2.x / 1073741824.0, y2 = n2.y / 1073741824.0;
    const double k = 1.0 + x1 * x2 + y1 * y2;
    // For legs that double back, n1 . n2 nears -1 and k nears 0: the offset lines are almost
    // parallel and have no usable crossing. At a right angle k is 1 and q is simply p + a (n1 +
    // n2).
    if (!(k > 1e-6)) return false;
    q = {DoubleToFixed(p.x / 65536.0 + a / 65536.0 * (x1 + x2) / k),
         DoubleToFixed(p.y / 65536.0 + a / 65536.0 * (y1 + y2) / k)};
    return true;
}
}  // namespace

// Walks the contour once, drawing each segment shifted by its normal and joining it to the one
// before, then closes the ring or caps the open end. False means that no segment was usable and
// out is unchanged.
bool AddOffsetSide(VectorPath& out, ContourIterator& it, Fixed a, const StrokeStyle& style, bool backwards,
                   bool closed, bool trimInnerCorners) {
    const FixedPoint s = it.Begin(backwards);
    if (!closed) {
        FixedPoint last;
        it.GetPoints(backwards ? 1 : it.RawCount(), 1, &last);
        // An open contour whose ends lie less than 15 units of 1/65536 pixel apart on both axes is
        // treated as a ring, so it gets a join there instead of caps.
        if (std::abs(int64_t(last.x) - s.x) < 15 && std::abs(int64_t(last.y) - s.y) < 15) closed = true;
    }
    bool any = false;
    FixedPoint nFirst{}, nPrev{};
    bool firstIsCurve = false, prevIsCurve = false;
    Segment seg;
    int32_t kind = kSegmentLine;
    FixedPoint lastEnd = s;
    do {
        kind = it.Next(seg);
        const bool accepted =
            IsLine(kind) ? !(seg.p0 == seg.p1) : IsSmoothQuadratic(1, {seg.p0, seg.p1, seg.p2});
        // Degenerate segments have no usable normal. Skipping them leaves nPrev alone, so the join
        // is made between the usable neighbours, and continue still runs the AtEnd test.
        if (!accepted) continue;
        const FixedPoint n = SegmentNormal(seg.p0, seg.p1);
        const FixedPoint v = Scale(a, n);
        const FixedPoint start = Add(seg.p0, v);
        bool isCurve = !IsLine(kind);
        if (!any) {
            // Going on in the current contour links the backward side to the forward one. For butt
            // caps this line is itself the cap.
            if (!closed && backwards && out.Current()) out.Current()->LineTo(start.x, start.y);
            else out.MoveTo(start.x, start.y);
            nFirst = n;
            firstIsCurve = isCurve;
        } else {
            // Not negative means that the path turns away from the offset side, which leaves a gap
            // to fill. With nPrev (0, 1) and n (1, 0) the value is 1. An exact reversal gives 0
            // and is joined as well.
            if (!(nPrev == n) && FractMultiply(nPrev.y, n.x) - FractMultiply(nPrev.x, n.y) >= 0) {
                if (style.join == 0) AddMiterJoin(out, nPrev, n, seg.p0, a, style.miterLimit, prevIsCurve, isCurve);
                else if (style.join == 1) out.Current()->ArcTo(start.x, start.y, seg.p0, true);
            } else if (trimInnerCorners && !(nPrev == n) && !prevIsCurve && !isCurve) {
                FixedPoint q;
                if (InnerCrossing(seg.p0, nPrev, n, a, q)) {
                    out.Current()->SetLastPoint(q.x, q.y);
                    out.Current()->skipNextLine = true;
                }
            }
            out.Current()->LineTo(start.x, start.y);
        }
        if (IsLine(kind)) {
            const FixedPoint e = Add(seg.p1, v);
            out.Current()->LineTo(e.x, e.y);
            nPrev = n;
        } else {
            FixedPoint control = seg.p1;
            // A quadratic that does not really bend is drawn as a straight leg, and isCurve is
            // cleared so that the next join may move its end point.
            if (IsCurve(seg.p0, control, seg.p2)) {
                AddOffsetQuadratic(out, {seg.p0, seg.p1, seg.p2}, a);
                nPrev = SegmentNormal(seg.p1, seg.p2);
            } else {
                const FixedPoint e = Add(seg.p2, v);
                out.Current()->LineTo(e.x, e.y);
                nPrev = n;
                isCurve = false;
            }
        }
        prevIsCurve = isCurve;
        lastEnd = EndOf(seg, kind);
        any = true;
    } while (!it.AtEnd());
    if (!any) return false;
    if (closed) {
        const bool outer = FractMultiply(nPrev.y, nFirst.x) - FractMultiply(nPrev.x, nFirst.y) >= 0;
        // The corner at s has no later segment to trim it, so the last and the first point are
        // both moved to the crossing.
        if (trimInnerCorners && !outer && !(nPrev == nFirst) && !prevIsCurve && !firstIsCurve) {
            FixedPoint q;
            if (InnerCrossing(s, nPrev, nFirst, a, q)) {
                PathContour* c = out.Current();
                c->SetLastPoint(q.x, q.y);
                c->SetFirstPoint(q.x, q.y);
            }
            return true;
        }
        if (style.join != 2 && !(nPrev == nFirst) &&
            FractMultiply(nPrev.y, nFirst.x) - FractMultiply(nPrev.x, nFirst.y) >= 0) {
            PathContour* c = out.Current();
            if (style.join == 1) {
                const FixedPoint e = Add(s, Scale(a, nFirst));
                c->ArcTo(e.x, e.y, s, true);
            } else if (style.join == 0 &&
                       AddMiterJoin(out, nPrev, nFirst, s, a, style.miterLimit, prevIsCurve, firstIsCurve)) {
                // The flag set by AddMiterJoin has no following line in this ring to apply to, and
                // left on it would swallow the closing line drawn below.
                c->skipNextLine = false;
                FixedPoint p;
                if (prevIsCurve || firstIsCurve) {
                    c->GetPoints(1, 1, &p);
                    c->LineTo(p.x, p.y);
                } else {
                    // Between two straight legs the first point moves onto the tip, so the ring
                    // closes there. Next to a curve the first point has to stay, and a line leads
                    // back to it.
                    c->GetPoints(-1, 1, &p);
                    c->SetFirstPoint(p.x, p.y);
                }
            }
        }
        return true;
    }
    const FixedPoint m = lastEnd;
    const FixedPoint v = Scale(a, nPrev);
    // A quarter turn of v gives the direction of travel, still of length a: v = (0, a) gives t =
    // (a, 0).
    const FixedPoint t{v.y, -v.x};
    PathContour* c = out.Current();
    const bool oneSided = style.placement != 0;
    // The caller passes half the width when stroking both sides and the full width for one side,
    // so both forms reach out by half the width. For a 10 pixel pen, t is 5 long in the first case
    // and t / 2 is 5 in the second.
    if (style.cap == 1) {
        if (!oneSided) c->ArcTo(m.x - v.x, m.y - v.y, m, true);
        else c->ArcTo(m.x, m.y, {m.x + (v.x >> 1), m.y + (v.y >> 1)}, true);
    } else if (style.cap == 2) {
        if (!oneSided) {
            c->LineTo(m.x + v.x + t.x, m.y + v.y + t.y);
            c->LineTo(m.x - v.x + t.x, m.y - v.y + t.y);
        } else {
            c->LineTo(m.x + v.x + (t.x >> 1), m.y + v.y + (t.y >> 1));
            c->LineTo(m.x + (t.x >> 1), m.y + (t.y >> 1));
        }
    }
    return true;
}

// Copies the contour itself as the inner edge of a one-sided band. Its cap runs from the end m to
// m - v, which is where the offset side lies, because that side is walked in the opposite
// direction.
bool AddTracedSide(VectorPath& out, ContourIterator& it, Fixed a, const StrokeStyle& style, bool backwards,
                   bool closed) {
    const FixedPoint s = it.Begin(backwards);
    if (!closed && backwards && out.Current()) out.Current()->LineTo(s.x, s.y);
    else out.MoveTo(s.x, s.y);
    Segment seg;
    int32_t kind = kSegmentLine;
    do {
        kind = it.Next(seg);
        if (IsLine(kind)) out.Current()->LineTo(seg.p1.x, seg.p1.y);
        else out.Current()->QuadTo(seg.p1.x, seg.p1.y, seg.p2.x, seg.p2.y);
    } while (!it.AtEnd());
    if (closed || style.cap == 0) return true;
    const FixedPoint m = EndOf(seg, kind);
    const FixedPoint n = IsLine(kind) ? SegmentNormal(seg.p0, seg.p1) : SegmentNormal(seg.p1, seg.p2);
    const FixedPoint v = Scale(a, n);
    PathContour* c = out.Current();
    if (style.cap == 1) {
        c->ArcTo(m.x - v.x, m.y - v.y, {m.x - v.x / 2, m.y - v.y / 2}, true);
    } else {
        // q lies half the width beyond the end along the travel. For a = 10 pixels and travel to
        // the right, the cap goes through m + (5, 0) and m + (5, -10).
        const FixedPoint q{m.x + (v.y >> 1), m.y + ((-v.x) >> 1)};
        c->LineTo(q.x, q.y);
        c->LineTo(q.x - v.x, q.y - v.y);
    }
    return true;
}

PackedPath StrokeOutline(const uint32_t* path, const uint32_t* orientationOutline, Fixed w, const StrokeStyle& style,
                         bool closed) {
    PathIterator pi(path, nullptr, closed);
    int32_t side = style.placement;
    // With a positive orientation the outside lies to the left of the travel, so 1 and 2 change
    // places. A separate orientation outline lets a path take its sense of outside from another
    // one.
    if (side != 0 && PackedPathOrientation(orientationOutline ? orientationOutline : path) > 0) side = 3 - side;
    VectorPath out;
    bool produced = false;
    const int32_t count = pi.GetContourCount();
    for (int32_t k = 1; k <= count; ++k) {
        std::unique_ptr<ContourIterator> it = pi.NewContourIterator(k);
        if (!it) throw std::bad_alloc();
        if (it->Count() > 1) {
            bool made = false;
            // On closed contours the two sides become separate rings running opposite ways, so
            // their windings cancel inside the inner one and only the band is filled.
            if (side == 1) {
                made |= AddOffsetSide(out, *it, w, style, false, closed);
                if (made) made |= AddTracedSide(out, *it, w, style, true, closed);
            } else if (side == 2) {
                made |= AddTracedSide(out, *it, w, style, false, closed);
                made |= AddOffsetSide(out, *it, w, style, true, closed);
            } else {
                const Fixed h = w / 2;
                made |= AddOffsetSide(out, *it, h, style, false, closed);
                if (made) made |= AddOffsetSide(out, *it, h, style, true, closed);
            }
            produced |= made;
        } else if (it->Count() == 1) {
            FixedPoint p;
            it->GetPoints(1, 1, &p);
            const Fixed h = w >> 1;
            // A lone point has no direction, so the mark is centred on it whatever the placement:
            // a disc of two half circles, a square, or for butt caps a line down and back that
            // encloses no area.
            PathContour& c = out.MoveTo(p.x, p.y - h);
            if (style.cap == 1) {
                c.ArcTo(p.x, p.y + h, p, true);
                c.ArcTo(p.x, p.y - h, p, true);
            } else if (style.cap == 2) {
                c.LineTo(p.x + h, p.y - h);
                c.LineTo(p.x + h, p.y + h);
                c.LineTo(p.x - h, p.y + h);
                c.LineTo(p.x - h, p.y - h);
            } else {
                c.LineTo(p.x, p.y + h);
                c.LineTo(p.x, p.y - h);
            }
            produced = true;
        }
    }
    return produced ? PackPath(out) : PackedPath{0};
}

PackedPath StrokePath(const uint32_t* path, const uint32_t* orientationOutline, Fixed width, const StrokeStyle& style,
                      bool closed) {
    // Placement 3 has to branch off here: StrokeOutline would take it for a stroke on both sides.
    if (style.placement == 3) return AngledPenOutline(path, width, style, closed);
    return StrokeOutline(path, orientationOutline, width, style, closed);
}

PackedPath OffsetOutline(const uint32_t* path, Fixed a, const StrokeStyle& style) {
    PathIterator pi(path, nullptr, true);
    int32_t side = style.placement;
    // One orientation serves the whole path, so a hole that runs against the outer contour shrinks
    // when the outer one grows. Placement is expected to be 1 or 2.
    if (PackedPathOrientation(path) > 0) side = 3 - side;
    VectorPath out;
    bool produced = false;
    const int32_t count = pi.GetContourCount();
    for (int32_t k = 1; k <= count; ++k) {
        std::unique_ptr<ContourIterator> it = pi.NewContourIterator(k);
        if (!it) throw std::bad_alloc();
        if (it->Count() > 1) produced |= AddOffsetSide(out, *it, a, style, side == 2, true, true);
    }
    return produced ? PackPath(out) : PackedPath{0};
}

// ---------------------------------------------------------------- dashes

bool DashesAdvance(const DashPattern& pattern) {
    for (const double l : pattern.lengths)
        if (l > 0.0) return true;
    return false;
}

// Needs at least one finite positive length, since the loops move on only by using up lengths. The
// state on, e and b lives outside the contour loop, so the pattern carries on from one contour to
// the next.
void AddDashes(VectorPath& out, const uint32_t* path, bool closed, const DashPattern& pattern) {
    const size_t n = pattern.lengths.size();
    std::vector<double> L(n);
    double period = 0.0;
    for (size_t i = 0; i < n; ++i) {
        L[i] = std::isfinite(pattern.lengths[i]) ? std::max(pattern.lengths[i], 0.0) : 0.0;
        period += L[i];
    }
    double b = std::isfinite(pattern.phase) && pattern.phase > 0.0 ? pattern.phase : 0.0;
    // Whole periods of the pattern (two when the count is odd, so that the
    // drawn and skipped roles come round again) change nothing.
    if (period > 0.0) b = std::fmod(b, n % 2 ? 2.0 * period : period);
    bool on = true;
    size_t e = 0;
    // Walks the phase into the pattern. With the single length 3 and phase 4, the reduction by 6
    // keeps 4, and one step leaves b = 1 with on false: the path starts 1 pixel into a gap.
    while (b > 0.0 && b >= L[e]) {
        b -= L[e];
        on = !on;
        e = (e + 1) % n;
    }
    PathIterator pi(path, nullptr, closed);
    const int32_t count = pi.GetContourCount();
    for (int32_t k = 1; k <= count; ++k) {
        std::unique_ptr<ContourIterator> it = pi.NewContourIterator(k);
        if (!it) throw std::bad_alloc();
        if (it->Count() < 2) continue;
        double drawn = 0.0;
        it->Begin(false);
        do {
            Segment cur;
            const int32_t kind = it->Next(cur);
            double l = IsLine(kind) ? LineLength(cur.p0, cur.p1) : QuadraticLength({cur.p0, cur.p1, cur.p2});
            if (!(l > 0.0)) continue;
            while (l > 0.0) {
                // m is what is left of the current entry. A longer segment is cut there and its
                // rest goes round again; a shorter one is used whole and the entry stays open for
                // the next segment.
                const double m = L[e] - b;
                if (l > m) {
                    if (IsLine(kind)) {
                        const Fract t = int32_t(m / l * 1073741824.0 + 0.5);
                        const FixedPoint q{cur.p0.x + FractMultiply(t, cur.p1.x - cur.p0.x),
                                           cur.p0.y + FractMultiply(t, cur.p1.y - cur.p0.y)};
                        if (on) {
                            // Zero means that no dash is open in this contour, so a new one
                            // starts. Otherwise the dash goes on round the corner as one contour.
                            if (drawn == 0.0) out.MoveTo(cur.p0.x, cur.p0.y);
                            out.Current()->LineTo(q.x, q.y);
                            drawn += m;
                        }
                        cur.p0 = q;
                    } else {
                        const QuadPiece piece{cur.p0, cur.p1, cur.p2};
                        Fract t = kFractOne;
                        // Equal steps of t are not equal distances along a curve, so the parameter
                        // for the arc length m has to be looked up before splitting.
                        ArcLengthParams(piece, 1, &m, &t);
                        QuadPiece halves[2];
                        SplitAtParams(piece, 1, &t, halves);
                        if (on) {
                            if (drawn == 0.0) out.MoveTo(halves[0].p0.x, halves[0].p0.y);
                            out.Current()->QuadTo(halves[0].p1.x, halves[0].p1.y, halves[0].p2.x, halves[0].p2.y);
                            drawn += m;
                        }
                        cur = {halves[1].p0, halves[1].p1, halves[1].p2};
                    }
                    l -= m;
                    b += m;
                } else {
                    if (on) {
                        if (drawn == 0.0) out.MoveTo(cur.p0.x, cur.p0.y);
                        if (IsLine(kind)) out.Current()->LineTo(cur.p1.x, cur.p1.y);
                        else out.Current()->QuadTo(cur.p1.x, cur.p1.y, cur.p2.x, cur.p2.y);
                        drawn += l;
                    }
                    b += l;
                    l = 0.0;
                }
                if (b >= L[e]) {
                    on = !on;
                    e = (e + 1) % n;
                    drawn = 0.0;
                    b = 0.0;
                }
            }
        } while (!it->AtEnd());
    }
}

namespace {
// The outline itself, every contour read as given (no dashing).
PackedPath CopyOutline(const uint32_t* path) {
    const uint32_t count = path[0];
    const uint32_t* c = path + 1;
    // The packed form holds no total size, so the end is found by stepping over each contour.
    for (uint32_t k = 0; k < count; ++k) c += PackedContourWords(c);
    return PackedPath(path, c);
}
}  // namespace

PackedPath DashPath(const uint32_t* path, bool closed, const DashPattern& pattern) {
    if (!DashesAdvance(pattern)) return CopyOutline(path);
    VectorPath out;
    AddDashes(out, path, closed, pattern);
    return PackPath(out);
}

ContourBlock* DashPathBlock(const uint32_t* path, bool closed, const DashPattern& pattern) {
    const PackedPath p = DashPath(path, closed, pattern);
    ContourBlock* b = NewContourBlock(int32_t(p.size() * 4));
    std::copy(p.begin(), p.end(), b->Data());
    return b;
}

// ---------------------------------------------------------------- angled pen

void OrientPenPiece(QuadPiece& piece, const FixedPoint& v) {
    const FixedPoint& p0 = piece.p0;
    const FixedPoint& k = piece.p1;
    const FixedPoint& p2 = piece.p2;
    int64_t z;
    bool flip;
    // Exchanging the ends only reverses the piece. If the control point is at least as high on the
    // screen as both ends, the bend decides, reversed when v points up or is level without
    // pointing right; otherwise the side of the chord on which v lies decides.
    if (k.y <= p0.y && k.y <= p2.y) {
        z = (int64_t(k.x) - p0.x) * (int64_t(p2.y) - k.y) - (int64_t(k.y) - p0.y) * (int64_t(p2.x) - k.x);
        flip = v.y < 0 || (v.y == 0 && v.x <= 0);
    } else {
        z = (int64_t(p2.x) - p0.x) * v.y - (int64_t(p2.y) - p0.y) * v.x;
        flip = false;
    }
    int32_t sign = z >= 0 ? 1 : -1;
    if (flip) sign = -sign;
    if (sign < 0) std::swap(piece.p0, piece.p2);
}

void AddAngledPenContour(VectorPath& out, ContourIterator& it, const FixedPoint& v) {
    const int32_t len = int32_t(std::hypot(double(v.x), double(v.y)) + 0.5);
    if (len <= 0) return;
    const FixedPoint u{FractDivide(v.x, len), FractDivide(v.y, len)};
    auto f = [&](const FixedPoint& p) { return FractMultiply(p.x, u.y) - FractMultiply(p.y, u.x); };
    it.Begin(false);
    do {
        Segment seg;
        const int32_t kind = it.Next(seg);
        if (IsLine(kind)) {
            if (seg.p0 == seg.p1) continue;
            const int32_t z = FractMultiply(seg.p1.x - seg.p0.x, u.y) - FractMultiply(seg.p1.y - seg.p0.y, u.x);
            // A segment along the nib sweeps no area.
            if (z == 0) continue;
            // The ends are ordered so that every parallelogram has the same winding, and
            // overlapping ones add up instead of cancelling.
            const FixedPoint A = z < 0 ? seg.p0 : seg.p1, B = z < 0 ? seg.p1 : seg.p0;
            PathContour& c = out.MoveTo(A.x, A.y);
            c.LineTo(A.x + v.x, A.y + v.y);
            c.LineTo(B.x + v.x, B.y + v.y);
            c.LineTo(B.x, B.y);
            continue;
        }
        const QuadPiece q{seg.p0, seg.p1, seg.p2};
        if (!IsSmoothQuadratic(1, q)) continue;
        QuadPiece pieces[2];
        int32_t n = 1;
        const int32_t a = f(q.p0), b = f(q.p1), c = f(q.p2);
        if (!((b >= a && c >= b) || (b <= a && c <= b))) {
            const int64_t e = std::llabs(int64_t(a) - b), d = std::llabs(int64_t(c) - b);
            // Where the curve runs parallel to the nib its sweep would fold over itself, so it is
            // split there. For distances a = 0, b = 3, c = 2 across the nib, e is 3, d is 1 and t
            // is 0.75.
            const Fract t = e + d > 0 ? Fract(double(e) / double(e + d) * 1073741824.0 + 0.5) : 0;
            if (t > 0 && t < kFractOne) {
                SplitAtParams(q, 1, &t, pieces);
                n = 2;
            }
        }
        if (n == 1) pieces[0] = q;
        for (int32_t i = 0; i < n; ++i) {
            QuadPiece p = pieces[i];
            OrientPenPiece(p, v);
            PathContour& pc = out.MoveTo(p.p2.x, p.p2.y);
            pc.LineTo(p.p2.x + v.x, p.p2.y + v.y);
            pc.QuadTo(p.p1.x + v.x, p.p1.y + v.y, p.p0.x + v.x, p.p0.y + v.y);
            pc.LineTo(p.p0.x, p.p0.y);
            pc.QuadTo(p.p1.x, p.p1.y, p.p2.x, p.p2.y);
        }
    } while (!it.AtEnd());
}

PackedPath AngledPenOutline(const uint32_t* path, Fixed w, const StrokeStyle& style, bool closed) {
    // The miter limit field serves as the pen angle here. Cap and join are not read, as each
    // segment is swept on its own.
    const FixedPoint v = PolarToPoint({w, style.miterLimit});
    PathIterator pi(path, nullptr, closed);
    VectorPath out;
    const int32_t count = pi.GetContourCount();
    for (int32_t k = 1; k <= count; ++k) {
        std::unique_ptr<ContourIterator> it = pi.NewContourIterator(k);
        if (!it) throw std::bad_alloc();
        if (it->Count() > 1) AddAngledPenContour(out, *it, v);
    }
    return out.PackAll(nullptr) > 0 ? PackPath(out) : PackedPath{0};
}

KIV_END_DEPTH
