/*
 * Runs an effect's motion tracker as an ordinary render with two hooks added. RunTrack checks the
 * paths first, then copies the render options, attaches the hooks and hands everything to
 * RunRender. The hook before the first frame loads a track if one was given, and the hook after
 * the last frame saves one if asked. Mistakes in the command line end with kExitUsage, refusals by
 * the plug-in with kExitFailure.
 */
#include "tools/kiv/TrackCommand.h"

#include <filesystem>
#include <string>
#include <vector>

#include "hostemu/FrameRenderer.h"
#include "hostemu/Host.h"
#include "hostemu/QueryRegistry.h"
#include "hostemu/TrackerData.h"
#include "tools/kiv/Cleanup.h"
#include "tools/kiv/Session.h"

namespace kiv {

namespace {

[[noreturn]] void Usage(const std::string& message) { throw CommandError(kExitUsage, message); }
[[noreturn]] void Failed(const std::string& message) { throw CommandError(kExitFailure, message); }

// Normalises the text of the path, so that "a/../t.txt" and "t.txt" compare equal when import and
// export are matched. Links are not resolved. If the path cannot be made absolute it is returned
// as given.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// "; the plug-in said: ..." for what the plug-in showed, or "".
std::string Said(const std::vector<ruv2host::HostDialogState::Message>& messages) {
    std::string text;
    // Two messages A and B come out as ": A / B", ready to append to an error text.
    for (const auto& m : messages) text += (text.empty() ? "" : " / ") + m.text;
    return text.empty() ? "" : ": " + text;
}

}  // namespace

int RunTrack(const HostOptions& hostOptions, const TrackOptions& o) {
    if (o.exportPath.empty() && o.importPath.empty()) Usage("kiv track needs --export FILE, --import FILE or both");
    std::error_code ec;
    std::string importFile, exportFile;
    if (!o.importPath.empty()) {
        importFile = Absolute(o.importPath);
        if (!std::filesystem::is_regular_file(importFile, ec))
            Usage("--import \"" + o.importPath + "\" is not a readable file");
    }
    if (!o.exportPath.empty()) {
        exportFile = Absolute(o.exportPath);
        if (std::filesystem::is_directory(exportFile, ec)) Usage("--export \"" + o.exportPath + "\" is a folder");
        const std::filesystem::path folder = std::filesystem::path(exportFile).parent_path();
        if (!std::filesystem::is_directory(folder, ec))
            Usage("--export \"" + o.exportPath + "\": the folder " + folder.string() + " does not exist");
        // Naming one file for both options needs no -y: it is read before the first frame and
        // written after the last.
        if (exportFile != importFile && !o.render.overwrite && std::filesystem::exists(exportFile, ec))
            Usage("--export \"" + o.exportPath + "\" exists; -y overwrites");
    }

    // A copy, because the caller's options are const and the settings and hooks below belong to
    // this run only.
    RenderOptions render = o.render;
    render.outputOptional = true;
    render.tracks = true;
    // Without a track to read, the frames are tracked as they render.
    if (importFile.empty()) render.sets.insert(render.sets.begin(), "Track On-the-Fly=1");
    // Both hooks capture locals of this function by reference, so they must not be kept or called
    // after it returns.
    render.beforeFrames = [&](ruv2host::Host& host, ruv2host::EffectInstance& effect,
                              const std::vector<ruv2host::ParameterInfo>& params, int32_t frame) {
        // Comes before the early return, so an effect without a tracker is also refused when only
        // an export was asked for, before any frame is rendered.
        if (!ruv2host::FindTrackerDataParameter(params))
            Usage("effect \"" + o.render.effect + "\" has no motion tracker");
        if (importFile.empty()) return;
        const ruv2host::TrackerDataOutcome r =
            ruv2host::ImportTrackerData(host, effect, params, importFile, frame);
        if (acf::Failed(r.result))
            Failed("the plug-in refused the tracker data import: " + ruv2host::ResultText(r.result));
        // A good result code alone does not count as an import: the plug-in must also have opened
        // its file dialog and shown no message.
        if (!r.dialogShown) Failed("the plug-in did not ask for the file to import");
        if (!r.messages.empty()) Failed("cannot import \"" + o.importPath + "\"" + Said(r.messages));
    };
    render.afterFrames = [&](ruv2host::Host& host, ruv2host::EffectInstance& effect,
                             const std::vector<ruv2host::ParameterInfo>& params, int32_t frame) {
        if (exportFile.empty()) return;
        // The plug-in writes the file through a temporary file of its own
        // beside it: a stop signal waits until it is renamed into place or
        // removed, so none is left behind.
        const ruv2host::TrackerDataOutcome r = [&] {
            // Held only until the lambda returns, so the checks below, which may throw, run after
            // it is released.
            const OutputWrite writing;
            return ruv2host::ExportTrackerData(host, effect, params, exportFile, frame);
        }();
        if (acf::Failed(r.result))
            Failed("the plug-in refused the tracker data export: " + ruv2host::ResultText(r.result));
        // Checked before the missing dialog or file, so that the plug-in's own explanation reaches
        // the user rather than the general message.
        if (!r.messages.empty()) Failed("cannot export the track to \"" + o.exportPath + "\"" + Said(r.messages));
        if (!r.dialogShown || !std::filesystem::is_regular_file(exportFile, ec))
            Failed("the plug-in wrote no track to \"" + o.exportPath + "\"");
    };
    // The hooks' CommandErrors are thrown from within this call.
    return RunRender(hostOptions, render);
}

}  // namespace kiv
