// Spot shape classification, outline building and distances.
#include "imaging/SpotShape.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH

namespace {

// Serves both as the distance under which points count as equal and as a small addend that keeps
// divisors from being zero.
constexpr float kSame = 1.0f / 8388608.0f;  // 2^-23

SpotPoint Sub(SpotPoint a, SpotPoint b) { return SpotPoint{a.x - b.x, a.y - b.y}; }
SpotPoint Add(SpotPoint a, SpotPoint b) { return SpotPoint{a.x + b.x, a.y + b.y}; }
SpotPoint Scale(SpotPoint a, float s) { return SpotPoint{a.x * s, a.y * s}; }
float Dot(SpotPoint a, SpotPoint b) { return a.x * b.x + a.y * b.y; }
float Cross(SpotPoint a, SpotPoint b) { return a.x * b.y - a.y * b.x; }
float Length(SpotPoint a) { return std::sqrt(a.x * a.x + a.y * a.y); }
// An absolute test: from 1 upwards neighbouring floats lie at least 2^-23 apart, so for such
// coordinates it amounts to equality.
bool Same(SpotPoint a, SpotPoint b) { return Length(Sub(a, b)) < kSame; }
SpotPoint Unit(SpotPoint a) {
    const float l = Length(a);
    // A zero vector stays zero instead of being divided by its length, so edges without length get
    // a zero direction and normal.
    return l > 0.0f ? Scale(a, 1.0f / l) : SpotPoint{};
}

// Distance to a segment and whether the point lies in its strip.
float SegmentDistance(SpotPoint p, SpotPoint a, SpotPoint b, bool* inStrip = nullptr) {
    const SpotPoint d = Sub(b, a);
    const float len2 = Dot(d, d);
    // A segment of no length uses t = 0 and so measures the distance to a.
    float t = len2 > 0.0f ? Dot(Sub(p, a), d) / len2 : 0.0f;
    // Must come before the clamp, after which the test would hold for every point. For a = (0, 0),
    // b = (10, 0) and p = (13, 4), t is 1.3: not in the strip, and the clamped distance is 5,
    // measured from b.
    if (inStrip) *inStrip = t >= 0.0f && t <= 1.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return Length(Sub(p, Add(a, Scale(d, t))));
}

// The point is inside when the three cross products do not differ in sign. This works for either
// winding and counts points on an edge as inside.
bool InTriangle(SpotPoint p, SpotPoint a, SpotPoint b, SpotPoint c) {
    const float d1 = Cross(Sub(b, a), Sub(p, a)), d2 = Cross(Sub(c, b), Sub(p, b)), d3 = Cross(Sub(a, c), Sub(p, c));
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0, positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

}  // namespace

// An offset of 0.5 is neutral: fx 0.75 with offset 0.5, width 200 and scale 0.5 gives x = 75.
SpotPoint SpotPositionToPixels(float fx, float fy, float offsetX, float offsetY, int32_t width, int32_t height,
                               float sx, float sy) {
    return SpotPoint{(fx + offsetX - 0.5f) * float(width) * sx, (fy + offsetY - 0.5f) * float(height) * sy};
}

// Stores the settings only. PrepareGeometry has to run before distances are asked for, because
// corners, normals and axes are derived there.
SpotShape::SpotShape(const SpotShapeSettings& s)
    : fKind(s.shape),
      fBorderWidth(std::max(s.borderWidth, 2.0f)),
      fBorderPosition(s.borderPosition),
      fAngle(s.angle),
      fRotateAbout(s.rotateAbout),
      fRounding(s.cornerRounding) {
    for (int32_t i = 0; i < 4; ++i) fP[i] = s.positions[i];
}

// Reduces the requested shape to what its distinct points can form. It reads fKind and writes the
// result back, so it suits a single run: a reduced kind such as kSpotSegment has no case here and
// would turn into kSpotNone.
void SpotShape::ClassifyOutline() {
    const SpotPoint* P = fP;
    auto polygon = [this](std::initializer_list<SpotPoint> corners, int32_t kind) {
        fCount = 0;
        for (SpotPoint c : corners) fCorner[fCount++] = c;
        fKind = kind;
    };
    auto segment = [&](SpotPoint a, SpotPoint b) { polygon({a, b}, kSpotSegment); };
    auto point = [&](SpotPoint a) { polygon({a}, kSpotPoint); };
    switch (fKind) {
    case kSpotTriangle:
        // Three distinct points make a triangle; otherwise the first distinct pair makes a
        // segment. With P[0] = P[1] = (0, 0) and P[2] = (5, 0) the segment runs from P[0] to P[2].
        if (!Same(P[0], P[1]) && !Same(P[1], P[2]) && !Same(P[0], P[2])) polygon({P[0], P[1], P[2]}, kSpotTriangle);
        else if (!Same(P[0], P[1])) segment(P[0], P[1]);
        else if (!Same(P[2], P[0])) segment(P[0], P[2]);
        else if (!Same(P[1], P[2])) segment(P[1], P[2]);
        else point(P[0]);
        break;
    case kSpotQuadrilateral: {
        SpotPoint distinct[4];
        int32_t n = 0;
        // First occurrences are kept in order, so the remaining corners still follow the outline:
        // A, B, B, C becomes the triangle A, B, C.
        for (int32_t i = 0; i < 4; ++i) {
            bool seen = false;
            for (int32_t j = 0; j < n; ++j) seen = seen || Same(P[i], distinct[j]);
            if (!seen) distinct[n++] = P[i];
        }
        if (n == 4) polygon({P[0], P[1], P[2], P[3]}, kSpotQuadrilateral);
        else if (n == 3) polygon({distinct[0], distinct[1], distinct[2]}, kSpotTriangle);
        else if (n == 2) segment(distinct[0], distinct[1]);
        else point(P[0]);
        break;
    }
    case kSpotEllipse:
        fCentre = P[0];
        if (!Same(P[1], P[0])) {
            if (!Same(P[2], P[0]) && !Same(P[2], P[1])) {
                // The farther axis point becomes the major one, a tie going to P[2].
                // PrepareGeometry relies on this order when it solves for the minor axis.
                const bool thirdMajor = Length(Sub(P[2], P[0])) >= Length(Sub(P[1], P[0]));
                fAxisPoint[0] = thirdMajor ? P[2] : P[1];
                fAxisPoint[1] = thirdMajor ? P[1] : P[2];
                fKind = kSpotEllipse;
            } else {
                fAxisPoint[0] = P[1];
                fKind = kSpotCircle;
            }
        } else if (!Same(P[2], P[0])) {
            fAxisPoint[0] = P[2];
            fKind = kSpotCircle;
        } else {
            point(P[0]);
        }
        break;
    case kSpotCircle:
        fCentre = P[0];
        fAxisPoint[0] = P[1];
        if (Length(Sub(P[1], P[0])) <= kSame) point(P[0]);
        else fKind = kSpotCircle;
        break;
    case kSpotRectangle:
        // The points are opposite corners: (0, 0) and (4, 3) give (0, 0), (4, 0), (4, 3), (0, 3).
        // Equal points give a segment of no length, which SegmentDistance measures as a point.
        if (!Same(P[1], P[0]))
            polygon({P[0], SpotPoint{P[1].x, P[0].y}, P[1], SpotPoint{P[0].x, P[1].y}}, kSpotRectangle);
        else segment(P[0], P[1]);
        break;
    case kSpotParallelogram:
        // The fourth corner is P[0] + P[2] - P[1]: (0, 0), (4, 0), (5, 2) are completed by (1, 2).
        if (!Same(P[0], P[1]) && !Same(P[1], P[2]) && !Same(P[0], P[2]))
            polygon({P[0], P[1], P[2], Sub(Add(P[0], P[2]), P[1])}, kSpotParallelogram);
        else if (!Same(P[0], P[1])) segment(P[0], P[1]);
        else if (!Same(P[1], P[2])) segment(P[1], P[2]);
        else if (!Same(P[2], P[0])) segment(P[2], P[0]);
        else point(P[0]);
        break;
    default: fKind = kSpotNone; break;
    }
}

// Classifies the points, turns them about a centre, then derives lengths, axes, normals and
// rounding from the turned points. Deriving comes last so that the results already include the
// rotation.
void SpotShape::PrepareGeometry() {
    const int32_t shape = fKind;
    ClassifyOutline();
    if (fKind == kSpotNone) {
        fPrepared = true;
        return;
    }
    // The rotation centre.
    SpotPoint c{};
    // Values 1 to 4 pick one of the given points. Otherwise the centre depends on the kind, so it
    // must be chosen before AnalyseQuad replaces that kind.
    if (fRotateAbout >= 1 && fRotateAbout <= 4) {
        c = fP[fRotateAbout - 1];
    } else if (fKind == kSpotEllipse || fKind == kSpotCircle) {
        c = fCentre;
    } else if (fKind == kSpotRectangle) {
        c = Scale(Add(fP[0], fP[1]), 0.5f);
    } else if (fKind == kSpotParallelogram) {
        c = Scale(Add(fP[0], fP[2]), 0.5f);
    } else {
        for (int32_t i = 0; i < fCount; ++i) c = Add(c, fCorner[i]);
        c = Scale(c, 1.0f / float(std::max(fCount, 1)));
    }
    (void)shape;
    const float ca = std::cos(fAngle), sa = std::sin(fAngle);
    // c is a copy and stays fixed while the points turn, even if it equals one of them. About (0,
    // 0), a quarter turn takes (1, 0) to (0, 1).
    auto turn = [&](SpotPoint& p) {
        const SpotPoint d = Sub(p, c);
        p = SpotPoint{c.x + d.x * ca - d.y * sa, c.y + d.x * sa + d.y * ca};
    };
    for (int32_t i = 0; i < fCount; ++i) turn(fCorner[i]);
    if (fKind == kSpotEllipse || fKind == kSpotCircle) {
        turn(fCentre);
        turn(fAxisPoint[0]);
        if (fKind == kSpotEllipse) turn(fAxisPoint[1]);
    }

    if (fKind == kSpotCircle) {
        fMajor = fMinor = Length(Sub(fAxisPoint[0], fCentre));
    } else if (fKind == kSpotEllipse) {
        const SpotPoint a = Sub(fAxisPoint[0], fCentre);
        fAxisAngle = std::atan2(a.y, a.x);
        fAxisSin = std::sin(fAxisAngle);
        fAxisCos = std::cos(fAxisAngle);
        fMajor = Length(a);
        const SpotPoint b = Sub(fAxisPoint[1], fCentre);
        const float along = b.x * fAxisCos + b.y * fAxisSin, across = -b.x * fAxisSin + b.y * fAxisCos;
        // Solves (along / major)^2 + (across / minor)^2 = 1 for the minor axis, so the ellipse
        // passes through the second axis point. Major 5, along 3 and across 2 give 2 * 5 / 4 =
        // 2.5. The max catches a rounding below zero, and kSame keeps the divisor positive.
        fMinor = std::fabs(across) * fMajor / (std::sqrt(std::max(fMajor * fMajor - along * along, 0.0f)) + kSame);
    } else {
        // The order matters: BuildCorners needs the directions and lengths of BuildEdges and the
        // final kind from AnalyseQuad. A segment gets just its one edge, and a point gets none.
        BuildEdges();
        if (fKind == kSpotQuadrilateral || fKind == kSpotRectangle || fKind == kSpotParallelogram) AnalyseQuad();
        BuildCorners();
    }
    fPrepared = true;
}

void SpotShape::BuildEdges() {
    const int32_t n = fCount;
    if (n == 2) {
        const SpotPoint d = Sub(fCorner[1], fCorner[0]);
        fLength[0] = Length(d);
        fHasDir[0] = fLength[0] >= 1e-7f;
        fDir[0] = Unit(d);
        fNormal[0] = SpotPoint{-fDir[0].y, fDir[0].x};
        return;
    }
    if (n < 3) return;
    for (int32_t k = 0; k < n; ++k) {
        const SpotPoint d = Sub(fCorner[(k + 1) % n], fCorner[k]);
        fLength[k] = Length(d);
        fHasDir[k] = fLength[k] >= 1e-7f;
        fDir[k] = Unit(d);
        // For corners (0, 0), (4, 0), (4, 4) edge 0 starts with normal (0, 1); its product with
        // the next edge (0, 4) is positive, so it is flipped to (0, -1). DistanceToPolygon needs
        // this direction for its signs on convex outlines.
        SpotPoint normal{-fDir[k].y, fDir[k].x};
        // Outward: away from the corner that follows the edge.
        if (Dot(normal, Sub(fCorner[(k + 2) % n], fCorner[(k + 1) % n])) > 0.0f) normal = Scale(normal, -1.0f);
        fNormal[k] = normal;
    }
}

void SpotShape::AnalyseQuad() {
    // The turn at each corner: the odd one out of one or three is the reflex
    // corner; two adjacent of one sign make a crossed outline.
    int32_t positive[4], count = 0;
    for (int32_t j = 0; j < 4; ++j) {
        // Cross product of the edge arriving at corner j and the one leaving it. A straight corner
        // gives 0 and is counted with the negative turns.
        const float turn = Cross(Sub(fCorner[j], fCorner[(j + 3) % 4]), Sub(fCorner[(j + 1) % 4], fCorner[j]));
        positive[j] = turn > 0.0f ? 1 : 0;
        count += positive[j];
    }
    if (count == 0 || count == 4) {
        // Rectangles and parallelograms with equal turns also get this kind, and are handled as
        // convex quads from here on.
        fKind = kSpotConvexQuad;
    } else if (count == 1 || count == 3) {
        // With turns +, +, -, + the count is 3, so odd is 0 and corner 2 becomes the reflex
        // corner.
        const int32_t odd = count == 1 ? 1 : 0;
        for (int32_t j = 0; j < 4; ++j)
            if (positive[j] == odd) fReflex = j;
        fKind = kSpotConcaveQuad;
    } else if (positive[0] != positive[2]) {
        // Two adjacent corners of each sign: the sides joining the pairs cross.
        int32_t j = 0;
        while (positive[j] != positive[(j + 1) % 4]) ++j;
        // Corners j and j + 1 turn the same way, so the side from j + 1 to j + 2 crosses the side
        // from j + 3 to j. The search ends because two equal neighbours must exist once
        // alternating signs are ruled out.
        fCrossCorner = j;
        const SpotPoint a = fCorner[(j + 1) % 4], b = fCorner[(j + 2) % 4];
        const SpotPoint c = fCorner[(j + 3) % 4], d = fCorner[j];
        const SpotPoint r = Sub(b, a), s = Sub(d, c);
        const float denominator = Cross(r, s);
        // Position of the crossing along side a to b, or its middle if the sides are parallel.
        // Corners (0, 0), (2, 0), (0, 2), (2, 2) give j = 0 and t = 4 / 8, so they cross at (1,
        // 1).
        const float t = denominator != 0.0f ? Cross(Sub(c, a), s) / denominator : 0.5f;
        fCross = Add(a, Scale(r, t));
        fKind = kSpotCrossedQuad;
    }
    // Alternating turns keep the kind they had.
}

void SpotShape::BuildCorners() {
    const int32_t n = fCount;
    if (n < 3) return;
    for (int32_t k = 0; k < n; ++k) {
        // Both directions point away from the corner, along its two edges, so their sum is the
        // bisector and the angle between them the interior angle. The clamp below keeps a rounding
        // past 1 from making acos return NaN.
        const SpotPoint out1 = fDir[k], out2 = Scale(fDir[(k + n - 1) % n], -1.0f);
        fBisector[k] = Unit(Add(out1, out2));
        fHalfAngle[k] = 0.5f * std::acos(std::clamp(Dot(out1, out2), -1.0f, 1.0f));
    }
    auto limit = [&](int32_t k) {
        const float tu = std::tan(fHalfAngle[k]), tv = std::tan(fHalfAngle[(k + 1) % n]);
        if (std::fabs(tu + tv) <= kSame) return std::numeric_limits<float>::max();
        // A circle of radius r touches an edge r / tan(half angle) away from the corner. The
        // touching points of both ends must fit on the edge, which gives this largest r: a side of
        // 10 between right angles allows 5.
        return fLength[k] * tu * tv / (tu + tv);
    };
    float radius = std::max(fRounding, 0.0f);
    if (fKind == kSpotTriangle) {
        // One edge is enough, since every edge of a triangle gives the same limit, the radius of
        // its inscribed circle; for sides 3, 4 and 5 that is 1.
        radius = std::min(radius, limit(0));
    } else if (fKind == kSpotConvexQuad || fKind == kSpotRectangle || fKind == kSpotParallelogram) {
        radius = std::min(radius, fLength[3]);
        for (int32_t k = 0; k < 4; ++k) radius = std::min(radius, limit(k));
    } else {
        radius = 0.0f;  // concave and crossed outlines are not rounded
    }
    fRadius = std::max(radius, 0.0f);
    for (int32_t k = 0; k < n; ++k) {
        const float s = std::sin(fHalfAngle[k]);
        // At radius / sin(half angle) along the bisector the centre lies one radius from both
        // edges. At a right-angled corner (0, 0), radius 2 puts it at about (2, 2); radius 0
        // leaves it on the corner.
        fRoundCentre[k] = Add(fCorner[k], Scale(fBisector[k], fRadius / (s + kSame)));
    }
}

// Distances are negative inside closed shapes and positive outside; a segment or a point has no
// inside. The result is reset first, so fields that a case does not set keep their defaults.
void SpotShape::DistanceToPolygon(float x, float y, SpotDistance& out) const {
    const SpotPoint p{x, y};
    out = SpotDistance{};
    switch (fKind) {
    case kSpotTriangle:
    case kSpotConvexQuad:
    case kSpotRectangle:
    case kSpotParallelogram: {
        const int32_t n = fCount;
        float e[4] = {};
        bool outside = false;
        for (int32_t k = 0; k < n; ++k) {
            // Signed distance to the line through edge k. On a convex outline, one positive value
            // is enough to place the point outside.
            e[k] = Dot(Sub(p, fCorner[k]), fNormal[k]);
            outside = outside || e[k] > 0.0f;
        }
        if (outside) {
            // The nearest part of the outline.
            float best = std::numeric_limits<float>::max();
            for (int32_t k = 0; k < n; ++k) {
                bool strip = false;
                const float d = SegmentDistance(p, fCorner[k], fCorner[(k + 1) % n], &strip);
                // The strict comparison gives a tie, as at a shared corner, to the edge met first.
                if (d < best) {
                    best = d;
                    out.edge = float(k);
                    // Beside the edge the direction is its normal; past an end it runs from that
                    // end corner to the point.
                    const SpotPoint dir = strip ? fNormal[k] : Unit(Sub(p, Dot(Sub(p, fCorner[k]), fDir[k]) < 0.0f
                                                                              ? fCorner[k]
                                                                              : fCorner[(k + 1) % n]));
                    out.dirX = dir.x;
                    out.dirY = dir.y;
                }
            }
            out.distance = best;
        } else {
            // Inside, the values are zero or negative and the largest belongs to the nearest edge.
            // In a 10 by 10 square, (2, 5) gives -5, -8, -5, -2, so the distance is -2 from edge
            // 3.
            int32_t k = 0;
            for (int32_t j = 1; j < n; ++j)
                if (e[j] > e[k]) k = j;
            out.distance = e[k];
            out.edge = float(k);
            out.dirX = fNormal[k].x;
            out.dirY = fNormal[k].y;
        }
        break;
    }
    case kSpotConcaveQuad:
    case kSpotCrossedQuad: {
        // Starting at the special corner settles ties there: the edge leaving it wins over the one
        // arriving, which is tried last.
        const int32_t start = fKind == kSpotConcaveQuad ? fReflex : fCrossCorner;
        float best = std::numeric_limits<float>::max();
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t k = (start + i) % 4;
            const float d = SegmentDistance(p, fCorner[k], fCorner[(k + 1) % 4]);
            if (d < best) {
                best = d;
                out.edge = float(k);
                out.dirX = fNormal[k].x;
                out.dirY = fNormal[k].y;
            }
        }
        bool inside = false;
        if (fKind == kSpotConcaveQuad) {
            const int32_t r = fReflex;
            // The diagonal from the reflex corner to the opposite one splits the outline into two
            // triangles that together cover exactly its inside.
            inside = InTriangle(p, fCorner[r], fCorner[(r + 1) % 4], fCorner[(r + 2) % 4]) ||
                     InTriangle(p, fCorner[r], fCorner[(r + 2) % 4], fCorner[(r + 3) % 4]);
        } else {
            const int32_t j = fCrossCorner;
            // A crossed outline encloses two triangles that meet at fCross.
            inside = InTriangle(p, fCross, fCorner[j], fCorner[(j + 1) % 4]) ||
                     InTriangle(p, fCross, fCorner[(j + 2) % 4], fCorner[(j + 3) % 4]);
        }
        out.distance = inside ? -best : best;
        break;
    }
    case kSpotEllipse: {
        const SpotPoint d = Sub(p, fCentre);
        const float along = d.x * fAxisCos + d.y * fAxisSin, across = -d.x * fAxisSin + d.y * fAxisCos;
        const float r = Length(d);
        // At the centre 1 / s would be infinite and its product with r NaN, so the depth is given
        // directly with a fixed direction.
        if (r == 0.0f) {
            out.distance = -fMinor;
            out.dirX = 1.0f;
            return;
        }
        const float a = along / fMajor;
        // For an ellipse without thickness the huge value overflows when squared, 1 / s becomes 0,
        // and the distance is r itself.
        const float b = fMinor > 0.0f ? across / fMinor : (across == 0.0f ? 0.0f : std::numeric_limits<float>::max());
        const float s = std::sqrt(a * a + b * b);
        // Measured along the ray from the centre, not at right angles to the outline: r / s is the
        // outline's radius in that direction. With axes 10 and 5, a point 20 along the major axis
        // has s = 2 and distance 10.
        out.distance = r * std::fabs(1.0f - 1.0f / s);
        if (s < 1.0f) out.distance = -out.distance;
        out.dirX = d.x / r;
        out.dirY = d.y / r;
        break;
    }
    case kSpotCircle: {
        const SpotPoint d = Sub(p, fCentre);
        const float r = Length(d);
        out.distance = r - fMajor;
        const SpotPoint dir = r < 1e-7f ? d : Scale(d, 1.0f / r);
        out.dirX = dir.x;
        out.dirY = dir.y;
        break;
    }
    case kSpotSegment:
        out.distance = SegmentDistance(p, fCorner[0], fCorner[1]);
        out.dirX = fNormal[0].x;
        out.dirY = fNormal[0].y;
        break;
    case kSpotPoint: out.distance = Length(Sub(p, fCorner[0])); break;
    default: out.distance = Length(p); break;
    }
}

