// kiv preset save: the values of one effect (its defaults, changed by --set
// and --key) saved as a preset file by the plug-in itself, through its
// preset menu's "Save...", as a user in a host saves one.
#pragma once
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kiv {

struct HostOptions;

struct PresetSaveOptions {
    std::string effect;  // component name, display name or effect id
    std::string output;  // .qsp (static) or .qcp (combined, for effects that save those)
    std::vector<std::string> sets, keys;
    bool overwrite = false;
};

// Adds "preset" with its subcommand "save"; answers the "preset" command.
CLI::App* AddPresetSaveCommand(CLI::App& app, PresetSaveOptions& options);

// Exit status 0, or throws CommandError naming the problem.  The output is
// written beside its final name and renamed: it is never half-written.
int RunPresetSave(const HostOptions& host, const PresetSaveOptions& options);

}  // namespace kiv
