// The colour-correction effects as the shell sees them: their tables (own
// rows, counts, descriptions) and whole renders through the shell's
// commands where an effect's flow or controls differ from the frame's.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BackEnd/Blend/LimitedDifference.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/BrightnessContrast.h"
#include "effects/color/ColorBalance.h"
#include "effects/color/ColorOffset.h"
#include "effects/color/DifferenceBlend.h"
#include "effects/color/GammaPedestalGain.h"
#include "effects/color/ReplaceColor.h"
#include "effects/color/Threshold.h"
#include "effects/color/Tint.h"
#include "effects/color/Toner.h"
#include "effects/framework/FrameTestSupport.h"
#include "XPlatform/Toolbox/HostKinds.h"

// Checks the colour effects from outside, first as parameter tables and then as running filters.
// The table tests build each filter and compare its ids, row counts, selected rows and default
// values with fixed expectations. The shell tests put a filter and a test host together in
// ShellRun, change controls through the host, render small uniform layers and read back pixels and
// output flags. Settings stay in the filter between renders, so later steps of a test build on
// earlier ones. One test skips the host and calls the limited mix directly on single pixels.
KIV_BEGIN_DEPTH
namespace ColorEffectsTests {
namespace {

// ---------------------------------------------------------------- tables

struct OwnRow {
    // Zero-based position in the filter's whole parameter table, shared groups included, so adding
    // a row ahead of it moves this number.
    int32_t index;
    int32_t id;
    const char* name;
    uint32_t flags;
    const char* items;  // popups only
};

// One filter's expected table. The factory lets a single loop build filters of unrelated classes,
// and the own rows need not be complete, because rowCount catches an added or dropped row that is
// not listed.
struct TableCase {
    std::function<std::unique_ptr<KIVEffectFilter>()> make;
    int32_t effectId;
    int32_t filterId;
    int32_t rowCount;
    std::vector<OwnRow> own;
};

// Wraps the construction of one filter class in a function without arguments. Each call gives a
// new filter owned by the caller.
template <class Filter>
std::function<std::unique_ptr<KIVEffectFilter>()> Maker() {
    return [] { return std::unique_ptr<KIVEffectFilter>(new Filter()); };
}

TEST(ColorEffectTables, OwnRowsStandBetweenTheSharedGroups) {
    const char* const applyModes = kivcolor::kApplyModeItems;
    // The effects' own rows start at index 8 in each case. Some lists leave rows out: Color Offset
    // names 8, 10, 11 and 12, so row 9 is covered by the total of 148 alone.
    const TableCase cases[] = {
        {Maker<BrightnessContrastFilterNS::BrightnessContrastFilter>(), 200, 209, 79,
         {{8, 0x950001, "Brightness", 0x20, nullptr},
          {9, 0x950002, "Contrast", 0x20, nullptr},
          {10, 116, "Mix with Original", 0x20, nullptr}}},
        {Maker<ColorBalanceHLSFilterNS::ColorBalanceHLSFilter>(), 201, 210, 80,
         {{8, 0x950001, "Hue", 0x20, nullptr},
          {9, 0x950002, "Lightness", 0x20, nullptr},
          {10, 0x950003, "Saturation", 0x20, nullptr},
          {11, 116, "Mix with Original", 0x20, nullptr}}},
        {Maker<ColorBalanceRGBFilterNS::ColorBalanceRGBFilter>(), 202, 211, 80,
         {{8, 0x950001, "Red", 0x20, nullptr}, {10, 0x950003, "Blue", 0x20, nullptr}, {11, 116, "Mix with Original", 0x20, nullptr}}},
        // With the beat-reactor group (67 rows) at the end.
        {Maker<ColorOffsetFilterNS::ColorOffsetFilter>(), 203, 212, 148,
         {{8, 0x950001, "Red Offset", 0x20, nullptr},
          {10, 0x950003, "Blue Offset", 0x20, nullptr},
          {11, 0x950004, "Overflow Behavior", 0x20, "Wrap|Solarize|Polarize"},
          {12, 116, "Mix with Original", 0x20, nullptr}}},
        {Maker<GammaPedestalGainFilterNS::GammaPedestalGainFilter>(), 199, 208, 88,
         {{8, 0x950001, "Black Stretch", 0x20, nullptr},
          {9, 0x950002, "All Follow Red", 0x40, nullptr},
          {10, 0x950003, "Red Gamma", 0x20, nullptr},
          {18, 0x95000B, "Blue Gain", 0x20, nullptr},
          {19, 116, "Mix with Original", 0x20, nullptr}}},
        {Maker<LimitBlendFilterNS::LimitBlendFilter>(), 302, 323, 84,
         {{8, 0x790038, "Blend Layer", 0x20, nullptr},
          {9, 0x790035, "Blend Limit", 0x20, nullptr},
          {11, 0x790037, "Blend Mode", 0x20, "RGB Independent|RGB Combined"},
          {12, 0x790039, "Blend Order", 0x20, "Blend over Source|Source over Blend"},
          {13, 0x840027, "Apply Mode", 0x20, applyModes},
          {14, 0x840028, "Apply Mix", 0x20, nullptr},
          {15, 116, "Mix with Original", 0x20, nullptr}}},
        {Maker<ThresholdFilterNS::ThresholdFilter>(), 178, 188, 84,
         {{8, 0x7C0001, "Threshold", 0x20, nullptr},
          {9, 0x7C0006, "Softness", 0x20, nullptr},
          {10, 0x7C0007, "Clamp Softness", 0x20, nullptr},
          {11, 0x7C0008, "Threshold", 0x20, "Luminance|Lightness|Saturation|R|G|B|RGB Channels|Alpha|Alpha Channel"},
          {12, 0x7C0009, "Invert", 0x20, nullptr},
          {13, 0x840027, "Apply Mode", 0x20, applyModes},
          {15, 116, "Mix with Original", 0x20, nullptr}}},
        {Maker<ThresholdRGBFilterNS::ThresholdRGBFilter>(), 179, 189, 155,
         {{8, 0x7C0002, "Lock Thresholds", 0x20, nullptr},
          {11, 0x7C0005, "Blue Threshold", 0x20, nullptr},
          {16, 0x7C000C, "Invert Blue Channel", 0x20, nullptr},
          {17, 0x840027, "Apply Mode", 0x20, applyModes},
          {19, 116, "Mix with Original", 0x20, nullptr}}},
        {Maker<ReplaceColorFilterNS::ReplaceColorFilter>(), 204, 213, 88,
         {{8, 0x950001, "View", 0x20, "Corrected Layer|Color Correction Mask"},
          {9, 0x950003, "Source-Key Color", 0x20, nullptr},
          {14, 0x950008, "Invert Selection", 0x20, nullptr},
          {15, 0x950002, "Key Selection", 0x20, nullptr},
          {16, 0x950009, "Hue Transform", 0x20, nullptr},
          {18, 0x95000B, "Saturation Transform", 0x20, nullptr},
          {19, 116, "Mix with Original", 0x20, nullptr}}},
        {Maker<TintFilterNS::TintFilter>(), 205, 214, 79,
         {{8, 0x950001, "Map Black to", 0x20, nullptr},
          {9, 0x950002, "Map White to", 0x20, nullptr},
          {10, 0x950003, "Tint Amount", 0x20, nullptr},
          {11, 0x400082, "Motion Tracker Help", 0x1000, nullptr}}},
        {Maker<TonerFilterNS::TonerFilter>(), 206, 215, 80,
         {{8, 0x950001, "Highlights", 0x20, nullptr},
          {10, 0x950003, "Shadows", 0x20, nullptr},
          {11, 0x950004, "Mix with Original", 0x20, nullptr},
          {12, 0x400082, "Motion Tracker Help", 0x1000, nullptr}}},
    };
    for (const TableCase& c : cases) {
        const std::unique_ptr<KIVEffectFilter> fx = c.make();
        SCOPED_TRACE(fx->GetDisplayName());
        EXPECT_EQ(fx->GetEffectId(), c.effectId);
        EXPECT_EQ(fx->GetFilterId(), c.filterId);
        const std::vector<ParamTableRow>& rows = fx->GetParamTable();
        // This has to stop the test on a mismatch, since the checks below index the rows by the
        // expected count.
        ASSERT_EQ(int32_t(rows.size()), c.rowCount);
        EXPECT_EQ(fx->GetParamCount(), c.rowCount);
        EXPECT_EQ(rows[2].id, 0x9B0005);  // the compare group opens every table
        // The chooser group closes it, or the reactor group after it.
        EXPECT_EQ(rows[c.rowCount - 1].id, fx->HasAudioReactor() ? 3005 : 0x61001A);
        // The reactor's 67 rows fill the end of the table, so the chooser group's last row sits at
        // rowCount - 68. For Color Offset that is 148 - 68 = 80, with the reactor in rows 81 to
        // 147.
        if (fx->HasAudioReactor()) {
            EXPECT_EQ(rows[c.rowCount - 68].id, 0x61001A);
        }
        // The index one past the last row must give id 0 and not fail.
        EXPECT_EQ(fx->ParamIdOfIndex(c.rowCount), 0);
        for (const OwnRow& r : c.own) {
            SCOPED_TRACE(r.name);
            // Guards the element access below against an expected index outside the table.
            ASSERT_LT(r.index, c.rowCount);
            const ParamTableRow& row = rows[size_t(r.index)];
            EXPECT_EQ(row.id, r.id);
            EXPECT_STREQ(row.name, r.name);
            EXPECT_EQ(row.flags, r.flags);
            // A null items entry means that the text is not compared; it does not assert that the
            // row has none.
            if (r.items) {
                EXPECT_STREQ(row.items, r.items);
            }
        }
        // The handle switch is described without a row.
        const ParamDescriptionTable& table = GetParamDescriptionTable(c.filterId);
        EXPECT_TRUE(table.HasDescription(kivcolor::kHandlesSwitchId));
        // -1 is the answer for an id that has no row, so this id can be found in the descriptions
        // but not by position.
        EXPECT_EQ(fx->GetParamIndex(kivcolor::kHandlesSwitchId), -1);
    }
}

TEST(ColorEffectTables, DescriptionsCarryTheDefaults) {
    // The descriptions below are fetched by filter id, not through these objects. The filters are
    // constructed first and live until the end of the test; their ids are the ones listed in the
    // table cases above.
    ColorOffsetFilterNS::ColorOffsetFilter offset;
    GammaPedestalGainFilterNS::GammaPedestalGainFilter gpg;
    ThresholdFilterNS::ThresholdFilter threshold;
    ReplaceColorFilterNS::ReplaceColorFilter replace;
    TonerFilterNS::TonerFilter toner;
    LimitBlendFilterNS::LimitBlendFilter blend;
    const ParamDescriptionTable& co = GetParamDescriptionTable(212);
    EXPECT_EQ(co.GetDefaultBits(0x950004), 1u);  // "Solarize"
    const ParamDescriptionTable& g = GetParamDescriptionTable(208);
    // Defaults are kept as raw 32-bit patterns. Slider values must be turned back into floats
    // before comparing, while popup indices, checkboxes and colours are compared as integers.
    EXPECT_EQ(ParamBitsFloat(g.GetDefaultBits(0x950001)), 1.0f);
    EXPECT_EQ(g.GetDefaultBits(0x950002), 1u);
    EXPECT_EQ(ParamBitsFloat(g.GetDefaultBits(0x950005)), 1.0f);
    const ParamDescriptionTable& t = GetParamDescriptionTable(188);
    EXPECT_EQ(ParamBitsFloat(t.GetDefaultBits(0x7C0001)), 50.0f);
    EXPECT_EQ(ParamBitsFloat(t.GetDefaultBits(0x7C0006)), 10.0f);
    EXPECT_EQ(t.GetDefaultBits(0x7C0007), 1u);
    EXPECT_EQ(ParamBitsFloat(t.GetDefaultBits(0x840028)), 100.0f);
    const ParamDescriptionTable& r = GetParamDescriptionTable(213);
    EXPECT_EQ(r.GetDefaultBits(0x950003), 0xFF00FF00u);
    EXPECT_EQ(ParamBitsFloat(r.GetDefaultBits(0x950007)), 50.0f);
    const ParamDescriptionTable& tn = GetParamDescriptionTable(215);
    // Packed as alpha, red, green, blue: 0x7F, 0x64 and 0x46 are 127, 100 and 70, the colour that
    // middle grey takes in the Toner render test below.
    EXPECT_EQ(tn.GetDefaultBits(0x950002), 0xFF7F6446u);
    EXPECT_EQ(tn.GetKind(0x950004), 39);
    const ParamDescriptionTable& b = GetParamDescriptionTable(323);
    EXPECT_EQ(ParamBitsFloat(b.GetDefaultBits(0x790035)), 15.0f);
    EXPECT_EQ(b.GetDefaultBits(0x790037), 1u);
    EXPECT_EQ(b.GetDefaultBits(0x790072), 1u);
}

// ---------------------------------------------------------------- through the shell

template <class Filter>
struct ShellRun {
    // Turns the host flag off before the filter is made ready, so a run starts from the same state
    // even if an earlier test stopped with the flag on. A test that needs the flag sets it after
    // constructing this object.
    ShellRun() {
        SetDSHostFlag(0);
        host.Ready(fx);
    }
    // Connects both layers anew on each call, so one run can render to several outputs. The host
    // keeps a pointer to the output world, which must therefore outlive the render. The flags are
    // cleared first, so those read afterwards come from this render and not from the one before.
    // The tests expect 0 as the result.
    int16_t Render(TestLayer& source, TestLayer& output) {
        host.SetInput(source.world);
        host.output = &output.world;
        host.out.outFlags = 0;
        return host.Run(fx, kCmdRender);
    }
    Filter fx;
    FrameTestHost host;
};

// Packs a pixel as 0xAARRGGBB, the layout the layers are compared in. The arguments are not
// masked, so each must lie within 0 to 255 or it would spill into its neighbour.
uint32_t Word(int a, int r, int g, int b) { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

TEST(ColorEffectShell, BrightnessContrastDefaultsLowerTheUpperHalfAndKeepAlpha) {
    ShellRun<BrightnessContrastFilterNS::BrightnessContrastFilter> run;
    TestLayer source(5, 3, Word(77, 128, 127, 255)), output(5, 3);
    SetDSHostFlag(1);
    ASSERT_EQ(run.Render(source, output), 0);
    SetDSHostFlag(0);
    // Red 128 and blue 255 each drop by one, green 127 is below the affected half and stays, and
    // alpha 77 is untouched. The pixel read is the last one of the 5 by 3 layer, so the render
    // must reach the final row and column.
    EXPECT_EQ(output.At(4, 2), Word(77, 127, 127, 254));
    EXPECT_NE(run.host.out.outFlags & kOutFlagAlphaUnchanged, 0u);
}

TEST(ColorEffectShell, StoredValuesOutsideThePopupsCopyTheSource) {
    {
        ShellRun<ThresholdFilterNS::ThresholdFilter> run;
        TestLayer source(4, 2, Word(90, 10, 200, 30)), output(4, 2);
        // The mode popup has nine entries, 0 to 8, so 9 is the first value past its end.
        run.host.SetPopup(run.fx, ThresholdFilterNS::kModeId, 9);
        ASSERT_EQ(run.Render(source, output), 0);
        EXPECT_EQ(output.pixels, source.pixels);
    }
    {
        ShellRun<ColorOffsetFilterNS::ColorOffsetFilter> run;
        TestLayer source(4, 2, Word(90, 200, 0, 30)), output(4, 2);
        run.host.SetSlider(run.fx, ColorOffsetFilterNS::kRedOffsetId, 90);
        // The popup's entries are 0 to 2. The red offset is set beforehand so that an effect which
        // ran anyway would change the pixels and fail the comparison.
        run.host.SetPopup(run.fx, ColorOffsetFilterNS::kOverflowId, 3);
        ASSERT_EQ(run.Render(source, output), 0);
        EXPECT_EQ(output.pixels, source.pixels);
        run.host.SetPopup(run.fx, ColorOffsetFilterNS::kOverflowId, 0);
        ASSERT_EQ(run.Render(source, output), 0);
        // Entry 0 is "Wrap". Red moves by 64 levels and passes the top: 200 + 64 = 264, less 256
        // gives 8. Green and blue keep their values because only the red slider was moved.
        EXPECT_EQ(output.At(0, 0), Word(90, 8, 0, 30));
    }
}

TEST(ColorEffectShell, ThresholdAlphaModesAndTheAlphaFlag) {
    ShellRun<ThresholdFilterNS::ThresholdFilter> run;
    TestLayer source(3, 2, Word(200, 10, 20, 30)), output(3, 2);
    run.host.SetSlider(run.fx, ThresholdFilterNS::kSoftnessId, 0);
    SetDSHostFlag(1);
    run.host.SetPopup(run.fx, ThresholdFilterNS::kModeId, kThresholdAlpha);
    ASSERT_EQ(run.Render(source, output), 0);
    // Alpha 200 lies above the default threshold of 50 percent, and this mode writes the result to
    // all four channels. Alpha changes from 200 to 255, so the unchanged flag must be clear.
    EXPECT_EQ(output.At(1, 1), Word(255, 255, 255, 255));
    EXPECT_EQ(run.host.out.outFlags & kOutFlagAlphaUnchanged, 0u);
    run.host.SetPopup(run.fx, ThresholdFilterNS::kModeId, kThresholdAlphaChannel);
    run.host.SetCheckbox(run.fx, ThresholdFilterNS::kInvertId, true);
    ASSERT_EQ(run.Render(source, output), 0);
    // This mode writes alpha alone. The 200 passes the threshold, inversion turns the result into
    // 0, and the colours stay as they were.
    EXPECT_EQ(output.At(1, 1), Word(0, 10, 20, 30));
    run.host.SetPopup(run.fx, ThresholdFilterNS::kModeId, kThresholdLuminance);
    ASSERT_EQ(run.Render(source, output), 0);
    // Inversion is still on from the previous step. The dark colour falls below the threshold and
    // so comes out white, while alpha keeps its 200 and the flag is set again.
    EXPECT_EQ(output.At(1, 1), Word(200, 255, 255, 255));
    EXPECT_NE(run.host.out.outFlags & kOutFlagAlphaUnchanged, 0u);
    SetDSHostFlag(0);
}

TEST(ColorEffectShell, ThresholdApplyModeRecombinesWithTheSource) {
    ShellRun<ThresholdFilterNS::ThresholdFilter> run;
    TestLayer source(3, 2, Word(255, 200, 10, 20)), normal(3, 2), output(3, 2);
    run.host.SetSlider(run.fx, ThresholdFilterNS::kSoftnessId, 0);
    ASSERT_EQ(run.Render(source, normal), 0);
    EXPECT_EQ(normal.At(0, 0), Word(255, 0, 0, 0));  // luminance 68
    // "Lighten" at full mix: the lighter of the threshold result and the source.
    run.host.SetPopup(run.fx, kivcolor::kApplyModeId, 1);
    ASSERT_EQ(run.Render(source, output), 0);
    EXPECT_EQ(output.At(2, 1), Word(255, 200, 10, 20));
    // "Apply Mix" 0 turns any mode into "Normal".
    run.host.SetSlider(run.fx, kivcolor::kApplyMixId, 0);
    ASSERT_EQ(run.Render(source, output), 0);
    EXPECT_EQ(output.pixels, normal.pixels);
    // The weight counts in 256ths, so 100 percent is 256 and not 255, and half is exactly 128.
    EXPECT_EQ(kivcolor::ApplyMixWeight(100), 256);
    EXPECT_EQ(kivcolor::ApplyMixWeight(50), 128);
}

TEST(ColorEffectShell, ThresholdRGBLockUsesTheRedThresholdForAllThree) {
    ShellRun<ThresholdRGBFilterNS::ThresholdRGBFilter> run;
    TestLayer source(2, 2, Word(255, 100, 100, 100)), output(2, 2);
    run.host.SetSlider(run.fx, ThresholdRGBFilterNS::kRedThresholdId, 20);
    run.host.SetSlider(run.fx, ThresholdRGBFilterNS::kBlueThresholdId, 80);
    run.host.SetSlider(run.fx, ThresholdRGBFilterNS::kSoftnessId, 0);
    ASSERT_EQ(run.Render(source, output), 0);
    // Level 100 is about 39 percent of 255: above red's threshold of 20 and below blue's 80. Green
    // is left at its default threshold and also comes out 0.
    EXPECT_EQ(output.At(0, 0), Word(255, 255, 0, 0));
    run.host.SetCheckbox(run.fx, ThresholdRGBFilterNS::kLockThresholdsId, true);
    ASSERT_EQ(run.Render(source, output), 0);
    // With the lock on, red's 20 applies to all three channels, so the 39 percent grey passes
    // everywhere and blue's own 80 no longer counts.
    EXPECT_EQ(output.At(0, 0), Word(255, 255, 255, 255));
    run.host.SetCheckbox(run.fx, ThresholdRGBFilterNS::kInvertGreenId, true);
    ASSERT_EQ(run.Render(source, output), 0);
    // The lock shares the threshold but not the inversion: green alone turns from 255 to 0.
    EXPECT_EQ(output.At(0, 0), Word(255, 255, 0, 255));
}

TEST(ColorEffectShell, ControlsFollowTheirSwitches) {
    {
        ShellRun<GammaPedestalGainFilterNS::GammaPedestalGainFilter> run;
        // The handler is called directly and not through host.Run, so the host must prepare the
        // filter for this command first.
        run.host.Prepare(run.fx, kCmdUserChangedParam);
        run.fx.HandleUserChangedSupervisorParameter();
        // "All Follow Red" is on by default, so the green and blue controls are switched off,
        // which reads as 0. The red ones keep working, and -1 shows that no state was queued for
        // them.
        EXPECT_EQ(QueuedState(run.fx, GammaPedestalGainFilterNS::kGreenGammaId), 0);
        EXPECT_EQ(QueuedState(run.fx, GammaPedestalGainFilterNS::kBlueGainId), 0);
        EXPECT_EQ(QueuedState(run.fx, GammaPedestalGainFilterNS::kRedGammaId), -1);
        run.host.SetCheckbox(run.fx, GammaPedestalGainFilterNS::kAllFollowRedId, false);
        run.fx.HandleUserChangedSupervisorParameter();
        // Clearing the checkbox and calling the handler again must queue the opposite state, 1,
        // for the same control.
        EXPECT_EQ(QueuedState(run.fx, GammaPedestalGainFilterNS::kGreenGammaId), 1);
    }
    {
        ShellRun<ReplaceColorFilterNS::ReplaceColorFilter> run;
        // Entry 1 is "Color Correction Mask". In that view the transform and key selection
        // controls are switched off, while the hue tolerance gets no queued change.
        run.host.SetPopup(run.fx, ReplaceColorFilterNS::kViewId, 1);
        run.host.Prepare(run.fx, kCmdUserChangedParam);
        run.fx.HandleUserChangedSupervisorParameter();
        EXPECT_EQ(QueuedState(run.fx, ReplaceColorFilterNS::kHueTransformId), 0);
        EXPECT_EQ(QueuedState(run.fx, ReplaceColorFilterNS::kKeySelectionId), 0);
        EXPECT_EQ(QueuedState(run.fx, ReplaceColorFilterNS::kHueToleranceId), -1);
    }
    {
        ShellRun<ThresholdRGBFilterNS::ThresholdRGBFilter> run;
        run.host.SetCheckbox(run.fx, ThresholdRGBFilterNS::kLockThresholdsId, true);
        run.host.Prepare(run.fx, kCmdUserChangedParam);
        run.fx.HandleUserChangedSupervisorParameter();
        EXPECT_EQ(QueuedState(run.fx, ThresholdRGBFilterNS::kGreenThresholdId), 0);
        // The apply mode has not been touched, and its mix slider is off in "Normal". Choosing
        // another entry below must switch it on, independently of the threshold lock.
        EXPECT_EQ(QueuedState(run.fx, kivcolor::kApplyMixId), 0);  // "Normal"
        run.host.SetPopup(run.fx, kivcolor::kApplyModeId, 5);
        run.fx.HandleUserChangedSupervisorParameter();
        EXPECT_EQ(QueuedState(run.fx, kivcolor::kApplyMixId), 1);
    }
}

TEST(ColorEffectShell, TintAmountZeroCopiesAndFullAmountGivesTheTableColour) {
    ShellRun<TintFilterNS::TintFilter> run;
    TestLayer source(3, 2, Word(9, 128, 128, 128)), output(3, 2);
    // The amount is still at its default here, and that must give an exact copy, alpha included.
    ASSERT_EQ(run.Render(source, output), 0);
    EXPECT_EQ(output.pixels, source.pixels);
    run.host.SetSlider(run.fx, TintFilterNS::kTintAmountId, 100);
    // Colours are written straight into the parameter records. Black maps to white and white to
    // black, so the full tint acts as a negative: 128 becomes 126, one below the exact 255 - 128 =
    // 127.
    run.host.Record(run.fx, TintFilterNS::kMapBlackId).u.color = ColorValue{255, 255, 255, 255, 255, 255, 255, 255};
    run.host.Record(run.fx, TintFilterNS::kMapWhiteId).u.color = ColorValue{255, 0, 0, 0, 255, 0, 0, 0};
    ASSERT_EQ(run.Render(source, output), 0);
    EXPECT_EQ(output.At(2, 1), Word(9, 126, 126, 126));
    // Half: T + (((s - T) x 32768) >> 16) per channel.
    run.host.SetSlider(run.fx, TintFilterNS::kTintAmountId, 50);
    ASSERT_EQ(run.Render(source, output), 0);
    // With T = 126 and s = 128 the formula gives 126 + ((2 x 32768) >> 16) = 127.
    EXPECT_EQ(output.At(0, 0), Word(9, 127, 127, 127));
}

TEST(ColorEffectShell, TonerMixesItsOwnZeroToOneSlider) {
    ShellRun<TonerFilterNS::TonerFilter> run;
    TestLayer source(3, 2, Word(40, 128, 128, 128)), output(3, 2);
    ASSERT_EQ(run.Render(source, output), 0);
    // At the default mix the toned colour appears in full: middle grey takes the default midtone
    // colour, and alpha 40 passes through.
    EXPECT_EQ(output.At(1, 1), Word(40, 127, 100, 70));
    // The slider runs from 0 to 1 and not to 100, and it weighs the original: 1 gives the source
    // back unchanged.
    run.host.SetSlider(run.fx, TonerFilterNS::kTonerMixId, 1);
    ASSERT_EQ(run.Render(source, output), 0);
    EXPECT_EQ(output.pixels, source.pixels);
    // 0.5: src + ((128 x (out - src)) >> 8).
    run.host.SetSlider(run.fx, TonerFilterNS::kTonerMixId, 0.5f);
    ASSERT_EQ(run.Render(source, output), 0);
    // The shift rounds negative products down. Red is 128 + ((128 x -1) >> 8) = 127, where
    // rounding toward zero would leave 128. Green is 128 - 14 = 114 and blue 128 - 29 = 99.
    EXPECT_EQ(output.At(0, 0), Word(40, 127, 114, 99));
}

// The limited mix at the effect's defaults ("Blend Limit" 15, "Mix Back
// Slope" 50, "RGB Combined"): the layer is the base, the source mixes in.
TEST(ColorEffectShell, DifferenceBlendMixOfTheDocumentedPixels) {
    struct Case {
        uint32_t layer, out;
    };
    // The limit is 15 x 2.55 = 38.25 levels and the source is 100 in each colour. A red difference
    // of 30 stays under it and keeps the layer, while 150 exceeds it and draws 250 down to 179. At
    // alpha 128 that result counts about half against the source: 100 + 79 x 128 / 255 gives 139.
    // At alpha 0 only the source remains, and the output is opaque in every case.
    const Case cases[] = {
        {Word(255, 130, 100, 100), Word(255, 130, 100, 100)},
        {Word(255, 250, 100, 100), Word(255, 179, 100, 100)},
        {Word(255, 0, 0, 255), Word(255, 100, 100, 100)},
        {Word(128, 250, 100, 100), Word(255, 139, 100, 100)},
        {Word(0, 250, 100, 100), Word(255, 100, 100, 100)},
    };
    for (const Case& c : cases) {
        PixWorld source(1, 1), output(1, 1);
        source.Fill(Word(255, 100, 100, 100));
        // The output holds the layer before the call and the mix after it, so it must be filled
        // anew for each case.
        output.Fill(c.layer);
        MixPixMaps(source, output, float(15.0 * 2.55), 0.5f, true, nullptr);
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(output.GetRow(0).row), c.out) << std::hex << c.layer;
    }
}

// The test host has no way to check a layer out: that is no layer chosen,
// and the output is the source.
TEST(ColorEffectShell, DifferenceBlendWithoutALayerGivesTheSource) {
    ShellRun<LimitBlendFilterNS::LimitBlendFilter> run;
    // The output starts with a pattern unlike the source, so a render that wrote nothing would
    // fail the comparison.
    TestLayer source(4, 3, Word(255, 100, 100, 100)), output(4, 3, 0x12345678u);
    SetDSHostFlag(1);
    EXPECT_EQ(run.Render(source, output), 0);
    SetDSHostFlag(0);
    EXPECT_EQ(output.pixels, source.pixels);
    // The flag stays clear even though the copied alpha equals the source's, so equal pixels alone
    // do not set it.
    EXPECT_EQ(run.host.out.outFlags & kOutFlagAlphaUnchanged, 0u);
}

}  // namespace
}  // namespace ColorEffectsTests
KIV_END_DEPTH
