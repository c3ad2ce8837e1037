// kiv overlay and kiv drag.
#include "tools/kiv/OverlayCommand.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <map>
#include <memory>

#include "acf/ACFIds.h"
#include "hostemu/FrameRenderer.h"
#include "hostemu/Host.h"
#include "hostemu/OverlaySurface.h"
#include "hostemu/Parameters.h"
#include "hostemu/Plugin.h"
#include "hostemu/QueryRegistry.h"
#include "tools/kiv/ImageIO.h"
#include "tools/kiv/Names.h"
#include "tools/kiv/RenderCommand.h"

namespace kiv {

namespace {

// Both helpers throw, so a check may end in a call to one with no return after it, as Viewer's
// catch block does. The exit code tells a command line kiv cannot accept from work that failed.
[[noreturn]] void Usage(const std::string& message) { throw CommandError(kExitUsage, message); }
[[noreturn]] void Failed(const std::string& message) { throw CommandError(kExitFailure, message); }

// Splits at the first separator and requires each half to be one complete, finite number. "12,34"
// gives 12 and 34; "12,34,5" fails because the second half stops at its comma. The outputs may
// already be written when the result is false.
bool ParseNumberPair(const std::string& text, char separator, double& a, double& b) {
    const size_t at = text.find(separator);
    if (at == std::string::npos) return false;
    char* end = nullptr;
    const std::string first = text.substr(0, at), second = text.substr(at + 1);
    a = std::strtod(first.c_str(), &end);
    // strtod on an empty text also leaves end at the terminator, so emptiness needs its own test.
    if (first.empty() || *end != '\0') return false;
    b = std::strtod(second.c_str(), &end);
    return !second.empty() && *end == '\0' && std::isfinite(a) && std::isfinite(b);
}

// An input image decides the size by itself; the size text is then not even parsed.
void FrameSize(const std::string& input, const std::string& size, int32_t& width, int32_t& height) {
    if (!input.empty()) {
        const ImageInfo info = ProbeImageFile(input);
        width = info.width;
        height = info.height;
        return;
    }
    double w = 0, h = 0;
    // The range tests stand before the casts because converting a double that does not fit int32_t
    // is undefined. The casts then reject fractions: 1920.5 becomes 1920 and no longer compares
    // equal.
    if (!ParseNumberPair(size, 'x', w, h) || w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide ||
        w != double(int32_t(w)) || h != double(int32_t(h)))
        Usage("--size \"" + size + "\" is not WxH with sides 1.." + std::to_string(kMaxImageSide));
    width = int32_t(w);
    height = int32_t(h);
}

// The plug-in, the effect's entry and an instance with the user's values.
struct OverlaySetup {
    // Members are destroyed in reverse order, so the instance goes before the session whose host
    // and plug-in it was created with. Keep the session first.
    std::unique_ptr<PluginSession> session;
    std::vector<ruv2host::EffectEntry> entries;
    // Points into entries, which must therefore stay unchanged once the constructor has set this.
    const ruv2host::EffectEntry* entry = nullptr;
    std::vector<ruv2host::ParameterInfo> params;
    std::unique_ptr<ruv2host::EffectInstance> instance;
    std::string label;

    OverlaySetup(const HostOptions& host, const std::string& effect, int32_t width, int32_t height, int32_t frame,
                 const std::vector<std::string>& sets) {
        session = std::make_unique<PluginSession>(host);
        entries = ruv2host::ListEffectEntries(session->Host().Registry());
        entry = &ResolveEffect(entries, effect);
        label = entry->ComponentNameText().empty() ? entry->displayName : entry->ComponentNameText();
        if (!entry->component) Failed("effect \"" + effect + "\" has no effect component");
        params = ruv2host::ListParameters(*entry);
        ruv2host::EffectContextSettings settings;
        settings.frameWidth = width;
        settings.frameHeight = height;
        // The cast avoids an integer division: 1920 by 1080 gives about 1.778, not 1. The frame's
        // sides alone set the aspect, so pixels count as square.
        settings.pictureAspect = double(width) / height;
        // Frames count from 0, so this is the shortest clip that contains the frame: frame 10
        // needs 11. Both commands limit the frame to kMaxFrame first, which keeps the addition
        // from overflowing.
        settings.duration = frame + 1;
        try {
            instance = std::make_unique<ruv2host::EffectInstance>(session->Host(), session->Plugin(), *entry, settings);
        } catch (const ruv2host::PluginError& e) {
            Failed("the plug-in refused to create " + label + ": " + ruv2host::ResultText(e.Result()));
        }
        // Applied before a viewer is made, so the handles start from the user's values.
        ApplySettings(*instance, params, InstanceSettings{false, sets, {}}, label);
    }

