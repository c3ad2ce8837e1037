/*
 * Turns spot settings into an outline that can be queried point by point. The constructor only
 * copies the settings; BuildOutline then lays the corners out in fV, repairs degenerate ones,
 * rotates, grows and finally derives the sampling data, with each stage working on what the one
 * before left in fV. Polygons end up as edge lines whose normals face inward, an ellipse as two
 * semi-axes with an arc-length table. Sample reads only this prepared data, so BuildOutline has to
 * run first; until then it returns zeros.
 */
#include "effects/edges/SpotShapeLateral.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

KIV_BEGIN_DEPTH

namespace {

constexpr float kPi = 3.14159274f;
constexpr float kTwoPi = 6.2831855f;

SpotPoint Sub(SpotPoint a, SpotPoint b) { return SpotPoint{a.x - b.x, a.y - b.y}; }
SpotPoint Add(SpotPoint a, SpotPoint b) { return SpotPoint{a.x + b.x, a.y + b.y}; }
bool Same(SpotPoint a, SpotPoint b) { return a.x == b.x && a.y == b.y; }
float Length(SpotPoint a) { return std::sqrt(a.x * a.x + a.y * a.y); }
float Cross(SpotPoint a, SpotPoint b) { return a.x * b.y - a.y * b.x; }
float Direction(SpotPoint v) { return v.x == 0.0f && v.y == 0.0f ? 0.0f : std::atan2(v.y, v.x); }

// The normal is the edge direction turned by a quarter, which faces inward when the corners turn
// with positive cross products. For the opposite winding the caller passes flip, so that a
// positive s means the inner side either way. The 1e-6 keeps k finite when p equals q; such a line
// has a zero normal.
SpotShapeLateral::EdgeLine MakeLine(SpotPoint p, SpotPoint q, bool flip) {
    float dx = q.x - p.x, dy = q.y - p.y;
    if (flip) dx = -dx, dy = -dy;
    const float k = 1.0f / (std::sqrt(dx * dx + dy * dy) + 1e-6f);
    SpotShapeLateral::EdgeLine l;
    l.nx = -dy * k;
    l.ny = dx * k;
    l.tMin = dx * k * p.x + dy * k * p.y;
    l.tMax = dx * k * q.x + dy * k * q.y;
    // With flip set, q comes first along the direction, so the ends trade places; SampleLine
    // relies on tMin <= tMax.
    if (l.tMin > l.tMax) std::swap(l.tMin, l.tMax);
    l.c = l.nx * p.x + l.ny * p.y;
    return l;
}

// Distance, lateral values and the side (s) of a point against one line.
struct LineSample {
    float s, dist, along, toEnd;
};

// Within the span of the edge the distance is perpendicular, beyond it the distance to the nearer
// end. For an edge from (2,0) to (10,0), the point (5,3) gives s = 3, t = 5, along 3 and toEnd 5,
// while (13,4) overshoots by 3 and gets the distance 5.
LineSample SampleLine(const SpotShapeLateral::EdgeLine& l, float x, float y) {
    const float s = l.nx * x + l.ny * y - l.c;
    const float t = l.ny * x - l.nx * y;
    float e, dist;
    if (t < l.tMin) {
        e = l.tMin - t;
        dist = std::sqrt(s * s + e * e);
    } else if (t > l.tMax) {
        e = t - l.tMax;
        dist = std::sqrt(s * s + e * e);
    } else {
        e = t;
        dist = std::fabs(s);
    }
    return LineSample{s, dist, e - l.tMin, l.tMax - e};
}

}  // namespace

SpotShapeLateral::SpotShapeLateral(const SpotShapeSettings& s)
    : fKind(s.shape),
      fBorderWidth(s.borderWidth),
      fBorderPosition(s.borderPosition),
      fAngle(s.angle),
      fRotateAbout(s.rotateAbout) {
    for (int32_t i = 0; i < 4; ++i) fParam[i] = s.positions[i];
}

