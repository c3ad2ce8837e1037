// Shared fixtures of the polygon tests: rectangle corner lists, an opaque
// patterned picture and the three light records of a polygon light blur.
#pragma once
#include <array>
#include <cstdint>

#include "imaging/resample/PolygonBlur.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/light/LightParams.h"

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

// Three light records that change nothing (dim 100, no intensity).
struct PolygonTestLights {
    std::array<SpotLightParams, 3> spot{};
    std::array<LightApplyParams, 3> apply{};
    std::array<EdgeLightParams, 3> edge{};
    PolygonTestLights() {
        for (auto& a : apply) a.dim = 100.0f;
    }
    // Light i: a white spot light straight above (row, column), 30 high.
    void Spot(int i, float row, float column, float cone) {
        SpotLightParams& s = spot[size_t(i)];
        s.kind = 1;
        s.targetX = s.lightX = column;
        s.targetY = s.lightY = row;
        s.height = 30.0f;
        s.coneAngle = cone;
        apply[size_t(i)].colour = Pixel32{255, 255, 255, 255};
        apply[size_t(i)].intensity = 256.0f;
    }
};
