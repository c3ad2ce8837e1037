/*
 * Maps input progress to eased output through a cubic Bezier or plain cubic coefficients, and
 * fills gamma tables. On the Bezier path, Set or SetWithHolds shape the curve; Evaluate then cuts
 * off the holds and has BezierValueAt find the curve parameter through CubicRoots and read off the
 * other coordinate. The Newton solver, the ease coefficients and the gamma ramp stand apart from
 * that path.
 */
#include "BackEnd/Utilities/EaseCurve.h"

#include <algorithm>
#include <cmath>

KIV_BEGIN_DEPTH

double RoundHalfAway(double x) { return x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5); }

// Keeps rounding from losing a root at a whole-number limit: 1.000004 becomes 1 and passes a test
// against an upper end of 1.
double SnapToInteger(double x) {
    const double r = RoundHalfAway(x);
    return std::fabs(r - x) <= 1e-5 ? r : x;
}

// Meant for a stretch with at most one crossing, which is why CubicRoots splits at the turning
// points. The tolerance applies to the polynomial's value, not to the position; root is written
// only on success.
bool CubicRootInRange(const Cubic& cubic, double a, double b, double& root) {
    if (!(a < b)) return false;
    const double fa = cubic(a), fb = cubic(b);
    if ((fa > 0.0 && fb > 0.0) || (fa < 0.0 && fb < 0.0)) return false;
    const bool bPositive = fb > 0.0;
    double lo = a, hi = b, mid = 0.5 * (a + b);
    // Bisection halves the interval each step; 200 steps exhaust a double, so
    // a polynomial that never gets within the tolerance still ends.
    for (int step = 0; step < 200; ++step) {
        mid = 0.5 * (lo + hi);
        const double fm = cubic(mid);
        if (std::fabs(fm) <= 1e-5) break;
        if ((fm > 0.0) == bPositive)
            hi = mid;
        else
            lo = mid;
    }
    root = SnapToInteger(mid);
    return true;
}

int CubicRoots(const Cubic& q, double a, double b, double roots[3]) {
    int n = 0;
    auto inRange = [a, b](double r) { return r >= a && r <= b; };
    double r;
    if (q.c3 != 0.0) {
        // Discriminant of the derivative: when positive there are two turning points, otherwise
        // the cubic runs one way and crosses zero at most once.
        const double d = 4.0 * q.c2 * q.c2 - 12.0 * q.c3 * q.c1;
        if (d > 0.0) {
            const double centre = -q.c2 / (3.0 * q.c3);
            const double half = std::sqrt(d) / (6.0 * q.c3);
            // half is negative when c3 is, so the turning points need sorting.
            const double t1 = std::min(centre - half, centre + half);
            const double t2 = std::max(centre - half, centre + half);
            if (CubicRootInRange(q, a, std::min(t1, b), r)) roots[n++] = r;
            // The middle piece is not clipped to a..b, so its root needs the range test that the
            // clipped outer pieces can do without.
            if (CubicRootInRange(q, t1, t2, r) && inRange(r)) roots[n++] = r;
            if (CubicRootInRange(q, std::max(t2, a), b, r)) roots[n++] = r;
        } else if (CubicRootInRange(q, a, b, r)) {
            roots[n++] = r;
        }
    } else if (q.c2 != 0.0) {
        const double disc = q.c1 * q.c1 - 4.0 * q.c2 * q.c0;
        if (disc > 0.0) {
            const double s = std::sqrt(disc);
            const double r1 = (s - q.c1) / (2.0 * q.c2);
            const double r2 = (-q.c1 - s) / (2.0 * q.c2);
            if (inRange(r1)) roots[n++] = r1;
            if (inRange(r2)) roots[n++] = r2;
        } else if (disc == 0.0) {
            r = -q.c1 / (2.0 * q.c2);
            if (inRange(r)) roots[n++] = r;
        }
    } else if (q.c1 != 0.0) {
        r = -q.c0 / q.c1;
        if (inRange(r)) roots[n++] = r;
    } else if (a >= 0.0 && b >= 0.0) {
        roots[n++] = 0.0;
    }
    return n;
}

void BezierPoints(BezierRecord& record, const double p0[2], const double p1[2], const double p2[2],
                  const double p3[2]) {
    const double* src[4] = {p0, p1, p2, p3};
    for (int i = 0; i < 4; ++i) {
        record.p[i][0] = src[i][0];
        record.p[i][1] = src[i][1];
    }
}

// a and b bound the curve parameter and, with inRange, the result too. The first root that passes
// wins; out stays untouched on false.
bool BezierValueAt(const BezierRecord& rec, double x, double& out, double a, double b,
                   bool inRange) {
    const double P0 = rec.p[0][1], P1 = rec.p[1][1], P2 = rec.p[2][1], P3 = rec.p[3][1];
    Cubic q;
    // Power form of the second coordinate minus x, so its roots are the parameters where the curve
    // reaches x.
    q.c0 = P0 - x;
    q.c1 = 3.0 * P1 - 3.0 * P0;
    q.c2 = 3.0 * P0 - 6.0 * P1 + 3.0 * P2;
    q.c3 = 3.0 * P1 - P0 - 3.0 * P2 + P3;
    double roots[3];
    const int n = CubicRoots(q, a, b, roots);
    for (int i = 0; i < n; ++i) {
        const double t = roots[i], u = 1.0 - t;
        const double v = u * u * u * rec.p[0][0] + 3.0 * u * u * t * rec.p[1][0] +
                         3.0 * u * t * t * rec.p[2][0] + t * t * t * rec.p[3][0];
        if (!inRange || (v >= a && v <= b)) {
            out = v;
            return true;
        }
    }
    return false;
}

