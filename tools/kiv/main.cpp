// kiv: the command line over the host emulator.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "hostemu/PluginLibrary.h"

int main(int argc, char** argv) {
    CLI::App app{"kiv - render KIV video effects through the plug-in, the way an editing host does"};
    app.require_subcommand(0, 1);
    bool showVersion = false;
    app.add_flag("--version", showVersion, "Print the version and the plug-in that would be loaded");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    if (showVersion) {
        std::printf("kiv %s\n", KIV_VERSION_STRING);
        const std::string path = ruv2host::PluginLibrary::DefaultPath();
        try {
            ruv2host::PluginLibrary plugin(path);
            std::printf("plug-in: %s (loaded)\n", path.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kiv: %s\n", e.what());
            return 2;
        }
        return 0;
    }
    std::fputs(app.help().c_str(), stdout);
    return 0;
}
