/*
 * Colours a pixel by its distance from an outline or by the direction of the nearest stretch of
 * it. Each constructor strips any leading words of its own and hands the stop count and stops to
 * the shared base, which builds the ramp, the two end colours and the edge list. Colour then
 * queries the edges, turns the answer into a ramp position, and samples the ramp or picks an end
 * colour. Pen, shadow and centre gradients first map the pixel into shape space, where their edges
 * lie; bevel and contour query device-space edges directly. Queries share fQuery, so its fields
 * describe the latest one.
 */
#include "vector/OutlineGradients.h"

#include <cmath>
#include <cstdlib>

#include "vector/VectorShape.h"

KIV_BEGIN_DEPTH

namespace {

constexpr double kPx = 1.0 / 65536.0;

template <typename P>
P RampAt(const PixelCache& ramp, Fract p);
template <>
uint32_t RampAt<uint32_t>(const PixelCache& ramp, Fract p) {
    return ramp.Color(p);
}
template <>
uint64_t RampAt<uint64_t>(const PixelCache& ramp, Fract p) {
    return ramp.Lookup64(p);
}
template <>
PixelFloat RampAt<PixelFloat>(const PixelCache& ramp, Fract p) {
    return Pixel64ToFloat(ramp.Lookup64(p));
}

template <typename P>
P Pick(const OutsideColor& c) {
    if constexpr (std::is_same_v<P, uint32_t>) return c.c32;
    else if constexpr (std::is_same_v<P, uint64_t>) return c.c64;
    else return c.cf;
}

// (int)((float)(a / b) x 2^30 + 0.5), in single precision.
Fract RampPosition(double a, double b) {
    const float f = float(a / b) * 1073741824.0f + 0.5f;
    // The negated test also catches NaN, which gives 0; other values too large for an int32
    // saturate, because converting them would be undefined. A ratio of 1/2 gives 0x20000000.
    if (!(f < 2147483647.0f)) return f != f ? 0 : INT32_MAX;
    return f > -2147483648.0f ? Fract(f) : INT32_MIN;
}

// One added turn is enough because the constructors lift a negative light angle by a turn first. A
// difference of -225 degrees becomes 135.
FixedAngle WrapLight(FixedAngle theta) { return theta < -kAngleHalfTurn ? theta + kAngleFullTurn : theta; }

const ColorStop* StopsOf(const int32_t* countAndStops) { return reinterpret_cast<const ColorStop*>(countAndStops + 1); }

}  // namespace

void OutsideColor::Set(uint32_t c) {
    c32 = c;
    c64 = Pixel32To64(c);
    cf = Pixel32ToFloat(c);
}

OutlineGradientBase::OutlineGradientBase(const int32_t* w, const ReferenceOutline& r, const Mapping* mapping) {
    // The count must be at least 1, since the first and last stops are read for the end colours.
    const int32_t count = w[0];
    const ColorStop* stops = StopsOf(w);
    fRamp.Init(count, stops);
    fStart.Set(stops[0].color);
    fEnd.Set(stops[count - 1].color);
    // Stands in for a null outline: a packed path with zero contours. Being static, it outlives
    // the constructor.
    static const uint32_t kEmpty[1] = {0};
    fEdges = NewEdgeList(r.packed ? r.packed : kEmpty, mapping, r.fillType);
    fEdges->InitQuery(fQuery);
}

// ---------------------------------------------------------------- pen

UPenGradient::UPenGradient(const int32_t* w, const Mapping& shape, const ReferenceOutline& r, Fixed width)
    : OutlineGradientBase(w, r, nullptr) {
    fWidth = width * kPx;
    fInverseWidth = 1.0 / fWidth;
    fMapper.Init(shape);
}

template <typename P>
P UPenGradient::Colour(Fixed x, Fixed y) {
    // Adding 0x8000 moves from the pixel's corner to its centre; the unsigned sum wraps instead of
    // overflowing.
    fMapper.Map(Fixed(uint32_t(x) + 0x8000u), Fixed(uint32_t(y) + 0x8000u));
    const double d = std::abs(double(fEdges->Distance({fMapper.resultX, fMapper.resultY}, fQuery))) * kPx;
    // Both sides of the outline are coloured alike. At distance 1 with width 4 the position is
    // 0x10000000, a quarter. A zero width fails this test everywhere, so nothing is divided by it.
    if (d < fWidth) return RampAt<P>(fRamp, RampPosition(d, fWidth));
    return Pick<P>(fEnd);
}

// ---------------------------------------------------------------- shadow

UShadowGradient::UShadowGradient(const int32_t* w, const Mapping& shape, const ReferenceOutline& r, Fixed offset)
    : OutlineGradientBase(w, r, nullptr) {
    fOffset = offset * kPx;
    fBand = 2.0 * fOffset;
    fInverseBand = 1.0 / fBand;
    fMapper.Init(shape);
}

