// The preset menu with the emulated host: the framework's "PresetMenu" and
// its "Previous Preset" and "Next Preset" buttons changed by the user reach
// the update-params component, which loads presets into the effect and
// writes the values (and the key frames of animated presets) to the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "params/PresetFolders.h"
#include "acf/ACF.h"
#include "host/ComponentFactory.h"
#include "host/EffectInstanceFixture.h"
#include "shell/ParamHelper.h"
#include "host/PresetMenus.h"
#include "hostemu/Layouts.h"
#include "hostemu/Parameters.h"
#include "hostemu/Render.h"
#include "params/FileSpec.h"
#include "params/PresetParameters.h"
#include "shell/controls/AEControl.h"
#include "shell/controls/FreehandCurveControl.h"
#include "shell/controls/PixelChooserControls.h"
#include "shell/controls/PresetMenuControls.h"
#include "params/FrameworkIds.h"
#include "platform/UiServices.h"
#include "shell/tables/TempEnvironment.h"

KIV_BEGIN_DEPTH

namespace PresetMenusHostTests {
namespace {

using ruv2host::HostRef;

// Whether the next MenuEffect has a freehand curve (arbitrary data, id 5) in
// place of its point.
bool gMenuEffectCurve = false;

// When asked, the next user change asks the shell whether any parameter but
// those of gNotAsked is animated and keeps the answer.
bool gAskAnimated = false;
std::vector<int32_t> gNotAsked;
std::optional<bool> gAnimatedAnswer;
bool AskedAbout(FilterShell*, int32_t id) { return std::find(gNotAsked.begin(), gNotAsked.end(), id) == gNotAsked.end(); }

// An effect with a checkbox (id 1), a popup (2), a fixed slider "Amount"
// (3), a colour (4) and a point (5, 6).
class MenuEffect : public TestEffect {
public:
    void BeforeUserChange() override {
        if (gAskAnimated) gAnimatedAnswer = AnyParamAnimated(&AskedAbout);
    }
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
        if (gMenuEffectCurve)
            AddControl(5, new FreehandCurveControl(this, 5, "Curve", 5, 0, false));
        else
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
    int RunModalDialog(int id, int defaultItem) override {
        if (id == 105) ++typeQuestions;
        return id == 105 && animated ? 3000 : defaultItem;
    }
    bool animated = false;
    int typeQuestions = 0;
    std::vector<std::string> messages;
};

struct PresetMenuFixture : EffectInstanceFixture {
    // The folder's presets exist before the effect is registered: the menu
    // lists them when the parameters are defined.
    void SetUp() override {
        kivtest::WriteFileBytes(settingsPath, "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\n" + presetsLine);
        folder = EffectPresetFolder("KIV Test Effect");
        std::filesystem::create_directories(folder);
        WriteStatic("a.qsp", 40);
        WriteStatic("b.qsp", 10);
        WriteAnimated("ramp.qap");
        RegisterInstance(make, u"KIV Test Effect");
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
    // An animated preset of the seconds given with one fixed slider keyed
    // from `first` at the start to `last` at the end.
    void WriteRamp(const std::string& name, int32_t id, const char* label, double first, double last,
                   double seconds) {
        PresetParametersXML p(nullptr);
        p.filterName = MenuEffect().GetPresetEffectName();
        p.animated = 1;
        p.duration = seconds;
        p.AddFixedValue(id, label, int32_t(first * 65536), kParamTypeFixSlider);
        PresetParamRecord* r = p.FindParamRecord(id);
        for (double t : {0.0, 1.0}) {
            PresetKeyframe k;
            InitPresetKeyframe(k);
            k.time = t;
            k.value[0] = t == 0.0 ? first : last;
            r->keyframes.push_back(k);
        }
        ASSERT_TRUE(p.Write(folder + name, nullptr, 0));
    }
    // Amount keyed 10 at the start and 30 at the end of a 2-second preset.
    void WriteAnimated(const std::string& name) { WriteRamp(name, 3, "Amount", 10.0, 30.0, 2.0); }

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

    std::function<FilterShell*()> make = [] { return new MenuEffect(); };
    kivtest::TempFolder temp;
    std::string settingsPath = temp.Path() + "/settings.ini";
    std::string presetsLine = "Presets = " + temp.Path() + "/P\n";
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
    EXPECT_EQ(ui.typeQuestions, 1);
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
    // The 100 frames at 25 frames a second are 4 seconds, of which the keys
    // span 0.4.
    EXPECT_DOUBLE_EQ(saved.duration, 1.6);
}

// Nothing animated, nothing to ask: the save is static even when the user
// would have answered "Animated".
TEST_F(KIV_SUITE(Ruv2PresetMenu), ASaveWithoutKeyFramesIsStatic) {
    ui.animated = true;
    SetAmount(12.0);
    Choose(4);
    EXPECT_EQ(ui.typeQuestions, 0);
    EXPECT_FALSE(std::filesystem::exists(folder + "KIV_Test_Effect.qap"));
    PresetParametersXML saved(nullptr);
    ASSERT_TRUE(saved.Read(folder + "KIV_Test_Effect.qsp", true));
    ASSERT_NE(saved.FindParamRecord(3), nullptr);
    EXPECT_EQ(saved.FindParamRecord(3)->fixedValue, 12 * 65536);
}

// The framework's values travel with whole-effect presets: the general
// controls, the title matte, Drop Shadow and Geometrics (the test effect has
// them all: three inputs when defined, none in the change's context).
TEST_F(KIV_SUITE(Ruv2PresetMenu), FrameworkValuesAreSavedWithThePresetAndLoadedFromXmlAndBinaryFiles) {
    auto setDouble = [&](int32_t id, const std::string& part, double v) {
        ASSERT_EQ(Slot(id, part).SetValue(acf::kType_Double, &v, 8), acf::kOk) << id << part;
    };
    SetInt(903, acf::kType_Boolean, 1);   // Draft Mode
    SetInt(902, acf::kType_Boolean, 0);   // Safe Levels
    SetInt(900, acf::kType_Integer, 1);   // Background
    SetInt(931, acf::kType_Integer, 2);   // AlphaType
    SetInt(911, acf::kType_Boolean, 1);   // Enable Drop Shadow
    SetInt(918, acf::kType_Boolean, 0);   // Enable Geometrics
    SetInt(28501, acf::kType_Integer, 1); // Apply Order
    setDouble(904, "", 62.5);
    setDouble(913, "", 33.25);
    setDouble(921, "", 150.0);
    setDouble(925, "", 45.0);
    setDouble(917, "_red", 128.0);
    setDouble(917, "_green", 64.0);
    setDouble(917, "_blue", 32.0);
    setDouble(919, "_x", 125.0);  // thousandths of the frame from the centre
    setDouble(919, "_y", -250.0);
    Choose(4);
    ASSERT_TRUE(ui.messages.empty()) << ui.messages[0];
    const std::string saved = folder + "KIV_Test_Effect.qsp";
    {
        PresetParametersXML p(nullptr);
        ASSERT_TRUE(p.Read(saved, true));
        auto record = [&](int32_t id) -> const PresetParamRecord& {
            const PresetParamRecord* r = p.FindParamRecord(id);
            EXPECT_NE(r, nullptr) << id;
            static const PresetParamRecord none;
            return r ? *r : none;
        };
        EXPECT_EQ(record(903).intValue, 1);
        EXPECT_EQ(record(902).intValue, 0);
        EXPECT_EQ(p.GetPopupValue(record(900)), 1);
        EXPECT_EQ(record(900).intValue, 2);  // popups count from 1 in XML
        EXPECT_EQ(p.GetPopupValue(record(931)), 2);
        EXPECT_EQ(p.GetPopupValue(record(28501)), 1);
        EXPECT_EQ(record(904).fixedValue, 62 * 65536 + 32768);
        EXPECT_EQ(record(913).fixedValue, 33 * 65536 + 16384);
        EXPECT_EQ(record(921).fixedValue, 150 * 65536);
        EXPECT_EQ(record(925).fixedValue, 45 * 65536);
        EXPECT_EQ(record(917).color[1], 128);
        EXPECT_EQ(record(917).color[2], 64);
        EXPECT_EQ(record(917).color[3], 32);
        double x = 0, y = 0;
        p.GetPointAsDouble(record(919), x, y);
        // Stored in 16.16 thousandths, rounded by adding one half.
        EXPECT_NEAR(x, 0.125, 1e-7);
        EXPECT_NEAR(y, -0.25, 1e-7);
        EXPECT_EQ(record(919).name, "Position");
        EXPECT_EQ(record(3).fixedValue, 100 * 65536);  // the effect's own values stay
    }
    std::filesystem::rename(saved, folder + "default.qsp");
    Choose(1);  // factory defaults
    EXPECT_EQ(Int(903, acf::kType_Boolean), 0);
    EXPECT_EQ(Int(902, acf::kType_Boolean), 1);
    EXPECT_EQ(Int(918, acf::kType_Boolean), 1);
    EXPECT_DOUBLE_EQ(Double(904, ""), 100.0);
    EXPECT_DOUBLE_EQ(Double(921, ""), 100.0);
    EXPECT_DOUBLE_EQ(Double(919, "_x"), 0.0);
    Choose(2);  // the custom default: the saved preset
    EXPECT_EQ(Int(903, acf::kType_Boolean), 1);
    EXPECT_EQ(Int(902, acf::kType_Boolean), 0);
    EXPECT_EQ(Int(900, acf::kType_Integer), 1);
    EXPECT_EQ(Int(931, acf::kType_Integer), 2);
    EXPECT_EQ(Int(911, acf::kType_Boolean), 1);
    EXPECT_EQ(Int(918, acf::kType_Boolean), 0);
    EXPECT_EQ(Int(28501, acf::kType_Integer), 1);
    EXPECT_DOUBLE_EQ(Double(904, ""), 62.5);
    EXPECT_DOUBLE_EQ(Double(913, ""), 33.25);
    EXPECT_DOUBLE_EQ(Double(921, ""), 150.0);
    EXPECT_DOUBLE_EQ(Double(925, ""), 45.0);
    EXPECT_NEAR(Double(917, "_red"), 128.0, 1e-4);
    EXPECT_NEAR(Double(917, "_green"), 64.0, 1e-4);
    EXPECT_NEAR(Double(917, "_blue"), 32.0, 1e-4);
    EXPECT_NEAR(Double(919, "_x"), 125.0, 1e-4);
    EXPECT_NEAR(Double(919, "_y"), -250.0, 1e-4);

    // A binary custom default is tried first; its popups count from 0 and
    // its points are plain 16.16 values.
    {
        PresetParametersBinary b(nullptr, 6);
        b.filterName = MenuEffect().GetPresetEffectName();
        b.AddFixedValue(3, "Amount", 30 * 65536, kParamTypeFixSlider);
        b.AddFixedValue(922, "Scale Y", 75 * 65536, kParamTypeFixSlider);
        b.AddPopupValue(28501, "Apply Order", 0, kParamTypePopup);
        b.AddBoolValue(920, "Lock Scale", false, kParamTypeCheckbox);
        b.AddPointFromDouble(919, "Position", -0.5, 0.375, kParamTypePoint);
        b.AddColorValue(917, "Shadow Color", 0xFF0A141Eu, kParamTypeColor);
        ASSERT_TRUE(b.Write(folder + "default.qcp", nullptr, 0));
    }
    Choose(2);
    EXPECT_DOUBLE_EQ(Amount(), 30.0);
    EXPECT_DOUBLE_EQ(Double(922, ""), 75.0);
    EXPECT_EQ(Int(28501, acf::kType_Integer), 0);
    EXPECT_EQ(Int(920, acf::kType_Boolean), 0);
    // Binary points are plain 16.16 values: within 1/65536 of the frame.
    EXPECT_NEAR(Double(919, "_x"), -500.0, 0.02);
    EXPECT_NEAR(Double(919, "_y"), 375.0, 0.02);
    EXPECT_NEAR(Double(917, "_red"), 10.0, 1e-4);
    EXPECT_NEAR(Double(917, "_green"), 20.0, 1e-4);
    EXPECT_NEAR(Double(917, "_blue"), 30.0, 1e-4);
    // Values the preset lacks return to their defaults.
    EXPECT_EQ(Int(903, acf::kType_Boolean), 0);
    EXPECT_DOUBLE_EQ(Double(921, ""), 100.0);
    EXPECT_DOUBLE_EQ(Double(904, ""), 100.0);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];
}

// An animated preset's framework keys replace the host's keys: a 1-second
// preset at 25 frames per second puts relative times 0 and 1 at frames 0
// (written as 1e-7) and 25.
// The shell's any-animated question covers the framework values too: layer
// opacity, Drop Shadow's values and colour, Geometrics' position, scales,
// angles, crops and blend, each only when the question's filter takes it.
TEST_F(KIV_SUITE(Ruv2PresetMenu), TheAnyAnimatedQuestionCoversTheFrameworkValues) {
    auto animated = [&](std::vector<int32_t> notAsked) {
        gNotAsked = std::move(notAsked);
        gAnimatedAnswer.reset();
        gAskAnimated = true;
        Notify(1);
        gAskAnimated = false;
        EXPECT_TRUE(gAnimatedAnswer.has_value());
        return gAnimatedAnswer.value_or(false);
    };
    const double v = 50.0;
    EXPECT_FALSE(animated({}));
    ASSERT_EQ(Slot(930).AddKey(10.0, acf::kType_Double, &v, 8), acf::kOk);  // Blend
    EXPECT_TRUE(animated({}));
    EXPECT_FALSE(animated({930}));
    ASSERT_EQ(Slot(917, "_blue").AddKey(10.0, acf::kType_Double, &v, 8), acf::kOk);  // Shadow Color
    EXPECT_TRUE(animated({930}));
    EXPECT_FALSE(animated({917, 930}));
    ASSERT_EQ(Slot(919, "_y").AddKey(10.0, acf::kType_Double, &v, 8), acf::kOk);  // Position
    EXPECT_TRUE(animated({917, 930}));
    EXPECT_FALSE(animated({917, 919, 930}));
    ASSERT_EQ(Slot(904).AddKey(10.0, acf::kType_Double, &v, 8), acf::kOk);  // Effect Layer Opacity
    EXPECT_TRUE(animated({917, 919, 930}));
    EXPECT_FALSE(animated({904, 917, 919, 930}));
    // The effect's own parameters still count.
    ASSERT_EQ(Slot(3).AddKey(10.0, acf::kType_Double, &v, 8), acf::kOk);
    EXPECT_TRUE(animated({904, 917, 919, 930}));
}

TEST_F(KIV_SUITE(Ruv2PresetMenu), AnAnimatedPresetKeysTheFrameworkValues) {
    WriteRamp("default.qap", 921, "Scale X", 50.0, 200.0, 1.0);
    Choose(2);
    const std::vector<ruv2host::KeyFrame> keys = Slot(921).Keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_DOUBLE_EQ(keys[0].time, 1e-7);
    EXPECT_DOUBLE_EQ(keys[1].time, 25.0);
    EXPECT_EQ(*keys[0].value.Double(), 50.0);
    EXPECT_EQ(*keys[1].value.Double(), 200.0);
}

// Slopes (value units per second) and influences (fraction of the interval
// to the neighbour) become host handles: each handle lies influence / 2 of
// the interval from its key, its value follows the slope, both handle times
// are doubled, and the first key's in handle and the last key's out handle
// mirror the other handle through the key.
TEST_F(KIV_SUITE(Ruv2PresetMenu), PresetSlopesAndInfluencesBecomeHostHandles) {
    PresetParametersXML p(nullptr);
    p.filterName = MenuEffect().GetPresetEffectName();
    p.animated = 1;
    p.duration = 2.0;
    p.fromCurrentFrame = 0;
    p.AddFixedValue(3, "Amount", 10 * 65536, kParamTypeFixSlider);
    struct {
        double time, value, inSlope, inInfluence, outSlope, outInfluence;
    } const keys[] = {{0.0, 10.0, 0.0, 0.0, 4.0, 0.5}, {0.5, 20.0, 2.0, 0.4, -1.0, 0.2}, {1.0, 40.0, 0.5, 1.0, 0, 0}};
    for (const auto& k : keys) {
        PresetKeyframe key;
        InitPresetKeyframe(key);
        key.time = k.time;
        key.value[0] = k.value;
        key.in.temporalType = key.out.temporalType = kPresetInterpBezier;
        key.in.timeHandle1 = k.inSlope;
        key.in.timeHandle2 = k.inInfluence;
        key.out.timeHandle1 = k.outSlope;
        key.out.timeHandle2 = k.outInfluence;
        p.FindParamRecord(3)->keyframes.push_back(key);
    }
    ASSERT_TRUE(p.Write(folder + "default.qap", nullptr, 0));
    Choose(2);
    ASSERT_EQ(Slot(3).KeyCount(), 3u);
    // Frames 1e-7, 25 and 50 (2 s at 25 frames per second).
    const struct {
        double inTime, inValue, outTime, outValue;
    } expected[] = {
        {-12.5 + 0.5e-7, -15.0 + 1e-7, 12.5 + 1.5e-7, 35.0 - 1e-7},  // b = T + (25 - T) / 4, mirrored
        {40.0 + 4e-8, 10.0 + 4e-8, 55.0, 17.5},                        // a = 25 - (25 - T0) / 5
        {75.0, 33.75, 25.0, 46.25},                                    // a = 50 - 12.5, mirrored
    };
    for (uint32_t j = 0; j < 3; ++j) {
        double h[4] = {};
        ASSERT_EQ(Slot(3).GetKeyHandles(j, &h[0], &h[1], &h[2], &h[3]), acf::kOk);
        EXPECT_NEAR(h[0], expected[j].inTime, 1e-9) << j;
        EXPECT_NEAR(h[1], expected[j].inValue, 1e-9) << j;
        EXPECT_NEAR(h[2], expected[j].outTime, 1e-9) << j;
        EXPECT_NEAR(h[3], expected[j].outValue, 1e-9) << j;
    }
}

// Host handles read back into slopes and influences: slope = value change
// over the handle's length in seconds (single precision), influence = the
// handle's length over half the interval to the neighbour, halved; the first
// key takes its in values from its out values, the last its out values from
// its in values.
TEST_F(KIV_SUITE(Ruv2PresetMenu), HostHandlesBecomeSlopesAndInfluences) {
    for (const auto& [frame, value] : {std::pair{20.0, 10.0}, std::pair{60.0, 30.0}})
        ASSERT_EQ(Slot(3).AddKey(frame, acf::kType_Double, &value, 8), acf::kOk);
    ASSERT_EQ(Slot(3).SetKeyInterpolation(0, acf::kInterp_Bezier), acf::kOk);
    ASSERT_EQ(Slot(3).SetKeyInterpolation(1, acf::kInterp_Bezier), acf::kOk);
    ASSERT_EQ(Slot(3).SetKeyHandles(0, 15.0, 5.0, 30.0, 20.0), acf::kOk);
    ASSERT_EQ(Slot(3).SetKeyHandles(1, 50.0, 25.0, 70.0, 30.0), acf::kOk);
    ui.animated = true;
    Choose(4);
    PresetParametersXML saved(nullptr);
    ASSERT_TRUE(saved.Read(folder + "KIV_Test_Effect.qap", true));
    const PresetParamRecord* r = saved.FindParamRecord(3);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->keyframes.size(), 2u);
    const PresetKeyframe& first = r->keyframes[0];
    const PresetKeyframe& last = r->keyframes[1];
    // First key: out handle 10 frames (0.4 s) and +10 -> slope 25; half the
    // 40-frame interval is 20 -> influence 10 / 20 / 2.
    const double outSlope = 10.0 / double(float(10.0 / 25.0));
    EXPECT_NEAR(first.out.timeHandle1, outSlope, 1e-4);
    EXPECT_NEAR(first.out.timeHandle2, 0.25, 1e-6);
    EXPECT_NEAR(first.in.timeHandle1, outSlope, 1e-4);
    EXPECT_NEAR(first.in.timeHandle2, 0.25, 1e-6);
    EXPECT_EQ(first.flags & kKeyContinuous, kKeyContinuous);
    // Last key: in handle 10 frames and +5 -> slope 12.5, influence 0.25.
    const double inSlope = 5.0 / double(float(10.0 / 25.0));
    EXPECT_NEAR(last.in.timeHandle1, inSlope, 1e-4);
    EXPECT_NEAR(last.in.timeHandle2, 0.25, 1e-6);
    EXPECT_NEAR(last.out.timeHandle1, inSlope, 1e-4);
    EXPECT_NEAR(last.out.timeHandle2, 0.25, 1e-6);
}

// Whether a parameter shows in the "Edited" (1) and "Animated" (2) views:
// its value against the default its layout was defined with, within 1e-4
// in host units; colours by component, points by coordinate.
TEST_F(KIV_SUITE(Ruv2PresetMenu), ParametersShowWhenTheyDifferFromTheirLayoutDefaults) {
    ruv2host::EffectContextSettings settings;
    ruv2host::RenderCall call =
        ruv2host::MakeRenderCall(host.Tracker(), settings, store.get(), {}, HostRef<ruv2host::HostImage>(), 0, 0);
    auto layouts = ruv2host::MakeHostObject<ruv2host::LayoutContextObject>(
        host.Tracker(), *component, std::make_shared<ruv2host::LayoutState>());
    MenuEffect effect;
    ParamHelper helper(&effect, host.Unknown(), call.effectContext.Get());
    auto shows = [&](int32_t id, int32_t type, int32_t mode) { return helper.ShouldShow(layouts.Get(), id, type, mode); };
    auto setDouble = [&](int32_t id, const std::string& part, double v) {
        ASSERT_EQ(Slot(id, part).SetValue(acf::kType_Double, &v, 8), acf::kOk);
    };
    // Everything at its default: nothing shows in either view.
    for (const auto& [id, type] : {std::pair{1, kParamTypeCheckbox}, std::pair{2, kParamTypePopup},
                                   std::pair{3, kParamTypeFixSlider}, std::pair{4, kParamTypeColor},
                                   std::pair{5, kParamTypePoint}})
        for (int32_t mode : {1, 2}) EXPECT_FALSE(shows(id, type, mode)) << id << " mode " << mode;

    setDouble(3, "", 100.00005);
    EXPECT_FALSE(shows(3, kParamTypeFixSlider, 1)) << "within the tolerance";
    setDouble(3, "", 100.001);
    EXPECT_TRUE(shows(3, kParamTypeFixSlider, 1));
    EXPECT_FALSE(shows(3, kParamTypeFixSlider, 2)) << "not animated";
    // Keys: mode 2 compares them with the first key, mode 1 with the default.
    for (double frame : {0.0, 10.0}) {
        const double v = 50.0;
        ASSERT_EQ(Slot(3).AddKey(frame, acf::kType_Double, &v, 8), acf::kOk);
    }
    EXPECT_FALSE(shows(3, kParamTypeFixSlider, 2));
    EXPECT_TRUE(shows(3, kParamTypeFixSlider, 1));
    const double other = 60.0;
    ASSERT_EQ(Slot(3).AddKey(20.0, acf::kType_Double, &other, 8), acf::kOk);
    EXPECT_TRUE(shows(3, kParamTypeFixSlider, 2));

    SetInt(1, acf::kType_Boolean, 1);
    EXPECT_TRUE(shows(1, kParamTypeCheckbox, 1));
    EXPECT_FALSE(shows(1, kParamTypeCheckbox, 2));
    SetInt(2, acf::kType_Integer, 2);
    EXPECT_TRUE(shows(2, kParamTypePopup, 1));
    EXPECT_FALSE(shows(2, kParamTypePopup, 2));
    setDouble(4, "_green", Double(4, "_green") + 1.0);
    EXPECT_TRUE(shows(4, kParamTypeColor, 1));
    EXPECT_FALSE(shows(4, kParamTypeColor, 2));
    setDouble(5, "_y", Double(5, "_y") + 0.001);
    EXPECT_TRUE(shows(5, kParamTypePoint, 1));
    // A parameter without a layout: the number types stay hidden, the
    // others show.
    EXPECT_FALSE(shows(77, kParamTypeFixSlider, 1));
    EXPECT_TRUE(shows(77, kParamTypeCheckbox, 1));
    EXPECT_TRUE(shows(77, kParamTypeCustom, 2));
}

// An effect with the chooser's settings popup (its items name the settings
// of the "KIV Pixel Chooser" folder), the chooser's intensity and the
// chooser's Previous and Next Preset buttons.
class ChooserEffect : public TestEffect {
public:
    ChooserEffect() {
        effectId = 207;
        paramCount = 5;
    }
    const char* GetCategory() override { return "KIV Test"; }
    int32_t ParamIdOfIndex(int32_t index) override {
        static const int32_t kIds[] = {0, kPCSettingsId, kPCIntensityId, kPCPreviousPresetId, kPCNextPresetId};
        return index >= 0 && index < 5 ? kIds[index] : -1;
    }
    void BuildControls() override {
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControl(1, new AEPixelChooserSettingPopupControl(this, 1, "PixelChooser"));
        AddControl(2, new AEFixSliderControl(this, 2, "PC Intensity", kPCIntensityId));
        AddControl(3, new AEPixelChooserPresetIncrementButton(this, 3, "Previous Preset", "Previous", 1,
                                                              kPCSettingsId));
        AddControl(4, new AEPixelChooserPresetIncrementButton(this, 4, "Next Preset", "Next", 2, kPCSettingsId));
    }
};

struct ChooserPresetMenuFixture : PresetMenuFixture {
    void SetUp() override {
        make = [] { return new ChooserEffect(); };
        kivtest::WriteFileBytes(settingsPath, "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\n" + presetsLine);
        chooserFolder = PixelChooserPresetFolder() + "/";
        ASSERT_EQ(chooserFolder.rfind(temp.Path(), 0), 0u) << chooserFolder;
        std::filesystem::create_directories(chooserFolder);
        for (const auto& [name, intensity] : {std::pair{"a.qsp", 40}, std::pair{"b.qsp", 10}}) {
            PresetParametersXML p(nullptr);
            p.filterName = "NUX PixelChooser";
            p.AddFixedValue(kPCIntensityId, "PC Intensity", intensity * 65536, kParamTypeFixSlider);
            ASSERT_TRUE(p.Write(chooserFolder + name, nullptr, 0));
        }
        // An animated setting: the step buttons never reach it.
        PresetParametersXML animated(nullptr);
        animated.filterName = "NUX PixelChooser";
        animated.animated = 1;
        animated.AddFixedValue(kPCIntensityId, "PC Intensity", 70 * 65536, kParamTypeFixSlider);
        ASSERT_TRUE(animated.Write(chooserFolder + "c.qap", nullptr, 0));
        PresetMenuFixture::SetUp();
    }
    double Intensity() { return Double(kPCIntensityId, ""); }
    std::string chooserFolder;
};
using KIV_SUITE(Ruv2ChooserPresetMenu) = ChooserPresetMenuFixture;

// Without a "Presets" setting the chooser's settings live in the app-data
// folder, as effect presets do, and not in the working directory.
struct ChooserPresetMenuNoSettingFixture : ChooserPresetMenuFixture {
    ChooserPresetMenuNoSettingFixture() { presetsLine.clear(); }
    kivtest::ScopedEnv data{"XDG_DATA_HOME", temp.Path() + "/data"};
};
using KIV_SUITE(Ruv2ChooserPresetMenuNoSetting) = ChooserPresetMenuNoSettingFixture;

TEST_F(KIV_SUITE(Ruv2ChooserPresetMenuNoSetting), ChooserSettingsFallBackToTheAppDataFolder) {
    EXPECT_EQ(chooserFolder, temp.Path() + "/data/kiv/Presets/KIV Presets 7/KIV Pixel Chooser/");
    EXPECT_EQ(chooserFolder, EffectPresetFolder(kPixelChooserPresetCategory));
    const int32_t menu = kPCSettingsId;
    for (const auto& [item, intensity] : {std::pair{5, 10.0}, std::pair{4, 40.0}}) {
        SetInt(menu, acf::kType_Integer, item);
        Notify(menu);
        EXPECT_DOUBLE_EQ(Intensity(), intensity) << item;
        EXPECT_EQ(Int(menu, acf::kType_Integer), item);
    }
    Press(kPCNextPresetId);
    EXPECT_DOUBLE_EQ(Intensity(), 10.0);
    EXPECT_FALSE(std::filesystem::exists("KIV Presets 7"));
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];
}

