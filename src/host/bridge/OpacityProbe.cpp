/*
 * Judges a whole frame by the alpha of one pixel, so the cost stays the same whatever the frame's
 * size.
 */
#include "host/bridge/OpacityProbe.h"

#include <algorithm>

#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

namespace {
constexpr int32_t kProbeAt = 10;
}

bool IsProbePixelOpaque(XIImage& image) {
    const XGWorld world(&image);
    const int32_t width = world.GetWidth();
    const int32_t height = world.GetHeight();
    if (width <= 0 || height <= 0 || world.GetBaseAddress() == nullptr) return true;
    // A width of 5 gives column 4.
    const int32_t x = std::min(kProbeAt, width - 1);
    const int32_t y = std::min(kProbeAt, height - 1);
    return int32_t(world.GetRow(y).row[x].a) >= kWhite;
}

KIV_END_DEPTH
