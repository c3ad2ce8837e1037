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

struct LineSumKernels {
    TapSumsFn taps;
    BoxSumsFn boxes;
    OpaqueOutFn opaqueOut;
};

const LineSumKernels& LineSumKernelsFor(kivsimd::KernelPath path);
const LineSumKernels& ActiveLineSumKernels();

}  // namespace kivconv

KIV_END_DEPTH
