// Geometry of quadratic Bezier pieces (P0, P1, P2; P1 the control point) and
// of line segments: evaluation, crossings, splitting, lengths, normals and
// nearest points.  With A = P2 - 2 P1 + P0 and L = 2 (P1 - P0),
// B(t) = P0 + L t + A t^2.  Parameters are Fract, 0 .. 0x40000000.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vector/FixedMath.h"

KIV_BEGIN_DEPTH

struct QuadPiece {
    FixedPoint p0, p1, p2;
};

inline int32_t EvalQuadratic1D(Fract t, int32_t a, int32_t b, int32_t c) {
    const int32_t u = a + FractMultiply(t, b - a);
    const int32_t v = b + FractMultiply(t, c - b);
    return u + FractMultiply(t, v - u);
}
FixedPoint EvalQuadratic(const QuadPiece& q, Fract t);
// Where one coordinate with values a (start), b (control), c (end) crosses
// zero; a and c have opposite signs or one of them is 0.
Fract ParamAtZero(int32_t a, int32_t b, int32_t c);

// One coordinate of a quadratic piece (start a, control b, end c), kept for
// asking repeatedly where it crosses a value.  ParamAt(s) answers exactly
// ParamAtZero(a - s, b - s, c - s).  Where the ends lie on both sides of s
// the answer is the one 30-bit parameter at which the sign changes (the last
// T with B(T) <= s when the coordinate rises, the first when it falls): the
// coefficients that do not depend on s are kept and the guess takes one
// square root.  Where the guess carries a bound on its rounding error and
// lies farther than that bound from a whole unit, it is the answer (the
// real root lies in the same unit); otherwise two exact evaluations in 128
// bits settle it.  Any other case, or a guess that misses, goes to
// ParamAtZero.  ParamPair answers two values at once.
class QuadraticCrossing {
public:
    void Init(int32_t a, int32_t b, int32_t c) {
        fA = a;
        fB = b;
        fC = c;
        fQuad = int64_t(a) - 2 * int64_t(b) + c;
        fLin = int64_t(b) - a;
        fQuadD = double(fQuad);
        fLinD = double(fLin);
        fLinSq = fLinD * fLinD;
        fRising = c > a;
        // The products below stay within 64 bits (|Q| T, |Q| (2T + 1) and
        // |L| T); pieces beyond that take the general path.
        fFast = std::abs(fQuad) < (int64_t(1) << 32) && std::abs(fLin) < (int64_t(1) << 31);
        // Where the curvature is not tiny against the slope, the guess
        // (sigma root - L) / Q takes a multiply by a kept reciprocal instead
        // of a division: its cancellation error, about 2^-52 |L / Q|, stays
        // far below one unit of the 30-bit parameter.
        fRecip = fQuad != 0 && std::abs(fLin) < (std::abs(fQuad) << 20);
        fInvQ = fRecip ? 1073741824.0 / fQuadD : 0.0;
        // A guess's rounding bound (see Settle) grows with the size of the
        // discriminant's terms, the root and |t|.  A value s between the
        // ends keeps |a - s| below |c - a|, and an accepted guess keeps t
        // below 2^30 + 1, so one bound, worked out here with a little room
        // for its own rounding, serves every crossing of the piece.
        // With root^2 and L^2 at most the size, root (2 root + |L|) is at
        // most 3 size.
        constexpr double u = 0x1p-53, room = 1.0 + 0x1p-30;
        const double sizeMax = (fLinSq + std::fabs(fQuadD) * std::fabs(double(c) - double(a))) * room;
        const double rootMax = std::sqrt(sizeMax) * room;
        fBound = (2.0 * room) * ((7.0 * u * room) * std::fabs(fInvQ) * sizeMax + (2.0 * u * (1073741824.0 + 2.0)) * rootMax);
    }
    Fract ParamAt(int32_t s) const { return Settle(s, Guess(s)); }
    // Two values at once: their guesses do not wait on each other (and
    // where the lanes are there, take one square root and one rounding
    // test for both).
    void ParamPair(int32_t s0, int32_t s1, Fract& t0, Fract& t1) const;

private:
    // 2^30 times the root with the crossing's sign of slope (NaN or out of
    // range where there is none) and the square root it took.
    struct Estimate {
        double t, root;
    };
    [[gnu::always_inline]] Estimate Guess(int32_t s) const {
        const double ad = double(fA - s);
        const double qa = fQuadD * ad;
        const double root = std::sqrt(std::max(fLinSq - qa, 0.0));
        if (fRecip) return {((fRising ? root : -root) - fLinD) * fInvQ, root};
        // The form without cancellation; no bound is kept for it.
        return {-ad / (fLinD + (fRising ? root : -root)) * 1073741824.0, 0.0};
    }
    [[gnu::always_inline]] Fract Settle(int32_t s, const Estimate& e) const {
        const int32_t a = fA - s, c = fC - s;
        const bool crossed = fRising ? (a < 0 && c > 0) : (a > 0 && c < 0);
        if (crossed && e.root > 0.0) {
            // With u = 2^-53: the discriminant is off by at most 2u size
            // (size = L^2 + |Q (a - s)|), the root by that over the root
            // plus u root, the numerator by u (root + |L|) more, and the
            // product by 2u |t|; fBound is twice their sum, times the root,
            // for the largest size, root and |t| of the piece.  Ends on both
            // sides leave one root in 0..1, so the unit the guess is in
            // holds the root: the last T at or below it when rising, the
            // first at or above it when falling.
            const double fl = std::floor(e.t);
            const double margin = std::min(e.t - fl, fl + 1.0 - e.t);
            if (fBound < margin * e.root && fl >= 0.0 && fl < 1073741824.0)
                return Fract(int64_t(fl) + (fRising ? 0 : 1));
        }
        return SettleExact(s, e.t);
    }
    // Two exact evaluations at the guess t, else the general root finder.
    Fract SettleExact(int32_t s, double t) const;
    [[gnu::noinline]] void ParamPairApart(int32_t s0, int32_t s1, Fract& t0, Fract& t1) const;
    int32_t fA = 0, fB = 0, fC = 0;
    int64_t fQuad = 0, fLin = 0;
    double fQuadD = 0.0, fLinD = 0.0, fLinSq = 0.0, fInvQ = 0.0, fBound = 0.0;
    bool fRising = false, fFast = false, fRecip = false;
};
// n + 1 pieces split at the ascending parameters t[0..n-1].
void SplitAtParams(const QuadPiece& q, int32_t n, const Fract* t, QuadPiece* out);
// t and the vector from p to the nearest point of the segment p0-p1.
void NearestOnSegment(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p, Fract& t, FixedPoint& v);
// Squared distance in pixels^2 from p to B(s), and the vector B(s) - p.
double QuadraticDistanceSquared(double s, const QuadPiece& q, const FixedPoint& p, FixedPoint& v);
// Coefficients c0, c1, c2 of the monic cubic of the stationary points of
// |B(s) - p|^2; false when A = 0.
bool NearestPointCubic(const QuadPiece& q, const FixedPoint& p, double& c0, double& c1, double& c2);
// Real roots of s^3 + c2 s^2 + c1 s + c0 = 0; returns their count (1..3).
int32_t SolveCubicRoots(double c0, double c1, double c2, double roots[3]);
void NearestOnQuadratic(const QuadPiece& q, const FixedPoint& p, Fract& t, FixedPoint& v);
double LineLength(const FixedPoint& p0, const FixedPoint& p1);
double QuadraticLength(const QuadPiece& q);
// Parameters where the arc length reaches lengths[0..n-1] (pixels,
// ascending), or n even divisions without lengths; targets beyond the
// length leave out[] as it was.
void ArcLengthParams(const QuadPiece& q, int32_t n, const double* lengths, Fract* out);
// n unit normals (Fract) at t[] or at 0, h, 2h, ... (h = 1 / (n + 1));
// returns the last derivative length.
int32_t QuadraticNormals(const QuadPiece& q, int32_t n, const Fract* t, FixedPoint* out);
bool IsSmoothQuadratic(int32_t mode, const QuadPiece& q);
Fract ControlRatio(const QuadPiece& q);

KIV_END_DEPTH
