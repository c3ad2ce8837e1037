// Edge padding: copies a row into a work buffer with a margin on each side
// filled by an edge mode, so that convolution and min-max passes read their
// neighbours at the row ends without tests.  The buffer holds
// pad + count + pad elements; the row goes to buffer[pad] unless it is null
// (the caller has filled the middle already).
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Edge modes of the margins.
enum : int32_t {
    kPadFill = 0,       // the fill value
    kPadMirror = 1,     // mirrored, the end element repeated: ... m1 m0 | m0 m1 ...
    kPadReplicate = 2,  // the end element
    kPadWrap = 3,       // the other end of the row
};

// Other modes leave the margins as they were, and so does a row of no
// elements in the modes that copy from the row.  A margin wider than the row
// repeats the far end of the row in the mirror and wrap modes.
void PadRowEdges(int32_t count, const Pixel* source, int32_t pad, Pixel* buffer, int32_t mode, Pixel value);
void PadRowEdgesInt(int32_t count, const int32_t* source, int32_t pad, int32_t* buffer, int32_t mode, int32_t value);
void PadRowEdgesFloat(int32_t count, const float* source, int32_t pad, float* buffer, int32_t mode, float value);

KIV_END_DEPTH
