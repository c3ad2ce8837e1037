/*
 * Redraws a destination with the source shifted by a possibly fractional offset, clearing what the
 * source does not cover. The shift is expressed as a quad mapping, whose scan gives each row's
 * covered span; the resampler fills those spans. Only an aborted run answers false.
 */
#include "helpers/DrawWorldOffset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "XPlatform/Classes/XGWorld.h"
#include "imaging/process/ResampleProcess.h"
#include "imaging/resample/PolygonMatrix.h"

KIV_BEGIN_DEPTH

bool DrawWorldOffset(Host* host, const XGWorld& source, XGWorld& destination, float dx, float dy) {
    if (!destination.HasPixels()) return true;
    const int32_t w = source.GetWidth(), h = source.GetHeight();
    const int32_t dw = destination.GetWidth(), dh = destination.GetHeight();
    // Nothing to draw (wholly outside the destination): a clear world.
    if (!source.HasPixels() || w <= 0 || h <= 0 || !std::isfinite(dx) || !std::isfinite(dy) || dx >= float(dw) ||
        dy >= float(dh) || dx + float(w) <= 0.0f || dy + float(h) <= 0.0f) {
        // NaN fails all the range comparisons, so the finite tests are what bring it here.
        destination.Fill(0u);
        return true;
    }
    const float fw = float(w), fh = float(h);
    // Points are (y, x), and both lists must run through the corners in the same order. A 10x4
    // source at dx = 2.5, dy = 1 has its top right corner at {1, 12.5}.
    const PolygonPoint rect[4] = {{0.0f, 0.0f}, {0.0f, fw}, {fh, fw}, {fh, 0.0f}};
    const PolygonPoint quad[4] = {{dy, dx}, {dy, dx + fw}, {dy + fh, dx + fw}, {dy + fh, dx}};
    PolygonMatrix matrix(quad, rect, nullptr, nullptr, host,
                         MakeRect(0, 0, int16_t(std::min(dh, 32767)), int16_t(std::min(dw, 32767))), false);
    if (matrix.IsInvalid()) {
        destination.Fill(0u);
        return true;
    }
    // The scan narrows spans that start as whole rows.
    std::vector<uint8_t> flags(size_t(dh), 1);
    std::vector<int32_t> firsts(size_t(dh), 0), ends(size_t(dh), dw);
    matrix.ScanQuad(flags.data(), firsts.data(), ends.data(), dh);
    // The settings keep a pointer to this local array, so it must outlive the run.
    const PolygonMatrix* matrices[1] = {&matrix};
    PolygonResampleSettings settings;
    settings.matrices = matrices;
    settings.sourceRect = kivgeom::QuadRect{0.0f, 0.0f, fw, fh};
    ResampleProcess process(host, destination, source, settings);
    // The resampler writes each row's span; the rest of the row is cleared
    // here, so no pixel is written twice.
    for (int32_t r = 0; r < dh; ++r) {
        // Clamping keeps both clears inside the row. With dw = 100 and a span of 20..60 they cover
        // 20 and 40 pixels; an inactive row sets both ends to dw, so the first clears it whole.
        int32_t first = std::clamp(firsts[size_t(r)], 0, dw), end = std::clamp(ends[size_t(r)], 0, dw);
        const bool active = flags[size_t(r)] != 0 && first < end;
        if (!active) first = end = dw;
        process.SetRowSpan(r, active, first, end);
        Pixel* row = destination.GetRow(r).row;
        std::memset(static_cast<void*>(row), 0, size_t(first) * sizeof(Pixel));
        std::memset(static_cast<void*>(row + end), 0, size_t(dw - end) * sizeof(Pixel));
    }
    process.Run();
    return !process.IsAborted();
}

KIV_END_DEPTH
