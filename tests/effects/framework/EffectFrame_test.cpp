// The effect frame itself, on the probe effect: descriptions made once per
// filter id from the declarations, the chooser rows' supervision, the alpha
// flag hook, the mix through the table's own mix row, an effect without a
// render, and the row runner.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "effects/framework/EffectHarness.h"
#include "effects/framework/ParamDecls.h"
#include "effects/framework/ProbeEffect.h"
#include "effects/framework/RowRunner.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Toolbox/HostKinds.h"

// These tests build a probe effect, wrap it in an EffectHarness, whose constructor runs parameter
// set-up, then set values by id, render small worlds and compare single pixels. The later tests
// call the declaration builders and RunRows directly, without an effect. Description tables are
// looked up by filter id and shared between instances, and the DS host flag and the processor
// count are global settings too. A test that changes one of these therefore puts it back at its
// end.
KIV_BEGIN_DEPTH
namespace EffectFrameTests {
namespace {

using namespace ProbeEffectNS;

// Construction alone fills the table, because the constructor calls DescribeClassOnce; no host or
// parameter set-up is involved here.
TEST(EffectFrame, DescriptionsComeFromTheDeclarationsOnceAndSecondInstancesKeepThem) {
    ProbeEffect first;
    ParamDescriptionTable& table = GetParamDescriptionTable(kProbeFilterId);
    ASSERT_TRUE(table.IsDescribed());
    EXPECT_EQ(table.GetKind(kProbeModeId), kKindPopup);
    // Popup defaults are stored as the 0-based item, so "Invert Red" is 1 here.
    EXPECT_EQ(table.GetDefaultBits(kProbeModeId), uint32_t(kProbeInvertRed));
    EXPECT_EQ(table.GetDescription(kProbeModeId).valueFlag, 1);
    EXPECT_EQ(table.GetKind(kProbeGainId), kKindSlider);
    // The valid range and the slider's range are separate: a gain up to 400 is accepted while the
    // slider itself ends at 200.
    EXPECT_EQ(table.GetValidMax(kProbeGainId), 400.0f);
    EXPECT_EQ(table.GetSliderMax(kProbeGainId), 200.0f);
    // Slider defaults are stored as the bit pattern of a float and must be converted back; popup
    // and checkbox defaults are plain integers.
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kProbeGainId)), 100.0f);
    EXPECT_EQ(table.GetKind(kProbeKeepAlphaId), kKindCheckbox);
    EXPECT_EQ(table.GetDefaultBits(kProbeKeepAlphaId), 1u);
    // A point describes both coordinates.
    EXPECT_EQ(table.GetKind(kProbeCentreId), kKindPointX);
    // The second coordinate takes the id after the point's own, 0x950006 here, so no other row may
    // use that id.
    EXPECT_EQ(table.GetKind(kProbeCentreId + 1), kKindPointY);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kProbeCentreId + 1)), 0.75f);
    // The mix row brings its slider: 0..100, default 0.
    EXPECT_EQ(table.GetSliderMax(kProbeMixId), 100.0f);
    EXPECT_EQ(table.GetDefaultBits(kProbeMixId), 0u);
    // The groups the frame brings are described with the effect's.
    EXPECT_EQ(table.GetKind(0x9B0001), 18);
    EXPECT_EQ(table.GetKind(kTrkViewPreprocessedId), 17);

    // A change made after the first instance stays: the second one does not describe again.
    const ParamDescription saved = table.GetDescription(kProbeModeId);
    // The declared default is 1, so a second description would overwrite this 5 and show up below.
    table.GetDescription(kProbeModeId).defaultBits = 5;
    ProbeEffect second;
    EXPECT_EQ(table.GetDefaultBits(kProbeModeId), 5u);
    // The table outlives both effects, so the declared row goes back for later users of this
    // filter id. The check above is an EXPECT, so this line is reached even when it fails.
    table.GetDescription(kProbeModeId) = saved;
}

