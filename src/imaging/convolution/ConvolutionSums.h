// Sums of the alpha-aware convolutions in the 16-bit build: channels enter
// at 10-bit precision (channel >> 5, white 1024) so that the weighted sums
// of a kernel stay within 32 bits, and the normalisers turn them back into
// channels of 0..0x8000 (multiples of 32 where alpha is involved).
#pragma once
#include <array>
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// One normalising divisor: multiplier, rounding term and the flag that
// says whether the multiplier form is exact enough.
struct TwoDNormaliserEntry {
    uint32_t rounding = 0;
    uint32_t multiplier = 0;
    uint32_t divisor = 1;
    bool useMultiplier = false;
};

// Per-pixel sums of blue, green, red and alpha, already weighted.
struct ConvolutionSums {
    uint32_t b = 0, g = 0, r = 0, a = 0;
};

// A normaliser for 10-bit sums: multiplier M = 2^21 / W and rounding term
// K = (2^21 - W x M) x 1024 for a weight sum W (white sums give 0x8000
// exactly); the divide form when K reaches 2^21.
TwoDNormaliserEntry ComputeEdgeReciprocal(uint32_t weightSum);

// Channels b, g, r, a (0..0x8000) of a sums record: the zero pixel when the
// alpha sum is 0; the alpha ((S_a x M + K) >> 16) & 0xFFE0 in the
// reciprocal form, (S_a / D) << 5 in the divide form; an opaque result
// normalises its colours the same way, any other un-premultiplies them
// (multiples of 32).  edge: the edge-column form, which clamps divided
// colours to 0x8000 and gives the zero pixel when the divided alpha is 0.
std::array<uint32_t, 4> NormalizeConvolutionSums(const ConvolutionSums& sums, const TwoDNormaliserEntry& e,
                                                 bool edge);

// A colour of an opaque convolution from its 10-bit sum: (K + M x S) >> 16
// or (S << 5) / D, within 0..0x8000 (not confined to multiples of 32).
uint32_t NormalizeOpaqueSum(uint64_t sum, const TwoDNormaliserEntry& e);

// The pixel of one position's 10-bit sums (blue, green, red, alpha):
// opaque colours with white alpha, or the alpha-weighted normalisation,
// each channel at most white.
Pixel TenBitSumsPixel(const uint64_t* sums, const TwoDNormaliserEntry& e, bool opaque, bool edge);

KIV_END_DEPTH
