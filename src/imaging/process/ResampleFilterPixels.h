// Pixel steps of the resample filters: writing a sample with its coverage
// and combining two or four taps.  Tap weights stay on the 0..256 scale at
// both depths; coverages and alphas run 0..white.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Coverage white writes the pixel opaque; any other moves out's colours
// toward the pixel's by the coverage, o + (coverage x (p - o) >> shift),
// and leaves out's alpha.
void WriteWithCoverage(const Pixel& pixel, int32_t coverage, Pixel& out);

// The colours of two taps weighted by w1 and w2, each taken >> 8:
// (a x p + b x q) / (a + b); the alpha is not written.  When both weights
// are below 256 the 16-bit build writes the zero pixel and the 8-bit build
// leaves out as it was (the 8-bit build divides through the reciprocal
// 0x800000 / (a + b) and >> 23).
void CombineTwoTaps(Pixel& out, const Pixel& p, const Pixel& q, uint32_t w1, uint32_t w2);

// Four taps of a kernel whose weights add up to 256: each colour
// (sum w x p) >> 8, the alpha white.
void CombineFourTaps(const Pixel& p1, const Pixel& p2, const Pixel& p3, const Pixel& p4, const int32_t weights[4],
                     Pixel& out);

// Two source pixels with the tap weights w1 (of p) and w2 (of q): equal
// pixels are written with their alpha as coverage; equal alphas mix the
// colours by w1 (nothing when both are clear); different alphas combine
// the taps weighted by alpha and write them with the mixed alpha as
// coverage.
void CombineSameAlpha(const Pixel& p, const Pixel& q, int32_t w1, int32_t w2, Pixel& out);

KIV_END_DEPTH
