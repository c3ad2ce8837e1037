// "Over" of a source pixel onto a destination pixel with an explicit
// coverage in place of the source's own alpha.  Every compositing path
// reduces to this one operation.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Lays src over dst in place with coverage k (0..white; larger values count
// as white, zero or less leaves dst).  The source's alpha is not used:
// - k at white or above copies all four channels of src;
// - a transparent dst becomes src with alpha k;
// - an opaque dst moves each colour by ((src - dst) x k) >> shift and stays
//   opaque;
// - otherwise the remaining share of dst is d = ((white - k) x dst alpha) >>
//   shift, the alpha becomes k + d and each colour the weighted mean
//   (k x src + d x dst) / (k + d).  The 8-bit build divides through one
//   reciprocal per pixel (0x800000 / (k + d), with a rounding term), which is
//   within 1 of the exact quotient; the 16-bit build divides exactly.
inline void CompositeOverWithOpacity(Pixel& dst, const Pixel& src, int32_t k) {
    if (k <= 0) return;
    if (k >= kWhite) {
        dst = src;
        return;
    }
    const int32_t below = dst.a;
    if (below == 0) {
        dst = src;
        dst.a = Channel(k);
        return;
    }
    if (below >= kWhite) {
        dst.b = Channel(dst.b + (((int32_t(src.b) - int32_t(dst.b)) * k) >> kProductShift));
        dst.g = Channel(dst.g + (((int32_t(src.g) - int32_t(dst.g)) * k) >> kProductShift));
        dst.r = Channel(dst.r + (((int32_t(src.r) - int32_t(dst.r)) * k) >> kProductShift));
        return;
    }
    const uint32_t d = (uint32_t(kWhite - k) * uint32_t(below)) >> kProductShift;
    const uint32_t n = uint32_t(k) + d;
    if constexpr (kIs16Bit) {
        auto mix = [&](uint32_t s, uint32_t c) {
            return Channel((uint64_t(k) * s + uint64_t(d) * c) / n);
        };
        dst.b = mix(src.b, dst.b);
        dst.g = mix(src.g, dst.g);
        dst.r = mix(src.r, dst.r);
    } else {
        const uint32_t f = 0x800000u / n;
        const uint32_t r = (0x800000u - f * n) * 255u;
        auto mix = [&](uint32_t s, uint32_t c) { return Channel((f * (uint32_t(k) * s + d * c) + r) >> 23); };
        dst.b = mix(src.b, dst.b);
        dst.g = mix(src.g, dst.g);
        dst.r = mix(src.r, dst.r);
    }
    dst.a = Channel(n);
}

KIV_END_DEPTH
