/*
 * Supplies geometry for placing a picture: bounds and classes of corner lists, resampling steps,
 * row crossings, distances, cubic and Bezier solving, and two array resamplers. The functions keep
 * no state between calls; results go back by value or into the caller's storage. ClassifyQuad
 * takes its angles from QuadTurningAngles and decides which formula QuadScale uses. BezierValueAt
 * builds a cubic for CubicRoots, which cuts the range at the turning points and has
 * CubicRootInRange bisect the pieces.
 */
#include "BackEnd/Sampling/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

KIV_BEGIN_DEPTH
namespace kivgeom {

namespace {

inline float Y(const float* c, int i) { return c[2 * i]; }
inline float X(const float* c, int i) { return c[2 * i + 1]; }

// The next integer above a positive value with a fraction, else truncation.
int32_t Up(float v) {
    const auto t = int32_t(v);
    // Truncation already moves a negative value up, so only positive ones need the extra step:
    // 2.25 gives 3, -2.25 gives -2.
    return (v > 0.0f && float(t) != v) ? t + 1 : t;
}

}  // namespace

void CopyCorners(float* destination, const float* source) { std::memcpy(destination, source, 8 * sizeof(float)); }

void ClearCornerRecord(CornerRecord& record) {
    const uint32_t bits = 0xCD60E0E1u;
    float marker;
    // Copying the bytes keeps the bit pattern; a cast would convert the number instead.
    std::memcpy(&marker, &bits, sizeof marker);
    std::fill(record.corners, record.corners + 8, marker);
    record.bounds = Rect{};
}

// Corner columns from 2.5 to 9.25 with bounds 0..8 give left 2 and right 8. If the polygon misses
// the bounds, edges come out crossed (left above right or top above bottom), so test for that
// before using the size.
void PolygonCornerBounds(CornerRecord& record, const Rect& bounds) {
    int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
    for (int i = 0; i < 4; ++i) {
        left = std::min(left, int32_t(X(record.corners, i)));
        right = std::max(right, Up(X(record.corners, i)));
        top = std::min(top, int32_t(Y(record.corners, i)));
        bottom = std::max(bottom, Up(Y(record.corners, i)));
    }
    left = std::max<int32_t>(left, bounds.left);
    top = std::max<int32_t>(top, bounds.top);
    right = std::min<int32_t>(right, bounds.right);
    bottom = std::min<int32_t>(bottom, bounds.bottom);
    record.bounds = MakeRect(int16_t(top), int16_t(left), int16_t(bottom), int16_t(right));
}

// The first point is read whatever count says, so the list must hold at least one.
QuadRect QuadBounds(const float* corners, int32_t count) {
    QuadRect r{X(corners, 0), Y(corners, 0), X(corners, 0), Y(corners, 0)};
    for (int32_t i = 1; i < count; ++i) {
        r.x0 = std::min(r.x0, X(corners, i));
        r.x1 = std::max(r.x1, X(corners, i));
        r.y0 = std::min(r.y0, Y(corners, i));
        r.y1 = std::max(r.y1, Y(corners, i));
    }
    return r;
}

Rect RoundQuadRect(const QuadRect& rect) {
    // Clamping to the 16-bit range before the casts stops a far-off edge from wrapping: 40000
    // becomes 32767.
    auto clamp = [](float v) { return std::clamp(v, -32768.0f, 32767.0f); };
    return MakeRect(int16_t(int32_t(clamp(rect.y0))), int16_t(int32_t(clamp(rect.x0))), int16_t(Up(clamp(rect.y1))),
                    int16_t(Up(clamp(rect.x1))));
}

QuadRect CenterRectOn(const QuadRect& rect, const QuadRect& target) {
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    const float cx = (target.x0 + target.x1) * 0.5f, cy = (target.y0 + target.y1) * 0.5f;
    return QuadRect{cx - w * 0.5f, cy - h * 0.5f, cx - w * 0.5f + w, cy - h * 0.5f + h};
}

// l, t, r and b are fractions of the rectangle's size, not pixels: l = 0.1 with left 50 and width
// 200 gives 70. Nothing is clamped, so l + r above 1 crosses the edges.
QuadRect InsetRect(float l, float t, float r, float b, const Rect& rect) {
    const auto w = float(rect.Width()), h = float(rect.Height());
    return QuadRect{float(rect.left) + l * w, float(rect.top) + t * h, float(rect.right) - r * w,
                    float(rect.bottom) - b * h};
}

float MaxCornerShift(const float* a, const float* b, int32_t count) {
    float best = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const float dy = Y(a, i) - Y(b, i), dx = X(a, i) - X(b, i);
        best = std::max(best, std::sqrt(dx * dx + dy * dy));
    }
    return best;
}

