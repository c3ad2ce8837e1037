/*
 * Loads a preset file into an effect by copying it into a private preset folder under the name of
 * the custom default and then choosing the menu item that resets to it. The constructor checks the
 * file and sets up the folder, which has to happen before the plug-in is loaded; Apply runs later
 * on a live instance. Messages the plug-in raises during the load are treated as failure.
 */
#include "tools/kiv/PresetOption.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "hostemu/QueryRegistry.h"
#include "tools/kiv/PresetSandbox.h"
#include "tools/kiv/Session.h"

namespace kiv {

namespace {

// Preset files hold a few parameters; anything this large is not one.
constexpr std::uintmax_t kMaxPresetFileBytes = 16u << 20;
constexpr int32_t kCustomDefaultItem = 2;

// The cast to unsigned char matters because std::tolower is undefined for negative values, which
// bytes outside ASCII can be where char is signed.
std::string LowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace

RenderPreset::RenderPreset(const std::string& file) : fFile(file), fExtension(LowerExtension(file)) {
    std::error_code ec;
    // Symbolic links are followed, so a link to a regular file is accepted.
    const auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status))
        throw CommandError(kExitUsage, "--preset \"" + file + "\": no such file");
    if (!std::filesystem::is_regular_file(status))
        throw CommandError(kExitUsage, "--preset \"" + file + "\" is not a regular file");
    if (fExtension != ".qsp" && fExtension != ".qap" && fExtension != ".qcp")
        throw CommandError(kExitUsage, "--preset \"" + file +
                                           "\" is not a preset file (.qsp static, .qap animated or .qcp combined)");
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxPresetFileBytes)
        throw CommandError(kExitUsage, "--preset \"" + file + "\" is larger than a preset file can be (16 MiB)");
    // Made last, so a rejected file leaves no temporary folder and no changed environment behind.
    fSandbox = std::make_unique<PresetSandbox>();
}

// Defined here because the header only forward-declares PresetSandbox, and unique_ptr needs the
// complete type to delete it.
RenderPreset::~RenderPreset() = default;

void RenderPreset::Apply(ruv2host::Host& host, ruv2host::EffectInstance& effect, const ruv2host::EffectEntry& entry,
                         const std::vector<ruv2host::ParameterInfo>& params, const std::string& label) {
    // The extension is the lowercased one: "Look.QSP" is placed as "default.qsp".
    const std::string target = fSandbox->EffectFolder(entry.displayName) + "default" + fExtension;
    std::error_code ec;
    std::filesystem::copy_file(fFile, target, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) throw CommandError(kExitUsage, "--preset \"" + fFile + "\" cannot be read: " + ec.message());
    std::string messages = ChoosePresetMenuItem(host, effect, params, kCustomDefaultItem, label);
    // The plug-in ends a failed load with its note on custom default
    // presets, which is not what the user asked for: the reader's own
    // message, when it gave one, says what is wrong.
    const size_t note = messages.find("No Custom Default Preset was found.");
    // Everything from the note onward is cut, then the line breaks before it. "Bad header\nNo
    // Custom Default Preset was found." leaves "Bad header"; the note alone leaves nothing and
    // gets a general explanation instead.
    if (note != std::string::npos) {
        messages.erase(note);
        while (!messages.empty() && messages.back() == '\n') messages.pop_back();
        if (messages.empty()) messages = "the plug-in could not read it as a preset of this effect";
    }
    if (!messages.empty())
        throw CommandError(kExitUsage, "--preset \"" + fFile + "\" was not applied to " + label + ": " + messages);
}

}  // namespace kiv