// Items: 0 None, 1 Load..., 2 Save..., 3 separator, 4 a.qsp, 5 b.qsp,
// 6 "----- Animated -----", 7 c.qap.  A chosen setting loads into the
// chooser's parameters and stays chosen; the buttons step from it and wrap
// before the animated settings; None and the separator load nothing.
TEST_F(KIV_SUITE(Ruv2ChooserPresetMenu), TheSettingsPopupAndItsButtonsLoadChooserSettings) {
    const int32_t menu = kPCSettingsId;
    SetInt(menu, acf::kType_Integer, 4);
    Notify(menu);
    EXPECT_DOUBLE_EQ(Intensity(), 40.0);
    EXPECT_EQ(Int(menu, acf::kType_Integer), 4);
    const struct {
        int32_t button, menu;
        double intensity;
    } steps[] = {{kPCNextPresetId, 5, 10.0}, {kPCNextPresetId, 4, 40.0}, {kPCPreviousPresetId, 5, 10.0}};
    for (const auto& step : steps) {
        Press(step.button);
        EXPECT_EQ(Int(menu, acf::kType_Integer), step.menu) << step.button;
        EXPECT_DOUBLE_EQ(Intensity(), step.intensity) << step.button;
        EXPECT_EQ(Int(step.button, acf::kType_Boolean), 0);
    }
    for (int32_t item : {0, 3}) {
        const double before = Intensity();
        SetInt(menu, acf::kType_Integer, item);
        Notify(menu);
        EXPECT_EQ(Int(menu, acf::kType_Integer), 0) << item;
        EXPECT_DOUBLE_EQ(Intensity(), before) << item;
    }
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];
}