EaseCurve::EaseCurve() : x{0.0f, 0.0f, 1.0f, 1.0f}, y{0.0f, 0.0f, 1.0f, 1.0f} {}

void EaseCurve::Set(float easeIn, float easeOut) {
    x[0] = 0.0f;
    y[0] = 0.0f;
    // A positive ease slides the handle along the input axis for a flat start, a negative one
    // along the output axis for a steep start: 0.3 gives (0.3, 0), -0.3 gives (0, 0.3).
    if (easeIn >= 0.0f) {
        x[1] = easeIn;
        y[1] = 0.0f;
    } else {
        x[1] = 0.0f;
        y[1] = -easeIn;
    }
    if (easeOut >= 0.0f) {
        x[2] = 1.0f - easeOut;
        y[2] = 1.0f;
    } else {
        x[2] = 1.0f;
        y[2] = 1.0f + easeOut;
    }
    x[3] = 1.0f;
    y[3] = 1.0f;
}

void EaseCurve::SetWithHolds(float easeIn, float easeOut, float holdInValue, float holdOutValue) {
    Set(easeIn, easeOut);
    holdIn = holdInValue;
    // Never below holdIn, so the span between the holds cannot turn negative; when the two are
    // equal, Evaluate jumps from 0 to 100 there.
    holdOut = std::max(1.0f - holdOutValue, holdIn);
}

float EaseCurve::Evaluate(float percent) const {
    const float p = percent * 0.01f;
    if (p <= holdIn) return 0.0f;
    if (p >= holdOut) return 100.0f;
    // The record's first coordinate is the output, the second the input.
    BezierRecord rec;
    for (int i = 0; i < 4; ++i) {
        rec.p[i][0] = y[i];
        rec.p[i][1] = x[i];
    }
    double v = 0.0;
    // Stretches the part between the holds to 0..1: with holdIn 0.2 and holdOut 0.7, 45 percent
    // gives 0.25 / 0.5 = 0.5. The early returns rule out a zero span.
    if (!BezierValueAt(rec, double((p - holdIn) / (holdOut - holdIn)), v, 0.0, 1.0, true)) v = 0.0;
    return 100.0f * static_cast<float>(std::clamp(v, 0.0, 1.0));
}

EaseCubic MakeEaseCubic(float easeIn, float easeOut) {
    // c and d are the slopes at the start and end of the cubic, whose coefficients sum to 1 so
    // that it ends at 1. An ease of 1 gives slope 0, 0 gives 1 and -2 gives 1 / 0.01 = 100.
    const float c = easeIn >= 0.0f ? 1.0f - easeIn : 1.0f / (easeIn / 2.0f + 1.01f);
    const float d = easeOut >= 0.0f ? 1.0f - easeOut : 1.0f / (easeOut / 2.0f + 1.01f);
    return EaseCubic{{0.0f, c, 3.0f - 2.0f * c - d, c + d - 2.0f}};
}

// Here a belongs to the highest power. Start where the slope is not zero, since each step divides
// by it; if the tolerance is not met within 101 steps, the last estimate is returned.
double NewtonCubicRoot(double a, double b, double c, double d, double start, double tolerance) {
    double x = start;
    for (int step = 0; step <= 100; ++step) {
        const double next = x - (((a * x + b) * x + c) * x + d) / ((3.0 * a * x + 2.0 * b) * x + c);
        const double change = std::fabs(next - x);
        x = next;
        if (change < tolerance) break;
    }
    return x;
}

void BuildGammaRamp(float gamma, float low, float high, int32_t* out, int32_t count, int32_t top) {
    if (count <= 0) return;
    const double e = count - 1;
    const double L = double(low) * e, H = double(high) * e;
    const int32_t topValue = top < 0 ? count - 1 : top;
    const double s = top < 0 ? 1.0 : (e > 0.0 ? top / e : 0.0);
    const double exponent = 1.0 / std::max(double(gamma), 0.01);
    const double lowEnd = std::floor(L + 0.5), highEnd = std::floor(H + 0.5);
    for (int32_t i = 0; i < count; ++i) {
        // Taking the ends first leaves pow a positive base and a nonzero divisor, even when low
        // equals high. With gamma 2, count 256, low 0, high 1 and a negative top, entry 64 comes
        // to 127.75 and is stored as 128.
        if (i <= lowEnd)
            out[i] = 0;
        else if (i >= highEnd)
            out[i] = topValue;
        else
            out[i] = static_cast<int32_t>(std::floor(std::pow((i - L) / (H - L), exponent) * e * s + 0.5));
    }
}

KIV_END_DEPTH
