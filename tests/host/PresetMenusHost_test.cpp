// The preset menu with the emulated host: the framework's "PresetMenu" and
// its "Previous Preset" and "Next Preset" buttons changed by the user reach
// the update-params component, which loads presets into the effect and
// writes the values (and the key frames of animated presets) to the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FrontEnd/Utilities/PresetFolders.h"
#include "acf/ACF.h"
#include "host/ComponentFactory.h"
#include "host/EffectInstanceFixture.h"
#include "host/ParamHelper.h"
#include "host/PresetMenus.h"
#include "hostemu/Layouts.h"
#include "hostemu/Parameters.h"
#include "hostemu/Render.h"
#include "params/PresetParameters.h"
#include "params/controls/AEControl.h"
#include "platform/UiServices.h"
#include "shell/tables/TempEnvironment.h"

KIV_BEGIN_DEPTH

namespace {

using ruv2host::HostRef;

// An effect with a checkbox (id 1), a popup (2), a fixed slider "Amount"
// (3), a colour (4) and a point (5, 6).
class MenuEffect : public TestEffect {
public:
    MenuEffect() {
        effectId = 207;
        paramCount = 6;
    }
    const char* GetCategory() override { return "KIV Test"; }
    int32_t ParamIdOfIndex(int32_t index) override { return index; }
    void BuildControls() override {
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControl(1, new AECheckboxControl(this, 1, "Invert", "On", false, 1));
        AddControl(2, new AEPopupControl(this, 2, "Mode", "A|B|C", 3, 1, 2));
        AddControl(3, new AEFixSliderControl(this, 3, "Amount", 3));
        AddControl(4, new AEColorControl(this, 4, "Colour", 4));
        AddControl(5, new AEPointControl(this, 5, "Centre", 5, 6, nullptr, false));
    }
};

class RecordingUi : public kivplat::UiServices {
public:
    kivplat::MessageAnswer ShowMessageBox(const kivplat::MessageBoxRequest& request) override {
        messages.emplace_back(request.text);
        return kivplat::MessageAnswer::Ok;
    }
    // The preset type dialog (105) answers "Animated" (3000) when asked to.
    int RunModalDialog(int id, int defaultItem) override { return id == 105 && animated ? 3000 : defaultItem; }
    bool animated = false;
    std::vector<std::string> messages;
};

struct PresetMenuFixture : EffectInstanceFixture {
    // The folder's presets exist before the effect is registered: the menu
    // lists them when the parameters are defined.
    void SetUp() override {
        kivtest::WriteFileBytes(settingsPath,
                                "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets = " + temp.Path() + "/P\n");
        folder = EffectPresetFolder("KIV Test Effect");
        std::filesystem::create_directories(folder);
        WriteStatic("a.qsp", 40);
        WriteStatic("b.qsp", 10);
        WriteAnimated("ramp.qap");
        RegisterInstance([] { return new MenuEffect(); }, u"KIV Test Effect");
        component = host.Registry().ResolveComponent(definition, nullptr);
        acf::IACFClassFactory* factory = nullptr;
        ASSERT_EQ(CreateClassFactory(GetComponentCreator(kComponentUpdateParams), acf::kIID_IACFClassFactory,
                                     TestHostRegistry::ClassId(0, kComponentUpdateParams),
                                     reinterpret_cast<void**>(&factory)),
                  acf::kOk);
        ASSERT_EQ(factory->CreateInstance(host.Unknown(), nullptr, acf::kIID_IAVXUpdateParams,
                                          reinterpret_cast<void**>(&updater)),
                  acf::kOk);
        factory->Release();
    }
    void TearDown() override {
        if (updater) updater->Release();
        EffectInstanceFixture::TearDown();
    }
    void WriteStatic(const std::string& name, int32_t amount, bool popupC = false) {
        PresetParametersXML p(nullptr);
        p.filterName = MenuEffect().GetPresetEffectName();
        p.AddFixedValue(3, "Amount", amount * 65536, kParamTypeFixSlider);
        if (popupC) p.AddPopupValue(2, "Mode", 2, kParamTypePopup);
        ASSERT_TRUE(p.Write(folder + name, nullptr, 0));
    }
    // Amount keyed 10 at the start and 30 at the end of a 2-second preset.
    void WriteAnimated(const std::string& name) {
        PresetParametersXML p(nullptr);
        p.filterName = MenuEffect().GetPresetEffectName();
        p.animated = 1;
        p.duration = 2.0;
        p.AddFixedValue(3, "Amount", 10 * 65536, kParamTypeFixSlider);
        PresetParamRecord* r = p.FindParamRecord(3);
        for (double t : {0.0, 1.0}) {
            PresetKeyframe k;
            InitPresetKeyframe(k);
            k.time = t;
            k.value[0] = t == 0.0 ? 10.0 : 30.0;
            r->keyframes.push_back(k);
        }
        ASSERT_TRUE(p.Write(folder + name, nullptr, 0));
    }

