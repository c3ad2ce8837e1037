// kiv presets: the preset files an effect offers in its preset menu.
#pragma once
#include <string>

namespace CLI {
class App;
}

namespace kiv {

struct HostOptions;

struct PresetsOptions {
    std::string effect;  // component name, display name or effect id
    bool json = false;
};

// Adds the presets subcommand to the application.
CLI::App* AddPresetsCommand(CLI::App& app, PresetsOptions& options);

// Prints the static and then the animated preset files of the effect's
// preset folder, as the plug-in lists them in the effect's preset menu;
// answers the exit status.  Throws CommandError for an unknown effect and
// when the plug-in cannot be loaded or registered.
int RunPresets(const HostOptions& host, const PresetsOptions& options);

}  // namespace kiv
