// The row kernel of the dissolve mix: the outgoing row, its alpha scaled by
// a factor, laid "over" the reveal row with the frame's straight-alpha over
// (CompositeOverWithOpacity, coverage = the scaled alpha), in one pass.
//
// Where both pixels are opaque the over is a plain blend with a weight that
// is constant along the row (no division): the kernel runs it on vector
// lanes, AVX2 where the processor has it (kivsimd::ActiveKernelPath).  The
// AVX2 form also runs the general over on its lanes, without branches (the
// 8-bit over's reciprocal from a single-precision quotient); the portable
// form leaves those pixels to the frame's over.  Every path gives the bytes of the reference form.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
struct ThresholdLanePlan;
namespace kivtrans {

// out[x] = in[x] with alpha (a x factor) >> 8, over under[x]; factor 0..256.
// out may be in (each pixel is read before it is written), not under.
void FadeOverRow(const Pixel* in, const Pixel* under, Pixel* out, int32_t width, int32_t factor);
// The same on a chosen path (tests, benchmarks).
void FadeOverRowOn(kivsimd::KernelPath path, const Pixel* in, const Pixel* under, Pixel* out, int32_t width,
                   int32_t factor);
// Whether ThresholdFadeOverRowOn has a form on the path.
bool HasThresholdFadeOverRow(kivsimd::KernelPath path);
// FadeOverRowOn of in and under where either (a plan given) first goes
// through the threshold ramps of its plan (grey or three-channel), worked
// on the same lanes without writing the thresholded row out: the bytes of
// ThresholdRows' ramp rows, then FadeOverRow.  Answers false, writing nothing, where the
// path has no such form (HasThresholdFadeOverRow).
bool ThresholdFadeOverRowOn(kivsimd::KernelPath path, const ThresholdLanePlan* inPlan,
                            const ThresholdLanePlan* underPlan, const Pixel* in, const Pixel* under, Pixel* out,
                            int32_t width, int32_t factor);
// The reference: the faded pixel built, then the frame's over.
void FadeOverRowReference(const Pixel* in, const Pixel* under, Pixel* out, int32_t width, int32_t factor);

}  // namespace kivtrans
KIV_END_DEPTH
