/*
 * Walks packed contours and yields lines and quadratic pieces, supplying the on-curve points that
 * two neighbouring control points imply. PathIterator finds a contour by stepping over the ones
 * before it; the ContourIterator it returns is driven by Begin, then Next for as long as AtEnd is
 * false. Begin chooses the start point and cursor together, and Next and AtEnd depend on that
 * pairing to close the contour exactly once. Both iterators copy the mapping but point into the
 * packed words, which must outlive them. Two further functions map a packed path in place and find
 * which way it turns.
 */
#include "vector/PathIterator.h"

#include <algorithm>
#include <climits>
#include <new>

KIV_BEGIN_DEPTH

void MidPoint(FixedPoint& a, const FixedPoint& b) {
    // The sum is taken in 64 bits so it can't overflow, and it is symmetric, so forward and
    // reverse walks get the same implied point.
    a.x = int32_t((int64_t(a.x) + b.x + 1) >> 1);
    a.y = int32_t((int64_t(a.y) + b.y + 1) >> 1);
}

ContourIterator::ContourIterator(const uint32_t* contour, const Mapping& mapping, bool closed)
    : fMapping(mapping), fType(GetMappingType(mapping)), fClosed(closed) {
    const int32_t n = std::max(int32_t(contour[0]), 0);
    fRawCount = n;
    fBits = contour + 1;
    // The flag bits fill whole words between the count and the points: 33 points need two words.
    fPoints = reinterpret_cast<const FixedPoint*>(contour + 1 + ((n + 31) >> 5));
    fCount = n;
    // A closed contour that repeats its first on-curve point at the end loses the copy, otherwise
    // the closing line would have no length. A square stored as 5 points counts 4. fCount must
    // already be set here, because IsOffCurve wraps by it.
    if (closed && n > 1 && fPoints[n - 1] == fPoints[0] && !IsOffCurve(0) && !IsOffCurve(n - 1)) fCount = n - 1;
}

bool ContourIterator::IsOffCurve(int32_t i) const {
    if (fCount <= 0) return false;
    // Indices wrap, so -1 is the last point and fCount is the first; Next and AtEnd rely on the
    // latter.
    if (i < 0) i += fCount;
    else if (i >= fCount) i %= fCount;
    // Flags run from the top bit down: point 33 is bit 0x40000000 of the second word.
    return (fBits[i >> 5] & (0x80000000u >> (i & 31))) != 0;
}

void ContourIterator::MapPoint(FixedPoint& p) const {
    if (fType == 0) return;
    if (fType != 6) {
        MapPoints(fMapping, &p, 1);
        return;
    }
    const auto& m = fMapping.m;
    // The translation is multiplied by 65536 to match the scale of the products of two fixed-point
    // numbers.
    const int64_t X = int64_t(p.x) * m[0][0] + int64_t(p.y) * m[1][0] + int64_t(m[2][0]) * 65536;
    const int64_t Y = int64_t(p.x) * m[0][1] + int64_t(p.y) * m[1][1] + int64_t(m[2][1]) * 65536;
    const int64_t W = int64_t(p.x) * m[0][2] + int64_t(p.y) * m[1][2] + int64_t(m[2][2]) * 65536;
    constexpr int32_t kLimit = 0x20000000;
    // Such a point has no finite image, so it is pushed to the limit on the side its numerator
    // points to. Only the high word is tested: a positive value below 2^32 gives 0, while any
    // negative one gives -kLimit.
    if (W <= 0) {
        auto side = [](int64_t v) {
            const int32_t hi = int32_t(uint64_t(v) >> 32);
            return hi > 0 ? kLimit : hi < 0 ? -kLimit : 0;
        };
        p = {side(X), side(Y)};
        return;
    }
    Wide w = Wide::From(W), x = Wide::From(X), y = Wide::From(Y);
    // Scales W to fit 31 bits. The numerators are shifted 30 places less, so the quotient is X *
    // 2^30 / W.
    int32_t s = std::max(WideBitScan(w) - 30, 0);
    const int32_t t = std::max(WideBitScan(x), WideBitScan(y));
    // Keeps the larger numerator within 63 bits at the cost of bits of W: with t = 50 and s = 0 it
    // would reach bit 80, so s becomes 18 and it stops at bit 62.
    if (t - s + 30 > 62) s = t - 32;
    WideShift(w, s);
    WideShift(x, s - 30);
    WideShift(y, s - 30);
    const int32_t d = int32_t(w.lo);
    p.x = std::clamp(WideDivide(x, d), -kLimit, kLimit);
    p.y = std::clamp(WideDivide(y, d), -kLimit, kLimit);
}

