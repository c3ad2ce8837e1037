// Textures that antialias through the adaptive sampler: the revolving
// gradient (the ramp runs once around a centre, by angle) and the bitmap
// texture (a source bitmap mapped onto the shape, tiled or clipped, with an
// opacity, supersampled where it is minified or seen in perspective).
#pragma once
#include <cstdint>
#include <memory>

#include "vector/Mapping.h"
#include "vector/PixelSampler.h"
#include "vector/Texture.h"

KIV_BEGIN_DEPTH

class URevolveGradient final : public SpanTexture<URevolveGradient>, public PixelSampler<URevolveGradient> {
public:
    // words: the record's fields after the kind word; shape: the shape's mapping.
    URevolveGradient(const int32_t* words, const Mapping& shape);
    uint32_t Sample(Fixed x, Fixed y) override;
    uint64_t Sample64(Fixed x, Fixed y) override;
    PixelFloat SampleFloat(Fixed x, Fixed y) override;

    uint32_t PointSample(Fixed x, Fixed y);
    uint64_t PointSample64(Fixed x, Fixed y);
    PixelFloat PointSampleFloat(Fixed x, Fixed y);

private:
    // The ramp position of the pixel whose corner is (x, y) when it can be
    // taken at the pixel's centre; -1 when the pixel needs supersampling.
    Fract DirectPosition(Fixed x, Fixed y);
    // The ramp position at an exact point; -1 at the centre itself.
    Fract PointPosition(Fixed x, Fixed y);
    PixelCache fRamp;
    Fixed fCx = 0, fCy = 0;
    FixedAngle fStart = 0;
    uint32_t fCentre = 0;
    uint64_t fCentre64 = 0;
    PixelFloat fCentreFloat;
    InverseMapper fMapper;
};

// The process-wide 4 x 4 black and white checkerboard (2 x 2 cells) shown by
// a bitmap texture without a bitmap.
BaseBitmap* DefaultTextureBitmap();

// Flags of a bitmap record.
inline constexpr int32_t kBitmapTile = 1;
inline constexpr int32_t kBitmapDeviceMapping = 2;
inline constexpr int32_t kBitmapAnchored = 4;
inline constexpr int32_t kBitmapNoSupersample = 8;

class UBitmapTexture final : public SpanTexture<UBitmapTexture>, public PixelSampler<UBitmapTexture> {
public:
    // words: flags, opacity, mapping; bitmap: the shape's (null: the
    // checkerboard); shape: the shape's mapping.
    UBitmapTexture(const int32_t* words, BaseBitmap* bitmap, const Mapping& shape);
    uint32_t Sample(Fixed x, Fixed y) override;
    uint64_t Sample64(Fixed x, Fixed y) override;
    PixelFloat SampleFloat(Fixed x, Fixed y) override;

    uint32_t PointSample(Fixed x, Fixed y);
    uint64_t PointSample64(Fixed x, Fixed y);
    PixelFloat PointSampleFloat(Fixed x, Fixed y);

    bool Supersampling() const { return fSupersample; }
    Fixed Scale() const { return fScale; }

private:
    // The bitmap pixel under an exact device point; false outside an
    // untiled bitmap.
    bool Locate(Fixed x, Fixed y, int32_t& column, int32_t& row);
    BaseBitmap* fBitmap = nullptr;
    std::unique_ptr<BaseBitmap> fDefaultCopy;
    int32_t fTop = 0, fLeft = 0, fBottom = 0, fRight = 0, fHeight = 1, fWidth = 1;
    bool fTile = false, fSupersample = false;
    Fract fOpacity = kFractOne;
    Fixed fTx = 0, fTy = 0;
    Fixed fScale = 0x10000;
    InverseMapper fMapper;
};

KIV_END_DEPTH
