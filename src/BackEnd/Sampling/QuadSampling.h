// The row of colour accumulators into which the sub-frames of a
// motion-blurred distortion are summed, one accumulator per destination
// pixel.  Colours average over the sub-frames that saw something, alpha over
// all of them: a sub-frame that fell outside the source makes the pixel more
// transparent but does not darken it.  (The quad samplers themselves are
// operations of BaseResample.)
#pragma once
#include <cstdint>
#include <vector>

#include "BackEnd/Sampling/ColorAccumulator.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class MotionBlurPixelLine {
public:
    explicit MotionBlurPixelLine(int32_t count);
    virtual ~MotionBlurPixelLine();

    void Clear();
    ColorAccumulator& operator[](int32_t i) { return fSums[size_t(i)]; }
    int32_t GetCount() const { return int32_t(fSums.size()); }
    // 2^shift sub-frames: alpha = alpha sum x white >> (shift + 16).
    void ToPixels(Pixel* out, int32_t shift) const;
    // n sub-frames: alpha = alpha sum x white / (n x 65536).
    void ToPixelsScaled(Pixel* out, int32_t n) const;

private:
    std::vector<ColorAccumulator> fSums;
};

KIV_END_DEPTH
