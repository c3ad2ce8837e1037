// kiv: the command line over the host emulator.  Every command loads the
// plug-in the way an editing host does; kiv never links the effect code.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "hostemu/PluginLibrary.h"
#include "platform/Folders.h"
#include "tools/kiv/Cleanup.h"
#include "tools/kiv/ListCommand.h"
#include "tools/kiv/OverlayCommand.h"
#include "tools/kiv/Names.h"
#include "tools/kiv/ParamsCommand.h"
#include "tools/kiv/PresetCommand.h"
#include "tools/kiv/TrackCommand.h"
#include "tools/kiv/PresetSaveCommand.h"
#include "tools/kiv/RenderCommand.h"
#include "tools/kiv/InputChecks.h"
#include "tools/kiv/Session.h"

namespace kiv {

// The subcommands' options.  The parser's headers are read by this unit alone:
// the command files see only a declaration of its application class.

CLI::App* AddRenderCommand(CLI::App& app, RenderOptions& o) {
    // Binds each option to a field of `o`, which the parser fills during app.parse, so `o` has to
    // outlive the parse. The returned subcommand belongs to `app`; main tests it to learn whether
    // the command was given. The other Add functions follow the same pattern.
    CLI::App* render = app.add_subcommand("render", "Render frames of one effect into image files");
    render->add_option("EFFECT", o.effect, "Component name, display name or effect id")->required();
    render->add_option("-i,--input", o.input,
                       "Input image or sequence (in%04d.png), or - for an image piped in; default: the test card");
    render->add_option("-a", o.inputA, "Transition input A");
    render->add_option("-b", o.inputB, "Transition input B");
    render->add_option("-o,--output", o.output, "Output image (out%04d.png for several frames)")->required();
    render->add_option("--set", o.sets, "NAME=VALUE: a parameter by display name, Group/Name or host name");
    render->add_option("--key", o.keys, "NAME@FRAME=VALUE: a key frame");
    render->add_option("--preset", o.preset, "Preset file (.qsp, .qap, .qcp) applied before --set and --key");
    render->add_option("--audio", o.audio, "AIFF file: the clip's audio track, which drives the audio reactor (at most 256 MiB, "
                   "sampled at 1000 Hz to 768000 Hz)");
    render->add_option("--frames", o.frames, "Frames A-B (default: every frame of the input sequence, else 0-0)");
    render->add_flag("--safe-levels", o.safeLevels, "Limit output colour to 16..235, as a new instance in a host does");
    render->add_flag("-y,--overwrite", o.overwrite, "Replace output files that exist");
    render->add_flag("-q,--quiet", o.quiet, "No progress line");
    // capture_default_str puts the field's present value into the help text, so the defaults come
    // from the options struct and must be in place before this call.
    render->add_option("--fps", o.fps, "Frame rate")->capture_default_str();
    render->add_option("--layout", o.layout, "Host layout: bgra|rgba|argb|uyvy|yuyv|uyvya|yuyva")->capture_default_str();
    render->add_option("--model", o.model, "YCbCr colour model: 601|709")->capture_default_str();
    render->add_option("--fields", o.fields, "none|upper|lower")->capture_default_str();
    render->add_option("--depth", o.depth,
                       "Host frame depth: auto (8 for 8-bit files, 16 for deeper and float ones)|8|16")
        ->capture_default_str();
    // The size has a default, so its value alone cannot tell whether the user typed it. The
    // callback runs when the option is parsed and records that in sizeGiven; it holds `o` by
    // reference.
    render->add_option("--size", o.size, "Test card size WxH (without -i)")
        ->capture_default_str()
        ->each([&o](const std::string&) { o.sizeGiven = true; });
    return render;
}

// Takes one frame, not a range, and has no key frames. The parser does not tie --frame-handles to
// -i, so RunOverlay receives both as given.
CLI::App* AddOverlayCommand(CLI::App& app, OverlayOptions& o) {
    CLI::App* c = app.add_subcommand("overlay", "Draw an effect's on-screen handles over its rendered frame");
    c->add_option("EFFECT", o.effect, "Component name, display name or effect id")->required();
    c->add_option("-i,--input", o.input, "Input image; default: the test card");
    c->add_option("-o,--output", o.output, "Output image")->required();
    c->add_option("--set", o.sets, "NAME=VALUE: a parameter by display name, Group/Name or host name");
    c->add_option("--size", o.size, "Test card size WxH")->capture_default_str();
    c->add_option("--frame", o.frame, "The frame to show")->capture_default_str();
    c->add_flag("--shift", o.shift, "Draw as with shift held (point handles show their labels)");
    c->add_option("--frame-handles", o.frameHandles,
                  "geometrics or crop: the Geometrics or crop frame of the effect given a second input (needs -i)");
    c->add_flag("--spline", o.spline, "Draw the spline mask editor's points (pixel chooser Shape: Custom)");
    c->add_option("--hover", o.hover,
                  "X,Y: the pointer rests there (frame pixels) for half a second before the draw, so hints show");
    c->add_flag("-y,--overwrite", o.overwrite, "Replace the output file when it exists");
    return c;
}

// Both end points are required, since a drag without either has no meaning. They are in frame
// pixels, so the frame size from -i or --size decides where on the picture they fall.
CLI::App* AddDragCommand(CLI::App& app, DragOptions& o) {
    CLI::App* c = app.add_subcommand(
        "drag", "Drag an effect's on-screen handle and print the parameters it changed as --set arguments");
    c->add_option("EFFECT", o.effect, "Component name, display name or effect id")->required();
    c->add_option("--from", o.from, "X,Y: where the drag starts, in frame pixels")->required();
    c->add_option("--to", o.to, "X,Y: where it ends, in frame pixels")->required();
    c->add_option("-i,--input", o.input, "Input image (gives the frame size)");
    c->add_option("--set", o.sets, "NAME=VALUE: a parameter by display name, Group/Name or host name");
    c->add_option("--size", o.size, "Frame size WxH without -i")->capture_default_str();
    c->add_option("--frame", o.frame, "The frame the drag happens at")->capture_default_str();
    c->add_option("--steps", o.steps, "Pointer moves between press and release")->capture_default_str();
    c->add_option("--frame-handles", o.frameHandles,
                  "geometrics or crop: drag the Geometrics or crop frame of the effect given a second input");
    c->add_flag("--spline", o.spline,
                "Use the spline mask editor (pixel chooser Shape: Custom): a click adds a point, a drag moves one");
    return c;
}

CLI::App* AddTrackCommand(CLI::App& app, TrackOptions& o) {
    CLI::App* track = app.add_subcommand(
        "track", "Track a point through an image sequence with an effect's motion tracker; export or import the track "
                 "as a keyframe text file");
    // The options shared with render go into the nested RenderOptions, the track file paths into
    // TrackOptions itself. Fields that this command has no option for, such as the host layout and
    // depth, keep the defaults of RenderOptions.
    RenderOptions& r = o.render;
    track->add_option("EFFECT", r.effect, "Component name, display name or effect id")->required();
    track->add_option("-i,--input", r.input, "Input image sequence (in%04d.png)")->required();
    // Optional here, unlike in render: a track can be exported without writing images.
    track->add_option("-o,--output", r.output, "Also write the rendered frames (out%04d.png)");
    track->add_option("--export", o.exportPath, "Write the track to this keyframe text file (.txt) after the frames");
    track->add_option("--import", o.importPath, "Read the track from this keyframe text file before the frames");
    track->add_option("--set", r.sets, "NAME=VALUE: a parameter by display name, Group/Name or host name");
    track->add_option("--key", r.keys, "NAME@FRAME=VALUE: a key frame");
    track->add_option("--frames", r.frames, "Frames A-B (default: every frame of the input sequence)");
    track->add_flag("-y,--overwrite", r.overwrite, "Replace output files that exist");
    track->add_flag("-q,--quiet", r.quiet, "No progress line");
    track->add_option("--fps", r.fps, "Frame rate")->capture_default_str();
    track->add_option("--proxy", r.proxy,
                      "The host renders a proxy of 1/N of the clip's frame size (1, 2 or 4): the input images are "
                      "the proxy's frames")
        ->capture_default_str();
    return track;
}

// Returns the outer "preset" command, not "save". That is enough for main's test, because the
// outer command does not parse without its subcommand.
CLI::App* AddPresetSaveCommand(CLI::App& app, PresetSaveOptions& o) {
    CLI::App* preset = app.add_subcommand("preset", "Preset files of one effect");
    // A bare "kiv preset" is thus a parse error and ends with the usage status.
    preset->require_subcommand(1);
    CLI::App* save = preset->add_subcommand(
        "save", "Save an effect's values (its defaults changed by --set and --key) as a preset file");
    save->add_option("EFFECT", o.effect, "Component name, display name or effect id")->required();
    save->add_option("-o,--output", o.output,
                     "Preset file to write: .qsp static, .qap animated (or .qcp for effects that save those)")
        ->required();
    save->add_option("--set", o.sets, "NAME=VALUE: a parameter by display name, Group/Name or host name");
    save->add_option("--key", o.keys,
                     "NAME@FRAME=VALUE: a key frame (an animated preset keeps the keys, a static one the value at "
                     "frame 0)");
    // The range is checked while parsing, so a length of 0 is reported as a usage error before the
    // plug-in is touched.
    save->add_option("--length", o.length,
                     "Frames of the clip the keys lie in (default: up to the last key frame)")
        ->check(CLI::Range(1, kMaxFrame));
    save->add_option("--fps", o.fps, "Frame rate of that clip")->capture_default_str();
    save->add_flag("-y,--overwrite", o.overwrite, "Replace the output file if it exists");
    return preset;
}

// A separate command from "preset": this one lists, that one writes. Names are matched whole, so
// the shared beginning causes no clash.
CLI::App* AddPresetsCommand(CLI::App& app, PresetsOptions& options) {
    CLI::App* command = app.add_subcommand(
        "presets", "List the preset files of one effect's preset folder, as its preset menu shows them");
    command->add_option("EFFECT", options.effect, "Component name, display name or effect id")->required();
    command->add_flag("--json", options.json, "Write JSON instead of text columns");
    return command;
}

}  // namespace kiv

