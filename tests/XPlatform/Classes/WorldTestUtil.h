// Small helpers for the pixel-world tests (compiled at both depths).
#pragma once
#include <ostream>

#include "XPlatform/Classes/XGWorld.h"

// Inside the depth namespace: the helpers return the depth's own Pixel, so the
// 8- and 16-bit copies must be distinct functions.
KIV_BEGIN_DEPTH
namespace worldtest {

// A pixel of this depth from 8-bit channel values.
inline Pixel Px8(int b, int g, int r, int a) {
    return Pixel{FromChannel8(uint8_t(b)), FromChannel8(uint8_t(g)), FromChannel8(uint8_t(r)),
                 FromChannel8(uint8_t(a))};
}
inline Pixel Px(int b, int g, int r, int a) { return Pixel{Channel(b), Channel(g), Channel(r), Channel(a)}; }

inline bool Same(const Pixel& x, const Pixel& y) { return x.b == y.b && x.g == y.g && x.r == y.r && x.a == y.a; }

inline Pixel& At(const XGWorld& w, int x, int y) { return w.GetRow(y).row[x]; }

// Fills every pixel with fn(x, y).
template <class Fn>
void Paint(XGWorld& w, Fn fn) {
    for (int y = 0; y < w.GetHeight(); ++y)
        for (int x = 0; x < w.GetWidth(); ++x) At(w, x, y) = fn(x, y);
}

}  // namespace worldtest
KIV_END_DEPTH

inline std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "{b " << int(p.b) << ", g " << int(p.g) << ", r " << int(p.r) << ", a " << int(p.a) << "}";
}
