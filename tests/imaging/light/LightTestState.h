// A light's per-pixel state for tests: one dim value for every step of the
// 257-entry dim table, which a test may change entry by entry.
#pragma once
#include <cstdint>
#include <vector>

#include "imaging/light/LightApply.h"

KIV_BEGIN_DEPTH
namespace lighttest {

struct Light {
    std::vector<uint32_t> dim;
    LightPixelState state;
    Light(Pixel colour, float amount, uint32_t dimValue) : dim(257, dimValue) {
        state.colour = colour;
        state.modeAmount = amount;
        state.dimTable = dim.data();
    }
};

}  // namespace lighttest
KIV_END_DEPTH
