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
#include "hostemu/Host.h"
#include "hostemu/Parameters.h"
#include "hostemu/QueryRegistry.h"
#include "platform/Settings.h"
#include "tools/kiv/Session.h"

namespace kiv {

namespace {

constexpr int32_t kPresetMenuId = 943;

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits what the headless user interface logged into the texts of its
// message boxes ("kiv error: [title] text", possibly over several lines);
// its notes on dialogs are dropped, anything else goes on to standard error.
std::string MessagesOf(const std::string& log) {
    std::string messages, other;
    bool inMessage = false;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const bool box = line.rfind("kiv ", 0) == 0 && line.find(": [") != std::string::npos;
        if (box) {
            const size_t close = line.find("] ");
            messages += (messages.empty() ? "" : "\n") + line.substr(close == std::string::npos ? 0 : close + 2);
            inMessage = true;
        } else if (line.rfind("kiv: ", 0) == 0 && line.find("dialog") != std::string::npos) {
            inMessage = false;
        } else if (inMessage && line.rfind("kiv", 0) != 0) {
            messages += "\n" + line;
        } else {
            inMessage = false;
            other += line + "\n";
        }
    }
    if (!other.empty()) std::fputs(other.c_str(), stderr);
    return messages;
}

}  // namespace

PresetSandbox::PresetSandbox() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "kiv-presets-XXXXXX").string();
    if (ec || !::mkdtemp(pattern.data()))
        throw CommandError(kExitFailure, "cannot make a temporary preset folder: " + std::string(std::strerror(errno)));
    fFolder = pattern;
    // The user's settings, then the preset folder (a later value wins).
    const std::string user = kivplat::SettingsFilePath();
    std::string text = user.empty() || !std::filesystem::is_regular_file(user, ec) ? std::string() : ReadWhole(user);
    text += "\n[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nPresets = \"" + fFolder + "/P/\"\n";
    const std::string settings = fFolder + "/settings.ini";
    {
        std::ofstream out(settings, std::ios::binary);
        out << text;
        if (!out.flush())
            throw CommandError(kExitFailure, "cannot write the settings file of the temporary preset folder");
    }
    if (const char* old = std::getenv("KIV_SETTINGS")) {
        fHadSettings = true;
        fOldSettings = old;
    }
    ::setenv("KIV_SETTINGS", settings.c_str(), 1);
}

PresetSandbox::~PresetSandbox() {
    if (fHadSettings) ::setenv("KIV_SETTINGS", fOldSettings.c_str(), 1);
    else ::unsetenv("KIV_SETTINGS");
    std::error_code ec;
    std::filesystem::remove_all(fFolder, ec);
}

std::string PresetSandbox::EffectFolder(const std::string& folderName) const {
    const std::string folder = fFolder + "/P/KIV Presets 7/" + folderName + "/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw CommandError(kExitFailure, "cannot make the preset folder \"" + folder + "\": " + ec.message());
    return folder;
}

std::string ChoosePresetMenuItem(ruv2host::EffectInstance& effect, const std::vector<ruv2host::ParameterInfo>& params,
                                 int32_t item, const std::string& label) {
    const ruv2host::ParameterInfo* menu = nullptr;
    for (const auto& p : params)
        if (p.parameterId && *p.parameterId == kPresetMenuId) menu = &p;
    auto slot = menu ? effect.Parameters().Find(menu->uid) : nullptr;
    if (!slot) throw CommandError(kExitFailure, label + " has no preset menu");
    if (acf::Failed(slot->SetValue(menu->valueType, &item, 4)))
        throw CommandError(kExitFailure, "the host refused item " + std::to_string(item) + " of the preset menu");
    // What the plug-in logs meanwhile goes to a file of its own.
    std::fflush(stderr);
    std::FILE* log = std::tmpfile();
    const int saved = log ? ::dup(2) : -1;
    if (saved < 0 || ::dup2(::fileno(log), 2) < 0) {
        if (log) std::fclose(log);
        if (saved >= 0) ::close(saved);
        throw CommandError(kExitFailure, "cannot gather the plug-in's messages");
    }
    const acf::Result r = effect.NotifyParamChanged(menu->uid, 0);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    std::rewind(log);
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, log)) > 0;) text.append(block, n);
    std::fclose(log);
    const std::string messages = MessagesOf(text);
    if (acf::Failed(r))
        throw CommandError(kExitFailure, label + " refused the preset menu: " + ruv2host::ResultText(r));
    return messages;
}

}  // namespace kiv
