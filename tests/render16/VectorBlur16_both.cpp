// The vector blur's fading taps at 16 bits: weights falling along the line,
// the colour divided by n plus the alpha weight and the alpha by the sum of
// the tap weights, each rounded by adding 0.5 and clamped to 0..0x8000; no
// alpha weight gives the zero pixel.
#include <gtest/gtest.h>

#include "XPlatform/Classes/PixWorld.h"
#include "effects/blur/VectorBlur.h"
#include "effects/framework/EffectHarness.h"

KIV_BEGIN_DEPTH
namespace {

#if KIV_DEPTH == 16

TEST(VectorBlur16, FadingTapsRoundToWhiteAndClearGivesTheZeroPixel) {
    using namespace VectorBlurFilterNS;
    for (bool clear : {false, true}) {
        VectorBlurFilter fx;
        EffectHarness h(fx);
        h.Set(kVectorTypeId, kDirectionFading);
        h.Set(kIgnoreEdgesId, 0);
        h.Set(kLengthId, 6.0);
        PixWorld in(21, 21), out(21, 21);
        FillWorld(in, clear ? PixelRGBA(0x8000, 0x4000, 0x2000, 0) : PixelRGBA(0x8000, 0x8000, 0x8000, 0x8000));
        FillWorld(out, PixelRGBA(1, 2, 3, 4));
        ASSERT_EQ(h.Render(in, out), 0);
        // Opaque white: alpha exactly white; the colour 0x8000 x S / (S + n)
        // lies within half a level of white and rounds up to it.
        EXPECT_EQ(PixelAt(out, 10, 10), clear ? PixelRGBA(0, 0, 0, 0) : PixelRGBA(0x8000, 0x8000, 0x8000, 0x8000));
    }
}

#endif

}  // namespace
KIV_END_DEPTH
