// Single-pixel blend and transfer operations on straight-alpha pixels: fades
// toward white or black, an RGB lerp, the "over" composite into a third
// pixel, the transfer operations (Multiply, Screen, Overlay, Hue, Color ...),
// the apply-mode dispatcher BlendPixelByMode and the composite of a mode
// result back onto its destination.
//
// The operations work on the colour channels one by one and leave alpha
// alone unless stated.  The arithmetic is that of 8-bit pixels (white 255,
// luma weights 77 / 150 / 29, exact floor divisions by 255 done as a
// multiplication by 32897 and a shift of 23); the 16-bit build runs the same
// formulas at white 0x8000, where a division by white is a shift of 15.
// "x" is the first operand, changed in place; "y" is the second.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/PixelOps.h"

KIV_BEGIN_DEPTH

class Boost;

namespace blendmode {
// Half of white: 128 at 8 bits, 0x4000 at 16 bits.
constexpr int32_t kHalf = (kWhite + 1) / 2;

// floor(x / white) for 0 <= x <= white x white.
constexpr int32_t FloorDivWhite(int32_t x) {
    if constexpr (kIs16Bit) return int32_t(uint32_t(x) >> 15);
    else return int32_t((uint32_t(x) * 32897u) >> 23);
}
// The luma sum 77 R + 150 G + 29 B (0..65280 at 8 bits) and the luma.
constexpr int32_t LumaSum(const Pixel& p) { return 77 * int32_t(p.r) + 150 * int32_t(p.g) + 29 * int32_t(p.b); }
constexpr int32_t Luma(const Pixel& p) { return LumaSum(p) >> 8; }

// Applies fn to the three colour channels of x against those of y.
template <class Fn>
inline void PerChannel(Pixel& x, const Pixel& y, Fn fn) {
    x.r = Channel(fn(int32_t(x.r), int32_t(y.r)));
    x.g = Channel(fn(int32_t(x.g), int32_t(y.g)));
    x.b = Channel(fn(int32_t(x.b), int32_t(y.b)));
}

constexpr int32_t Multiply(int32_t x, int32_t y) { return x == kWhite ? y : (x * y) >> kProductShift; }
constexpr int32_t Screen(int32_t x, int32_t y) { return kWhite - FloorDivWhite((kWhite - y) * (kWhite - x)); }
constexpr int32_t Difference(int32_t x, int32_t y) { return x > y ? x - y : y - x; }
constexpr int32_t ScaleMultiply(int32_t x, int32_t y) {
    const int32_t v = int32_t((int64_t(x) * y) >> (kProductShift - 2));
    return v > kWhite ? kWhite : v;
}
constexpr int32_t ScaleScreen(int32_t x, int32_t y) {
    // Twice the screen product, floored: t = ((255 - y)(255 - x) x 32897) >> 22.
    int32_t t;
    if constexpr (kIs16Bit) t = int32_t((uint32_t(kWhite - y) * uint32_t(kWhite - x)) >> 14);
    else t = int32_t((uint32_t(kWhite - y) * uint32_t(kWhite - x) * 32897u) >> 22);
    return t > kWhite - 1 ? 0 : kWhite - t;
}
constexpr int32_t DifferenceTimes(int32_t x, int32_t y, int32_t k) {
    const int32_t v = k * (y - x);
    const int32_t a = v < 0 ? -v : v;
    return a > kWhite ? kWhite : a;
}
// Decided by y: multiply below half, screen from half up, both doubled.
constexpr int32_t Overlay(int32_t x, int32_t y) {
    if (y < kHalf) return (y * x) >> (kProductShift - 1);
    return kWhite - (((kWhite - y) * (kWhite - x)) >> (kProductShift - 1));
}
// 8 bits: y + ((x - 128) (255 - y) y >> 15); 16 bits in two steps, y +
// ((((x - 0x4000) (0x8000 - y)) >> 15) y >> 14), each product within 32 bits.
constexpr int32_t SoftLight(int32_t x, int32_t y) {
    if constexpr (kIs16Bit) return y + ((((x - kHalf) * (kWhite - y)) >> 15) * y >> 14);
    else return y + int32_t((int64_t(x - kHalf) * (kWhite - y) * y) >> (2 * kProductShift - 1));
}
// x - y, wrapped into the range below white when negative: modulo 256 at 8
// bits (10 - 20 gives 246), modulo 0x8000 at 16 bits (0x80 - 0x100 gives
// 0x7F80).
constexpr int32_t SubtractWrap(int32_t x, int32_t y) {
    constexpr int32_t kModulus = kIs16Bit ? 0x8000 : 256;
    return x - y < 0 ? x - y + kModulus : x - y;
}
}  // namespace blendmode

