// Pixmap apply at 8 bits: the paths of Apply and the sharpen form.
#include <gtest/gtest.h>

#include "imaging/chooser/PixelChooser.h"
#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "imaging/world/PixmapApply.h"
#include "params/HostFake.h"

namespace PixmapApplyTests {
using namespace comptest;

namespace {

Pixel ApplyOne(Pixel back, Pixel front, int mode, int amount, int opacity, bool alphaUnion = false) {
    const XGWorld source = Solid(1, 1, back);
    XGWorld dst = Solid(1, 1, front);
    PixMapApply apply(source, dst, mode, amount, opacity, 0);
    EXPECT_TRUE(apply.Apply(alphaUnion));
    return At(dst, 0, 0);
}

TEST(PixmapApply, AmountAndOpacityPaths) {
    // Amount 0: nothing changes (two worlds) or the front world is copied.
    EXPECT_EQ(Str(ApplyOne(Px(1, 2, 3, 4), Px(5, 6, 7, 8), 3, 0, 256)), Str(Px(5, 6, 7, 8)));
    const XGWorld source = Solid(2, 2, Px(1, 2, 3, 4));
    const XGWorld front = Solid(2, 2, Px(9, 8, 7, 6));
    XGWorld dst = Solid(2, 2, Px(0, 0, 0, 0));
    PixMapApply three(source, dst, front, 12, 0, 256, 0);
    EXPECT_TRUE(three.Apply(false));
    EXPECT_EQ(Bytes(dst), Bytes(front));
    // Amount 128 Add: 255 + ((128 x (100 - 255)) >> 8) = 177, half toward minus infinity.
    EXPECT_EQ(Str(ApplyOne(Px(200, 0, 0, 9), Px(100, 0, 0, 60), 12, 128, 256)), Str(Px(177, 0, 0, 60)));
    // Opacity 0: a byte copy of the source, alpha included.
    EXPECT_EQ(Str(ApplyOne(Px(1, 2, 3, 4), Px(5, 6, 7, 8), 3, 256, 0)), Str(Px(1, 2, 3, 4)));
    // Alpha mask at opacity 0: the source colour with alpha 0, or (amount
    // path) with the destination's own alpha.
    EXPECT_EQ(Str(ApplyOne(Px(1, 2, 3, 200), Px(5, 6, 7, 80), 37, 256, 0)), Str(Px(1, 2, 3, 0)));
    EXPECT_EQ(Str(ApplyOne(Px(1, 2, 3, 200), Px(5, 6, 7, 80), 37, 128, 0)), Str(Px(1, 2, 3, 80)));
    // Alpha union: 255 - floor(155 x 135 / 255) = 173.
    EXPECT_EQ(ApplyOne(Px(0, 0, 0, 100), Px(0, 0, 0, 120), 12, 256, 256, true).a, 173);
    EXPECT_EQ(ApplyOne(Px(0, 0, 0, 100), Px(0, 0, 0, 120), 12, 256, 256, false).a, 120);
    // Mode 0 at opacity 200 is a plain mix: 100 + ((200 x 100) >> 8) = 178.
    EXPECT_EQ(Str(ApplyOne(Px(100, 0, 0, 9), Px(200, 0, 0, 60), 0, 256, 200)), Str(Px(178, 0, 0, 60)));
}

TEST(PixmapApply, ReverseSubtractSharpensAndThresholds) {
    // 4 S - 3 D at strength 256; the limit of 255 changes nothing.
    EXPECT_EQ(Str(ApplyOne(Px(100, 100, 100, 255), Px(90, 90, 90, 255), 25, 256, 256)), Str(Px(130, 130, 130, 255)));
    // Amount 200 undoes changes of up to 56 levels and reduces larger ones by 56.
    EXPECT_EQ(Str(ApplyOne(Px(100, 100, 100, 255), Px(90, 20, 90, 255), 25, 200, 256)),
              Str(Px(100, 199, 100, 255)));
}

TEST(PixmapApply, BoostModesRunThroughTheMixer) {
    // Opaque pixels at amount 256: the equal power boost of 100 and 0 is 70.
    EXPECT_EQ(Str(ApplyOne(Px(100, 0, 200, 255), Px(0, 100, 100, 255), 31, 256, 256)),
              Str(Px(70, 70, 158, 255)));
    // Amount 128 mixes halfway from the back toward the boost result.
    EXPECT_EQ(ApplyOne(Px(100, 0, 200, 255), Px(0, 100, 100, 255), 31, 128, 256).b, 100 + ((128 * (70 - 100)) >> 8));
}

TEST(PixmapApply, SharpenForm) {
    const XGWorld source = MakeWorld(3, 3, [](int32_t x, int32_t y) { return Px(100 + x, 100, 100, 255 - y); });
    const XGWorld blurred = Solid(3, 3, Px(90, 100, 60, 200));
    // Strength 0 or threshold 0: a copy of the source.
    for (auto [threshold, strength] : {std::pair{0, 200}, std::pair{100, 0}}) {
        XGWorld dst = Solid(3, 3, Px(90, 100, 60, 200));
        PixMapApply apply(source, dst, threshold, strength, 0, nullptr, 0, nullptr);
        EXPECT_TRUE(apply.ApplySharpen());
        EXPECT_EQ(Bytes(dst), Bytes(source));
    }
    // Threshold control 255 (tau 0), strength 256: clamp(4 S - 3 D).
    XGWorld dst = Solid(3, 3, Px(90, 100, 60, 200));
    PixMapApply apply(source, dst, 255, 256, 0, nullptr, 0, nullptr);
    EXPECT_TRUE(apply.ApplySharpen());
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(130, 100, 220, 255)));
    // A rectangle limits the work to its rows and columns.
    XGWorld part = Solid(3, 3, Px(90, 100, 60, 200));
    const Rect rect = MakeRect(1, 1, 2, 3);
    PixMapApply partial(source, part, 255, 256, 0, nullptr, 0, &rect);
    EXPECT_TRUE(partial.ApplySharpen());
    EXPECT_EQ(Str(At(part, 0, 1)), Str(Px(90, 100, 60, 200)));
    EXPECT_EQ(Str(At(part, 1, 0)), Str(Px(90, 100, 60, 200)));
    EXPECT_EQ(Str(At(part, 1, 1)), Str(Px(134, 100, 220, 255)));
}

