// Per-pixel blends shared by the world operations and the compositing code:
// straight-alpha "over" and the premultiplied and white-matted to straight
// colour conversions.  Written against this build's Pixel and white level.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

namespace pixel_detail {
// Rounded (x × y) / white for channel values.
constexpr int32_t MulWhiteRounded(int32_t x, int32_t y) {
    if constexpr (kIs16Bit) {
        return int32_t((int64_t(x) * y + 0x4000) >> 15);
    } else {
        int32_t t = x * y + 128;
        return ((t >> 8) + t) >> 8;
    }
}

// d.rgb = (t × d + a × s) / (a + t), alpha a + t: the general "over" step.
inline void OverMixed(Pixel& d, const Pixel& s, int32_t a, int32_t t) {
    const uint32_t sum = uint32_t(a + t);
    if constexpr (kIs16Bit) {
        const uint64_t k = (uint64_t(1) << 31) / sum;
        auto mix = [&](Channel dc, Channel sc) {
            return Channel((k * (uint64_t(t) * dc + uint64_t(a) * sc)) >> 31);
        };
        d.b = mix(d.b, s.b);
        d.g = mix(d.g, s.g);
        d.r = mix(d.r, s.r);
    } else {
        const uint32_t k = 65536u / sum;
        auto mix = [&](Channel dc, Channel sc) {
            return Channel((k * (uint32_t(t) * dc + uint32_t(a) * sc)) >> 16);
        };
        d.b = mix(d.b, s.b);
        d.g = mix(d.g, s.g);
        d.r = mix(d.r, s.r);
    }
    d.a = Channel(sum);
}

template <bool kRounded>
inline void Over(Pixel& d, const Pixel& s) {
    const int32_t a = s.a;
    const int32_t b = d.a;
    if (a == 0) return;
    if (a >= kWhite || b == 0) {
        d = s;
        return;
    }
    if (b >= kWhite) {
        d.b = Channel(d.b + ((int32_t(s.b) - d.b) * a >> kProductShift));
        d.g = Channel(d.g + ((int32_t(s.g) - d.g) * a >> kProductShift));
        d.r = Channel(d.r + ((int32_t(s.r) - d.r) * a >> kProductShift));
        d.a = Channel(kWhite);
        return;
    }
    const int32_t t = kRounded ? MulWhiteRounded(kWhite - a, b) : ((kWhite - a) * b) >> kProductShift;
    OverMixed(d, s, a, t);
}
}  // namespace pixel_detail

// Straight-alpha source s over d, in place on d; the remaining alpha of d is
// the rounded product (white - a) × b / white.
inline void CompositeOver(Pixel& d, const Pixel& s) { pixel_detail::Over<true>(d, s); }
// The same with the truncated product ((white - a) × b) >> shift.
inline void CompositeOverFast(Pixel& d, const Pixel& s) { pixel_detail::Over<false>(d, s); }

// dst = src with colour divided by alpha (clamped to white) when 0 < alpha <
// white; otherwise a copy.
inline void UnpremultiplyPixel(Pixel& dst, const Pixel& src) {
    const uint32_t a = src.a;
    if (a == 0 || a >= uint32_t(kWhite)) {
        dst = src;
        return;
    }
    auto div = [a](Channel c) {
        const uint32_t v = uint32_t(c) * uint32_t(kWhite) / a;
        return Channel(v > uint32_t(kWhite) ? uint32_t(kWhite) : v);
    };
    dst.b = div(src.b);
    dst.g = div(src.g);
    dst.r = div(src.r);
    dst.a = src.a;
}

// dst = src converted from colour matted on white to straight colour when
// 0 < alpha < white; otherwise a copy.
inline void UnpremultiplyWhitePixel(Pixel& dst, const Pixel& src) {
    const int64_t a = src.a;
    if (a == 0 || a >= kWhite) {
        dst = src;
        return;
    }
    auto div = [a](Channel c) {
        const int64_t v = (int64_t(c) + a - kWhite) * kWhite / a;
        return Channel(v < 0 ? 0 : v > kWhite ? kWhite : v);
    };
    dst.b = div(src.b);
    dst.g = div(src.g);
    dst.r = div(src.r);
    dst.a = src.a;
}

KIV_END_DEPTH
