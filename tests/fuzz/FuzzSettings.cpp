// Fuzz target: the settings file, read from disk and looked up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Settings.h"
#include "tests/fuzz/FuzzFiles.h"

// The result of each lookup is dropped, so a run looks only for crashes and sanitizer reports, not
// for right values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = kivfuzz::FuzzFolder();
    if (folder.empty()) return 0;
    const std::string path = folder + "/settings.ini";
    if (!kivfuzz::WriteBytes(path, data, size)) return 0;
    const kivplat::SettingsFile settings = kivplat::SettingsFile::Load(path);
    (void)settings.HasKey("Software\\Qorvane, Inc.\\Kivara AVX 7.3");
    (void)settings.Find("Software/Qorvane, Inc./Kivara AVX 7.3", "BaseDirectory");
    // The two ReadSetting calls below take no path, so the input's file is named to them through
    // KIV_SETTINGS; the 1 replaces a value already set.
    setenv("KIV_SETTINGS", path.c_str(), 1);
    std::int64_t number = 0;
    (void)kivplat::ReadSettingInt("k", "v", number);
    std::string text;
    (void)kivplat::ReadSettingString("k", "Presets", text);
    return 0;
}