void ContourIterator::GetPoints(int32_t first, int32_t count, FixedPoint* out) const {
    if (count <= 0) return;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = first - 1 + i;
        // Checks against the raw count, so a dropped closing point can still be read here. An
        // index outside yields a zero point, which is then mapped like the others.
        out[i] = k >= 0 && k < fRawCount ? fPoints[k] : FixedPoint{};
    }
    if (fType != 0) {
        if (fType == 6) {
            for (int32_t i = 0; i < count; ++i) MapPoint(out[i]);
        } else {
            MapPoints(fMapping, out, count);
        }
    }
}

FixedPoint ContourIterator::Begin(bool reverse) {
    const int32_t last = fCount - 1;
    FixedPoint start;
    if (!reverse) {
        fReverse = false;
        fCursor = 0;
        // An on-curve first point is the start and is consumed. Otherwise the cursor stays at 0
        // and the start is the last point or, if that is a control too, the midpoint of both.
        if (!IsOffCurve(0)) {
            start = Mapped(0);
            fCursor = 1;
        } else if (IsOffCurve(last)) {
            start = Mapped(0);
            MidPoint(start, Mapped(last));
        } else {
            start = Mapped(last);
        }
    } else {
        fReverse = true;
        fCursor = last;
        // A closed contour with both ends on the curve starts at point 0 even in reverse, so a
        // triangle gives lines to 2, 1 and 0 and needs no extra closing step.
        if (!IsOffCurve(last) && (!fClosed || IsOffCurve(0))) {
            start = Mapped(last);
            fCursor = last - 1;
        } else {
            start = Mapped(0);
            if (IsOffCurve(last) && IsOffCurve(0)) MidPoint(start, Mapped(last));
        }
    }
    fStart = fCurrent = start;
    return start;
}

int32_t ContourIterator::Next(Segment& out) {
    if (!fReverse) {
        const int32_t i = fCursor;
        // An index equal to fCount is the closing line back to point 0.
        const FixedPoint p = Mapped(i >= fCount ? 0 : i);
        if (!IsOffCurve(i)) {
            out.p0 = fCurrent;
            out.p1 = p;
            fCursor += 1;
            fCurrent = p;
            return kSegmentLine;
        }
        FixedPoint q;
        if (i < fCount - 1) {
            q = Mapped(i + 1);
            // Two controls in a row imply an on-curve midpoint, and the second control stays for
            // the next call. An on-curve neighbour ends the piece and is consumed with it.
            if (IsOffCurve(i + 1)) MidPoint(q, p);
            else fCursor += 1;
        } else {
            // A trailing control point curves back to the start, for open contours too.
            q = fStart;
        }
        out.p0 = fCurrent;
        out.p1 = p;
        out.p2 = q;
        fCursor += 1;
        fCurrent = q;
        return kSegmentQuadratic;
    }
    const int32_t i = fCursor;
    const FixedPoint p = Mapped(i);
    if (!IsOffCurve(i)) {
        out.p0 = fCurrent;
        out.p1 = p;
        fCursor -= 1;
        fCurrent = p;
        return kSegmentLine;
    }
    // A control at index 0 takes its end from the last point, which may leave the cursor at -2;
    // AtEnd accepts any negative value.
    const int32_t n = i == 0 ? fCount - 1 : i - 1;
    FixedPoint q = Mapped(n);
    if (IsOffCurve(n)) MidPoint(q, p);
    else fCursor -= 1;
    out.p0 = fCurrent;
    out.p1 = p;
    out.p2 = q;
    fCursor -= 1;
    fCurrent = q;
    return kSegmentQuadratic;
}

