/*
 * Finds where quadratic pieces are crossed, how they split, how long they are and where they or
 * line segments come nearest to a point. Coordinates are 16.16 and parameters 30-bit fractions.
 * Doubles give guesses and distances; a crossing is settled by exact evaluation or by a bound on
 * the guess's error, so either way gives the same parameter. ParamPair tries two lanes, then
 * ParamPairApart; SettleExact falls back on ParamAtZero. NearestOnQuadratic weighs the ends
 * against the roots from NearestPointCubic and SolveCubicRoots, or asks NearestOnSegment. The
 * crossing methods read what Init kept, so Init must run first.
 */
#include "vector/Quadratic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

KIV_BEGIN_DEPTH

namespace {
constexpr double kPx = 1.0 / 65536.0;
}

FixedPoint EvalQuadratic(const QuadPiece& q, Fract t) {
    return {EvalQuadratic1D(t, q.p0.x, q.p1.x, q.p2.x), EvalQuadratic1D(t, q.p0.y, q.p1.y, q.p2.y)};
}

Fract ParamAtZero(int32_t a, int32_t b, int32_t c) {
    // The start is tested first, so a piece with both ends at zero answers 0. Past these two lines
    // neither end is zero.
    if (a == 0) return 0;
    if (c == 0) return kFractOne;
    // The search runs from the negative end; from the end at t = 1 the
    // result is mirrored.  It answers the largest 30-bit parameter T at
    // which the value is still <= 0 (what a bisection over 30 bits finds):
    // a closed-form guess in double precision, settled by exact evaluation
    // of 2^60 B(T / 2^30) in 128 bits.
    const bool mirrored = c < a;
    // d belongs to the end the search starts from and e to the other, so with ends of opposite
    // signs d is the negative one: a = 5, c = -3 gives d = -3, e = 5.
    const int64_t d = mirrored ? c : a, e = mirrored ? a : c, m = b;
    // The three products fit 64 bits (|d|, |m|, |e| < 2^31, T, u <= 2^30);
    // only the last factor of each term needs the wide multiply.
    auto value = [&](int64_t T) {
        const int64_t u = (int64_t(1) << 30) - T;
        return __int128(d * u) * u + __int128(2 * m * T) * u + __int128(e * T) * T;
    };
    constexpr int64_t kLast = (int64_t(1) << 30) - 1;
    const double A = double(d) - 2.0 * double(m) + double(e), B = double(m) - double(d);
    double s;
    // Nearly even motion: A s^2 + 2 B s + d loses its square term, and dividing by A would blow up
    // the rounding. For a = -4, b = 0, c = 4 this gives A = 0, B = 4, s = 0.5 and so T = 2^29,
    // where the exact value is 0.
    if (std::fabs(A) < 1e-9 * (std::fabs(B) + 1.0)) {
        s = B != 0.0 ? -double(d) / (2.0 * B) : 0.0;
    } else {
        const double disc = std::max(B * B - A * double(d), 0.0);
        // The root takes the sign of B, so the two terms add up and no digits cancel. The two
        // solutions are then q / A and d / q.
        const double q = -(B + (B >= 0.0 ? 1.0 : -1.0) * std::sqrt(disc));
        const double r1 = q / A;
        // The other root only when the first lies outside 0..1.
        s = (r1 >= 0.0 && r1 <= 1.0) ? r1 : q != 0.0 ? double(d) / q : r1;
    }
    // T stops one short of 2^30 so that T + 1 is still a parameter in range; a guess that is not
    // finite starts the search at 0.
    int64_t T = std::isfinite(s) ? int64_t(std::clamp(std::floor(s * 1073741824.0), 0.0, double(kLast))) : 0;
    // Down while the value is above 0, then up while the next is not; the
    // value at T is carried along instead of evaluated again.
    __int128 vT = value(T);
    for (int32_t k = 0; k < 64 && T > 0 && vT > 0; ++k) vT = value(--T);
    for (int32_t k = 0; k < 64 && T < kLast; ++k) {
        const __int128 next = value(T + 1);
        if (next > 0) break;
        ++T;
        vT = next;
    }
    // The walk down may end at 0 or after 64 steps with the value still positive; the answer is
    // then 0.
    if (vT > 0) T = 0;
    // Counted from t = 1, the largest T becomes the smallest parameter from the start at which a
    // falling coordinate is <= 0.
    return mirrored ? kFractOne - Fract(T) : Fract(T);
}

