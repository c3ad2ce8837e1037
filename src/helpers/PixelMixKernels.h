// The pixel-mix kernels of the aspect resampler: one output pixel from two
// to four neighbouring source pixels of one row, or of two rows averaged
// (the half-height mode reads rows 2r and 2r + 1 for output row r).
//
// Pixels are 8-bit BGRA; the tap weights are unsigned and sum to 256.  One
// row:  out.c = (sum of w_k * p_k.c) >> 8; two rows:  out.c = (sum of w_k *
// (p_k.c + q_k.c)) >> 9.  The two-tap forms take one weight w and use w and
// 256 - w.  The opaque forms write blue, green and red only (the resampler
// writes alpha 255 itself).  Results need no clamp: with weights summing to
// 256 they stay within 0..255.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelTypes.h"

namespace pixelmix {

namespace detail {
template <int Taps, bool TwoRows, bool Alpha>
inline void Mix(Pixel32& out, const Pixel32* p, const Pixel32* q, const uint32_t* w) {
    constexpr int kShift = TwoRows ? 9 : 8;
    uint32_t b = 0, g = 0, r = 0, a = 0;
    for (int k = 0; k < Taps; ++k) {
        const uint32_t wk = w[k];
        b += wk * (TwoRows ? uint32_t(p[k].b) + q[k].b : p[k].b);
        g += wk * (TwoRows ? uint32_t(p[k].g) + q[k].g : p[k].g);
        r += wk * (TwoRows ? uint32_t(p[k].r) + q[k].r : p[k].r);
        if constexpr (Alpha) a += wk * (TwoRows ? uint32_t(p[k].a) + q[k].a : p[k].a);
    }
    out.b = uint8_t(b >> kShift);
    out.g = uint8_t(g >> kShift);
    out.r = uint8_t(r >> kShift);
    if constexpr (Alpha) out.a = uint8_t(a >> kShift);
}
}  // namespace detail

inline void MixPixels3(Pixel32& out, const Pixel32* p, uint32_t w0, uint32_t w1, uint32_t w2) {
    const uint32_t w[3] = {w0, w1, w2};
    detail::Mix<3, false, true>(out, p, nullptr, w);
}
inline void MixPixels4(Pixel32& out, const Pixel32* p, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    const uint32_t w[4] = {w0, w1, w2, w3};
    detail::Mix<4, false, true>(out, p, nullptr, w);
}
inline void MixPixels4Opaque(Pixel32& out, const Pixel32* p, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    const uint32_t w[4] = {w0, w1, w2, w3};
    detail::Mix<4, false, false>(out, p, nullptr, w);
}
inline void MixRows2Opaque(Pixel32& out, const Pixel32* p, const Pixel32* q, uint32_t w) {
    const uint32_t ws[2] = {w, 256 - w};
    detail::Mix<2, true, false>(out, p, q, ws);
}
inline void MixRows2(Pixel32& out, const Pixel32* p, const Pixel32* q, uint32_t w) {
    const uint32_t ws[2] = {w, 256 - w};
    detail::Mix<2, true, true>(out, p, q, ws);
}
inline void MixRows3Opaque(Pixel32& out, const Pixel32* p, const Pixel32* q, uint32_t w0, uint32_t w1, uint32_t w2) {
    const uint32_t w[3] = {w0, w1, w2};
    detail::Mix<3, true, false>(out, p, q, w);
}
inline void MixRows3(Pixel32& out, const Pixel32* p, const Pixel32* q, uint32_t w0, uint32_t w1, uint32_t w2) {
    const uint32_t w[3] = {w0, w1, w2};
    detail::Mix<3, true, true>(out, p, q, w);
}
inline void MixRows4Opaque(Pixel32& out, const Pixel32* p, const Pixel32* q, uint32_t w0, uint32_t w1, uint32_t w2,
                           uint32_t w3) {
    const uint32_t w[4] = {w0, w1, w2, w3};
    detail::Mix<4, true, false>(out, p, q, w);
}
inline void MixRows4(Pixel32& out, const Pixel32* p, const Pixel32* q, uint32_t w0, uint32_t w1, uint32_t w2,
                     uint32_t w3) {
    const uint32_t w[4] = {w0, w1, w2, w3};
    detail::Mix<4, true, true>(out, p, q, w);
}

}  // namespace pixelmix
