// Control building, parameter set-up, look-ups and value access of the shell.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "shell/controls/AEControl.h"
#include "shell/controls/ParamTableRow.h"
#include "shell/FilterShellParamsFixture.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH

namespace FilterShellParamsTests {
namespace {

TEST(FilterShellParams, TableGivesControlAndHostIndicesInOrder) {
    ParamsTestEffect effect;
    ParamsTestHost host;
    ASSERT_EQ(effect.CreateControls(), 0);
    // Row 5 (kind 48 popup) is never shown: it keeps host index -1.
    const int32_t expectedHost[] = {0, 1, 2, 3, 4, -1, 5, 6, 7, 8};
    for (int32_t i = 0; i < kParamsTestRowCount; ++i) {
        ASSERT_NE(effect.GetControl(i), nullptr) << i;
        EXPECT_EQ(effect.HostIndexOf(i), expectedHost[i]) << i;
        EXPECT_EQ(effect.GetParamIndex(kParamsTestRows[i].id), i);
    }
    EXPECT_EQ(effect.GetHostVisibleCount(), 9);
    EXPECT_EQ(effect.FindControlByHostIndex(5), 6);
    EXPECT_EQ(effect.FindControlByHostIndex(42), -1);
    EXPECT_EQ(effect.GetParamIdByHostIndex(2), kParamsTestRows[2].id);
    // The record kinds follow the descriptions.
    EXPECT_EQ(effect.GetControl(2)->GetOwnRecord().paramType, kParamTypeFixSlider);
    EXPECT_EQ(effect.GetControl(3)->GetOwnRecord().paramType, kParamTypeAngle);
    EXPECT_EQ(effect.GetControl(4)->GetOwnRecord().paramType, kParamTypeCheckbox);
    EXPECT_EQ(effect.GetControl(6)->GetOwnRecord().paramType, kParamTypePopup);
    EXPECT_EQ(effect.GetControl(7)->GetOwnRecord().paramType, kParamTypePoint);
    EXPECT_EQ(effect.GetControl(8)->GetOwnRecord().paramType, kParamTypeColor);
    // A popup whose description default is 0 starts at item 1.
    EXPECT_EQ(static_cast<AEPopupControl*>(effect.GetControl(6))->GetDefaultItem(), 1);
    // The shell's empty record for indices the host does not have.
    EXPECT_EQ(effect.GetParamDef(-1).paramType, 0);
    EXPECT_EQ(effect.GetParamDef(-1).name[0], '\0');
}

TEST(FilterShellParams, ParamsSetupHandsEveryHostVisibleRecord) {
    ParamsTestEffect effect;
    ParamsTestHost host;
    host.Run(effect, kCmdParamsSetup);
    EXPECT_EQ(host.out.numParams, 9);
    ASSERT_EQ(host.added.size(), 8u);  // the input layer adds nothing
    // Mode 3: the record ids are the table ids.
    EXPECT_EQ(host.added[0].paramId, kParamsTestRows[1].id);
    // Slider: description range and default in 16.16.
    const ParamDef& slider = host.added[1];
    EXPECT_EQ(slider.u.slider.validMin, 0);
    EXPECT_EQ(slider.u.slider.validMax, 100 * 65536);
    EXPECT_EQ(slider.u.slider.defaultValue, 25 * 65536);
    EXPECT_EQ(slider.u.slider.value, 25 * 65536);
    EXPECT_EQ(slider.u.slider.precision, 2);
    // Point default 0.5 is the record value 50 × 65536.
    const ParamDef& point = host.added[5];
    EXPECT_EQ(point.paramType, kParamTypePoint);
    EXPECT_EQ(point.u.point.defaultX, 50 * 65536);
    EXPECT_EQ(point.u.point.restrictToFrame, 0);  // kind 2: not clamped
    // Colour: description default bytes 0x40, 0x80, 0xFF (lowest first).
    const ParamDef& colour = host.added[6];
    EXPECT_EQ(colour.u.color.defaultAlpha, 255);
    EXPECT_EQ(colour.u.color.defaultRed, 0xFF);
    EXPECT_EQ(colour.u.color.defaultGreen, 0x80);
    EXPECT_EQ(colour.u.color.defaultBlue, 0x40);
}

TEST(FilterShellParams, RowFlagsFollowTheRows) {
    ParamsTestEffect effect;
    ParamsTestHost host;
    effect.CreateControls();
    // Rows: 2 has 0x2, 3 has 0x20, 4 has 0.
    EXPECT_EQ(effect.GetControl(2)->GetOwnRecord().flags & 0x22, 0x2);
    EXPECT_EQ(effect.GetControl(3)->GetOwnRecord().flags & 0x22, 0x20);
    EXPECT_EQ(effect.GetControl(4)->GetOwnRecord().flags & 0x22, 0);
    // Row 6 is supervised.
    EXPECT_NE(effect.GetControl(6)->GetOwnRecord().flags & 0x40, 0);
    EXPECT_EQ(effect.GetControl(7)->GetOwnRecord().flags & 0x40, 0);
}

TEST(FilterShellParams, AddControlInsistsOnConsecutiveIndices) {
    ParamsTestEffect effect;
    effect.buildRows = false;
    ParamsTestHost host;
    effect.CreateControls();
    std::vector<std::unique_ptr<AEControl>> made;
    for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(effect.AddControl(i, new AEPathControl(&effect, i, "p", 1000 + i)), 0);
    auto* late = new AEPathControl(&effect, 5, "late", 2000);
    EXPECT_EQ(effect.AddControl(5, late), kShellErrInternal);
    delete late;
    EXPECT_EQ(effect.AddControl(4, new AEPathControl(&effect, 4, "ok", 2001)), 0);
}

TEST(FilterShellParams, The513thHostVisibleControlIsNotShown) {
    ManyControlsEffect effect(600);
    ParamsTestHost host;
    host.Run(effect, kCmdParamsSetup);
    EXPECT_EQ(effect.HostIndexOf(511), 511);
    EXPECT_EQ(effect.HostIndexOf(512), -1);
    EXPECT_EQ(effect.HostIndexOf(599), -1);
    EXPECT_TRUE(effect.IsParamOverflow());
    EXPECT_EQ(host.out.numParams, 512);
    // Still in the control array and the id map.
    EXPECT_EQ(effect.GetParamIndex(effect.ParamIdOfIndex(599)), 599);
}

TEST(FilterShellParams, NamesAreCutTo31AndSlashesBecomeMinusOnCombustion) {
    ParamsTestEffect effect;
    AEPathControl longName(&effect, 0, "A name of exactly forty characters long!", 1);
    EXPECT_EQ(std::string(longName.GetOwnRecord().name), "A name of exactly forty charact");
    UpdateHostCode(kCombustionAppId, 1, 0, true);
    AEPathControl slash(&effect, 0, "In/Out", 1);
    UseAvxHostCode();
    EXPECT_STREQ(slash.GetOwnRecord().name, "In-Out");
}

TEST(FilterShellParams, ValuesThroughControlsAndKeyFrame) {
    ParamsTestEffect effect;
    ParamsTestHost host;
    host.Run(effect, kCmdParamsSetup);
    host.BindRecords(effect);
    host.Prepare(effect, kCmdUpdateParamsUI);
    // A slider read as a checkbox is "on"; an unknown id is off.
    EXPECT_TRUE(effect.GetCheckbox(kParamsTestRows[2].id));
    EXPECT_FALSE(effect.GetCheckbox(0x123456));
    host.RecordOf(effect, 4).u.checkbox.value = 0;
    EXPECT_FALSE(effect.GetCheckbox(kParamsTestRows[4].id));
    host.RecordOf(effect, 6).u.popup.value = 3;
    EXPECT_EQ(effect.GetPopup(kParamsTestRows[6].id), 2);
    // Not a popup: logged, answers 0.
    EXPECT_EQ(effect.GetPopup(kParamsTestRows[2].id), 0);
    host.RecordOf(effect, 2).u.slider.value = int32_t(2.5 * 65536);
    EXPECT_FLOAT_EQ(effect.GetFloat(kParamsTestRows[2].id), 2.5f);
    EXPECT_EQ(effect.GetRoundedInt(kParamsTestRows[2].id), 3);
    host.RecordOf(effect, 2).u.slider.value = int32_t(-2.5 * 65536);
    EXPECT_EQ(effect.GetRoundedInt(kParamsTestRows[2].id), -2);
    // An id without a control reads the key frame's word, 0 without one.
    EXPECT_EQ(effect.GetFloat(0x777777), 0.0f);
    KeyFrame* keyFrame = new KeyFrame(kParamsTestFilterId, nullptr);
    keyFrame->SetFloat(0x777777, 1.25f);
    effect.SetOverrideKeyFrame(keyFrame);
    EXPECT_EQ(effect.GetFloat(0x777777), 1.25f);
    effect.SetOverrideKeyFrame(nullptr);
}

TEST(FilterShellParams, WritesToHostRecords) {
    ParamsTestEffect effect;
    ParamsTestHost host;
    host.Run(effect, kCmdParamsSetup);
    host.BindRecords(effect);
    host.Prepare(effect, kCmdEvent);
    EXPECT_EQ(effect.SetFixedParam(kParamsTestRows[2].id, 1.5f), kParamTypeFixSlider);
    EXPECT_EQ(host.RecordOf(effect, 2).u.slider.value, 98304);
    EXPECT_EQ(effect.SetIntParam(kParamsTestRows[6].id, 2), kParamTypePopup);
    EXPECT_EQ(host.RecordOf(effect, 6).u.popup.value, 3);
    // The id of a control the host does not see writes nothing.
    EXPECT_EQ(effect.SetIntParam(kParamsTestRows[5].id, 2), -1);
    effect.SetPointParamFromPixels(kParamsTestRows[7].id, 10.0f, 20.25f);
    EXPECT_EQ(host.RecordOf(effect, 7).u.point.x, 10 * 65536);
    EXPECT_EQ(host.RecordOf(effect, 7).u.point.y, int32_t(20.25 * 65536));
}

TEST(FilterShellParams, PointValuesInBothOrdersAndAnimation) {
    ParamsTestEffect effect;
    ParamsTestHost host;
    host.Run(effect, kCmdParamsSetup);
    host.BindRecords(effect);
    host.Prepare(effect, kCmdFrameSetup);
    // 64 × 48 input: pixels (16, 36) are (0.25, 0.75).
    host.RecordOf(effect, 7).u.point.x = 16 * 65536;
    host.RecordOf(effect, 7).u.point.y = 36 * 65536;
    float pair[2];
    effect.GetPointValueAt(7, pair, false, 0);
    EXPECT_FLOAT_EQ(pair[0], 0.75f);
    EXPECT_FLOAT_EQ(pair[1], 0.25f);
    double values[2];
    effect.GetPointValues(7, values, false, 0);
    EXPECT_DOUBLE_EQ(values[0], 0.25);
    EXPECT_DOUBLE_EQ(values[1], 0.75);
    // Not a point: 0.5, 0.5.
    effect.GetPointValues(2, values, false, 0);
    EXPECT_DOUBLE_EQ(values[0], 0.5);
    // An index with bit 0x8000 leaves the output alone.
    float out[2] = {7.0f, 8.0f};
    effect.GetPointAtTime(0x8000 | 7, 0, out);
    effect.GetPointAtTime(int16_t(0x8007), 0, out);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[1], 8.0f);
    // Animation: the input layer never; other ids without the adapter's query, yes.
    EXPECT_FALSE(effect.IsParamAnimated(kParamsTestRows[0].id));
    EXPECT_TRUE(effect.IsParamAnimated(kParamsTestRows[2].id));
    EXPECT_FALSE(effect.IsParamAnimated(0x123456));
}

TEST(FilterShellParams, TwoIdPointMapsBothIdsAndFirstClaimWins) {
    PointPairEffect effect;
    ParamsTestHost host;
    effect.CreateControls();
    AEControl* c = effect.GetControl(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(effect.GetControlById(0x5A0010), c);
    EXPECT_EQ(effect.GetControlById(0x5A0020), c);
    EXPECT_EQ(effect.GetParamIndex(kDuplicateId), 2);  // rows 2 and 3 share an id
}

}  // namespace

}  // namespace FilterShellParamsTests
KIV_END_DEPTH
