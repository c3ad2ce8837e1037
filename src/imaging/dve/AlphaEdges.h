// Alpha shaping along the edges of a rectangle, in place on a world's alpha
// (colours untouched): soft crop edges with linear ramps (square or rounded
// corners), outlines of set or scaled alpha, and a grow or shrink of alpha
// edges.  A value v (0..255) is either set (alpha = v) or multiplied
// (alpha = v x alpha >> 8); with invert, v is replaced by 255 - v first.
// Rectangles are end-exclusive; a frame's ring names the rows and columns
// it draws.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

void SetRowAlpha(XGWorld& world, bool multiply, bool invert, int32_t row, int32_t from, int32_t to, int32_t v);
// Multiply mode skips pixels whose alpha is 0.
void SetColumnAlpha(XGWorld& world, bool multiply, bool invert, int32_t column, int32_t fromRow, int32_t toRow,
                    int32_t v);
// The four sides of ring, clipped to outer and to the image.
void SetFrameAlpha(XGWorld& world, bool multiply, bool invert, const Rect& outer, const Rect& ring, int32_t v);

struct RowColumn {
    int32_t row;
    int32_t column;
};
// The eight octants of a circle of radius n (midpoint algorithm), one
// quarter at each corner of rect moved one pixel inward: bottom-right,
// top-right, top-left, bottom-left; halfRows halves the vertical offsets.
std::vector<RowColumn> RoundCornerPoints(int32_t n, const Rect& rect, bool halfRows);
// SetFrameAlpha with the corner arcs of radius drawn first (each arc point
// and its left and right neighbours inside outer).
void SetRoundFrameAlpha(XGWorld& world, Host* host, bool multiply, bool invert, const Rect& outer, const Rect& ring,
                        int32_t v, int32_t radius, const Rect& rect);
// Linear ramps inside rect: left and right are fractions of the frame
// height (in columns, through the pixel aspect), top and bottom fractions
// of the world's height; shape 0 square corners, else round.
void SoftenEdges(XGWorld& world, Host* host, const Rect& rect, int32_t shape, bool multiply, bool invert, float left,
                 float top, float right, float bottom);
// One grow (or shrink) step of weight / 256 across the rows, or down the
// columns, of rect.
void RampAlphaAcross(XGWorld& world, Host* host, int32_t weight, bool grow, const Rect& rect);
void RampAlphaDown(XGWorld& world, Host* host, int32_t weight, bool grow, const Rect& rect);
// Grows (amount > 0) or shrinks alpha edges by |amount| x 255 pixels.
void RampAlpha(XGWorld& world, Host* host, float amount, const Rect& rect);

KIV_END_DEPTH
