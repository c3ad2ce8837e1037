// ResampleProcess renders one picture placement into a destination world in
// row bands: each band job owns a MotionBlurResample (its mappers or node
// rows, scratch and accumulator rows) and renders its rows through it.
//
// Mapper form: the placement is four destination corners of the source
// rectangle (every sub-frame the same) or one corner set per sub-frame for
// motion blur; it must be a rectangle, a quarter-turned rectangle or a
// parallelogram, else the constructor refuses it (std::invalid_argument).
//
// Polygon form: one PolygonMatrix per sub-frame maps destination pixels back
// into the source (any quadrilateral, perspective included).  Each sub-frame
// gets a distortion map without its own grid whose render and fill spans
// come from the process's row spans; a band job computes the source
// positions of two node rows at a time (the pixel's upper and lower edges)
// and samples the quads between them, or in draft quality takes the nearest
// source pixel.  Sub-frames are summed into a row of accumulators.
//
// The per-row spans (SetRectSpans, SetRowSpan) say which destination rows
// the polygon touches; rows outside every span keep what the destination
// held.
//
// Lights (polygon form, at most three 3-D spot lights): the light
// sub-frame's matrix must be a PolygonLightMatrix; while it maps a line it
// lets every light clip the line to its cone and compute its values from
// the source positions the pixels show.  A lit row is rendered into a
// scratch row holding the destination's pixels and then passed through the
// lights: one light writes the destination from the rendered row; with
// several, light 0 writes a second scratch row, each further light reads
// the previous light's row (and the rendered row as the pixel its mode
// blends with) and the last one writes the destination.  Columns outside
// a light's span keep the picture (dimmed where the light dims).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "BackEnd/Sampling/Geometry.h"
#include "imaging/process/FilterProcess.h"
#include "BackEnd/Sampling/FixedDistortionMap.h"
#include "BackEnd/Sampling/MotionBlurResample.h"

KIV_BEGIN_DEPTH

struct ResampleSettings {
    int32_t exponent = 0;          // sub-frames 2^exponent (blur kinds other than 3)
    int32_t subFrameCount = 1;     // blur kind 3
    int32_t blurKind = 0;
    const float* corners = nullptr;     // four (y, x) corners, or
    const float* rectangles = nullptr;  // one corner set per mapper
    kivgeom::QuadRect sourceRect{};
    int32_t samplingMode = 0;
    const ResampleEdgeOptions* edges = nullptr;
};

class PolygonMatrix;
class ThreeDSpotLight;

struct PolygonResampleSettings {
    int32_t exponent = 0;       // sub-frames 2^exponent (at most 8 with a blur kind)
    int32_t subFrameCount = 1;  // blur kind 3 (at most 16)
    int32_t blurKind = 0;
    // One matrix per sub-frame, not owned; they must outlive the run.
    const PolygonMatrix* const* matrices = nullptr;
    kivgeom::QuadRect sourceRect{};
    int32_t samplingMode = 0;  // 0, 1 or 2
    const ResampleEdgeOptions* edges = nullptr;
    // 3-D spot lights (not owned; they must outlive the run), at most three,
    // computed through the matrix of sub-frame lightSubFrame.
    ThreeDSpotLight* const* lights = nullptr;
    int32_t lightCount = 0;
    int32_t lightSubFrame = 0;
};

class ResampleProcess : public FilterProcess {
public:
    static constexpr int32_t kMaxSubFrames = 16;
    static constexpr int32_t kMaxLights = 3;

    ResampleProcess(Host* host, XGWorld& destination, const XGWorld& source, const ResampleSettings& settings);
    // Polygon form.  Refuses missing matrices, sampling modes other than 0,
    // 1 and 2, more than three lights, missing lights and a light sub-frame
    // that is not one of the sub-frames (std::invalid_argument).
    ResampleProcess(Host* host, XGWorld& destination, const XGWorld& source, const PolygonResampleSettings& settings);
    ~ResampleProcess() override;

    // Rows top..bottom (inclusive) are active when right >= 0 and left <=
    // width; first = max(left, 0), last = min(right, width).
    void SetRectSpans(const Rect& rect);
    // One row's span [first, end), or inactive.
    void SetRowSpan(int32_t row, bool active, int32_t first, int32_t end);
    bool IsRowActive(int32_t row) const { return fActive[size_t(row)] != 0; }
    int32_t GetFirstColumn(int32_t row) const { return fFirst[size_t(row)]; }
    int32_t GetLastColumn(int32_t row) const { return fLast[size_t(row)]; }

    void Run() override;
    bool IsAborted() const { return fAborted; }

    const ResampleSettings& GetSettings() const { return fSettings; }
    const PolygonResampleSettings& GetPolygonSettings() const { return fPolygon; }
    bool IsPolygonMode() const { return fPolygonMode; }
    int32_t GetSubFrameCount() const { return fSubFrames; }
    int32_t GetLightCount() const { return fPolygon.lightCount; }
    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    // Polygon form: sub-frame j's map and the source's row table.
    const FixedDistortionMap& GetSubFrameMap(int32_t j) const { return *fMaps[size_t(j)]; }
    const Pixel* const* GetSourceRows() const { return fSourceRows.data(); }

private:
    void InitSpans(XGWorld& destination);

    ResampleSettings fSettings;
    PolygonResampleSettings fPolygon;
    bool fPolygonMode = false;
    int32_t fSubFrames = 1;
    std::vector<std::unique_ptr<FixedDistortionMap>> fMaps;
    std::vector<const Pixel*> fSourceRows;
    int32_t fWidth = 0, fHeight = 0;
    std::vector<uint8_t> fActive;
    std::vector<int32_t> fFirst, fLast;
    bool fAborted = false;
};

KIV_END_DEPTH
