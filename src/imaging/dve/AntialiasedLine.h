// Anti-aliased straight lines on a pixel world, and the turning angles of a
// quadrilateral.
//
// Points are (v, h): row first, each signed 16.16 fixed point.  A line is
// two pixels wide across its minor axis, clipped to the world; row 0 and
// column 0 are never drawn.  Fade modes: 0 solid, 1 coverage, 2 coverage
// tapered at both ends, 3 coverage fading toward the second point.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class RGBMix;
class XGWorld;

struct FixedPoint16 {
    int32_t v;  // row, 16.16
    int32_t h;  // column, 16.16
};

struct AntialiasedLine {
    XGWorld* world = nullptr;
    int16_t width = 0;
    int16_t height = 0;
    uint32_t colour = 0;  // 8-bit BGRA word, alpha in the top byte
    int32_t fadeMode = 0;
    const RGBMix* mixer = nullptr;
    // Stepping state.
    int32_t majorPosition = 0;
    int32_t minorPosition = 0;
    int32_t majorEnd = 0;
    int32_t minorEnd = 0;
    int32_t fraction = 0;
    int32_t slope = 0;
    int32_t majorStep = 65536;
    int32_t fractionFull = 65280;
    // End points in quarter pixels and the extents.
    int32_t row0 = 0, col0 = 0, row1 = 0, col1 = 0;
    int32_t columnExtent = 0, rowExtent = 0, halfColumnExtent = 0, halfRowExtent = 0;
    bool reversed = false;
    bool hMajor = false;
    bool descending = false;
};

void InitAntialiasedLine(AntialiasedLine& line, XGWorld* world, uint32_t colour, int32_t fadeMode,
                         const RGBMix* mixer);
// One pixel of a solid-colour line: c is the part of the pixel the line
// leaves uncovered (0 covered .. white uncovered); each colour channel
// becomes (C x F - c x (C - p)) >> shift with F 256 (8 bits) or 0x8000
// (16 bits), and the alpha white.
void PlotLinePixelSolid(const AntialiasedLine& line, Pixel& pixel, int32_t c);
// Draws the segment p0-p1 (nothing for a segment off the world).
void DrawAntialiasedLine(AntialiasedLine& line, FixedPoint16 p0, FixedPoint16 p1);

KIV_END_DEPTH
