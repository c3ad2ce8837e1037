// Base of the resamplers that read a source world at fractional positions.
//
// Positions and extents are 24.8 fixed point in source pixel units: pixel
// (column c, row r) covers [c x 256, c x 256 + 256) x [r x 256, r x 256 + 256).
// The base keeps a table of the source's row addresses (top to bottom,
// whatever the memory order), the source bounds, box classification and the
// clipped box accumulation that area samplers fall back to near the edges:
// pixels outside the source add coverage but no colour, so they count as
// clear.  The source must outlive the resampler and must not be reallocated
// while it lives.
#pragma once
#include <cstdint>
#include <vector>

#include "BackEnd/Sampling/ColorAccumulator.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "BackEnd/HostServices/HostDependent.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

// Box classes of BaseResample::ClassifyBox.
enum : int32_t {
    kBoxInside = 0,
    kBoxPartial = 1,
    kBoxOutside = 2,
};

class BaseResample : public HostDependent {
public:
    BaseResample(Host* host, const XGWorld* source);
    ~BaseResample() override;
    BaseResample(const BaseResample&) = delete;
    BaseResample& operator=(const BaseResample&) = delete;

    // Classifies the box [x0, x1) x [y0, y1) against the source; unless it is
    // outside, a box narrower (or shorter) than one pixel is widened on both
    // sides to at least one pixel, and becomes partial when that crosses an
    // edge.
    int32_t ClassifyBox(int32_t& x0, int32_t& x1, int32_t& y0, int32_t& y1) const;

    // Adds the span [x0, x0 + w) of one source row; columns outside the
    // source add coverage only.
    void AddRowSpan(int32_t row, int32_t x0, int32_t w, ColorAccumulator& acc) const;
    // Adds the box [x0, x0 + w) x [y0, y0 + h), clipped to the source.  Boxes
    // wider or taller than 25600 pixels add nothing; sides beyond 256 pixels
    // are cut to 256.
    void AddClippedBox(int32_t x0, int32_t w, int32_t y0, int32_t h, ColorAccumulator& acc) const;

    const XGWorld* GetSource() const { return fSource; }
    int32_t GetSourceWidth() const { return fWidth; }
    int32_t GetSourceHeight() const { return fHeight; }
    int32_t GetMaxX() const { return fMaxX; }
    int32_t GetMaxY() const { return fMaxY; }
    // Row r of the source (0 = top); r must lie in 0..height-1.
    const Pixel* SourceRow(int32_t r) const { return fRows[size_t(r)]; }

protected:
    void AddRowWeighted(int32_t row, int32_t x0, int32_t w, uint32_t weight, ColorAccumulator& acc) const;

    const XGWorld* fSource;
    std::vector<const Pixel*> fRows;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    int32_t fMinX = 0;
    int32_t fMinY = 0;
    int32_t fMaxX = 0;  // width x 256
    int32_t fMaxY = 0;  // height x 256
    int32_t fFirstColumn = 0;
    int32_t fFirstRow = 0;
    int32_t fLastColumn = -1;
    int32_t fLastRow = -1;
};

KIV_END_DEPTH
