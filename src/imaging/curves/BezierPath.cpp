/*
 * Evaluates, hit-tests and splits a path of cubic segments. GetSegment turns two neighbouring
 * points into polynomial coefficients, which the bounds and the hit test sample at tenths of u.
 * Changes to the points set fDirty, and HitTest refreshes the cached box before relying on it. The
 * parameter HitTest reports is in the form SplitAt takes: the segment index plus u.
 */
#include "imaging/curves/BezierPath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

KIV_BEGIN_DEPTH

namespace {

ChooserPoint Lerp(ChooserPoint a, ChooserPoint b, float u) {
    return ChooserPoint{(1.0f - u) * a.x + u * b.x, (1.0f - u) * a.y + u * b.y};
}

void Grow(float box[4], ChooserPoint p) {
    box[0] = std::min(box[0], p.x);
    box[1] = std::min(box[1], p.y);
    box[2] = std::max(box[2], p.x);
    box[3] = std::max(box[3], p.y);
}

// The comparison is exact, so a handle a hair away from its point does not make a corner. Other
// flag bits are kept.
void UpdateCorner(BezierPoint& p) {
    const bool corner = p.inX == p.x && p.inY == p.y && p.outX == p.x && p.outY == p.y;
    p.flags = corner ? (p.flags | kBezierCorner) : (p.flags & ~kBezierCorner);
}

}  // namespace

ChooserPoint BezierSegment::At(float u) const {
    return ChooserPoint{((a.x * u + b.x) * u + c.x) * u + d.x, ((a.y * u + b.y) * u + c.y) * u + d.y};
}

// The box encloses samples, not the true extremes, so a curve may bulge slightly past it between
// two of them. steps must be at least 1, as it is a divisor.
void BezierSegment::Bounds(int32_t steps, float box[4]) const {
    box[0] = box[1] = FLT_MAX;
    box[2] = box[3] = -FLT_MAX;
    for (int32_t k = 0; k <= steps; ++k) Grow(box, At(float(k) / float(steps)));
}

float BezierSegment::ClosestParameter(ChooserPoint p) const {
    auto distance = [&](float u) {
        const ChooserPoint q = At(u);
        return std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y));
    };
    // The first pass scans the whole segment in tenths; later ones scan one old step either side
    // of the best u with a step ten times finer. A best of 0.3 is followed by 0.2 to 0.4 in
    // hundredths, and the fifth pass steps by 0.00001.
    float best = 0.0f, bestDistance = FLT_MAX, lo = 0.0f, hi = 1.0f, step = 0.1f;
    for (int pass = 0; pass < 5; ++pass) {
        for (float u = lo; u <= hi; u += step) {
            const float d = distance(u);
            if (d < bestDistance) {
                bestDistance = d;
                best = u;
            }
        }
        // The window uses the old step, so it has to be set before the step shrinks.
        lo = std::max(best - step, 0.0f);
        hi = std::min(best + step, 1.0f);
        step *= 0.1f;
    }
    return best;
}

void BezierPath::AppendPoint(const BezierPoint& point) {
    fPoints.push_back(point);
    fDirty = true;
}

// Four points make three segments, or four when closed, the last one leading back to point 0.
int32_t BezierPath::GetSegmentCount() const {
    const auto n = int32_t(fPoints.size());
    if (n < 2) return 0;
    return fClosed ? n : n - 1;
}

BezierSegment BezierPath::GetSegment(int32_t i) const {
    BezierSegment s;
    s.start = fPoints[size_t(i)];
    s.end = fPoints[size_t(i + 1 < int32_t(fPoints.size()) ? i + 1 : 0)];
    const ChooserPoint p0{s.start.x, s.start.y}, p1{s.start.outX, s.start.outY};
    const ChooserPoint p2{s.end.inX, s.end.inY}, p3{s.end.x, s.end.y};
    // The four coefficients add up to p3, so u = 1 lands on the end point, as u = 0 lands on p0.
    s.a = ChooserPoint{3 * p1.x - p0.x - 3 * p2.x + p3.x, 3 * p1.y - p0.y - 3 * p2.y + p3.y};
    s.b = ChooserPoint{3 * p0.x - 6 * p1.x + 3 * p2.x, 3 * p0.y - 6 * p1.y + 3 * p2.y};
    s.c = ChooserPoint{3 * p1.x - 3 * p0.x, 3 * p1.y - 3 * p0.y};
    s.d = p0;
    return s;
}