void SpotShape::DistanceWithCorners(float x, float y, SpotDistance& out) const {
    const bool rounded = fKind == kSpotTriangle || fKind == kSpotRectangle || fKind == kSpotParallelogram ||
                         fKind == kSpotConvexQuad;
    if (rounded) {
        const SpotPoint p{x, y};
        const int32_t n = fCount;
        for (int32_t k = 0; k < n; ++k) {
            const SpotPoint q = Sub(p, fRoundCentre[k]);
            // Holds between the corner and the points where the rounding touches its edges. With
            // corner (0, 0) of a square and radius 2 the centre is (2, 2), so the corner itself
            // lies 2.83 - 2 = 0.83 outside. Elsewhere the straight edges decide.
            if (Dot(q, fDir[k]) < 0.0f && Dot(q, Scale(fDir[(k + n - 1) % n], -1.0f)) < 0.0f) {
                const float r = Length(q);
                out.distance = r - fRadius;
                out.edge = float(k);
                const SpotPoint dir = r > 0.0f ? Scale(q, 1.0f / r) : SpotPoint{};
                out.dirX = dir.x;
                out.dirY = dir.y;
                return;
            }
        }
    }
    DistanceToPolygon(x, y, out);
}

void SpotShape::DistanceAndNormal(float x, float y, SpotDistance& out) const {
    // A quadrilateral whose turns alternate keeps this kind. It gets the distance from the origin,
    // the same value as the default case of DistanceToPolygon.
    if (fKind == kSpotQuadrilateral || fKind == kSpotNone) {
        out = SpotDistance{};
        out.distance = Length(SpotPoint{x, y});
        return;
    }
    DistanceWithCorners(x, y, out);
}

