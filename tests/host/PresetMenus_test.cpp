// The preset menus with the host: stepping, menu loads and the custom
// default preset.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "params/PresetFolders.h"
#include "host/PresetMenus.h"
#include "platform/UiServices.h"
#include "shell/FilterShellParamsFixture.h"
#include "shell/tables/TempEnvironment.h"

namespace PresetMenusTests {
namespace {

class RecordingUi : public kivplat::UiServices {
public:
    kivplat::MessageAnswer ShowMessageBox(const kivplat::MessageBoxRequest& request) override {
        messages.emplace_back(request.text);
        return kivplat::MessageAnswer::Ok;
    }
    std::vector<std::string> messages;
};

TEST(PresetMenus, StepsWithinTheStaticPresets) {
    const std::vector<std::string> items = {"No Preset", "Reset To Factory Defaults", "Reset To Custom Default Preset",
                                            "Load...", "Save...", "--------------------",
                                            "a.qsp", "b.qsp", "c.qcp", kAnimatedPresetsItem, "z.qap"};
    const struct {
        int32_t current, direction, expected;
    } cases[] = {
        {8, 2, 6},   // the last static preset wraps to the first
        {6, 1, 8},   // and back
        {7, 2, 8},   {7, 1, 6},
        {0, 2, 6},   // "No Preset": the first preset file
        {3, 1, 6},   // "Load...": the first too
        {10, 2, 6},  // from an animated preset forward: wraps to the first
    };
    for (const auto& c : cases)
        EXPECT_EQ(StepPresetMenu(items, c.current, c.direction, kFirstPresetMenuItem, kAnimatedPresetsItem, ""),
                  c.expected)
            << c.current << " " << c.direction;
    const std::vector<std::string> none(items.begin(), items.begin() + 6);
    EXPECT_EQ(StepPresetMenu(none, 0, 2, kFirstPresetMenuItem, kAnimatedPresetsItem, ""), -1);
    std::vector<std::string> onlyAnimated = none;
    onlyAnimated.push_back(kAnimatedPresetsItem);
    onlyAnimated.push_back("z.qap");
    EXPECT_EQ(StepPresetMenu(onlyAnimated, 0, 2, kFirstPresetMenuItem, kAnimatedPresetsItem, ""), -1);
}

class PresetMenuLoads : public ::testing::Test {
protected:
    void SetUp() override {
        kivtest::WriteFileBytes(fSettings,
                                "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets = " + fTemp.Path() + "/P\n");
        fHost.Run(fEffect, kCmdParamsSetup);
        fHost.BindRecords(fEffect);
        fHost.Prepare(fEffect, kCmdUserChangedParam);
        fFolder = EffectPresetFolder("KIV Test Effect");
        std::filesystem::create_directories(fFolder);
    }
    void WritePreset(const std::string& name, int32_t amount) {
        PresetParametersXML p(nullptr);
        p.AddFixedValue(0x5A0002, "Amount", amount * 65536, kParamTypeFixSlider);
        ASSERT_TRUE(p.Write(fFolder + name, nullptr, 0));
    }
    int32_t Amount() { return fHost.RecordOf(fEffect, 2).u.slider.value / 65536; }

    kivtest::TempFolder fTemp;
    std::string fSettings = fTemp.Path() + "/settings.ini";
    kivtest::ScopedEnv fEnv{"KIV_SETTINGS", fSettings};
    ParamsTestEffect fEffect;
    ParamsTestHost fHost;
    RecordingUi fUi;
    kivplat::ScopedUiServices fInstalled{fUi};
    std::string fFolder;
};

TEST_F(PresetMenuLoads, MenuItemsLoadOnlyPlainNamesOfTheFolder) {
    WritePreset("look.qsp", 40);
    EXPECT_TRUE(LoadPresetFromMenu(&fEffect, "look.qsp", kPresetMenuParamId));
    EXPECT_EQ(Amount(), 40);
    // A name from project data that leaves the folder is refused.
    WritePreset("../outside.qsp", 70);
    EXPECT_FALSE(LoadPresetFromMenu(&fEffect, "../outside.qsp", kPresetMenuParamId));
    EXPECT_FALSE(LoadPresetFromMenu(&fEffect, "missing.qsp", kPresetMenuParamId));
    EXPECT_EQ(Amount(), 40);
    EXPECT_TRUE(fUi.messages.empty());
}

TEST_F(PresetMenuLoads, TheCustomDefaultPresetIsLookedForInOrder) {
    EXPECT_FALSE(ApplyCustomDefaultPreset(&fEffect));
    ASSERT_EQ(fUi.messages.size(), 1u);
    EXPECT_EQ(fUi.messages[0],
              "No Custom Default Preset was found.\nTo create a Custom Default Preset for this filter,\nsave desired "
              "settings into a preset named 'default'.");
    WritePreset("default.qap", 11);
    EXPECT_TRUE(ApplyCustomDefaultPreset(&fEffect));
    EXPECT_EQ(Amount(), 11);
    WritePreset("default.qsp", 22);
    EXPECT_TRUE(ApplyCustomDefaultPreset(&fEffect));
    EXPECT_EQ(Amount(), 22);
    EXPECT_EQ(fUi.messages.size(), 1u);
}

}  // namespace
}  // namespace PresetMenusTests
