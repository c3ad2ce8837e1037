/*
 * Does the vector and matrix arithmetic for the GL code and turns rotation matrices back into
 * Euler angles. m33f holds its rows one after another and multiplies a vector by rows. m44f is
 * used in two layouts: its product, translate, ortho and frustum follow GL's column order with the
 * translation in elements 12 to 14, while transform3f and the constructor from m33f and p3f use
 * rows with the translation in 3, 7 and 11. Pointers handed out by the conversions lead into a
 * scratch array in the matrix, and four process-wide matrices are shared by reference.
 */
#include "gl/Vector.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <utility>

namespace OGL_KIV7_AVX {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kTolerance = 0.0001f;

// Equal within the tolerance; a NaN difference counts as equal.
inline bool Near(float a, float b, float tol) { return !(std::fabs(a - b) >= tol); }

template <class V>
float AngleBetween(const V& a, const V& b) {
    V na = a * (1.0f / a.length());
    V nb = b * (1.0f / b.length());
    float c = na.dot(nb);
    // A cosine outside -1 to 1 answers 0, and so does the NaN that a zero-length vector produces,
    // because NaN fails both comparisons.
    if (c >= -1.0f && c <= 1.0f) return std::acos(c);
    return 0.0f;
}

inline float Clamp01(float v) {
    // Written as a negated test so that NaN becomes 0 as well.
    if (!(v >= 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

}  // namespace

// ---------------------------------------------------------------- p2f
float p2f::length() const { return std::sqrt(sqlength()); }
// The length must not be zero, or the division yields NaN components.
p2f p2f::normalize() const { return *this * (1.0f / length()); }
float p2f::rad(const p2f& v) const { return AngleBetween(*this, v); }
float p2f::deg(const p2f& v) const { return rad(v) * kRadToDeg; }
p2f p2f::minimum(const p2f& v) const { return p2f(v.x < x ? v.x : x, v.y < y ? v.y : y); }
p2f p2f::maximum(const p2f& v) const { return p2f(v.x > x ? v.x : x, v.y > y ? v.y : y); }
p2f& p2f::UnitClamp() {
    x = Clamp01(x);
    y = Clamp01(y);
    return *this;
}
p2f& p2f::lowUniClamp(float lo) {
    // One small component resets them all, signs included: with lo 0.1, (5, 0.05) becomes (0.1,
    // 0.1).
    if (!(std::fabs(x) >= lo && std::fabs(y) >= lo)) x = y = lo;
    return *this;
}
bool p2f::operator==(const p2f& v) const { return Near(x, v.x, kTolerance) && Near(y, v.y, kTolerance); }

// ---------------------------------------------------------------- p3f
float p3f::length() const { return std::sqrt(sqlength()); }
p3f p3f::normalize() const { return *this * (1.0f / length()); }
float p3f::rad(const p3f& v) const { return AngleBetween(*this, v); }
float p3f::deg(const p3f& v) const { return rad(v) * kRadToDeg; }
p3f p3f::minimum(const p3f& v) const {
    return p3f(v.x < x ? v.x : x, v.y < y ? v.y : y, v.z < z ? v.z : z);
}
p3f p3f::maximum(const p3f& v) const {
    return p3f(v.x > x ? v.x : x, v.y > y ? v.y : y, v.z > z ? v.z : z);
}
p3f& p3f::UnitClamp() {
    x = Clamp01(x);
    y = Clamp01(y);
    z = Clamp01(z);
    return *this;
}
p3f& p3f::lowUniClamp(float lo) {
    if (!(std::fabs(x) >= lo && std::fabs(y) >= lo && std::fabs(z) >= lo)) x = y = z = lo;
    return *this;
}
// Equality within a tolerance is not transitive: 0 equals 0.00006 and that equals 0.00012, but 0
// does not equal 0.00012. It is no basis for hashing or ordering.
bool p3f::operator==(const p3f& v) const { return equal(v, kTolerance); }
bool p3f::equal(const p3f& v, float tol) const { return Near(x, v.x, tol) && Near(y, v.y, tol) && Near(z, v.z, tol); }
// The vector stands on the left, yet this is matrix times column vector, the same result as
// m33f::transform3f.
p3f p3f::operator*(const m33f& m) const {
    const float* e = m.e;
    return p3f(e[0] * x + e[1] * y + e[2] * z, e[3] * x + e[4] * y + e[5] * z, e[6] * x + e[7] * y + e[8] * z);
}
p3f& p3f::operator*=(const m33f& m) { return *this = *this * m; }

float p3f::euler_distance_sq(const p3f& other) const {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float d = std::fabs((*this)[i] - other[i]);
        // Takes the shorter way round: 350 against 10 differs by 340, which counts as 20. While
        // each difference stays within 540, the sum is at most 3 * 180 * 180 = 97200, the limit
        // to_closest_euler starts from.
        if (d > 180.0f) d = 360.0f - d;
        sum += d * d;
    }
    return sum;
}

p3f p3f::closest_deg_octave(const p3f& reference) const {
    p3f result(*this);
    for (int i = 0; i < 3; ++i) {
        float c = result[i], r = reference[i];
        // Moves by one turn at most: 350 with reference 10 becomes -10. A difference of exactly
        // 180 stays.
        if (c - r > 180.0f) result[i] = c - 360.0f;
        else if (c - r < -180.0f) result[i] = c + 360.0f;
    }
    return result;
}

namespace {
// The whole turns WrapDegrees takes off an angle.
float WholeTurns(float a) {
    // The answer is in degrees, not a count: 450 gives 360. A negative angle needs one turn more,
    // as truncation goes towards zero: -90 gives -360, so WrapDegrees ends at 270.
    float k = 360.0f * std::trunc(a * 0.0027777778f);
    if (a < 0.0f) k -= 360.0f;
    return k;
}
}  // namespace

void WrapDegrees(float& a) {
    a = a - WholeTurns(a);
    // The test against 360 is needed for negative whole turns: -360 loses -720, arrives at 360 and
    // becomes 0 here. The other tests remove rounding noise around the quarter turns, so that
    // later range tests see exact values.
    if (std::fabs(a) < 0.0001f || std::fabs(a - 360.0f) < 0.0001f) a = 0.0f;
    else if (std::fabs(a - 270.0f) < 0.0001f) a = 270.0f;
    else if (std::fabs(a - 90.0f) < 0.0001f) a = 90.0f;
    else if (std::fabs(a - 180.0f) < 0.0001f) a = 180.0f;
}

float WrapRadians(float a) {
    constexpr float kTwoPi = 6.2831855f;
    if (std::isnan(a)) return 0.0f;  // no turn count brings a NaN into range
    // Shortens the loop below, which adds one turn at a time. At very large magnitudes adding a
    // turn would no longer change the float and the loop would not end. fmod keeps the sign, so
    // the loop still has to bring the rest above 0.
    if (a < -1000.0f) a = std::fmod(a, kTwoPi);
    while (a < 0.0f) a += kTwoPi;
    if (a >= kTwoPi) a = std::fmod(a, kTwoPi);
    if (std::fabs(a) < 0.0001f || std::fabs(a - kTwoPi) < 0.0001f) return 0.0f;
    if (std::fabs(a - 4.712389f) < 0.0001f) return 4.712389f;
    if (std::fabs(a - 1.5707964f) < 0.0001f) return 1.5707964f;
    if (std::fabs(a - 3.1415927f) < 0.0001f) return 3.1415927f;
    return a;
}

p3f p3f::clamp_deg() {
    // The turns must be taken before the angles are wrapped. An angle of -90 becomes 270 and
    // reports -360, and the two add up to the original.
    p3f turns(WholeTurns(x), WholeTurns(y), WholeTurns(z));
    WrapDegrees(x);
    WrapDegrees(y);
    WrapDegrees(z);
    return turns;
}

// ---------------------------------------------------------------- p4f
bool p4f::operator==(const p4f& v) const { return equal(v, kTolerance); }
bool p4f::equal(const p4f& v, float tol) const {
    return Near(x, v.x, tol) && Near(y, v.y, tol) && Near(z, v.z, tol) && Near(w, v.w, tol);
}

// ---------------------------------------------------------------- m33f
m33f::m33f(p3f& a, p3f& b, p3f& c) {
    const p3f* rows[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        e[3 * i] = rows[i]->x;
        e[3 * i + 1] = rows[i]->y;
        e[3 * i + 2] = rows[i]->z;
    }
}
m33f::m33f(float e0, float e1, float e2, float e3, float e4, float e5, float e6, float e7, float e8)
    : e{e0, e1, e2, e3, e4, e5, e6, e7, e8} {}
m33f::m33f(const m33f& m) { std::memcpy(e, m.e, sizeof e); }
m33f& m33f::operator=(const m33f& m) {
    // memmove allows assignment to itself. fScratch is not copied, because the conversions refill
    // it before they hand it out.
    std::memmove(e, m.e, sizeof e);
    return *this;
}
// Drops elements 3, 7, 11 and the last group. The remaining nine are the rotation part in either
// layout of m44f.
m33f::m33f(const m44f& m) : e{m.e[0], m.e[1], m.e[2], m.e[4], m.e[5], m.e[6], m.e[8], m.e[9], m.e[10]} {}
m33f::m33f(float x, float y, float z, RotationOrder order) : m33f(angle(x, y, z, order)) {}
m33f::m33f(p3f& angles, RotationOrder order) : m33f(angle(angles, order)) {}
m33f::m33f(float degrees, p3f axis) : m33f(axangle(axis, degrees)) {}

m33f& m33f::identity() {
    static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(e, kIdentity, sizeof e);
    return *this;
}

void m33f::set(float* a) {
    // Expects a 4x4 array, not nine floats in a row: it reads up to element 10 and skips the
    // fourth of each group.
    const float v[9] = {a[0], a[1], a[2], a[4], a[5], a[6], a[8], a[9], a[10]};
    std::memcpy(e, v, sizeof e);
}

m33f m33f::axangle(p3f& axis, float degrees) {
    p3f n = axis * (1.0f / axis.length());
    float a = degrees * kDegToRad;
    float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    float x = n.x, y = n.y, z = n.z;
    // Laid out as glRotate's matrix in column order. Applied by rows through transform3f it turns
    // the other way: 90 degrees about z takes (1,0,0) to (0,-1,0), while angle with z = 90 takes
    // it to (0,1,0).
    return m33f(t * x * x + c, t * x * y + s * z, t * x * z - s * y,
                t * x * y - s * z, t * y * y + c, t * y * z + s * x,
                t * x * z + s * y, t * y * z - s * x, t * z * z + c);
}

m33f m33f::angle(float x, float y, float z, RotationOrder order) {
    p3f angles(x, y, z);
    return angle(angles, order);
}

m33f m33f::angle(p3f& angles, RotationOrder order) {
    auto cs = [](float degrees, float& c, float& s) {
        double a = degrees * kDegToRad;
        c = static_cast<float>(std::cos(a));
        s = static_cast<float>(std::sin(a));
    };
    float cx, sx, cy, sy, cz, sz;
    cs(angles.x, cx, sx);
    // The y angle is negated before the usual matrix is built, so y = 90 takes (1,0,0) to (0,0,1).
    // to_closest_euler counts on this sign.
    cs(-angles.y, cy, sy);
    cs(angles.z, cz, sz);
    m33f rx(1, 0, 0, 0, cx, -sx, 0, sx, cx);
    m33f ry(cy, 0, sy, 0, 1, 0, -sy, 0, cy);
    m33f rz(cz, -sz, 0, sz, cz, 0, 0, 0, 1);
    // With column vectors the rightmost factor acts first: XYZ turns about z, then y, then x.
    switch (order) {
        case XYZ: return rx * ry * rz;
        case ZXY: return rz * rx * ry;
        case YZX: return ry * rz * rx;
        case XZY: return rx * rz * ry;
        case ZYX: return rz * ry * rx;
        case YXZ: return ry * rx * rz;
    }
    return m33f();
}

// Recovers the angles that angle() would need for this matrix. The middle angle comes from one
// element by asin, the outer two from element pairs by atan2. Since both leave half-turn
// ambiguities, eight candidates are built, checked by rebuilding the matrix, and the one nearest
// to the reference wins.
p3f m33f::to_closest_euler(p3f& reference, RotationOrder order) {
    constexpr float kPi = 3.1415927f;
    const int ord = static_cast<int>(order);
    // The order indexes the tables below, so a value outside them leaves here with the default
    // p3f.
    if (ord < 0 || ord > 5) return p3f();
    p3f candidates[8];

    // The element that holds nothing but the sine of the middle angle, per order, with its sign.
    // For XYZ and y = 30, element 2 is sin(-30) = -0.5, and the sign -1 gives 30 back.
    static const int kMiddleIndex[6] = {2, 7, 3, 1, 6, 5};
    static const float kMiddleSign[6] = {-1, 1, 1, -1, 1, -1};
    float theta = WrapRadians(kMiddleSign[ord] * std::asin(e[kMiddleIndex[ord]]));
    // The other angle with the same sine: 30 degrees pairs with 150.
    double theta2 = double(kPi) - theta;

    if (std::fabs(theta) >= 0.0001f) {
        // p and q element indexes with their signs, for A and for B.
        struct Term { int p; float ps; int q; };
        // For XYZ, element 5 is -sin x * cos y and element 8 is cos x * cos y, so atan2(-e5, e8)
        // gives x while cos y is positive and is half a turn off when it is negative. A changed
        // product order in angle() needs new entries here.
        static const Term kA[6] = {{5, -1, 8}, {6, 1, 8}, {5, -1, 4}, {7, 1, 4}, {7, 1, 8}, {2, -1, 8}};
        static const Term kB[6] = {{1, -1, 0}, {1, -1, 4}, {6, 1, 0}, {2, -1, 0}, {3, 1, 0}, {3, 1, 4}};
        // atan2 depends on the sign of the common factor, not on its size. theta is positive after
        // wrapping, so s1 changes nothing; s2 is negative when theta exceeds pi and turns the
        // result by half a turn. Neither divisor can be zero: theta was tested above, and asin
        // keeps it at least a quarter turn away from pi.
        double s1 = 1.0 / theta, s2 = 1.0 / theta2;
        auto outer = [&](const Term& t, double s) {
            return WrapRadians(static_cast<float>(std::atan2(double(t.ps * e[t.p]) * s, double(e[t.q]) * s)));
        };
        float a1 = outer(kA[ord], s1), a2 = outer(kA[ord], s2);
        float b1 = outer(kB[ord], s1), b2 = outer(kB[ord], s2);
        for (int k = 0; k < 8; ++k) {
            float mid = k < 4 ? theta : static_cast<float>(theta2);
            p3f& c = candidates[k];
            if (ord == YZX || ord == XZY) {
                float xa = (k & 1) ? kPi - a1 : a1;
                float yb = (k == 0 || k == 1) ? b1 : (k == 4 || k == 5) ? b2 : kPi - b1;
                c = p3f(xa, yb, mid);
            } else {
                float a = k < 4 ? a1 : a2;
                if (k & 1) a = kPi - a;
                float b = k < 4 ? b1 : b2;
                if (k == 2 || k == 3 || k == 6 || k == 7) b = kPi - b;
                if (ord == XYZ || ord == ZYX) c = p3f(a, mid, b);
                else c = p3f(mid, a, b);  // ZXY, YXZ: middle on X, A on Y, B on Z
            }
            c *= kRadToDeg;
            WrapDegrees(c.x);
            WrapDegrees(c.y);
            WrapDegrees(c.z);
            if (ord == XYZ || ord == ZYX) {
                // Turns the mirrored outer angles into the second Euler solution. For (30, 40, 50)
                // the last candidate starts as (150, 140, 130) and becomes (-150, 140, -130), the
                // same orientation as (210, 140, 230).
                if (c.y >= 90.0f && c.y <= 180.0f) { c.x = -c.x; c.z = -c.z; }
            } else if (ord == ZXY || ord == YXZ) {
                if (c.x >= 90.0f && c.x <= 180.0f) { c.y = -c.y; c.z = -c.z; }
            } else {
                if (c.z >= 90.0f && c.z <= 270.0f) { c.x = -c.x; c.y = -c.y; }
            }
        }
    } else {
        // The middle angle is about 0 here, so its partner is half a turn, and the candidates
        // carry 0 or pi in the middle place as constants.
        auto at = [](float p, float q) { return WrapRadians(std::atan2(p, q)); };
        const float P = kPi;
        switch (order) {
            case XYZ: {
                float G = at(-e[5], e[8]);
                // With y = 0, elements 3 and 4 are sin z and cos z times cos x, which vanish when
                // x is a quarter turn. Elements 6 and 7 carry the factor sin x instead and still
                // hold z.
                float H = (std::fabs(G - 1.5707964f) < 0.0001f || std::fabs(G - 4.712389f) < 0.0001f)
                              ? std::atan2(e[6], e[7]) : std::atan2(e[3], e[4]);
                float F = WrapRadians(H);
                p3f c[8] = {{G, 0, F}, {G, 0, P - F}, {P - G, 0, F}, {P - G, 0, P - F},
                            {-G, P, F}, {-G, P, P - F}, {G - P, P, F}, {G - P, P, P - F}};
                std::copy(c, c + 8, candidates);
                break;
            }
            case ZXY: {
                float F = at(-e[1], e[4]), G = at(-e[2], e[0]);
                p3f c[8] = {{0, G, F}, {0, G, P - F}, {0, P - G, F}, {0, P - G, P - F},
                            {P, G, F}, {P, G, P - F}, {P, P - G, F}, {P, P - G, P - F}};
                std::copy(c, c + 8, candidates);
                break;
            }
            case YZX:
            case XZY: {
                float F = order == YZX ? at(-e[5], e[4]) : at(e[7], e[4]);
                float G = order == YZX ? at(-e[2], e[8]) : at(e[6], e[8]);
                p3f c[8] = {{F, G, 0}, {P - F, G, 0}, {F, P - G, 0}, {P - F, P - G, 0},
                            {F, G, P}, {F, P - G, P}, {P - F, G, P}, {P - F, P - G, P}};
                std::copy(c, c + 8, candidates);
                break;
            }
            case ZYX: {
                float F = at(-e[5], e[4]), G = at(-e[1], e[4]);
                p3f c[8] = {{F, 0, G}, {F, 0, P - G}, {P - F, 0, G}, {P - F, 0, P - G},
                            {F, P, G}, {F, P, P - G}, {P - F, P, G}, {P - F, P, P - G}};
                std::copy(c, c + 8, candidates);
                break;
            }
            case YXZ: {
                float F = at(-e[2], e[8]), G = at(-e[1], e[0]);
                p3f c[8] = {{0, F, G}, {0, F, P - G}, {0, P - F, G}, {0, P - F, P - G},
                            {P, F, G}, {P, F, P - G}, {P, P - F, G}, {P, P - F, P - G}};
                std::copy(c, c + 8, candidates);
                break;
            }
        }
        // Beyond a quarter turn the cosine is negative and atan2 has returned the companion angle
        // half a turn off. For XYZ with x = 120, z = 20, F comes out as 200; pi - F wraps to 340,
        // and negating it gives -340, which is 20 again.
        auto back = [](float v) { return v > 90.0f && v <= 270.0f; };
        for (p3f& c : candidates) {
            c *= kRadToDeg;
            WrapDegrees(c.x);
            WrapDegrees(c.y);
            WrapDegrees(c.z);
            switch (order) {
                case XYZ: if (back(c.x)) c.z = -c.z; break;
                case ZXY: if (back(c.z)) c.y = -c.y; break;
                case YZX:
                case XZY: if (back(c.x)) c.y = -c.y; break;
                case ZYX: {
                    bool bx = back(c.x), bz = back(c.z);
                    if (bx && bz) { c.x = -c.x; c.z = -c.z; }
                    else if (bx) c.z = -c.z;
                    else if (bz) c.x = -c.x;
                    break;
                }
                case YXZ: if (back(c.y)) c.z = -c.z; break;
            }
        }
    }

    int best = -1;
    float bestDistance = 97200.0f;
    for (int k = 0; k < 8; ++k) {
        // A candidate counts only if it rebuilds this matrix. m33f::equal rejects NaN, so an
        // undefined candidate fails here.
        if (!angle(candidates[k], order).equal(*this, 0.0001f)) continue;
        float d = reference.euler_distance_sq(candidates[k]);
        if (d < bestDistance) { bestDistance = d; best = k; }
    }
    if (best < 0) {
        // No candidate rebuilt the matrix, as happens when it is not a pure rotation; the nearest
        // one is taken without that check.
        bestDistance = 97200.0f;
        for (int k = 0; k < 8; ++k) {
            float d = reference.euler_distance_sq(candidates[k]);
            if (d < bestDistance) { bestDistance = d; best = k; }
        }
    }
    // No candidate within reach of the reference: the first one.
    if (best < 0) best = 0;
    // Shifts each angle to within half a turn of the reference where one turn suffices, so the
    // result can leave 0 to 360: 10 with reference 350 becomes 370.
    return candidates[best].closest_deg_octave(reference);
}

m33f m33f::scale(float sx, float sy, float sz) { return m33f(sx, 0, 0, 0, sy, 0, 0, 0, sz); }

m33f m33f::transpose() const { return m33f(e[0], e[3], e[6], e[1], e[4], e[7], e[2], e[5], e[8]); }

m33f m33f::operator*(const m33f& b) const {
    // Collected in a separate matrix, since writing into an operand would spoil elements that are
    // still to be read; operator*= relies on this.
    m33f c;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            c.e[3 * r + k] = e[3 * r] * b.e[k] + e[3 * r + 1] * b.e[3 + k] + e[3 * r + 2] * b.e[6 + k];
    return c;
}

m33f& m33f::operator*=(const m33f& b) { return *this = *this * b; }

// Gauss-Jordan elimination: the row steps that reduce a to the identity turn r into the inverse. A
// singular matrix comes back unchanged, with no other sign of failure.
m33f m33f::inverse() const {
    float a[3][3], r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::memcpy(a, e, sizeof a);
    for (int k = 0; k < 3; ++k) {
        int p = k;
        for (int j = k + 1; j < 3; ++j)
            if (std::fabs(a[j][k]) > std::fabs(a[p][k])) p = j;
        // Swapping up the row with the largest entry avoids dividing by a small or zero pivot when
        // a better one exists.
        if (p != k) {
            std::swap(a[p], a[k]);
            std::swap(r[p], r[k]);
        }
        float pivot = a[k][k];
        // NaN passes the comparison with zero, hence the separate isnan.
        if (!(pivot != 0.0f) || std::isnan(pivot)) return *this;
        float inv = 1.0f / pivot;
        for (int c = 0; c < 3; ++c) {
            a[k][c] *= inv;
            r[k][c] *= inv;
        }
        for (int j = 0; j < 3; ++j) {
            if (j == k) continue;
            // Copied first, because the loop overwrites a[j][k] while the factor is still needed.
            float f = a[j][k];
            for (int c = 0; c < 3; ++c) {
                a[j][c] -= f * a[k][c];
                r[j][c] -= f * r[k][c];
            }
        }
    }
    m33f out;
    std::memcpy(out.e, r, sizeof out.e);
    return out;
}

void m33f::transform3f(const float* src, float* dst) const {
    // Read before anything is written, so src and dst may be the same array.
    float x = src[0], y = src[1], z = src[2];
    for (int i = 0; i < 3; ++i) dst[i] = e[3 * i] * x + e[3 * i + 1] * y + e[3 * i + 2] * z;
}

// NaN makes the matrices unequal, the reverse of the vector comparisons, which go through Near.
bool m33f::equal(const m33f& m, float tol) const {
    for (int i = 0; i < 9; ++i)
        if (!(std::fabs(e[i] - m.e[i]) < tol)) return false;
    return true;
}

float* m33f::float3x3() {
    // The pointer is good while the matrix lives and its content until the next conversion:
    // operator float* writes to the same array.
    std::memcpy(fScratch, e, sizeof e);
    return fScratch;
}

m33f::operator float*() {
    // Expands to a 4x4 array with a last group of 0, 0, 0, 1. Passed to GL, which reads columns,
    // the rows of this matrix become columns.
    const float v[16] = {e[0], e[1], e[2], 0, e[3], e[4], e[5], 0, e[6], e[7], e[8], 0, 0, 0, 0, 1};
    std::memcpy(fScratch, v, sizeof fScratch);
    return fScratch;
}

// ---------------------------------------------------------------- m44f
m44f::m44f(const p3f& a, const p3f& b, const p3f& c)
    : m44f(p4f(a.x, a.y, a.z, 0), p4f(b.x, b.y, b.z, 0), p4f(c.x, c.y, c.z, 0), p4f(0, 0, 0, 1)) {}

m44f::m44f(const p4f& a, const p4f& b, const p4f& c, const p4f& d) {
    const p4f* g[4] = {&a, &b, &c, &d};
    for (int i = 0; i < 4; ++i) {
        e[4 * i] = g[i]->x;
        e[4 * i + 1] = g[i]->y;
        e[4 * i + 2] = g[i]->z;
        e[4 * i + 3] = g[i]->w;
    }
}

m44f::m44f(const m33f& m) : m44f(m, p3f(0, 0, 0)) {}

m44f::m44f(const m33f& m, const p3f& t) {
    for (int i = 0; i < 3; ++i) {
        e[4 * i] = m.e[3 * i];
        e[4 * i + 1] = m.e[3 * i + 1];
        e[4 * i + 2] = m.e[3 * i + 2];
        // The translation ends each of the first three groups, where transform3f adds it.
        e[4 * i + 3] = t[i];
    }
    e[12] = e[13] = e[14] = 0;
    e[15] = 1;
}

m44f::m44f(float* a, bool transpose) {
    identity();
    set(a, transpose);
}

m44f& m44f::identity() {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(e, kIdentity, sizeof e);
    return *this;
}

void m44f::set(const float* a, bool transpose) {
    // Built aside so that a may be this matrix's own elements, even when transposing.
    float v[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) v[4 * i + j] = transpose ? a[4 * j + i] : a[4 * i + j];
    std::memcpy(e, v, sizeof e);
}

void m44f::get_current_gl(int pname, bool transpose) {
    float v[16];
    // Needs a current context. GL delivers columns; with transpose true the translation lands in
    // 3, 7 and 11, as transform3f expects.
    glGetFloatv(static_cast<GLenum>(pname), v);
    set(v, transpose);
}

m44f m44f::translate(const p3f& t) {
    m44f m;
    m.e[12] = t.x;
    m.e[13] = t.y;
    m.e[14] = t.z;
    return m;
}

m44f m44f::ortho(float l, float r, float b, float t, float n, float f) {
    m44f m;
    m.e[0] = 2.0f / (r - l);
    m.e[5] = 2.0f / (t - b);
    // Maps z itself, not -z, from n..f to -1..1: with n = 1 and f = 3, z = 1 gives 1 - 2 = -1 and
    // z = 3 gives 1.
    m.e[10] = 2.0f / (f - n);
    m.e[12] = -(r + l) / (r - l);
    m.e[13] = -(t + b) / (t - b);
    m.e[14] = -(f + n) / (f - n);
    m.e[15] = 1.0f;
    return m;
}

m44f m44f::frustum(float l, float r, float b, float t, float n, float f) {
    m44f m;
    m.e[0] = 2.0f * n / (r - l);
    m.e[5] = 2.0f * n / (t - b);
    m.e[8] = (r + l) / (r - l);
    m.e[9] = (t + b) / (t - b);
    m.e[10] = -(f + n) / (f - n);
    // Makes w equal to -z, so the later division shrinks distant points; element 15 has to be 0
    // for that. With n = 1 and f = 3, z = -1 ends at -1 and z = -3 at 3 / 3 = 1.
    m.e[11] = -1.0f;
    m.e[14] = -2.0f * f * n / (f - n);
    m.e[15] = 0.0f;
    return m;
}

m44f m44f::transpose() const {
    m44f m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.e[4 * r + c] = e[4 * c + r];
    return m;
}

m44f m44f::operator*(const m44f& b) const {
    m44f m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m.e[4 * c + r] = e[r] * b.e[4 * c] + e[4 + r] * b.e[4 * c + 1] + e[8 + r] * b.e[4 * c + 2] +
                             e[12 + r] * b.e[4 * c + 3];
    return m;
}

m44f m44f::operator+(const p4f& v) const {
    m44f m(*this);
    m.e[12] += v.x;
    m.e[13] += v.y;
    m.e[14] += v.z;
    m.e[15] += v.w;
    return m;
}

m44f m44f::operator+(const p3f& v) const { return *this + p4f(v.x, v.y, v.z, 1.0f); }

m44f& m44f::operator+=(const p3f& v) {
    // Moves the translation in the row layout, elements 3, 7 and 11.
    e[3] += v.x;
    e[7] += v.y;
    e[11] += v.z;
    return *this;
}

m44f& m44f::operator+=(const p4f& v) { return *this += p3f(v.x, v.y, v.z); }

void m44f::transform3f(const float* src, float* dst) const {
    float x = src[0], y = src[1], z = src[2];
    for (int i = 0; i < 3; ++i) dst[i] = e[4 * i] * x + e[4 * i + 1] * y + e[4 * i + 2] * z + e[4 * i + 3];
}

// The inverse transpose keeps normals perpendicular under uneven scaling: a scale of (2, 1, 1)
// gives (0.5, 1, 1). If the 3x3 part is singular, inverse returns it unchanged and it is merely
// transposed.
m33f m44f::normal_matrix() const { return m33f(*this).inverse().transpose(); }

m44f m44f::inverse() const {
    float a[4][4], r[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    std::memcpy(a, e, sizeof a);
    for (int k = 0; k < 4; ++k) {
        int p = k;
        for (int j = k + 1; j < 4; ++j)
            if (std::fabs(a[j][k]) > std::fabs(a[p][k])) p = j;
        if (p != k) {
            std::swap(a[p], a[k]);
            std::swap(r[p], r[k]);
        }
        float pivot = a[k][k];
        float scale;
        // Unlike the 3x3 version this does not give up on a tiny pivot: it scales by 1e9 with the
        // pivot's sign, so a singular matrix yields very large numbers.
        if (std::fabs(pivot) > 1e-9f) scale = 1.0f / pivot;
        else scale = pivot < 0.0f ? -1e9f : 1e9f;
        for (int c = 0; c < 4; ++c) {
            a[k][c] *= scale;
            r[k][c] *= scale;
        }
        for (int j = 0; j < 4; ++j) {
            if (j == k) continue;
            float f = a[j][k];
            for (int c = 0; c < 4; ++c) {
                a[j][c] -= f * a[k][c];
                r[j][c] -= f * r[k][c];
            }
        }
    }
    m44f out;
    std::memcpy(out.e, r, sizeof out.e);
    return out;
}

bool m44f::equal(const m44f& m, float tol) const {
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(e[i] - m.e[i]) < tol)) return false;
    return true;
}

float* m44f::float4x4() {
    std::memcpy(fScratch, e, sizeof e);
    return fScratch;
}

float* m44f::transposef() {
    // Shares fScratch with float4x4, so a pointer from either call shows whatever the later one
    // wrote.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) fScratch[4 * r + c] = e[4 * c + r];
    return fScratch;
}

// ---------------------------------------------------------------- process-wide matrices
m44f& OglViewMatrix() {
    // Created on first use and not deleted, so the reference stays good even in destructors that
    // run at program exit. Creation is thread-safe; later changes to the matrix are not
    // synchronised.
    static m44f* m = new m44f;
    return *m;
}
m44f& OglModelMatrix() {
    static m44f* m = new m44f;
    return *m;
}
m44f& OglProjectionMatrix() {
    static m44f* m = new m44f;
    return *m;
}
m33f& OglTextureMatrix() {
    static m33f* m = new m33f;
    return *m;
}

// ---------------------------------------------------------------- text
std::ostream& operator<<(std::ostream& os, const p2f& v) { return os << "(" << v.x << "," << v.y << ")"; }
std::ostream& operator<<(std::ostream& os, const p3f& v) {
    return os << "(" << v.x << "," << v.y << "," << v.z << ")";
}
std::ostream& operator<<(std::ostream& os, const p4f& v) {
    return os << "(" << v.x << "," << v.y << "," << v.z << "," << v.w << ")";
}

void printMatrix(const char* title, float* a) {
    std::printf("\n%s\n", title);
    // Reads 16 floats and prints them in memory order, so a matrix in GL's layout shows its
    // columns as lines.
    for (int i = 0; i < 4; ++i)
        std::printf("\t%0.2f \t%0.2f \t%0.2f \t%0.2f\n", a[4 * i], a[4 * i + 1], a[4 * i + 2], a[4 * i + 3]);
}
void printMatrix(const char* title, m44f& m) { printMatrix(title, m.e); }
void printMatrix(const char* title, m33f& m) {
    std::printf("\n%s\n", title);
    for (int i = 0; i < 3; ++i) std::printf("\t%0.2f \t%0.2f \t%0.2f\n", m.e[3 * i], m.e[3 * i + 1], m.e[3 * i + 2]);
}

}  // namespace OGL_KIV7_AVX
