/*
 * Checks how chooser settings are worked out, how a weight map is built from them and how that map
 * mixes two worlds. Parameters go from a KeyFrame through PixelChooserSetup, which yields matte
 * and region settings, into a PixelChooser; several tests skip the key frame and make settings
 * with MakeRangeSettings or MakeBoxSettings. Weights run from 0 (not chosen) to 1024 (fully
 * chosen) and are read from GetOwnMap after BuildMap. The key frame keeps its values within a
 * test, so a later setup also sees what earlier steps wrote.
 */
#include <gtest/gtest.h>

#include "imaging/chooser/PixelChooser.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/XGWorld.h"
#include "params/HostFake.h"
#include "shell/TestEffects.h"

namespace PixelChooserTests {
namespace {

// Equal red, green and blue make the luma equal to the level, so expected weights follow from the
// column number.
Pixel32 Grey(int v) { return Pixel32{uint8_t(v), uint8_t(v), uint8_t(v), 255}; }

// A world whose column x has grey level x (width 256).
void FillRamp(XGWorld& w) {
    for (int32_t y = 0; y < w.GetHeight(); ++y) {
        Pixel* r = w.GetRow(y).row;
        // The mask restarts the ramp at column 256, which matters for the 300 wide world.
        for (int32_t x = 0; x < w.GetWidth(); ++x) r[x] = Grey(x & 255);
    }
}

TEST(PixelChooserSettings, LevelsThresholdAndBoxSettings) {
    const PixelChooserSettings levels = MakeRangeSettings(1, 10.0f, 200.0f, Grey(0));
    // The upper end lies beyond any byte level, so everything above the ramp stays chosen; the
    // ramp is 200 - 10 = 190 wide.
    EXPECT_FLOAT_EQ(levels.low, 10.0f);
    EXPECT_FLOAT_EQ(levels.high, 1448.1547f);
    EXPECT_FLOAT_EQ(levels.softness, 190.0f);
    // Limits given in falling order open the range downwards instead, with the same ramp width.
    const PixelChooserSettings inverted = MakeRangeSettings(1, 200.0f, 10.0f, Grey(0));
    EXPECT_FLOAT_EQ(inverted.low, -1448.1547f);
    EXPECT_FLOAT_EQ(inverted.high, 200.0f);
    EXPECT_FLOAT_EQ(inverted.softness, 190.0f);
    const PixelChooserSettings hue = MakeRangeSettings(7, 100.0f, 200.0f, Grey(0));
    // Type 7 scales byte limits to degrees: 255 x 1.4117647 is 360, so 100 becomes about 141.2.
    EXPECT_FLOAT_EQ(hue.low, 100.0f * 1.4117647f);
    EXPECT_FLOAT_EQ(hue.high, 360.0f);

    // Both corners coincide, so without a blend the box is empty: inside chooses nothing and
    // outside everything. A blend of 2 still needs the real box.
    const float p[2] = {10.0f, 10.0f};
    EXPECT_EQ(MakeBoxSettings(0, p, p, 0.0f).kind, kChooserNothing);
    EXPECT_EQ(MakeBoxSettings(1, p, p, 0.0f).kind, kChooserAll);
    EXPECT_EQ(MakeBoxSettings(1, p, p, 2.0f).kind, kChooserBox);
    // Index 0 is vertical and index 1 horizontal, and both corners count as inside: 10..29 is 20
    // rows, 20..59 is 40 columns. Hence aspect 20 / 40 = 0.5, high 20 / 2 = 10, and low is minus
    // the blend.
    const float a[2] = {10.0f, 20.0f}, b[2] = {29.0f, 59.0f};
    const PixelChooserSettings box = MakeBoxSettings(2, a, b, 3.0f);
    EXPECT_EQ(box.kind, kChooserRadial);
    EXPECT_FLOAT_EQ(box.centreX, 39.5f);
    EXPECT_FLOAT_EQ(box.centreY, 19.5f);
    EXPECT_FLOAT_EQ(box.aspect, 0.5f);
    EXPECT_FLOAT_EQ(box.high, 10.0f);
    EXPECT_FLOAT_EQ(box.low, -3.0f);
    EXPECT_FALSE(box.newStretch);
}

class ChooserSetupTest : public ::testing::Test {
protected:
    // Declared before kf, which holds its address, so that it is built first and destroyed last.
    FakeHost host;
    KeyFrame kf{kTestFilterId, &host};
    XGWorld world{256, 8};
};

TEST_F(ChooserSetupTest, ModeOffChoosesNothingAndWritesTheView) {
    kf.SetValue(kChooserModeId, 0);
    kf.SetValue(kChooserChannelId, 1);
    kf.SetValue(kChooserRegionId, 1);
    PixelChooserSetup off(&host, kf, world);
    EXPECT_FALSE(off.IsActive());
    EXPECT_EQ(off.GetMatteSettings().kind, 0);
    EXPECT_EQ(kf.GetInt(kChooserViewId), 0);
    kf.SetValue(kChooserModeId, 3);
    // Building a setup also writes to the key frame: mode 3 leaves 2 in the view parameter.
    PixelChooserSetup mask(&host, kf, world);
    EXPECT_EQ(kf.GetInt(kChooserViewId), 2);
}

TEST_F(ChooserSetupTest, ThresholdAndRegionReading) {
    kf.SetValue(kChooserModeId, 1);
    kf.SetValue(kChooserChannelId, 1);
    kf.SetValue(kChooserTypeId, 1);
    kf.SetFloat(kChooserThresholdId, 128.0f);
    kf.SetFloat(kChooserThresholdSoftnessId, 0.0f);
    // Inside rectangle reaching beyond every edge by the blend becomes All.
    kf.SetValue(kChooserRegionId, 1);
    kf.SetFloat(kChooserCorner1XId, -0.1f);
    kf.SetFloat(kChooserCorner1YId, -1.0f);
    kf.SetFloat(kChooserCorner2XId, 1.1f);
    kf.SetFloat(kChooserCorner2YId, 2.0f);
    kf.SetFloat(kChooserRegionBlendId, 2.0f);
    PixelChooserSetup setup(&host, kf, world);
    // A softness of 0 is widened to 0.1 so that the ramp keeps some width. Centred on the
    // threshold, it starts at 128 - 0.05 = 127.95.
    EXPECT_NEAR(setup.GetMatteSettings().low, 127.95f, 1e-4f);
    EXPECT_FLOAT_EQ(setup.GetMatteSettings().high, 1448.1547f);
    EXPECT_NEAR(setup.GetMatteSettings().softness, 0.1f, 1e-4f);
    EXPECT_EQ(setup.GetRegionSettings().kind, kChooserAll);
    EXPECT_TRUE(setup.IsActive());

    // Clock wipe with reverse range: angles swap, the upper grows by 360.
    kf.SetValue(kChooserRegionId, 7);
    kf.SetValue(kChooserReverseId, 1);
    kf.SetFloat(kChooserAngleFromId, 90.0f);
    kf.SetFloat(kChooserAngleToId, 270.0f);
    PixelChooserSetup clock(&host, kf, world);
    PixelChooser chooser(false, clock.GetRegionSettings(), &world, &host, 100.0f);
    EXPECT_EQ(chooser.GetKind(), kChooserClock);
    // Adding the turn keeps low below high: 90 + 360 = 450, a half turn starting at 270.
    EXPECT_FLOAT_EQ(chooser.GetSettings().low, 270.0f);
    EXPECT_FLOAT_EQ(chooser.GetSettings().high, 450.0f);
    EXPECT_EQ(chooser.GetRangeMode(), kChooserInside);
}

TEST_F(ChooserSetupTest, LumaLevelsMapAndItsInversion) {
    FillRamp(world);
    PixelChooserSettings s = MakeRangeSettings(1, 10.0f, 200.0f, Grey(0));
    PixelChooser chooser(false, s, &world, &host, 100.0f);
    EXPECT_EQ(chooser.GetRangeMode(), kChooserInside);
    chooser.BuildMap(0, nullptr);
    const int32_t* row = chooser.GetOwnMap()->GetRow(3);
    EXPECT_EQ(row[5], 0);
    EXPECT_EQ(row[10], 0);
    // Level 105 is 95 above low, half of the 190 wide ramp, so the weight is 1024 x 1520 / 3040 =
    // 512.
    EXPECT_EQ(row[105], (95 * 16) * 1024 / (190 * 16));
    EXPECT_EQ(row[200], 1024);
    EXPECT_EQ(row[255], 1024);

    PixelChooser inverted(false, MakeRangeSettings(1, 200.0f, 10.0f, Grey(0)), &world, &host, 100.0f);
    // Here the weight falls from 1024 at level 10 to 0 at level 200.
    EXPECT_EQ(inverted.GetRangeMode(), kChooserBelow);
    inverted.BuildMap(0, nullptr);
    const int32_t* inv = inverted.GetOwnMap()->GetRow(0);
    EXPECT_EQ(inv[10], 1024);
    EXPECT_EQ(inv[200], 0);
    EXPECT_EQ(inv[250], 0);
}

TEST_F(ChooserSetupTest, BandedMapsEqualOneBand) {
    XGWorld big(300, 97);
    FillRamp(big);
    const float a[2] = {20.0f, 40.0f}, b[2] = {70.0f, 250.0f};
    const PixelChooserSettings cases[] = {
        MakeRangeSettings(2, 60.0f, 180.0f, Grey(0)),
        MakeBoxSettings(0, a, b, 6.0f),
        MakeBoxSettings(3, a, b, 6.0f),
    };
    for (const PixelChooserSettings& s : cases) {
        PixelChooser banded(false, s, &big, &host, 70.0f);
        PixelChooser single(false, s, &big, &host, 70.0f);
        // Must be set before BuildMap, since that is where the work is cut into bands.
        single.SetSingleBand(true);
        banded.BuildMap(1, nullptr);
        single.BuildMap(1, nullptr);
        // Both limits are inclusive: the map is compared one row and one column past the 300 x 97
        // world.
        for (int32_t y = 0; y <= 97; ++y)
            for (int32_t x = 0; x <= 300; ++x)
                ASSERT_EQ(banded.GetOwnMap()->GetRow(y)[x], single.GetOwnMap()->GetRow(y)[x]) << y << "," << x;
    }
}

TEST_F(ChooserSetupTest, IntensityZeroMakesEveryWeightFull) {
    FillRamp(world);
    // The last argument is the intensity. At 0 even columns 0 to 10, which weigh 0 at intensity
    // 100, get the full weight.
    PixelChooser chooser(false, MakeRangeSettings(1, 10.0f, 200.0f, Grey(0)), &world, &host, 0.0f);
    chooser.BuildMap(0, nullptr);
    for (int32_t x = 0; x < 256; ++x) ASSERT_EQ(chooser.GetOwnMap()->GetRow(0)[x], 1024);
}

TEST_F(ChooserSetupTest, MaskUnchosenBlendsHalfwayToRed) {
    world.Fill(0xFF204060u);  // r 0x20, g 0x40, b 0x60
    kf.SetValue(kChooserModeId, 3);
    kf.SetFloat(kChooserIntensityId, 100.0f);
    kf.SetValue(kChooserRegionId, 1);  // inside rectangle on one pixel: nothing chosen
    kf.SetFloat(kChooserCorner1XId, 0.5f);
    kf.SetFloat(kChooserCorner1YId, 0.5f);
    kf.SetFloat(kChooserCorner2XId, 0.5f);
    kf.SetFloat(kChooserCorner2YId, 0.5f);
    PixelChooserSetup setup(&host, kf, world);
    FilterPixelChoosers choosers(&host, &world, setup);
    XGWorld out(256, 8);
    choosers.Apply(out);
    const Pixel32 p = out.GetRow(4).row[7];
    // 512 is half of 1024. Red goes from 32 to 32 + (512 x 223 >> 10) = 143, green from 64 to 32
    // and blue from 96 to 48.
    EXPECT_EQ(p.r, 0x20 + ((512 * (255 - 0x20)) >> 10));
    EXPECT_EQ(p.g, 0x40 + ((512 * (0 - 0x40)) >> 10));
    EXPECT_EQ(p.b, 0x60 + ((512 * (0 - 0x60)) >> 10));
    EXPECT_EQ(p.a, 255);
}

TEST_F(ChooserSetupTest, MixWorldsThroughTheMap) {
    FillRamp(world);
    XGWorld rendered(256, 8);
    rendered.Fill(0xFFFFFFFFu);
    PixelChooser chooser(false, MakeRangeSettings(1, 0.0f, 255.0f, Grey(0)), &world, &host, 100.0f);
    // The result lands in the second world and the source keeps its pixels, so the map built
    // afterwards shows the weight the mix used. With w = 401 (100 x 1024 / 255, truncated) the red
    // is 100 + (401 x 155 >> 10) = 160.
    chooser.MixWorlds(world, rendered, 0);
    chooser.BuildMap(0, nullptr);
    const int32_t w = chooser.GetOwnMap()->GetRow(0)[100];
    EXPECT_EQ(rendered.GetRow(0).row[100].r, 100 + ((w * (255 - 100)) >> 10));
    // Kind 99 (nothing chosen) copies the source back.
    const float p[2] = {1.0f, 1.0f};
    PixelChooser empty(false, MakeBoxSettings(0, p, p, 0.0f), &world, &host, 100.0f);
    // Filled with white again, so that a 100 can only have come from the source.
    rendered.Fill(0xFFFFFFFFu);
    empty.MixWorlds(world, rendered, 0);
    EXPECT_EQ(rendered.GetRow(0).row[100].r, 100);
}

}  // namespace
}  // namespace PixelChooserTests
