// The light wipe the benchmarks time: 50 % about the frame's centre, in
// white, at the other values' defaults.
#pragma once
#include <cstdint>

#include "effects/transitions/LightWipe.h"

namespace kivbench {

inline LightWipeFilterNS::LightWipeParams LightWipeAtHalf(int32_t width, int32_t height) {
    LightWipeFilterNS::LightWipeParams p;
    p.progress = 0.5f;
    p.centerX = float(width) * 0.5f;
    p.centerY = float(height) * 0.5f;
    p.color = Pixel{255, 255, 255, 255};
    return p;
}

}  // namespace kivbench
