// kiv overlay: draws an effect's on-screen handles over its rendered frame.
// kiv drag: drags an effect's handle from one frame position to another and
// prints the parameters the drag changed as --set arguments.
//
// Both drive the plug-in's overlay component the way a host viewer does,
// with the viewer's image at 1:1 over the frame.
#pragma once
#include <string>
#include <vector>

#include "tools/kiv/Session.h"

namespace CLI {
class App;
}

namespace kiv {

struct OverlayOptions {
    std::string effect;
    std::string input;
    std::string output;
    std::vector<std::string> sets;
    std::string size = "1920x1080";
    int32_t frame = 0;
    bool overwrite = false;
    bool shift = false;  // the handles as with shift held (labels shown)
    std::string frameHandles;  // "", "geometrics" or "crop"
    bool spline = false;       // the viewer in the spline mask editor's mode
    std::string hover;         // "X,Y": the pointer rests there before the draw
};

struct DragOptions {
    std::string effect;
    std::string input;
    std::vector<std::string> sets;
    std::string size = "1920x1080";
    std::string from;  // "X,Y" in frame pixels
    std::string to;
    int32_t frame = 0;
    int32_t steps = 4;
    std::string frameHandles;  // "", "geometrics" or "crop"
    bool spline = false;       // the viewer in the spline mask editor's mode
};

CLI::App* AddOverlayCommand(CLI::App& app, OverlayOptions& options);
CLI::App* AddDragCommand(CLI::App& app, DragOptions& options);
// Exit status 0, or throws CommandError naming the problem.
int RunOverlay(const HostOptions& host, const OverlayOptions& options);
int RunDrag(const HostOptions& host, const DragOptions& options);

}  // namespace kiv
