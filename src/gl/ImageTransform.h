// The image transform: a source image (optionally masked) placed into a
// destination by a 3-D transform (position, scale, rotation in a chosen
// order), resampled with an interpolation or decimation filter, and
// composited over a back image by an apply mode.  Test copies an image
// through the GPU path (upload, render target, read-back) as a check that it
// works on this machine.  Both hand themselves to the GL worker.
#pragma once
#include "common/KIV7_AVX.h"
#include "gl/ApplyModes.h"
#include "gl/GlImage.h"
#include "gl/Vector.h"

namespace OGL_KIV7_AVX {

enum TransformInterpolationFilterType : int32_t {
    eInterpolateNearest = 0,
    eInterpolateLinear = 1,
    eInterpolateCatmullRom = 2,
    eInterpolateMitchell = 3,
    eInterpolateBSpline = 4,
    eInterpolateLanczos2 = 5,
    eInterpolateLanczos3 = 6,
};

enum TransformDecimationFilterType : int32_t {
    eDecimateNone = 0,
    eDecimateBox = 1,
    eDecimateTriangle = 2,
    eDecimateBinomial = 3,
    eDecimateLanczos2 = 4,
    eDecimateLanczos3 = 5,
};

// The source's centre goes to position; the source is scaled, then rotated,
// then moved; the result is composited over back by the mode (at full
// strength; the back image is read where each destination pixel lies).
KIV7_AVX_API void Transform(const XIImage* source, const XIImage* back, const XIImage* mask, XIImage* destination,
                            PixelApplyMode mode, p3f position, p3f scale, p3f rotation, RotationOrder order,
                            TransformInterpolationFilterType interpolation,
                            TransformDecimationFilterType decimation);
KIV7_AVX_API void Test(const XIImage* source, XIImage* destination);

}  // namespace OGL_KIV7_AVX
