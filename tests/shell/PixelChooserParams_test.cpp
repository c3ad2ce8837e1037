// The pixel-chooser group as the host sees it (kinds, items, ranges and
// defaults of its descriptions), the settings popup and step buttons, and the
// UI rules that enable, disable and rename the group's rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effects/framework/FrameTestSupport.h"
#include "effects/framework/ParamRowGroups.h"
#include "shell/controls/PixelChooserControls.h"
#include "effects/framework/PixelChooserLayer.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH
namespace PixelChooserParamsTests {
namespace {

constexpr int32_t kChooserParamsFilterId = 443;

// A chooser layer whose table holds rows 0 and 1 and the chooser group with
// the "Apply PixelChooser" popup.
class ChooserTableEffect : public TableTestEffect<AEPixelChooserFilter> {
public:
    // The base is handed the rows as a pointer and a size, and the descriptions are filed under
    // the same filter id. That shared id is what ties each row to its range and default, so the
    // two uses of kChooserParamsFilterId must stay in step.
    explicit ChooserTableEffect(uint32_t options = 0)
        : TableTestEffect(kChooserParamsFilterId, Group().data(), Group().size(), options) {
        ParamDescriptionOwner owner(kChooserParamsFilterId);
        owner.DescribeOnce([this](ParamDescriptionTable& table) { DescribeParams(table); });
    }
    // Supervision comes after the base has built the controls, because it concerns rows that must
    // already exist. StepButtonsAndSupervisedRows checks its outcome, the 0x40 bit on Shape,
    // Channel and Type.
    void BuildControls() override {
        TableTestEffect::BuildControls();
        SuperviseChooserParams();
    }

private:
    // The function-local static is built on the first call and then shared by the effects of this
    // class. It has to outlive them, since the constructor passes on the address of its data and
    // not the vector.
    static const std::vector<ParamTableRow>& Group() {
        static const std::vector<ParamTableRow> group = kivrows::ChooserGroupRows(kivrows::ChooserRows::kWithApply);
        return group;
    }
};

// Every row of the group but the help button and the mode popup.
const int32_t kGroupRowsButModeAndHelp[] = {
    kPCApplyId,     kPCGroupId,     kPCSettingsId,       kPCPreviousPresetId, kPCNextPresetId, kPCIntensityId,
    kPCGroupEndId,  kPCRegionGroupId, kPCShapeId,        kPCPoint1Id,         kPCPoint2Id,     kPCFromId,
    kPCToId,        kPCScaleId,     kPCStretchId,        kPCBlendId,          kPCReverseId,    kPCShowWidgetId,
    kPCRegionGroupEndId, kPCMatteGroupId, kPCChannelId,  kPCLayerId,          kPCTypeId,       kPCBlackId,
    kPCWhiteId,     kPCSoftnessId,  kPCColorId,          kPCBlurId,           kPCChokeId,      kPCInvertId,
    kPCMatteGroupEndId,
};

struct ChooserParamsTest : ::testing::Test {
    // The DS flag and the host code are set through free functions and are not part of the
    // fixture, so a test could inherit them from the one before. They are reset before Ready, so
    // that the effect is set up under the plain host.
    void SetUp() override {
        SetDSHostFlag(0);
        UseAvxHostCode();
        host.Ready(fx);
    }
    // HostsChangeTheRules leaves the DS flag set, and this puts it back even when a test ends
    // early on a failed ASSERT.
    void TearDown() override {
        SetDSHostFlag(0);
        UseAvxHostCode();
    }
    // Runs the group's rules as a user change of a supervised row would.
    int32_t Supervise(ChooserTableEffect& effect, FrameTestHost& h, bool force = false) {
        h.Prepare(effect, kCmdUpdateParamsUI);
        // Drops what earlier runs queued, so that QueuedState and QueuedName answer for this run
        // alone. Without it a row left alone now could still show the state of the previous case
        // in a loop.
        effect.GetPendingUIChanges().clear();
        // The forced run calls the rules directly, because the handler for a user change has no
        // way to pass the force flag. Both return 0 on success.
        return force ? effect.UpdateChooserParamsUI(true) : effect.HandleUserChangedSupervisorParameter();
    }
    int32_t Supervise(bool force = false) { return Supervise(fx, host, force); }
    // Items count from 0 here, so 0 is Off and 1 is On in the popup's list.
    void Mode(int32_t item) { host.SetPopup(fx, kPCModeId, item); }

