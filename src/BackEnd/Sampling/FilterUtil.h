// Point questions about one source image at 24.8 fixed-point positions
// (y first, 256 per pixel): the bilinear colour, the nearest pixel or its
// alpha, and whether the 2 x 2 neighbourhood of a position is clear.
// Read-only after construction; shared by the band jobs of a process.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class XGWorld;

// Sampling modes.
enum : int32_t {
    kFilterSampleNone = 0,
    kFilterSampleBilinear = 1,
    kFilterSampleNearest = 2,
};

class FilterUtil {
public:
    // Reads the source's size (0 x 0 without an image) and, unless the mode
    // is none, its row addresses.
    FilterUtil(const XGWorld* source, int32_t mode);
    virtual ~FilterUtil();

    // Bilinear, without premultiplication; taps outside the image lend the
    // colour of the inside tap beside them with alpha 0, so edges fade out
    // over one pixel.  The zero pixel wholly outside.
    void SampleBilinear(int32_t y, int32_t x, Pixel& out) const;
    // The pixel at row (y + 128) / 256, column (x + 128) / 256 (truncating);
    // the zero pixel outside.
    void SampleNearest(int32_t y, int32_t x, Pixel& out) const;
    Channel SampleNearestAlpha(int32_t y, int32_t x) const;
    // True when a bilinear read at the position can only see clear pixels.
    bool IsClearAt(int32_t y, int32_t x) const;

    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    int32_t GetMode() const { return fMode; }

    // The colour the resample filters flatten partly transparent pixels
    // over: opaque black until set.
    void SetBackground(const Pixel& colour) {
        fBackground = colour;
        fBackgroundSet = true;
    }
    const Pixel& GetBackground() const { return fBackground; }
    bool IsBackgroundSet() const { return fBackgroundSet; }
    // The pixel over the background: each colour B + ((p - B) x alpha >>
    // shift), the alpha white.
    void FlattenOverBackground(const Pixel& pixel, Pixel& out) const;

private:
    Pixel fBackground{0, 0, 0, Channel(kWhite)};
    bool fBackgroundSet = false;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    int32_t fMode;
    std::vector<const Pixel*> fRows;
};

// Four bilinear weights that always add up to 256, and their column and row
// sums.
struct BilinearWeights {
    int32_t w00, w10, w01, w11;
    int32_t left, right, top, bottom;
};
void ComputeBilinearWeights(BilinearWeights& weights, float fx, float fy);

KIV_END_DEPTH