// Bottom and right are inclusive here. Rows outside get flag 0 only; their firsts and lasts keep
// the old contents, so read the flag first.
void RectRowSpans(const Rect& bounds, int32_t* firsts, int32_t* lasts, uint8_t* flags, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const bool inside = bounds.top <= i && i <= bounds.bottom;
        flags[i] = inside ? 1 : 0;
        if (inside) {
            firsts[i] = bounds.left;
            lasts[i] = bounds.right;
        }
    }
}

// The axis-aligned tests compare coordinates for near equality and ignore direction, so a mirrored
// rectangle is also class 0 or 1.
int32_t ClassifyQuad(const float* c, float angleTolerance, float tolerance) {
    auto small = [&](float v) { return std::fabs(v) < tolerance; };
    if (small(X(c, 0) - X(c, 3)) && small(X(c, 1) - X(c, 2)) && small(Y(c, 0) - Y(c, 1)) && small(Y(c, 2) - Y(c, 3)))
        return 0;
    if (small(Y(c, 0) - Y(c, 3)) && small(Y(c, 1) - Y(c, 2)) && small(X(c, 0) - X(c, 1)) && small(X(c, 2) - X(c, 3)))
        return 1;
    float turns[4];
    QuadTurningAngles(c, turns, 4);
    constexpr float kPi = 3.14159265f;
    // A right-angled corner differs by a quarter turn one way or the other, so after folding into
    // 0..2 pi both pi / 2 and 3 pi / 2 pass. One corner off by more than the tolerance makes the
    // quad general.
    for (float t : turns) {
        while (t < 0.0f) t += 2.0f * kPi;
        while (t >= 2.0f * kPi) t -= 2.0f * kPi;
        if (std::fabs(t - kPi * 0.5f) > angleTolerance && std::fabs(t - 1.5f * kPi) > angleTolerance) return 3;
    }
    return 2;
}

