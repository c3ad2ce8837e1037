// ResampleProcess renders one picture placement into a destination world in
// row bands: each band job owns a MotionBlurResample (its mappers, scratch
// and accumulator rows) and renders its rows through it.  The placement is
// given as four destination corners of the source rectangle (every
// sub-frame the same) or as one corner set per sub-frame for motion blur.
//
// This build runs the mapper form only: placements whose corners form a
// rectangle, a quarter-turned rectangle or a parallelogram.  A general
// quadrilateral (perspective) needs the polygon matrices, which this build
// does not have; the constructor refuses it with std::invalid_argument.
//
// The per-row spans (SetRectSpans) say which destination rows the polygon
// touches; rows outside every span keep what the destination held.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "imaging/Geometry.h"
#include "imaging/process/FilterProcess.h"
#include "imaging/resample/MotionBlurResample.h"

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

class ResampleProcess : public FilterProcess {
public:
    ResampleProcess(Host* host, XGWorld& destination, const XGWorld& source, const ResampleSettings& settings);
    ~ResampleProcess() override;

    // Rows top..bottom (inclusive) are active when right >= 0 and left <=
    // width; first = max(left, 0), last = min(right, width).
    void SetRectSpans(const Rect& rect);
    bool IsRowActive(int32_t row) const { return fActive[size_t(row)] != 0; }
    int32_t GetFirstColumn(int32_t row) const { return fFirst[size_t(row)]; }
    int32_t GetLastColumn(int32_t row) const { return fLast[size_t(row)]; }

    void Run() override;
    bool IsAborted() const { return fAborted; }

    const ResampleSettings& GetSettings() const { return fSettings; }

private:
    ResampleSettings fSettings;
    int32_t fWidth = 0, fHeight = 0;
    std::vector<uint8_t> fActive;
    std::vector<int32_t> fFirst, fLast;
    bool fAborted = false;
};

KIV_END_DEPTH
