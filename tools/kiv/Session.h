// The plug-in as a kiv command sees it: loaded from its path and registered
// with an emulated host, exactly as an editing host starts it.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ruv2host {
class Host;
class PluginLibrary;
class LoadedPlugin;
}  // namespace ruv2host

namespace kiv {

// A failure a command reports to the user: the message and the exit status.
class CommandError : public std::runtime_error {
public:
    CommandError(int status, const std::string& message) : std::runtime_error(message), fStatus(status) {}
    int Status() const { return fStatus; }

private:
    int fStatus;
};

// Exit status of a command whose work failed: the plug-in could not be
// loaded or registered, refused the effect or failed to render a frame, an
// output could not be written.
inline constexpr int kExitFailure = 1;
// Exit status of a command line that cannot be carried out as written: an
// unknown command, option, effect, parameter or value; an input that is
// missing, not a regular image file, damaged or too large; a sequence with a
// missing frame; an output that exists or is an input.
inline constexpr int kExitUsage = 2;

struct HostOptions {
    std::string pluginPath;  // empty: KIV_PLUGIN, else the build tree's plug-in
    std::string hostName = "Media Composer";
    // The host tells the plug-in that its frames carry the files' own alpha.
    bool framesCarryAlpha = false;
};

class PluginSession {
public:
    // Loads and registers the plug-in; throws CommandError naming the path
    // and the problem.  Faults the host noted during registration are
    // written to standard error as warnings.
    explicit PluginSession(const HostOptions& options);
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    ruv2host::Host& Host() const { return *fHost; }
    ruv2host::LoadedPlugin& Plugin() const { return *fPlugin; }
    const std::string& Path() const { return fPath; }
    const std::string& HostName() const { return fHostName; }

private:
    std::string fPath;
    std::string fHostName;
    // Destroyed in reverse: the plug-in shuts down before its module is
    // unloaded, and both before the host.
    std::unique_ptr<ruv2host::Host> fHost;
    std::unique_ptr<ruv2host::PluginLibrary> fLibrary;
    std::unique_ptr<ruv2host::LoadedPlugin> fPlugin;
};

}  // namespace kiv