// A second group on the same base: the gradient settings popup (id
// 0x630008) over "Gradient Start" (0x630001), an effect value "Amount" (3)
// outside the group, and step buttons made from the generic base.
class GradientStepButton : public AEPresetIncrementButton {
public:
    using AEPresetIncrementButton::AEPresetIncrementButton;
    const char* GetCategory() const override { return "KIV Gradient"; }
    int32_t GetSettingType() const override { return 2; }
};

constexpr int32_t kGradientMenuId = 0x630008;
constexpr int32_t kGradientStartId = 0x630001;
constexpr int32_t kGradientPreviousId = 5000;
constexpr int32_t kGradientNextId = 5001;

class GradientEffect : public TestEffect {
public:
    GradientEffect() {
        effectId = 207;
        paramCount = 6;
    }
    const char* GetCategory() override { return "KIV Test"; }
    int32_t ParamIdOfIndex(int32_t index) override {
        static const int32_t kIds[] = {0, kGradientMenuId, kGradientStartId, 3, kGradientPreviousId, kGradientNextId};
        return index >= 0 && index < 6 ? kIds[index] : -1;
    }
    void BuildControls() override {
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControl(1, new AEGradientSettingPopupControl(this, 1, "Gradient Settings"));
        AddControl(2, new AEFixSliderControl(this, 2, "Gradient Start", kGradientStartId));
        AddControl(3, new AEFixSliderControl(this, 3, "Amount", 3));
        AddControl(4, new GradientStepButton(this, 4, "Previous Gradient", "Previous", 1, kGradientMenuId));
        AddControl(5, new GradientStepButton(this, 5, "Next Gradient", "Next", 2, kGradientMenuId));
    }
};

