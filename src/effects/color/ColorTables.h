// Pieces that the table-driven colour effects share: per-channel level
// tables, the row that looks every channel up, and the crossing of a pixel
// of this build's depth to 8 bits and back for arithmetic that is defined on
// 8-bit levels (the HLS model, 256-entry curves).
//
// A level table has one entry per channel level of the build (256 at 8 bits,
// 0x8001 at 16 bits), so the row loop is one lookup per channel at either
// depth.  Tables are built once per frame, before any band runs.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH
namespace kivcolor {

inline constexpr int32_t kLevelCount = kWhite + 1;

using LevelTable = std::vector<Channel>;

// A curve of this build's levels: at 8 bits every level 0..255 has its own
// entry; at 16 bits the curve is taken at the 8193 levels j << 2 (j = 0..8192,
// white 0x8000) and every level looks up the entry of its channel >> 2, so
// 13 bits of a 16-bit channel reach the curve.
inline constexpr int32_t kCurveShift = kIs16Bit ? 2 : 0;

// Fills `table` from `curve(v)`, a level of this build on the curve's grid
// (every (1 << kCurveShift)-th level) answering 0..kWhite.
template <class Curve>
void FillLevelTable(LevelTable& table, Curve&& curve) {
    table.resize(size_t(kLevelCount));
    constexpr int32_t step = 1 << kCurveShift;
    for (int32_t v = 0; v < kLevelCount; v += step) {
        const Channel entry = Channel(curve(v));
        for (int32_t k = v; k < v + step && k < kLevelCount; ++k) table[size_t(k)] = entry;
    }
}

// Fills `table` from `curve(v)` at every level of this build (0..kWhite):
// for curves cheap enough to take at all 0x8001 levels of 16 bits.
template <class Curve>
void FillEveryLevel(LevelTable& table, Curve&& curve) {
    table.resize(size_t(kLevelCount));
    for (int32_t v = 0; v < kLevelCount; ++v) table[size_t(v)] = Channel(curve(v));
}

// Fills `table` from the 8-bit curve `curve(i)` (i = 0..255, answers 0..255).
// At 16 bits every level takes the entry of its 8-bit level, widened, so a
// 16-bit frame gives the 8-bit result scaled.
template <class Curve>
void FillLevelTableFrom8(LevelTable& table, Curve&& curve) {
    table.resize(size_t(kLevelCount));
    if constexpr (kIs16Bit) {
        Channel wide[256];
        for (int32_t i = 0; i < 256; ++i) wide[i] = FromChannel8(uint8_t(curve(i)));
        for (int32_t v = 0; v < kLevelCount; ++v) table[size_t(v)] = wide[ToChannel8(Channel(v))];
    } else {
        for (int32_t i = 0; i < 256; ++i) table[size_t(i)] = Channel(curve(i));
    }
}

// x truncated toward zero; beyond the int32 range saturated, NaN as 0.
inline int32_t TruncSaturated(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return int32_t(x);
}
inline uint8_t ClampLevel(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
// v limited to this build's levels 0..kWhite.
inline int32_t ClampToWhite(int32_t v) { return v < 0 ? 0 : v > int32_t(kWhite) ? int32_t(kWhite) : v; }

// The identity table.
void FillIdentity(LevelTable& table);

// Red, green and blue each through their own table; alpha copied.
void LookUpRow(const Pixel* source, Pixel* output, int32_t count, const Channel* red, const Channel* green,
               const Channel* blue);

// A pixel of this depth at 8 bits (each channel narrowed), and an 8-bit
// colour widened back with the alpha given.
inline Pixel32 ToPixel8(const Pixel& p) {
    return Pixel32{ToChannel8(p.b), ToChannel8(p.g), ToChannel8(p.r), ToChannel8(p.a)};
}
inline Pixel FromPixel8(const Pixel32& p, Channel alpha) {
    return Pixel{FromChannel8(p.b), FromChannel8(p.g), FromChannel8(p.r), alpha};
}

// The 32-bit colour word of a colour parameter (alpha in the top byte, then
// red, green, blue) as a pixel.
inline Pixel32 ColorFromWord(uint32_t word) {
    return Pixel32{uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
}

// A colour ramp from `low` to `high` in 16.16 steps: low + (((high - low) x
// b) >> 16) per channel, signed product and arithmetic shift (b 0..65536).
inline uint8_t RampChannel(uint8_t low, uint8_t high, int32_t b) {
    return uint8_t(int32_t(low) + ((int32_t(high) - int32_t(low)) * b >> 16));
}
// The same ramp between two levels of this build (b 0..65536).
inline int32_t RampLevel(int32_t low, int32_t high, int64_t b) {
    return int32_t(int64_t(low) + ((int64_t(high) - int64_t(low)) * b >> 16));
}

// Luminance index by 8-bit weights that add up to 256, on this depth's
// channels (0..white).
template <int32_t WB, int32_t WG, int32_t WR>
inline int32_t WeightedLevel(const Pixel& p) {
    static_assert(WB + WG + WR == 256);
    return (WB * int32_t(p.b) + WG * int32_t(p.g) + WR * int32_t(p.r)) >> 8;
}

// Each pixel takes the colour of its weighted luminance from the three
// tables; alpha copied.
template <int32_t WB, int32_t WG, int32_t WR>
void LuminanceLookUpRow(const Pixel* source, Pixel* output, int32_t count, const Channel* red, const Channel* green,
                        const Channel* blue) {
    for (int32_t x = 0; x < count; ++x) {
        const Pixel s = source[x];
        const int32_t l = WeightedLevel<WB, WG, WR>(s);
        output[x] = Pixel{blue[l], green[l], red[l], s.a};
    }
}

}  // namespace kivcolor
KIV_END_DEPTH