// Steps and offsets are indexed 0 for x and 1 for y. A general quadrilateral (class 3) leaves
// steps untouched, and with relative set adds the origin to whatever offsets held, so callers must
// initialise both.
int32_t QuadScale(const float* c, const QuadRect& rect, int32_t steps[2], float offsets[2], bool relative) {
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    const float e = 0.002f * std::max(w, h);
    const int32_t k = ClassifyQuad(c, 1e-4f, 0.001f);
    // Keeps a collapsed quad from dividing by a value near zero.
    auto atLeast = [&](float d) { return std::fabs(d) < e ? e : d; };
    auto stepOf = [](float s) { return std::max(256, int32_t(std::fabs(s) * 256.0f)); };
    int32_t result = 3;
    if (k == 0 || k == 1) {
        const float sy = k == 0 ? h / atLeast(Y(c, 2) - Y(c, 0)) : h / atLeast(X(c, 2) - X(c, 0));
        const float sx = k == 0 ? w / atLeast(X(c, 2) - X(c, 0)) : w / atLeast(Y(c, 2) - Y(c, 0));
        // The offset covers a mirrored axis and centres a step widened to one pixel. A source
        // width of 200 on a quad 100 wide gives scale 2, step 512, offset 0; on 400 wide, scale
        // 0.5, step 256, offset -0.25; mirrored at scale -2, offset -2.
        offsets[1] = std::min(sy, 0.0f) - std::max(1.0f - std::fabs(sy), 0.0f) * 0.5f;
        offsets[0] = std::min(sx, 0.0f) - std::max(1.0f - std::fabs(sx), 0.0f) * 0.5f;
        steps[1] = stepOf(sy);
        steps[0] = stepOf(sx);
        if (k == 0) {
            // The absolute value lets a mirrored axis count as 1:1; quarter turns skip this test
            // and keep 3.
            const bool yOne = std::fabs(1.0f - std::fabs(sy)) < 1e-4f;
            const bool xOne = std::fabs(1.0f - std::fabs(sx)) < 1e-4f;
            result = yOne && xOne ? 0 : yOne ? 2 : xOne ? 1 : 3;
        }
    } else if (k == 2) {
        // u and v are the edges from corner 0 to corners 1 and 3. Inverting the matrix they form
        // gives the source movement for one destination step: gx and gy along the matching axis,
        // hx and hy along the other.
        const float uy = Y(c, 1) - Y(c, 0), ux = X(c, 1) - X(c, 0);
        const float vy = Y(c, 3) - Y(c, 0), vx = X(c, 3) - X(c, 0);
        float det = vy * ux - uy * vx;
        if (std::fabs(det) < e) det = e;
        const float gy = ux * h / det, hy = -uy * h / det, gx = vy * w / det, hx = -vx * w / det;
        // The lowest source position over the four corners of a destination unit square, with 0
        // standing for its origin corner.
        const float ry = std::min({gy, gy + hy, hy, 0.0f}), rx = std::min({gx, gx + hx, hx, 0.0f});
        const float ey = std::fabs(std::max(gy, gy + hy) - ry), ex = std::fabs(std::max(gx, gx + hx) - rx);
        steps[1] = stepOf(ey);
        steps[0] = stepOf(ex);
        offsets[1] = ry - std::max(1.0f - ey, 0.0f) * 0.5f;
        offsets[0] = rx - std::max(1.0f - ex, 0.0f) * 0.5f;
    }
    if (relative) {
        offsets[0] += rect.x0;
        offsets[1] += rect.y0;
    } else {
        // Without relative the shift worked out above is dropped, leaving only the rectangle's
        // origin.
        offsets[0] = rect.x0;
        offsets[1] = rect.y0;
    }
    return result;
}

// Values less than 1 apart compare equal: 1.75 and 1.0 give 0.
int32_t CompareFloats(float a, float b) { return int32_t(a - b); }

std::optional<std::pair<float, float>> RowSpanOfQuad(const RowSpanRecord& record, float row) {
    const float* a = record.a;
    const float* b = record.b;
    const float* d = record.d;
    // Below a tenth of a pixel an edge counts as parallel to an axis, which keeps the slope k and
    // its inverse away from a zero divisor.
    const bool rowsDiffer = std::fabs(a[0] - b[0]) >= 0.1f;
    const bool columnsDiffer = std::fabs(a[1] - b[1]) >= 0.1f;
    if (rowsDiffer && columnsDiffer) {
        // Rotated: the crossings of the row with the edge through a at right
        // angles to ab and its parallel through b, and with ab and its
        // parallel through d (k: the slope of ab, rows over columns).
        const float k = (b[0] - a[0]) / (b[1] - a[1]);
        const float m = a[1] + (a[0] - row) * k;
        const float l = b[1] + (b[0] - row) * k;
        const float dd = a[1] - (a[0] - row) / k;
        const float c = d[1] - (d[0] - row) / k;
        // The rectangle is the overlap of two strips, each cutting the row in one interval. If the
        // intervals do not meet, the row misses the rectangle.
        const float lowA = std::min(m, l), highA = std::max(m, l);
        const float lowB = std::min(dd, c), highB = std::max(dd, c);
        if (highA < lowB || lowA > highB) return std::nullopt;
        // Exact order: the whole-pixel comparator would leave the middle two
        // undefined for crossings less than a pixel apart.
        float v[4] = {m, dd, l, c};
        // Once the intervals overlap, their common part lies between the middle two crossings:
        // 2..9 and 5..12 sort to 2, 5, 9, 12 and give 5..9.
        std::sort(v, v + 4);
        return std::make_pair(v[1], v[2]);
    }
    // Here ab runs along the rows, so a and b bound the rows while a and d bound the columns; the
    // last case swaps those roles.
    if (rowsDiffer) {
        if (row < std::min(a[0], b[0]) || row > std::max(a[0], b[0])) return std::nullopt;
        return std::make_pair(std::min(a[1], d[1]), std::max(a[1], d[1]));
    }
    if (row < std::min(a[0], d[0]) || row > std::max(a[0], d[0])) return std::nullopt;
    return std::make_pair(std::min(a[1], b[1]), std::max(a[1], b[1]));
}

