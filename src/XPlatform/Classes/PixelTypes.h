// Pixel records shared by both builds of the effect library.
#pragma once
#include <cstdint>

// One 8-bit pixel: bytes b, g, r, a in memory, so the 32-bit word reads alpha
// in the top byte, then red, green and blue.
struct Pixel32 {
    uint8_t b, g, r, a;
};
static_assert(sizeof(Pixel32) == 4);

// One 16-bit pixel in the same channel order; white is 0x8000.
struct Pixel64 {
    uint16_t b, g, r, a;
};
static_assert(sizeof(Pixel64) == 8);

namespace kivdepth {
// 8-bit channel to 16-bit (white 0x8000): 255 maps to white exactly.
constexpr uint16_t Widen8To16(uint8_t c) {
    return c == 255 ? uint16_t(0x8000) : uint16_t((unsigned(c) * 257u) >> 1);
}
// 16-bit channel (white 0x8000) to 8-bit: white and above give 255.
constexpr uint8_t Narrow16To8(uint16_t c) {
    return c >= 0x8000 ? uint8_t(255) : uint8_t(c >> 7);
}
}  // namespace kivdepth
