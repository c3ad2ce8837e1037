// Whether an input frame carries an alpha channel worth keeping: its pixel at
// column 10 of row 10 is opaque.  Frames that fail the probe are made opaque
// by the caller.
#pragma once
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class XIImage;

// The probe pixel's alpha is white (read as a pixel of this build).  A frame
// smaller than 11 x 11 is probed at its last column and row instead; a frame
// without pixels answers true, as there is nothing to make opaque.
bool IsProbePixelOpaque(XIImage& image);

KIV_END_DEPTH
