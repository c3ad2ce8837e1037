// Small pixel and colour routines that renderers of many families share: an
// alpha-weighted sum of samples with its conversions back to a pixel, the
// packing of a float colour, a linear mix of two pixels, a table sine by
// degrees and a ceiling for floats.  None holds state: each thread writes
// only its own sums and pixels.
//
// AlphaWeightedSum units (8 bits): an opaque sample adds 65536 to weight and
// alpha; a sample of alpha a (1..254) adds a x 256 to weight and
// a x 65794 >> 8 to alpha; colour sums hold alpha-weighted colour on the
// same scale.  32-bit sums are exact for up to 256 opaque samples.  The
// 16-bit build keeps the same weight scale (opaque 65536) in 64-bit sums.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Whether every one of the n pixels from p has an alpha of at least white
// (16-bit channels hold values above it).  Groups of 64 bytes are combined
// by AND as 16-byte vectors and then as 64-bit words, which ANDs each alpha
// with the others, so a row that falls short ends its test at that group:
// at 8 bits only white has all of white's bits, at 16 bits every value from
// white on has white's single bit.
inline bool AlphaAtLeastWhite(const Pixel* p, int32_t n) {
    typedef uint64_t Words __attribute__((vector_size(16)));
    constexpr Channel kAll = Channel(kWhite);
    constexpr int32_t kGroup = int32_t(64 / sizeof(Pixel)), kPerWord = int32_t(8 / sizeof(Pixel));
    static_assert(kPerWord * sizeof(Pixel) == 8);
    const auto alphas = [](uint64_t words) {
        Pixel both[kPerWord];
        std::memcpy(both, &words, 8);
        Channel all = kAll;
        for (const Pixel& q : both) all &= q.a;
        return all;
    };
    int32_t x = 0;
    for (; x + kGroup <= n; x += kGroup) {
        Words a, b, c, d;
        std::memcpy(&a, p + x, 16);
        std::memcpy(&b, p + x + kGroup / 4, 16);
        std::memcpy(&c, p + x + kGroup / 2, 16);
        std::memcpy(&d, p + x + 3 * kGroup / 4, 16);
        const Words w = (a & b) & (c & d);
        if ((alphas(w[0] & w[1]) & kAll) != kAll) return false;
    }
    Channel all = kAll;
    for (; x < n; ++x) all &= p[x].a;
    return (all & kAll) == kAll;
}


struct AlphaWeightedSum {
    using Sum = std::conditional_t<kIs16Bit, uint64_t, uint32_t>;
    Sum red = 0;
    Sum green = 0;
    Sum blue = 0;
    Sum alpha = 0;
    Sum weight = 0;

    void AddPixel(const Pixel& p) {
        const uint32_t a = p.a;
        if (a == 0) return;
        if constexpr (kIs16Bit) {
            // weight on the 8-bit scale: white alpha adds 65536.
            const uint64_t w = uint64_t(a) * 65536u / uint64_t(kWhite);
            weight += w;
            alpha += w;
            red += uint64_t(p.r) * w;
            green += uint64_t(p.g) * w;
            blue += uint64_t(p.b) * w;
        } else {
            if (a == 255) {
                weight += 65536u;
                alpha += 65536u;
                red += (uint32_t(p.r) * 65794u) >> 8;
                green += (uint32_t(p.g) * 65794u) >> 8;
                blue += (uint32_t(p.b) * 65794u) >> 8;
                return;
            }
            weight += a << 8;
            alpha += (a * 65794u) >> 8;
            const uint32_t k = a * 65792u;
            red += (uint32_t(p.r) * k) >> 16;
            green += (uint32_t(p.g) * k) >> 16;
            blue += (uint32_t(p.b) * k) >> 16;
        }
    }

    // Colours: the rounded-up alpha-weighted mean; alpha: the alpha sum over
    // 2^shift samples (transparent samples count).  No weight: transparent.
    void ToPixel(Pixel& out, int32_t shift) const {
        if (weight == 0) {
            out = Pixel{0, 0, 0, 0};
            return;
        }
        WriteColours(out);
        if constexpr (kIs16Bit)
            out.a = Channel((alpha * uint64_t(kWhite)) >> ((16 + shift) & 63));
        else
            out.a = uint8_t((alpha * 255u) >> ((16 + shift) & 31));
    }
    // As ToPixel with alpha = alpha sum x white / divisor (the sample count
    // x 65536); divisor 0 gives transparent.
    void ToPixelScaled(Pixel& out, int32_t divisor) const {
        if (weight == 0 || divisor == 0) {
            out = Pixel{0, 0, 0, 0};
            return;
        }
        WriteColours(out);
        if constexpr (kIs16Bit)
            out.a = Channel(int64_t(alpha * uint64_t(kWhite)) / int64_t(divisor));
        else
            out.a = uint8_t(int32_t(alpha * 255u) / divisor);
    }

private:
    void WriteColours(Pixel& out) const {
        auto mean = [this](Sum s) -> Channel {
            if (s == 0) return 0;
            if constexpr (kIs16Bit) return Channel((s + weight / 2) / weight);
            else return uint8_t((s * 255u + weight - 1u) / weight);
        };
        out.r = mean(red);
        out.g = mean(green);
        out.b = mean(blue);
    }
};

// A transient float colour, components nominally 0..1.
struct FloatARGB {
    float alpha = 0, red = 0, green = 0, blue = 0;
};

// Each component clamped to 0..1 (not-a-number to 0), then
// floor(x x white + 0.5).  Inline: the shadow, relief and glow rows pack
// every pixel.
inline Channel PackFloatComponent(float x) {
    if (x > 1.0f) x = 1.0f;
    if (!(x >= 0.0f)) x = 0.0f;
    return Channel(std::floor(x * float(kWhite) + 0.5f));
}
inline void PackFloatColor(const FloatARGB& colour, Pixel& out) {
    out.r = PackFloatComponent(colour.red);
    out.g = PackFloatComponent(colour.green);
    out.b = PackFloatComponent(colour.blue);
    out.a = PackFloatComponent(colour.alpha);
}

// Each channel q + ((w (p - q)) >> 8), arithmetic shift: w 256 gives p, 0 q.
inline void LerpPixel(Pixel& out, const Pixel& p, const Pixel& q, int32_t w) {
    out.b = Channel(int32_t(q.b) + ((w * (int32_t(p.b) - int32_t(q.b))) >> 8));
    out.g = Channel(int32_t(q.g) + ((w * (int32_t(p.g) - int32_t(q.g))) >> 8));
    out.r = Channel(int32_t(q.r) + ((w * (int32_t(p.r) - int32_t(q.r))) >> 8));
    out.a = Channel(int32_t(q.a) + ((w * (int32_t(p.a) - int32_t(q.a))) >> 8));
}

// sin(degrees) from the shared 16.16 sine table of whole degrees, the
// fraction interpolated in 1/256 degree; cos(x) is WrapAngle360(x + 90).
float WrapAngle360(float degrees);

// CeilPositive (truncation, plus one for positive non-integers) is the
// resampler's, in BackEnd/Sampling/RectangleMapper.h.

// A colour parameter's word (0xAARRGGBB) as a pixel of this depth.
inline Pixel PixelFromArgbWord(uint32_t argb) {
    return Pixel{FromChannel8(uint8_t(argb)), FromChannel8(uint8_t(argb >> 8)), FromChannel8(uint8_t(argb >> 16)),
                 FromChannel8(uint8_t(argb >> 24))};
}

// The out flag of an effect that enlarges its output buffer.
inline constexpr uint32_t kOutFlagExpandsBuffer = 512;

KIV_END_DEPTH
