// Pixel-map blends and alpha operations: mixing a rendered world back with
// the unprocessed frame, fading and combining alpha, shifting a world by a
// pixel offset, matting onto a colour, premultiplying before a blur, alpha
// from luminance and the tracker's contrast box.
//
// The world operations are free functions whose first argument is the world
// the operation belongs to ("this world" below); an operation from this world
// into `dst` walks the area the two worlds share (callers pass worlds of
// equal size).  Weights on the 256 scale are integers where 256 is the
// whole, on the 1024 scale likewise; >> on signed values is an arithmetic
// shift.  Colour words are 8-bit BGRA words (alpha in the top byte), widened
// in the 16-bit build.  Everything runs on the calling thread except
// PreMultiplyWorld, which runs as bands on the shared pool.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/DivisionTable.h"
#include "platform/KernelPath.h"

struct Rect;

KIV_BEGIN_DEPTH

class XGWorld;

namespace blend_detail {
// The premultiplied form of a channel for the blends: rounded c x a / white
// (8 bits: t = c x a + 128, (t + (t >> 8)) >> 8).
constexpr int32_t Premultiplied(int32_t c, int32_t a) { return pixel_detail::MulWhiteRounded(c, a); }

// A premultiplied channel v (0..a) back to straight colour: 255 x v / a read
// from the shared division table (a value above its alpha saturates);
// 16 bits: white x v / a, limited to white.
inline Channel DivideByAlpha(int32_t v, int32_t a) {
    if constexpr (kIs16Bit) {
        const int64_t q = int64_t(v) * kWhite / a;
        return Channel(q < 0 ? 0 : q > kWhite ? kWhite : q);
    } else {
        return gDivisionTable[(uint32_t(v) << 8) | uint32_t(a)];
    }
}

// out.c = mix(base.c, target.c) for the three colour channels; the results
// are computed before any is stored, so out may be base or target.
template <class Mix>
inline void MixColours(Pixel& out, const Pixel& base, const Pixel& target, Mix mix) {
    const Channel b = mix(base.b, target.b);
    const Channel g = mix(base.g, target.g);
    const Channel r = mix(base.r, target.r);
    out.b = b;
    out.g = g;
    out.r = r;
}
}  // namespace blend_detail

// ---- pixel blends ----

// Alpha-weighted blend on the 1024 scale: base at w = 0, target at w = 1024.
// alpha = base.a + ((target.a - base.a) x w >> 10); when it is 0 only the
// alpha is written; otherwise each colour is blended premultiplied and
// divided back by the new alpha.  out may be base or target.
inline void LerpPixelAlphaWeighted(Pixel& out, const Pixel& target, const Pixel& base, int32_t w) {
    const int32_t ba = base.a;
    const int32_t ta = target.a;
    const int32_t alpha = ba + (((ta - ba) * w) >> 10);
    if (alpha == 0) {
        out.a = 0;
        return;
    }
    auto mix = [&](int32_t bc, int32_t tc) -> Channel {
        if constexpr (kIs16Bit) {
            const int64_t p0 = (int64_t(bc) * ba) >> 15;
            const int64_t p1 = (int64_t(tc) * ta) >> 15;
            const int64_t v = p0 + (((p1 - p0) * w) >> 10);
            return Channel((v << 15) / alpha);
        } else {
            const int32_t p0 = blend_detail::Premultiplied(bc, ba);
            const int32_t p1 = blend_detail::Premultiplied(tc, ta);
            const int32_t v = p0 + (((p1 - p0) * w) >> 10);
            return Channel(v * 255 / alpha);
        }
    };
    blend_detail::MixColours(out, base, target, mix);
    out.a = Channel(alpha);
}

// Each of the four channels = base + ((target - base) x w >> 8), clamped to
// 0..white (w may lie outside 0..256: extrapolation).
inline void LerpPixelClamped256(Pixel& out, const Pixel& target, const Pixel& base, int32_t w) {
    auto mix = [w](int32_t b, int32_t t) { return ClampChannel(b + (((t - b) * w) >> 8)); };
    out = Pixel{mix(base.b, target.b), mix(base.g, target.g), mix(base.r, target.r), mix(base.a, target.a)};
}

