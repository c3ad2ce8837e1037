// Running sums of an area average.
//
// Coverage is counted in 1/65536 of a pixel.  Each colour sum is weighted by
// coverage and alpha; the weighted alpha and the alpha weight count coverage
// times alpha / white.  An opaque 8-bit pixel of full coverage adds the
// channel x 257 to its colour sum and 65536 to weighted alpha and alpha
// weight.  The 16-bit build keeps the same coverage units with 64-bit sums:
// colour sums hold alpha weight x channel exactly, so the average is a plain
// rounded quotient.
//
// The edge walks of the resampler base also add pixels with a coverage on
// the 256 scale (AddSpanPixel); only the ratios of the sums matter to the
// average, so the units of one accumulation just have to agree.
#pragma once
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// n / d (d > 0), truncated.  Below 2^53 both are exact doubles, and the
// rounded double quotient cannot reach the next integer: a true quotient
// q = n / d that is not whole lies at least 1 / d below it, more than the
// rounding error q x 2^-53 while n < 2^53.  So the double division gives the
// integer quotient to the bit, and costs less than a 64-bit integer divide.
inline uint64_t ExactQuotient(uint64_t n, uint64_t d) {
    constexpr uint64_t kExact = uint64_t(1) << 53;
    if (n < kExact && d < kExact) return uint64_t(int64_t(double(int64_t(n)) / double(int64_t(d))));
    return n / d;
}

struct ColorAccumulator {
    using Sum = std::conditional_t<kIs16Bit, uint64_t, uint32_t>;

    Sum red = 0;
    Sum green = 0;
    Sum blue = 0;
    Sum weightedAlpha = 0;  // coverage x alpha / white
    Sum coverage = 0;       // regardless of alpha
    Sum alphaWeight = 0;    // the weight of the colour sums

    void Clear() { *this = ColorAccumulator(); }

    // One pixel of full coverage.
    void AddPixel(const Pixel& p) {
        if constexpr (kIs16Bit) {
            AddPixelWeighted(p, 65536);
        } else {
            const uint32_t a = p.a;
            coverage += 65536;
            if (a == 0) return;
            if (a == 255) {
                weightedAlpha += 65536;
                alphaWeight += 65536;
                // channel x 257 exactly: a rounded-up average of one opaque
                // pixel gives the pixel back.
                blue += uint32_t(p.b) * 257u;
                green += uint32_t(p.g) * 257u;
                red += uint32_t(p.r) * 257u;
                return;
            }
            const uint32_t k = a * 65792u;
            blue += (uint32_t(p.b) * k) >> 16;
            green += (uint32_t(p.g) * k) >> 16;
            red += (uint32_t(p.r) * k) >> 16;
            weightedAlpha += (a * 65794u) >> 8;
            alphaWeight += a << 8;
        }
    }

    // One pixel with coverage w (1/65536 of a pixel; the edge walks use the
    // 256 scale).
    void AddPixelWeighted(const Pixel& p, uint32_t w) {
        const uint32_t a = p.a;
        coverage += w;
        if (a == 0) return;
        if constexpr (kIs16Bit) {
            const uint64_t c = a >= uint32_t(kWhite) ? w : (uint64_t(a) * w) >> 15;
            weightedAlpha += c;
            alphaWeight += c;
            blue += c * p.b;
            green += c * p.g;
            red += c * p.r;
        } else {
            uint32_t c;
            if (a == 255) {
                weightedAlpha += w;
                c = w;
            } else {
                weightedAlpha += (a * w * 257u) >> 16;
                c = (a * w) >> 8;
            }
            blue += (c * p.b * 257u) >> 16;
            green += (c * p.g * 257u) >> 16;
            red += (c * p.r * 257u) >> 16;
            alphaWeight += c;
        }
    }