    ChooserTableEffect fx;
    FrameTestHost host;
};

// ---------------------------------------------------------------- descriptions and controls

TEST_F(ChooserParamsTest, PopupsReachTheHostWithTheirItemsAndDefaults) {
    struct Case {
        int32_t id;
        int32_t defaultItem;  // 0-based
        int32_t count;
        const char* items;
    };
    const Case cases[] = {
        {kPCModeId, 0, 5, "Off|On|View Chosen Pixels|Mask Unchosen Pixels|View Matte Source"},
        {kPCApplyId, 0, 3, "Post-Effect|Pre-Effect|Both"},
        {kPCShapeId, 0, 11,
         "All|Inside Rectangle|Outside Rectangle|Inside Oval|Outside Oval|Distance to Point|Distance to Edge|"
         "Clock Wipe|Linear Gradient|Distance to Line|Custom"},
        {kPCChannelId, 0, 16,
         "None|Luma|Red|Green |Blue|Alpha |Saturation|Hue |Lightness|RGB Diff|Legacy HSL Diff|Legacy Chroma Diff|"
         "Legacy Hue Diff|HSL Diff|Chroma Diff|Hue Diff"},
        {kPCTypeId, 1, 3, "Levels|Threshold|Range"},
    };
    for (const Case& c : cases) {
        const ParamDef& r = host.Record(fx, c.id);
        EXPECT_EQ(r.paramType, kParamTypePopup) << std::hex << c.id;
        // The host counts popup items from 1 while the case table counts from 0, so Matte Type
        // with default 1, Threshold, must arrive as 2.
        EXPECT_EQ(r.u.popup.defaultItem, c.defaultItem + 1) << std::hex << c.id;
        EXPECT_EQ(r.u.popup.itemCount, c.count) << std::hex << c.id;
        ASSERT_NE(r.u.popup.items, nullptr) << std::hex << c.id;
        // Compares the whole text, including the blanks after Green, Alpha and Hue, so tidying
        // those names would fail here.
        EXPECT_STREQ(r.u.popup.items, c.items);
    }

    // The settings popup starts with its four fixed items.
    const ParamDef& settings = host.Record(fx, kPCSettingsId);
    EXPECT_EQ(settings.paramType, kParamTypePopup);
    EXPECT_EQ(settings.u.popup.defaultItem, 1);
    ASSERT_NE(settings.u.popup.items, nullptr);
    // rfind with position 0 tests for a prefix. The rest of the text is left open because saved
    // settings found in a folder may follow the fixed items.
    EXPECT_EQ(std::string(settings.u.popup.items).rfind("None|Load...|Save...|(-", 0), 0u);
    EXPECT_NE(dynamic_cast<AEPixelChooserSettingPopupControl*>(fx.GetControlById(kPCSettingsId)), nullptr);
}

TEST_F(ChooserParamsTest, ValueRowsReachTheHostWithTheirKindsRangesAndDefaults) {
    struct SliderCase {
        int32_t id;
        float validMin, validMax, sliderMin, sliderMax, value;
    };
    const SliderCase sliders[] = {
        {kPCIntensityId, -10000, 10000, -300, 300, 100}, {kPCFromId, -10000, 10000, -300, 300, -50},
        {kPCToId, -10000, 10000, -300, 300, 30},         {kPCScaleId, 0, 30000, 0, 1000, 100},
        {kPCStretchId, -1000, 1000, -200, 200, 0},       {kPCBlendId, 0, 1000, 0, 200, 10},
        {kPCBlackId, -2000, 2000, -300, 800, 127},       {kPCWhiteId, -2000, 2000, -300, 800, 255},
        {kPCSoftnessId, 0, 2000, 0, 255, 20},            {kPCBlurId, 0, 1000, 0, 50, 0},
        {kPCChokeId, -200, 200, -100, 100, 0},
    };
    for (const SliderCase& c : sliders) {
        const ParamDef& r = host.Record(fx, c.id);
        // An ASSERT rather than an EXPECT, so that the slider part of the record is not read from
        // a row of another kind.
        ASSERT_EQ(r.paramType, kParamTypeFixSlider) << std::hex << c.id;
        const FixSliderValue& s = r.u.slider;
        // Slider values reach the host as 16.16 fixed point: an intensity of 100 arrives as 100 *
        // 65536 = 6553600. The largest limit here, 30000 for Scale, gives 1966080000, which still
        // fits a signed 32-bit number. The tolerance of 1 allows for rounding in the last bit.
        EXPECT_NEAR(s.validMin, c.validMin * 65536, 1) << std::hex << c.id;
        EXPECT_NEAR(s.validMax, c.validMax * 65536, 1) << std::hex << c.id;
        EXPECT_NEAR(s.sliderMin, c.sliderMin * 65536, 1) << std::hex << c.id;
        EXPECT_NEAR(s.sliderMax, c.sliderMax * 65536, 1) << std::hex << c.id;
        EXPECT_NEAR(s.defaultValue, c.value * 65536, 1) << std::hex << c.id;
    }

    // Points: unclamped, defaults in percent of the frame.
    const PointValue& p1 = host.Record(fx, kPCPoint1Id).u.point;
    const PointValue& p2 = host.Record(fx, kPCPoint2Id).u.point;
    EXPECT_EQ(host.Record(fx, kPCPoint1Id).paramType, kParamTypePoint);
    EXPECT_EQ(host.Record(fx, kPCPoint2Id).paramType, kParamTypePoint);
    // The host gets percent in 16.16 fixed point, so 50 arrives as 3276800. The description table
    // keeps the same defaults as fractions, 0.95 for Point 2, as the ChooserDescriptions test
    // shows.
    EXPECT_NEAR(p1.defaultX, 50 * 65536, 1);
    EXPECT_NEAR(p1.defaultY, 50 * 65536, 1);
    EXPECT_NEAR(p2.defaultX, 95 * 65536, 1);
    EXPECT_NEAR(p2.defaultY, 95 * 65536, 1);
    EXPECT_EQ(p1.restrictToFrame, 0);
    EXPECT_EQ(fx.GetParamIndex(kPCPoint1Id + 1), -1);  // the y id belongs to the point's control

    // Colour: opaque black.
    const ParamDef& colour = host.Record(fx, kPCColorId);
    EXPECT_EQ(colour.paramType, kParamTypeColor);
    EXPECT_EQ(colour.u.color.defaultAlpha, 255);
    EXPECT_EQ(colour.u.color.defaultRed, 0);
    EXPECT_EQ(colour.u.color.defaultGreen, 0);
    EXPECT_EQ(colour.u.color.defaultBlue, 0);

    // Checkboxes, buttons, layer and group brackets.
    EXPECT_EQ(host.Record(fx, kPCReverseId).u.checkbox.defaultValue, 0);
    EXPECT_EQ(host.Record(fx, kPCShowWidgetId).u.checkbox.defaultValue, 1);
    EXPECT_EQ(host.Record(fx, kPCInvertId).u.checkbox.defaultValue, 0);
    EXPECT_EQ(host.Record(fx, kPCInvertId).paramType, kParamTypeCheckbox);
    EXPECT_EQ(host.Record(fx, kPCHelpId).paramType, kParamTypeButton);
    EXPECT_EQ(host.Record(fx, kPCLayerId).paramType, kParamTypeLayer);
    for (int32_t id : {int32_t(kPCGroupId), int32_t(kPCRegionGroupId), int32_t(kPCMatteGroupId)})
        EXPECT_EQ(host.Record(fx, id).paramType, kParamTypeGroupStart) << std::hex << id;
    EXPECT_STREQ(host.Record(fx, kPCRegionGroupId).name, "PC Region");
}

TEST_F(ChooserParamsTest, StepButtonsAndSupervisedRows) {
    struct Case {
        int32_t id;
        int32_t step;
    } cases[] = {{kPCPreviousPresetId, 1}, {kPCNextPresetId, 2}};
    for (const Case& c : cases) {
        auto* button = dynamic_cast<AEPixelChooserPresetIncrementButton*>(fx.GetControlById(c.id));
        ASSERT_NE(button, nullptr) << std::hex << c.id;
        // The step is a code for the direction and not a distance: 1 goes back and 2 goes forward.
        // Both buttons act on the settings popup, which is why they share one target id.
        EXPECT_EQ(button->GetStep(), c.step);
        EXPECT_EQ(button->GetTargetId(), kPCSettingsId);
        EXPECT_EQ(button->GetMenuKind(), 4);
        // Carries the "PixelChooser: " prefix in front of the divider text that
        // EnumeratePresetItems puts before the animated settings. StripPrefix removes that same
        // prefix from names.
        EXPECT_STREQ(button->GetAnimatedMarker(), "PixelChooser: ----- Animated -----");
        EXPECT_STREQ(button->GetCurrentName(), "");
        const ParamDef& r = host.Record(fx, c.id);
        EXPECT_EQ(r.paramType, kParamTypeButton);
        EXPECT_NE(r.flags & 0x40, 0);
    }
    // Shape, Channel and Type tell the effect when the user changes them.
    for (int32_t id : {int32_t(kPCShapeId), int32_t(kPCChannelId), int32_t(kPCTypeId)})
        EXPECT_NE(host.Record(fx, id).flags & 0x40, 0) << std::hex << id;
    // Mode is an input to the rules as well, yet its row must not carry the bit that the three
    // rows above have.
    EXPECT_EQ(host.Record(fx, kPCModeId).flags & 0x40, 0);
}

TEST_F(ChooserParamsTest, ModeReadsAsAPopupWithoutComplaint) {
    host.Prepare(fx, kCmdUpdateParamsUI);
    // Capture starts after Prepare, so only output from reading the mode counts. Any line printed
    // by IsChooserOff, IsChooserOn or the popup change makes the final comparison fail.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(fx.IsChooserOff());
    Mode(1);
    EXPECT_FALSE(fx.IsChooserOff());
    EXPECT_TRUE(fx.IsChooserOn());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ChooserParamsTest, WithoutAMatteLayerThePassChoosesFromItsOwnSource) {
    host.Prepare(fx, kCmdRender);
    XGWorld source(8, 4);
    // Comparing addresses shows that the source itself is returned and not a copy of it. The
    // status check adds that a missing matte layer does not count as an error.
    EXPECT_EQ(&fx.GetMatteLayerWorld(source), &source);
    EXPECT_EQ(fx.GetStatus(), 0);
}

TEST(ChooserDescriptions, EarlierDescriptionsStandAndTheCurveGroupIsOptional) {
    ParamDescriptionTable table(false);
    // Stored before the chooser group is described. The group's own default for To is 30, as the
    // slider test shows, so reading 42 afterwards proves that the existing description was kept.
    table.GetDescription(kPCToId) = InitRangedSliderDescription(0, 100, 0, 100, 42, 0, 0);
    DescribeChooserParams(table, false);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kPCToId)), 42.0f);
    EXPECT_EQ(table.GetKind(kPCSettingsId), 26);
    EXPECT_EQ(table.GetKind(kPCPoint1Id), 2);
    // A point takes two neighbouring ids, x at the named id with kind 2 and y at the next one with
    // kind 3. New ids must leave that second slot free.
    EXPECT_EQ(table.GetKind(kPCPoint1Id + 1), 3);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kPCPoint2Id + 1)), 0.95f);
    EXPECT_EQ(table.GetDefaultBits(kPCColorId), 0xFF000000u);
    EXPECT_EQ(table.GetDefaultBits(kPCLayerId), 0xFFFFFFFFu);
    EXPECT_EQ(table.GetKind(kPCPathAId), 22);
    EXPECT_EQ(table.GetKind(kPCPathBId), 22);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kPCSpareSliderId)), 100.0f);
    EXPECT_EQ(table.GetValidMin(kPCUndistortId), -1000.0f);
    EXPECT_EQ(table.GetSliderMax(kPCUndistortId), 300.0f);
    EXPECT_FALSE(table.HasDescription(kPCCurveOnId));

    // The second call runs on the same table. Rows described by the first call stand, so its
    // visible effect is the added curve group, which the check just above found absent.
    DescribeChooserParams(table, true);
    EXPECT_EQ(table.GetKind(kPCCurveGroupId), 44);
    EXPECT_EQ(table.GetKind(kPCCurveGroupEndId), 45);
    EXPECT_EQ(table.GetKind(kPCCurveOnId), 46);
    EXPECT_EQ(table.GetKind(kPCCurveShapeId), 41);
    EXPECT_EQ(table.GetKind(kPCCurveAmountId), 47);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kPCCurveAmountId)), 100.0f);
}

