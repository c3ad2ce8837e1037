// What the light effects' tests share: 8-bit levels at this depth, a
// render of a copy of a picture, and points set in fractions of the frame.
#pragma once
#include <gtest/gtest.h>

#include "effects/framework/EffectHarness.h"

KIV_BEGIN_DEPTH
namespace kivlighttest {

inline Pixel P8(int r, int g, int b, int a) {
    return PixelRGBA(FromChannel8(uint8_t(r)), FromChannel8(uint8_t(g)), FromChannel8(uint8_t(b)),
                     FromChannel8(uint8_t(a)));
}

// The effect's output for a copy of src (the render must succeed).
inline PixWorld RenderCopy(EffectHarness& h, const PixWorld& src) {
    PixWorld in(src.GetWidth(), src.GetHeight()), out(src.GetWidth(), src.GetHeight());
    in.CopyFrom(src);
    EXPECT_EQ(h.Render(in, out), 0);
    return out;
}

// A point in fractions of the frame (the host hands it over in 16.16
// pixels of its layer).
inline void SetPoint(EffectHarness& h, int32_t id, double x, double y) {
    ParamDef& r = h.host.Record(h.fx, id);
    r.u.point.x = int32_t(x * h.host.in.width * 65536.0);
    r.u.point.y = int32_t(y * h.host.in.height * 65536.0);
}

inline bool SameWorlds(const PixWorld& a, const PixWorld& b) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (!(PixelAt(a, x, y) == PixelAt(b, x, y))) return false;
    return true;
}

}  // namespace kivlighttest
KIV_END_DEPTH
