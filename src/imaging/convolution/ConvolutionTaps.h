// Weighted sums of a line of four-channel contributions, tap by tap, for
// runs of positions whose window lies wholly inside the line:
//
//     out[i].c = sum_{t < count} weights[t] * line[i + t].c   (mod 2^32)
//
// for 0 <= i < n and each of the four 32-bit channels.  Sums modulo 2^32
// do not depend on their order, so every kernel path (and the pairing of
// the taps of a symmetric kernel) gives the same values.
#pragma once
#include <cstdint>

#include "platform/KernelPath.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

namespace kivconv {

// Four channel sums a position, 16-byte aligned or not.
using TapSumsFn = void (*)(const uint32_t* line, const int32_t* weights, int32_t count, uint32_t* out, int32_t n);

// The stepped form: prefix sums P of the contributions (P[j] the sum of
// the first j), boxes of heights h[k] over taps first[k] .. last[k]:
//
//     out[i].c = sum_{k < boxes} h[k] * (P[i + last[k] + 1].c - P[i + first[k]].c)   (mod 2^32)
using BoxSumsFn = void (*)(const uint32_t* prefix, const int32_t* height, const int32_t* first,
                           const int32_t* last, int32_t boxes, uint32_t* out, int32_t n);

// Opaque 8-bit pixels from n sums (four lanes a position, alpha unused):
// colour min((v m + rounding) >> shift, 255), alpha 255, written every
// outStep bytes.
using OpaqueOutFn = void (*)(const uint32_t* sums, uint8_t* out, int32_t outStep, int32_t n, uint32_t multiplier,
                             uint32_t rounding, int32_t shift);

// Alpha-weighted 8-bit pixels from n sums (blue, green, red, alpha; the
// colours weighted by alpha), written every outStep bytes: with
// A = min((v_a m + rounding) >> shift, 255), the zero pixel when v_a or A
// is 0; the colours scaled like the alpha when A is 255; otherwise each
// colour un-premultiplied by StraightColours8.
using AlphaOutFn = OpaqueOutFn;

// What n pixels (every stepBytes bytes) add to a line's sums, four lanes a
// position: blue, green, red and 0 (opaque), or, alpha-weighted, each
// colour c as (c a 32897) >> 23 (255 c a / 255 rounded down) and the
// alpha a.  prefix: out[0] = 0 and out[i + 1] = out[i] + the contribution
// of pixel i (n + 1 positions, modulo 2^32); else out[i] = that
// contribution.
using ContributionsFn = void (*)(const uint8_t* pixels, int32_t stepBytes, int32_t n, bool alphaWeighted,
                                 bool prefix, uint32_t* out);

struct LineSumKernels {
    TapSumsFn taps;
    BoxSumsFn boxes;
    OpaqueOutFn opaqueOut;
    AlphaOutFn alphaOut;
    ContributionsFn contributions;
};

// The straight colours of alpha-weighted 8-bit sums whose alpha sum a is
// not 0: floor(255 c / a) through one double-precision reciprocal of a
// (colour and alpha sums shifted right by 8 when a >= 2^24), at most 255.
// The quotients lie below 2^40 and the divisors below 2^32, so an inexact
// quotient lies at least 1 / a below the next integer and the 1e-9 bias
// never lifts it; an exact one stays exact.  Every kernel path does these
// double operations in this order.
struct StraightColours8 {
    explicit StraightColours8(uint64_t alphaSum)
        : shifted(alphaSum >= (uint64_t(1) << 24)),
          reciprocal(1.0 / double(shifted ? alphaSum >> 8 : alphaSum)) {}
    uint8_t operator()(uint64_t colourSum) const {
        const uint64_t n = (shifted ? colourSum >> 8 : colourSum) * 255u;
        const auto x = uint64_t(double(n) * reciprocal + 1e-9);
        return uint8_t(x > 255 ? 255 : x);
    }
    bool shifted;
    double reciprocal;
};

const LineSumKernels& LineSumKernelsFor(kivsimd::KernelPath path);
const LineSumKernels& ActiveLineSumKernels();

}  // namespace kivconv

KIV_END_DEPTH
