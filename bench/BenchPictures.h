// Pictures the benchmarks render: reproducible noise from a linear
// congruential stream, so every run and every program times the same frame.
#pragma once
#include <cstdint>
#include <type_traits>

namespace kivbench {

// Noise in every colour; alpha 255, or 128 to 255 when not opaque.
template <class World>
void FillNoise(World& world, bool opaque) {
    uint32_t v = 12345;
    for (int32_t y = 0; y < world.GetHeight(); ++y) {
        auto* row = world.GetRow(y).row;
        using P = std::remove_pointer_t<decltype(row)>;
        for (int32_t x = 0; x < world.GetWidth(); ++x) {
            v = v * 1664525u + 1013904223u;
            row[x] = P{uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24),
                       opaque ? uint8_t(255) : uint8_t(128 + ((v >> 4) & 127))};
        }
    }
}

}  // namespace kivbench
