// PolygonMatrix: the projective mapping between a source rectangle and the
// destination quadrilateral that a Matrix4 has projected it onto, for one
// sub-frame of a polygon render.  Corners are (row, column) pairs; the quad
// runs P0 top-left, P1 top-right, P2 bottom-right, P3 bottom-left of the
// source.  It finds which part of every destination line the quad covers
// (including a plane that passes behind the viewer, where only one side of
// the horizon line is visible) and maps destination pixels back into the
// source, line by line, in three ways:
//
//   AccumulateLine  the nearest source pixel added to a row of accumulators
//                   (motion-blur sub-frames at draft quality);
//   CopyLine        the nearest source pixel copied to an output row;
//   MapLine         the 24.8 source positions of the pixel corners, row
//                   first, for the area resampler (one node more than pixels).
//
// The mapping is the closed form of the unit square onto a quadrilateral:
// row = (a s + b t + e0) / (g s + h t + 1), column = (d s + e t + f) / (...)
// with (s, t) = (0, 0), (1, 0), (1, 1), (0, 1) at P0..P3.  Its inverse is
// kept as K1..K9: for a destination point (row y, column x)
// w = y K8 + x K7 + K9, s = (y K3 + x K1 + K5) / w, t = (y K4 + x K2 + K6) / w.
//
// Horizon cases: 0 nothing to clip, 1 nothing visible, 2 keep the columns
// right of the horizon, 3 keep the left, 4 keep the lines after it, 5 keep
// the lines before it.
//
// PolygonLightMatrix does the same and, on every line, lets 3-D spot lights
// clip the line to their cones and compute their light values from the
// mapped source positions (see PolygonLineLights).
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "imaging/resample/PolygonBlur.h"
#include "BackEnd/Sampling/ColorAccumulator.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "BackEnd/Sampling/FixedDistortionMap.h"

KIV_BEGIN_DEPTH

class Matrix4;
class ThreeDSpotLight;

// An empty line left by ScanQuad starts at this column.
constexpr int32_t kPolygonEmptyFirst = 999999;
// The 24.8 value of a position outside every image.
constexpr int32_t kPolygonOutside = INT32_MIN;

// The light buffers of one band: per destination column the source column
// and row a pixel shows, the lights and one value row per light.
struct PolygonLineLights {
    float* sourceColumns = nullptr;
    float* sourceRows = nullptr;
    ThreeDSpotLight* const* lights = nullptr;
    uint32_t* const* values = nullptr;
    int32_t count = 0;
    int32_t width = 0;  // the destination's
};

class PolygonMatrix : public HostDependent {
public:
    PolygonMatrix() = default;
    // quad and sourceRect: four (row, column) points each, not owned; view
    // may be null (then no corner is behind the viewer).
    PolygonMatrix(const PolygonPoint* quad, const PolygonPoint* sourceRect, const Matrix4* view, const void* owner,
                  Host* host, const Rect& frameRect, bool skip);
    ~PolygonMatrix() override;

    void Setup(const PolygonPoint* quad, const PolygonPoint* sourceRect, const Matrix4* view, const void* owner,
               Host* host, const Rect& frameRect);
    void ComputeMapping(const PolygonPoint* sourceRect);
    void ClassifyHorizon(const Matrix4* view, const Rect& frameRect);

    // A corner is behind the viewer but the horizon does not cut the frame:
    // the caller gives every line the full width.
    bool NeedsFullSpans() const { return fAnyBehind && fHorizonCase == 0; }
    // Span arrays: flags (line has pixels), firsts, ends ([first, end)).
    void ClipSpansToHorizon(uint8_t* flags, int32_t* firsts, int32_t* ends, int32_t lineCount, int32_t width) const;
    void ScanQuad(uint8_t* flags, int32_t* firsts, int32_t* ends, int32_t lineCount) const;
    // The process spans (one per destination line) into the render spans
    // and fill spans of a map of L = lines + 1 node rows.  The union spans
    // (may be null) widen the fill spans when useUnion is set.
    static void BuildResampleSpans(const uint8_t* flags, const int32_t* firsts, const int32_t* ends, int32_t lines,
                                   FixedDistortionMap& map, const uint8_t* unionFlags, const int32_t* unionFirsts,
                                   const int32_t* unionEnds, bool useUnion);

