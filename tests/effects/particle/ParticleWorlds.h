// Worlds and comparisons the particle renderers' tests share.
#pragma once
#include <cstdint>
#include <random>

#include "effects/framework/EffectHarness.h"

KIV_BEGIN_DEPTH
namespace particletest {

inline bool SamePixels(const PixWorld& a, const PixWorld& b) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (!(PixelAt(a, x, y) == PixelAt(b, x, y))) return false;
    return true;
}

// Pixels that differ between two worlds of one size.
inline int32_t Changed(const PixWorld& a, const PixWorld& b) {
    int32_t n = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x) n += !(PixelAt(a, x, y) == PixelAt(b, x, y));
    return n;
}

// Pixels with some alpha.
inline int32_t Drawn(const PixWorld& w) {
    int32_t n = 0;
    for (int32_t y = 0; y < w.GetHeight(); ++y)
        for (int32_t x = 0; x < w.GetWidth(); ++x) n += PixelAt(w, x, y).a != 0;
    return n;
}

// The harness's ramp made opaque.
inline PixWorld OpaqueRamp(int32_t width, int32_t height) {
    PixWorld w = RampWorld(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) w.GetRow(y).row[x].a = Channel(kWhite);
    return w;
}

// Opaque random colours with a few soft and clear runs, so that hairs,
// balls and bubbles all take their colours from the picture.
inline PixWorld Picture(int32_t width, int32_t height, uint32_t seed) {
    PixWorld w(width, height);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> level(0, kWhite);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int32_t a = (x + 3 * y) % 29 == 0 ? 0 : ((x + y) % 17 == 0 ? level(rng) : kWhite);
            w.GetRow(y).row[x] = PixelRGBA(level(rng), level(rng), level(rng), a);
        }
    return w;
}

}  // namespace particletest
KIV_END_DEPTH