TEST(EffectFrame, ControlsFollowTheDeclarations) {
    ProbeEffect fx;
    EffectHarness h(fx);
    const ParamDef& mode = h.host.Record(fx, kProbeModeId);
    EXPECT_EQ(mode.paramType, kParamTypePopup);
    EXPECT_EQ(mode.u.popup.itemCount, 3);
    // Host popup items count from 1: the declared 0-based default 1 becomes 2.
    EXPECT_EQ(mode.u.popup.defaultItem, 2);
    EXPECT_STREQ(mode.name, "Mode");
    const ParamDef& keep = h.host.Record(fx, kProbeKeepAlphaId);
    EXPECT_EQ(keep.paramType, kParamTypeCheckbox);
    EXPECT_EQ(keep.u.checkbox.defaultValue, 1);
    const ParamDef& mix = h.host.Record(fx, kProbeMixId);
    EXPECT_STREQ(mix.name, "Mix with Original");
    // Slider records hold 16.16 fixed point, so 100 is stored as 100 x 65536.
    EXPECT_EQ(mix.u.slider.sliderMax, 100 << 16);
    EXPECT_EQ(h.host.Record(fx, kProbeCentreId).paramType, kParamTypePoint);
    // The chooser's Shape, Channel and Type are supervised; own rows keep their flags.
    for (int32_t id : {kPCShapeId, kPCChannelId, kPCTypeId}) EXPECT_NE(h.host.Record(fx, id).flags & 0x40, 0) << std::hex << id;
    EXPECT_EQ(h.host.Record(fx, kProbeModeId).flags & 0x40, 0);
    EXPECT_EQ(h.host.Record(fx, 0x9B0001).flags & 0x2, 0x2);
}

TEST(EffectFrame, PresetHeaderNameAndAreas) {
    ProbeEffect fx;
    EffectHarness h(fx);
    // Index 1 is the header's fixed place, after the input layer at 0. The cast has to succeed
    // before the lines below use the pointer.
    auto* header = dynamic_cast<AEPresetHeaderControl*>(fx.GetControl(1));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(std::string(header->GetOwnRecord().name).rfind("KIV ", 0), 0u);
    EXPECT_EQ(header->GetOwnRecord().flags & 0x2, 0x2);
    // The rectangles are worked out from the control's size, so a known size is set first. At 300
    // wide, the menu's right edge lies 4 inside and the button's 3 inside.
    header->GetOwnRecord().uiWidth = 300;
    header->GetOwnRecord().uiHeight = 40;
    Rect menu, button;
    header->GetMenuRect(menu);
    header->GetButtonRect(button);
    EXPECT_EQ((std::vector<int>{menu.top, menu.left, menu.bottom, menu.right}), (std::vector<int>{19, 45, 36, 296}));
    EXPECT_EQ((std::vector<int>{button.top, button.left, button.bottom, button.right}),
              (std::vector<int>{2, 85, 38, 297}));
    // A name keeps at most 31 characters.
    header->SetName("KIV A Very Long Effect Name That Does Not Fit");
    EXPECT_STREQ(header->GetOwnRecord().name, "KIV A Very Long Effect Name Tha");
}

// Mix counts towards the original: 0 shows the full effect and 100 the source. The probe's mix row
// has an id of its own, so these values only work if the frame takes the id from the table.
TEST(EffectFrame, MixGoesThroughTheTablesOwnMixRow) {
    ProbeEffect fx;
    EffectHarness h(fx);
    ASSERT_EQ(fx.GetParamIndex(kMixWithOriginalId), -1);  // the probe has no row 116
    PixWorld source(8, 4), output(8, 4);
    FillWorld(source, PixelRGBA(0x20, 0x40, 0x80, 0xFF));
    ASSERT_EQ(h.Render(source, output), 0);
    // The default mode inverts red: 0xFF - 0x20 = 0xDF. The other channels pass unchanged.
    EXPECT_EQ(PixelAt(output, 0, 0), PixelRGBA(0xDF, 0x40, 0x80, 0xFF));

    // Sliders and checkboxes reach the render through the frame's readers.
    h.Set(kProbeModeId, kProbeGainGreen);
    h.Set(kProbeGainId, 50);
    h.Set(kProbeKeepAlphaId, 0);
    FillWorld(source, PixelRGBA(0x20, 0x40, 0x80, 0x30));
    ASSERT_EQ(h.Render(source, output), 0);
    // Gain 50 halves green, 0x40 to 0x20, and "Keep Alpha" off replaces the source's 0x30 with
    // white. Red stays 0x20 because only one mode applies at a time.
    EXPECT_EQ(PixelAt(output, 2, 2), PixelRGBA(0x20, 0x20, 0x80, kWhite));
    // Back to inverted red, so that source and effect differ by a known amount in the mix checks.
    h.Set(kProbeModeId, kProbeInvertRed);
    h.Set(kProbeKeepAlphaId, 1);
    FillWorld(source, PixelRGBA(0x20, 0x40, 0x80, 0xFF));

    h.Set(kProbeMixId, 100);
    ASSERT_EQ(h.Render(source, output), 0);
    EXPECT_EQ(PixelAt(output, 7, 3), PixelAt(source, 7, 3));
    // 50: src + ((128 x (out - src)) >> 8): red 0x20 -> 0xDF gives 0x20 + 95.
    h.Set(kProbeMixId, 50);
    ASSERT_EQ(h.Render(source, output), 0);
    // The difference is 0xDF - 0x20 = 191; 128 x 191 = 24448, and the shift by 8 truncates 95.5 to
    // 95.
    EXPECT_EQ(PixelAt(output, 3, 1), PixelRGBA(0x20 + 95, 0x40, 0x80, 0xFF));
}

