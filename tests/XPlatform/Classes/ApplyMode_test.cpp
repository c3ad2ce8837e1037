// The apply-mode compositor and its options at 8 bits.
#include <gtest/gtest.h>

#include "imaging/chooser/PixelChooser.h"
#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "BackEnd/Blend/TransferModes.h"
#include "params/HostFake.h"

namespace ApplyModeTests {
using namespace comptest;

namespace {

// Options as an effect with the apply-mode popup fills them.
ApplyModeOptions PopupOptions(int index, float opacityPercent = 100.0f) {
    // Levels are initialised before the mode and weight are written, so nothing
    // InitApplyModeLevels stores can replace them. Amounts and weights run to 256 for 100 percent,
    // hence the factor 2.56; the cast truncates, so 50 percent gives 128.
    ApplyModeOptions o;
    o.amount = 256.0f;
    o.fade = 0.0f;
    o.channel = 1;
    InitApplyModeLevels(o.levels);
    o.levels.mode = MapApplyMode(index);
    o.levels.modeWeight = int32_t(opacityPercent * 2.56f);
    return o;
}

TEST(ApplyMode, SetFillsTheTransferListOptions) {
    ApplyModeOptions o;
    InitApplyModeLevels(o.levels);
    // The popup index is not the mode number: 5 becomes mode 3 here, 17 becomes 35 and 21 becomes
    // 29. The percentage lands in amount, 50 x 2.56 = 128.
    o.Set(5, 50.0f, 0);
    EXPECT_EQ(o.amount, 128.0f);
    EXPECT_EQ(o.channel, 0);
    EXPECT_EQ(o.levels.mode, 3);
    EXPECT_EQ(o.levels.mode2, 0);
    EXPECT_EQ(o.levels.inWhite, 255.0f);
    EXPECT_EQ(o.levels.outBlack, 16.0f);
    EXPECT_EQ(o.levels.outWhite, 235.0f);
    EXPECT_EQ(o.levels.overVariant, 1);
    // The same object is filled again, so channel and amount must be overwritten: amount goes from
    // 128 back to 256.
    o.Set(17, 100.0f, 1);
    EXPECT_EQ(o.channel, 3);
    EXPECT_EQ(o.levels.mode, 35);
    EXPECT_EQ(o.amount, 256.0f);
    o.Set(18, 100.0f, 1);
    EXPECT_EQ(o.channel, 3);
    EXPECT_EQ(MapApplyMode(21), 29);
}

TEST(ApplyMode, ModesAreNormalised) {
    XGWorld a = Solid(1, 1, Px(0, 0, 0, 255));
    XGWorld b = Solid(1, 1, Px(0, 0, 0, 255));
    XGWorld dst = Solid(1, 1, Px(0, 0, 0, 255));
    ApplyModeOptions o = PopupOptions(0);
    o.levels.mode2 = 5;
    o.levels.modeWeight = 64;
    // With nothing in the first slot, mode 5 moves there from the second and takes the rest of the
    // weight, 256 - 64 = 192. One mode is then left to run.
    ApplyModeCompositor moved(a, b, dst, o);
    EXPECT_EQ(moved.GetOptions().levels.mode, 5);
    EXPECT_EQ(moved.GetOptions().levels.mode2, 0);
    EXPECT_EQ(moved.GetOptions().levels.modeWeight, 192);
    EXPECT_FALSE(moved.HasTwoModes());
    o = PopupOptions(3);
    o.levels.mode2 = 3;
    o.levels.modeWeight = 100;
    // Equal modes merge into one at full weight, so the 100 set above becomes 256.
    ApplyModeCompositor same(a, b, dst, o);
    EXPECT_EQ(same.GetOptions().levels.modeWeight, 256);
    EXPECT_FALSE(same.HasTwoModes());
    o.levels.mode2 = 4;
    ApplyModeCompositor two(a, b, dst, o);
    EXPECT_TRUE(two.HasTwoModes());
    EXPECT_EQ(two.GetOptions().levels.opacity, 256);
}

TEST(ApplyMode, RenderCombinesTheLayerWithTheFrame) {
    XGWorld a = Solid(3, 2, Px(200, 200, 200, 255));
    XGWorld b = Solid(3, 2, Px(100, 0, 255, 255));
    XGWorld dst = Solid(3, 2, Px(0, 0, 0, 0));
    ApplyModeCompositor multiply(a, b, dst, PopupOptions(3));
    multiply.Render(nullptr);
    // Multiply per channel, in b, g, r order: 200 x 100 / 255 = 78, 200 x 0 = 0, and 200 x 255 /
    // 255 = 200.
    EXPECT_EQ(Str(At(dst, 2, 1)), Str(Px(78, 0, 200, 255)));
    // Popup index 26 is 50 50 Mix.
    ApplyModeCompositor mix(a, b, dst, PopupOptions(26));
    mix.Render(nullptr);
    // The average rounds down: (200 + 255) / 2 = 227.5 gives 227.
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(150, 100, 227, 255)));
}

