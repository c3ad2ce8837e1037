// Whole pixels as the lanes of a 16-byte vector (four 8-bit pixels, two
// 16-bit ones): the lane form of row operations that copy, select or mask
// pixels without arithmetic on their channels.  Loads and stores are
// unaligned (through memcpy); the baseline instruction set runs them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH
namespace pixelwords {

using Word = std::conditional_t<sizeof(Pixel) == 4, uint32_t, uint64_t>;
static_assert(sizeof(Pixel) == sizeof(Word) && offsetof(Pixel, a) == 3 * sizeof(Channel));
typedef Word Lanes __attribute__((vector_size(16)));
constexpr int32_t kPerLanes = int32_t(16 / sizeof(Pixel));
// The alpha channel's bits of a pixel word.
constexpr Word kAlphaBits = ~Word(0) << (3 * 8 * sizeof(Channel));

inline Lanes Load(const Pixel* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline void Store(Pixel* p, const Lanes& v) { std::memcpy(static_cast<void*>(p), &v, sizeof(v)); }

// All ones in the lanes whose alpha is 0, else 0.
inline Lanes ClearLanes(const Lanes& v) { return Lanes((v & kAlphaBits) == 0); }
// All ones in the lanes whose alpha is white or more (at 16 bits white is
// the alpha's top bit), else 0.
inline Lanes OpaqueLanes(const Lanes& v) {
    if constexpr (kIs16Bit) return Lanes((v & (Word(1) << 63)) != 0);
    else return Lanes((v & kAlphaBits) == kAlphaBits);
}
inline bool AllLanes(const Lanes& m) {
    uint64_t w[2];
    std::memcpy(w, &m, sizeof(w));
    return (w[0] & w[1]) == ~uint64_t(0);
}
inline bool NoLanes(const Lanes& m) {
    uint64_t w[2];
    std::memcpy(w, &m, sizeof(w));
    return (w[0] | w[1]) == 0;
}

}  // namespace pixelwords
KIV_END_DEPTH