TEST(EffectFrame, AlphaUnchangedFlagFollowsTheHookOnDSHosts) {
    ProbeEffect fx;
    EffectHarness h(fx);
    PixWorld source = RampWorld(4, 4), output(4, 4);
    // The flag needs both a DS host and an effect that leaves alpha alone; either one missing
    // keeps it clear.
    const struct {
        bool keep, ds, flag;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const auto& c : cases) {
        SetDSHostFlag(c.ds ? 1 : 0);
        h.Set(kProbeKeepAlphaId, c.keep);
        ASSERT_EQ(h.Render(source, output), 0);
        // The harness zeroes outFlags before each render, so a flag left by the previous case
        // cannot satisfy this check.
        EXPECT_EQ((h.host.out.outFlags & kOutFlagAlphaUnchanged) != 0, c.flag) << c.keep << " ds " << c.ds;
    }
    SetDSHostFlag(0);
}

// The effect shares the probe's table and set-up, so the missing render hook is what sets it
// apart.
TEST(EffectFrame, AnEffectWithoutARenderFailsInsteadOfPassingTheFrameThrough) {
    HooklessProbeEffect fx;
    EffectHarness h(fx);
    PixWorld source = RampWorld(3, 2), output(3, 2);
    EXPECT_EQ(h.Render(source, output), kShellErrInternal);
}

TEST(EffectFrame, TheChooserRunsBeforeTheRenderAndStopsAreHonoured) {
    ProbeEffect fx;
    EffectHarness h(fx);
    PixWorld source = RampWorld(5, 5), output(5, 5);
    h.StopRequests(true);
    EXPECT_EQ(h.Render(source, output), kShellErrCancelled);
    // The render counter tells a stop before the effect's own Render from one during it: it must
    // still be 0.
    EXPECT_EQ(fx.renders, 0);
    h.StopRequests(false);
    EXPECT_EQ(h.Render(source, output), 0);
    EXPECT_EQ(fx.renders, 1);
    // "View Chosen Pixels" makes the chooser produce the output itself.
    h.Set(kPCModeId, 2);
    EXPECT_EQ(h.Render(source, output), 0);
    // The count stays at 1: the render succeeded without calling the effect.
    EXPECT_EQ(fx.renders, 1);
}

TEST(ParamDecls, PopupsCountTheirItemsAndRowsCarryNamedFlags) {
    EXPECT_EQ(kivparams::CountItems(nullptr), 0);
    EXPECT_EQ(kivparams::CountItems(""), 0);
    EXPECT_EQ(kivparams::CountItems("A"), 1);
    // The separator entry "(-" counts as an item, so "B" is the third one and has the 0-based
    // value 2.
    EXPECT_EQ(kivparams::CountItems("A|(-|B"), 3);
    const kivparams::ParamDecl p = kivparams::Popup(0x950010, "P", "A|B", 1, kRowCollapsed | kRowSupervised);
    EXPECT_EQ(p.row.count, 2);
    EXPECT_EQ(p.row.flags, 0x60u);
    EXPECT_EQ(p.description.defaultBits, 1u);
    const kivparams::ParamDecl c = kivparams::Colour(0x950011, "C", 0xFF102030u);
    EXPECT_EQ(c.description.kind, kKindColour);
    EXPECT_EQ(c.description.defaultBits, 0xFF102030u);
    const kivparams::ParamDecl a = kivparams::Angle(0x950012, "A", 45.0f);
    EXPECT_EQ(a.description.kind, kKindAngle);
    // As with sliders, the angle is kept as float bits, while the colour above keeps its packed
    // word as given.
    EXPECT_EQ(ParamBitsFloat(a.description.defaultBits), 45.0f);
}

