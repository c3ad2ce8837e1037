// kiv presets: the preset files of an effect's folder, as its preset menu
// lists them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/params/AiffBytes.h"
#include "tests/tools/KivProcess.h"
#include "shell/tables/TempEnvironment.h"

namespace KivPresetsTests {
namespace {

using namespace kivtest;

TEST(KivPresets, ListsTheStaticThenTheAnimatedFilesOfTheEffectsFolder) {
    kivtest::TempFolder temp;
    const std::string settings = temp.Path() + "/settings.ini";
    kivtest::WriteFileBytes(settings, "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets = " + temp.Path() + "/P\n");
    const std::vector<std::string> env = {"KIV_SETTINGS=" + settings};

    RunResult r = RunKiv({"presets", "KIV Invert", "--plugin", kRealPlugin}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no presets"), std::string::npos) << r.err;

    const std::string folder = temp.Path() + "/P/KIV Presets 7/KIV Invert/";
    std::filesystem::create_directories(folder);
    for (const char* name : {"Soft.qsp", "Drift.qap", "Old.qcp", "notes.txt"}) kivtest::WriteFileBytes(folder + name, "");
    r = RunKiv({"presets", "KIV Invert", "--plugin", kRealPlugin}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "static    Old.qcp\nstatic    Soft.qsp\nanimated  Drift.qap\n");

    r = RunKiv({"presets", "KIV Nothing Like It", "--plugin", kRealPlugin}, env);
    EXPECT_EQ(r.status, 2);
}

// The audio reactor's "Sonivo Preset" popup lists the presets of the
// reactor's folder, and choosing one sets the reactor from it: a frame in a
// tone renders as with the preset's reactor values given one by one.
TEST(KivPresets, TheSonivoPresetPopupListsItsFolderAndChoosingOneSetsTheReactor) {
    kivtest::TempFolder temp;
    const std::string settings = temp.Path() + "/settings.ini";
    kivtest::WriteFileBytes(settings, "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets = " + temp.Path() + "/P\n");
    const std::vector<std::string> env = {"KIV_SETTINGS=" + settings};
    const std::string folder = temp.Path() + "/P/KIV Presets 7/KIV Sonivo Integrated/";
    std::filesystem::create_directories(folder);
    // 2 s at 44100 Hz: a 440 Hz tone from 0.5 s to 1.0 s.
    const std::string audio = temp.Path() + "/burst.aif";
    ASSERT_TRUE(aifftest::WriteFile(audio, aifftest::ToneBurst(44100, 2.0, 0.5, 1.0, 440)));
    // The switch and the targets are the effect's own; the group's preset
    // holds the reactor's settings.
    const std::vector<std::string> on = {"--set", "Enable Sonivo=on", "--set", "Apply Parameter A=Red Offset"};
    const std::vector<std::string> reactor = {"--set", "Show Graph=No", "--set",
                                              "Audio Apply Options A/Sampler=Toggle ON/OFF"};
    std::vector<std::string> save = {"preset", "save", "KIV Color Offset", "--plugin", kRealPlugin, "-o",
                                     folder + "Loud.qsp"};
    save.insert(save.end(), reactor.begin(), reactor.end());
    RunResult r = RunKiv(save, env);
    ASSERT_EQ(r.status, 0) << r.err;

    r = RunKiv({"params", "KIV Color Offset", "--plugin", kRealPlugin, "--all"}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t popup = r.out.find("Sonivo Preset");
    ASSERT_NE(popup, std::string::npos) << r.out;
    const std::string line = r.out.substr(popup, r.out.find('\n', popup) - popup);
    EXPECT_NE(line.find("Load..."), std::string::npos) << line;
    EXPECT_NE(line.find("Loud.qsp"), std::string::npos) << line;

    // Frame 20 (0.67 s) lies in the tone.
    const auto render = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", "KIV Color Offset", "--plugin", kRealPlugin, "-o",
                                         temp.Path() + "/" + name, "--frames", "20-20", "--fps", "30", "--size",
                                         "64x32", "-q", "-y", "--audio", audio};
        args.insert(args.end(), on.begin(), on.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult done = RunKiv(args, env);
        EXPECT_EQ(done.status, 0) << done.err;
        return ReadFile(temp.Path() + "/" + name);
    };
    const std::string chosen = render("chosen.ppm", {"--set", "Sonivo Preset=Loud.qsp"});
    const std::string given = render("given.ppm", reactor);
    const std::string plain = render("plain.ppm", {});
    ASSERT_FALSE(chosen.empty());
    EXPECT_TRUE(chosen == given) << "the chosen preset did not set the reactor as its values do";
    EXPECT_TRUE(chosen != plain) << "the reactor did nothing";
}

}  // namespace
}  // namespace KivPresetsTests