// Choosers modulate the sharpening per pixel by their maps: where a map is
// 0 the source comes back, where it is full the plain sharpen result.
TEST(PixmapApply, SharpenModulatedByChooserMaps) {
    FakeHost host;
    XGWorld source = MakeWorld(256, 4, [](int32_t x, int32_t) { return Px(x, x, x, 255); });
    const XGWorld blurred = Solid(256, 4, Px(128, 128, 128, 255));
    const int32_t threshold = 255;  // tau 0: every change of the plain sharpen stays
    auto sharpen = [&](int32_t mapUse, PixelChooser* choosers, int32_t count) {
        XGWorld dst = Solid(256, 4, Px(128, 128, 128, 255));
        dst.CopyFrom(blurred);
        PixMapApply apply(source, dst, threshold, 64, mapUse, choosers, count, nullptr);
        EXPECT_TRUE(apply.ApplySharpen());
        return dst;
    };
    const XGWorld plain = sharpen(0, nullptr, 0);
    // Luma levels 10..200: map 0 below 10, 1024 from 200 on.
    for (int32_t mapUse : {0, 1, 2}) {
        SCOPED_TRACE(mapUse);
        PixelChooser levels(false, MakeRangeSettings(1, 10.0f, 200.0f, Pixel32{0, 0, 0, 255}), &source, &host,
                            100.0f);
        const XGWorld out = sharpen(mapUse, &levels, 1);
        EXPECT_EQ(Str(At(out, 2, 1)), Str(At(source, 2, 1)));
        EXPECT_EQ(Str(At(out, 250, 1)), Str(At(plain, 250, 1)));
        EXPECT_NE(Str(At(plain, 2, 1)), Str(At(source, 2, 1)));
    }
    // A chooser that passes everything is not active: the plain result.
    const float p[2] = {1.0f, 1.0f};
    PixelChooser all(false, MakeBoxSettings(1, p, p, 0.0f), &source, &host, 100.0f);
    ASSERT_TRUE(all.PassesAll());
    const XGWorld passed = sharpen(2, &all, 1);
    EXPECT_EQ(Bytes(passed), Bytes(plain));
}

TEST(PixmapApply, ThresholdRowsByMaps) {
    const Pixel u = Px(100, 100, 100, 100);
    // Changes of 40 with tau 0: a full map keeps them, 512 adds 32 to the
    // threshold (40 - 32 = 8 left), an empty map undoes them.
    Pixel p[3] = {Px(140, 60, 100, 100), Px(140, 60, 100, 100), Px(140, 60, 100, 100)};
    const Pixel us[3] = {u, u, u};
    const int32_t map[3] = {1024, 512, 0};
    LimitChangeRowByMap(us, p, 3, 0, map);
    EXPECT_EQ(Str(p[0]), Str(Px(140, 60, 100, 100)));
    EXPECT_EQ(Str(p[1]), Str(Px(108, 92, 100, 100)));
    EXPECT_EQ(Str(p[2]), Str(u));
    // Two maps multiply: 1024 x 512 >> 10 = 512.
    Pixel q[1] = {Px(140, 60, 100, 100)};
    const int32_t m1[1] = {1024};
    const int32_t m2[1] = {512};
    LimitChangeRowByTwoMaps(us, q, 1, 0, m1, m2);
    EXPECT_EQ(Str(q[0]), Str(Px(108, 92, 100, 100)));
    // Sharpening through a full map equals the unmodulated 3k; an empty map leaves D.
    Pixel d[2] = {Px(90, 100, 60, 200), Px(90, 100, 60, 200)};
    const Pixel s[2] = {Px(100, 100, 100, 255), Px(100, 100, 100, 255)};
    const int32_t full[2] = {1024, 0};
    SharpenRowWithMaps(s, d, 2, 256, full, nullptr);
    EXPECT_EQ(Str(d[0]), Str(Px(130, 100, 220, 255)));
    EXPECT_EQ(Str(d[1]), Str(Px(100, 100, 100, 255)));
}

}  // namespace
}  // namespace PixmapApplyTests
