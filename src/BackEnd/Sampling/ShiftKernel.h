// Row kernels of a pure translation: every destination pixel of a row reads
// the source at the same sub-pixel offset, so a whole row is filled from one
// set of weights.  Kinds: whole pixels (CopyRow), a vertical fraction
// (BlendRows), a horizontal fraction (BlendColumns) or both (BlendBilinear,
// BlendBilinearSmoothed).  Optional vertical smoothing ([1, 2, 1] / 4)
// softens interlaced sources.
//
// Alpha modes say how the sample meets the output pixel:
//   0  the alpha-weighted sample with its own alpha
//   1  the sample laid over the background pixel; the output is opaque
//   2  the sample painted into the output pixel, whose alpha stays unless
//      the sample is opaque
//   3  the alpha-weighted sample composited over the output pixel
// The opaque flag (sampling mode 1) treats the source as opaque whatever the
// mode.  Taps outside the source read as the clear pixel.  Weights are 8-bit
// (256 = whole); a pair weight w belongs to the upper row or left column.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class XGWorld;

struct ShiftKernel {
    Pixel background{};
    bool opaque = false;
    int32_t alphaMode = 0;
    bool smoothing = false;
    int32_t sourceHeight = 0;
    int32_t sourceWidth = 0;
    const XGWorld* source = nullptr;
    int32_t pairWeight = 256, pairRest = 0;  // w and 256 - w
    int32_t taps[4] = {0, 0, 0, 0};          // w0..w3, summing to 256

    void InitCopy(const XGWorld& world, int32_t samplingMode, int32_t mode, bool smooth);
    void InitPair(int32_t w, const XGWorld& world, int32_t samplingMode, int32_t mode, bool smooth);
    // The four mapper weights: top-left, top-right, bottom-left, bottom-right.
    void InitBilinear(int32_t w00, int32_t w10, int32_t w01, int32_t w11, const XGWorld& world,
                      int32_t samplingMode, int32_t mode);
    void InitSmoothBilinear(int32_t wx, int32_t wy, const XGWorld& world, int32_t samplingMode, int32_t mode);
    // Sets the background and alpha mode 1.
    void SetBackground(const Pixel& pixel);

    // 0: rows r and r + 1 in the source; 1: only r (r + 1 is the height);
    // 2: only r + 1.
    int32_t RowAvailability(int32_t r) const;

    // Each writes out[0..n-1] from source columns x0..x0+n-1 of row r.
    void CopyRow(Pixel* out, int32_t r, int32_t x0, int32_t n) const;
    void BlendRows(Pixel* out, int32_t r, int32_t x0, int32_t n) const;
    void BlendColumns(Pixel* out, int32_t r, int32_t x0, int32_t n) const;
    void BlendBilinear(Pixel* out, int32_t r, int32_t x0, int32_t n) const;
    void BlendBilinearSmoothed(Pixel* out, int32_t r, int32_t x0, int32_t n) const;

    // The four smoothing weights of a pair weight w: the pair (w, 256 - w)
    // on rows r, r + 1 spread by [1, 2, 1] / 4 over rows r - 1 .. r + 2.
    static void SmoothingWeights(int32_t w, int32_t out[4]);

private:
    void InitCommon(const XGWorld& world, int32_t samplingMode, int32_t mode, bool smooth);
    Pixel Tap(int32_t r, int32_t x) const;
};

KIV_END_DEPTH
