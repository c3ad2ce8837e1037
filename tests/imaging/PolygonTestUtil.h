// Shared fixtures of the polygon tests: rectangle corner lists and an
// opaque patterned picture.
#pragma once
#include <cstdint>

#include "BackEnd/PolygonBlur.h"
#include "XPlatform/Classes/XGWorld.h"

// Corners top-left, top-right, bottom-right, bottom-left as (row, column).
inline void RectPoints(PolygonPoint p[4], float top, float left, float bottom, float right) {
    p[0] = {top, left};
    p[1] = {top, right};
    p[2] = {bottom, right};
    p[3] = {bottom, left};
}

// Opaque, every pixel's colour depending on its row and column.
inline XGWorld Pattern(int32_t w, int32_t h) {
    XGWorld world(w, h);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            Pixel& p = world.GetRow(r).row[c];
            p.a = Channel(kWhite);
            p.r = Channel((r * 37 + c * 11) % 200 + 20);
            p.g = Channel((c * 23) % 200 + 20);
            p.b = Channel((r * 5) % 200 + 20);
        }
    return world;
}
