// Small pieces the stylize renderers share.
#pragma once
#include <algorithm>
#include <cstdint>

#include "BackEnd/HostServices/Host.h"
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

// The host's stop query.
inline bool HostStops(Host* host) { return host && host->ReportProgress(0, 0, false); }

}  // namespace kivstylize
KIV_END_DEPTH
