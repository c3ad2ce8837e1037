// Number formats of the vector engine and their arithmetic.
//
// Geometry is integer fixed point: coordinates and lengths are Fixed (16.16),
// unit quantities (sines, cosines, curve parameters, the perspective column
// of a mapping) are Fract (2.30), and products that need 64 bits are kept in
// Wide.  Angles are FixedAngle: radians x 65536.18, so that a full turn is
// 411776.  Every function here is pure and safe on any thread.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

using Fixed = int32_t;       // 16.16
using Fract = int32_t;       // 2.30
using FixedAngle = int32_t;  // radians x 65536.18

inline constexpr Fixed kFixedOne = 0x10000;
inline constexpr Fract kFractOne = 0x40000000;
inline constexpr FixedAngle kAngleFullTurn = 411776;
inline constexpr FixedAngle kAngleHalfTurn = 205888;
inline constexpr FixedAngle kAngleEighthTurn = 51472;
inline constexpr FixedAngle kAngleSixteenthTurn = 25736;

// A signed 64-bit integer as two words, the low (unsigned) word first: some
// callers hand a Wide on as a pair of adjacent 32-bit words.
struct Wide {
    uint32_t lo = 0;
    int32_t hi = 0;
    constexpr int64_t Value() const { return int64_t((uint64_t(uint32_t(hi)) << 32) | lo); }
    static constexpr Wide From(int64_t v) { return Wide{uint32_t(uint64_t(v)), int32_t(uint64_t(v) >> 32)}; }
};
static_assert(sizeof(Wide) == 8);

struct FixedPoint {
    Fixed x = 0;
    Fixed y = 0;
    friend constexpr bool operator==(const FixedPoint& a, const FixedPoint& b) { return a.x == b.x && a.y == b.y; }
};

// The empty rectangle is left = top = INT_MAX, right = bottom = INT_MIN.
struct FixedRect {
    Fixed left = INT32_MAX;
    Fixed top = INT32_MAX;
    Fixed right = INT32_MIN;
    Fixed bottom = INT32_MIN;
    constexpr bool Empty() const { return left > right || top > bottom; }
    constexpr void Add(const FixedPoint& p) {
        if (p.x < left) left = p.x;
        if (p.x > right) right = p.x;
        if (p.y < top) top = p.y;
        if (p.y > bottom) bottom = p.y;
    }
    friend constexpr bool operator==(const FixedRect& a, const FixedRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

struct PolarPoint {
    Fixed radius = 0;
    FixedAngle angle = 0;
};

// (a x b + 0x8000) >> 16 on the 64-bit product, truncated to 32 bits.
inline constexpr int32_t FixedMultiply(int32_t a, int32_t b) {
    return int32_t((int64_t(a) * b + 0x8000) >> 16);
}
// (a x b + 0x20000000) >> 30: any value times a Fract keeps its unit.
inline constexpr int32_t FractMultiply(int32_t a, int32_t b) {
    return int32_t((int64_t(a) * b + 0x20000000) >> 30);
}

inline constexpr Fixed IntToFixed(int32_t v) { return Fixed(uint32_t(v) << 16); }
inline constexpr double FixedToDouble(Fixed v) { return double(v) / 65536.0; }
// Rounded to the nearest unit (halves up), clamped to the 32-bit range.
Fixed DoubleToFixed(double v);

void WideAdd(Wide& dst, const Wide& src);
void WideSubtract(Wide& dst, const Wide& src);
void WideNegate(Wide& w);
Wide WideMultiply(int32_t a, int32_t b);
// 1, 0, -1; meant for non-negative magnitudes.
int16_t WideCompare(const Wide& a, const Wide& b);
// Rounds halves away from zero; a quotient that does not fit (a divisor of 0
// included) clamps to 0x7FFFFFFF or 0x80000000 by its sign.
int32_t WideDivide(const Wide& dividend, int32_t divisor);
// Positive counts shift right (rounding halves up for 1..32), negative left.
void WideShift(Wide& w, int32_t count);
// Index of the highest set bit of |w|; -1 for 0.
int32_t WideBitScan(const Wide& w);
// floor(sqrt(w)) for 0 <= w < 2^62; 0x7FFFFFFF from 2^62 on.
int32_t WideSquareRoot(const Wide& w);

Fixed FixedDivide(int32_t a, int32_t b);
Fract FractDivide(int32_t a, int32_t b);

Fract FractSin(FixedAngle a);
Fract FractCos(FixedAngle a);
// The angle of the vector (x, y); note the order, x first.
FixedAngle FixedAtan2(int32_t x, int32_t y);
FixedPoint PolarToPoint(const PolarPoint& p);
PolarPoint PointToPolar(const FixedPoint& p);

// The engine's angle unit to and from radians, in single precision.
inline constexpr float kAngleToRadians = 1.5258747e-5f;
inline constexpr float kRadiansToAngle = 65536.1796875f;

KIV_END_DEPTH
