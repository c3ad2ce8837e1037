// kiv: the command line over the host emulator.  Every command loads the
// plug-in the way an editing host does; kiv never links the effect code.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "hostemu/PluginLibrary.h"
#include "tools/kiv/ListCommand.h"
#include "tools/kiv/ParamsCommand.h"
#include "tools/kiv/RenderCommand.h"
#include "tools/kiv/InputChecks.h"
#include "tools/kiv/Session.h"

int main(int argc, char** argv) {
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

    kiv::RenderOptions renderOptions;
    CLI::App* render = kiv::AddRenderCommand(app, renderOptions);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kiv::kExitFailure;
    }

    try {
        kiv::CheckSettingsFile();
        if (*list) return kiv::RunList(host, listOptions);
        if (*params) return kiv::RunParams(host, paramsOptions);
        if (*render) return kiv::RunRender(host, renderOptions);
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
        return e.Status();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kiv: %s\n", e.what());
        return kiv::kExitFailure;
    }
    std::fputs(app.help().c_str(), stdout);
    return 0;
}