// Checks the guess with two neighbouring exact values: a sign change between them proves the
// answer without a search.
Fract QuadraticCrossing::SettleExact(int32_t s, double t) const {
    const int32_t a = fA - s, c = fC - s;
    const bool crossed = fRising ? (a < 0 && c > 0) : (a > 0 && c < 0);
    // The range test also turns away a NaN guess, whose comparisons are false, before it is cast
    // to an integer.
    if (fFast && crossed && t >= 0.0 && t <= 1073741824.0) {
        // 2^60 (B(T / 2^30) - s), and its step from T to T + 1.
        auto value = [&](int64_t T) {
            // The shift by 31 is the factor 2 of the linear term 2 (b - a) T together with its
            // 2^30.
            return (__int128(a) << 60) + (__int128(fLin * T) << 31) + __int128(fQuad * T) * T;
        };
        auto step = [&](int64_t T) { return (__int128(fLin) << 31) + __int128(fQuad * (2 * T + 1)); };
        if (fRising) {
            // Rising: T must be the last parameter with a value <= 0, so its successor is tested
            // too and has to stay within 2^30.
            const int64_t T = std::min<int64_t>(int64_t(t), kFractOne - 1);
            const __int128 v = value(T);
            if (v <= 0 && v + step(T) > 0) return Fract(T);
        } else {
            // Falling: T must be the first parameter with a value <= 0, so its predecessor is
            // tested, and T starts at 1 to leave room for it.
            const int64_t T = std::max<int64_t>(int64_t(std::ceil(t)), 1);
            const __int128 v = value(T);
            if (v <= 0 && v - step(T - 1) > 0) return Fract(T);
        }
    }
    return ParamAtZero(a, fB - s, c);
}

void QuadraticCrossing::ParamPair(int32_t s0, int32_t s1, Fract& t0, Fract& t1) const {
#if defined(__SSE4_1__)
    // Without the kept reciprocal fInvQ is 0, and Guess uses its other form, which the lanes do
    // not have.
    if (fRecip) {
        // Guess and Settle for both values as two lanes: the same double
        // operations in the same order (each IEEE operation gives one
        // result, scalar or packed), so each lane answers what Guess and
        // Settle answer for its value alone.  max(0, v) and min(b, a) pick
        // as std::max(v, 0) and std::min(a, b) do, NaN included.
        const __m128d ad = _mm_cvtepi32_pd(_mm_setr_epi32(fA - s0, fA - s1, 0, 0));
        const __m128d disc = _mm_sub_pd(_mm_set1_pd(fLinSq), _mm_mul_pd(_mm_set1_pd(fQuadD), ad));
        const __m128d root = _mm_sqrt_pd(_mm_max_pd(_mm_setzero_pd(), disc));
        // Flipping the sign bit negates the root for a falling coordinate, which picks the
        // solution with a negative slope.
        const __m128d signedRoot = fRising ? root : _mm_xor_pd(root, _mm_set1_pd(-0.0));
        const __m128d t = _mm_mul_pd(_mm_sub_pd(signedRoot, _mm_set1_pd(fLinD)), _mm_set1_pd(fInvQ));
        const __m128d fl = _mm_floor_pd(t);
        const __m128d below = _mm_sub_pd(t, fl);
        const __m128d above = _mm_sub_pd(_mm_add_pd(fl, _mm_set1_pd(1.0)), t);
        const __m128d margin = _mm_min_pd(above, below);
        // A NaN in a lane makes these comparisons false, so that lane counts as unsettled.
        __m128d ok = _mm_cmplt_pd(_mm_set1_pd(fBound), _mm_mul_pd(margin, root));
        ok = _mm_and_pd(ok, _mm_cmpgt_pd(root, _mm_setzero_pd()));
        ok = _mm_and_pd(ok, _mm_cmpge_pd(fl, _mm_setzero_pd()));
        ok = _mm_and_pd(ok, _mm_cmplt_pd(fl, _mm_set1_pd(1073741824.0)));
        const int32_t a0 = fA - s0, c0 = fC - s0, a1 = fA - s1, c1 = fC - s1;
        const bool crossed0 = fRising ? (a0 < 0 && c0 > 0) : (a0 > 0 && c0 < 0);
        const bool crossed1 = fRising ? (a1 < 0 && c1 > 0) : (a1 > 0 && c1 < 0);
        const int32_t mask = _mm_movemask_pd(ok);
        // In range, the floor is a whole number below 2^30: exact in 32 bits.
        const __m128i whole = _mm_cvttpd_epi32(fl);
        // An accepted guess lies strictly inside a unit, so falling takes the next whole
        // parameter: a guess of 100.4 gives 100 when rising and 101 when falling.
        const int32_t up = fRising ? 0 : 1;
        // One unsettled lane sends both values the scalar way; the settled one gets the same
        // answer again there.
        if (crossed0 && crossed1 && mask == 3) {
            t0 = _mm_cvtsi128_si32(whole) + up;
            t1 = _mm_extract_epi32(whole, 1) + up;
            return;
        }
    }
#endif
    // Any value the lanes did not settle (or no lanes): each value alone,
    // out of line, so that the common case above calls nothing and keeps to
    // the scratch registers.
    ParamPairApart(s0, s1, t0, t1);
}