double SegmentDistance(const double p[2], const double a[2], const double b[2]) {
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    // t is the projection times the squared length, so the division waits until the foot is known
    // to lie inside. A segment of zero length gives t = 0 and returns before it. For a = (0, 0), b
    // = (10, 0), p = (4, 3): t = 40 of 100, foot (4, 0), distance 3.
    const double t = (p[0] - a[0]) * dx + (p[1] - a[1]) * dy;
    const double length2 = dx * dx + dy * dy;
    auto dist = [&](double x, double y) { return std::sqrt((p[0] - x) * (p[0] - x) + (p[1] - y) * (p[1] - y)); };
    if (t <= 0.0) return dist(a[0], a[1]);
    if (t >= length2) return dist(b[0], b[1]);
    return dist(a[0] + dx * t / length2, a[1] + dy * t / length2);
}

// The low half holds the first coordinate and the high half the second, both signed 16-bit:
// 0x0003FFFE is (-2, 3).
double SegmentDistancePacked(int32_t p, int32_t a, int32_t b) {
    auto unpack = [](int32_t v, double out[2]) {
        out[0] = float(int16_t(uint32_t(v) & 0xFFFF));
        out[1] = float(int16_t(uint32_t(v) >> 16));
    };
    double pp[2], aa[2], bb[2];
    unpack(p, pp);
    unpack(a, aa);
    unpack(b, bb);
    return SegmentDistance(pp, aa, bb);
}

// Ties go away from zero: 2.5 gives 3 and -2.5 gives -3.
double RoundHalfAway(double x) { return x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5); }

double SnapToInteger(double x) {
    const double r = RoundHalfAway(x);
    return std::fabs(r - x) <= 1e-5 ? r : x;
}

std::optional<double> CubicRootInRange(const Cubic& cubic, double a, double b) {
    // Also turns away the empty pieces that CubicRoots produces when it clamps a turning point to
    // an end.
    if (!(a < b)) return std::nullopt;
    const double fa = cubic.At(a), fb = cubic.At(b);
    // Two roots inside also leave equal signs at the ends and are not found, so the caller must
    // pass a stretch where the cubic does not turn.
    if ((fa > 0.0 && fb > 0.0) || (fa < 0.0 && fb < 0.0)) return std::nullopt;
    const bool positiveAtB = fb > 0.0;
    double mid = (a + b) * 0.5;
    // A bounded number of halvings: a flat stretch near the root could keep
    // |f(mid)| above the tolerance for ever.
    for (int32_t i = 0; i < 200; ++i) {
        mid = (a + b) * 0.5;
        const double f = cubic.At(mid);
        if (std::fabs(f) <= 1e-5) break;
        // The end whose sign the midpoint shares moves, so a sign change stays enclosed. For 2t -
        // 0.5 on 0..1 the midpoint 0.5 gives +0.5, so b moves there; the next, 0.25, is the root.
        if ((f > 0.0) == positiveAtB)
            b = mid;
        else
            a = mid;
    }
    return SnapToInteger(mid);
}

