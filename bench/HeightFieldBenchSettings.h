// The blob and glass renderers' settings the benchmarks time: their
// effects' defaults, light block included, high quality.
#pragma once
#include <cstdint>

#include "effects/stylize/HeightFieldRenderer.h"

namespace kivbench {

inline HeightFieldSettings HeightFieldAtDefaults(bool glass, int32_t width, int32_t height) {
    HeightFieldSettings s;
    s.SetScales(1, 1, 1, 1);
    LightBlockValues v;
    v.ambient = 50, v.diffuse = 50, v.specular = 100, v.specularSpread = 0.03f, v.elevation = 70;
    s.light = EvaluateLightProperties(v, width, height, 1, 1, false, 0);
    s.highQuality = true;
    if (glass) s.DeriveGlass(10, 50, 25);
    else s.DeriveBlobs(10, 10, 0, width, height);
    return s;
}

}  // namespace kivbench
