// The colour channels of BGRA pixels through a table that holds an entry
// for every channel value, alpha kept: out[x] = (map[b], map[g], map[r], a).
// The blurs that read or write through colour maps use it on every row.
//
// 8-bit rows have a vector form on the AVX-512 path of a processor with
// AVX-512 VBMI: sixteen pixels a step, each byte looked up by two byte
// permutes over two registers each (the table's halves) and the one its top
// bit picks; alpha bytes pass through.  Every other path takes the plain
// form; both give the same bytes.  out may be in.
#pragma once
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

}  // namespace blur

KIV_END_DEPTH
