/*
 * Turns a grid of source positions into rows of destination pixels. RenderSpan picks the two node
 * rows around a pixel row and hands them to RenderSpanWithPoints, which clips the span and fills
 * it through the base class's quad sampling. StartQuadRow has to run before a span's first sample,
 * because sampling carries state along the row.
 */
#include "imaging/resample/DistortionFilterResample.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

namespace {

// Evaluated for the base initialiser, before the constructor body, so a null or empty destination
// has to yield 0 here.
int32_t WidthOf(const XGWorld* world) { return world && world->HasPixels() ? world->GetWidth() : 0; }

}  // namespace

DistortionFilterResample::DistortionFilterResample(Host* host, const XGWorld* source, XGWorld* destination,
                                                   const FixedDistortionMap& map, bool alphaOnly)
    : BaseResample(host, source, destination, true, WidthOf(destination)),
      fOut(destination),
      fMap(map),
      fAlphaOnly(alphaOnly) {
    if (alphaOnly && destination && destination->HasPixels() && source && source->HasPixels() &&
        (source->GetWidth() != destination->GetWidth() || source->GetHeight() != destination->GetHeight()))
        throw std::invalid_argument("distortion resampler: alpha-only mode keeps the source colour in place, so the "
                                    "destination (" + std::to_string(destination->GetWidth()) + " x " +
                                    std::to_string(destination->GetHeight()) + ") must have the source's size (" +
                                    std::to_string(source->GetWidth()) + " x " +
                                    std::to_string(source->GetHeight()) + ")");
}

DistortionFilterResample::~DistortionFilterResample() = default;

void DistortionFilterResample::RenderSpan(int32_t row, int32_t start, int32_t end) {
    // Pixel row r lies between node rows r and r + 1, so a grid of 5 node rows serves pixel rows 0
    // to 3.
    if (!fMap.HasGrid() || row < 0 || row + 1 >= fMap.GetRows()) return;
    RenderSpanWithPoints(row, start, end, fMap.Row(row), fMap.Row(row + 1));
}

void DistortionFilterResample::RenderSpanWithPoints(int32_t row, int32_t start, int32_t end,
                                                    const MappedPoint* upper, const MappedPoint* lower) {
    if (!fOut || !fOut->HasPixels() || row < 0 || row >= fOut->GetHeight()) return;
    start = std::max(start, 0);
    end = std::min(end, fOut->GetWidth());
    if (start >= end) return;
    Pixel* out = fOut->GetRow(row).row;
    // Seeded at the clipped start: a span given as -3 to 10 begins its running state at node 0.
    StartQuadRow(upper[start], lower[start]);
    if (!fAlphaOnly) {
        for (int32_t c = start; c < end; ++c) SampleQuad(upper[c], upper[c + 1], lower[c], lower[c + 1], out[c]);
        return;
    }
    // Colour is read at the pixel's own position, so the row and the span's end must also fit the
    // source.
    if (row >= int32_t(fRows.size()) || end > fWidth) return;
    const Pixel* in = SourceRow(row);
    for (int32_t c = start; c < end; ++c) {
        Pixel p = in[c];
        p.a = QuadCoverage(upper[c], upper[c + 1], lower[c], lower[c + 1]);
        out[c] = p;
    }
}

KIV_END_DEPTH
