/*
 * Builds, combines, inverts and applies 3 x 3 transforms. Affine mappings stay in fixed-point
 * integers, while perspective ones are applied and concatenated in doubles. The move, scale and
 * rotate builders each fill a temporary matrix and hand it to ConcatMapping. Concatenation and
 * inversion work in a local matrix and assign it last, so the output may be the same object as an
 * input.
 */
#include "vector/Mapping.h"

#include <climits>
#include <cmath>

KIV_BEGIN_DEPTH

namespace {

constexpr double kFixedUnit = 65536.0;
constexpr double kFractUnit = 1073741824.0;

// Column 2 has 30 fraction bits and the others 16, so the divisor depends on the column.
double Entry(const Mapping& m, int r, int c) { return double(m.m[r][c]) / (c == 2 ? kFractUnit : kFixedUnit); }

// floor(|n| / |d|) with the sign, or the clamp when it does not fit.
int32_t WideDivideWide(int64_t dividend, int64_t divisor) {
    // The divisor must not be zero; InvertMapping returns before its first call when the
    // determinant is. Signs are taken off here and put back at the end, so the quotient is cut
    // towards zero: -7 / 2 gives -3.
    Wide n = Wide::From(dividend), d = Wide::From(divisor);
    bool negative = false;
    if (n.hi < 0) {
        WideNegate(n);
        negative = !negative;
    }
    if (d.hi < 0) {
        WideNegate(d);
        negative = !negative;
    }
    if (WideCompare(n, d) < 0) return 0;
    const int32_t shift = WideBitScan(n) - WideBitScan(d);
    if (shift >= 31) return negative ? INT32_MIN : INT32_MAX;
    // Binary long division, with the divisor first lined up under the top bit of the dividend. For
    // 7 / 2 the shift is 1: 7 - 4 sets bit 1 and leaves 3, then 3 - 2 sets bit 0, so q is 3. A
    // shift of at most 30 keeps q below 2^31.
    uint64_t un = uint64_t(n.Value()), ud = uint64_t(d.Value()) << shift;
    uint32_t q = 0;
    for (int32_t bit = shift; bit >= 0; --bit) {
        if (un >= ud) {
            un -= ud;
            q |= 1u << bit;
        }
        ud >>= 1;
    }
    return negative ? int32_t(0u - q) : int32_t(q);
}

}  // namespace

void ResetMapping(Mapping& m) { m = Mapping{}; }

MappingType GetMappingType(const Mapping& m) {
    // An m22 other than one is enough for type 6, even with the rest of column 2 zero, so the
    // affine paths chosen by type may take column 2 as 0, 0, 1.
    if (m.m[0][2] != 0 || m.m[1][2] != 0 || m.m[2][2] != kFractOne) return 6;
    const bool translate = m.m[2][0] != 0 || m.m[2][1] != 0;
    const bool linear = m.m[0][1] != 0 || m.m[1][0] != 0;
    const bool unit = m.m[0][0] == kFixedOne && m.m[1][1] == kFixedOne;
    if (translate) return linear ? 5 : unit ? 1 : 3;
    return linear ? 4 : unit ? 0 : 2;
}

// Compares exact entries, so two perspective matrices that differ only by a common factor count as
// different.
bool EqualMapping(const Mapping& a, const Mapping& b) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.m[r][c] != b.m[r][c]) return false;
    return true;
}

void MapPoints(const Mapping& m, FixedPoint* p, int32_t count) {
    if (m.m[0][2] == 0 && m.m[1][2] == 0) {
        const int32_t m00 = m.m[0][0], m01 = m.m[0][1], m10 = m.m[1][0], m11 = m.m[1][1];
        const int32_t m20 = m.m[2][0], m21 = m.m[2][1];
        for (int32_t i = 0; i < count; ++i) {
            // Both coordinates are copied first, because the new y still needs the old x.
            const Fixed x = p[i].x, y = p[i].y;
            p[i].x = FixedMultiply(x, m00) + FixedMultiply(y, m10) + m20;
            p[i].y = FixedMultiply(y, m11) + FixedMultiply(x, m01) + m21;
        }
        return;
    }
    const double m00 = Entry(m, 0, 0), m01 = Entry(m, 0, 1), m02 = Entry(m, 0, 2);
    const double m10 = Entry(m, 1, 0), m11 = Entry(m, 1, 1), m12 = Entry(m, 1, 2);
    const double m20 = Entry(m, 2, 0), m21 = Entry(m, 2, 1), m22 = Entry(m, 2, 2);
    for (int32_t i = 0; i < count; ++i) {
        const double x = p[i].x / kFixedUnit, y = p[i].y / kFixedUnit;
        const double w = y * m12 + x * m02 + m22;
        // A point on the vanishing line has no image: it stays where it is.
        if (w == 0.0) continue;
        const double X = (y * m10 + x * m00 + m20) / w * kFixedUnit + 0.5;
        const double Y = (y * m11 + x * m01 + m21) / w * kFixedUnit + 0.5;
        auto clampInt = [](double v) {
            // The negated test also catches NaN, which becomes 0. The limits are needed because
            // converting a double outside the int32 range is undefined, and a small w easily
            // produces one.
            if (!(v > double(INT32_MIN))) return v != v ? 0 : INT32_MIN;
            if (v >= double(INT32_MAX)) return INT32_MAX;
            return int32_t(v);
        };
        p[i].x = clampInt(X);
        p[i].y = clampInt(Y);
    }
}

