// Every test process runs with its home, XDG folders and settings file in a
// temporary folder of its own, so no test reads or writes the user's files.
// Set before any test (and any `kiv` the tests start) looks at them; the
// folder goes when the process ends.
//
// Text is drawn with the DejaVu faces that .ci/run installs
// (/usr/share/fonts/truetype/dejavu/, package fonts-dejavu-core) whatever
// else the machine has: the font configuration of the tests lists that
// folder alone, so "Arial Black" or the default face cannot resolve to
// another family's outlines on a machine with more fonts.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/tables/TempEnvironment.h"

namespace IsolatedHomeTests {
namespace {

constexpr const char* kTestFontFolder = "/usr/share/fonts/truetype/dejavu";

struct IsolatedHome {
    kivtest::TempFolder folder;
    pid_t owner = getpid();

    // A forked child that leaves through exit() must not remove the folder
    // its parent still uses.
    ~IsolatedHome() {
        if (getpid() != owner) folder.Release();
    }

    IsolatedHome() {
        const std::string root = folder.Path();
        if (root.empty()) std::abort();  // no temporary folder: refuse to run in the user's home
        const auto make = [&](const char* sub) {
            const std::string path = root + "/" + sub;
            std::error_code ec;
            std::filesystem::create_directories(path, ec);
            return path;
        };
        setenv("HOME", make("home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", make("config").c_str(), 1);
        setenv("XDG_DATA_HOME", make("data").c_str(), 1);
        setenv("XDG_CACHE_HOME", make("cache").c_str(), 1);
        setenv("XDG_STATE_HOME", make("state").c_str(), 1);
        setenv("KIV_SETTINGS", (make("config") + "/kiv-settings.ini").c_str(), 1);
        const std::string fontConfig = root + "/fonts.conf";
        std::ofstream(fontConfig) << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                                  << "  <dir>" << kTestFontFolder << "</dir>\n"
                                  << "  <cachedir>/var/cache/fontconfig</cachedir>\n"
                                  << "  <cachedir>" << make("cache/fontconfig") << "</cachedir>\n"
                                  << "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                                  << "</fontconfig>\n";
        setenv("FONTCONFIG_FILE", fontConfig.c_str(), 1);
        // The GL tests compile their shaders afresh: no driver cache on disk.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    }
};

const IsolatedHome sIsolatedHome;

}  // namespace
}  // namespace IsolatedHomeTests