int32_t CubicRoots(const Cubic& c, double a, double b, double roots[3]) {
    int32_t count = 0;
    auto keep = [&](double r) {
        if (r >= a && r <= b) roots[count++] = r;
    };
    if (c.c3 != 0.0) {
        // The discriminant of the derivative. When positive the cubic turns at t1 and t2;
        // otherwise it never turns back and one bisection over the whole range is enough.
        const double d = 4.0 * c.c2 * c.c2 - 12.0 * c.c3 * c.c1;
        if (d > 0.0) {
            double t1 = -c.c2 / (3.0 * c.c3) - std::sqrt(d) / (6.0 * c.c3);
            double t2 = -c.c2 / (3.0 * c.c3) + std::sqrt(d) / (6.0 * c.c3);
            // A negative c3 reverses the two: c3 = -2, c2 = 3, c1 = 0 gives t1 = 1 and t2 = 0.
            if (t1 > t2) std::swap(t1, t2);
            const double pieces[4] = {a, std::clamp(t1, a, b), std::clamp(t2, a, b), b};
            for (int i = 0; i < 3; ++i) {
                const std::optional<double> r = CubicRootInRange(c, pieces[i], pieces[i + 1]);
                if (!r) continue;
                // A root at a turning point can be found from both neighbouring pieces; report it
                // once.
                if (count > 0 && *r == roots[count - 1]) continue;
                keep(*r);
            }
        } else if (const std::optional<double> r = CubicRootInRange(c, a, b)) {
            keep(*r);
        }
    } else if (c.c2 != 0.0) {
        const double disc = c.c1 * c.c1 - 4.0 * c.c2 * c.c0;
        if (disc > 0.0) {
            // For a positive c2 the larger root comes first: t^2 - 3t + 2 on 0..3 gives 2, then 1.
            keep((std::sqrt(disc) - c.c1) / (2.0 * c.c2));
            keep((-c.c1 - std::sqrt(disc)) / (2.0 * c.c2));
        } else if (disc == 0.0) {
            keep(-c.c1 / (2.0 * c.c2));
        }
    } else if (c.c1 != 0.0) {
        keep(-c.c0 / c.c1);
    } else if (a >= 0.0 && b >= 0.0) {
        roots[count++] = 0.0;
    }
    return count;
}

void BezierPoints(BezierRecord& r, const float p0[2], const float p1[2], const float p2[2], const float p3[2]) {
    const float* p[4] = {p0, p1, p2, p3};
    for (int i = 0; i < 4; ++i) {
        r.p[i][0] = p[i][0];
        r.p[i][1] = p[i][1];
    }
}

// Solves the second coordinate for the curve parameter t, then evaluates the first coordinate
// there. a and b limit t and, with inRange, the value as well. The first root that passes wins;
// out is left alone on false.
bool BezierValueAt(const BezierRecord& r, double x, double& out, double a, double b, bool inRange) {
    const double P0 = r.p[0][1], P1 = r.p[1][1], P2 = r.p[2][1], P3 = r.p[3][1];
    const Cubic cubic{P0 - x, 3 * P1 - 3 * P0, 3 * P0 - 6 * P1 + 3 * P2, 3 * P1 - P0 - 3 * P2 + P3};
    double roots[3];
    const int32_t n = CubicRoots(cubic, a, b, roots);
    for (int32_t i = 0; i < n; ++i) {
        const double t = roots[i], s = 1.0 - t;
        const double value =
            s * s * s * r.p[0][0] + 3 * s * s * t * r.p[1][0] + 3 * s * t * t * r.p[2][0] + t * t * t * r.p[3][0];
        if (!inRange || (value >= a && value <= b)) {
            out = value;
            return true;
        }
    }
    return false;
}

void NormalizeRect(Rect* rect) {
    if (!rect) return;
    if (rect->bottom < rect->top) std::swap(rect->bottom, rect->top);
    if (rect->right < rect->left) std::swap(rect->right, rect->left);
}

// The result is built before out is written, so out may be a or b. It is written even without an
// overlap, possibly with crossed edges; rectangles that merely touch answer false.
bool SectRect(const Rect& a, const Rect& b, Rect& out) {
    const Rect r = MakeRect(std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
                            std::min(a.right, b.right));
    out = r;
    return r.left < r.right && r.top < r.bottom;
}

