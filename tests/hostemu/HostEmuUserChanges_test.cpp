// User edits in the middle of playback, the way an editing host reports
// them: the test plug-in renders frames through the emulator, the user
// changes a parameter between two frames and the plug-in's update-params
// component reacts before the next frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acf/ACF.h"
#include "hostemu/FrameRenderer.h"
#include "hostemu/NameUid.h"
#include "hostemu/Parameters.h"

namespace HostEmuUserChangesTests {
namespace {

const std::string kTestPluginPath = std::string(KIV_TEST_BUILD_DIR) + "/testplugin/KIV_TestPlugin.so";

// The test plug-in's "KIV Blur MT" on small frames.
ruv2host::FrameRendererSetup BlurSetup() {
    ruv2host::FrameRendererSetup setup;
    setup.pluginPath = kTestPluginPath;
    setup.effect = "KIV_207_Filter";
    setup.width = 16;
    setup.height = 8;
    return setup;
}

bool Checkbox(ruv2host::FrameRenderer& r, const std::string& name) {
    auto slot = r.Instance().Parameters().Find(ruv2host::MakeNameUID(acf::kUIDNameSpace, name));
    if (!slot) throw std::runtime_error("no parameter " + name);
    return slot->StaticValue().Bool().value_or(false);
}
double Number(ruv2host::FrameRenderer& r, const std::string& name) {
    auto slot = r.Instance().Parameters().Find(ruv2host::MakeNameUID(acf::kUIDNameSpace, name));
    if (!slot) throw std::runtime_error("no parameter " + name);
    return slot->StaticValue().Double().value_or(-1.0);
}

TEST(HostEmuUserChanges, ResetDropShadowPressedBetweenTwoFramesActsBeforeTheNextFrame) {
    ruv2host::FrameRenderer r(BlurSetup());
    r.RenderFrame(0);
    r.RenderFrame(1);
    // The user turns the shadow on and moves it, then presses its reset.
    r.SetParameter("207_911", ruv2host::TypedValue::OfBool(true));
    r.NotifyParamChanged("207_911", 2);
    r.SetParameter("207_913", ruv2host::TypedValue::OfDouble(55.0));
    r.NotifyParamChanged("207_913", 2);
    EXPECT_TRUE(Checkbox(r, "207_911"));
    r.SetParameter("207_938", ruv2host::TypedValue::OfBool(true));
    r.NotifyParamChanged("207_938", 2);
    EXPECT_FALSE(Checkbox(r, "207_938")) << "the button is released";
    EXPECT_FALSE(Checkbox(r, "207_911"));
    EXPECT_EQ(Number(r, "207_913"), 20.0);
    r.RenderFrame(2);
    // After a render the same button is a new press.
    r.SetParameter("207_913", ruv2host::TypedValue::OfDouble(40.0));
    r.SetParameter("207_938", ruv2host::TypedValue::OfBool(true));
    r.NotifyParamChanged("207_938", 3);
    EXPECT_EQ(Number(r, "207_913"), 20.0);
    r.RenderFrame(3);
}

TEST(HostEmuUserChanges, TheLayoutsRecordWhatTheDropShadowSwitchShows) {
    ruv2host::FrameRenderer r(BlurSetup());
    ruv2host::LayoutState& layouts = r.Instance().Layouts();
    const acf::UID distance = ruv2host::MakeNameUID(acf::kUIDNameSpace, "207_913_layout");
    r.SetParameter("207_911", ruv2host::TypedValue::OfBool(true));
    r.NotifyParamChanged("207_911", 0);
    EXPECT_FALSE(layouts.IsHidden(distance));
    r.SetParameter("207_911", ruv2host::TypedValue::OfBool(false));
    r.RenderFrame(0);
    r.NotifyParamChanged("207_911", 0);
    EXPECT_TRUE(layouts.IsHidden(distance));
    bool sent = false;
    for (const auto& call : layouts.Calls()) sent = sent || (call.layout == distance && !call.shown);
    EXPECT_TRUE(sent);
}

// The test effect reports what it renders with when the source's top-left
// pixel is (4, 5, 6): Amount in red, Mode (the item's index from 0) in green
// of the output's top-left.
void GiveMarkedSource(ruv2host::FrameRenderer& r) {
    std::vector<uint8_t> in(16 * 8 * 4, 200);
    in[0] = 4, in[1] = 5, in[2] = 6, in[3] = 255;
    r.SetInputRGBA8(in);
    r.SetParameter("207_902", ruv2host::TypedValue::OfBool(false));  // Safe Levels would lift 0 to 16
}

std::pair<int, int> WhatTheEffectSaw(ruv2host::FrameRenderer& r, int32_t frame) {
    r.RenderFrame(frame);
    std::vector<uint8_t> out;
    if (!r.Output().ToRGBA8(out) || out.size() < 4) throw std::runtime_error("no output picture");
    return {out[0], out[1]};
}

TEST(HostEmuUserChanges, TheNextFrameRendersWithTheValuesTheUserChanged) {
    ruv2host::FrameRenderer r(BlurSetup());
    GiveMarkedSource(r);
    EXPECT_EQ(WhatTheEffectSaw(r, 0), std::make_pair(25, 1)) << "the defaults";
    // The slider is the first value after the input layer and the preset
    // header: index 2, the first record the driver fills with host values.
    r.SetParameter("207_8257537", ruv2host::TypedValue::OfDouble(100.0));
    r.NotifyParamChanged("207_8257537", 1);
    EXPECT_EQ(WhatTheEffectSaw(r, 1), std::make_pair(100, 1));
    r.SetPopupItem("207_8257538", "Three");
    r.SetParameter("207_8257537", ruv2host::TypedValue::OfDouble(0.0));
    r.NotifyParamChanged("207_8257538", 2);
    EXPECT_EQ(WhatTheEffectSaw(r, 2), std::make_pair(0, 2));
}

// A host may change a value or its keys between frames without a word: the
// next frame reads them as they are then.
TEST(HostEmuUserChanges, TheNextFrameSeesValuesAndKeysChangedUnannounced) {
    ruv2host::FrameRenderer r(BlurSetup());
    GiveMarkedSource(r);
    EXPECT_EQ(WhatTheEffectSaw(r, 0), std::make_pair(25, 1));
    r.SetParameter("207_8257537", ruv2host::TypedValue::OfDouble(100.0));
    EXPECT_EQ(WhatTheEffectSaw(r, 1), std::make_pair(100, 1));
    r.SetPopupItem("207_8257538", "Three");
    EXPECT_EQ(WhatTheEffectSaw(r, 2), std::make_pair(100, 2));

    auto slot = r.Instance().Parameters().Find(ruv2host::MakeNameUID(acf::kUIDNameSpace, "207_8257537"));
    ASSERT_TRUE(slot);
    const double ten = 10.0, sixty = 60.0;
    ASSERT_EQ(slot->AddKey(3.0, acf::kType_Double, &ten, 8), acf::kOk);
    ASSERT_EQ(slot->AddKey(5.0, acf::kType_Double, &sixty, 8), acf::kOk);
    EXPECT_EQ(WhatTheEffectSaw(r, 3), std::make_pair(10, 2));
    EXPECT_EQ(WhatTheEffectSaw(r, 5), std::make_pair(60, 2));
    ASSERT_EQ(slot->RemoveAllKeys(), acf::kOk);
    EXPECT_EQ(WhatTheEffectSaw(r, 6), std::make_pair(100, 2));
}

}  // namespace
}  // namespace HostEmuUserChangesTests
