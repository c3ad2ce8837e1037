// Fuzz target: a preset file applied to an effect instance through its
// preset menu, the way a user picks a file of the effect's preset folder.
// The bytes are written into that folder and chosen from the menu by
// "KIV Invert" (popups with separator lines, sliders, the tracker, the
// pixel chooser, the Geometrics group), whose frame then renders; values
// out of their ranges must be refused or held to them, never reach the
// renderer as they are.
//
// The first byte chooses the file name: even ".qsp" (static), odd ".qap"
// (animated); the rest is the file.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "XPlatform/Toolbox/RecordingUiServices.h"
#include "effects/color/Invert.h"
#include "effects/framework/EffectHarness.h"
#include "host/PresetMenus.h"
#include "shell/presets/PresetSelector.h"
#include "tests/fuzz/FuzzEffectFrame.h"

namespace {

// One private settings file for the process: the preset folder lives in a
// temporary folder, removed when the fuzzer exits.
struct PresetFolderSetting {
    std::string root;
    PresetFolderSetting() {
        char pattern[] = "/tmp/kivfuzz-preset-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        root = pattern;
        const std::string settings = root + "/settings.ini";
        std::ofstream(settings) << "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets = " << root << "/P\n";
        setenv("KIV_SETTINGS", settings.c_str(), 1);
    }
    ~PresetFolderSetting() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PresetFolderSetting setting;
    if (size < 1 || size > (1u << 16)) return 0;
    RecordingUiServices ui;
    kivplat::ScopedUiServices installed(ui);

    KIVInvertFilterNS::KIVInvertFilter fx;
    FrameTestHost host;
    host.Ready(fx);
    host.Run(fx, kCmdSequenceSetup);
    host.Prepare(fx, kCmdUserChangedParam);
    const std::string name = (data[0] & 1) ? "fuzz.qap" : "fuzz.qsp";
    {
        CNUXPresetSelector selector(&fx);
        std::error_code ec;
        std::filesystem::create_directories(selector.GetFolder(), ec);
        std::ofstream(selector.GetFolder() + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    // What was applied must render and be saved with the project.
    RenderSaveAndSetDown(fx, host, LoadPresetFromMenu(&fx, name, kPresetMenuParamId));
    return 0;
}