// Both points are taken by value because fV, where they usually come from, is overwritten here.
void SpotShapeLateral::Collapse(SpotPoint a, SpotPoint b) {
    if (Same(a, b)) {
        // A circle through the third point.
        const SpotPoint third = fV[2];
        fOutline = kEllipse;
        fCount = 3;
        fV[0] = a;
        fV[1] = fV[2] = third;
        return;
    }
    const float phi = std::atan2(b.y - a.y, b.x - a.x);
    // (s, -c) is 0.01 long and perpendicular to the segment. From (0,0) to (10,0) the corners
    // become (0,-0.01), (0,0.01), (10,0.01) and (10,-0.01), which leaves a small area, so winding
    // and normals stay defined.
    const float s = 0.01f * std::sin(phi), c = 0.01f * std::cos(phi);
    fOutline = kQuad;
    fCount = 4;
    fV[0] = SpotPoint{a.x + s, a.y - c};
    fV[1] = SpotPoint{a.x - s, a.y + c};
    fV[2] = SpotPoint{b.x - s, b.y + c};
    fV[3] = SpotPoint{b.x + s, b.y - c};
}

void SpotShapeLateral::Regularize() {
    SpotPoint* x = fV;
    if (fOutline == kQuad) {
        // A repeated corner is dropped; the shape goes on as a triangle.
        int32_t drop = -1;
        // Of two equal neighbours the later one goes. A rectangle of no width, (5,0) (5,8) (5,8)
        // (5,0), loses corner 2; the triangle left over still repeats (5,0), so the triangle
        // branch below collapses it to a segment.
        for (int32_t k = 0; k < 4 && drop < 0; ++k)
            if (Same(x[k], x[(k + 1) % 4])) drop = (k + 1) % 4;
        if (drop < 0) {
            const float dir[4] = {Direction(Sub(x[0], x[3])), Direction(Sub(x[1], x[0])), Direction(Sub(x[2], x[1])),
                                  Direction(Sub(x[3], x[2]))};
            int32_t straight = 0, which = -1;
            // dir[k] is the edge arriving at corner k and dir[k + 1] the one leaving it, so equal
            // values mean that the outline runs straight through corner k. The comparison is
            // exact: a corner that bends very slightly is kept. Two or more straight corners put
            // all four on one line.
            for (int32_t k = 0; k < 4; ++k)
                if (dir[k] == dir[(k + 1) % 4]) ++straight, which = k;
            if (straight == 0) return;
            if (straight >= 2) {
                Collapse(x[0], x[1]);
                return;
            }
            drop = which;
        }
        SpotPoint kept[3];
        if (drop == 0) {
            // A straight (or repeated) first corner is replaced by the fourth.
            kept[0] = x[3], kept[1] = x[1], kept[2] = x[2];
        } else {
            int32_t n = 0;
            for (int32_t k = 0; k < 4; ++k)
                if (k != drop) kept[n++] = x[k];
        }
        fOutline = kTriangle;
        fCount = 3;
        for (int32_t k = 0; k < 3; ++k) x[k] = kept[k];
    }
    if (fOutline == kTriangle) {
        // With the first two corners equal, the segment has to run to the third one. If that is
        // the same point too, Collapse gets a == b and makes a circle of radius 0, which Sample
        // answers separately.
        if (Same(x[0], x[1])) {
            x[1] = x[2];
            Collapse(x[0], x[1]);
        } else if (Same(x[1], x[2]) || Same(x[2], x[0]) || Cross(Sub(x[1], x[0]), Sub(x[2], x[0])) == 0.0f) {
            Collapse(x[0], x[1]);
        }
        return;
    }
    // Ellipse: equal axis points make a circle; three points on a line
    // make a segment.
    if (!Same(x[2], x[1]) && Cross(Sub(x[1], x[0]), Sub(x[2], x[0])) == 0.0f) Collapse(x[0], x[1]);
}

void SpotShapeLateral::Rotate() {
    if (fAngle == 0.0f) return;
    SpotPoint pivot;
    // Points 1 to 4 are the positions as set by the user, not the repaired corners, so a dropped
    // corner can still serve as pivot. Any other value means the centre: an ellipse's own, or the
    // average of the corners that remain.
    if (fRotateAbout >= 1 && fRotateAbout <= 4) {
        pivot = fParam[fRotateAbout - 1];
    } else if (fOutline == kEllipse) {
        pivot = fV[0];
    } else {
        SpotPoint sum{0.0f, 0.0f};
        for (int32_t k = 0; k < fCount; ++k) sum = Add(sum, fV[k]);
        const float f = fCount == 3 ? 0.333333f : 0.25f;
        pivot = SpotPoint{sum.x * f, sum.y * f};
    }
    const float c = std::cos(fAngle), s = std::sin(fAngle);
    for (int32_t k = 0; k < fCount; ++k) {
        const SpotPoint q = Sub(fV[k], pivot);
        fV[k] = SpotPoint{q.x * c - q.y * s + pivot.x, q.y * c + q.x * s + pivot.y};
    }
}