// ---------------------------------------------------------------- settings popup items

TEST(ChooserSettingItems, FolderListing) {
    namespace fs = std::filesystem;
    // The process id keeps parallel runs out of each other's folder, and remove_all clears what an
    // earlier run with the same id may have left behind.
    const fs::path folder = fs::temp_directory_path() / ("kiv_chooser_items_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    std::string text;
    // The folder does not exist yet. That is not a failure: the four fixed items are still
    // returned and counted.
    EXPECT_EQ(EnumeratePresetItems(folder.string(), true, text), 4);
    EXPECT_EQ(text, "None|Load...|Save...|(-");

    fs::create_directories(folder / "sub.qcp");  // a folder is not a setting
    // Names are created out of order to show that the listing is sorted. x.txt has the wrong
    // extension, and bad|name.qcp must be left out because the bar separates items and would split
    // it into two, throwing off the count.
    for (const char* name : {"b.qcp", "a.qsp", "x.txt", "spin.qap", "bad|name.qcp"})
        std::ofstream(folder / name) << "x";
    // Four fixed items, two settings, the divider and one animated setting make 8. The divider
    // counts as an item, so code that maps an item number to a file has to allow for it.
    EXPECT_EQ(EnumeratePresetItems(folder.string(), true, text), 8);
    EXPECT_EQ(text, "None|Load...|Save...|(-|a.qsp|b.qcp|----- Animated -----|spin.qap");
    // Without animated settings the divider goes too, which leaves 6. text still holds the
    // previous listing here, so the exact comparison also shows that it is replaced and not
    // appended to.
    EXPECT_EQ(EnumeratePresetItems(folder.string(), false, text), 6);
    EXPECT_EQ(text, "None|Load...|Save...|(-|a.qsp|b.qcp");
    fs::remove_all(folder);

    EXPECT_EQ(AEPixelChooserSettingPopupControl::StripPrefix("PixelChooser: Soft Oval"), "Soft Oval");
    EXPECT_EQ(AEPixelChooserSettingPopupControl::StripPrefix("Soft Oval"), "Soft Oval");
}

// ---------------------------------------------------------------- UI rules

TEST_F(ChooserParamsTest, RegionRowsFollowTheShape) {
    // Per row: the name it is enabled under, or null where it is disabled.
    struct Case {
        int32_t shape;
        const char* names[9];  // Point 1, Point 2, From, To, Scale, Stretch, Blend, Reverse, Show Widget
    };
    // The same row can change meaning with the shape. For 8, To becomes a distance and Stretch a
    // direction; for 9, Stretch is again the direction. Shapes 2 and 3 have no case of their own.
    const Case cases[] = {
        {0, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
        {1, {"Top-Left", "Bot-Right", nullptr, nullptr, "Scale", "Stretch", "Region Blend", "Reverse Range",
             "Show Shape Widget"}},
        {4, {"Top-Left", "Bot-Right", nullptr, nullptr, "Scale", "Stretch", "Region Blend", "Reverse Range",
             "Show Shape Widget"}},
        {5, {"Center", nullptr, "From ", "To ", "Scale", "Stretch", "Region Blend", "Reverse Range", nullptr}},
        {6, {nullptr, nullptr, "From ", "To ", nullptr, nullptr, "Region Blend", "Reverse Range", nullptr}},
        {7, {"Center", nullptr, "From ", "To ", nullptr, nullptr, "Region Blend", "Reverse Range", nullptr}},
        {8, {"Gradient Start", nullptr, nullptr, "Gradient Distance", nullptr, "Direction", nullptr,
             "Reverse Range", nullptr}},
        {9, {"Line Start", nullptr, "From ", "To ", "Scale", "Direction", "Region Blend", "Reverse Range",
             nullptr}},
        {10, {"Offset", nullptr, "From ", "To ", "Scale", "Stretch", "Region Blend", "Reverse Range", nullptr}},
    };
    // The order must match the columns of Case::names, since the loop pairs the two by position.
    const int32_t ids[9] = {kPCPoint1Id, kPCPoint2Id, kPCFromId,  kPCToId,        kPCScaleId,
                            kPCStretchId, kPCBlendId, kPCReverseId, kPCShowWidgetId};
    // The chooser must be on, or the rules would disable the whole group and every shape would
    // look alike.
    Mode(1);
    for (const Case& c : cases) {
        host.SetPopup(fx, kPCShapeId, c.shape);
        ASSERT_EQ(Supervise(), 0);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(QueuedState(fx, ids[i]), c.names[i] ? 1 : 0) << "shape " << c.shape << " row " << i;
            // The name is compared only for enabled rows; a null entry stands for a disabled row
            // and has no name to compare.
            if (c.names[i]) {
                EXPECT_STREQ(QueuedName(fx, ids[i]), c.names[i]) << "shape " << c.shape;
            }
        }
        EXPECT_EQ(QueuedState(fx, kPCShapeId), 1);
        EXPECT_STREQ(QueuedName(fx, kPCShapeId), "Shape");
        EXPECT_STREQ(QueuedName(fx, kPCSettingsId), "PixelChooser");
        EXPECT_STREQ(QueuedName(fx, kPCPreviousPresetId), "Previous Preset");
        EXPECT_STREQ(QueuedName(fx, kPCIntensityId), "PC Intensity");
        EXPECT_EQ(QueuedState(fx, kPCApplyId), 1);
        EXPECT_EQ(QueuedState(fx, kPCRegionGroupId), 1);
    }
}

TEST_F(ChooserParamsTest, MatteRowsFollowChannelAndType) {
    struct Case {
        int32_t channel, type;
        int32_t colour, black, white, softness, layer;
        const char *blackName, *whiteName;
    };
    // Type decides the levels: 0 uses Black and White, 1 uses Black and Softness, 2 uses all
    // three. Colour comes on for the difference channels 9 and 15 but not for 8, Lightness.
    // Channel 0 overrides the type, so the first case has everything off although its type is
    // Threshold.
    const Case cases[] = {
        {0, 1, 0, 0, 0, 0, 0, "", ""},  // None: only Channel and the brackets
        {1, 0, 0, 1, 1, 0, 1, "Black Level", "White Level"},
        {8, 1, 0, 1, 0, 1, 1, "Threshold", ""},
        {9, 2, 1, 1, 1, 1, 1, "From", "To"},
        {15, 1, 1, 1, 0, 1, 1, "Threshold", ""},
    };
    Mode(1);
    for (const Case& c : cases) {
        host.SetPopup(fx, kPCChannelId, c.channel);
        host.SetPopup(fx, kPCTypeId, c.type);
        ASSERT_EQ(Supervise(), 0);
        EXPECT_EQ(QueuedState(fx, kPCChannelId), 1);
        EXPECT_STREQ(QueuedName(fx, kPCChannelId), "Channel");
        EXPECT_EQ(QueuedState(fx, kPCMatteGroupId), 1);
        EXPECT_EQ(QueuedState(fx, kPCMatteGroupEndId), 1);
        EXPECT_EQ(QueuedState(fx, kPCColorId), c.colour) << c.channel;
        EXPECT_EQ(QueuedState(fx, kPCBlackId), c.black) << c.channel;
        EXPECT_EQ(QueuedState(fx, kPCWhiteId), c.white) << c.channel;
        EXPECT_EQ(QueuedState(fx, kPCSoftnessId), c.softness) << c.channel;
        // These five rows share one column because they follow the channel alone: on for any
        // channel tried here but None, whatever the type.
        for (int32_t id : {int32_t(kPCLayerId), int32_t(kPCTypeId), int32_t(kPCInvertId), int32_t(kPCBlurId),
                           int32_t(kPCChokeId)})
            EXPECT_EQ(QueuedState(fx, id), c.layer) << c.channel << std::hex << " id 0x" << id;
        if (c.black) {
            EXPECT_STREQ(QueuedName(fx, kPCBlackId), c.blackName);
        }
        if (c.white) {
            EXPECT_STREQ(QueuedName(fx, kPCWhiteId), c.whiteName);
        }
        if (c.layer) {
            EXPECT_STREQ(QueuedName(fx, kPCLayerId), "Matte Layer");
            EXPECT_STREQ(QueuedName(fx, kPCTypeId), "Matte Type");
        }
    }

    // Without blur and choke in the group's logic their rows are left alone.
    ChooserTableEffect noBlur(kPCOptionNoBlurChoke);
    FrameTestHost h;
    h.Ready(noBlur);
    h.SetPopup(noBlur, kPCModeId, 1);
    h.SetPopup(noBlur, kPCChannelId, 1);
    ASSERT_EQ(Supervise(noBlur, h), 0);
    // QueuedState gives -1 when nothing was queued for a row, as opposed to 0 for a row that was
    // disabled. Invert is checked next to show that the rest of the matte group was still handled.
    EXPECT_EQ(QueuedState(noBlur, kPCBlurId), -1);
    EXPECT_EQ(QueuedState(noBlur, kPCChokeId), -1);
    EXPECT_EQ(QueuedState(noBlur, kPCInvertId), 1);
}

TEST_F(ChooserParamsTest, ModeOffDisablesTheGroupUnlessForced) {
    Mode(0);
    // Inside Rectangle and RGB Diff would enable many rows if the chooser were on. Setting them
    // first makes sure that the zeros below come from the mode and not from an empty shape or
    // channel.
    host.SetPopup(fx, kPCShapeId, 1);
    host.SetPopup(fx, kPCChannelId, 9);
    ASSERT_EQ(Supervise(), 0);
    for (int32_t id : kGroupRowsButModeAndHelp) EXPECT_EQ(QueuedState(fx, id), 0) << std::hex << "id 0x" << id;
    // Mode and Help are left alone rather than disabled. If Mode were switched off with the rest,
    // the user could not turn the chooser back on.
    EXPECT_EQ(QueuedState(fx, kPCModeId), -1);
    EXPECT_EQ(QueuedState(fx, kPCHelpId), -1);

    // Forced, the rules run as if the chooser were on.
    ASSERT_EQ(Supervise(true), 0);
    EXPECT_EQ(QueuedState(fx, kPCShapeId), 1);
    EXPECT_STREQ(QueuedName(fx, kPCPoint1Id), "Top-Left");
    EXPECT_EQ(QueuedState(fx, kPCColorId), 1);
    EXPECT_EQ(QueuedState(fx, kPCApplyId), 1);

    // The host's third mode keeps the group off and the apply popup off even
    // when forced.
    Mode(1);
    fx.SetHostMode3(true);
    ASSERT_EQ(Supervise(), 0);
    // The mode popup says On at this point, so the disabled Shape row is due to the host's third
    // mode alone.
    EXPECT_EQ(QueuedState(fx, kPCShapeId), 0);
    ASSERT_EQ(Supervise(true), 0);
    EXPECT_EQ(QueuedState(fx, kPCShapeId), 1);
    EXPECT_EQ(QueuedState(fx, kPCApplyId), 0);
    fx.SetHostMode3(false);
}

TEST_F(ChooserParamsTest, HostsChangeTheRules) {
    // On a Premiere host Point 1 is never disabled.
    UpdateHostCode(kPremiereAppId, 13, 0, true);
    ASSERT_TRUE(IsPremiereHost());
    for (int32_t mode : {0, 1}) {
        Mode(mode);
        // Shapes 0 and 6 are ones for which RegionRowsFollowTheShape expects Point 1 to be
        // disabled, so the host makes the difference here.
        for (int32_t shape : {0, 6}) {
            host.SetPopup(fx, kPCShapeId, shape);
            ASSERT_EQ(Supervise(), 0);
            // Not 0 accepts both an enabled row and one left alone at -1. Point 2 is still
            // expected to be disabled, which shows that the exception is limited to Point 1.
            EXPECT_NE(QueuedState(fx, kPCPoint1Id), 0) << mode << " " << shape;
            EXPECT_EQ(QueuedState(fx, kPCPoint2Id), 0) << mode << " " << shape;
        }
    }
    UseAvxHostCode();

    // On the DS host the step buttons stay disabled whatever the mode.
    SetDSHostFlag(1);
    for (int32_t mode : {0, 1}) {
        Mode(mode);
        ASSERT_EQ(Supervise(), 0);
        EXPECT_EQ(QueuedState(fx, kPCPreviousPresetId), 0) << mode;
        EXPECT_EQ(QueuedState(fx, kPCNextPresetId), 0) << mode;
        // The mode number doubles as the expected state, 0 for disabled and 1 for enabled. The
        // settings popup thus still follows the mode while the two step buttons do not.
        EXPECT_EQ(QueuedState(fx, kPCSettingsId), mode) << mode;
    }
}

TEST_F(ChooserParamsTest, NothingIsQueuedWithoutTheSuiteOrTheEffectReference) {
    Mode(1);
    host.in.effectRef = nullptr;
    // A missing effect reference is not an error: the call returns 0 and simply queues nothing,
    // hence the -1 for Shape even though the mode is On.
    EXPECT_EQ(Supervise(), 0);
    EXPECT_EQ(QueuedState(fx, kPCShapeId), -1);
    host.in.effectRef = &host;

    ChooserTableEffect bare;
    // The false argument builds a host without the suite. A fresh effect goes with it, so that
    // nothing obtained from the fixture's host can carry over.
    FrameTestHost noSuite(false);
    noSuite.Ready(bare);
    noSuite.SetPopup(bare, kPCModeId, 1);
    EXPECT_EQ(Supervise(bare, noSuite), 0);
    // Looks at the pending list itself and not at single rows, so a change queued for any row
    // would be noticed.
    EXPECT_TRUE(bare.GetPendingUIChanges().empty());
}

}  // namespace
}  // namespace PixelChooserParamsTests
KIV_END_DEPTH