    void Notify(int32_t id) {
        ruv2host::EffectContextSettings settings;
        settings.frameWidth = 64;
        settings.frameHeight = 32;
        settings.frameRate = 25.0;
        settings.duration = 100;
        ruv2host::RenderCall call =
            ruv2host::MakeRenderCall(host.Tracker(), settings, store.get(), {}, HostRef<ruv2host::HostImage>(), 0, 0);
        auto layouts = ruv2host::MakeHostObject<ruv2host::LayoutContextObject>(
            host.Tracker(), *component, std::make_shared<ruv2host::LayoutState>());
        SetChangeRepeatState(3);
        const acf::UID uid = NameUid("207_" + std::to_string(id));
        ASSERT_EQ(updater->ParamChanged(call.effectContext.Get(), call.framePosition.Get(), call.renderContext.Get(),
                                        layouts.Get(), &uid),
                  acf::kOk);
    }
    ruv2host::ParameterSlot& Slot(int32_t id, const std::string& part = "") {
        auto slot = store->Find(NameUid("207_" + std::to_string(id) + part));
        EXPECT_TRUE(slot) << id << part;
        return *slot;
    }
    double Double(int32_t id, const std::string& part) {
        double v = -1;
        EXPECT_EQ(Slot(id, part).GetValue(acf::kType_Double, &v, 8), acf::kOk);
        return v;
    }
    void SetInt(int32_t id, const acf::UID& type, int32_t v) { ASSERT_EQ(Slot(id).SetValue(type, &v, 4), acf::kOk); }
    int32_t Int(int32_t id, const acf::UID& type) {
        int32_t v = -1;
        EXPECT_EQ(Slot(id).GetValue(type, &v, 4), acf::kOk);
        return v;
    }
    double Amount() {
        double v = -1;
        EXPECT_EQ(Slot(3).GetValue(acf::kType_Double, &v, 8), acf::kOk);
        return v;
    }
    void SetAmount(double v) { ASSERT_EQ(Slot(3).SetValue(acf::kType_Double, &v, 8), acf::kOk); }
    int32_t Menu() { return Int(943, acf::kType_Integer); }
    void Choose(int32_t item) {
        SetInt(943, acf::kType_Integer, item);
        Notify(943);
    }
    void Press(int32_t button) {
        SetInt(button, acf::kType_Boolean, 1);
        Notify(button);
    }

