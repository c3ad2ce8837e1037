// Fuzz target: a preference file, read as the shell reads it at start.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "XPlatform/Toolbox/UserPrefs.h"
#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = kivfuzz::FuzzFolder();
    if (folder.empty()) return 0;
    // Runs once per process, before the first path is asked for; if the folder cannot be made,
    // later inputs return at once too.
    static const bool ready = [&] {
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        std::error_code ec;
        std::filesystem::create_directories(folder + "/kiv", ec);
        return !ec;
    }();
    if (!ready) return 0;
    // The path comes from the same name that is read below, so the write and the read meet in one
    // file.
    if (!kivfuzz::WriteBytes(XmlPreferencePath("Fuzz"), data, size)) return 0;
    (void)ReadXmlPreference("Fuzz");
    return 0;
}
