// kiv render: renders frames of one effect through the plug-in the way an
// editing host does, from image files or the built-in test card into image
// files.
#pragma once
#include <string>
#include <vector>

#include "tools/kiv/Session.h"

namespace CLI {
class App;
}

namespace kiv {

struct RenderOptions {
    std::string effect;
    std::string input, inputA, inputB, output;
    std::vector<std::string> sets;   // NAME=VALUE
    std::vector<std::string> keys;   // NAME@FRAME=VALUE
    std::string audio;               // AIFF file: the clip's audio track
    std::string preset;              // preset file applied before sets and keys
    std::string frames;              // "A-B"; empty: every frame of the input sequence
    double fps = 29.97;
    std::string layout = "bgra";
    std::string model = "601";
    std::string fields = "none";
    std::string depth = "auto";
    std::string size = "1920x1080";
    bool safeLevels = false;
    bool overwrite = false;
    bool quiet = false;
};

// Adds the subcommand and its options to the application.
CLI::App* AddRenderCommand(CLI::App& app, RenderOptions& options);
// Exit status 0, or throws CommandError naming the problem.
int RunRender(const HostOptions& host, const RenderOptions& options);

}  // namespace kiv
