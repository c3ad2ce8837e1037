// MotionBlurResample renders a destination row by row from a source world
// through one mapping, or through several sub-frame mappings whose results
// are averaged (motion blur).  Each mapping is a RectangleMapper built from
// four destination corners of the source rectangle; rows of a pure
// translation are filled by the shift kernels, other rows are sampled per
// pixel (nearest in draft quality, else a box of one destination pixel in
// the source).
//
// Sub-frames: with blur kind 3 the explicit count; otherwise n = 2^exponent,
// and a blur kind other than 0 adds one mapper in the rectangle-list form.
// At most 16 mappers are built (larger counts are clamped).  Only the n
// sub-frames are averaged, so alpha stays in range.
//
// Sampling modes: 0 alpha-weighted, 1 opaque source, 2 alpha-weighted with
// the transparency-map clear test, 4 straight sums (all four channels
// summed without alpha weighting; one mapper of the rectangle forms only).
// Other modes, and mode 4 where it cannot apply, are refused with
// std::invalid_argument.  With several sub-frames and blur kind 4 rows that
// are not translations are left untouched.  Edge modes: 0 none, 1 fill uncovered
// columns of translated rows with the background pixel, 3 edge handling
// without fill.
//
// The distortion-map form builds no mapper: its caller computes two rows of
// mapped points per destination row (upper and lower pixel edges, one point
// per pixel boundary) and hands them to SampleQuadRow, or for motion blur
// one pair per sub-frame to AccumulateQuadRow.  At most 8 sub-frames when a
// blur kind is set.  MultiPlaneResample is that form with one sub-frame.
//
// One resampler per band job: RenderRow and the row drivers write
// per-resampler state.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "BackEnd/Sampling/BaseResample.h"
#include "BackEnd/Sampling/Geometry.h"
#include "BackEnd/Sampling/QuadSampling.h"
#include "BackEnd/Sampling/FixedDistortionMap.h"
#include "BackEnd/Sampling/RectangleMapper.h"

KIV_BEGIN_DEPTH

// What the polygon blur tells the resampler about edges.
struct ResampleEdgeOptions {
    uint8_t mapperOption = 0;   // clamp boxes inside the source's right and bottom edge
    uint8_t edgeHandling = 0;
    uint8_t edgeSmoothing = 0;
    uint8_t fillBackground = 0;
    Pixel background{};
};

class MotionBlurResample : public BaseResample {
public:
    static constexpr int32_t kMaxMappers = 16;

    // Rectangle-list form: rectangles holds one corner set (8 floats) per
    // mapper.
    MotionBlurResample(Host* host, const XGWorld* source, int32_t destinationHeight, int32_t destinationWidth,
                       int32_t exponent, int32_t subFrameCount, int32_t blurKind, const float* rectangles,
                       const kivgeom::QuadRect& sourceRect, int32_t samplingMode, const ResampleEdgeOptions* edges,
                       const XGWorld* destination);
    // Corner form: every mapper from the same four corners.
    MotionBlurResample(Host* host, const XGWorld* source, int32_t destinationHeight, int32_t destinationWidth,
                       int32_t exponent, int32_t blurKind, const float corners[8], const kivgeom::QuadRect& sourceRect,
                       int32_t samplingMode, const ResampleEdgeOptions* edges, const XGWorld* destination);
    // Distortion-map form: no mapper; rows through SampleQuadRow and
    // AccumulateQuadRow.
    MotionBlurResample(Host* host, const XGWorld* source, int32_t destinationWidth, int32_t exponent,
                       int32_t blurKind, const kivgeom::QuadRect& sourceRect, int32_t samplingMode,
                       const ResampleEdgeOptions* edges, const XGWorld* destination);
    ~MotionBlurResample() override;

    // Distortion-map form, one destination row: the pixels [first, last) of
    // the map's render span of `row` from the quads of the point rows upper
    // (this row's nodes) and lower (the next row's), by the sampling mode.
    // An inactive row, and columns outside the span, are left untouched; a
    // quad with a node at INT32_MIN (off every image) is clear.
    void SampleQuadRow(int32_t row, Pixel* out, const MappedPoint* upper, const MappedPoint* lower,
                       const FixedDistortionMap& map);
    // The same for one sub-frame, each pixel added to its accumulator of line.
    void AccumulateQuadRow(int32_t row, MotionBlurPixelLine& line, const MappedPoint* upper,
                           const MappedPoint* lower, const FixedDistortionMap& map);
    // The accumulated sub-frames as pixels: blur kind 3 divides alpha by the
    // sub-frame count, others shift it by the exponent.
    void LineToPixels(const MotionBlurPixelLine& line, Pixel* out) const;

