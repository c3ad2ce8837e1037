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
//
// It also measures alpha coverage (how much of a box opaque source pixels
// cover, 0..white), keeps a transparency map of the source (FilterUtil) and
// holds the quad samplers of the distortion resamplers (QuadSampling.cpp).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "BackEnd/Sampling/ColorAccumulator.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "BackEnd/HostServices/HostDependent.h"
#include "BackEnd/Sampling/FilterUtil.h"
#include "BackEnd/Sampling/FixedDistortionMap.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

// A mapped source position: 24.8 fixed point, row first (the node record
// of the distortion maps).
using MappedPoint = MapNode;

// The area average of the samplers: the transparent pixel without weight or
// area; colours rounded up; alpha = alpha sum x 255 / area, truncated (so a
// half-transparent pixel may come back one lower).  Sums above 16777215 are
// rescaled by 255 first.
void GetQuadAverage(const AreaAccumulator& acc, Pixel& out);
// The same for sums of opaque pixels: alpha 255.
void GetOpaqueAverage(const AreaAccumulator& acc, Pixel& out);

// Box classes of BaseResample::ClassifyBox.
enum : int32_t {
    kBoxInside = 0,
    kBoxPartial = 1,
    kBoxOutside = 2,
};

class BaseResample : public HostDependent {
public:
    // A resampler with its own row table and transparency map and no
    // coverage threshold (boxes are measured exactly).
    BaseResample(Host* host, const XGWorld* source);
    // destination (may be null) replaces destinationWidth and gives the
    // destination height; the coverage threshold T = 16 x destinationWidth
    // and the opaque-quad limit Q = 32 x destinationWidth (1/256 pixel) come
    // from the argument.  ownRows builds the transparency map.
    BaseResample(Host* host, const XGWorld* source, const XGWorld* destination, bool ownRows,
                 int32_t destinationWidth);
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
    // The same walks with every pixel counted opaque.
    void AddOpaqueRowSpan(int32_t row, int32_t x0, int32_t w, ColorAccumulator& acc) const;
    void AddClippedOpaqueBox(int32_t x0, int32_t w, int32_t y0, int32_t h, ColorAccumulator& acc) const;

    // ---- alpha coverage, 0..white (the 8-bit scale 0..255 at 8 bits) ----
    // Subsampled coverage of [x0, x1) x [y0, y1) normalised by the box
    // [ux0, ux1) x [uy0, uy1) (w and h its size): every n-th row (Y), every
    // m-th column (X) or both, n and m = ceil(size / T).
    virtual Channel CoverageStepXY(int32_t x0, int32_t x1, int32_t w, int32_t y0, int32_t y1, int32_t h,
                                   int32_t ux0, int32_t ux1, int32_t uy0, int32_t uy1) const;
    virtual Channel CoverageStepY(int32_t x0, int32_t x1, int32_t w, int32_t y0, int32_t y1, int32_t h,
                                  int32_t ux0, int32_t ux1, int32_t uy0, int32_t uy1) const;
    virtual Channel CoverageStepX(int32_t x0, int32_t x1, int32_t w, int32_t y0, int32_t y1, int32_t h,
                                  int32_t ux0, int32_t ux1, int32_t uy0, int32_t uy1) const;
    // Adds the exact alpha coverage of the box (1/65536 pixel) to sum.
    virtual void AddCoverage(int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint64_t& sum) const;
    // A box inside the source, and one that crosses its bounds (the part
    // outside counts as clear).
    Channel BoxCoverage(int32_t x0, int32_t x1, int32_t w, int32_t y0, int32_t y1, int32_t h) const;
    Channel ClippedBoxCoverage(int32_t x0, int32_t x1, int32_t w, int32_t y0, int32_t y1, int32_t h) const;
    // Coverage of the quad of two neighbouring upper points and the lower
    // points below them; uses and updates the running span.
    Channel QuadCoverage(MappedPoint p00, MappedPoint p10, MappedPoint p01, MappedPoint p11);

