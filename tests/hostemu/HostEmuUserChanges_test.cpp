// User edits in the middle of playback, the way an editing host reports
// them: the test plug-in renders frames through the emulator, the user
// changes a parameter between two frames and the plug-in's update-params
// component reacts before the next frame.
#include <gtest/gtest.h>

#include <string>

#include "acf/ACF.h"
#include "hostemu/FrameRenderer.h"
#include "hostemu/NameUid.h"
#include "hostemu/Parameters.h"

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

}  // namespace
