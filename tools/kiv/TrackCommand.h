// kiv track: the motion tracker of an effect over an image sequence, as an
// editor's user runs it: the tracking pass over the frames ("Track
// On-the-Fly"), the track written to a keyframe text file with the "Tracker
// Data" popup's "Save...", or a keyframe text file read with its "Load..."
// before the frames are rendered.
#pragma once
#include <string>

#include "tools/kiv/RenderCommand.h"

namespace CLI {
class App;
}

namespace kiv {

struct TrackOptions {
    RenderOptions render;     // the effect, the input, --frames, --set, --key, -o (optional)
    std::string exportPath;   // --export FILE
    std::string importPath;   // --import FILE
};

// Adds the subcommand and its options to the application.
CLI::App* AddTrackCommand(CLI::App& app, TrackOptions& options);
// Exit status 0, or throws CommandError naming the problem.
int RunTrack(const HostOptions& host, const TrackOptions& options);

}  // namespace kiv