    // ---- quad sampling (one destination pixel per quad) ----
    // Starts a row: the running span is the y range of its first edge.
    void StartQuadRow(MappedPoint upper, MappedPoint lower);
    void SampleQuad(MappedPoint p00, MappedPoint p10, MappedPoint p01, MappedPoint p11, Pixel& out);
    // The vertical extent from all four points; the running span untouched.
    void SampleQuadFull(MappedPoint p00, MappedPoint p10, MappedPoint p01, MappedPoint p11, Pixel& out) const;
    // The source counted opaque; a quad wider or taller than Q is sampled
    // alpha-weighted instead.
    void SampleOpaqueQuad(MappedPoint p00, MappedPoint p10, MappedPoint p01, MappedPoint p11, Pixel& out);
    // The box [x0, x1) x [y0, y1) as given (no widening).
    void SampleRect(Pixel& out, int32_t y0, int32_t y1, int32_t x0, int32_t x1) const;
    // A quad sample added to a running accumulation (nothing for a clear one).
    void AccumulateQuad(MappedPoint p00, MappedPoint p10, MappedPoint p01, MappedPoint p11, ColorAccumulator& acc);
    void AccumulateOpaqueQuad(MappedPoint p00, MappedPoint p10, MappedPoint p01, MappedPoint p11,
                              ColorAccumulator& acc);

    const FilterUtil* GetTransparencyMap() const { return fTransparency.get(); }
    bool IsOpaqueSource() const { return fOpaqueSource; }
    void SetOpaqueSource(bool opaque) { fOpaqueSource = opaque; }
    int32_t GetCoverageThreshold() const { return fT; }
    int32_t GetOpaqueQuadLimit() const { return fQ; }
    int32_t GetDestinationWidth() const { return fDestinationWidth; }
    int32_t GetDestinationHeight() const { return fDestinationHeight; }

    const XGWorld* GetSource() const { return fSource; }
    int32_t GetSourceWidth() const { return fWidth; }
    int32_t GetSourceHeight() const { return fHeight; }
    int32_t GetMaxX() const { return fMaxX; }
    int32_t GetMaxY() const { return fMaxY; }
    // Row r of the source (0 = top); r must lie in 0..height-1.
    const Pixel* SourceRow(int32_t r) const { return fRows[size_t(r)]; }

protected:
    void AddRowWeighted(int32_t row, int32_t x0, int32_t w, uint32_t weight, ColorAccumulator& acc,
                        bool opaque = false) const;
    void AddRowSpanWalk(int32_t row, int32_t x0, int32_t w, ColorAccumulator& acc, bool opaque) const;
    void AddClippedBoxWalk(int32_t x0, int32_t w, int32_t y0, int32_t h, ColorAccumulator& acc, bool opaque) const;
    // The box of an inside quad, every pixel summed with its coverage.
    void AddInsideBox(int32_t bx0, int32_t bx1, int32_t by0, int32_t by1, ColorAccumulator& acc, bool opaque) const;
    Channel Coverage(int32_t x0, int32_t x1, int32_t w, int32_t y0, int32_t y1, int32_t h, int32_t ux0,
                     int32_t ux1, int32_t uy0, int32_t uy1) const;
    // The box of a quad (x range of the four points, y range from the
    // running span and the right-hand points), classified and widened.
    int32_t QuadBox(MappedPoint p00, MappedPoint p10, MappedPoint p01, MappedPoint p11, int32_t& bx0, int32_t& bx1,
                    int32_t& by0, int32_t& by1);
    void SampleBox(int32_t kind, int32_t bx0, int32_t bx1, int32_t by0, int32_t by1, bool opaque, Pixel& out) const;

    const XGWorld* fDestination = nullptr;
    bool fOwnRows = true;
    int32_t fDestinationWidth = 0;
    int32_t fDestinationHeight = -1;
    std::unique_ptr<FilterUtil> fTransparency;
    int32_t fQ = 0;  // 32 x destination width
    int32_t fT = 0;  // 16 x destination width
    bool fOpaqueSource = false;
    int32_t fSpanTop = 0;
    int32_t fSpanBottom = 0;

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