// A negative d grows the outline and a positive one shrinks it.
void SpotShapeLateral::Grow(float d) {
    if (fOutline == kEllipse) {
        const SpotPoint a = Sub(fV[1], fV[0]), b = Sub(fV[2], fV[0]);
        const float r = std::max(Length(a), Length(b));
        // Both axis points are scaled by one factor taken from the longer axis, which keeps the
        // proportions. With axes 10 and 5 and d = -5 the factor is 1.5, giving 15 and 7.5. A
        // radius of 0 would divide by zero, so it stays a point.
        const float s = r == 0.0f ? 0.0f : (r - d) / r;
        fV[1] = SpotPoint{fV[0].x + a.x * s, fV[0].y + a.y * s};
        fV[2] = SpotPoint{fV[0].x + b.x * s, fV[0].y + b.y * s};
        return;
    }
    const int32_t n = fCount;
    const float o = (fV[1].x - fV[0].x) * (fV[2].y - fV[1].y) - (fV[1].y - fV[0].y) * (fV[2].x - fV[1].x);
    const float m = o >= 0.0f ? -d : d;
    SpotPoint grown[4];
    for (int32_t k = 0; k < n; ++k) {
        const SpotPoint v = fV[k];
        auto angle = [](SpotPoint w) {
            float a = Direction(w);
            return a < 0.0f ? a + kTwoPi : a;
        };
        const float g = angle(Sub(fV[(k + n - 1) % n], v));
        const float h = angle(Sub(fV[(k + 1) % n], v));
        // g and h are the directions to the previous and the next corner, and delta the sweep from
        // h to g. Adding half a turn when g > h makes beta point away from the middle of that
        // sweep in both cases, also when the sweep passes through angle 0.
        float beta = (g + h) / 2.0f + (g > h ? kPi : 0.0f);
        beta = std::fmod(beta, kTwoPi);
        float delta = g - h;
        if (delta < 0.0f) delta += kTwoPi;
        const float c = std::cos(delta / 2.0f - kPi / 2.0f);
        // c equals sin(delta / 2), so the step along beta moves both edges by about m. At a right
        // angle with m = 5, c is 0.707 and the corner moves 6.97 pixels, each edge about 4.93. The
        // 0.01 limits the step at a needle-sharp corner to 100 times m.
        const float k2 = c >= 0.0f ? m / (c + 0.01f) : m / (c - 0.01f);
        grown[k] = SpotPoint{v.x + k2 * std::cos(beta), v.y + k2 * std::sin(beta)};
    }
    // Written back only now, since each corner's angles need its neighbours in their old places.
    for (int32_t k = 0; k < n; ++k) fV[k] = grown[k];
}