struct GradientPresetMenuFixture : PresetMenuFixture {
    void SetUp() override {
        make = [] { return new GradientEffect(); };
        kivtest::WriteFileBytes(settingsPath, "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\n" + presetsLine);
        gradientFolder = GroupPresetFolder("KIV Gradient") + "/";
        ASSERT_EQ(gradientFolder.rfind(temp.Path(), 0), 0u) << gradientFolder;
        std::filesystem::create_directories(gradientFolder);
        // Each setting also holds "Amount", which is not the group's.
        for (const auto& [name, start, animated] :
             {std::tuple{"g1.qsp", 20, false}, std::tuple{"g2.qsp", 60, false}, std::tuple{"g3.qap", 90, true}}) {
            PresetParametersXML p(nullptr);
            p.filterName = "NUX Gradient";
            p.animated = animated ? 1 : 0;
            p.AddFixedValue(kGradientStartId, "Gradient Start", start * 65536, kParamTypeFixSlider);
            p.AddFixedValue(3, "Amount", 5 * 65536, kParamTypeFixSlider);
            ASSERT_TRUE(p.Write(gradientFolder + name, nullptr, 0));
        }
        PresetMenuFixture::SetUp();
    }
    double Start() { return Double(kGradientStartId, ""); }
    std::string gradientFolder;
};
using KIV_SUITE(Ruv2GradientPresetMenu) = GradientPresetMenuFixture;

