/*
 * Redirects the plug-in's preset folder to a temporary one for the life of an object, and drives
 * the preset popup for loading and saving. The constructor writes a combined settings file and
 * points KIV_SETTINGS at it; the destructor puts the variable back and deletes the folder. The
 * variable belongs to the whole process, so nested sandboxes must be destroyed in reverse order of
 * creation. ChoosePresetMenuItem works on a live instance and hands back the messages raised
 * during the change.
 */
#include "tools/kiv/PresetSandbox.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "acf/ACF.h"
#include "hostemu/FrameRenderer.h"
#include "hostemu/HostDialogs.h"
#include "hostemu/Host.h"
#include "hostemu/Parameters.h"
#include "hostemu/QueryRegistry.h"
#include "platform/Settings.h"
#include "tools/kiv/Session.h"

namespace kiv {

namespace {

constexpr int32_t kPresetMenuId = 943;

// A file that cannot be opened gives an empty string, not an error.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

PresetSandbox::PresetSandbox() {
    std::error_code ec;
    // mkdtemp replaces the X characters in place, so after the call this string holds the real
    // folder name.
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "kiv-presets-XXXXXX").string();
    if (ec || !::mkdtemp(pattern.data()))
        throw CommandError(kExitFailure, "cannot make a temporary preset folder: " + std::string(std::strerror(errno)));
    fFolder = pattern;
    fCleanup = std::make_unique<RemovedOnSignal>(fFolder);
    // The user's settings, then the preset folder (a later value wins).
    const std::string user = kivplat::SettingsFilePath();
    std::string text = user.empty() || !std::filesystem::is_regular_file(user, ec) ? std::string() : ReadWhole(user);
    // The leading line break keeps the section header on a line of its own when the user's file
    // does not end with one.
    text += "\n[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets = \"" + fFolder + "/P/\"\n";
    const std::string settings = fFolder + "/settings.ini";
    {
        // The inner block closes the stream before the variable points at the file, and the
        // explicit flush brings out write errors that the destructor would swallow.
        std::ofstream out(settings, std::ios::binary);
        out << text;
        if (!out.flush())
            throw CommandError(kExitFailure, "cannot write the settings file of the temporary preset folder");
    }
    // The old value is copied into a string because the setenv call below may invalidate the
    // pointer from getenv.
    if (const char* old = std::getenv("KIV_SETTINGS")) {
        fHadSettings = true;
        fOldSettings = old;
    }
    ::setenv("KIV_SETTINGS", settings.c_str(), 1);
}

PresetSandbox::~PresetSandbox() {
    // The flag tells a variable that was set but empty from one that was not set; the latter must
    // be removed, not set to "".
    if (fHadSettings) ::setenv("KIV_SETTINGS", fOldSettings.c_str(), 1);
    else ::unsetenv("KIV_SETTINGS");
    // The error code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(fFolder, ec);
}

std::string PresetSandbox::EffectFolder(const std::string& folderName) const {
    const std::string folder = fFolder + "/P/KIV Presets 7/" + folderName + "/";
    std::error_code ec;
    // A folder that already exists is not an error, so repeated calls for one effect are fine.
    std::filesystem::create_directories(folder, ec);
    if (ec) throw CommandError(kExitFailure, "cannot make the preset folder \"" + folder + "\": " + ec.message());
    return folder;
}

std::string ChoosePresetMenuItem(ruv2host::Host& host, ruv2host::EffectInstance& effect,
                                 const std::vector<ruv2host::ParameterInfo>& params, int32_t item,
                                 const std::string& label) {
    const ruv2host::ParameterInfo* menu = nullptr;
    for (const auto& p : params)
        if (p.parameterId && *p.parameterId == kPresetMenuId) menu = &p;
    auto slot = menu ? effect.Parameters().Find(menu->uid) : nullptr;
    if (!slot) throw CommandError(kExitFailure, label + " has no preset menu");
    // The 4 is the size in bytes of the int32_t item. The value is stored before the notification
    // so the plug-in finds the new choice when it reacts.
    if (acf::Failed(slot->SetValue(menu->valueType, &item, 4)))
        throw CommandError(kExitFailure, "the host refused item " + std::to_string(item) + " of the preset menu");
    // The host takes the plug-in's messages and answers its dialogs with
    // their defaults meanwhile; anything else the plug-in writes reaches
    // standard error as it is written.
    ruv2host::HostDialogState& dialogs = host.Dialogs();
    // Discards messages left from earlier work, so the returned text belongs to this change alone.
    dialogs.TakeMessages();
    const bool echo = dialogs.SetEcho(false);
    const bool defaults = dialogs.SetDefaultAnswers(true);
    acf::Result r = acf::kOk;
    // The earlier echo and answer modes are restored on both paths; otherwise an exception would
    // leave the host silently answering later dialogs.
    try {
        r = effect.NotifyParamChanged(menu->uid, 0);
    } catch (...) {
        dialogs.SetDefaultAnswers(defaults);
        dialogs.SetEcho(echo);
        throw;
    }
    dialogs.SetDefaultAnswers(defaults);
    dialogs.SetEcho(echo);
    std::string messages;
    for (const auto& m : dialogs.TakeMessages()) messages += (messages.empty() ? "" : "\n") + m.text;
    // Checked only after the modes are restored and the messages are taken, so a refusal leaves
    // neither behind in the host.
    if (acf::Failed(r))
        throw CommandError(kExitFailure, label + " refused the preset menu: " + ruv2host::ResultText(r));
    return messages;
}

}  // namespace kiv