    // The viewer is built on this setup's session, entry and instance; both commands destroy it
    // before the setup.
    std::unique_ptr<ruv2host::OverlayViewer> Viewer(int32_t frame, const ruv2host::OverlayViewSettings& view) {
        try {
            return std::make_unique<ruv2host::OverlayViewer>(session->Host(), session->Plugin(), *entry, *instance,
                                                             frame, view);
        } catch (const ruv2host::PluginError& e) {
            Failed("the plug-in has no on-screen handles for " + label + ": " + e.what() + " (" +
                   ruv2host::ResultText(e.Result()) + ")");
        }
    }
};

// Whether the effect takes a drawn spline mask (it then has the spline
// point parameters).
bool UsesSplineMask(const std::vector<ruv2host::ParameterInfo>& params) {
    for (const ruv2host::ParameterInfo& p : params)
        if (p.parameterId && *p.parameterId == 0x3E40000) return true;  // the point count
    return false;
}

// The viewer for --frame-handles: a clip of two inputs (the effect then
// carries the Geometrics group) in the host mode that shows the Geometrics
// frame or the crop frame; for --spline the host mode of the spline editor.
// An effect with a spline mask shows its editor in host mode 2, so there
// its frames come one host mode later.
ruv2host::OverlayViewSettings ViewFor(const std::string& frameHandles, bool spline, bool usesSpline) {
    // Also serves as the check of the two options. Both commands call it once before the plug-in
    // is loaded, with usesSpline false, and again when the effect's parameters are known. Only the
    // host mode depends on that flag, so the first result's input count already holds.
    ruv2host::OverlayViewSettings view;
    if (spline) {
        if (!frameHandles.empty()) Usage("--spline and --frame-handles exclude each other");
        view.hostMode = 2;
        return view;
    }
    if (frameHandles.empty()) return view;
    if (frameHandles != "geometrics" && frameHandles != "crop")
        Usage("--frame-handles \"" + frameHandles + "\" is not geometrics or crop");
    view.inputs = 2;
    // Geometrics gives 2 and crop 3; for an effect with a spline mask they become 3 and 4.
    view.hostMode = (frameHandles == "geometrics" ? 2 : 3) + (usesSpline ? 1 : 0);
    return view;
}

// Escapes the four characters that keep a meaning inside double quotes in a POSIX shell, so A$1
// becomes "A\$1" and reaches the next command unchanged.
std::string ShellQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Renders the frame to a temporary image, opens the effect again to draw its handles, paints them
// over that image and writes the result. The options are checked first, so a mistake is reported
// before any rendering.
int RunOverlay(const HostOptions& host, const OverlayOptions& o) {
    if (o.frame < 0 || o.frame > kMaxFrame) Usage("--frame must be a frame number from 0");
    if (!o.overwrite && std::filesystem::exists(o.output))
        Usage("output \"" + o.output + "\" exists (-y replaces it)");
    const ruv2host::OverlayViewSettings view = ViewFor(o.frameHandles, o.spline, false);
    if (view.inputs == 2 && o.input.empty()) Usage("--frame-handles needs an input image (-i)");
    double hoverX = 0, hoverY = 0;
    if (!o.hover.empty() && !ParseNumberPair(o.hover, ',', hoverX, hoverY))
        Usage("--hover \"" + o.hover + "\" is not X,Y");
    // The frame as kiv render makes it, into a private file beside the output.
    const std::filesystem::path target(o.output);
    // The process id keeps runs in the same folder apart. A bare output name has no parent path,
    // so "." stands in for it.
    const std::string rendered = (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
                                 (".kiv-overlay-" + std::to_string(getpid()) + ".png");
    RenderOptions r;
    r.effect = o.effect;
    if (view.inputs == 2) {
        // The effect given the input twice, as a host with a second track does.
        r.inputA = o.input;
        r.inputB = o.input;
    } else {
        r.input = o.input;
    }
    r.output = rendered;
    r.sets = o.sets;
    // A range of one frame: 12 becomes "12-12".
    r.frames = std::to_string(o.frame) + "-" + std::to_string(o.frame);
    r.size = o.size;
    // Concerns just the temporary file; the user's own output was checked above.
    r.overwrite = true;
    r.quiet = true;
    // Declared before the render so that the file is removed on each way out, exceptions included.
    // The error_code form of remove is needed because an exception leaving a destructor would end
    // the program.
    struct RemoveFile {
        std::string path;
        ~RemoveFile() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } removeRendered{rendered};
    RunRender(host, r);
    Image image = ReadImageFile(rendered, 8);

    // Sized from the rendered image rather than from the options, so handle positions and pixels
    // share one frame size.
    OverlaySetup setup(host, o.effect, image.width, image.height, o.frame, o.sets);
    std::unique_ptr<ruv2host::OverlayViewer> viewer =
        setup.Viewer(o.frame, ViewFor(o.frameHandles, o.spline, UsesSplineMask(setup.params)));
    // Sent ahead of the hover, so that the hover position remains the last one the viewer
    // receives.
    if (o.shift) viewer->Move(-1000, -1000, 0x200);
    if (!o.hover.empty()) {
        // The pointer arrives, rests past the hint delay, and is seen again.
        viewer->Move(hoverX, hoverY);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        viewer->Move(hoverX, hoverY);
    }
    viewer->Draw();
    // The canvas borrows the image's pixels and the handles are painted straight into them; the
    // image must not be resized before Rasterise returns.
    ruv2host::RgbaCanvas canvas{image.pixels.data(), image.width, image.height, int32_t(image.RowBytes())};
    viewer->Surface().Rasterise(canvas);
    WriteImageFile(o.output, image);
    return 0;
}

// Plays a drag on the handles and prints the parameters it changed as --set arguments. No image is
// written. Values are compared at the chosen frame, before and after, and messages go to the
// standard error so that the standard output holds just the arguments.
int RunDrag(const HostOptions& host, const DragOptions& o) {
    double fx = 0, fy = 0, tx = 0, ty = 0;
    if (!ParseNumberPair(o.from, ',', fx, fy)) Usage("--from \"" + o.from + "\" is not X,Y");
    if (!ParseNumberPair(o.to, ',', tx, ty)) Usage("--to \"" + o.to + "\" is not X,Y");
    if (o.steps < 1 || o.steps > 1000) Usage("--steps must be 1..1000");
    if (o.frame < 0 || o.frame > kMaxFrame) Usage("--frame must be a frame number from 0");
    (void)ViewFor(o.frameHandles, o.spline, false);
    int32_t width = 0, height = 0;
    FrameSize(o.input, o.size, width, height);
    OverlaySetup setup(host, o.effect, width, height, o.frame, o.sets);
    const ruv2host::OverlayViewSettings view = ViewFor(o.frameHandles, o.spline, UsesSplineMask(setup.params));
    ruv2host::ParameterStore& store = setup.instance->Parameters();
    // Keyed by index into setup.params; a parameter without a slot in the store is left out and so
    // is never reported.
    std::map<size_t, ruv2host::TypedValue> before;
    for (size_t i = 0; i < setup.params.size(); ++i)
        if (auto slot = store.Find(setup.params[i].uid)) before[i] = slot->ValueAt(double(o.frame));
    {
        // The inner scope closes the viewer before the values are read back.
        std::unique_ptr<ruv2host::OverlayViewer> viewer = setup.Viewer(o.frame, view);
        // Missing every handle is a failure, whereas a drag that took hold but changed nothing
        // still returns 0 below.
        if (!viewer->DragGesture(fx, fy, tx, ty, o.steps)) {
            std::fprintf(stderr, "kiv: no handle of %s at %g,%g; nothing changed\n", setup.label.c_str(), fx, fy);
            return kExitFailure;
        }
    }
    int changed = 0;
    for (const auto& [i, was] : before) {
        const ruv2host::ParameterInfo& p = setup.params[i];
        auto slot = store.Find(p.uid);
        if (!slot) continue;
        const ruv2host::TypedValue now = slot->ValueAt(double(o.frame));
        // Compares the stored bytes, so no type needs a comparison of its own.
        if (now.bytes == was.bytes) continue;
        // Data blocks (the editor's selection, the spline's handle flags)
        // cannot be given with --set; a hidden value goes by its host name.
        if (p.valueType == acf::kType_Data) continue;
        const std::string name = p.displayName.empty() ? p.hostName : UniqueName(setup.params, p);
        // Name and value are quoted as one shell word, since either may hold spaces, as in
        // "Threshold #2=5".
        std::printf("--set %s\n", ShellQuoted(name + "=" + ValueForPeople(p, now)).c_str());
        ++changed;
    }
    if (changed == 0) std::fprintf(stderr, "kiv: the drag changed no parameter\n");
    return 0;
}

}  // namespace kiv
