// Kaleida's row kernels: the source positions of a row of output pixels
// (KaleidaTile::Map for each pixel), and the area sampler's one-pixel box at a
// row of positions (AreaResample::SampleBox at radius 0, as a high-quality
// render samples).  The portable forms are those definitions pixel by pixel;
// the AVX2 forms take eight pixels a step and give the same values: every
// lane does the scalar form's float and double operations in the same order
// (the build has no fused multiply-add), the exact remainder of a wrap is
// formed in double precision, and the box's integer sums are the sampler's.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

class AreaResample;

namespace KaleidaFilterNS {

struct KaleidaTile;

// X[i], Y[i], inside[i]: tile.Map(float(i) * pixelAspect, float(line)) for
// the count pixels of output row `line` from column 0 (inside may be null).
using KaleidaMapRow = void (*)(const KaleidaTile& tile, int32_t line, int32_t count, float pixelAspect, float* X,
                               float* Y, uint8_t* inside);
KaleidaMapRow FindKaleidaMapRow(kivsimd::KernelPath path);

// out[i]: sampler.SampleBox(X[i] + 0.5f, Y[i] + 0.5f, 0, 0, out[i]).
using KaleidaUnitBoxRow = void (*)(const AreaResample& sampler, const float* X, const float* Y, int32_t count,
                                   Pixel* out);
KaleidaUnitBoxRow FindKaleidaUnitBoxRow(kivsimd::KernelPath path);

}  // namespace KaleidaFilterNS
KIV_END_DEPTH