void QuadraticCrossing::ParamPairApart(int32_t s0, int32_t s1, Fract& t0, Fract& t1) const {
    const Estimate g0 = Guess(s0), g1 = Guess(s1);
    t0 = Settle(s0, g0);
    t1 = Settle(s1, g1);
}

// Writes n + 1 pieces. q is read again for every later piece, so out must not overlap it when n >
// 0.
void SplitAtParams(const QuadPiece& q, int32_t n, const Fract* t, QuadPiece* out) {
    const int32_t ax = q.p2.x - 2 * q.p1.x + q.p0.x, ay = q.p2.y - 2 * q.p1.y + q.p0.y;
    FixedPoint start = q.p0;
    Fract t0 = 0;
    for (int32_t i = 0; i <= n; ++i) {
        const Fract t1 = i < n ? t[i] : kFractOne;
        // The last piece ends in q.p2 itself, not in an evaluated point, so the outer end keeps
        // its exact coordinates.
        const FixedPoint end = i < n ? EvalQuadratic(q, t1) : q.p2;
        const Fract delta = t1 - t0;
        const int32_t dd = FractMultiply(delta, delta);
        out[i].p0 = start;
        out[i].p2 = end;
        // A part spanning delta has the second difference A delta^2, and p0 - 2 p1 + p2 of the
        // part must equal it, which gives p1. For x values 0, 0, 4 split at 1/2, A = 4 and A
        // delta^2 = 1: the parts are 0, 0, 1 and 1, 2, 4.
        out[i].p1 = {int32_t((int64_t(start.x) + end.x - FractMultiply(ax, dd)) >> 1),
                     int32_t((int64_t(start.y) + end.y - FractMultiply(ay, dd)) >> 1)};
        // Neighbours share this point exactly, so rounding opens no gap between them.
        start = end;
        t0 = t1;
    }
}

void NearestOnSegment(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p, Fract& t, FixedPoint& v) {
    const double dx = (double(p1.x) - p0.x) * kPx, dy = (double(p1.y) - p0.y) * kPx;
    const double len2 = dx * dx + dy * dy;
    if (!(len2 > 0.0)) {
        v = {0, 0};
        t = kFractOne;
        return;
    }
    const double px = (double(p.x) - p0.x) * kPx, py = (double(p.y) - p0.y) * kPx;
    const double dot = px * dx + py * dy;
    // The projection is held to the segment's ends. From (0, 0) to (4, 0) with p = (1, 3), dot = 4
    // and len2 = 16 give k = 0.25 and v = (0, -3).
    const double k = dot <= 0.0 ? 0.0 : dot >= len2 ? 1.0 : dot / len2;
    // nearest - p, rounded to the nearest unit (halves up) whatever its
    // sign, so that a distance does not depend on the side it is taken from.
    const double ex = k * dx - px, ey = k * dy - py;
    v = {int32_t(std::floor(65536.0 * ex + 0.5)), int32_t(std::floor(65536.0 * ey + 0.5))};
    t = int32_t(1073741824.0 * k + 0.5);
}

