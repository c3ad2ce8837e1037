// Small pixel operations shared by the tracker, effects and image passes: a
// levels correction through a 256-entry table, copying chosen channels from
// one world into another, padding a world's column for vertical passes,
// clamping a row to the video range, and blending two arrays of 2-D points.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;
struct PixelRowRef;

// The levels table: input black and white points, gamma, output black and
// white, all on the 0..255 scale.
struct LevelsTable {
    uint8_t entry[256] = {};
    void Build(float inBlack, float inWhite, float gamma, float outBlack, float outWhite);
};

// Applies the levels to the red, green and blue of source into destination
// (alpha copied); they may be the same world.  With a clip rectangle other
// than the destination's bounds only that rectangle is processed, on the
// calling thread; otherwise the whole world in bands on the shared pool.
void ApplyLevelsFilter(Host* host, const XGWorld& source, XGWorld& destination, float inBlack, float inWhite,
                       float gamma, float outBlack, float outWhite, const Rect* clipRect);

// Channel sets of CopyChannels.
enum : int32_t {
    kCopyAlpha = 1,
    kCopyColour = 2,
    kCopyBlueGreenAlpha = 3,
    kCopyBlueRedAlpha = 4,
    kCopyGreenRedAlpha = 5,
    kCopyBlueAlpha = 6,
    kCopyGreenAlpha = 7,
    kCopyRedAlpha = 8,
};
// Copies the type's channels of every pixel from source into destination
// (over the destination's size, limited to the source's); other types copy
// nothing.
void CopyChannels(const XGWorld& source, XGWorld& destination, int32_t type);
// The same for one row of width pixels.
void CopyChannelsOfRow(const Pixel* from, Pixel* to, int32_t width, int32_t type);

// Copies `count` pixels of column x of a world (rows 0..count-1, when a world
// is given) to buffer[pad] and fills both margins by an edge mode, as
// PadRowEdges does for rows.
void PadColumnEdges(int32_t count, const XGWorld* world, int32_t x, int32_t pad, Pixel* buffer, int32_t mode,
                    Pixel value);

// Colour channels below 16 become 16 and above 235 become 235 (on the 8-bit
// scale); alpha stays.
void ClampRowToVideoRange(const PixelRowRef& row);

// out[k] = (1 - t) a[k] + t b[k] for both coordinates of count points.
void LerpPoints2D(const float* a, const float* b, float* out, float t, int32_t count);

KIV_END_DEPTH