bool SpotShape::HorizontalReach(float grow, float& left, float& right) const {
    return Reach(grow, false, left, right);
}

bool SpotShape::VerticalReach(float grow, float& top, float& bottom) const { return Reach(grow, true, top, bottom); }

bool SpotShape::Reach(float grow, bool vertical, float& low, float& high) const {
    // Written as a negated comparison so that a NaN grow is rejected too, as are NaN axes below.
    if (!fPrepared || !(grow >= 0.0f)) return false;
    switch (fKind) {
    case kSpotEllipse:
    case kSpotCircle: {
        if (!(fMajor > 0.0f) || !(fMinor >= 0.0f)) return false;
        // The half-extent of the ellipse turned by its axis angle along
        // the axis asked for.
        const float c = (vertical ? fAxisSin : fAxisCos) * fMajor, s = (vertical ? fAxisCos : fAxisSin) * fMinor;
        // With the major axis of 10 turned a quarter and a minor axis of 5, the horizontal
        // half-extent is 5 and the vertical one 10.
        const float half = fKind == kSpotCircle ? fMajor : std::sqrt(c * c + s * s);
        const float centre = vertical ? fCentre.y : fCentre.x;
        low = centre - half - grow;
        high = centre + half + grow;
        break;
    }
    case kSpotTriangle:
    case kSpotConvexQuad:
    case kSpotConcaveQuad:
    case kSpotCrossedQuad:
    case kSpotRectangle:
    case kSpotParallelogram:
    case kSpotSegment:
    case kSpotPoint: {
        if (fCount < 1) return false;
        const auto along = [vertical](const SpotPoint& p) { return vertical ? p.y : p.x; };
        // The box of the sharp corners is used even when they are rounded; rounding stays within
        // it, so the reach may be a little wide but not short.
        low = high = along(fCorner[0]);
        for (int32_t k = 1; k < fCount; ++k) {
            low = std::min(low, along(fCorner[k]));
            high = std::max(high, along(fCorner[k]));
        }
        low -= grow;
        high += grow;
        break;
    }
    default: return false;
    }
    return std::isfinite(low) && std::isfinite(high);
}

