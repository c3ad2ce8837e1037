// A world drawn into another shifted by a sub-pixel offset: the destination
// is cleared to the transparent pixel, then the source's four corners are
// moved by (dx, dy) and the polygon renderer resamples the source onto that
// rectangle (area sampling; the nearest pixel at draft quality).  Whole
// offsets give an exact shifted copy; a fractional one spreads each pixel
// over its neighbours by the area it covers.  Runs in bands on the shared
// pool; answers false when the host asked to stop.
#pragma once

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

bool DrawWorldOffset(Host* host, const XGWorld& source, XGWorld& destination, float dx, float dy);

KIV_END_DEPTH