// A pixel chooser keeps the frame where its map is empty and the mix where
// it is full.
TEST(ApplyMode, ChoosersKeepTheFrameOutsideTheirMaps) {
    FakeHost host;
    // A grey ramp whose level equals x, so a column number is also the level the chooser tests
    // against its 10 to 200 range.
    XGWorld a = MakeWorld(256, 2, [](int32_t x, int32_t) { return Px(x, x, x, 255); });
    XGWorld b = Solid(256, 2, Px(100, 0, 255, 255));
    XGWorld plain = Solid(256, 2, Px(0, 0, 0, 0));
    ApplyModeCompositor(a, b, plain, PopupOptions(3)).Render(nullptr);
    PixelChooser levels(false, MakeRangeSettings(1, 10.0f, 200.0f, Pixel32{0, 0, 0, 255}), &a, &host, 100.0f);
    PixelChooser* choosers[1] = {&levels};
    XGWorld chosen = Solid(256, 2, Px(0, 0, 0, 0));
    ApplyModeCompositor(a, b, chosen, PopupOptions(3), 1, choosers).Render(nullptr);
    EXPECT_EQ(Str(At(chosen, 2, 1)), Str(At(a, 2, 1)));
    // Guards the check above: a plain multiply at x = 2 turns blue into 2 x 100 / 255 = 0, so an
    // ignored chooser could not pass.
    EXPECT_NE(Str(At(plain, 2, 1)), Str(At(a, 2, 1)));
    EXPECT_EQ(Str(At(chosen, 250, 1)), Str(At(plain, 250, 1)));
}

TEST(ApplyMode, ChannelChoosesTheAlpha) {
    XGWorld a = Solid(2, 2, Px(200, 200, 200, 90));
    XGWorld b = Solid(2, 2, Px(100, 0, 255, 255));
    XGWorld dst = Solid(2, 2, Px(0, 0, 0, 0));
    ApplyModeOptions o = PopupOptions(1);
    // Channel 0 takes the alpha of a (90) and channel 2 that of b (255); the differing alphas show
    // which input was used.
    o.channel = 0;
    ApplyModeCompositor fromA(a, b, dst, o);
    fromA.Render(nullptr);
    EXPECT_EQ(At(dst, 1, 1).a, 90);
    o.channel = 2;
    ApplyModeCompositor fromB(a, b, dst, o);
    fromB.Render(nullptr);
    EXPECT_EQ(At(dst, 1, 1).a, 255);
}

TEST(ApplyMode, TwoModesIntoAnInputKeepTheInputIntact) {
    XGWorld a = Solid(2, 2, Px(0, 0, 0, 255));
    XGWorld b = Solid(2, 2, Px(200, 200, 200, 255));
    ApplyModeOptions o = PopupOptions(1);
    o.levels.mode2 = 2;
    o.levels.modeWeight = 192;
    // The destination is A itself: lighten 200, darken 0, 3/4 of the first.
    ApplyModeCompositor into(a, b, a, o);
    // A single mode would give 200 below, so the test stops here unless both modes survived
    // normalising.
    ASSERT_TRUE(into.HasTwoModes());
    into.Render(nullptr);
    // 200 x 192 / 256 + 0 x 64 / 256 = 150. If the first mode's result reached a before the second
    // mode read it, darken would see 200 and the sum would be 200.
    EXPECT_EQ(At(a, 0, 0).b, 150);
}

TEST(ApplyMode, FadeLaysTheFrameOverTheFadedLayer) {
    XGWorld a = MakeWorld(2, 1, [](int32_t x, int32_t) { return Px(10, 20, 30, x == 0 ? 255 : 0); });
    XGWorld b = Solid(2, 1, Px(200, 200, 200, 255));
    XGWorld dst = Solid(2, 1, Px(0, 0, 0, 0));
    ApplyModeOptions o = PopupOptions(0);
    // No amount, so the mode adds nothing and the fade alone, 128 of 256, brings in the layer.
    o.amount = 0.0f;
    o.fade = 128.0f;
    ApplyModeCompositor fade(a, b, dst, o);
    fade.Render(nullptr);
    // An opaque frame pixel covers the layer; where the frame is clear the
    // layer shows at half its alpha.
    EXPECT_EQ(Str(At(dst, 0, 0)), Str(Px(10, 20, 30, 255)));
    // The clear frame pixel still stores blue 10, so 200 shows the layer's own colour, which the
    // fade leaves undimmed.
    EXPECT_EQ(At(dst, 1, 0).b, 200);
}

}  // namespace
}  // namespace ApplyModeTests
