// Vector runs of the 8-bit 4:2:2 to BGRA 8-bit conversions: many pixels per
// register instead of one group at a time.  Every 8-bit coefficient set has
// the form
//     channel = clamp((y * luma + cb * cb[c] + cr * cr[c] + k[c]) >> 15, 0, 255)
// with exact 32-bit integer sums, so a run gives the same bytes as the scalar
// loop in any order of the additions.  Private to src/convert.
#pragma once
#include <cstdint>

#include "convert/YCbCr422.h"
#include "platform/KernelPath.h"

namespace kivconvert::detail {

// Channel index 0 blue, 1 green, 2 red.
struct Ycc8Coefficients {
    int32_t luma;
    int32_t cb[3], cr[3], k[3];
};

// The coefficients of a chroma-terms type T with T(cb, cr).b/.g/.r linear in
// cb and cr (its constant and both slopes read off three evaluations).
template <class T, class... Extra>
Ycc8Coefficients Ycc8CoefficientsOf(int32_t luma, Extra... extra) {
    const T t0(extra..., 0, 0), tb(extra..., 1, 0), tr(extra..., 0, 1);
    Ycc8Coefficients c{};
    c.luma = luma;
    const int32_t k[3] = {int32_t(t0.b), int32_t(t0.g), int32_t(t0.r)};
    const int32_t b[3] = {int32_t(tb.b), int32_t(tb.g), int32_t(tb.r)};
    const int32_t r[3] = {int32_t(tr.b), int32_t(tr.g), int32_t(tr.r)};
    for (int i = 0; i < 3; ++i) {
        c.k[i] = k[i];
        c.cb[i] = b[i] - k[i];
        c.cr[i] = r[i] - k[i];
    }
    return c;
}

// Converts a leading run of the row's groups (two pixels each, four source
// bytes, eight destination bytes) and answers how many it did; the caller
// finishes the rest.
using Ycc8Run = int32_t (*)(const uint8_t* source, uint8_t* destination, int32_t groups,
                            const Ycc8Coefficients& c);

// The run for the active kernel path, or for one path (tests).
Ycc8Run FindYcc8Run(YccOrder order);
Ycc8Run FindYcc8Run(YccOrder order, kivsimd::KernelPath path);

// The other way: BGRA 8-bit pixels into an 8-bit 4:2:2 plane, every pixel
// its own luma, an even pixel its Cb and an odd one its Cr:
//     out = clamp((r * k.r + g * k.g + b * k.b + k.offset) >> 15, 0, 255)
// with the colour channels first clamped to 16..235 when legalClamp is set.
struct Rgb8Coefficients {
    int32_t r, g, b, offset;
};
struct Rgb8ToYccCoefficients {
    Rgb8Coefficients y, cb, cr;
};
// Converts a leading run of the row's pairs (eight source bytes, four
// destination bytes each) and answers how many it did.
using Rgb8ToYccRun = int32_t (*)(const uint8_t* source, uint8_t* destination, int32_t pairs,
                                 const Rgb8ToYccCoefficients& c);
Rgb8ToYccRun FindRgb8ToYccRun(YccOrder order, bool legalClamp);
Rgb8ToYccRun FindRgb8ToYccRun(YccOrder order, bool legalClamp, kivsimd::KernelPath path);

}  // namespace kivconvert::detail
