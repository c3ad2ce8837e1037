// The fade over of two rows through threshold ramps (both grey or both
// three-channel) on the AVX-512 path (8 bits): sixteen pixels a step, the
// tail handed to the AVX2 row.  Used by DissolveMixRow.cpp only.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH
struct ThresholdLanePlan;
namespace kivtrans {

// A row of the fade over that the AVX-512 row hands on (the AVX2 form).
using ThresholdSpanRow = void (*)(const ThresholdLanePlan* inPlan, const ThresholdLanePlan* underPlan,
                                  const Pixel* in, const Pixel* under, Pixel* out, int32_t width, int32_t factor);

// Built at 8 bits on x86-64.  Both plans grey ramps or both three-channel
// ones, k = (white x factor) >> 8 strictly between 0 and white, the
// processor able to run the AVX-512 path.  Sixteen pixels at a time: where
// both rows are opaque, (e_in k + e_under (256 - k)) >> 8 of the two ramps'
// entries (the grey spread, or each colour's own), alpha white; elsewhere
// the frame's over on the entries.  The ramps take their whole-number form
// where every ramp of both plans has one (FitThresholdRamp), else their
// single-precision form.  span takes the tail of fewer than sixteen pixels
// with the same arguments.  The bytes are span's.
void AVX512ThresholdFadeRow(const ThresholdLanePlan& inPlan, const ThresholdLanePlan& underPlan, const Pixel* in,
                                const Pixel* under, Pixel* out, int32_t width, int32_t factor, ThresholdSpanRow span);

}  // namespace kivtrans
KIV_END_DEPTH