double QuadraticDistanceSquared(double s, const QuadPiece& q, const FixedPoint& p, FixedPoint& v) {
    FixedPoint b;
    // The ends are taken as stored, so s outside 0..1 acts as the nearer end.
    if (s <= 0.0) b = q.p0;
    else if (s >= 1.0) b = q.p2;
    else b = EvalQuadratic(q, int32_t(1073741824.0 * s + 0.5));
    v = {b.x - p.x, b.y - p.y};
    // Measured from the rounded vector, so the distance agrees with the v handed back.
    const double x = v.x * kPx, y = v.y * kPx;
    return x * x + y * y;
}

bool NearestPointCubic(const QuadPiece& q, const FixedPoint& p, double& c0, double& c1, double& c2) {
    const double ax = (double(q.p2.x) - 2.0 * q.p1.x + q.p0.x) * kPx, ay = (double(q.p2.y) - 2.0 * q.p1.y + q.p0.y) * kPx;
    const double lx = 2.0 * (double(q.p1.x) - q.p0.x) * kPx, ly = 2.0 * (double(q.p1.y) - q.p0.y) * kPx;
    const double dx = (double(q.p0.x) - p.x) * kPx, dy = (double(q.p0.y) - p.y) * kPx;
    const double a2 = ax * ax + ay * ay;
    // With A = 0 the leading term vanishes and the division below has no meaning; c0, c1 and c2
    // stay unset.
    if (!(a2 > 0.0)) return false;
    const double k = 1.0 / (4.0 * a2);
    // With d = P0 - p, the stationary condition is 2 A.A s^3 + 3 A.L s^2 + (L.L + 2 d.A) s + d.L =
    // 0. Dividing by 2 A.A gives these coefficients.
    c2 = 6.0 * (lx * ax + ly * ay) * k;
    c1 = (2.0 * (lx * lx + ly * ly) + 4.0 * (dx * ax + dy * ay)) * k;
    c0 = 2.0 * (dx * lx + dy * ly) * k;
    return true;
}

int32_t SolveCubicRoots(double c0, double c1, double c2, double r[3]) {
    constexpr double kThird = 0.3333333333333333, kNinth27 = 0.037037037037037035, kSqrt3 = 1.7320508075688772;
    // std::pow answers NaN for a negative base with a fractional exponent, so the sign is taken
    // off and put back.
    auto cbrtSigned = [](double x) { return x < 0.0 ? -std::pow(-x, 1.0 / 3.0) : std::pow(x, 1.0 / 3.0); };
    // Putting s = x - c2 / 3 removes the square term and leaves x^3 + p x + q = 0; a undoes the
    // shift in each root.
    const double p = c1 - c2 * c2 * kThird;
    const double q = (2.0 * c2 * c2 * c2 - 9.0 * c2 * c1 + 27.0 * c0) * kNinth27;
    const double delta = p * p * p * kNinth27 + q * q * 0.25;
    const double a = c2 * kThird;
    if (delta > 0.0) {
        const double s = std::sqrt(delta);
        r[0] = cbrtSigned(s - q * 0.5) + cbrtSigned(-q * 0.5 - s) - a;
        return 1;
    }
    if (delta < 0.0) {
        // A negative delta needs a negative p, so this root is real. For s^3 - s, p = -1 and q = 0
        // give phi = 30 degrees and the roots 1, -1 and 0.
        const double m = std::sqrt(-p * kThird);
        const double phi = std::atan2(std::sqrt(-delta), -q * 0.5) * kThird;
        const double cp = std::cos(phi), sp = std::sin(phi);
        r[0] = 2.0 * m * cp - a;
        r[1] = -a - m * (cp + kSqrt3 * sp);
        r[2] = -a - m * (cp - kSqrt3 * sp);
        return 3;
    }
    const double u = -cbrtSigned(q * 0.5);
    r[0] = 2.0 * u - a;
    // The double root fills two slots but counts once.
    r[1] = r[2] = -u - a;
    return 2;
}

