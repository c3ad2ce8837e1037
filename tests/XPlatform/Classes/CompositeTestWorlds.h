// Small worlds and pixel helpers for the blend and composite tests.  Lives in
// the depth namespace, so the 8-bit and 16-bit test builds keep apart.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH
namespace comptest {

// A pixel from raw channel values of this depth.
inline Pixel Px(int32_t b, int32_t g, int32_t r, int32_t a) {
    return Pixel{Channel(b), Channel(g), Channel(r), Channel(a)};
}
// A pixel from 8-bit channel values, widened in the 16-bit build.
inline Pixel Px8(int32_t b, int32_t g, int32_t r, int32_t a) {
    return Pixel{FromChannel8(uint8_t(b)), FromChannel8(uint8_t(g)), FromChannel8(uint8_t(r)),
                 FromChannel8(uint8_t(a))};
}
// A pixel as text, so that tests compare and print whole pixels.
inline std::string Str(const Pixel& p) {
    return "{b " + std::to_string(p.b) + ", g " + std::to_string(p.g) + ", r " + std::to_string(p.r) + ", a " +
           std::to_string(p.a) + "}";
}

inline Pixel& At(const XGWorld& w, int32_t x, int32_t y) { return w.GetRow(y).row[x]; }

// A world of the size, every pixel fn(x, y); bottom-up unless topDown.
template <class Fn>
XGWorld MakeWorld(int32_t width, int32_t height, Fn fn, bool topDown = false) {
    XGWorld w(width, height);
    if (topDown) w.SetBottomUp(false);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) At(w, x, y) = fn(x, y);
    return w;
}
inline XGWorld Solid(int32_t width, int32_t height, Pixel p) {
    return MakeWorld(width, height, [p](int32_t, int32_t) { return p; });
}

// The bytes of every pixel in picture order.
inline std::vector<uint8_t> Bytes(const XGWorld& w) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < w.GetHeight(); ++y) {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(w.GetRow(y).row);
        out.insert(out.end(), row, row + size_t(w.GetWidth()) * sizeof(Pixel));
    }
    return out;
}

// A deterministic pattern over all channel values (alpha included).
inline Pixel Pattern(int32_t x, int32_t y, int32_t seed) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(seed) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    auto channel = [&](int shift) { return int32_t((uint64_t((h >> shift) & 0xFF) * uint64_t(kWhite)) / 255u); };
    // Every eighth pixel fully opaque or fully transparent, so the special
    // cases of the blends are exercised too.
    int32_t a = channel(24);
    if ((h & 7) == 0) a = kWhite;
    if ((h & 7) == 1) a = 0;
    return Px(channel(0), channel(8), channel(16), a);
}

}  // namespace comptest
KIV_END_DEPTH
