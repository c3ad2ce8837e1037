// The alpha channel of a picture blurred in place by the triangle kernel, its
// colour left as it is: the alpha bytes PixWorldTriangleBlur writes for the
// same picture and radii in its automatic alpha mode with alpha blurred, in
// about a quarter of the work (one channel read and summed in place of four).
//
//     if (!TriangleBlurAlphaInPlace(world, rx, ry, true, host)) { ... the full blur ... }
#pragma once

#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

// Both passes (a radius below 0.05 leaves that direction as it is) with
// mirrored (mirror) or clamped edges, on the host's pool (host may be null).
// An opaque picture keeps its white alpha, as the blur's opaque passes write
// it.  False, the picture untouched: a radius the blur takes in floating
// point (above its fixed-point limit), which this form does not cover.
// Throws -108 when its intermediate plane cannot be allocated.
bool TriangleBlurAlphaInPlace(XGWorld& world, float horizontalRadius, float verticalRadius, bool mirror, Host* host);

KIV_END_DEPTH
