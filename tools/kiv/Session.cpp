/*
 * Brings a plug-in up for a command. The constructor picks and checks the path, loads the module,
 * resolves its entry points, creates the emulated host and registers the plug-in with it, in that
 * order because each step uses what an earlier one produced. A bad path or a failed load, resolve
 * or registration is thrown as a CommandError with kExitFailure. Faults the host has noted by then
 * are only printed, so the session still opens.
 */
#include "tools/kiv/Session.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "acf/ACFPlugin.h"
#include "hostemu/Host.h"
#include "hostemu/Plugin.h"
#include "hostemu/PluginLibrary.h"

namespace kiv {

namespace {

// Where the path came from, for messages.
std::string PathOrigin(const HostOptions& options) {
    if (!options.pluginPath.empty()) return "--plugin";
    const char* env = std::getenv("KIV_PLUGIN");
    // An empty KIV_PLUGIN counts as unset, so the message then names the build tree.
    if (env && *env) return "KIV_PLUGIN";
    return "the build tree";
}

// How many of the six entry points the module exports.
int CountEntryPoints(const ruv2host::PluginLibrary& library) {
    // The constructor's error message spells out the same six names, so a change to this list
    // belongs there too.
    const char* const names[] = {acf::kACFRegisterPluginName, acf::kACFRegisterComponentName,
                                 acf::kACFGetClassFactoryName, acf::kACFCanUnloadNowName,
                                 acf::kACFStartupName,         acf::kACFShutdownName};
    int count = 0;
    for (const char* name : names)
        if (library.Symbol(name)) ++count;
    return count;
}

// Caps the warnings printed one by one: with 25 faults, 20 are shown and a last line reports 5
// more.
constexpr size_t kFaultsShown = 20;

}  // namespace

PluginSession::PluginSession(const HostOptions& options) : fHostName(options.hostName) {
    fPath = options.pluginPath.empty() ? ruv2host::PluginLibrary::DefaultPath() : options.pluginPath;
    const std::string quoted = "\"" + fPath + "\"";
    // With an error_code the lookup reports a missing file through the status instead of throwing
    // a filesystem exception, so the user gets the message below.
    std::error_code ec;
    const auto status = std::filesystem::status(fPath, ec);
    if (!std::filesystem::exists(status))
        throw CommandError(kExitFailure, "plug-in not found: " + quoted + " (from " + PathOrigin(options) + ")");
    if (std::filesystem::is_directory(status))
        throw CommandError(kExitFailure, "plug-in path " + quoted + " is a folder, not a plug-in file");

    try {
        fLibrary = std::make_unique<ruv2host::PluginLibrary>(fPath);
    } catch (const std::exception& e) {
        throw CommandError(kExitFailure, e.what());
    }
    // Only a module with none of the names is refused here. One that exports some of them goes on
    // to Resolve, and the text of what that throws becomes the message.
    if (CountEntryPoints(*fLibrary) == 0)
        throw CommandError(kExitFailure, "plug-in " + quoted + " has no entry points (it exports none of " +
                                             acf::kACFRegisterPluginName + ", " + acf::kACFRegisterComponentName +
                                             ", " + acf::kACFGetClassFactoryName + ", " +
                                             acf::kACFCanUnloadNowName + ", " + acf::kACFStartupName + ", " +
                                             acf::kACFShutdownName + ")");
    ruv2host::PluginExports exports;
    try {
        exports = ruv2host::PluginExports::Resolve(*fLibrary);
    } catch (const std::exception& e) {
        throw CommandError(kExitFailure, e.what());
    }

    ruv2host::AppInfoSettings settings;
    settings.name = options.hostName;
    settings.framesCarryAlpha = options.framesCarryAlpha;
    fHost = std::make_unique<ruv2host::Host>(settings);
    try {
        fPlugin = std::make_unique<ruv2host::LoadedPlugin>(*fHost, exports);
        fPlugin->Register();
    } catch (const std::exception& e) {
        throw CommandError(kExitFailure, "registration of plug-in " + quoted + " failed: " + e.what());
    }

    // Read after Register, so that faults noted during registration are included.
    const std::vector<std::string> faults = fHost->Faults();
    for (size_t i = 0; i < faults.size() && i < kFaultsShown; ++i)
        std::fprintf(stderr, "kiv: warning: host noted: %s\n", faults[i].c_str());
    if (faults.size() > kFaultsShown)
        std::fprintf(stderr, "kiv: warning: host noted %zu more faults\n", faults.size() - kFaultsShown);
}

PluginSession::~PluginSession() {
    // The plug-in is shut down and its definitions dropped before its module.
    fPlugin.reset();
    fLibrary.reset();
    // Last, because the plug-in was constructed with a reference to this host.
    fHost.reset();
}

}  // namespace kiv
