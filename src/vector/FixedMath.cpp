/*
 * Carries out 64-bit arithmetic on pairs of 32-bit words and builds the fixed-point division on
 * it. FixedDivide and FractDivide widen the numerator and leave rounding and clamping to
 * WideDivide. The trigonometry instead passes through floating point, and the polar conversions
 * combine it with FractMultiply. Nothing here keeps state between calls.
 */
#include "vector/FixedMath.h"

#include <algorithm>
#include <climits>
#include <cmath>

KIV_BEGIN_DEPTH

Fixed DoubleToFixed(double v) {
    const double f = std::floor(v * 65536.0 + 0.5);
    // Written as a negated comparison so that NaN lands here too and becomes 0; both limits must
    // be tested before the cast, which is undefined for values out of range.
    if (!(f >= double(INT32_MIN))) return f != f ? 0 : INT32_MIN;
    if (f > double(INT32_MAX)) return INT32_MAX;
    return Fixed(f);
}

void WideAdd(Wide& dst, const Wide& src) {
    const uint32_t lo = dst.lo + src.lo;
    const uint32_t carry = lo < dst.lo ? 1u : 0u;
    dst.lo = lo;
    dst.hi = int32_t(uint32_t(dst.hi) + uint32_t(src.hi) + carry);
}

void WideSubtract(Wide& dst, const Wide& src) {
    // The borrow has to be taken before dst.lo is overwritten.
    const uint32_t borrow = dst.lo < src.lo ? 1u : 0u;
    dst.lo -= src.lo;
    dst.hi = int32_t(uint32_t(dst.hi) - uint32_t(src.hi) - borrow);
}

void WideNegate(Wide& w) {
    // Inverting and adding one carries into the high word only when the low word is 0, so
    // otherwise hi is just inverted.
    if (w.lo != 0) {
        w.lo = 0u - w.lo;
        w.hi = ~w.hi;
    } else {
        w.hi = int32_t(0u - uint32_t(w.hi));
    }
}

Wide WideMultiply(int32_t a, int32_t b) {
    return Wide::From(int64_t(a) * int64_t(b));
}

int16_t WideCompare(const Wide& a, const Wide& b) {
    if (a.hi != b.hi) return a.hi > b.hi ? 1 : -1;
    if (a.lo != b.lo) return a.lo > b.lo ? 1 : -1;
    return 0;
}

int32_t WideDivide(const Wide& dividend, int32_t divisor) {
    const int64_t n = dividend.Value();
    const bool negative = (n < 0) != (divisor < 0);
    uint64_t mag = n < 0 ? 0ull - uint64_t(n) : uint64_t(n);
    const uint64_t dm = divisor < 0 ? uint64_t(-int64_t(divisor)) : uint64_t(divisor);
    // Adding half the divisor to the magnitude rounds halves away from zero: 7 / -2 becomes (7 +
    // 1) / 2 = 4, returned as -4. A divisor of 0 makes the limit below 0, so the clamp returns
    // before the division.
    mag += dm >> 1;
    if (mag >= (dm << 31)) return negative ? INT32_MIN : INT32_MAX;
    const uint32_t q = uint32_t(mag / dm);
    return negative ? int32_t(0u - q) : int32_t(q);
}

void WideShift(Wide& w, int32_t count) {
    if (count == 0) return;
    const int64_t v = w.Value();
    if (count > 0 && count <= 32) {
        // The last bit shifted out decides the rounding: 5 >> 1 gives 2 + 1 = 3, and -3 >> 1 gives
        // -2 + 1 = -1.
        const bool roundUp = ((uint64_t(v) >> (count - 1)) & 1u) != 0;
        w = Wide::From((v >> count) + (roundUp ? 1 : 0));
    } else if (count > 32) {
        const int32_t s = std::min(count - 32, 31);
        w.lo = uint32_t(w.hi >> s);
        w.hi = w.hi < 0 ? -1 : 0;
    } else if (count >= -32) {
        w = Wide::From(int64_t(uint64_t(v) << (-count)));
    } else {
        const int32_t s = -count - 32;
        w.hi = s >= 32 ? 0 : int32_t(w.lo << s);
        w.lo = 0;
    }
}

namespace {
int32_t HighBit(uint32_t v) {
    int32_t r = 0;
    if (v >= 0x10000) { r += 16; v >>= 16; }
    if (v >= 0x100) { r += 8; v >>= 8; }
    if (v >= 0x10) { r += 4; v >>= 4; }
    if (v >= 4) { r += 2; v >>= 2; }
    if (v >= 2) r += 1;
    return r;
}
}  // namespace

int32_t WideBitScan(const Wide& w) {
    Wide m = w;
    if (m.hi < 0) WideNegate(m);
    // The most negative value is unchanged by WideNegate; read as unsigned, its high word still
    // gives 63.
    if (m.hi != 0) return 32 + HighBit(uint32_t(m.hi));
    if (m.lo != 0) return HighBit(m.lo);
    return -1;
}

int32_t WideSquareRoot(const Wide& w) {
    if (w.hi >= 0x40000000) return INT32_MAX;
    uint64_t num = uint64_t(w.Value());
    uint64_t bit = 1ull << 62;
    uint64_t root = 0;
    // Finds one root bit per pass, from the top. For 10, the last two passes subtract 4 and then
    // 5, leaving root 3 and remainder 1.
    for (int32_t i = 0; i < 32; ++i) {
        const uint64_t trial = root + bit;
        root >>= 1;
        if (num >= trial) {
            num -= trial;
            root += bit;
        }
        bit >>= 2;
    }
    return int32_t(uint32_t(root));
}

Fixed FixedDivide(int32_t a, int32_t b) {
    return WideDivide(Wide::From(int64_t(a) * 65536), b);
}

Fract FractDivide(int32_t a, int32_t b) {
    return WideDivide(Wide::From(int64_t(a) * (int64_t(1) << 30)), b);
}

namespace {
Fract FractFromUnit(double s) {
    const float v = float(s) * 1073741824.0f + 0.5f;
    return Fract(v);
}
}  // namespace

Fract FractSin(FixedAngle a) {
    const float xf = float(a) * kAngleToRadians;
    return FractFromUnit(std::sin(double(xf)));
}

Fract FractCos(FixedAngle a) {
    const float xf = float(a) * kAngleToRadians;
    return FractFromUnit(std::cos(double(xf)));
}

FixedAngle FixedAtan2(int32_t x, int32_t y) {
    const double t = std::atan2(double(y), double(x));
    const float r = float(t) * kRadiansToAngle;
    return FixedAngle(double(r) + 0.5);
}

FixedPoint PolarToPoint(const PolarPoint& p) {
    return {FractMultiply(p.radius, FractCos(p.angle)), FractMultiply(p.radius, FractSin(p.angle))};
}

PolarPoint PointToPolar(const FixedPoint& p) {
    PolarPoint r;
    // The double hypot avoids overflow from squaring the coordinates in 32 bits.
    r.radius = int32_t(std::hypot(double(p.x), double(p.y)) + 0.5);
    r.angle = FixedAtan2(p.x, p.y);
    return r;
}

KIV_END_DEPTH