void NearestOnQuadratic(const QuadPiece& q, const FixedPoint& p, Fract& t, FixedPoint& v) {
    FixedPoint v0, v1;
    const double d0 = QuadraticDistanceSquared(0.0, q, p, v0);
    const double d1 = QuadraticDistanceSquared(1.0, q, p, v1);
    double best = d1, bestS = 1.0;
    v = v1;
    // The end at t = 1 wins a tie between the ends, and an inner point must be strictly nearer to
    // replace either.
    if (d0 < d1) {
        best = d0;
        bestS = 0.0;
        v = v0;
    }
    double c0, c1, c2;
    if (NearestPointCubic(q, p, c0, c1, c2)) {
        double roots[3];
        const int32_t n = SolveCubicRoots(c0, c1, c2, roots);
        for (int32_t i = 0; i < n; ++i) {
            const double s = roots[i];
            // Written as a negation so that a NaN root is skipped too.
            if (!(s > 0.0 && s < 1.0)) continue;
            FixedPoint vs;
            const double ds = QuadraticDistanceSquared(s, q, p, vs);
            if (ds < best) {
                best = ds;
                bestS = s;
                v = vs;
            }
        }
    } else {
        // A control point at the chord's midpoint: the piece is a straight
        // segment traced evenly.
        Fract ts;
        FixedPoint vs;
        NearestOnSegment(q.p0, q.p2, p, ts, vs);
        const double x = vs.x * kPx, y = vs.y * kPx;
        if (x * x + y * y < best) {
            bestS = double(ts) / 1073741824.0;
            v = vs;
        }
    }
    t = int32_t(1073741824.0 * bestS + 0.5);
}

double LineLength(const FixedPoint& p0, const FixedPoint& p1) {
    return std::hypot((double(p1.x) - p0.x) * kPx, (double(p1.y) - p0.y) * kPx);
}

namespace {
// |B'(t)| in pixels, t in Fract.
double DerivativeLength(const QuadPiece& q, Fract t) {
    const int32_t ax = q.p2.x - 2 * q.p1.x + q.p0.x, ay = q.p2.y - 2 * q.p1.y + q.p0.y;
    const int32_t lx = 2 * (q.p1.x - q.p0.x), ly = 2 * (q.p1.y - q.p0.y);
    const int32_t dx = lx + 2 * FractMultiply(ax, t), dy = ly + 2 * FractMultiply(ay, t);
    return std::hypot(double(dx) * kPx, double(dy) * kPx);
}
}  // namespace

// The trapezoid rule over 32 equal steps of 0x2000000 (1/32): each adds the mean of two speeds
// times 1/32, hence the 64. An evenly traced line of 10 pixels has speed 10 throughout and sums to
// 32 * 20 / 64 = 10.
double QuadraticLength(const QuadPiece& q) {
    double sum = 0.0, prev = DerivativeLength(q, 0);
    for (int32_t k = 1; k <= 32; ++k) {
        const double f = DerivativeLength(q, k * 0x2000000);
        sum += (prev + f) / 64.0;
        prev = f;
    }
    return sum;
}

// Walks the same 32 steps as QuadraticLength, keeping the sum l undivided, so targets are scaled
// by 64 instead. Both k and l move only forward, which is why lengths must ascend.
void ArcLengthParams(const QuadPiece& q, int32_t n, const double* lengths, Fract* out) {
    if (n <= 0) return;
    const bool point = q.p0 == q.p1 && q.p1 == q.p2;
    if (point) {
        for (int32_t i = 0; i < n; ++i) out[i] = 0;
        return;
    }
    const double total = lengths ? 0.0 : QuadraticLength(q);
    int32_t k = 0;
    double l = 0.0;
    double h = DerivativeLength(q, 0);
    for (int32_t step = 0; step < 32 && k < n; ++step) {
        const double o = DerivativeLength(q, (step + 1) * 0x2000000);
        const int32_t j = step * 0x2000000;
        // Several targets may fall into one step.
        while (k < n) {
            const double f = (lengths ? lengths[k] : total * (k + 1) / (n + 1)) * 64.0;
            if (!(f <= l + h + o)) break;
            // Inside a step the length is taken as growing evenly. On an even line of 10 pixels
            // with n = 1, f = 320; step 15 starts at l = 300 with o + h = 20, so the answer is
            // 15/32 + 1/32 = 1/2. A step without movement answers its own start, avoiding 0 / 0.
            out[k] = o + h == 0.0 ? j : j + int32_t((f - l) * 0.03125 / (o + h) * 1073741824.0 + 0.5);
            ++k;
        }
        l += h + o;
        h = o;
    }
}