void SpotShapeLateral::BuildSampling() {
    const SpotPoint* v = fV;
    if (fOutline == kTriangle) {
        const bool f = (v[1].x - v[0].x) * (v[2].y - v[1].y) < (v[1].y - v[0].y) * (v[2].x - v[1].x);
        fLines[0] = MakeLine(v[0], v[1], f);
        fLines[1] = MakeLine(v[1], v[2], f);
        fLines[2] = MakeLine(v[2], v[0], f);
        return;
    }
    if (fOutline == kQuad) {
        int32_t bits[4], t = 0;
        for (int32_t k = 0; k < 4; ++k) {
            // One bit per corner, set where the outline turns negatively. All bits equal means
            // convex, one odd bit a reflex corner, two of each a quadrilateral that crosses
            // itself.
            bits[k] = Cross(Sub(v[k], v[(k + 3) % 4]), Sub(v[(k + 1) % 4], v[k])) < 0.0f ? 1 : 0;
            t += bits[k] << k;
        }
        const int32_t set = bits[0] + bits[1] + bits[2] + bits[3];
        if (set == 0 || set == 4) {
            fSubKind = 1;
            for (int32_t k = 0; k < 4; ++k) fLines[k] = MakeLine(v[k], v[(k + 1) % 4], t != 0);
        } else if (set == 1 || set == 3) {
            fSubKind = 2;
            int32_t a = 0;
            for (int32_t k = 0; k < 4; ++k)
                if (bits[k] == (set == 1 ? 1 : 0)) a = k;
            const bool f = set == 3;
            const SpotPoint A = v[a], B = v[(a + 1) % 4], C = v[(a + 2) % 4], D = v[(a + 3) % 4];
            fLines[0] = MakeLine(A, B, f);
            fLines[1] = MakeLine(B, C, f);
            fLines[2] = MakeLine(C, A, f);
            fLines[3] = MakeLine(A, C, f);
            fLines[4] = MakeLine(C, D, f);
            fLines[5] = MakeLine(D, A, f);
        } else {
            fSubKind = 3;
            const int32_t j = bits[0] ^ bits[1];
            const SpotPoint A = v[j], B = v[(j + 1) % 4], C = v[(j + 2) % 4], D = v[(j + 3) % 4];
            const bool f = bits[j] != 0;
            const float s = ((A.y - B.y) * (C.x - B.x) - (A.x - B.x) * (C.y - B.y)) /
                            ((D.x - A.x) * (C.y - B.y) - (C.x - B.x) * (D.y - A.y) + 1e-6f);
            const SpotPoint I{A.x + (D.x - A.x) * s, A.y + (D.y - A.y) * s};
            fLines[0] = MakeLine(A, B, f);
            fLines[1] = MakeLine(B, I, f);
            fLines[2] = MakeLine(I, A, f);
            fLines[3] = MakeLine(D, C, f);
            fLines[4] = MakeLine(C, I, f);
            fLines[5] = MakeLine(I, D, f);
        }
        return;
    }
    // Ellipse: the longer axis vector is the major one (B's when equal).
    const SpotPoint a = Sub(v[1], v[0]), b = Sub(v[2], v[0]);
    const float la = Length(a), lb = Length(b);
    const SpotPoint major = la > lb ? a : b, minor = la > lb ? b : a;
    fA = std::max(la, lb);
    const float theta = Direction(major);
    fSinPsi = std::sin(-theta);
    fCosPsi = std::cos(-theta);
    if (la == lb) {
        fB = fA;
    } else if (fA == 0.0f) {
        fB = 0.0f;
    } else {
        // The second axis point need not be at a right angle to the major axis: fB is chosen so
        // that the ellipse passes through it. With fA = 10 and the point at (6,4) in the axis
        // frame, t = 0.6 and fB = 4 / 0.8 = 5. It is negative when the point lies on the other
        // side.
        const float t = (fCosPsi * minor.x - fSinPsi * minor.y) / fA;
        fB = (fCosPsi * minor.y + fSinPsi * minor.x) / (std::sqrt(std::max(0.0f, 1.0f - t * t)) + 1e-6f);
    }
    // T is indexed from -50 to 50, half a turn each way in steps of pi / 50, and sums the chord
    // lengths outward from angle 0.
    float* T = fArc + 50;
    T[0] = 0.0f;
    SpotPoint prev{fA, 0.0f};
    for (int32_t k = 1; k <= 50; ++k) {
        const float phi = float(k) * (kPi * 0.02f);
        const SpotPoint q{fA * std::cos(phi), fB * std::sin(phi)};
        const float step = Length(Sub(q, prev));
        T[k] = T[k - 1] + step;
        T[-k] = T[-(k - 1)] - step;
        prev = q;
    }
    // Copied first because the loop's first step sets that entry to 0. Afterwards the table runs
    // from 0 up to the perimeter in fArc[100].
    const float first = T[-50];
    for (float& e : fArc) e -= first;
}

void SpotShapeLateral::BuildOutline() {
    fBuilt = true;
    float d = 1e-6f;
    if (fBorderPosition == 1) d = 1e-6f - 0.5f * fBorderWidth;
    else if (fBorderPosition == 2) d = 1e-6f - fBorderWidth;
    for (int32_t k = 0; k < 4; ++k) fV[k] = fParam[k];
    switch (fKind) {
    case kSpotTriangle: fOutline = kTriangle, fCount = 3; break;
    case kSpotQuadrilateral: fOutline = kQuad, fCount = 4; break;
    case kSpotCircle: fV[2] = fV[1]; [[fallthrough]];
    case kSpotEllipse: fOutline = kEllipse, fCount = 3; break;
    case kSpotRectangle:
        fOutline = kQuad, fCount = 4;
        fV[0] = SpotPoint{fParam[0].x, fParam[0].y};
        fV[1] = SpotPoint{fParam[0].x, fParam[1].y};
        fV[2] = SpotPoint{fParam[1].x, fParam[1].y};
        fV[3] = SpotPoint{fParam[1].x, fParam[0].y};
        break;
    case kSpotParallelogram:
        fOutline = kQuad, fCount = 4;
        fV[3] = Sub(Add(fParam[0], fParam[2]), fParam[1]);
        break;
    default: fCount = 0; return;
    }
    // The order matters: the later stages need distinct corners, the default pivot is taken from
    // the outline before it grows, and the edge lines must describe the final corners.
    Regularize();
    Rotate();
    Grow(d);
    BuildSampling();
}

