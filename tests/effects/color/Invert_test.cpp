// "KIV Invert": the channel items pixel by pixel, the parameter table, and
// whole renders through the shell's commands.
#include <gtest/gtest.h>

#include <functional>

#include <vector>

#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/Invert.h"
#include "effects/framework/FrameTestSupport.h"
#include "effects/framework/ParamRowGroups.h"
#include "overlays/SplitScreen.h"
#include "params/CompareDefaults.h"
#include "shell/AEHost.h"
#include "XPlatform/Toolbox/HostKinds.h"

// Tests the invert effect from the inside out. Single pixels go through the row functions first,
// then whole worlds through RenderInvert, which must agree with them. The parameter table is
// checked next, by position and by id. The remaining tests send commands through a test host,
// whose settings persist from one render to the next within a test, so the order of the Set calls
// matters there.
KIV_BEGIN_DEPTH
namespace InvertTests {
namespace {

using namespace KIVInvertFilterNS;

// The levels are stored as given, without widening, and the arguments are red first although the
// pixel stores blue first.
Pixel Px(int r, int g, int b, int a = 255) { return Pixel{Channel(b), Channel(g), Channel(r), Channel(a)}; }

// Picks the row function for the item and runs it on a row of one pixel; the other tests use this
// result as their reference.
Pixel InvertOne(int32_t item, Pixel p) {
    Pixel out{};
    InvertRowFor(item)(&p, &out, 1);
    return out;
}

std::string Show(const Pixel& p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ", " +
           std::to_string(p.a) + ")";
}

// Separators and an unknown item such as 99 copy the pixel. Items that pass through a colour model
// may miss by a level: inverting red in YIQ gives blue 254, not 255. A grey has hue 0, so
// inverting its saturation turns 128 into the full red (255, 1, 1), which keeps the lightness at
// (255 + 1) / 2 = 128.
TEST(Invert, ChannelItemsGiveTheDocumentedPixels) {
    struct Case {
        int32_t item;
        Pixel in, out;
    };
    const Case cases[] = {
        {kInvertRGB, Px(10, 20, 30, 40), Px(245, 235, 225, 40)},
        {kInvertRGBA, Px(10, 20, 30, 0), Px(245, 235, 225, 255)},
        {kInvertRed, Px(10, 20, 30, 40), Px(245, 20, 30, 40)},
        {kInvertGreen, Px(10, 20, 30, 40), Px(10, 235, 30, 40)},
        {kInvertBlue, Px(10, 20, 30, 40), Px(10, 20, 225, 40)},
        {kInvertAlpha, Px(10, 20, 30, 40), Px(10, 20, 30, 215)},
        {kInvertYIQ, Px(255, 0, 0, 200), Px(0, 255, 254, 200)},
        {kInvertYIQ, Px(0, 0, 0), Px(255, 255, 255)},
        {kInvertYIQ, Px(255, 255, 255), Px(0, 0, 0)},
        {kInvertLuminance, Px(128, 128, 128, 9), Px(127, 127, 127, 9)},
        {kInvertInPhase, Px(255, 255, 255), Px(254, 255, 254)},
        {kInvertInPhase, Px(0, 0, 0), Px(0, 0, 0)},
        {kInvertQuadrature, Px(0, 0, 0, 3), Px(0, 0, 0, 3)},
        {kInvertHLS, Px(0, 0, 0, 7), Px(255, 255, 255, 7)},
        {kInvertHLS, Px(255, 255, 255), Px(0, 0, 0)},
        {kInvertHue, Px(77, 77, 77, 12), Px(77, 77, 77, 12)},
        {kInvertHue, Px(255, 0, 0), Px(0, 255, 255)},
        {kInvertSaturation, Px(128, 128, 128), Px(255, 1, 1)},
        {kInvertLightness, Px(0, 0, 0), Px(255, 255, 255)},
        {kInvertSeparator1, Px(1, 2, 3, 4), Px(1, 2, 3, 4)},
        {kInvertSeparator2, Px(1, 2, 3, 4), Px(1, 2, 3, 4)},
        {99, Px(1, 2, 3, 4), Px(1, 2, 3, 4)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(InvertOne(c.item, c.in)), Show(c.out)) << "item " << c.item << " on " << Show(c.in);
}

// The loss depends on the channel: 100 and 200 each drop by one, while 150 survives.
TEST(Invert, YIQConversionTruncatesOnTheWayBack) {
    Pixel out{};
    RGBToYIQ(Px(100, 150, 200)).ToRGB(out);
    EXPECT_EQ(Show(out), Show(Px(99, 150, 199)));
}

// A ramp that holds every value in each channel across its pixels.
PixWorld Ramp(int32_t width, int32_t height) {
    // Alpha varies along with the colours, so an item that wrongly changes or keeps it shows up.
    PixWorld w(width, height);
    for (int32_t y = 0; y < height; ++y) {
        Pixel* row = w.GetRow(y).row;
        for (int32_t x = 0; x < width; ++x)
            row[x] = Px((x * 7 + y) & 255, (x * 3 + y * 5) & 255, (x + y * 11) & 255, (x * 13 + y) & 255);
    }
    return w;
}

// The 16 items include the two separators, which must render as plain copies.
TEST(Invert, RendererRunsEveryRowAndLeavesAlphaOfTheColourItems) {
    PixWorld source = Ramp(67, 150);
    for (int32_t item = 0; item < 16; ++item) {
        PixWorld output(67, 150);
        // Starting from zero makes a row that the renderer skipped differ from the expected
        // pixels.
        output.Fill(0);
        RenderInvert(nullptr, source, output, item);
        for (int32_t y = 0; y < 150; y += 37) {
            for (int32_t x = 0; x < 67; x += 5) {
                const Pixel s = source.GetRow(y).row[x];
                const Pixel o = output.GetRow(y).row[x];
                EXPECT_EQ(Show(o), Show(InvertOne(item, s))) << item;
                // Alpha is compared with the source directly, because the check above would also
                // pass if the row function itself changed it.
                if (item != kInvertRGBA && item != kInvertAlpha) {
                    EXPECT_EQ(o.a, s.a) << item;
                }
            }
        }
        // The last row is written too.
        EXPECT_EQ(Show(output.GetRow(149).row[66]), Show(InvertOne(item, source.GetRow(149).row[66])));
    }
}

TEST(Invert, TableHoldsTheChannelPopupTheBlendAndTheSharedGroups) {
    // Positions matter as well as ids: the effect's own two rows sit at 8 and 9, one shared run
    // fills 10 to 45 and another 46 to 77, which makes 78 rows in all.
    const std::vector<ParamTableRow>& rows = InvertParamTable();
    ASSERT_EQ(rows.size(), size_t(kInvertParamCount));
    EXPECT_EQ(rows[2].id, 0x9B0005);
    EXPECT_EQ(rows[3].id, 0x9B0001);
    EXPECT_EQ(rows[8].id, kInvertChannelId);
    EXPECT_STREQ(rows[8].name, "Channel");
    // The count includes the two "(-" separator entries, so items after a separator keep their
    // place in the numbering.
    EXPECT_EQ(rows[8].count, 16);
    EXPECT_STREQ(rows[8].items,
                 "RGB|RGBA|Red|Green|Blue|Alpha|(-|HLS|Hue|Lightness|Saturation|(-|YIQ|Luminance|"
                 "In Phase Chrominance|Quadrature Chrominance");
    EXPECT_EQ(rows[9].id, kInvertBlendId);
    EXPECT_STREQ(rows[9].name, "Blend with Original");
    EXPECT_EQ(rows[9].count, 1);
    EXPECT_EQ(rows[10].id, 0x400082);
    EXPECT_EQ(rows[45].id, 0x400829);
    EXPECT_EQ(rows[46].id, 0x610029);
    EXPECT_EQ(rows[77].id, 0x61001A);

    KIVInvertFilter fx;
    EXPECT_EQ(fx.GetParamCount(), 78);
    EXPECT_EQ(fx.ParamIdOfIndex(8), kInvertChannelId);
    // An index one past the end or below zero answers id 0 instead of reading outside the table.
    EXPECT_EQ(fx.ParamIdOfIndex(78), 0);
    EXPECT_EQ(fx.ParamIdOfIndex(-1), 0);
    EXPECT_EQ(fx.GetEffectId(), 181);
    EXPECT_EQ(fx.GetFilterId(), 191);
    EXPECT_STREQ(fx.GetCategory(), "KIV Color Correction");
    // The list of ids has no count; -1 ends it.
    const int32_t* compact = fx.GetCompactViewParamIds();
    EXPECT_EQ(compact[0], kInvertChannelId);
    EXPECT_EQ(compact[1], kInvertBlendId);
    EXPECT_EQ(compact[2], -1);
    EXPECT_EQ(fx.GetOutFlags2(), 0x1000u);
    EXPECT_FALSE(fx.ClearsOutput());
    EXPECT_TRUE(fx.SupportsCompareMode());

    const ParamDescriptionTable& table = GetParamDescriptionTable(kInvertFilterId);
    EXPECT_TRUE(table.IsDescribed());
    EXPECT_EQ(table.GetKind(kInvertChannelId), 18);
    // The stored default counts items from 0, while the host's popup record counts from 1, so the
    // same RGB default appears there as 1.
    EXPECT_EQ(table.GetDefaultBits(kInvertChannelId), 0u);
    EXPECT_EQ(table.GetKind(0x400015), 28);
    // Defaults are kept as raw 32-bit patterns, so a float parameter has to be converted back
    // before it is compared.
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(0x9B0003)), 50.0f);
}

// ---------------------------------------------------------------- through the shell

struct InvertShellTest : ::testing::Test {
    void SetUp() override {
        // The flag lives outside the fixture, so it is cleared here in case an earlier test left
        // it set. A failed assertion in this method keeps the test body from running.
        SetDSHostFlag(0);
        host.Ready(fx);
        ASSERT_EQ(fx.GetStatus(), 0);
    }
    // Renders the source layer into the output layer; answers the status.
    int16_t Render(TestLayer& source, TestLayer& output) {
        // The host gets a pointer to the caller's output world, so both layers must outlive the
        // call. The flags are cleared first, so that what a test reads afterwards comes from this
        // render and not from an earlier one.
        host.SetInput(source.world);
        host.output = &output.world;
        host.out.outFlags = 0;
        return host.Run(fx, kCmdRender);
    }
    KIVInvertFilter fx;
    FrameTestHost host;
};

// The sum may carry from one channel into the next, and being unsigned it wraps at the top; the
// pixels only need to vary, not to have particular values.
void FillRamp(TestLayer& layer) {
    for (int32_t y = 0; y < layer.world.height; ++y)
        for (int32_t x = 0; x < layer.world.width; ++x)
            layer.At(x, y) = 0x01000000u * uint32_t((x * 13 + y) & 255) + 0x010101u * uint32_t((x * 5 + y * 3) & 255) +
                             uint32_t(x & 255);
}

TEST_F(InvertShellTest, ControlsFollowTheTable) {
    ASSERT_EQ(fx.GetParamIndex(kInvertChannelId), 8);
    const ParamDef& channel = host.Record(fx, kInvertChannelId);
    EXPECT_EQ(channel.paramType, kParamTypePopup);
    EXPECT_EQ(channel.u.popup.itemCount, 16);
    EXPECT_EQ(channel.u.popup.defaultItem, 1);
    const ParamDef& blend = host.Record(fx, kInvertBlendId);
    EXPECT_STREQ(blend.name, "Blend with Original");
    // Slider values are 16.16 fixed point, so 100 is stored as 100 << 16.
    EXPECT_EQ(blend.u.slider.sliderMax, 100 << 16);
    EXPECT_EQ(blend.u.slider.defaultValue, 0);
    EXPECT_EQ(fx.GetParamIndex(0x61001A), 77);
}

TEST_F(InvertShellTest, RGBTwiceGivesTheSourceBack) {
    TestLayer source(40, 70), once(40, 70), twice(40, 70);
    FillRamp(source);
    ASSERT_EQ(Render(source, once), 0);
    // For an 8-bit channel 255 - v equals ~v, so the three colour bytes can be checked at once
    // under a mask, with the alpha byte taken from the source.
    EXPECT_EQ(once.At(3, 2), (source.At(3, 2) & 0xFF000000u) | (~source.At(3, 2) & 0x00FFFFFFu));
    ASSERT_EQ(Render(once, twice), 0);
    EXPECT_EQ(twice.pixels, source.pixels);
}

TEST_F(InvertShellTest, BlendWithOriginalMixesTowardsTheSource) {
    TestLayer source(8, 4, 0xFF204080u), output(8, 4);
    // At 100 the inverted result drops out entirely, so the output must equal the source bit for
    // bit.
    host.SetSlider(fx, kInvertBlendId, 100);
    ASSERT_EQ(Render(source, output), 0);
    EXPECT_EQ(output.pixels, source.pixels);

    // 50: src + ((128 × (out − src)) >> 8) per channel, arithmetic shift.
    host.SetSlider(fx, kInvertBlendId, 50);
    // Green goes from 0x40 to 0xBF: 128 x 127 >> 8 is 63, with the half dropped, so the blend
    // gives 0x40 + 63.
    ASSERT_EQ(Render(source, output), 0);
    // red 0x20 -> 0xDF: 0x20 + (128 × 191 >> 8) = 0x20 + 95; blue 0x80 -> 0x7F: 0x80 + (-128 >> 8) = 0x7F.
    EXPECT_EQ(output.At(0, 0), 0xFF000000u | uint32_t(0x20 + 95) << 16 | uint32_t(0x40 + 63) << 8 | 0x7Fu);
}

// The flag tells the host that alpha passed through untouched, so it must stay off for the two
// items that invert alpha. A separator copies the pixel and therefore sets it. On other hosts it
// stays off even for RGB.
TEST_F(InvertShellTest, AlphaUnchangedFlagFollowsTheItemOnDSHosts) {
    TestLayer source(4, 4, 0x80102030u), output(4, 4);
    struct Case {
        int32_t item;
        bool ds;
        bool flag;
    };
    const Case cases[] = {
        {kInvertRGB, true, true},   {kInvertRGBA, true, false}, {kInvertAlpha, true, false},
        {kInvertHLS, true, true},   {kInvertSeparator1, true, true}, {kInvertRGB, false, false},
    };
    for (const Case& c : cases) {
        SetDSHostFlag(c.ds ? 1 : 0);
        // The popup keeps its value in the host, so each case sets the item again before
        // rendering.
        host.SetPopup(fx, kInvertChannelId, c.item);
        ASSERT_EQ(Render(source, output), 0);
        EXPECT_EQ((host.out.outFlags & kOutFlagAlphaUnchanged) != 0, c.flag) << c.item << " ds " << c.ds;
    }
    SetDSHostFlag(0);
}

TEST_F(InvertShellTest, CompareModeWipesBetweenSourceAndResult) {
    // The output starts with a colour that is neither the source nor its inverse, so a pixel left
    // unwritten fails the comparison.
    TestLayer source(10, 3, 0xFF000000u), output(10, 3, 0x12345678u);
    host.SetPopup(fx, int32_t(kCompareModeId), kCompareWipe);
    // 30 percent of 10 columns puts the edge at x = 3: columns 0 to 2 show the black source and 3
    // to 9 the inverted white.
    host.SetSlider(fx, int32_t(kCompareWipeSlideId), 30);
    ASSERT_EQ(Render(source, output), 0);
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(output.At(x, 1), x < 3 ? 0xFF000000u : 0xFFFFFFFFu) << x;

    host.SetPopup(fx, int32_t(kCompareModeId), kCompareSideBySide);
    // At 50 the edge moves to x = 5, so columns 0 to 4 show the source.
    host.SetSlider(fx, int32_t(kCompareWipeSlideId), 50);
    ASSERT_EQ(Render(source, output), 0);
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(output.At(x, 2), x < 5 ? 0xFF000000u : 0xFFFFFFFFu) << x;
}

TEST_F(InvertShellTest, TrackerSettingsRenderThroughTheTrackerLayer) {
    TestLayer source(8, 4, 0xFF102030u), output(8, 4);
    EXPECT_EQ(Render(source, output), 0);
    // This plain render is the reference for the passes at the end, which must give the same
    // pixel.
    const uint32_t inverted = output.At(1, 1);
    // "View Preprocessed Source" shows the tracking source instead of the
    // effect.
    host.SetCheckbox(fx, 0x40082A, false);
    host.SetCheckbox(fx, 0x40004E, true);
    TestLayer preview(8, 4);
    EXPECT_EQ(Render(source, preview), 0);
    EXPECT_EQ(preview.pixels, source.pixels);
    // The preview has to be switched off again, or the renders below would show the source and not
    // the effect.
    host.SetCheckbox(fx, 0x40004E, false);
    // Without a tracker in the sequence data the effect renders as usual.
    for (bool onTheFly : {true, false}) {
        // The two passes pair the checkbox on with popup item 0, and the checkbox off with item 1,
        // so a selected item alone must not stop the render.
        host.SetCheckbox(fx, 0x40082A, onTheFly);
        host.SetPopup(fx, 0x40082F, onTheFly ? 0 : 1);
        TestLayer out(8, 4);
        EXPECT_EQ(Render(source, out), 0);
        EXPECT_EQ(out.At(1, 1), inverted);
    }
}

// GetPopupText fills the string and returns the number of entries in it, which must match the
// count in the host's record.
TEST_F(InvertShellTest, TrackerApplyPopupAndItsTarget) {
    std::string items;
    EXPECT_EQ(fx.GetPopupText(items), 2);
    EXPECT_EQ(items, "None|PixelChooser");
    EXPECT_EQ(host.Record(fx, 0x40082F).u.popup.itemCount, 2);
    // The effect is prepared for a render because GetTrackerParamId is called directly here,
    // outside a command.
    host.Prepare(fx, kCmdRender);
    EXPECT_EQ(fx.GetTrackerParamId(0), 0);
    host.SetPopup(fx, 0x40082F, 1);
    // Choosing the second entry gives slot 0 a target, and the change is seen without preparing
    // again. Slot 1 has no target and answers 0, the same answer slot 0 gives for "None".
    EXPECT_EQ(fx.GetTrackerParamId(0), 0x610005);
    EXPECT_EQ(fx.GetTrackerParamId(1), 0);
}

}  // namespace
}  // namespace InvertTests
KIV_END_DEPTH