float SpotShape::SignedDistance(float x, float y) const {
    SpotDistance d;
    DistanceWithCorners(x, y, d);
    return d.distance;
}

#if KIV_HAVE_AVX2_PATH
namespace {

// The ellipse's distance of DistanceToPolygon for j = left.., eight at a
// time: its single-precision operations in their order (division and root
// are rounded as the scalar ones are), the branches as blends.  Answers the
// first pixel it left.
// Bounds on the squared radial ratio s^2 = a^2 + b^2 of EllipseRowAVX2:
// where a pixel's ratio (from products by the reciprocal axes, within a few
// units in the last place of the quotients) is at most inside, its
// distance is certainly below `below`, at least outside certainly above
// `above`.  The distance is r (1 - 1/s) = rho (s - 1), rho = r / s the
// outline's radius in the pixel's direction, at least the smaller axis m:
// beyond the outline (s > 1) it is at least m (s - 1), within it at most
// -m (1 - s).  A pixel of margin on the distance and 1e-5 on the ratio
// cover the roundings of both forms many times over.
struct EllipseClasses {
    // The defaults switch both classes off: a squared ratio is not negative, and EllipseRowAVX2
    // skips the test while both have these values.
    float inside = -1.0f, outside = std::numeric_limits<float>::infinity();
};

EllipseClasses ClassesOf(float major, float minor, float below, float above) {
    EllipseClasses c;
    const float m = std::min(major, minor);
    if (!(m > 0.0f) || !std::isfinite(major) || !std::isfinite(minor)) return c;
    if (std::isfinite(above)) {
        // With m = 10 and above = 4, s is 1 + 5 / 10 = 1.5 and the bound about 2.25. A negative
        // above counts as 0, because this estimate holds only beyond the outline.
        const float s = (1.0f + (std::max(above, 0.0f) + 1.0f) / m) * (1.0f + 1e-5f);
        c.outside = s * s;
    }
    if (std::isfinite(below)) {
        const float s = (1.0f - (1.0f - std::min(below, 0.0f)) / m) * (1.0f - 1e-5f);
        // With m = 10 and below = -4, s is 0.5 and the bound about 0.25. If s is not positive the
        // ellipse is too thin for this estimate to place a pixel that deep, and the class stays
        // off.
        if (s > 0.0f) c.inside = s * s;
    }
    return c;
}

KIV_TARGET_AVX2 int32_t EllipseRowAVX2(int32_t left, int32_t right, float scaleX, float y, float* out, SpotPoint centre,
                                       float axisCos, float axisSin, float major, float minor,
                                       EllipseClasses classes = {}) {
    const __m256 cx = _mm256_set1_ps(centre.x), dy = _mm256_set1_ps(y - centre.y);
    const __m256 cosine = _mm256_set1_ps(axisCos), sine = _mm256_set1_ps(axisSin);
    const __m256 majorV = _mm256_set1_ps(major), minorV = _mm256_set1_ps(minor), scale = _mm256_set1_ps(scaleX);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 sign = _mm256_set1_ps(-0.0f), negativeMinor = _mm256_set1_ps(-minor);
    const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
    const __m256 dy2 = _mm256_mul_ps(dy, dy), dySine = _mm256_mul_ps(dy, sine), dyCosine = _mm256_mul_ps(dy, cosine);
    const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Without a minor axis the quotient is replaced by the scalar code's choice of 0 or the
    // largest float, and no pixels are classified.
    const bool flat = !(minor > 0.0f);
    const bool classify = !flat && (classes.inside >= 0.0f || classes.outside < std::numeric_limits<float>::infinity());
    const __m256 inverseMajor = _mm256_set1_ps(1.0f / major), inverseMinor = _mm256_set1_ps(flat ? 0.0f : 1.0f / minor);
    const __m256 inside = _mm256_set1_ps(classes.inside), outside = _mm256_set1_ps(classes.outside);
    const __m256 infinity = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    int32_t j = left;
    for (; j + 8 <= right; j += 8) {
        // Each x comes from its integer index, as in the scalar loop, so no error builds up along
        // the row.
        const __m256 x = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(j), step)), scale);
        const __m256 dx = _mm256_sub_ps(x, cx);
        const __m256 along = _mm256_add_ps(_mm256_mul_ps(dx, cosine), dySine);
        const __m256 across = _mm256_add_ps(_mm256_mul_ps(_mm256_xor_ps(dx, sign), sine), dyCosine);
        if (classify) {
            const __m256 ca = _mm256_mul_ps(along, inverseMajor), cb = _mm256_mul_ps(across, inverseMinor);
            const __m256 q = _mm256_add_ps(_mm256_mul_ps(ca, ca), _mm256_mul_ps(cb, cb));
            const __m256 far = _mm256_cmp_ps(q, outside, _CMP_GE_OQ), near = _mm256_cmp_ps(q, inside, _CMP_LE_OQ);
            // The root and divisions are skipped only if all eight pixels are classified; a mixed
            // group is computed in full. A NaN ratio fails both comparisons and also takes the
            // full path.
            if (_mm256_movemask_ps(_mm256_or_ps(far, near)) == 0xFF) {
                _mm256_storeu_ps(out + (j - left), _mm256_blendv_ps(_mm256_xor_ps(infinity, sign), infinity, far));
                continue;
            }
        }
        const __m256 r = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), dy2));
        const __m256 a = _mm256_div_ps(along, majorV);
        const __m256 b = flat ? _mm256_and_ps(largest, _mm256_cmp_ps(across, zero, _CMP_NEQ_UQ))
                              : _mm256_div_ps(across, minorV);
        const __m256 s = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b)));
        const __m256 distance = _mm256_mul_ps(r, _mm256_andnot_ps(sign, _mm256_sub_ps(one, _mm256_div_ps(one, s))));
        __m256 d = _mm256_blendv_ps(distance, _mm256_xor_ps(distance, sign), _mm256_cmp_ps(s, one, _CMP_LT_OQ));
        // Comes last, as it replaces the NaN that the steps above produce at the exact centre.
        d = _mm256_blendv_ps(d, negativeMinor, _mm256_cmp_ps(r, zero, _CMP_EQ_OQ));
        _mm256_storeu_ps(out + (j - left), d);
    }
    // Clears the upper register halves, avoiding the cost of mixing AVX code with older SSE code.
    _mm256_zeroupper();
    return j;
}

}  // namespace
#endif

