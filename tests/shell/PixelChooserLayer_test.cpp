/*
 * Checks how pixel chooser settings become key frame entries and then a map that decides where an
 * effect shows. ChooserEffect lets a test set the group values directly; its WriteChooserKeyFrame
 * passes them through TranslateChooserGroup, and ApplyPixelChooser makes or drops the map
 * accordingly. MixChooserResult works from the map that the latest ApplyPixelChooser left, so the
 * two must run in that order. The last two tests cover the layer side: the wrapping of layer
 * times, and checkouts made from a world record without an effect.
 */
#include <gtest/gtest.h>

#include "imaging/chooser/PixelChooser.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "shell/LayerCheckout.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/XGWorld.h"
#include "params/HostFake.h"
#include "effects/framework/PixelChooserLayer.h"
#include "shell/TestEffects.h"

namespace PixelChooserLayerTests {
namespace {

class ChooserLayerTranslation : public ::testing::Test {
protected:
    FakeHost host;
    KeyFrame kf{kTestFilterId, &host};
    ChooserHalfSize half;
};

TEST_F(ChooserLayerTranslation, InsideRectangleBoxByStretch) {
    // The box keeps its centre while one half-size grows by 1.33 at a stretch of 10: the width for
    // a positive value, the height for a negative one. Around x = 0.4 the half-width 0.2 becomes
    // 0.266, giving 0.134 to 0.666; at -10 the half-height 0.1 becomes 0.133 around y = 0.3,
    // giving 0.167 to 0.433.
    struct Case {
        float stretch;
        float box[4];
    } cases[] = {
        {10.0f, {0.134f, 0.2f, 0.666f, 0.4f}},
        {-10.0f, {0.2f, 0.167f, 0.6f, 0.433f}},
        {0.0f, {0.2f, 0.2f, 0.6f, 0.4f}},
    };
    for (const Case& c : cases) {
        ChooserGroupValues v;
        v.engineShape = 1;
        v.point1[0] = 0.2f;
        v.point1[1] = 0.2f;
        v.point2[0] = 0.6f;
        v.point2[1] = 0.4f;
        v.stretch = c.stretch;
        v.blend = 10.0f;
        TranslateChooserGroup(v, 0, nullptr, kf, half);
        EXPECT_NEAR(kf.GetFloat(kChooserCorner1XId), c.box[0], 1e-5f) << c.stretch;
        EXPECT_NEAR(kf.GetFloat(kChooserCorner1YId), c.box[1], 1e-5f) << c.stretch;
        EXPECT_NEAR(kf.GetFloat(kChooserCorner2XId), c.box[2], 1e-5f) << c.stretch;
        EXPECT_NEAR(kf.GetFloat(kChooserCorner2YId), c.box[3], 1e-5f) << c.stretch;
        EXPECT_FLOAT_EQ(kf.GetFloat(kChooserRegionBlendId), 10.0f);
    }
    // Left by the last case, whose stretch is 0: (0.6 - 0.2) / 2 and (0.4 - 0.2) / 2.
    EXPECT_FLOAT_EQ(half.width, 0.2f);
    EXPECT_FLOAT_EQ(half.height, 0.1f);
}

TEST_F(ChooserLayerTranslation, ClockWipeGradientAndLine) {
    ChooserGroupValues v;
    v.engineShape = 7;
    v.from = 25.0f;
    v.to = 75.0f;
    TranslateChooserGroup(v, 0, nullptr, kf, half);
    // From and To are percentages of a full turn here: 25 gives 90 degrees and 75 gives 270.
    EXPECT_FLOAT_EQ(kf.GetFloat(kChooserAngleFromId), 90.0f);
    EXPECT_FLOAT_EQ(kf.GetFloat(kChooserAngleToId), 270.0f);

    ChooserGroupValues g;
    g.engineShape = 8;
    g.hasTo = true;
    g.to = 0.0f;
    TranslateChooserGroup(g, 0, nullptr, kf, half);
    // A distance of 0 still puts the second corner 0.001 away in x, so the gradient keeps a length
    // and a direction.
    EXPECT_FLOAT_EQ(kf.GetFloat(kChooserCorner2XId), 0.5f + 0.001f);
    EXPECT_FLOAT_EQ(kf.GetFloat(kChooserCorner2YId), 0.5f);
    g.engineShape = 9;
    g.stretch = 90.0f;
    TranslateChooserGroup(g, 0, nullptr, kf, half);
    // For this shape the stretch value is an angle. At 90 degrees the second corner lies 100 units
    // along y from 0.5, which makes 100.5.
    EXPECT_NEAR(kf.GetFloat(kChooserCorner2YId), 100.5f, 1e-4f);

    // Option 0x8 leaves the mode out; 0x20 leaves blur and choke out.
    ChooserGroupValues m;
    m.modeItem = 2;
    m.hasBlur = true;
    m.blur = 4.0f;
    // 7 is a marker that the translation of m would replace with 2, so finding it again proves the
    // mode was not written. The key frame is shared by every call in this test, so the blur check
    // also covers the earlier translations.
    kf.SetValue(kChooserModeId, 7);
    TranslateChooserGroup(m, kPCOptionAlwaysApplies | kPCOptionNoBlurChoke, nullptr, kf, half);
    EXPECT_EQ(kf.GetInt(kChooserModeId), 7);
    EXPECT_FALSE(kf.HasEntry(kChooserBlurId));
    TranslateChooserGroup(m, 0, nullptr, kf, half);
    EXPECT_EQ(kf.GetInt(kChooserModeId), 2);
    EXPECT_FLOAT_EQ(kf.GetFloat(kChooserBlurId), 4.0f);
}

TEST(ChooserLayerPresets, ShapeMapping) {
    // The two directions are not inverses of each other. Option 0x100 turns 11 into 10 on the way
    // out but into 12 on the way in; without it 12 goes out as 11, 13 goes out as 0, and both come
    // in as 1.
    struct Case {
        int32_t value;
        uint32_t options;
        int32_t toPreset;
        int32_t fromPreset;
    } cases[] = {
        {5, 0, 5, 5}, {11, 0x100, 10, 12}, {11, 0, 11, 11}, {12, 0, 11, 1}, {13, 0, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapChooserShapeToPreset(c.value, c.options), c.toPreset) << c.value;
        EXPECT_EQ(MapChooserShapeFromPreset(c.value, c.options), c.fromPreset) << c.value;
    }
}

// A chooser effect whose group values come from the test.
class ChooserEffect : public AEPixelChooserFilter {
public:
    explicit ChooserEffect(uint32_t options = 0) : AEPixelChooserFilter(kTestFilterId, options) {}
    const char* GetDisplayName() override { return "KIV Chooser Test"; }
    int32_t GetLimitValue() override { return 9000; }
    int16_t GetParamCount() override { return 0; }
    uint32_t GetOutFlags() override { return 0; }
    int32_t GetAboutText(char*) override { return 0; }
    void BuildControls() override {}
    void WriteChooserKeyFrame(KeyFrame& keyFrame) override {
        ChooserHalfSize h;
        TranslateChooserGroup(values, GetChooserOptions(), nullptr, keyFrame, h);
    }
    ChooserGroupValues values;
};

TEST(ChooserLayerPass, ForcedMapAndFrameLocalMap) {
    FakeHost host;
    XGWorld source(40, 20), output(40, 20);
    source.Fill(0xFF102030u);
    ChooserEffect effect;
    effect.values.modeItem = 1;  // On, shape All, channel None
    // False means that no view was drawn into the output. With the whole frame chosen there is
    // nothing to limit, so a map is made only when the last argument forces one, and it then holds
    // 1024, full effect, up to the last pixel.
    EXPECT_FALSE(effect.ApplyPixelChooser(&host, source, output, false));
    EXPECT_EQ(effect.GetChooserMixMap(), nullptr);
    EXPECT_FALSE(effect.ApplyPixelChooser(&host, source, output, true));
    ASSERT_NE(effect.GetChooserMixMap(), nullptr);
    EXPECT_EQ(effect.GetChooserMixMap()->GetRow(19)[39], 1024);

    // A new output size remakes the map.
    XGWorld bigger(50, 30), src2(50, 30);
    EXPECT_FALSE(effect.ApplyPixelChooser(&host, src2, bigger, true));
    EXPECT_EQ(effect.GetChooserMixMap()->GetWidth(), 50);
    EXPECT_EQ(effect.GetChooserMixMap()->GetHeight(), 30);

    // Off: no map of an earlier frame is mixed through.
    effect.values.modeItem = 0;
    EXPECT_FALSE(effect.ApplyPixelChooser(&host, src2, bigger, true));
    EXPECT_EQ(effect.GetChooserMixMap(), nullptr);
    bigger.Fill(0xFFFFFFFFu);
    // Without a map the mix must leave the output alone, so the white stays instead of giving way
    // to src2.
    effect.MixChooserResult(src2, bigger);
    EXPECT_EQ(bigger.GetRow(3).row[3].r, 255);
}

TEST(ChooserLayerPass, ViewModesDrawAndRegionMapsMix) {
    FakeHost host;
    XGWorld source(40, 20), output(40, 20);
    source.Fill(0xFF102030u);
    ChooserEffect effect;
    effect.values.modeItem = 4;  // View Matte Source
    EXPECT_TRUE(effect.ApplyPixelChooser(&host, source, output, false));
    EXPECT_EQ(output.GetRow(5).row[5].r, 0x10);

    effect.values.modeItem = 1;
    effect.values.engineShape = 1;  // inside rectangle over the left half
    effect.values.point1[0] = 0.0f;
    effect.values.point1[1] = 0.0f;
    // The right edge falls at 0.45 * 40 = 18 pixels. Columns 5 and 35 lie well to either side of
    // it, so they read full 1024 and 0; mixing then keeps the output's 255 at one and brings back
    // the source's 0x10 at the other.
    effect.values.point2[0] = 0.45f;
    effect.values.point2[1] = 1.0f;
    EXPECT_FALSE(effect.ApplyPixelChooser(&host, source, output, false));
    ChannelProcessMap* map = effect.GetChooserMixMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetRow(10)[5], 1024);
    EXPECT_EQ(map->GetRow(10)[35], 0);
    output.Fill(0xFFFFFFFFu);
    effect.MixChooserResult(source, output);
    EXPECT_EQ(output.GetRow(10).row[5].r, 255);
    EXPECT_EQ(output.GetRow(10).row[35].r, 0x10);
}

TEST(LayerCheckoutTime, LoopAndPingPong) {
    // The layer lasts 2.0. Ping-pong has a period of 4, so 3 runs back to 4 - 3 = 1 and 5 starts
    // again at 1. Loop takes the remainder by 2, so 2.5 becomes 0.5, and plain leaves 7 beyond the
    // end.
    struct Case {
        double v;
        int32_t mode;
        double expected;
    } cases[] = {{3.0, kLayerTimePingPong, 1.0}, {5.0, kLayerTimePingPong, 1.0}, {5.0, kLayerTimeLoop, 1.0},
                 {0.5, kLayerTimePingPong, 0.5}, {2.5, kLayerTimeLoop, 0.5},     {7.0, kLayerTimePlain, 7.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(LayerCheckout::WrapLayerTime(c.v, 2.0, c.mode), c.expected);
    LayerWorld sd;
    sd.width = 720;
    sd.height = 486;
    EXPECT_TRUE(LayerCheckout::IsStandardDefinitionSize(sd));
    sd.width = 1920;
    sd.height = 1080;
    EXPECT_FALSE(LayerCheckout::IsStandardDefinitionSize(sd));
}

TEST(LayerCheckoutPresent, ConstantColourAndMissingPixels) {
    LayerCheckout empty;
    EXPECT_FALSE(empty.IsCheckedOut());
    TestLayer layer(8, 4, 0xFF00FF00u);
    const Pixel32 blue{255, 0, 0, 255};
    LayerCheckout colour(nullptr, &layer.world, true, &blue);
    ASSERT_TRUE(colour.IsCheckedOut());
    EXPECT_EQ(colour.GetWorld().GetRow(2).row[3].b, 255);
    EXPECT_EQ(layer.At(3, 2), 0xFF00FF00u);  // the shell's world is untouched
    LayerCheckout view(nullptr, &layer.world, false, nullptr);
    EXPECT_EQ(view.GetWorld().GetRow(1).row[1].g, 255);
    LayerWorld none;
    LayerCheckout missing;
    // A world without pixels is reported through the return value rather than by an exception.
    EXPECT_EQ(missing.Present(&none, nullptr), kLayerNoPixelsErr);
}

}  // namespace
}  // namespace PixelChooserLayerTests