// Items: 0 None, 1 Load..., 2 Save..., 3 separator, 4 g1.qsp, 5 g2.qsp,
// 6 "----- Animated -----", 7 g3.qap.
TEST_F(KIV_SUITE(Ruv2GradientPresetMenu), AGroupPresetLoadsOnlyTheGroupsValuesAndItsButtonsStep) {
    const int32_t menu = kGradientMenuId;
    SetAmount(12.0);
    SetInt(menu, acf::kType_Integer, 5);
    Notify(menu);
    EXPECT_DOUBLE_EQ(Start(), 60.0);
    EXPECT_DOUBLE_EQ(Amount(), 12.0);  // not a gradient value
    EXPECT_EQ(Int(menu, acf::kType_Integer), 5);
    const struct {
        int32_t button, menu;
        double start;
    } steps[] = {{kGradientNextId, 4, 20.0}, {kGradientPreviousId, 5, 60.0}, {kGradientPreviousId, 4, 20.0}};
    for (const auto& step : steps) {
        Press(step.button);
        EXPECT_EQ(Int(menu, acf::kType_Integer), step.menu) << step.button;
        EXPECT_DOUBLE_EQ(Start(), step.start) << step.button;
        EXPECT_EQ(Int(step.button, acf::kType_Boolean), 0);
    }
    // The animated setting loads when chosen from the menu.
    SetInt(menu, acf::kType_Integer, 7);
    Notify(menu);
    EXPECT_DOUBLE_EQ(Start(), 90.0);
    EXPECT_EQ(Int(menu, acf::kType_Integer), 7);
    // "Next" from an animated item goes back to the first static one.
    Press(kGradientNextId);
    EXPECT_EQ(Int(menu, acf::kType_Integer), 4);
    EXPECT_DOUBLE_EQ(Amount(), 12.0);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];
}

