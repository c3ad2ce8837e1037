// The built-in test card of kiv render: colour bars over the top half, a
// grey ramp and a checkerboard below, opaque.
#pragma once
#include <cstdint>

#include "tools/kiv/ImageIO.h"

namespace kiv {

Image MakeTestCard(int32_t width, int32_t height);

}  // namespace kiv