// With no points the box stays inverted, with its minimum above its maximum, so HitTest turns down
// every position.
void BezierPath::UpdateBounds() {
    fDirty = false;
    if (fPoints.size() == 1) {
        fBounds[0] = fBounds[2] = fPoints[0].x;
        fBounds[1] = fBounds[3] = fPoints[0].y;
        return;
    }
    fBounds[0] = fBounds[1] = FLT_MAX;
    fBounds[2] = fBounds[3] = -FLT_MAX;
    for (int32_t i = 0; i < GetSegmentCount(); ++i) {
        const BezierSegment s = GetSegment(i);
        for (int32_t k = 0; k < 10; ++k) Grow(fBounds, s.At(float(k) * 0.1f));
    }
}

// Answers with the first segment in path order that lies within tolerance, which need not be the
// nearest.
bool BezierPath::HitTest(ChooserPoint p, ChooserPoint t, float* parameter) {
    if (fDirty) UpdateBounds();
    if (p.x < fBounds[0] - t.x || p.x > fBounds[2] + t.x || p.y < fBounds[1] - t.y || p.y > fBounds[3] + t.y)
        return false;
    for (int32_t i = 0; i < GetSegmentCount(); ++i) {
        const BezierSegment s = GetSegment(i);
        auto hit = [&] {
            if (parameter) *parameter = float(i) + s.ClosestParameter(p);
            return true;
        };
        const ChooserPoint p0{s.start.x, s.start.y}, p3{s.end.x, s.end.y};
        // With both ends flagged as corners the segment is a straight line, so one distance test
        // replaces the sampling.
        if ((s.start.flags & kBezierCorner) && (s.end.flags & kBezierCorner)) {
            if (PointNearSegment(p, p0, p3, t)) return hit();
            continue;
        }
        float box[4];
        s.Bounds(10, box);
        if (p.x < box[0] - t.x || p.x > box[2] + t.x || p.y < box[1] - t.y || p.y > box[3] + t.y) continue;
        ChooserPoint previous = p0;
        for (int32_t k = 0; k < 10; ++k) {
            const ChooserPoint q = s.At(float(k) * 0.1f);
            // Chords of no length are skipped, among them the first one, because At(0) is p0
            // itself.
            if ((q.x != previous.x || q.y != previous.y) && PointNearSegment(p, previous, q, t)) return hit();
            previous = q;
        }
    }
    return false;
}

// Splits by repeated interpolation. A parameter of 2.25 cuts segment 2 at u = 0.25 and the new
// point gets index 3. The whole part must be a valid point index.
int32_t BezierPath::SplitAt(float parameter) {
    const auto i = int32_t(std::floor(parameter));
    const float u = parameter - float(i);
    const size_t next = size_t(i + 1) < fPoints.size() ? size_t(i + 1) : 0;
    BezierPoint& a = fPoints[size_t(i)];
    BezierPoint& b = fPoints[next];
    const ChooserPoint p0{a.x, a.y}, h0{a.outX, a.outY}, h1{b.inX, b.inY}, p3{b.x, b.y};
    // With x values 0, 10, 20 and 30 and u = 0.5, the q values are 5, 15 and 25, the r values 10
    // and 20, and m is 15.
    const ChooserPoint q0 = Lerp(p0, h0, u), q1 = Lerp(h0, h1, u), q2 = Lerp(h1, p3, u);
    const ChooserPoint r0 = Lerp(q0, q1, u), r1 = Lerp(q1, q2, u), m = Lerp(r0, r1, u);
    a.outX = q0.x;
    a.outY = q0.y;
    b.inX = q2.x;
    b.inY = q2.y;
    BezierPoint inserted;
    inserted.x = m.x;
    inserted.y = m.y;
    inserted.inX = r0.x;
    inserted.inY = r0.y;
    inserted.outX = r1.x;
    inserted.outY = r1.y;
    inserted.flags = (r0.x == m.x && r0.y == m.y && r1.x == m.x && r1.y == m.y) ? kBezierCorner : 0;
    UpdateCorner(a);
    UpdateCorner(b);
    // The insertion may move the vector's storage, so a and b must not be used after it.
    fPoints.insert(fPoints.begin() + (i + 1), inserted);
    fDirty = true;
    return i + 1;
}

KIV_END_DEPTH