bool InvertMapping(const Mapping& mm, Mapping& out) {
    const MappingType type = GetMappingType(mm);
    const auto& m = mm.m;
    if (type == 0) {
        ResetMapping(out);
        return true;
    }
    if (type == 6) {
        const int32_t c = FixedMultiply(m[1][1], m[0][0]) - FixedMultiply(m[0][1], m[1][0]);
        if (c == 0) return false;
        Mapping r;
        // These are the adjugate's entries for an m22 of one, divided by c, the adjugate's own
        // last entry. That brings m22 of the result to one, and a common factor does not change a
        // projective mapping. FractDivide gives column 2 its 30 fraction bits.
        r.m[0][0] = FixedDivide(m[1][1] - FractMultiply(m[2][1], m[1][2]), c);
        r.m[0][1] = FixedDivide(FractMultiply(m[2][1], m[0][2]) - m[0][1], c);
        r.m[0][2] = FractDivide(FractMultiply(m[0][1], m[1][2]) - FractMultiply(m[1][1], m[0][2]), c);
        r.m[1][0] = FixedDivide(FractMultiply(m[2][0], m[1][2]) - m[1][0], c);
        r.m[1][1] = FixedDivide(m[0][0] - FractMultiply(m[2][0], m[0][2]), c);
        r.m[1][2] = FractDivide(FractMultiply(m[1][0], m[0][2]) - FractMultiply(m[0][0], m[1][2]), c);
        r.m[2][0] = FixedDivide(FixedMultiply(m[2][1], m[1][0]) - FixedMultiply(m[1][1], m[2][0]), c);
        r.m[2][1] = FixedDivide(FixedMultiply(m[2][0], m[0][1]) - FixedMultiply(m[2][1], m[0][0]), c);
        r.m[2][2] = kFractOne;
        out = r;
        return true;
    }
    const int64_t det = int64_t(m[0][0]) * m[1][1] - int64_t(m[0][1]) * m[1][0];
    Mapping r;
    // A singular affine mapping still overwrites out, with zeros and an m22 of one; the
    // perspective branch leaves out untouched when it fails.
    if (det == 0) {
        for (auto& row : r.m)
            for (int32_t& v : row) v = 0;
        r.m[2][2] = kFractOne;
        out = r;
        return false;
    }
    // The shift is done unsigned because shifting a negative signed value left is undefined before
    // C++20.
    auto shifted = [](int64_t v, int32_t s) { return int64_t(uint64_t(v) << s); };
    // det carries 32 fraction bits, so an entry with 16 is shifted by 32 to leave 16 in the
    // quotient. A scale of 2 on both axes has det 2^34 and 0x20000 << 32 = 2^49, which gives 2^15,
    // or 0.5 in Fixed.
    r.m[0][0] = WideDivideWide(shifted(m[1][1], 32), det);
    r.m[0][1] = -WideDivideWide(shifted(m[0][1], 32), det);
    r.m[1][0] = -WideDivideWide(shifted(m[1][0], 32), det);
    r.m[1][1] = WideDivideWide(shifted(m[0][0], 32), det);
    // The products here already have 32 fraction bits, so a shift of 16 reaches the same 48.
    r.m[2][0] = WideDivideWide(shifted(int64_t(m[2][1]) * m[1][0] - int64_t(m[2][0]) * m[1][1], 16), det);
    r.m[2][1] = WideDivideWide(shifted(int64_t(m[2][0]) * m[0][1] - int64_t(m[2][1]) * m[0][0], 16), det);
    r.m[0][2] = r.m[1][2] = 0;
    r.m[2][2] = kFractOne;
    out = r;
    return true;
}

