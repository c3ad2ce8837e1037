// 1080p 8-bit B G R A frames of random pixels for the GL toolkit's
// benchmarks, and their views as toolkit images.
#pragma once
#include <cstdint>
#include <random>

#include "XPlatform/Classes/PixWorld.h"
#include "gl/GlImage.h"

namespace kivbench {

constexpr int32_t kGlWidth = 1920;
constexpr int32_t kGlHeight = 1080;

// Random colour; alpha opaque, or random from 128 up.
inline void FillGlFrame(PixWorld& world, uint32_t seed, bool opaque = true) {
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < kGlHeight; ++y) {
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = 0; x < kGlWidth; ++x) {
            const uint32_t v = rng();
            row[x] = Pixel{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), opaque ? uint8_t(255) : uint8_t(v >> 24 | 0x80)};
        }
    }
}

inline OGL_KIV7_AVX::ImageView GlView(PixWorld& world) {
    return OGL_KIV7_AVX::ImageView(world.GetBaseAddress(), kGlWidth, kGlHeight, world.GetRowBytes(),
                                   OGL_KIV7_AVX::kCodeBGRA, 32, 255);
}

}  // namespace kivbench
