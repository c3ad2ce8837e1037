/*
 * Turns weighted 10-bit channel sums back into 16-bit channels, by multiply and shift where the
 * weight sum allows it and by division otherwise. ComputeEdgeReciprocal prepares the entry for a
 * weight sum, which then goes to the normalisers together with the sums. TenBitSumsPixel picks the
 * path: opaque sums pass one by one through NormalizeOpaqueSum, others through
 * NormalizeConvolutionSums, which works out the alpha first because it decides how the colours are
 * treated.
 */
#include "imaging/convolution/ConvolutionSums.h"

#include <algorithm>

KIV_BEGIN_DEPTH

TwoDNormaliserEntry ComputeEdgeReciprocal(uint32_t weightSum) {
    constexpr uint64_t kFull = uint64_t(1) << 21;
    TwoDNormaliserEntry e;
    e.divisor = std::max<uint32_t>(weightSum, 1);
    e.multiplier = uint32_t(kFull / e.divisor);
    // The scaled remainder makes up for the truncated multiplier: W = 3 gives M = 699050 with
    // remainder 2, so K = 2048, and the white sum 3072 gives (3072 x 699050 + 2048) >> 16 = 32768.
    const uint64_t rounding = (kFull - uint64_t(e.multiplier) * e.divisor) * 1024u;
    e.rounding = uint32_t(rounding);
    e.useMultiplier = rounding <= kFull - 1;
    return e;
}

std::array<uint32_t, 4> NormalizeConvolutionSums(const ConvolutionSums& sums, const TwoDNormaliserEntry& e,
                                                 bool edge) {
    if (sums.a == 0) return {0, 0, 0, 0};
    const bool divide = !e.useMultiplier;
    auto reduce = [&](uint32_t v) -> uint32_t {
        if (divide) return (v / e.divisor) << 5;
        return ((v * e.multiplier + e.rounding) >> 16) & 0xFFE0u;
    };
    const uint32_t alpha = reduce(sums.a);
    if (divide && edge && alpha == 0) return {0, 0, 0, 0};
    std::array<uint32_t, 4> out{0, 0, 0, alpha};
    const uint32_t colours[3] = {sums.b, sums.g, sums.r};
    for (int c = 0; c < 3; ++c) {
        const uint64_t s = colours[c];
        uint64_t v;
        // Below full alpha the weights cancel out of colour sum over alpha sum, so the entry's
        // divisor plays no part: a colour sum half the alpha sum gives 512 << 5 = 0x4000.
        if (alpha == 0x8000)
            v = reduce(colours[c]);
        else if (divide && edge && s > 0x3FFFFF && sums.a >= 32)
            v = ((s * 32) / (sums.a / 32)) << 5;
        else if (sums.a < 0x400000)
            v = ((s * 1024) / sums.a) << 5;
        else
            v = (((s >> 8) * 1024) / (sums.a >> 8)) << 5;
        if (divide && edge) v = std::min<uint64_t>(v, 0x8000);
        out[size_t(c)] = uint32_t(std::min<uint64_t>(v, 0xFFFFFFFFu));
    }
    return out;
}

uint32_t NormalizeOpaqueSum(uint64_t sum, const TwoDNormaliserEntry& e) {
    const uint64_t v = e.useMultiplier ? (uint64_t(e.rounding) + uint64_t(e.multiplier) * sum) >> 16
                                       : (sum << 5) / e.divisor;
    return uint32_t(std::min<uint64_t>(v, 0x8000));
}

Pixel TenBitSumsPixel(const uint64_t* sums, const TwoDNormaliserEntry& e, bool opaque, bool edge) {
    if (opaque)
        return Pixel{Channel(NormalizeOpaqueSum(sums[0], e)), Channel(NormalizeOpaqueSum(sums[1], e)),
                     Channel(NormalizeOpaqueSum(sums[2], e)), Channel(kWhite)};
    const ConvolutionSums record{uint32_t(sums[0]), uint32_t(sums[1]), uint32_t(sums[2]), uint32_t(sums[3])};
    const std::array<uint32_t, 4> v = NormalizeConvolutionSums(record, e, edge);
    auto channel = [](uint32_t c) { return Channel(std::min<uint32_t>(c, uint32_t(kWhite))); };
    return Pixel{channel(v[0]), channel(v[1]), channel(v[2]), channel(v[3])};
}

KIV_END_DEPTH