template <typename P>
P UShadowGradient::Colour(Fixed x, Fixed y) {
    fMapper.Map(Fixed(uint32_t(x) + 0x8000u), Fixed(uint32_t(y) + 0x8000u));
    const double c = double(fEdges->Distance({fMapper.resultX, fMapper.resultY}, fQuery)) * kPx + fOffset;
    // The band runs from -fOffset to +fOffset around the outline. With a zero offset one of these
    // two tests holds, leaving a hard edge and no division by zero.
    if (!(c > 0.0)) return Pick<P>(fEnd);
    if (c >= fBand) return Pick<P>(fStart);
    // The ramp runs backwards: with offset 3, distance -2 gives c = 1 of 6, so the position is
    // 5/6.
    return RampAt<P>(fRamp, kFractOne - RampPosition(c, fBand));
}

// ---------------------------------------------------------------- bevel

UBevelGradient::UBevelGradient(const int32_t* w, const Mapping& shape, const ReferenceOutline& r, bool centred)
    : OutlineGradientBase(w + 1, r, &shape), fCentred(centred) {
    fLight = w[0] < 0 ? w[0] + kAngleFullTurn : w[0];
    maxDepth = 4;
}

template <typename P>
P UBevelGradient::Colour(Fixed x, Fixed y) {
    FixedAngle a = fEdges->NormalAngle({x, y}, fQuery);
    // On the negative side the normal is turned by half a turn, in whichever direction keeps it
    // within a half turn of zero: 30 degrees becomes -150.
    if (fCentred && fQuery.distance < 0) a = a <= 0 ? a + kAngleHalfTurn : a - kAngleHalfTurn;
    const FixedAngle theta = WrapLight(a - fLight);
    const Fract p = FractDivide(std::abs(theta), kAngleHalfTurn);
    // A normal along the light gives 0, the ramp's start; one pointing directly away gives 1.0 and
    // takes the last stop's colour.
    if (p > 0x3FFFFFFF) return Pick<P>(fEnd);
    return RampAt<P>(fRamp, p);
}

// ---------------------------------------------------------------- contour

UContourGradient::UContourGradient(const int32_t* w, const Mapping& shape, const ReferenceOutline& r)
    : OutlineGradientBase(w + 2, r, &shape) {
    fWidth = w[0];
    fLight = w[1] < 0 ? w[1] + kAngleFullTurn : w[1];
    // Beyond the band: the ramp's middle colour.
    fStart.Set(fRamp.Color(0x20000000));
    InvertMapping(shape, fInverse);
    maxDepth = 4;
}

template <typename P>
P UContourGradient::Colour(Fixed x, Fixed y) {
    fEdges->Distance({x, y}, fQuery);
    // The pixel and its nearest outline point are both taken back to shape space, so the band
    // width is measured in shape units whatever the mapping's scale or skew.
    FixedPoint pts[2] = {{x, y}, {Fixed(uint32_t(x) + uint32_t(fQuery.dx)), Fixed(uint32_t(y) + uint32_t(fQuery.dy))}};
    MapPoints(fInverse, pts, 2);
    const double h = std::hypot(double(pts[1].x) - pts[0].x, double(pts[1].y) - pts[0].y) + 0.5;
    const Fixed e = h >= 2147483647.0 ? INT32_MAX : Fixed(h);
    // Also keeps a zero width away from the division below.
    if (e >= fWidth) return Pick<P>(fStart);
    const FixedAngle theta = WrapLight(fEdges->NormalAngle({x, y}, fQuery) - fLight);
    const Fract g = FractDivide(std::abs(theta), kAngleHalfTurn);
    // Blends from 1 - g on the outline to one half at the band's inner limit, where it meets the
    // middle colour. With g = 0.25 and e at half the width: 0.75 - 0.25 * 0.5 = 0.625.
    const int64_t p = int64_t(kFractOne - g) + WideDivide(WideMultiply(g - 0x20000000, e), fWidth);
    if (p >= kFractOne) return Pick<P>(fEnd);
    return RampAt<P>(fRamp, Fract(std::max<int64_t>(p, INT32_MIN)));
}

// ---------------------------------------------------------------- centre

UCenterGradient::UCenterGradient(const int32_t* w, const Mapping& shape, const ReferenceOutline& r)
    : OutlineGradientBase(w + 2, r, nullptr) {
    fCx = w[0];
    fCy = w[1];
    fMapper.Init(shape);
}

template <typename P>
P UCenterGradient::Colour(Fixed x, Fixed y) {
    fMapper.Map(x, y);
    const Fixed u = fMapper.resultX, v = fMapper.resultY;
    const int64_t d = fEdges->Distance({u, v}, fQuery);
    const double h = std::hypot(double(u) - fCx, double(v) - fCy) + 0.5;
    const int64_t e = h >= 2147483647.0 ? INT32_MAX : int64_t(h);
    // The position is e / (e + |d|): 0 at the centre and 1 on the outline. With e = 3 and |d| = 1
    // it is 0.75.
    const int64_t c = std::llabs(d) + e;
    // Happens only when the pixel, the centre and the outline coincide; the ratio would be 0 / 0.
    if (c <= 0) return Pick<P>(fStart);
    if (e >= c) return Pick<P>(fEnd);
    return RampAt<P>(fRamp, FractDivide(int32_t(e), int32_t(std::min<int64_t>(c, INT32_MAX))));
}

KIV_END_DEPTH
