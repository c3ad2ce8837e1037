// Resizing a whole world into another of a different size.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

// How ResizePixMaps resized (the last call on this thread).
enum : int32_t {
    kResizeCopy = 0,
    kResizeAspect = 1,
    kResizePolygon = 2,
};

// Resizes src into dst: a copy for equal bounds; with aspectFlag (or both
// flags clear) the aspect resampler when it accepts the sizes; otherwise the
// polygon resampler (resample mode 1 with aspectFlag, 4 with both flags
// clear, 0 with only polygonFlag).  Answers the path taken.
int32_t ResizePixMaps(int32_t filterId, Host* host, const XGWorld& src, XGWorld& dst, bool aspectFlag,
                      bool polygonFlag);

// Draws src into dst through the Geometrics transform (a DVE with soft
// edges): scaled by `scale` percent about the anchor `position` (row, then
// column, as fractions of the frame), which is also where it is placed.
void TransformWorld(int32_t filterId, Host* host, const XGWorld& src, XGWorld& dst, const float position[2],
                    float scale);

KIV_END_DEPTH