    // The spans are the fill spans of the map; sourceRows: the source's row
    // pointers.  lights: null for the plain operations (and always ignored
    // by PolygonMatrix).
    virtual void AccumulateLine(int32_t line, const FixedDistortionMap& spans, const Pixel* const* sourceRows,
                                ColorAccumulator* accumulators, const PolygonLineLights* lights) const;
    virtual void CopyLine(int32_t line, Pixel* outRow, const FixedDistortionMap& spans,
                          const Pixel* const* sourceRows, const PolygonLineLights* lights) const;
    // positions[x] for every node x of [first, end] of the line's fill span.
    virtual void MapLine(int32_t line, const FixedDistortionMap& spans, MapNode* positions,
                         const PolygonLineLights* lights) const;

    // The nearest source pixel of destination pixel (line y, column x):
    // false when it lies outside the source bounds.
    bool MapPixel(int32_t y, int32_t x, int32_t& row, int32_t& column) const;
    // The unclamped source (row, column) of destination point (y, x);
    // w = 0 gives 8388608 for both.
    void MapPoint(float y, float x, float& row, float& column) const;

    bool IsInvalid() const { return fInvalid; }
    bool IsAffine() const { return fAffine; }
    bool IsSkipped() const { return fSkip; }
    bool AnyCornerBehind() const { return fAnyBehind; }
    bool IsCornerBehind(int i) const { return fBehind[i] != 0; }
    int32_t GetBehindCount() const { return fBehindCount; }
    int32_t GetHorizonCase() const { return fHorizonCase; }
    double GetDeterminant() const { return fDeterminant; }
    // K1..K9 as doubles (index 0 is K1).
    const double* GetCoefficients() const { return fKd; }
    const float* GetCornerViewPoint(int i) const { return fViewPoints[i]; }
    float GetColumnOffset() const { return fColumnOffset; }
    float GetRowOffset() const { return fRowOffset; }
    const int32_t* GetSourceBounds() const { return fBounds; }  // first column, end column, first row, end row
    const void* GetOwner() const { return fOwner; }
    const Matrix4* GetView() const { return fView; }

protected:
    // The scene depth of source point (row, column) through the view.
    float SourceDepth(float row, float column) const;
    void MapNodeAt(float y, float x, MapNode& node, float* rawRow, float* rawColumn) const;

    float fK[9] = {};
    float fK78 = 0.0f;
    double fKd[9] = {};
    bool fInvalid = false;
    double fDeterminant = 0.0;
    bool fAffine = false;
    const PolygonPoint* fQuad = nullptr;
    float fViewPoints[4][3] = {};
    const PolygonPoint* fSourceRect = nullptr;
    int32_t fHorizonCase = 0;
    float fSourceWidth = 0.0f, fSourceHeight = 0.0f, fSourceLeft = 0.0f, fSourceTop = 0.0f;
    int32_t fBounds[4] = {};
    float fColumnOffset = 0.0f, fRowOffset = 0.0f;
    float fQ0 = 0.0f, fQ0Row = 0.0f, fQ0Column = 0.0f;
    const void* fOwner = nullptr;
    const Matrix4* fView = nullptr;
    bool fAnyBehind = false;
    uint8_t fBehind[4] = {};
    int32_t fBehindCount = 0;
    bool fSkip = false;
};

class PolygonLightMatrix : public PolygonMatrix {
public:
    PolygonLightMatrix() = default;
    PolygonLightMatrix(const PolygonPoint* quad, const PolygonPoint* sourceRect, const Matrix4* view,
                       const void* owner, Host* host, const Rect& frameRect);
    ~PolygonLightMatrix() override;

    void AccumulateLine(int32_t line, const FixedDistortionMap& spans, const Pixel* const* sourceRows,
                        ColorAccumulator* accumulators, const PolygonLineLights* lights) const override;
    void CopyLine(int32_t line, Pixel* outRow, const FixedDistortionMap& spans, const Pixel* const* sourceRows,
                  const PolygonLineLights* lights) const override;
    void MapLine(int32_t line, const FixedDistortionMap& spans, MapNode* positions,
                 const PolygonLineLights* lights) const override;

    // Lets every light clip the line [first, end) to its cone; the lit span
    // is [smallest first, largest end) of the lights that light the line.
    bool FindLitSpan(int32_t line, int32_t first, int32_t end, const PolygonLineLights& lights, int32_t& litFirst,
                     int32_t& litEnd) const;

private:
    // MapPixel, with the position written to the light buffers when given.
    bool MapRecorded(int32_t line, int32_t x, int32_t& r, int32_t& c, const PolygonLineLights* lights) const;
    template <class PixelOp>
    void RunLitLine(int32_t line, int32_t first, int32_t end, const PolygonLineLights* lights, PixelOp op) const;
};

KIV_END_DEPTH