// "Save..." writes the group's values, and only those, to the proposed file
// of the group's folder, and returns the menu to "None"; a file missing since
// the list was made loads nothing and returns the menu to "None".
TEST_F(KIV_SUITE(Ruv2GradientPresetMenu), SaveWritesTheGroupAndAMissingFileLoadsNothing) {
    const int32_t menu = kGradientMenuId;
    double start = 33.0;
    ASSERT_EQ(Slot(kGradientStartId).SetValue(acf::kType_Double, &start, 8), acf::kOk);
    SetInt(menu, acf::kType_Integer, 2);
    Notify(menu);
    EXPECT_EQ(Int(menu, acf::kType_Integer), 0);
    const std::string saved = gradientFolder + "Gradient.qsp";
    ASSERT_TRUE(std::filesystem::exists(saved));
    PresetParametersXML back(nullptr);
    ASSERT_TRUE(back.Read(saved, false));
    ASSERT_NE(back.FindParamRecord(kGradientStartId), nullptr);
    EXPECT_EQ(back.FindParamRecord(kGradientStartId)->fixedValue, 33 * 65536);
    EXPECT_EQ(back.FindParamRecord(3), nullptr);

    std::filesystem::remove(gradientFolder + "g1.qsp");
    SetInt(menu, acf::kType_Integer, 4);
    Notify(menu);
    EXPECT_EQ(Int(menu, acf::kType_Integer), 0);
    EXPECT_DOUBLE_EQ(Start(), 33.0);
}

