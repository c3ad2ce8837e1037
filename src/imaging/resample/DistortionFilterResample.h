// DistortionFilterResample: the area sampler of the distortion process.  A
// distortion map gives one source position per destination pixel corner;
// each destination pixel becomes the area average of the source quad between
// its four corners.  In alpha-only mode the pixel keeps the source's colour
// at its own position and only its alpha is distorted: the alpha coverage of
// that quad (source and destination must then have the same size).
//
// One resampler per band job: the running vertical span of the quad row is
// per-resampler state.  The source is only read.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "BackEnd/Sampling/BaseResample.h"
#include "BackEnd/Sampling/FixedDistortionMap.h"

KIV_BEGIN_DEPTH

class DistortionFilterResample : public BaseResample {
public:
    // destination gives the width (0 without an image); map must hold its
    // own grid and outlive the resampler.  Alpha-only mode refuses a
    // destination whose size differs from the source's.
    DistortionFilterResample(Host* host, const XGWorld* source, XGWorld* destination,
                             const FixedDistortionMap& map, bool alphaOnly);
    ~DistortionFilterResample() override;

    // Destination columns [start, end) of row `row` from node rows row
    // (upper edges) and row + 1 (lower edges); other columns untouched.
    void RenderSpan(int32_t row, int32_t start, int32_t end);
    // The same with explicit node rows (end + 1 points each).
    void RenderSpanWithPoints(int32_t row, int32_t start, int32_t end, const MappedPoint* upper,
                              const MappedPoint* lower);

    bool IsAlphaOnly() const { return fAlphaOnly; }

private:
    XGWorld* fOut;
    const FixedDistortionMap& fMap;
    bool fAlphaOnly;
};

KIV_END_DEPTH
