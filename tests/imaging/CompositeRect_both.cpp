// A rectangle composited into another world with shading options: the
// scale and the light application modes give what the same operation by hand
// gives, at the scale of each build.
#include <gtest/gtest.h>

#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "XPlatform/Classes/PixelOps.h"
#include "imaging/light/LightShadingOptions.h"
#include "imaging/world/Composite.h"
#include "imaging/world/CompositeRect.h"

namespace CompositeRectTests {
using namespace comptest;

namespace {

TEST(KIV_SUITE(CompositeRectInto), TheScaleMultipliesEachColourByTheFactorClampedToWhite) {
    const XGWorld source = Solid(2, 1, Px8(100, 200, 10, 255));
    XGWorld target = Solid(2, 1, Px8(0, 0, 0, 255));
    ShadingOptions options;
    options.scale = 1;
    options.factor = 384;  // 1.5
    CompositeRectInto(source, target, nullptr, Rect{0, 0, 1, 2}, Rect{0, 0, 1, 2}, 255.0f, &options);
    // 100 x 1.5 = 150, 200 x 1.5 = 300 -> white, 10 x 1.5 = 15 (8 bits).
    const Pixel expected = kIs16Bit ? Px((FromChannel8(100) * 384) / 256, kWhite, (FromChannel8(10) * 384) / 256, kWhite)
                                    : Px(150, 255, 15, 255);
    EXPECT_EQ(Str(At(target, 0, 0)), Str(expected));
    EXPECT_EQ(Str(At(target, 1, 0)), Str(expected));
}

// What the options must give: each source pixel shaded by the mode by hand,
// its alpha scaled by the coverage, laid over the target.
XGWorld ByHand(const XGWorld& source, XGWorld target, const XGWorld* mask, const Rect& from, const Rect& to,
               int32_t opacity, const LightShadingOptions& light) {
    const LightPixelRoutine f = SelectLightRoutine(LightForm::kLight, light.Mode());
    for (int32_t y = std::max<int32_t>(to.top, 0); y < std::min<int32_t>(to.bottom, target.GetHeight()); ++y)
        for (int32_t x = std::max<int32_t>(to.left, 0); x < std::min<int32_t>(to.right, target.GetWidth()); ++x) {
            const int32_t sx = from.left + x - to.left, sy = from.top + y - to.top;
            if (sx < 0 || sy < 0 || sx >= source.GetWidth() || sy >= source.GetHeight()) continue;
            Pixel p = At(source, sx, sy);
            const Pixel s = p;
            f(light.State(), p, s, s, light.WeightAt(x, y), light.State().colour);
            int32_t c = opacity;
            if (mask && At(*mask, x, y).a != kWhite) c = (c * At(*mask, x, y).a) >> kProductShift;
            if (c < 255) p.a = Channel((int64_t(p.a) * c) >> 8);
            CompositeOverFast(At(target, x, y), p);
        }
    return target;
}

TEST(KIV_SUITE(CompositeRectInto), ALightModeShadesAsTheModeAppliedByHand) {
    const XGWorld source = MakeWorld(24, 16, [](int32_t x, int32_t y) { return Pattern(x, y, 3); });
    const XGWorld target = MakeWorld(20, 18, [](int32_t x, int32_t y) { return Pattern(x, y, 11); });
    const XGWorld mask = MakeWorld(20, 18, [](int32_t x, int32_t y) { return Pattern(x, y, 5); });
    struct Case {
        int32_t mode;
        Rect from, to;
        int32_t opacity;
        bool withMask;
    };
    const Case cases[] = {
        {3, {0, 0, 16, 24}, {0, 0, 16, 24}, 255, false},   // Multiply, whole source (clipped to the target)
        {4, {2, 3, 12, 15}, {5, 4, 15, 16}, 200, false},   // Screen, an offset part
        {14, {0, 0, 16, 24}, {-3, -2, 13, 22}, 128, true}, // Overlay, partly off the target, masked
        {20, {10, 18, 16, 24}, {0, 0, 10, 10}, 255, true}, // Luminosity: the source ends before the rectangle
        {12, {0, 0, 16, 24}, {0, 0, 16, 24}, 300, false},  // Add, more than full opacity
    };
    for (const Case& c : cases) {
        const LightShadingOptions light(c.mode, Px8(40, 180, 250, 255), 200.0f, 9.5f, 7.0f, 6.0f, 1.25f);
        XGWorld got = MakeWorld(20, 18, [](int32_t x, int32_t y) { return Pattern(x, y, 11); });
        const XGWorld* m = c.withMask ? &mask : nullptr;
        CompositeRectInto(source, got, m, c.from, c.to, float(c.opacity), &light);
        const XGWorld want = ByHand(source, MakeWorld(20, 18, [](int32_t x, int32_t y) { return Pattern(x, y, 11); }),
                                    m, c.from, c.to, c.opacity, light);
        EXPECT_EQ(Bytes(got), Bytes(want)) << "mode " << c.mode;
        EXPECT_NE(Bytes(got), Bytes(target)) << "mode " << c.mode;
    }
    // The weight is the cosine towards the light: full straight below it
    // (times the intensity), less to the side.
    const LightShadingOptions light(0, Px8(255, 255, 255, 255), 256.0f, 5.0f, 5.0f, 10.0f, 1.0f);
    EXPECT_EQ(light.WeightAt(5, 5), kLightFull);
    EXPECT_LT(light.WeightAt(15, 5), kLightFull);
}

TEST(KIV_SUITE(CompositeRectInto), WithoutOptionsItIsTheOffsetComposite) {
    const XGWorld source = MakeWorld(12, 10, [](int32_t x, int32_t y) { return Pattern(x, y, 1); });
    XGWorld got = MakeWorld(12, 10, [](int32_t x, int32_t y) { return Pattern(x, y, 2); });
    XGWorld want = MakeWorld(12, 10, [](int32_t x, int32_t y) { return Pattern(x, y, 2); });
    CompositeRectInto(source, got, nullptr, Rect{1, 2, 8, 9}, Rect{3, 1, 10, 8}, 180.0f, nullptr);
    CompositeOffsetPixMaps(source, want, nullptr, Rect{1, 2, 8, 9}, Rect{3, 1, 10, 8}, 180.0f, false);
    EXPECT_EQ(Bytes(got), Bytes(want));
    // Options with no enable byte set composite the pixels unshaded.
    ShadingOptions none;
    XGWorld plain = MakeWorld(12, 10, [](int32_t x, int32_t y) { return Pattern(x, y, 2); });
    CompositeRectInto(source, plain, nullptr, Rect{0, 0, 10, 12}, Rect{0, 0, 10, 12}, 255.0f, &none);
    XGWorld over = MakeWorld(12, 10, [](int32_t x, int32_t y) { return Pattern(x, y, 2); });
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 12; ++x) CompositeOverFast(At(over, x, y), At(source, x, y));
    EXPECT_EQ(Bytes(plain), Bytes(over));
}

}  // namespace
}  // namespace CompositeRectTests