// The controls turn item texts into files of their folder: the host's
// prefix (the popup's name, or the gradient's own two) goes, and a name that
// is not a plain file name is refused.
TEST_F(KIV_SUITE(Ruv2GradientPresetMenu), ItemTextsBecomePlainFilesOfTheGroupFolder) {
    GradientEffect fx;
    fx.EnsureControls();
    auto* popup = dynamic_cast<AEGradientSettingPopupControl*>(fx.GetControlById(kGradientMenuId));
    auto* button = dynamic_cast<AEPresetIncrementButton*>(fx.GetControlById(kGradientNextId));
    ASSERT_TRUE(popup && button);
    std::string path;
    for (const char* text : {"Gradient Settings: g1.qcp", "Color Preset: g1.qcp", "Gradient Preset: g1.qcp", "g1.qcp"}) {
        path.clear();
        ASSERT_TRUE(popup->ItemPath(text, path)) << text;
        EXPECT_EQ(path, gradientFolder + "g1.qcp") << text;
    }
    ASSERT_TRUE(button->ItemPath("Gradient Settings: g2.qcp", path));
    EXPECT_EQ(path, gradientFolder + "g2.qcp");
    for (const char* hostile : {"Gradient Settings: ../g1.qcp", "a/b.qcp", "..", ""}) {
        path = "untouched";
        EXPECT_FALSE(popup->ItemPath(hostile, path)) << hostile;
        EXPECT_FALSE(button->ItemPath(hostile, path)) << hostile;
        EXPECT_EQ(path, "untouched");
    }
    EXPECT_EQ(popup->GetSettingType(), 2);
    EXPECT_EQ(button->GetFirstItem(), 4);
    EXPECT_STREQ(button->GetFirstStopText(), "----- Animated -----");
}

