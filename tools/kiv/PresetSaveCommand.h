// kiv preset save: the values of one effect (its defaults, changed by --set
// and --key) saved as a preset file by the plug-in itself, through its
// preset menu's "Save...", as a user in a host saves one.  For an animated
// preset (.qap) kiv answers the plug-in's preset-type question with
// "Animated", and the keys are kept relative to a clip of --length frames at
// --fps.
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
    std::string output;  // .qsp (static), .qap (animated) or .qcp (combined, for effects that save those)
    std::vector<std::string> sets, keys;
    int32_t length = 0;  // clip frames; 0: one past the last key frame
    double fps = 29.97;
    bool overwrite = false;
};

// Adds "preset" with its subcommand "save"; answers the "preset" command.
CLI::App* AddPresetSaveCommand(CLI::App& app, PresetSaveOptions& options);

// Exit status 0, or throws CommandError naming the problem.  The output is
// written beside its final name and renamed: it is never half-written.
int RunPresetSave(const HostOptions& host, const PresetSaveOptions& options);

}  // namespace kiv
