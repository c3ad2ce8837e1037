// A private preset folder for one kiv command.  The plug-in finds presets in
// the "Presets" folder of its settings; kiv gives it, for the length of one
// command, a settings file of its own (the user's settings with "Presets"
// pointing into a temporary folder), so that loading or saving a preset
// through the plug-in's own preset menu never touches the user's presets.
#pragma once
#include <functional>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kiv/Cleanup.h"

namespace ruv2host {
class Host;
class EffectInstance;
struct ParameterInfo;
}  // namespace ruv2host

namespace kiv {

class PresetSandbox {
public:
    // Before the plug-in is loaded: makes the folder and the settings file
    // and points KIV_SETTINGS at it.  Throws CommandError when it cannot.
    PresetSandbox();
    ~PresetSandbox();  // removes the folder and restores KIV_SETTINGS
    PresetSandbox(const PresetSandbox&) = delete;
    PresetSandbox& operator=(const PresetSandbox&) = delete;

    // The preset folder of the effect named so (created), ending in '/'.
    std::string EffectFolder(const std::string& folderName) const;

private:
    std::string fFolder;
    std::unique_ptr<RemovedOnSignal> fCleanup;
    std::string fOldSettings;
    bool fHadSettings = false;
};

// Chooses an item of the effect's "PresetMenu" (the framework's popup 943)
// and reports the change, as a user choosing it in a host.  The host takes
// what the plug-in shows in message boxes meanwhile, and answers its dialogs
// with their defaults: the messages are returned, one a line, and not
// written to standard error (whatever else the plug-in writes there still
// reaches it).  Throws CommandError when the effect has no preset menu or
// refuses the change.
std::string ChoosePresetMenuItem(ruv2host::Host& host, ruv2host::EffectInstance& effect,
                                 const std::vector<ruv2host::ParameterInfo>& params, int32_t item,
                                 const std::string& label);

}  // namespace kiv
