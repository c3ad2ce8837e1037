// kiv presets: the preset files of an effect's folder, as its preset menu
// lists them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/tools/KivProcess.h"
#include "shell/tables/TempEnvironment.h"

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

}  // namespace