int32_t QuadraticNormals(const QuadPiece& q, int32_t n, const Fract* t, FixedPoint* out) {
    const int32_t ax = q.p2.x - 2 * q.p1.x + q.p0.x, ay = q.p2.y - 2 * q.p1.y + q.p0.y;
    const int32_t lx = 2 * (q.p1.x - q.p0.x), ly = 2 * (q.p1.y - q.p0.y);
    const Fract h = n > 0 ? kFractOne / (n + 1) : 0;
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Fract ti = t ? t[i] : h * i;
        const int32_t x = lx + 2 * FractMultiply(ax, ti), y = ly + 2 * FractMultiply(ay, ti);
        m = int32_t(std::hypot(double(x), double(y)) + 0.5);
        // m is 0 where the derivative vanishes, so only lengths of 64 units (1/1024 pixel) or more
        // serve as divisors.
        if (m >= 64) {
            out[i] = {FractDivide(-y, m), FractDivide(x, m)};
        } else if (std::abs(x) < std::abs(y)) {
            out[i] = {0, y < 0 ? -kFractOne : kFractOne};
        } else {
            out[i] = {x < 0 ? -kFractOne : kFractOne, 0};
        }
    }
    // In 16.16 units, unlike the normals; 0 when n is not positive.
    return m;
}

bool IsSmoothQuadratic(int32_t mode, const QuadPiece& q) {
    // Mode 0 asks only whether the control point has left the start.
    if (mode == 0) return !(q.p1 == q.p0);
    if (q.p0 == q.p1 && q.p1 == q.p2) return false;
    const double ux = double(q.p0.x) - q.p1.x, uy = double(q.p0.y) - q.p1.y;
    const double wx = double(q.p1.x) - q.p2.x, wy = double(q.p1.y) - q.p2.y;
    const int32_t l = int32_t(std::lround(std::hypot(ux, uy))) >> 1;
    const int32_t m = int32_t(std::lround(std::hypot(wx, wy))) >> 1;
    const int32_t lo = std::min(l, m), hi = std::max(l, m);
    // Arms of similar length pass whatever their angle: the limit is about 3/64, so 10 against 100
    // passes at once while 3 against 100 goes on to the angle test.
    if (hi > 0 && FractDivide(lo, hi) > 0x2FFFFFF) return true;
    // An arm of one unit halves to 0, so this must come before the divisions by l and m.
    if (l == 0 || m == 0) return true;
    const Fract uxn = FractDivide(int32_t(ux / 2), l), uyn = FractDivide(int32_t(uy / 2), l);
    const Fract wxn = FractDivide(int32_t(wx / 2), m), wyn = FractDivide(int32_t(wy / 2), m);
    const int32_t cosine = FractMultiply(uxn, wxn) + FractMultiply(uyn, wyn);
    // Both vectors run backwards along the piece, so a straight one gives cosine 1. It fails below
    // -61/64, when the piece turns almost straight back on itself.
    return cosine >= -0x3D000000;
}

Fract ControlRatio(const QuadPiece& q) {
    const int32_t a = int32_t(std::lround(std::hypot(double(q.p1.x) - q.p0.x, double(q.p1.y) - q.p0.y)));
    const int32_t b = int32_t(std::lround(std::hypot(double(q.p2.x) - q.p1.x, double(q.p2.y) - q.p1.y)));
    // The first arm's share of both: arms of 3 and 1 pixels give 0.75, or 0x30000000. An arm of
    // length 0 gives one half instead.
    if (a > 0 && b > 0) return FractDivide(a, a + b);
    return 0x20000000;
}

KIV_END_DEPTH