    kivtest::TempFolder temp;
    std::string settingsPath = temp.Path() + "/settings.ini";
    kivtest::ScopedEnv env{"KIV_SETTINGS", settingsPath};
    RecordingUi ui;
    kivplat::ScopedUiServices installed{ui};
    std::string folder;
    const ruv2host::ComponentDefinitionData* component = nullptr;
    acf::IAVXUpdateParams* updater = nullptr;
};

using KIV_SUITE(Ruv2PresetMenu) = PresetMenuFixture;

TEST_F(KIV_SUITE(Ruv2PresetMenu), AListedPresetLoadsIntoTheHostAndTheMenuKeepsIt) {
    Choose(6);  // "a.qsp"
    EXPECT_DOUBLE_EQ(Amount(), 40.0);
    EXPECT_EQ(Menu(), 6);
    Choose(7);  // "b.qsp"
    EXPECT_DOUBLE_EQ(Amount(), 10.0);
    EXPECT_EQ(Menu(), 7);
    // The separator and "Save..." return the menu to "No Preset"; the save
    // writes the current values where the (headless) save dialog proposes.
    for (int32_t item : {5, 4}) {
        Choose(item);
        EXPECT_EQ(Menu(), 0) << item;
        EXPECT_DOUBLE_EQ(Amount(), 10.0) << item;
    }
    PresetParametersXML saved(nullptr);
    ASSERT_TRUE(saved.Read(folder + "KIV_Test_Effect.qsp", true));
    ASSERT_NE(saved.FindParamRecord(3), nullptr);
    EXPECT_EQ(saved.FindParamRecord(3)->fixedValue, 10 * 65536);
    EXPECT_TRUE(ui.messages.empty()) << (ui.messages.empty() ? "" : ui.messages[0]);
}

TEST_F(KIV_SUITE(Ruv2PresetMenu), NextAndPreviousStepThroughTheStaticPresetsOnly) {
    // Menu: 0..5 actions, 6 a.qsp, 7 b.qsp, 8 "----- Animated -----", 9 ramp.qap.
    const struct {
        int32_t from, button, to;
        double amount;
    } steps[] = {
        {0, 28503, 6, 40.0},  // from "No Preset" the first file
        {7, 28503, 6, 40.0},  // the last static preset wraps to index 6
        {6, 28502, 7, 10.0},  // and back
        {9, 28503, 6, 40.0},  // from an animated preset: never onto the animated ones
    };
    for (const auto& s : steps) {
        SetAmount(99.0);
        SetInt(943, acf::kType_Integer, s.from);
        Press(s.button);
        EXPECT_EQ(Menu(), s.to) << s.from;
        EXPECT_DOUBLE_EQ(Amount(), s.amount) << s.from;
        EXPECT_EQ(Int(28502, acf::kType_Boolean), 0);
        EXPECT_EQ(Int(28503, acf::kType_Boolean), 0);
    }
}

TEST_F(KIV_SUITE(Ruv2PresetMenu), TheCustomDefaultPresetAndTheFactoryDefaults) {
    SetAmount(70.0);
    Choose(2);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0],
              "No Custom Default Preset was found.\nTo create a Custom Default Preset for this filter,\nsave desired "
              "settings into a preset named 'default'.");
    EXPECT_DOUBLE_EQ(Amount(), 70.0);
    EXPECT_EQ(Menu(), 0);
    WriteStatic("default.qsp", 25, true);
    Choose(2);
    EXPECT_DOUBLE_EQ(Amount(), 25.0);
    EXPECT_EQ(Int(2, acf::kType_Integer), 2);  // the third popup item, 0-based in the host
    EXPECT_EQ(Menu(), 0);
    // Factory defaults: the slider and the popup go back to their definitions.
    Choose(1);
    EXPECT_DOUBLE_EQ(Amount(), 100.0);
    EXPECT_EQ(Int(2, acf::kType_Integer), 0);
    EXPECT_EQ(Menu(), 0);
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(KIV_SUITE(Ruv2PresetMenu), FactoryDefaultsRestoreColoursAndPointsAndDropTheirKeys) {
    const double red = Double(4, "_red"), blue = Double(4, "_blue"), x = Double(5, "_x"), y = Double(5, "_y");
    const double other = 200.0;
    ASSERT_EQ(Slot(4, "_red").SetValue(acf::kType_Double, &other, 8), acf::kOk);
    ASSERT_EQ(Slot(4, "_blue").AddKey(10.0, acf::kType_Double, &other, 8), acf::kOk);
    ASSERT_EQ(Slot(5, "_x").AddKey(10.0, acf::kType_Double, &other, 8), acf::kOk);
    ASSERT_EQ(Slot(5, "_y").SetValue(acf::kType_Double, &other, 8), acf::kOk);
    SetAmount(12.0);
    Choose(1);
    EXPECT_DOUBLE_EQ(Double(4, "_red"), red);
    EXPECT_DOUBLE_EQ(Double(4, "_blue"), blue);
    EXPECT_DOUBLE_EQ(Double(5, "_x"), x);
    EXPECT_DOUBLE_EQ(Double(5, "_y"), y);
    EXPECT_EQ(Slot(4, "_blue").KeyCount(), 0u);
    EXPECT_EQ(Slot(5, "_x").KeyCount(), 0u);
    EXPECT_DOUBLE_EQ(Amount(), 100.0);
    EXPECT_EQ(Menu(), 0);
}

