// The colour channels of BGRA pixels through a table that holds an entry
// for every channel value, alpha kept: out[x] = (map[b], map[g], map[r], a).
// The blurs that read or write through colour maps use it on every row.
//
// 8-bit rows have a vector form on the AVX-512 path of a processor with
// AVX-512 VBMI: sixteen pixels a step, each byte looked up by two byte
// permutes over two registers each (the table's halves) and the one its top
// bit picks; alpha bytes pass through.  Every other path takes the plain
// form; both give the same bytes.  out may be in.
//
// A map of the window form (WindowMap) can be computed in lanes instead: the
// 16-bit rows have such forms on the AVX2 and AVX-512 paths (eight and
// sixteen channels a step in 32-bit lanes), the same words as a table of
// WindowMapValue looked up, where a 128 KB table is read at random.
#pragma once
#include <algorithm>
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

namespace blur {

template <class P, class C>
inline void MapColoursPlain(const C* map, const P* in, P* out, int32_t n) {
    for (int32_t x = 0; x < n; ++x) {
        const P p = in[x];
        out[x] = P{map[p.b], map[p.g], map[p.r], p.a};
    }
}

// A row's form at this depth.
using MapColoursFn = void (*)(const Channel* map, const Pixel* in, Pixel* out, int32_t n);

using MapColours8Fn = void (*)(const uint8_t* map, const Pixel32* in, Pixel32* out, int32_t n);
// The 8-bit form a path runs (it must be available), and the active path's.
MapColours8Fn MapColours8For(kivsimd::KernelPath path);
MapColours8Fn ActiveMapColours8();

// v -> 0 at or below low, white above high, else min(white, ((v - low) gain
// + 128) >> 8): a threshold window, or with low 0 and high past every value
// a scale by gain / 256.  0 <= low <= high <= 65535, white at most 65535,
// 0 <= gain <= kMaxGain.
struct WindowMap {
    static constexpr int64_t kMaxGain = 2000000000;
    int32_t low = 0, high = 0, gain = 0, white = 0;
};
inline int32_t WindowMapValue(const WindowMap& m, int32_t v) {
    if (v <= m.low) return 0;
    if (v > m.high) return m.white;
    return int32_t(std::min<int64_t>(m.white, (int64_t(v - m.low) * m.gain + 128) >> 8));
}

using MapWindow16Fn = void (*)(const WindowMap& map, const Pixel64* in, Pixel64* out, int32_t n);
// The lane form of 16-bit rows a path runs (it must be available): null on
// a path without one (the table is then the faster form).
MapWindow16Fn MapWindow16For(kivsimd::KernelPath path);

}  // namespace blur

KIV_END_DEPTH
