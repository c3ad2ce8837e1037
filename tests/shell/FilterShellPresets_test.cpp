// Preset folders, the preset selector and the shell's preset commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/presets/FileDialogs.h"
#include "params/PresetFolders.h"
#include "shell/presets/PresetSelector.h"
#include "platform/UiServices.h"
#include "resources/StringTables.h"
#include "shell/FilterShellParamsFixture.h"
#include "shell/tables/TempEnvironment.h"

namespace FilterShellPresetsTests {
namespace {

using kivtest::ScopedEnv;
using kivtest::TempFolder;
using kivtest::WriteFileBytes;

// Dialogs answered from a script; messages recorded.
class ScriptedUi : public kivplat::UiServices {
public:
    // Keeps the text and answers Ok at once, so a test can compare what was shown, in order, with
    // the entry it expects from gErrorMessages.
    kivplat::MessageAnswer ShowMessageBox(const kivplat::MessageBoxRequest& request) override {
        messages.emplace_back(request.text);
        return kivplat::MessageAnswer::Ok;
    }
    // Dialog 105 asks for the preset type and gets the scripted presetType. Other dialogs are
    // answered with their own default item, as if the user had just confirmed them.
    int RunModalDialog(int dialogId, int defaultItem) override {
        if (dialogId == 105) return presetType;
        return defaultItem;
    }
    // The start path is recorded before the answer is given, so a cancelled dialog leaves its
    // entry too. An empty answer stands for cancel.
    std::string ChooseOpenFile(const kivplat::FileDialogRequest& request) override {
        openFolders.emplace_back(request.initialPath);
        return openAnswer;
    }
    std::string ChooseSaveFile(const kivplat::FileDialogRequest& request) override {
        proposed.emplace_back(request.initialPath);
        return saveAnswer;
    }
    // These lists grow for the whole test and are not cleared between commands, so the tests index
    // them by dialog number: openFolders.at(1) is the second open dialog.
    std::vector<std::string> messages, openFolders, proposed;
    std::string openAnswer, saveAnswer;
    int presetType = 3001;  // static
};

// Gives each test its own settings file and data folder inside a temporary folder. The member
// order matters: fSettings, fEnv and fData are built from fTemp.Path(), so fTemp must be
// constructed before them, and it is destroyed after them.
class PresetFolderTest : public ::testing::Test {
protected:
    // Writes the whole settings file anew with one section and one key, so whatever an earlier
    // call stored there is gone. The doubled backslashes are single ones in the file.
    void SetPresets(const std::string& value) {
        WriteFileBytes(fSettings, "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets = " + value + "\n");
    }
    TempFolder fTemp;
    std::string fSettings = fTemp.Path() + "/settings.ini";
    ScopedEnv fEnv{"KIV_SETTINGS", fSettings};
    ScopedEnv fData{"XDG_DATA_HOME", fTemp.Path() + "/data"};
};

// The setting names a parent folder, below which come a fixed folder and one per effect. It may
// end in a slash or not: both spellings must give the same path, without a doubled slash.
TEST_F(PresetFolderTest, EffectFolderLiesUnderThePresetsSetting) {
    SetPresets(fTemp.Path() + "/P");
    EXPECT_EQ(EffectPresetFolder("Glow"), fTemp.Path() + "/P/KIV Presets 7/Glow/");
    SetPresets(fTemp.Path() + "/P/");
    EXPECT_EQ(EffectPresetFolder("Glow"), fTemp.Path() + "/P/KIV Presets 7/Glow/");
    // Without the setting the presets live in the application-data folder.
    WriteFileBytes(fSettings, "");
    // The file is empty now, so the path comes from XDG_DATA_HOME, which the fixture points into
    // the temporary folder.
    EXPECT_EQ(EffectPresetFolder("Glow"), fTemp.Path() + "/data/kiv/Presets/KIV Presets 7/Glow/");
}

TEST_F(PresetFolderTest, ProposedNamesAndNumberedNames) {
    // The extension is chosen from the flags and replaces any the shown name has: qcp for
    // combined, qap for animated, otherwise qsp. A leading "NUX " is dropped, while "KIV " stays
    // with its space turned into an underscore. Slashes and colons become underscores as well.
    const struct {
        const char* shown;
        bool combined, animated;
        const char* proposed;
    } cases[] = {
        {"NUX Glow.QSP", false, false, "Glow.qsp"},
        {"NUX Glow.qap", false, true, "Glow.qap"},
        {"Glow", true, false, "Glow.qcp"},
        {"KIV Glow", false, false, "KIV_Glow.qsp"},
        {"a/b:c", false, false, "a_b_c.qsp"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProposePresetFileName(c.shown, c.combined, c.animated), c.proposed) << c.shown;

    const std::string folder = fTemp.Path();
    // Only number 001 is taken. The search begins after the number passed in: from 000 it tries
    // 001, finds it in use and settles on 002, although 000 itself is free.
    WriteFileBytes(folder + "/Preset001", "");
    std::string out;
    EXPECT_TRUE(MakeUniqueNumberedName("Preset000", folder, out));
    EXPECT_EQ(out, "Preset002");
    // After 999 the count wraps to 000.
    EXPECT_TRUE(MakeUniqueNumberedName("Preset999", folder, out));
    EXPECT_EQ(out, "Preset000");
    // The name must end in three digits; with none, or with only two after a letter, there is
    // nothing to count up and the call fails.
    EXPECT_FALSE(MakeUniqueNumberedName("Preset", folder, out));
    EXPECT_FALSE(MakeUniqueNumberedName("PresetX00", folder, out));
    // Every number taken: it gives up.
    const std::string full = folder + "/full";
    // A folder of its own, so that the full set of numbers does not disturb the checks above.
    std::filesystem::create_directories(full);
    for (int i = 0; i < 1000; ++i) {
        char name[24];  // room for any int, as the compiler counts it
        std::snprintf(name, sizeof name, "/Preset%03d", i);
        WriteFileBytes(full + name, "");
    }
    EXPECT_FALSE(MakeUniqueNumberedName("Preset000", full, out));
}

TEST_F(PresetFolderTest, SteppingWrapsOverTheStaticPresets) {
    const std::string folder = fTemp.Path() + "/f";
    std::filesystem::create_directories(folder + "/sub");
    // The names are created unsorted, and two of them must not be listed: the text file and the
    // hidden one. The extension is compared without regard to case, so c.QSP counts as static, as
    // does the combined b.qcp.
    for (const char* name : {"b.qcp", "a.qsp", "c.QSP", "z.qap", "notes.txt", ".hidden.qsp"})
        WriteFileBytes(folder + "/" + name, "");
    std::vector<std::string> statics, animated;
    ListPresetFiles(folder, statics, animated);
    EXPECT_EQ(statics, (std::vector<std::string>{"a.qsp", "b.qcp", "c.QSP"}));
    EXPECT_EQ(animated, (std::vector<std::string>{"z.qap"}));
    std::string out;
    // Direction 2 steps forward and 1 steps back. c.QSP is the last static preset, so the step
    // forward lands on a.qsp and passes over the animated z.qap.
    ASSERT_TRUE(StepPresetFile(folder, "c.QSP", 2, out));
    EXPECT_EQ(out, folder + "/a.qsp");
    ASSERT_TRUE(StepPresetFile(folder, "a.qsp", 1, out));
    EXPECT_EQ(out, folder + "/c.QSP");
    ASSERT_TRUE(StepPresetFile(folder, "a.qsp", 2, out));
    EXPECT_EQ(out, folder + "/b.qcp");
    ASSERT_TRUE(StepPresetFile(folder, "Cur", 1, out));  // too short to look for
    EXPECT_EQ(out, folder + "/a.qsp");
    // Long enough to look for, but no file has this name, so stepping starts at the first preset.
    ASSERT_TRUE(StepPresetFile(folder, "Current", 2, out));
    EXPECT_EQ(out, folder + "/a.qsp");
    // The subfolder holds no presets, so there is nothing to step to.
    EXPECT_FALSE(StepPresetFile(folder + "/sub", "a.qsp", 2, out));

    // A plain name stays inside its folder: empty names, the two dot entries and names with either
    // kind of slash are refused.
    EXPECT_TRUE(IsPlainPresetFileName("Glow.qsp"));
    for (const char* bad : {"", ".", "..", "../x.qsp", "a/b.qsp", "a\\b.qsp"}) EXPECT_FALSE(IsPlainPresetFileName(bad)) << bad;
}

TEST_F(PresetFolderTest, DialogsStartInTheRememberedFolderAndRememberTheChoice) {
    ScriptedUi ui;
    kivplat::ScopedUiServices installed{ui};
    // Remembered folders outlive a single dialog and are not part of the fixture, so they are
    // cleared here and again at the end to keep tests independent of each other.
    ForgetRememberedFolders();
    WriteFileBytes(fSettings, "[HKEY_CLASSES_ROOT\\Qorvane]\nDefaultSettingsPath = /srv/looks\n");
    // Nothing has been remembered yet, so kind 2 falls back on the setting and gains a closing
    // slash. Kind 0 does not use that setting and stays empty.
    EXPECT_EQ(RememberedFolder(2), "/srv/looks/");
    EXPECT_EQ(RememberedFolder(0), "");

    // A proposed file starts in its folder, which is then remembered.
    std::string path = "/p/x/a/b.qsp";
    ui.openAnswer = "";
    EXPECT_FALSE(ShowOpenPresetDialog(nullptr, path));
    EXPECT_EQ(ui.openFolders.at(0), "/p/x/a/b.qsp");
    // The folder of the proposed path is remembered under kind 3 even though the dialog was
    // cancelled.
    EXPECT_EQ(RememberedFolder(3), "/p/x/a/");
    EXPECT_EQ(path, "/p/x/a/b.qsp");  // cancelled: unchanged

    FileDialogRequest request;
    // Kind 1 has not been run yet, but a bare file name still starts in the folder the previous
    // dialog left behind.
    request.kind = 1;
    path = "b.qsp";  // no folder: the remembered one
    ui.openAnswer = "/q/chosen.qsp";
    ASSERT_TRUE(request.Run(path));
    EXPECT_EQ(ui.openFolders.at(1), "/p/x/a/b.qsp");
    EXPECT_EQ(path, "/q/chosen.qsp");
    // After a choice the folder of the chosen file is remembered, not the one the dialog started
    // in.
    EXPECT_EQ(RememberedFolder(1), "/q/");
    EXPECT_EQ(RememberedFolder(0), "");
    ForgetRememberedFolders();
}

// ---------------------------------------------------------------- commands

class ShellPresetTest : public PresetFolderTest {
protected:
    // Parameter setup has to run before BindRecords, because it is the call that hands the host
    // its records. Prepare then opens a user-changed call without finishing it, so the tests can
    // issue preset commands directly and read the records afterwards.
    void SetUp() override {
        SetPresets(fTemp.Path() + "/P");
        host.Run(effect, kCmdParamsSetup);
        host.BindRecords(effect);
        host.Prepare(effect, kCmdUserChangedParam);
    }
    // Takes a control index, not a host index. The two differ after the hidden row 5: control 6 is
    // host parameter 5.
    ParamDef& Record(int32_t controlIndex) { return host.RecordOf(effect, controlIndex); }

    ParamsTestEffect effect;
    ParamsTestHost host;
    ScriptedUi ui;
    // Declared after ui because it is built from it, and therefore also removed before ui is
    // destroyed.
    kivplat::ScopedUiServices installed{ui};
};

// Saves with command 1, overwrites the records, then loads with command 0, so that the restored
// values must come from the file.
TEST_F(ShellPresetTest, SaveThenLoadRestoresTheValues) {
    // In 16.16 this is 12 + 32768 / 65536 = 12.5, the number looked for in the file's text.
    Record(2).u.slider.value = 12 * 65536 + 32768;  // Amount 12.5
    Record(6).u.popup.value = 3;                     // Mode C
    Record(7).u.point.x = 16 * 65536;                // Centre (16, 12) of 64 x 48
    Record(7).u.point.y = 12 * 65536;
    Record(8).u.color.red = 0x11;

    const std::string folder = EffectPresetFolder("KIV Test Effect");
    ui.saveAnswer = folder + "look.qsp";
    bool applied = false;
    ASSERT_TRUE(effect.HandlePresetCommand(-1, 1, applied));
    ASSERT_EQ(ui.proposed.size(), 1u);
    EXPECT_EQ(ui.proposed[0], folder + "KIV_Test_Effect.qsp");
    const std::string text = kivtest::ReadFileBytes(ui.saveAnswer);
    EXPECT_NE(text.find("<val>12.5</val>"), std::string::npos) << text;
    // Points are stored as a fraction of the layer, not in pixels: 16 / 64 = 0.25. Loading turns
    // it back into 16 pixels.
    EXPECT_NE(text.find("<x>0.25</x>"), std::string::npos);

    Record(2).u.slider.value = 0;
    Record(6).u.popup.value = 1;
    Record(7).u.point.x = 0;
    Record(8).u.color.red = 0;
    ui.openAnswer = ui.saveAnswer;
    ASSERT_TRUE(effect.HandlePresetCommand(-1, 0, applied));
    EXPECT_TRUE(applied);
    // Loading starts in the effect's folder alone, whereas saving also proposes a file name.
    EXPECT_EQ(ui.openFolders.at(0), folder);
    EXPECT_EQ(Record(2).u.slider.value, 12 * 65536 + 32768);
    EXPECT_EQ(Record(6).u.popup.value, 3);
    EXPECT_EQ(Record(7).u.point.x, 16 * 65536);
    EXPECT_EQ(Record(7).u.point.y, 12 * 65536);
    EXPECT_EQ(Record(8).u.color.red, 0x11);
    EXPECT_TRUE(ui.messages.empty());
    std::string name;
    // The loaded file has become the current preset, kept by its name without the folder.
    effect.GetCurrentPresetName(0, name);
    EXPECT_EQ(name, "look.qsp");

    // A cancelled type dialog writes nothing.
    ui.presetType = 1;
    // A name not used before, so its absence shows that the command ended before writing. The
    // command still returns true, since it was recognised.
    ui.saveAnswer = folder + "never.qsp";
    ASSERT_TRUE(effect.HandlePresetCommand(-1, 1, applied));
    EXPECT_FALSE(std::filesystem::exists(ui.saveAnswer));
}

// Command 48 steps to the next preset and 47 to the previous one. Each load must also put
// parameters the file does not mention back to their defaults, or values of the preset before
// would linger.
TEST_F(ShellPresetTest, NextAndPreviousStepThroughTheFolderAndReset) {
    const std::string folder = EffectPresetFolder("KIV Test Effect");
    std::filesystem::create_directories(folder);
    // Two presets that each lack the other's parameter.
    auto write = [&](const char* name, int32_t id, int32_t value) {
        PresetParametersXML p(nullptr);
        // Whole numbers are scaled to 16.16 here, as the records hold them.
        p.AddFixedValue(id, "", value * 65536, kParamTypeFixSlider);
        ASSERT_TRUE(p.Write(folder + name, nullptr, 0));
    };
    write("a.qsp", 0x5A0002, 10);  // Amount
    write("b.qsp", 0x5A000A, 7);   // Blend
    bool applied = false;
    ASSERT_TRUE(effect.HandlePresetCommand(-1, 48, applied));  // no current preset: the first
    EXPECT_TRUE(applied);
    EXPECT_EQ(Record(2).u.slider.value, 10 * 65536);
    EXPECT_EQ(Record(9).u.slider.value, 1 * 65536);  // Blend back to its default
    ASSERT_TRUE(effect.HandlePresetCommand(-1, 48, applied));
    EXPECT_EQ(Record(9).u.slider.value, 7 * 65536);
    EXPECT_EQ(Record(2).u.slider.value, 25 * 65536);  // Amount back to its default
    ASSERT_TRUE(effect.HandlePresetCommand(-1, 48, applied));  // wraps to the first
    EXPECT_EQ(Record(2).u.slider.value, 10 * 65536);
    ASSERT_TRUE(effect.HandlePresetCommand(-1, 47, applied));  // before the first: the last
    EXPECT_EQ(Record(9).u.slider.value, 7 * 65536);
    // False means that the command is not a preset command at all.
    EXPECT_FALSE(effect.HandlePresetCommand(-1, 999, applied));
}

TEST_F(ShellPresetTest, ThePresetHeaderMenuAppliesTheChosenFile) {
    const std::string folder = EffectPresetFolder("KIV Test Effect");
    std::filesystem::create_directories(folder);
    for (const auto& [name, value] : {std::pair{"a.qsp", 10}, std::pair{"b.qsp", 20}, std::pair{"c.qap", 30}}) {
        PresetParametersXML p(nullptr);
        p.AddFixedValue(0x5A0002, "Amount", value * 65536, kParamTypeFixSlider);
        ASSERT_TRUE(p.Write(folder + name, nullptr, 0));
    }
    // Item counts from 0 through the static files and then the animated ones: a.qsp 0, b.qsp 1,
    // c.qap 2. The order of the cases matters, because -1 reloads the b.qsp of the case before it,
    // and item 3 must leave the 10 of its predecessor in place.
    const struct {
        int32_t item;
        int32_t result;
        int32_t amount;
    } cases[] = {
        {1, 1, 20},   // "b.qsp"
        {-1, 1, 20},  // the file loaded last
        {2, 1, 30},   // the animated presets follow the static ones
        {0, 1, 10},
        {3, 0, 10},   // past the end: nothing
    };
    for (const auto& c : cases) {
        // Starts as true, so the case past the end passes only if the call itself clears it.
        bool changed = true;
        // Cleared for each case, so a rerender request left by the previous one cannot be mistaken
        // for a new one.
        effect.GetOutData()->outFlags = 0;
        EXPECT_EQ(effect.DoPresetPopup(nullptr, nullptr, &changed, const_cast<int32_t*>(&c.item)), c.result) << c.item;
        EXPECT_EQ(changed, c.result == 1) << c.item;
        EXPECT_EQ((effect.GetOutData()->outFlags & kOutFlagForceRerender) != 0, c.result == 1) << c.item;
        EXPECT_EQ(Record(2).u.slider.value, c.amount * 65536) << c.item;
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ShellPresetTest, PresetsOfAnotherEffectOrEmptyOnesAreRefusedWithTheirMessage) {
    // Looks for an effect whose name has at least nine characters. The bound is tested before the
    // name is read, and the assertion stops the test if no such effect exists.
    int32_t id = 1;
    while (id < kEffectNameCount && gEffectNames[id].size() < 9) ++id;
    ASSERT_LT(id, kEffectNameCount);
    effect.effectId = id;
    const std::string folder = EffectPresetFolder("KIV Test Effect");
    std::filesystem::create_directories(folder);
    const std::string other = folder + "other.qsp";
    // 5898242 is 0x5A0002, the id of the Amount slider. If the filter name were ignored, 99 would
    // show up in record 2.
    WriteFileBytes(other,
                   "<preset version=\"6\"><header><filtername>Zz Other Effect</filtername></header><paramlist><param>"
                   "<ID>5898242</ID><type>2</type><value><val>99</val></value></param></paramlist></preset>");
    Record(2).u.slider.value = 3 * 65536;
    ui.openAnswer = other;
    // Starts as true, so the refusal has to reset it. The command itself returns true even when
    // the preset is refused.
    bool applied = true;
    ASSERT_TRUE(effect.HandlePresetCommand(-1, 0, applied));
    EXPECT_FALSE(applied);
    EXPECT_EQ(Record(2).u.slider.value, 3 * 65536);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], gErrorMessages[69]);

    const std::string empty = folder + "empty.qsp";
    // No header and no parameters: refused for being empty, with a different message from the one
    // for another effect.
    WriteFileBytes(empty, "<preset version=\"6\"><paramlist/></preset>");
    ui.openAnswer = empty;
    ASSERT_TRUE(effect.HandlePresetCommand(-1, 0, applied));
    EXPECT_FALSE(applied);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1], gErrorMessages[121]);

    const std::string wrong = folder + "look.txt";
    // Refused with a third message; the file has neither a preset extension nor preset content.
    WriteFileBytes(wrong, "x");
    ui.openAnswer = wrong;
    ASSERT_TRUE(effect.HandlePresetCommand(-1, 0, applied));
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(ui.messages[2], gErrorMessages[122]);
    EXPECT_EQ(Record(2).u.slider.value, 3 * 65536);
}

}  // namespace
}  // namespace FilterShellPresetsTests