// ---------------------------------------------------------------- the row runner

TEST(RowRunner, EveryRowOnceWithItsIndexInBandsOnThePool) {
    // Threads share the rows out in slices: whatever the thread count and
    // the world's orientation, each row runs once, and each thread meets its
    // rows in memory order (upwards in a bottom-up world).
    for (const int32_t processors : {0, 2, 9}) {
        SetProcessorCountOverride(processors);
        for (const bool bottomUp : {true, false})
            for (int32_t height : {1, 2, 63, 150, 1081}) {
                SCOPED_TRACE(::testing::Message() << processors << " processors, bottom-up " << bottomUp << ", "
                                                  << height << " rows");
                PixWorld source = RampWorld(37, height), output(37, height);
                source.SetBottomUp(bottomUp);
                output.SetBottomUp(bottomUp);
                FillWorld(output, PixelRGBA(1, 2, 3, 4));
                // The row function runs on several threads, so the counters are atomic. Atomics
                // cannot be copied or moved, which is why the vector gets its full size at once.
                std::vector<std::atomic<int32_t>> calls(static_cast<size_t>(height));
                std::atomic<int32_t> outOfOrder{0};
                // Pool threads can outlive one RunRows call, and their thread_local values with
                // them. Numbering the runs from 1 keeps a row remembered from an earlier run, or
                // the initial 0, out of the order check.
                static std::atomic<int32_t> runs{0};
                const int32_t run = ++runs;
                RunRows(nullptr, source, output, [&](const Pixel* in, Pixel* out, int32_t width, int32_t y) {
                    thread_local int32_t lastRun = 0, last = 0;
                    // In a bottom-up world memory order means falling row numbers, so an equal or
                    // higher y is out of order; top-down it is the reverse.
                    if (lastRun == run && (bottomUp ? y >= last : y <= last)) ++outOfOrder;
                    lastRun = run;
                    last = y;
                    ++calls[size_t(y)];
                    for (int32_t x = 0; x < width; ++x) out[x] = in[x];
                    // Marks the row with its index, modulo 256: row 300 gets 44. Only column 0 is
                    // marked, so the other columns still equal the source.
                    out[0].a = Channel(y & 0xFF);
                });
                EXPECT_EQ(outOfOrder.load(), 0);
                for (int32_t y = 0; y < height; ++y) {
                    EXPECT_EQ(calls[size_t(y)].load(), 1) << y;
                    EXPECT_EQ(PixelAt(output, 0, y).a, Channel(y & 0xFF)) << y;
                    // Column 36 is the last of 37, so this shows that full rows were copied and
                    // that input and output rows were paired correctly.
                    EXPECT_EQ(PixelAt(output, 36, y), PixelAt(source, 36, y)) << y;
                }
            }
    }
    SetProcessorCountOverride(0);
}

TEST(RowRunner, RunsOverTheRowsAndColumnsBothWorldsHave) {
    PixWorld source = RampWorld(10, 4), output(6, 9);
    FillWorld(output, PixelRGBA(1, 2, 3, 4));
    // This form of the callback takes no row index. The shared area of 10 x 4 and 6 x 9 is 6
    // columns by 4 rows.
    RunRows(nullptr, source, output, [&](const Pixel*, Pixel* out, int32_t width) {
        if (width != 6) ADD_FAILURE() << "width " << width;
        for (int32_t x = 0; x < width; ++x) out[x] = PixelRGBA(9, 9, 9, 9);
    });
    // Rows 4 to 8 exist only in the output and must keep their fill.
    for (int32_t y = 0; y < 9; ++y)
        EXPECT_EQ(PixelAt(output, 5, y), y < 4 ? PixelRGBA(9, 9, 9, 9) : PixelRGBA(1, 2, 3, 4)) << y;
    // A world without pixels shares no rows with the output, so the callback must not run at all.
    PixWorld empty;
    RunRows(nullptr, empty, output, [&](const Pixel*, Pixel*, int32_t) { ADD_FAILURE() << "ran without pixels"; });
}

}  // namespace
}  // namespace EffectFrameTests
KIV_END_DEPTH