// For count pixels: target = base + ((target - base) x w >> 8) on every
// channel when w is in 0..256; any other w blends through
// LerpPixelClamped256.
void LerpPixelRow256(const Pixel* base, Pixel* target, int32_t count, int32_t w);

// Blend on the 256 scale in premultiplied space: alpha = base.a +
// ((target.a - base.a) x t >> 8); when it is 0 nothing else is written;
// otherwise each colour is the premultiplied blend divided back by alpha.
inline void LerpPixelPremultiplied(Pixel& out, const Pixel& target, const Pixel& base, int32_t t) {
    const int32_t ba = base.a;
    const int32_t ta = target.a;
    const Channel alpha = Channel(ba + (((ta - ba) * t) >> 8));
    out.a = alpha;
    if (alpha == 0) return;
    auto mix = [&](int32_t bc, int32_t tc) {
        const int32_t p0 = blend_detail::Premultiplied(bc, ba);
        const int32_t p1 = blend_detail::Premultiplied(tc, ta);
        return blend_detail::DivideByAlpha(p0 + (((p1 - p0) * t) >> 8), alpha);
    };
    blend_detail::MixColours(out, base, target, mix);
}

// A pixel that is not opaque matted onto a background colour and made
// opaque: c = back + ((c - back) x a >> shift).  Opaque pixels are kept.
inline void MattePixel(Pixel& p, const Pixel& back) {
    const int32_t a = p.a;
    if (a >= kWhite) return;
    p.b = Channel(back.b + (((int32_t(p.b) - int32_t(back.b)) * a) >> kProductShift));
    p.g = Channel(back.g + (((int32_t(p.g) - int32_t(back.g)) * a) >> kProductShift));
    p.r = Channel(back.r + (((int32_t(p.r) - int32_t(back.r)) * a) >> kProductShift));
    p.a = Channel(kWhite);
}

// MattePixel(p[x], back[x]) for count pixels, on the kernel path asked for
// (AVX2 and AVX-512: eight pixels a step at 8 bits, four at 16, the same
// bytes; the portable loop otherwise).
void MatteRowOnBackground(kivsimd::KernelPath path, Pixel* p, const Pixel* back, int32_t count);
// FlattenPixelOnColor(p[x], colour, keepAlpha) for count pixels, on the
// kernel path asked for (lanes as MatteRowOnBackground, the same bytes).
void FlattenRowOnColor(kivsimd::KernelPath path, Pixel* p, int32_t count, Pixel colour, bool keepAlpha);

// dst alpha = this alpha x dst alpha / white, rounded down, for count
// pixels; colours untouched.
void MultiplyAlphaRow(const Pixel* src, Pixel* dst, int32_t count);

// dst = src with its alpha scaled: (alpha x f) >> 8 (f from
// AlphaScaleFactor), for count pixels.
void CopyScaledAlphaRow(const Pixel* src, Pixel* dst, int32_t count, int32_t f);
// dst alpha = src alpha for count pixels; colours kept.
void CopyAlphaRow(const Pixel* src, Pixel* dst, int32_t count);
// The f CopyScaledAlpha scales with for a percent (not a number: 256).
int32_t AlphaScaleFactor(float percent);
// The weight BlendInto blends each row with (LerpPixelRow256's w, the world
// as base), or false when that amount writes nothing.
bool BlendIntoWeight(float amount, int32_t& w);

// ---- world operations ----