    // A whole pixel of a row span of the edge walk (coverage 256).
    void AddSpanPixel(const Pixel& p) {
        if constexpr (kIs16Bit) {
            AddPixelWeighted(p, 256);
        } else {
            const uint32_t a = p.a;
            coverage += 256;
            if (a == 0) return;
            const uint32_t c = a == 255 ? 256u : a;
            weightedAlpha += c;
            alphaWeight += c;
            blue += (c * p.b * 257u) >> 16;
            green += (c * p.g * 257u) >> 16;
            red += (c * p.r * 257u) >> 16;
        }
    }

    // Adds every sum of another accumulation times weight >> 8.
    void AddScaled(const ColorAccumulator& o, uint32_t weight) {
        red += Sum(o.red * Sum(weight)) >> 8;
        green += Sum(o.green * Sum(weight)) >> 8;
        blue += Sum(o.blue * Sum(weight)) >> 8;
        weightedAlpha += Sum(o.weightedAlpha * Sum(weight)) >> 8;
        coverage += Sum(o.coverage * Sum(weight)) >> 8;
        alphaWeight += Sum(o.alphaWeight * Sum(weight)) >> 8;
    }

    void Add(const ColorAccumulator& o) {
        red += o.red;
        green += o.green;
        blue += o.blue;
        weightedAlpha += o.weightedAlpha;
        coverage += o.coverage;
        alphaWeight += o.alphaWeight;
    }

    // The average as a straight-colour pixel; the clear pixel when nothing
    // with alpha was added.
    void GetAverage(Pixel& out) const {
        if (alphaWeight == 0 || coverage == 0) {
            out = Pixel{0, 0, 0, 0};
            return;
        }
        if constexpr (kIs16Bit) {
            auto colour = [this](uint64_t sum) {
                const uint64_t v = ExactQuotient(sum + alphaWeight / 2, alphaWeight);
                return Channel(v > uint64_t(kWhite) ? kWhite : v);
            };
            out.b = colour(blue);
            out.g = colour(green);
            out.r = colour(red);
            const uint64_t a = ExactQuotient(weightedAlpha * uint64_t(kWhite) + coverage / 2, coverage);
            out.a = Channel(a > uint64_t(kWhite) ? kWhite : a);
        } else {
            // ceil(sum x 255 / weight), in 64 bits so nothing wraps.
            auto ceilScaled = [](uint32_t sum, uint32_t weight) {
                const uint64_t v = ExactQuotient(uint64_t(sum) * 255u + weight - 1, weight);
                return uint8_t(v > 255 ? 255 : v);
            };
            auto ceilPlain = [](uint32_t sum, uint32_t weight) {
                const uint64_t v = ExactQuotient(uint64_t(sum) + weight - 1, weight);
                return uint8_t(v > 255 ? 255 : v);
            };
            uint32_t cov = coverage;
            uint32_t weight = alphaWeight;
            uint32_t alpha;
            bool divided = false;
            if (float(cov) > 16777215.0f) {
                cov /= 255;
                if (float(weight) > 16777215.0f) {
                    weight /= 255;
                    divided = true;
                }
                alpha = cov ? (weightedAlpha + cov / 2) / cov : 255;
                if (alpha > 255) alpha = 255;
            } else {
                // Rounded: the weighted alpha of one pixel is a x 257 truncated,
                // which a plain quotient would turn into a - 1.
                alpha = uint32_t(ExactQuotient(uint64_t(weightedAlpha) * 255u + cov / 2, cov));
                if (alpha > 255) alpha = 255;
            }
            if (weight == 0) weight = 1;
            if (divided) {
                out.b = ceilPlain(blue, weight);
                out.g = ceilPlain(green, weight);
                out.r = ceilPlain(red, weight);
            } else {
                out.b = ceilScaled(blue, weight);
                out.g = ceilScaled(green, weight);
                out.r = ceilScaled(red, weight);
            }
            out.a = uint8_t(alpha);
        }
    }
};

// The accumulator of the resampler base is the same record.
using AreaAccumulator = ColorAccumulator;

KIV_END_DEPTH
