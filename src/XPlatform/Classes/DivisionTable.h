// The table that un-premultiplies an 8-bit channel, built at compile time in
// the library's globals.
#pragma once
#include <array>
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Entry (c << 8) | a is c * 255 / a truncated, 255 when c exceeds a, and 0
// for a == 0.
extern const std::array<uint8_t, 256 * 256> gDivisionTable;

KIV_END_DEPTH