bool ContourIterator::AtEnd() const {
    if (fReverse) return fCursor < 0;
    if (fCursor < fCount) return false;
    // With both ends on the curve a closed contour still owes its closing line. If either end is a
    // control, the last piece has already reached the start.
    if (fCursor == fCount && fClosed && !IsOffCurve(0) && !IsOffCurve(fCount - 1)) return false;
    return true;
}

PathIterator::PathIterator(const uint32_t* packed, const Mapping* mapping, bool closed)
    : fPacked(packed), fClosed(closed) {
    if (mapping) fMapping = *mapping;
}

std::unique_ptr<ContourIterator> PathIterator::NewContourIterator(int32_t index) const {
    if (!fPacked || index < 1 || index > GetContourCount()) return nullptr;
    const uint32_t* c = fPacked + 1;
    // Contours vary in length, so reaching one means stepping over all before it. A failed
    // allocation also returns null.
    for (int32_t k = 1; k < index; ++k) c += PackedContourWords(c);
    return std::unique_ptr<ContourIterator>(new (std::nothrow) ContourIterator(c, fMapping, fClosed));
}

void MapPackedPath(uint32_t* packed, const Mapping& m) {
    const int32_t contours = int32_t(packed[0]);
    uint32_t* c = packed + 1;
    for (int32_t k = 0; k < contours; ++k) {
        const int32_t n = int32_t(c[0]);
        if (n > 0) MapPoints(m, reinterpret_cast<FixedPoint*>(c + 1 + ((n + 31) >> 5)), n);
        c += PackedContourWords(c);
    }
}

// Judges by the turn at the topmost point over all contours, control points included. Each new
// strict minimum of y overrides the earlier result, and contours of fewer than two points are
// passed over.
int32_t PackedPathOrientation(const uint32_t* packed) {
    if (!packed) return 0;
    const int32_t contours = int32_t(packed[0]);
    const uint32_t* c = packed + 1;
    int32_t minY = INT32_MAX;
    int32_t result = 0;
    for (int32_t k = 0; k < contours; ++k, c += PackedContourWords(c)) {
        const int32_t n = int32_t(c[0]);
        if (n < 2) continue;
        const FixedPoint* pts = reinterpret_cast<const FixedPoint*>(c + 1 + ((n + 31) >> 5));
        for (int32_t i = 0; i < n; ++i) {
            const FixedPoint P = pts[i];
            if (!(P.y < minY)) continue;
            minY = P.y;
            int32_t ip = i, in = i;
            bool lost = false;
            // Steps over copies of P so that both edges have length; arriving back at i means the
            // whole contour is one point.
            do {
                ip = ip == 0 ? n - 1 : ip - 1;
            } while (ip != i && pts[ip] == P);
            do {
                in = in == n - 1 ? 0 : in + 1;
            } while (in != i && pts[in] == P);
            if (ip == i || in == i) break;  // the rest of this contour is skipped
            const FixedPoint prev = pts[ip], next = pts[in];
            // A neighbour lies higher, so the turn here doesn't decide.
            if (P.y > prev.y || P.y > next.y) continue;
            int64_t cross = 0;
            if (prev.y > P.y || next.y > P.y)
                cross = (int64_t(P.x) - prev.x) * (int64_t(next.y) - P.y) - (int64_t(P.y) - prev.y) * (int64_t(next.x) - P.x);
            if (cross > 0) {
                result = 1;
            } else if (cross < 0) {
                result = -1;
            } else if (prev.x != next.x) {
                result = prev.x < next.x ? 1 : -1;
            } else {
                // The neighbours share an x and the turn is flat, so walk outward both ways until
                // a point leaves P's x. Coming full circle leaves the earlier result standing.
                int32_t b = i, f = i;
                for (;;) {
                    b = b == 0 ? n - 1 : b - 1;
                    f = f == n - 1 ? 0 : f + 1;
                    if (b == i || f == i) {
                        lost = true;
                        break;
                    }
                    if (pts[b].x != P.x || pts[f].x != P.x) {
                        result = pts[b].x < pts[f].x ? 1 : -1;
                        break;
                    }
                }
                if (lost) break;
            }
        }
    }
    return result;
}

KIV_END_DEPTH
