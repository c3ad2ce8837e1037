// "KIV Composite": the transfer-mode translation, the opacity scale, and
// renders through the shell without a mix layer (the source composited with
// itself).
#include <gtest/gtest.h>

#include "effects/framework/EffectHarness.h"
#include "effects/image/Composite.h"

KIV_BEGIN_DEPTH
namespace CompositeTests {
namespace {

using namespace KIVCompositeFilterNS;

TEST(KIV_SUITE(CompositeOptions), ItemsMapToCompositorModes) {
    const struct {
        int32_t item, code;
        bool ownAlpha;
    } cases[] = {{0, 0, false},   {1, 0, false},   {2, 35, true},   {3, 12, false},  {15, 20, false},
                 {16, 37, true},  {19, 40, true},  {20, 42, true},  {21, 41, true},  {22, 6, false},
                 {28, 13, false}, {29, 29, false}, {34, 34, false}, {35, 0, false}, {-1, 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(CompositeModeCode(c.item), c.code) << c.item;
        EXPECT_EQ(CompositeModeOwnsAlpha(c.item), c.ownAlpha) << c.item;
    }
    // Opacity 255 reaches the compositor as 256; "Behind" moves it to the
    // behind opacity; own-alpha modes force alpha handling 3.
    const ApplyModeOptions behind = CompositeOptions(0, 255.0f, true);
    EXPECT_EQ(behind.amount, 0.0f);
    EXPECT_EQ(behind.fade, 256.0f);
    EXPECT_EQ(behind.channel, 1);
    const ApplyModeOptions add = CompositeOptions(3, 255.0f, false);
    EXPECT_EQ(add.amount, 256.0f);
    EXPECT_EQ(add.levels.mode, 12);
    EXPECT_EQ(add.channel, 0);
    EXPECT_EQ(CompositeOptions(16, 127.5f, false).channel, 3);
    EXPECT_EQ(CompositeOptions(1, 127.5f, false).amount, 128.0f);  // 50 % x 2.565, truncated
}

TEST(KIV_SUITE(CompositeEffect), OpacityZeroGivesTheSourceInEveryMode) {
    const PixWorld src = RampWorld(21, 17);
    for (int32_t item = 0; item < kTransferCount; ++item) {
        CompositeFilter fx;
        EffectHarness h{fx};
        EXPECT_EQ(fx.GetParamCount(), 81);
        h.Set(kTransferModeId, item);
        h.Set(kOpacityId, 0.0);
        PixWorld in(21, 17), out(21, 17);
        in.CopyFrom(src);
        FillWorld(out, PixelRGBA(1, 2, 3, 4));
        ASSERT_EQ(h.Render(in, out), 0) << item;
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 21; ++x) ASSERT_EQ(PixelAt(out, x, y), PixelAt(src, x, y)) << item << " " << x << "," << y;
    }
}

TEST(KIV_SUITE(CompositeEffect), InFrontOfItselfKeepsOpaquePixels) {
    // Without a mix layer the source lies over itself: "In front" at full
    // opacity leaves an opaque frame as it is; "Add" doubles its colours.
    PixWorld src(8, 6);
    FillWorld(src, PixelRGBA(kWhite / 5, kWhite / 4, kWhite / 2, kWhite));
    CompositeFilter fx;
    EffectHarness h{fx};
    h.Set(kTransferModeId, 1);
    PixWorld in(8, 6), out(8, 6);
    in.CopyFrom(src);
    ASSERT_EQ(h.Render(in, out), 0);
    EXPECT_EQ(PixelAt(out, 3, 3), PixelAt(src, 3, 3));
    h.Set(kTransferModeId, 3);
    ASSERT_EQ(h.Render(in, out), 0);
    const Pixel o = PixelAt(out, 3, 3), s = PixelAt(src, 3, 3);
    EXPECT_NEAR(int32_t(o.r), std::min(2 * int32_t(s.r), kWhite), kWhite / 255 + 1);
    EXPECT_NEAR(int32_t(o.b), 2 * int32_t(s.b), kWhite / 255 + 1);
    EXPECT_EQ(o.a, kWhite);
}

}  // namespace
}  // namespace CompositeTests
KIV_END_DEPTH