    // Renders destination row `row` into out (destination width pixels).
    // Columns no mapper covers keep what the caller put there.
    void RenderRow(int32_t row, Pixel* out);

    int32_t GetMapperCount() const { return fMapperCount; }
    int32_t GetSubFrameCount() const { return fSubFrames; }
    int32_t GetExponent() const { return fExponent; }
    int32_t GetBlurKind() const { return fBlurKind; }
    int32_t GetEdgeMode() const { return fEdgeMode; }
    int32_t GetSamplingMode() const { return fSamplingMode; }
    bool HasMappers() const { return !fMappers.empty(); }
    bool IsPartialRect() const { return fPartialRect; }
    const RectangleMapper& GetMapper(int32_t i) const { return *fMappers[size_t(i)]; }

    // Per-pixel samplers of column c (public for their tests).
    void SampleNearestAt(Pixel& out, int32_t c, int32_t mapper) const;
    void SampleNearestSubFrames(Pixel& out, int32_t c) const;
    void SampleBoxAt(Pixel& out, int32_t c, int32_t mapper) const;
    void SampleOpaqueBoxAt(Pixel& out, int32_t c, int32_t mapper) const;
    void SampleBoxSubFrames(Pixel& out, int32_t c, bool clearTest) const;
    void SampleOpaqueBoxSubFrames(Pixel& out, int32_t c) const;
    void SampleSumBoxAt(Pixel& out, int32_t c, int32_t mapper) const;

private:
    void Init(const XGWorld* destination, int32_t destinationHeight, int32_t destinationWidth,
              const kivgeom::QuadRect& sourceRect, int32_t samplingMode, const ResampleEdgeOptions* edges);
    void SetSourceRect();
    void BuildMappers(const float* corners, bool sameCorners);
    // A translated row of one mapper; uncovered columns filled by the edge
    // rule (background, zeros when several mappers, else untouched).
    void FillTranslatedRow(const RectangleMapper& mapper, int32_t row, Pixel* out) const;
    void FillOutside(Pixel* out, int32_t first, int32_t end) const;
    void AccumulateTranslatedRows(int32_t row, Pixel* out);
    void MappedPosition(int32_t c, int32_t mapper, int32_t& x, int32_t& y) const;
    bool InSpan(int32_t c, int32_t mapper) const;
    void AddSubFrameBox(AreaAccumulator& acc, int32_t i, int32_t x, int32_t y) const;
    // Straight sums of channel x coverage (65536 a pixel) over a box inside
    // the source: blue, green, red, alpha.
    void SumBox(int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint64_t sums[4]) const;

    bool fDistortionForm = false;
    int32_t fExponent = 0;
    int32_t fMapperCount = 0;
    int32_t fSubFrames = 1;
    int32_t fBlurKind = 0;
    bool fMulti = false;
    int32_t fSamplingMode = 0;
    int32_t fMapperOption = 0;
    bool fPartialRect = false;
    bool fSmoothing = false;
    int32_t fEdgeMode = 0;
    Pixel fBackground{};
    kivgeom::QuadRect fSourceRect{};
    int32_t fBoxWidth0 = 256, fBoxHeight0 = 256, fBoxArea0 = 65536;
    std::vector<Pixel> fScratch;
    std::vector<AreaAccumulator> fAccumulators;
    std::vector<std::unique_ptr<RectangleMapper>> fMappers;
};

// The distortion-map form with one sub-frame over a source rectangle: no
// blur, no edge options.
class MultiPlaneResample : public MotionBlurResample {
public:
    MultiPlaneResample(Host* host, const XGWorld* source, int32_t destinationWidth,
                       const kivgeom::QuadRect& sourceRect, int32_t samplingMode);
    ~MultiPlaneResample() override;
};

// Straight channel sums (blue, green, red, alpha; channel x coverage, 65536
// a pixel) divided by an area of the same units.  At 8 bits the quotient is
// formed as sum x 256 / (area x 255) through a reciprocal, at most one above
// the exact quotient, never below its floor; at 16 bits it is the rounded
// plain average.  Each channel is clamped to white.
void DivideSums(Pixel& out, const uint64_t sums[4], uint64_t area);

KIV_END_DEPTH