void SpotShape::SignedDistanceRow(int32_t left, int32_t right, float scaleX, float y, float* out,
                                  kivsimd::KernelPath path) const {
    const float infinity = std::numeric_limits<float>::infinity();
    // Infinite limits switch off the classes of ClassesOf, so actual distances are written for the
    // whole row.
    SignedDistanceRowBeyond(left, right, scaleX, y, out, path, -infinity, infinity);
}

// Writes right - left values, the first for pixel left. The vector path may put minus infinity
// where the distance is below `below` and plus infinity where it is above `above`, while the
// scalar loop writes the distance itself. Callers must therefore treat everything past a limit
// alike.
void SpotShape::SignedDistanceRowBeyond(int32_t left, int32_t right, float scaleX, float y, float* out,
                                        kivsimd::KernelPath path, float below, float above) const {
    int32_t j = left;
#if KIV_HAVE_AVX2_PATH
    if (fKind == kSpotEllipse && kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path))
        j = EllipseRowAVX2(left, right, scaleX, y, out, fCentre, fAxisCos, fAxisSin, fMajor, fMinor,
                           ClassesOf(fMajor, fMinor, below, above));
#endif
    (void)path;
    (void)below;
    (void)above;
    // Finishes the fewer than eight pixels left by the vector path, or does the whole row for
    // other shapes and processors.
    for (; j < right; ++j) out[j - left] = SignedDistance(float(j) * scaleX, y);
}

KIV_END_DEPTH