// ---- fades and lerp ----

// amount 1 or less: p; 256 or more: white with p's alpha; otherwise each
// colour channel ((c x (256 - b)) >> 8) + b - 1 (at 16 bits the added share
// of white is (b - 1) / 255 of white).
Pixel FadePixelToWhite(const Pixel& p, int32_t amount);
// amount 1 or less: p; 256 or more: black with p's alpha; otherwise c x (256
// - b) >> 8.
Pixel FadePixelToBlack(const Pixel& p, int32_t amount);
// t 0 or less: p; 256 or more: q's colour with p's alpha; otherwise each
// colour channel (p x (256 - t) + q x t) >> 8 with p's alpha.
Pixel LerpPixelRGB(const Pixel& p, const Pixel& q, int32_t t);

// ---- composites ----

// out = top over bottom; bottom is not changed.  Top alpha 0 gives bottom;
// top opaque or bottom transparent gives top; an opaque bottom moves by
// ((top - bottom) x ta) >> 8 and stays opaque; otherwise d = ((255 - ta) x
// ba) >> 8, e = 65536 / (ta + d), c = (e x (top x ta + bottom x d)) >> 16,
// alpha ta + d.  out may be bottom or top.
inline void CompositeOverInto(const Pixel& bottom, const Pixel& top, Pixel& out) {
    Pixel r = bottom;
    CompositeOverFast(r, top);
    out = r;
}

// ---- transfer operations, in place on x ----

inline void BlendMultiply(Pixel& x, const Pixel& y) { blendmode::PerChannel(x, y, blendmode::Multiply); }
inline void BlendScreen(Pixel& x, const Pixel& y) { blendmode::PerChannel(x, y, blendmode::Screen); }
inline void BlendDifference(Pixel& x, const Pixel& y) { blendmode::PerChannel(x, y, blendmode::Difference); }
// Whole pixel: x becomes y (alpha included) when y's luma sum is greater;
// ties keep x.
inline void BlendLighter(Pixel& x, const Pixel& y) {
    if (blendmode::LumaSum(y) > blendmode::LumaSum(x)) x = y;
}
// Whole pixel: x becomes y when y's luma sum is smaller; ties keep x.
inline void BlendDarker(Pixel& x, const Pixel& y) {
    if (blendmode::LumaSum(y) < blendmode::LumaSum(x)) x = y;
}
inline void BlendScaleScreen(Pixel& x, const Pixel& y) { blendmode::PerChannel(x, y, blendmode::ScaleScreen); }
inline void BlendDifferenceX2(Pixel& x, const Pixel& y) {
    blendmode::PerChannel(x, y, [](int32_t a, int32_t b) { return blendmode::DifferenceTimes(a, b, 2); });
}
inline void BlendDifferenceX4(Pixel& x, const Pixel& y) {
    blendmode::PerChannel(x, y, [](int32_t a, int32_t b) { return blendmode::DifferenceTimes(a, b, 4); });
}
inline void BlendOverlay(Pixel& x, const Pixel& y) { blendmode::PerChannel(x, y, blendmode::Overlay); }
inline void BlendSoftLight(Pixel& x, const Pixel& y) { blendmode::PerChannel(x, y, blendmode::SoftLight); }