// dst gets amount/256 of this world, straight: k = floor(amount + 0.5), every
// channel of dst = this + (dst - this) x (256 - k) / 256.  Amount 0 (or not a
// number) does nothing; amounts outside 0..256 extrapolate and clamp.
void BlendInto(const XGWorld& world, XGWorld& dst, float amount);
// BlendInto with an integer amount.
void BlendIntoByCount(const XGWorld& world, XGWorld& dst, uint32_t amount);
// As BlendInto, mixed in premultiplied space (LerpPixelPremultiplied); an
// amount that rounds outside 0..256 writes nothing.
void BlendIntoPremultiplied(const XGWorld& world, XGWorld& dst, float amount);
// The weight BlendIntoPremultiplied blends with (LerpPixelPremultiplied's
// t, 0..256), or false when that amount writes nothing.
bool PremultipliedBlendWeight(float amount, int32_t& w);
// Every pixel moves towards the colour word by amount (0..1): weight 512 when
// |amount - 0.5| < 0.001, else trunc(amount x 1024), alpha-weighted.
void BlendWithColor(XGWorld& world, uint32_t colour, float amount);
// Every pixel that is not opaque is matted onto the colour word (c = C + ((c
// - C) x a >> shift)) and made opaque: MattePixel over the colour, rows
// through MatteRowOnBackground in bands on the shared pool.
void FlattenOnColor(XGWorld& world, uint32_t colour);
// alpha x percent / 100: f = trunc(percent x 2.565), alpha = (alpha x f) >>
// 8.  Percent exactly 100 (or not a number) does nothing.
void ScaleAlpha(XGWorld& world, float percent);
// dst = this world with its alpha scaled as by ScaleAlpha (also at 100).
void CopyScaledAlpha(const XGWorld& world, XGWorld& dst, float percent);
// dst alpha = this alpha x dst alpha / white (rounded down); colours kept.
void MultiplyAlpha(const XGWorld& world, XGWorld& dst);
// dst alpha = the union (screen) of dst alpha and this alpha x percent.
void ScreenAlpha(const XGWorld& world, XGWorld& dst, float percent);
// dst alpha = this alpha; colours kept.
void CopyAlphaTo(const XGWorld& world, XGWorld& dst);
// dst = this world's pixels with alpha 0.
void CopyColorClearAlpha(const XGWorld& world, XGWorld& dst);
// dst = this world shifted by (dx, dy); pixels without a source are zero.
void CopyOffset(const XGWorld& world, XGWorld& dst, int32_t dx, int32_t dy);
// dst alpha = dst alpha x the shifted alpha of this world / white; pixels
// without a source pixel get alpha 0 (their colour is kept).
void MultiplyAlphaOffset(const XGWorld& world, XGWorld& dst, int32_t dx, int32_t dy);
// Every pixel outside the rectangle becomes the zero pixel.
void ClearOutsideRect(XGWorld& world, const Rect& rect);
// Alpha of the border pixels for an edge drawn at sub-pixel extent: the
// first and last column get trunc(xCover x white) (unless that is 0 or
// white), the first and last row trunc(yCover x white) (likewise), and the
// four corners trunc(xCover x yCover x white), always.
void SetEdgeAlpha(XGWorld& world, float xCover, float yCover);
// Stretches the alpha range lo..hi to 0..white, rounded.  Nothing unless hi >
// lo; results are limited to 0..white.
void StretchAlpha(XGWorld& world, int32_t hi, int32_t lo);
// Pixels with alpha below 8 (8-bit scale) become the zero pixel.
void ClearNearTransparent(XGWorld& world);
// dst alpha = luminance (29 b + 150 g + 77 r) >> 8 of this world (or white
// minus it when invert); then kind 1 unpremultiplies dst, kind 2 converts it
// from white-matted; with stretch, a range that almost reaches either end
// (within 25 on the 8-bit scale) is stretched, otherwise nearly transparent
// pixels are cleared.
void LumaToAlpha(const XGWorld& world, XGWorld& dst, bool invert, bool stretch, int32_t kind);
// Estimated percentage of pixels with alpha 0 from count random samples.
float PercentTransparent(const XGWorld& world, int32_t count);
// Two-pixel box outline around the packed centre (row in the low 16 bits,
// column in the high 16 bits) with half height h (h / 2 on fields) and half
// width h / aspect; each pixel of it becomes colour A when it differs from A
// by more than threshold (sum of the three 8-bit colour differences), else
// colour B.
void DrawContrastBox(XGWorld& world, uint32_t centre, int32_t halfHeight, uint32_t colourA, uint32_t colourB,
                     int32_t threshold, bool field, float aspect);
// dst = src premultiplied, as bands: alpha 0 gives the zero pixel, opaque
// pixels are copied, otherwise each colour = (c x a) >> shift, alpha kept.
void PreMultiplyWorld(const XGWorld& src, XGWorld& dst);

KIV_END_DEPTH