struct CurvePresetMenuFixture : PresetMenuFixture {
    void SetUp() override {
        gMenuEffectCurve = true;
        PresetMenuFixture::SetUp();
    }
    void TearDown() override {
        PresetMenuFixture::TearDown();
        gMenuEffectCurve = false;
    }
};
using KIV_SUITE(Ruv2PresetMenuCurve) = CurvePresetMenuFixture;

// The factory reset asks the effect for the default of an arbitrary-data
// parameter (the curve's "new value") and writes it to the host.
TEST_F(KIV_SUITE(Ruv2PresetMenuCurve), FactoryDefaultsGiveArbitraryDataTheEffectsDefault) {
    const uint8_t edited[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(Slot(5).SetValue(acf::kType_Data, edited, 8), acf::kOk);
    SetAmount(12.0);
    Choose(1);
    EXPECT_DOUBLE_EQ(Amount(), 100.0);
    acf::UID type{};
    uint32_t size = 0;
    ASSERT_EQ(Slot(5).GetValueInfo(&type, &size), acf::kOk);
    ASSERT_EQ(size, uint32_t(kCurveBytes));
    std::vector<float> expected(kCurveEntries), held(kCurveEntries);
    InitCurve(expected.data(), 0);
    ASSERT_EQ(Slot(5).GetValue(type, held.data(), size), acf::kOk);
    EXPECT_EQ(std::memcmp(held.data(), expected.data(), size_t(kCurveBytes) - 4), 0);
    EXPECT_EQ(held[128], expected[128]);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];
}

// A freehand curve travels in an XML preset: "Save..." writes the curve the
// host holds as 256 points of the curve's element, and loading the file
// gives the host parameter back the same 1,028 bytes.
TEST_F(KIV_SUITE(Ruv2PresetMenuCurve), ACurveTravelsThroughAPresetFile) {
    std::vector<float> edited(kCurveEntries);
    for (int32_t i = 0; i < kCurveSamples; ++i) edited[size_t(i)] = float((i * 5) % 9) / 8.0f;
    edited[kCurveSamples] = edited[kCurveSamples - 1];
    ASSERT_EQ(Slot(5).SetValue(acf::kType_Data, edited.data(), uint32_t(kCurveBytes)), acf::kOk);
    auto held = [&] {
        acf::UID type{};
        uint32_t size = 0;
        EXPECT_EQ(Slot(5).GetValueInfo(&type, &size), acf::kOk);
        std::vector<uint8_t> bytes(size);
        EXPECT_EQ(Slot(5).GetValue(type, bytes.data(), size), acf::kOk);
        return bytes;
    };
    const std::vector<uint8_t> before = held();
    ASSERT_EQ(before.size(), size_t(kCurveBytes));
    ASSERT_EQ(std::memcmp(before.data(), edited.data(), before.size()), 0);

    Choose(4);  // "Save...": the dialog's proposed name in the effect's folder
    std::string saved;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name != "a.qsp" && name != "b.qsp" && name != "ramp.qap") saved = e.path().string();
    }
    ASSERT_FALSE(saved.empty());
    const std::string xml = kivtest::ReadFileBytes(saved);
    ASSERT_NE(xml.find("<freehandCurve>"), std::string::npos) << xml;
    size_t points = 0;
    for (size_t at = xml.find("<pt>"); at != std::string::npos; at = xml.find("<pt>", at + 1)) ++points;
    EXPECT_EQ(points, size_t(kCurveSamples));

    Choose(1);  // factory defaults: the curve goes back to the effect's own
    EXPECT_NE(held(), before);
    std::filesystem::rename(saved, folder + "default.qsp");
    Choose(2);  // the custom default preset: the saved file
    EXPECT_EQ(held(), before);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];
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

}  // namespace PresetMenusHostTests
KIV_END_DEPTH