// Splits the n inputs at n / 12, n / 4 and n / 2 and gives each band a quarter of the output. For
// n = 48 and m = 16 the bands hold 4, 8, 12 and 24 bins over 4 slots each, so a slot averages 1,
// 2, 3 or 6 bins. A band with fewer bins than slots leaves gaps at 0. in must not overlap out,
// which is cleared first.
void SpreadSpectrumBands(const float* in, int32_t n, float* out, int32_t m) {
    std::fill(out, out + std::max(m, 0), 0.0f);
    const int32_t ends[4] = {n / 12, n / 4, n / 2, n};
    int32_t start = 0;
    int32_t base = 0;
    // Kept across bands, because rounding can end one band in the slot where the next begins.
    int32_t lastSlot = -1;
    int32_t sameCount = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t length = ends[k] - start;
        for (int32_t j = 0; j < length; ++j) {
            const int32_t bin = start + j;
            if (bin >= n) break;
            const int32_t slot = base + int32_t(float(m) * 0.25f / float(length) * float(j));
            if (slot >= m) return;
            if (slot != lastSlot) {
                out[slot] = in[bin];
                lastSlot = slot;
                sameCount = 0;
            } else {
                ++sameCount;
                // Running mean: sameCount is the number of values already in the slot, so 2
                // followed by 4 gives (1 x 2 + 4) / 2 = 3.
                out[slot] = (float(sameCount) * out[slot] + in[bin]) / float(sameCount + 1);
            }
        }
        start = ends[k];
        // The fraction is dropped at each band: m = 10 gives bases 0, 2, 4 and 6.
        base = int32_t(float(base) + float(m) * 0.25f);
    }
}

// The radius is rounded up to whole samples, and the weight falls to 0 at that distance, so a
// radius of 1 or less changes nothing.
void SmoothCurveTent(float* curve, int32_t n, float r) {
    if (r < 1e-9f || n <= 0) return;
    const auto reach = int32_t(std::ceil(r));
    std::vector<float> weights(size_t(reach) + 1);
    weights[0] = 1.0f;
    for (int32_t i = 0; i < reach; ++i) weights[size_t(i) + 1] = float(reach - i - 1) / float(reach);
    // Results overwrite curve, so the sums must read from a copy.
    const std::vector<float> in(curve, curve + n);
    for (int32_t i = 0; i < n; ++i) {
        float sum = 0.0f, total = 0.0f;
        for (int32_t d = -reach; d <= reach; ++d) {
            if (i + d < 0 || i + d >= n) continue;
            const float w = weights[size_t(std::abs(d))];
            sum += w * in[size_t(i + d)];
            total += w;
        }
        // Dividing by the weights actually used keeps the ends from fading: with r = 2 and a curve
        // starting 4, 1, the first value is (4 + 0.5) / 1.5 = 3.
        curve[i] = total > 0.0f ? sum / total : in[size_t(i)];
    }
}

}  // namespace kivgeom
// angle[i] is the direction of the edge arriving at corner i, so out[i] is the turn made at the
// corner before it. The square (0, 0), (0, 10), (10, 10), (10, 0) gives -3 pi / 2, then pi / 2
// three times; ClassifyQuad folds the first to pi / 2.
bool QuadTurningAngles(const float* corners, float* out, int32_t count) {
    if (count > 4 || count < 0) return false;
    constexpr float kHalfPi = 1.57079637f;
    float angle[4];
    for (int32_t i = 0; i < count; ++i) {
        const int32_t j = i == 0 ? count - 1 : i - 1;
        const float d1 = corners[2 * i] - corners[2 * j];
        const float d2 = corners[2 * i + 1] - corners[2 * j + 1];
        // An edge of zero length gets pi / 2 here, where atan2 could give 0.
        angle[i] = d2 == 0.0f ? (d1 >= 0.0f ? kHalfPi : -kHalfPi) : std::atan2(d1, d2);
    }
    for (int32_t i = 0; i < count; ++i) out[i] = angle[i] - angle[i == 0 ? count - 1 : i - 1];
    return true;
}

KIV_END_DEPTH