TEST_F(KIV_SUITE(Ruv2PresetMenu), AnAnimatedPresetReplacesTheHostsKeyFrames) {
    // A stale key is removed; the preset's keys land at 2 s x r x 25 fps
    // from the current frame 0 (a time 0 is written at 1e-7).
    double stale = 5.0;
    ASSERT_EQ(Slot(3).AddKey(50.0, acf::kType_Double, &stale, 8), acf::kOk);
    Choose(9);
    EXPECT_EQ(Menu(), 9);
    const std::vector<ruv2host::KeyFrame> keys = Slot(3).Keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_DOUBLE_EQ(keys[0].time, 1e-7);
    EXPECT_DOUBLE_EQ(keys[1].time, 50.0);
    EXPECT_EQ(*keys[0].value.Double(), 10.0);
    EXPECT_EQ(*keys[1].value.Double(), 30.0);
    // Linear keys of the default record get the linear interpolation.
    EXPECT_EQ(keys[0].interpolation, acf::kInterp_Linear);
}

TEST_F(KIV_SUITE(Ruv2PresetMenu), AnAnimatedSaveTakesTheHostsKeyFrames) {
    // Keys at frames 20 and 60 of the 100-frame clip, linear and then hold.
    for (const auto& [frame, value] : {std::pair{20.0, 10.0}, std::pair{60.0, 30.0}})
        ASSERT_EQ(Slot(3).AddKey(frame, acf::kType_Double, &value, 8), acf::kOk);
    ASSERT_EQ(Slot(3).SetKeyInterpolation(0, acf::kInterp_Linear), acf::kOk);
    ASSERT_EQ(Slot(3).SetKeyInterpolation(1, acf::kInterp_Hold), acf::kOk);
    ui.animated = true;
    Choose(4);
    EXPECT_EQ(Menu(), 0);
    PresetParametersXML saved(nullptr);
    ASSERT_TRUE(saved.Read(folder + "KIV_Test_Effect.qap", true));
    const PresetParamRecord* r = saved.FindParamRecord(3);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->keyframes.size(), 2u);
    // Times relative to the clip (0.2 and 0.6), spread over the keys' span.
    EXPECT_DOUBLE_EQ(r->keyframes[0].time, 0.0);
    EXPECT_DOUBLE_EQ(r->keyframes[1].time, 1.0);
    EXPECT_DOUBLE_EQ(r->keyframes[0].value[0], 10.0);
    EXPECT_DOUBLE_EQ(r->keyframes[1].value[0], 30.0);
    EXPECT_EQ(r->keyframes[0].in.temporalType, kPresetInterpLinear);
    EXPECT_EQ(r->keyframes[1].out.temporalType, kPresetInterpHold);
}

TEST(PresetKeyTimes, RelativeTimesBecomeHostFrames) {
    PresetKeyTiming fit;
    fit.fitToClip = true;
    fit.clipFrames = 100;
    fit.currentFrame = 10;
    EXPECT_EQ(PresetKeyHostTime(fit, 0.0), 10.0);
    EXPECT_EQ(PresetKeyHostTime(fit, 1.0), 99.0);
    fit.fromCurrentFrame = false;
    EXPECT_EQ(PresetKeyHostTime(fit, 1.0), 99.0);
    EXPECT_EQ(PresetKeyHostTime(fit, 0.0), 1e-7);
    PresetKeyTiming seconds;
    seconds.fromCurrentFrame = false;
    seconds.presetSeconds = 2.0;
    seconds.frameRate = 25.0;
    EXPECT_EQ(PresetKeyHostTime(seconds, 0.5), 25.0);
    EXPECT_EQ(PresetKeyHostTime(seconds, 0.0), 1e-7);
    EXPECT_EQ(InterpolationKindOf(acf::kInterp_Hold), kPresetInterpHold);
    EXPECT_EQ(InterpolationKindOf(acf::kNilUID), kPresetInterpNone);
}

}  // namespace

KIV_END_DEPTH
