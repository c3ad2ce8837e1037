// Every test process runs with its home, XDG folders and settings file in a
// temporary folder of its own, so no test reads or writes the user's files.
// Set before any test (and any `kiv` the tests start) looks at them; the
// folder goes when the process ends.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/tables/TempEnvironment.h"

namespace {

struct IsolatedHome {
    kivtest::TempFolder folder;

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
    }
};

const IsolatedHome sIsolatedHome;

}  // namespace