void ConcatMapping(Mapping& result, const Mapping& A, const Mapping& B) {
    Mapping r;
    if (GetMappingType(A) == 6 || GetMappingType(B) == 6) {
        double v[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double s = 0.0;
                for (int k = 0; k < 3; ++k) s += Entry(A, i, k) * Entry(B, k, j);
                v[i][j] = s;
            }
        // A Fract holds only values from -2 up to just below 2. Halving all nine entries keeps the
        // mapping the same, since the factor cancels in the division by w: an m22 of 3.0 is stored
        // as 1.5.
        while (v[2][2] <= -2.0 || v[2][2] >= 2.0)
            for (auto& row : v)
                for (double& e : row) e *= 0.5;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = int32_t((j == 2 ? kFractUnit : kFixedUnit) * v[i][j] + 0.5);
        result = r;
        return;
    }
    const auto& a = A.m;
    const auto& b = B.m;
    r.m[0][0] = FixedMultiply(a[0][0], b[0][0]) + FixedMultiply(a[0][1], b[1][0]);
    r.m[0][1] = FixedMultiply(a[0][0], b[0][1]) + FixedMultiply(a[0][1], b[1][1]);
    r.m[1][0] = FixedMultiply(a[1][0], b[0][0]) + FixedMultiply(a[1][1], b[1][0]);
    r.m[1][1] = FixedMultiply(a[1][0], b[0][1]) + FixedMultiply(a[1][1], b[1][1]);
    // The translation of A passes through the linear part of B, while B's own is added unscaled.
    r.m[2][0] = FixedMultiply(a[2][0], b[0][0]) + FixedMultiply(a[2][1], b[1][0]) + b[2][0];
    r.m[2][1] = FixedMultiply(a[2][0], b[0][1]) + FixedMultiply(a[2][1], b[1][1]) + b[2][1];
    r.m[0][2] = r.m[1][2] = 0;
    r.m[2][2] = kFractOne;
    result = r;
}

void ConcatMapping(const Mapping& source, Mapping& target) { ConcatMapping(target, target, source); }

void MoveMapping(Mapping& m, Fixed dx, Fixed dy) {
    Mapping t;
    // The offset applies after what m already does, so it is not scaled by m: a scale of 2
    // followed by a move of 10 maps x to 2x + 10.
    t.m[2][0] = dx;
    t.m[2][1] = dy;
    ConcatMapping(m, m, t);
}

void ScaleMapping(Mapping& m, Fixed sx, Fixed sy, Fixed cx, Fixed cy) {
    Mapping t;
    t.m[0][0] = sx;
    t.m[1][1] = sy;
    // This offset keeps the centre in place: with sx = 2 and cx = 10 it is -10, and x = 10 maps to
    // 20 - 10 = 10.
    t.m[2][0] = cx - FixedMultiply(sx, cx);
    t.m[2][1] = cy - FixedMultiply(cy, sy);
    ConcatMapping(m, m, t);
}

void RotateMapping(Mapping& m, Fixed degrees, Fixed cx, Fixed cy) {
    // 0xB40000 is 180 in Fixed, so the angle is degrees / 180 of a half turn, with the product
    // held in 64 bits.
    const FixedAngle a = WideDivide(WideMultiply(degrees, kAngleHalfTurn), 0xB40000);
    const Fract c = FractCos(a), s = FractSin(a);
    Mapping t;
    // Going from 30 to 16 fraction bits drops 14, and 0x2000 is half of the last bit kept. The
    // sine is negated only after rounding, so m01 is exactly -m10.
    t.m[0][0] = t.m[1][1] = (c + 0x2000) >> 14;
    t.m[1][0] = (s + 0x2000) >> 14;
    t.m[0][1] = -((s + 0x2000) >> 14);
    // 1 - cos reaches 2.0 at a half turn, beyond the Fract range: the
    // product is taken on 64 bits.
    const int64_t oneMinusC = int64_t(kFractOne) - c;
    auto times = [](int32_t v, int64_t f) { return int32_t((int64_t(v) * f + 0x20000000) >> 30); };
    // The centre minus its rotated image, so that the centre stays put. A half turn about (10, 0)
    // gives an x offset of 10 * 2 = 20, and x = 10 maps to -10 + 20 = 10.
    t.m[2][0] = times(cx, oneMinusC) - FractMultiply(cy, s);
    t.m[2][1] = FractMultiply(cx, s) + times(cy, oneMinusC);
    ConcatMapping(m, m, t);
}

KIV_END_DEPTH