// Sets up clean-up, declares the command line, parses it, then runs the one command chosen. Parse
// errors are answered in the first try block; errors from the commands in the second.
int main(int argc, char** argv) {
    // Before any thread: a stop signal removes what kiv is making.
    kiv::StartSignalCleanup();
    // The plug-in keeps its preference files there.
    const kiv::PluginTemporariesIn preferences(kivplat::LocalAppDataFolderPath());
    CLI::App app{"kiv - render KIV video effects through the plug-in, the way an editing host does"};
    // Zero is allowed so that "kiv --version" and a bare "kiv" parse. At most one command can be
    // given, so at most one of the tests further down holds.
    app.require_subcommand(0, 1);
    // Options of the main command are also taken after the subcommand.
    app.fallthrough();

    bool showVersion = false;
    app.add_flag("--version", showVersion, "Print the version and the plug-in that would be loaded");
    // The plug-in path and host name apply to the program as a whole, so this one struct is passed
    // to every command.
    kiv::HostOptions host;
    app.add_option("--plugin", host.pluginPath,
                   "The plug-in to load (default: $KIV_PLUGIN, else the plug-in of this build tree)");
    app.add_option("--host", host.hostName, "The application name the emulated host reports")
        ->capture_default_str();

    kiv::ListOptions listOptions;
    // A subcommand copies the fallthrough setting from its parent when it is added, so the
    // subcommands have to be created after app.fallthrough().
    CLI::App* list = app.add_subcommand("list", "List every effect entry of the plug-in");
    list->add_flag("--json", listOptions.json, "Write JSON instead of text columns");

    kiv::ParamsOptions paramsOptions;
    CLI::App* params = app.add_subcommand("params", "List the parameters of one effect as the host sees them");
    params->add_option("EFFECT", paramsOptions.effect, "Component name, display name or effect id")->required();
    params->add_flag("--json", paramsOptions.json, "Write JSON instead of text columns");
    params->add_flag("--all", paramsOptions.all, "Also the framework's, grouped and hidden parameters");
    params->add_flag("--safe-levels", paramsOptions.safeLevels, "Show the values of kiv render --safe-levels");

    // The options structs live in main because the parser keeps references to them and the Run
    // functions read them after the parse.
    kiv::RenderOptions renderOptions;
    CLI::App* render = kiv::AddRenderCommand(app, renderOptions);
    kiv::OverlayOptions overlayOptions;
    CLI::App* overlay = kiv::AddOverlayCommand(app, overlayOptions);
    kiv::DragOptions dragOptions;
    CLI::App* drag = kiv::AddDragCommand(app, dragOptions);
    kiv::PresetsOptions presetsOptions;
    CLI::App* presets = kiv::AddPresetsCommand(app, presetsOptions);
    kiv::TrackOptions trackOptions;
    CLI::App* track = kiv::AddTrackCommand(app, trackOptions);
    kiv::PresetSaveOptions presetSaveOptions;
    CLI::App* presetSave = kiv::AddPresetSaveCommand(app, presetSaveOptions);
    app.footer(
        "Exit status: 0 done; 1 the work failed (the plug-in could not be loaded, refused the effect or failed to "
        "render a frame; an output could not be written); 2 usage or input error (unknown command, option, effect, "
        "parameter or value; an input that is missing, not a regular image file, damaged or too large; a missing "
        "frame of a sequence; an output that exists without -y or that is an input).");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help also arrives as an exception, with exit code 0. app.exit prints the help text and
        // returns that code.
        if (e.get_exit_code() == 0) return app.exit(e);
        // An unknown option: name the nearest of the command's own.
        if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
            // A subcommand tests true once it has been parsed. For "kiv render --ouput x.png" the
            // suggestions are therefore drawn from render's options; with no match here the main
            // command's are used.
            CLI::App* command = *render ? render : *overlay ? overlay : *drag ? drag : *params ? params
                                : *list ? list : *presets ? presets : *track ? track : &app;
            std::vector<std::string> names;
            // Collects long names only and puts back the dashes that the parser strips, so they
            // compare with what the user typed.
            for (const CLI::Option* option : command->get_options())
                for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
            std::string hint;
            // With fallthrough on, an argument the subcommand does not know is passed up to the
            // main command and can be left there, so both places are looked at.
            std::vector<std::string> extras = command->remaining();
            if (extras.empty()) extras = app.remaining();
            // Considers arguments that begin with a dash and stops at the first that yields a
            // hint. The part from "=" on is cut off, so "--ouput=x.png" is compared as "--ouput".
            for (const std::string& extra : extras)
                if (extra.rfind("-", 0) == 0 && hint.empty()) hint = kiv::DidYouMean(extra.substr(0, extra.find('=')), names);
            // Names the command in the help advice, such as "kiv render --help", or plain "kiv
            // --help" when the main command was picked.
            std::fprintf(stderr, "kiv: %s%s (kiv %s--help lists the options)\n", e.what(), hint.c_str(),
                         command == &app ? "" : (command->get_name() + " ").c_str());
            return kiv::kExitUsage;
        }
        // The remaining parse errors, such as a missing required option or a value that does not
        // convert, already say what is wrong and get no suggestion.
        std::fprintf(stderr, "kiv: %s\n", e.what());
        return kiv::kExitUsage;
    }

    // The command's objects (and with them the plug-in's instance and its
    // shut-down) are gone when Run returns; the process then ends at once,
    // without the static clean-up of the modules still loaded, whose helper
    // threads poll for their stop (some 100 ms for no output of kiv's).
    auto finish = [](int status) {
        // _Exit does not flush the C streams, so output still buffered would be lost without these
        // two calls.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    };
    try {
        // Runs ahead of every command, and inside the try block so that an exception from it is
        // reported like a command's own.
        kiv::CheckSettingsFile();
        // finish does not return, so these tests need no else. Its argument is evaluated first:
        // the command has run to its end and destroyed its local objects before the process exits.
        if (*list) finish(kiv::RunList(host, listOptions));
        if (*params) finish(kiv::RunParams(host, paramsOptions));
        if (*render) finish(kiv::RunRender(host, renderOptions));
        if (*overlay) finish(kiv::RunOverlay(host, overlayOptions));
        if (*drag) finish(kiv::RunDrag(host, dragOptions));
        if (*presets) finish(kiv::RunPresets(host, presetsOptions));
        if (*track) finish(kiv::RunTrack(host, trackOptions));
        if (*presetSave) finish(kiv::RunPresetSave(host, presetSaveOptions));
        // Reached only when no command was given, so "kiv list --version" parses but lists the
        // effects.
        if (showVersion) {
            std::printf("kiv %s\n", KIV_VERSION_STRING);
            const std::string path =
                host.pluginPath.empty() ? ruv2host::PluginLibrary::DefaultPath() : host.pluginPath;
            // Really loads the library instead of just naming its path. An exception from the
            // constructor skips the "(loaded)" line and goes to the handlers below, after the
            // version has been printed.
            ruv2host::PluginLibrary plugin(path);
            std::printf("plug-in: %s (loaded)\n", path.c_str());
            return 0;
        }
    } catch (const kiv::CommandError& e) {
        std::fprintf(stderr, "kiv: %s\n", e.what());
        // A command error carries its own exit status, which lets the commands tell bad input from
        // failed work.
        finish(e.Status());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kiv: %s\n", e.what());
        // Other exceptions have no status of their own and count as failed work.
        finish(kiv::kExitFailure);
    }
    // Neither a command nor --version was given: the help goes to standard output and the status
    // is 0, as for --help.
    std::fputs(app.help().c_str(), stdout);
    return 0;
}
