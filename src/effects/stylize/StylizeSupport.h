// Small pieces the stylize renderers share.
#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/MultiProcessing/LineGroup.h"
#include "BackEnd/MultiProcessing/SharedRanges.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH
namespace kivstylize {

// Every pixel of from that to has room for, row by row through the rows'
// own steps (worlds over host frames included).
inline void CopyPixels(const XGWorld& from, XGWorld& to) {
    const int32_t rows = std::min(from.GetHeight(), to.GetHeight());
    const int32_t width = std::min(from.GetWidth(), to.GetWidth());
    if (!from.HasPixels() || !to.HasPixels()) return;
    for (int32_t y = 0; y < rows; ++y) {
        const Pixel* in = from.GetRow(y).row;
        Pixel* out = to.GetRow(y).row;
        if (in != out) std::copy(in, in + width, out);
    }
}

// Rendered pixels per full-size square pixel across (downsample over the
// pixel aspect) and down (downsample, halved for a field); 1 without a host.
inline float WorldScaleX(Host* host) {
    if (!host) return 1.0f;
    const float aspect = host->GetPixelAspect();
    const float s = host->GetDownsampleX() / (aspect > 0 ? aspect : 1.0f);
    return s > 0 ? s : 1.0f;
}
inline float WorldScaleY(Host* host) {
    if (!host) return 1.0f;
    const float s = host->GetDownsampleY() * (host->IsRenderingFields() ? 0.5f : 1.0f);
    return s > 0 ? s : 1.0f;
}

// Plans shared as one range a band of rows bands wanted over rows (the
// split a pass's bands get), so that a band that is done takes rows from one
// still running; false (nothing planned) for fewer than two bands.
inline bool ShareBandRows(SharedRanges& shared, int32_t rows, int32_t bands, int32_t leastTaken) {
    LineGroup split;
    split.SplitLines(rows, bands, 0, false);
    const int32_t count = split.GetBandCount();
    if (count < 2) return false;
    int32_t starts[kMaxBands + 1];
    for (int32_t k = 0; k < count; ++k) starts[k] = split.GetFirstLine(k);
    starts[count] = split.GetLastLine(count - 1) + 1;
    shared.Plan(starts, count, leastTaken);
    return true;
}

// Rows top <= y < bottom of band's rect through row(y): straight down
// without a plan, else the band's shared range a piece at a time and then
// rows taken from the others.
template <class Row>
void RowsOfBand(SharedRanges& shared, int32_t top, int32_t bottom, int32_t band, int32_t piece, Row&& row) {
    if (shared.Count() == 0) {
        for (int32_t y = top; y < bottom; ++y) row(y);
        return;
    }
    int32_t first = 0, end = 0;
    while (shared.Next(band, piece, first, end))
        for (int32_t y = first; y < end; ++y) row(y);
}

// Whether the rows of two worlds share any memory.
inline bool RowsOverlap(const XGWorld& a, const XGWorld& b) {
    const auto span = [](const XGWorld& w) {
        const auto* top = reinterpret_cast<const uint8_t*>(w.GetRow(0).row);
        const auto* bottom = reinterpret_cast<const uint8_t*>(w.GetRow(w.GetHeight() - 1).row);
        return std::pair{std::min(top, bottom), std::max(top, bottom) + size_t(w.GetWidth()) * sizeof(Pixel)};
    };
    const auto [aLow, aHigh] = span(a);
    const auto [bLow, bHigh] = span(b);
    return aLow < bHigh && bLow < aHigh;
}

// The host's stop query.
inline bool HostStops(Host* host) { return host && host->ReportProgress(0, 0, false); }

}  // namespace kivstylize
KIV_END_DEPTH
