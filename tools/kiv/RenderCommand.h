// kiv render: renders frames of one effect through the plug-in the way an
// editing host does, from image files or the built-in test card into image
// files.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/kiv/Session.h"

namespace CLI {
class App;
}
namespace ruv2host {
class Host;
class EffectInstance;
struct ParameterInfo;
}  // namespace ruv2host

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
    bool sizeGiven = false;  // --size was on the command line
    // The host renders a proxy: the images are 1/proxy of the clip's frame
    // size in both directions (kiv track's --proxy).
    int32_t proxy = 1;
    bool safeLevels = false;
    bool overwrite = false;
    bool quiet = false;
    // For commands built on the render (kiv track): no output renders the
    // frames without writing them, and the hooks run with the instance once
    // it has its settings, before the first frame and after the last (the
    // frame given).
    bool outputOptional = false;
    // The command tracks (kiv track): a real-time entry, which never tracks,
    // is refused with the name of its entry that does.
    bool tracks = false;
    using InstanceHook = std::function<void(ruv2host::Host&, ruv2host::EffectInstance&,
                                            const std::vector<ruv2host::ParameterInfo>&, int32_t frame)>;
    InstanceHook beforeFrames, afterFrames;
};

// Adds the subcommand and its options to the application.
CLI::App* AddRenderCommand(CLI::App& app, RenderOptions& options);
// Exit status 0, or throws CommandError naming the problem.
int RunRender(const HostOptions& host, const RenderOptions& options);

}  // namespace kiv