// Hard light of two channel values, decided by b: up to half a multiply
// blend toward (a x b) >> 8, above half a screen blend; b = 0 gives 0, b =
// half gives a, b = white gives white.
constexpr int32_t BlendHardLight(int32_t a, int32_t b) {
    using namespace blendmode;
    if (b <= kHalf) return a + (((a * b) >> kProductShift) - a) * (kHalf - b) / kHalf;
    const int32_t s = kWhite - FloorDivWhite((kWhite - a) * (kWhite - b));
    return a + int32_t(int64_t(s - a) * (b - kHalf) / (kWhite - kHalf));
}
// The same, named for a back channel a and a front channel b.
constexpr int32_t BlendHardLightChannel(int32_t a, int32_t b) { return BlendHardLight(a, b); }

// x's hue at y's saturation and luma; a grey x gives grey at y's luma.
void BlendHue(Pixel& x, const Pixel& y);
// y's hue and luma with x's saturation; a grey y replaces x whole (alpha
// included).
void BlendSaturation(Pixel& x, const Pixel& y);
// x's chroma on y's luma.
void BlendColor(Pixel& x, const Pixel& y);

// ---- one transfer code chosen at compile time ----

// x = the operation of apply-mode code Code (0..20) with y; code 0 leaves x.
// Row loops that pick the code once per row instantiate this per code.
template <int32_t Code>
inline void TransferByCode(Pixel& x, const Pixel& y) {
    using namespace blendmode;
    static_assert(Code >= 0 && Code <= 20, "transfer codes 0..20");
    if constexpr (Code == 1) PerChannel(x, y, [](int32_t a, int32_t b) { return a > b ? a : b; });
    else if constexpr (Code == 2) PerChannel(x, y, [](int32_t a, int32_t b) { return a < b ? a : b; });
    else if constexpr (Code == 3) BlendMultiply(x, y);
    else if constexpr (Code == 4) BlendScreen(x, y);
    else if constexpr (Code == 5) BlendDifference(x, y);
    else if constexpr (Code == 6) BlendLighter(x, y);
    else if constexpr (Code == 7) BlendDarker(x, y);
    else if constexpr (Code == 8) PerChannel(x, y, ScaleMultiply);
    else if constexpr (Code == 9) BlendScaleScreen(x, y);
    else if constexpr (Code == 10) BlendDifferenceX2(x, y);
    else if constexpr (Code == 11) BlendDifferenceX4(x, y);
    else if constexpr (Code == 12) PerChannel(x, y, [](int32_t a, int32_t b) { return a + b < kWhite ? a + b : kWhite; });
    else if constexpr (Code == 13) PerChannel(x, y, SubtractWrap);  // wraps instead of clamping
    else if constexpr (Code == 14) BlendOverlay(x, y);
    else if constexpr (Code == 15) BlendSoftLight(x, y);
    else if constexpr (Code == 16) PerChannel(x, y, [](int32_t a, int32_t b) { return BlendHardLight(b, a); });
    else if constexpr (Code == 17) BlendHue(x, y);
    else if constexpr (Code == 18) BlendSaturation(x, y);
    else if constexpr (Code == 19) BlendColor(x, y);
    else if constexpr (Code == 20) {
        // y's luma with x's chroma, x's alpha.
        Pixel t = y;
        BlendColor(t, x);
        t.a = x.a;
        x = t;
    }
}

// ---- dispatcher ----

// The boost objects that the codes 29..33 run; a missing slot leaves those
// codes without effect.
struct BoostSlots {
    const Boost* slot[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};

// out = first, then the operation of the apply-mode code with x = out and y
// = second (codes 0..20 and 29..34; any other code leaves out = first);
// unless skipMix, every channel (alpha included) then becomes first +
// (((out - first) x amount) >> 8).
void BlendPixelByMode(const BoostSlots* boosts, Pixel& out, const Pixel& first, const Pixel& second, int32_t mode,
                      bool skipMix, int32_t amount);

// The mode result r composited onto the destination d with the coverage
// that the source s carries in its alpha.
void CompositeModeResult(Pixel& out, const Pixel& r, const Pixel& s, const Pixel& d);

KIV_END_DEPTH