LateralSample SpotShapeLateral::Sample(float x, float y) const {
    if (!fBuilt || fCount == 0) return LateralSample{};
    if (fOutline == kEllipse) {
        if (!(fA > 0.0f) || fB == 0.0f) {
            // No area: every point lies outside, at its distance from the centre.
            const float r = Length(Sub(SpotPoint{x, y}, fV[0]));
            return LateralSample{-r, 0.0f, 0.0f};
        }
        const float dx = x - fV[0].x, dy = y - fV[0].y;
        const float u = (fCosPsi * dx - fSinPsi * dy) / fA + 1e-6f;
        const float v = (fSinPsi * dx + fCosPsi * dy) / fB + 1e-6f;
        // u and v are in units of the semi-axes, so k is 0 on the outline and positive inside. The
        // distance is measured along the ray from the centre: with fA = 10, fB = 5 and a point 10
        // out on the minor axis, k is -1 and the result -5.
        const float k = 1.0f - std::sqrt(u * u + v * v);
        const float phi = std::atan2(v, u);
        float distance = std::sqrt((std::cos(phi) * k * fA) * (std::cos(phi) * k * fA) +
                                   (std::sin(phi) * k * fB) * (std::sin(phi) * k * fB));
        if (k < 0.0f) distance = -distance;
        // Maps -pi..pi to 150..250; the offset keeps q positive, so truncation rounds down. At phi
        // = pi, q is 250 but i is held at 249, so the interpolation ends on fArc[100] instead of
        // reading past it.
        const float q = phi * 15.915495f + 200.0f;
        const int32_t i = std::clamp(int32_t(q), 150, 249);
        const int32_t j = i - 200;
        const float along = (q - float(i)) * fArc[j + 51] + (float(i + 1) - q) * fArc[j + 50];
        return LateralSample{distance, along, along};
    }
    // The nearest of some lines (a later line wins only when strictly
    // nearer) and whether the point is on the inner side of all of them.
    auto nearest = [&](std::initializer_list<int32_t> order, bool& inside) {
        LateralSample best;
        float bestDist = 0.0f;
        bool first = true;
        inside = true;
        for (int32_t index : order) {
            const LineSample l = SampleLine(fLines[index], x, y);
            if (l.s < 0.0f) inside = false;
            if (first || l.dist < bestDist) {
                bestDist = l.dist;
                best = LateralSample{l.dist, l.along, l.toEnd};
                first = false;
            }
        }
        return best;
    };
    auto insideOf = [&](std::initializer_list<int32_t> lines) {
        for (int32_t index : lines)
            if (SampleLine(fLines[index], x, y).s < 0.0f) return false;
        return true;
    };
    bool inside = false;
    if (fOutline == kTriangle || (fOutline == kQuad && fSubKind == 1)) {
        LateralSample r = fOutline == kTriangle ? nearest({0, 2, 1}, inside) : nearest({0, 3, 2, 1}, inside);
        if (!inside) r.distance = -r.distance;
        return r;
    }
    if (fSubKind == 2) {
        bool unused = false;
        LateralSample r = nearest({0, 1, 4, 5}, unused);
        // A point is inside if either triangle contains it.
        if (!(insideOf({0, 1, 2}) || insideOf({3, 4, 5}))) r.distance = -r.distance;
        return r;
    }
    bool in1 = false, in2 = false;
    const LateralSample r1 = nearest({0, 2, 1}, in1);
    const LateralSample r2 = nearest({3, 5, 4}, in2);
    if (in1) return r1;
    if (in2) return r2;
    return LateralSample{-std::min(r1.distance, r2.distance), -std::min(r1.along, r2.along),
                         -std::min(r1.toEnd, r2.toEnd)};
}

KIV_END_DEPTH
