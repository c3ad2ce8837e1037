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

int main(int argc, char** argv) {
    // Before any thread: a stop signal removes what kiv is making.
    kiv::StartSignalCleanup();
    // The plug-in keeps its preference files there.
    const kiv::PluginTemporariesIn preferences(kivplat::LocalAppDataFolderPath());
    CLI::App app{"kiv - render KIV video effects through the plug-in, the way an editing host does"};
    app.require_subcommand(0, 1);
    // Options of the main command are also taken after the subcommand.
    app.fallthrough();

    bool showVersion = false;
    app.add_flag("--version", showVersion, "Print the version and the plug-in that would be loaded");
    kiv::HostOptions host;
    app.add_option("--plugin", host.pluginPath,
                   "The plug-in to load (default: $KIV_PLUGIN, else the plug-in of this build tree)");
    app.add_option("--host", host.hostName, "The application name the emulated host reports")
        ->capture_default_str();

    kiv::ListOptions listOptions;
    CLI::App* list = app.add_subcommand("list", "List every effect entry of the plug-in");
    list->add_flag("--json", listOptions.json, "Write JSON instead of text columns");

    kiv::ParamsOptions paramsOptions;
    CLI::App* params = app.add_subcommand("params", "List the parameters of one effect as the host sees them");
    params->add_option("EFFECT", paramsOptions.effect, "Component name, display name or effect id")->required();
    params->add_flag("--json", paramsOptions.json, "Write JSON instead of text columns");
    params->add_flag("--all", paramsOptions.all, "Also the framework's, grouped and hidden parameters");
    params->add_flag("--safe-levels", paramsOptions.safeLevels, "Show the values of kiv render --safe-levels");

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
        if (e.get_exit_code() == 0) return app.exit(e);
        // An unknown option: name the nearest of the command's own.
        if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
            CLI::App* command = *render ? render : *overlay ? overlay : *drag ? drag : *params ? params
                                : *list ? list : *presets ? presets : *track ? track : &app;
            std::vector<std::string> names;
            for (const CLI::Option* option : command->get_options())
                for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
            std::string hint;
            std::vector<std::string> extras = command->remaining();
            if (extras.empty()) extras = app.remaining();
            for (const std::string& extra : extras)
                if (extra.rfind("-", 0) == 0 && hint.empty()) hint = kiv::DidYouMean(extra.substr(0, extra.find('=')), names);
            std::fprintf(stderr, "kiv: %s%s (kiv %s--help lists the options)\n", e.what(), hint.c_str(),
                         command == &app ? "" : (command->get_name() + " ").c_str());
            return kiv::kExitUsage;
        }
        std::fprintf(stderr, "kiv: %s\n", e.what());
        return kiv::kExitUsage;
    }

    // The command's objects (and with them the plug-in's instance and its
    // shut-down) are gone when Run returns; the process then ends at once,
    // without the static clean-up of the modules still loaded, whose helper
    // threads poll for their stop (some 100 ms for no output of kiv's).
    auto finish = [](int status) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    };
    try {
        kiv::CheckSettingsFile();
        if (*list) finish(kiv::RunList(host, listOptions));
        if (*params) finish(kiv::RunParams(host, paramsOptions));
        if (*render) finish(kiv::RunRender(host, renderOptions));
        if (*overlay) finish(kiv::RunOverlay(host, overlayOptions));
        if (*drag) finish(kiv::RunDrag(host, dragOptions));
        if (*presets) finish(kiv::RunPresets(host, presetsOptions));
        if (*track) finish(kiv::RunTrack(host, trackOptions));
        if (*presetSave) finish(kiv::RunPresetSave(host, presetSaveOptions));
        if (showVersion) {
            std::printf("kiv %s\n", KIV_VERSION_STRING);
            const std::string path =
                host.pluginPath.empty() ? ruv2host::PluginLibrary::DefaultPath() : host.pluginPath;
            ruv2host::PluginLibrary plugin(path);
            std::printf("plug-in: %s (loaded)\n", path.c_str());
            return 0;
        }
    } catch (const kiv::CommandError& e) {
        std::fprintf(stderr, "kiv: %s\n", e.what());
        finish(e.Status());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kiv: %s\n", e.what());
        finish(kiv::kExitFailure);
    }
    std::fputs(app.help().c_str(), stdout);
    return 0;
}
