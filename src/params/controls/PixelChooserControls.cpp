/*
 * Fills the pixel chooser's settings popup from the files in its preset folder and prepares the
 * marker text of the step buttons. The folder is scanned on the first request for a list, at
 * parameter set-up or when an item text is asked for. The result goes into a process-wide map
 * behind one mutex, and later controls with the same effect and parameter id take it from there. A
 * file added after that scan does not show up in that list until the process restarts.
 */
#include "params/controls/PixelChooserControls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "FrontEnd/Utilities/PresetFolders.h"
#include "params/FileSpec.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

namespace {

// Item lists by "<effect id>_<param id>", kept for the life of the process.
std::mutex& ItemCacheLock() {
    static std::mutex lock;
    return lock;
}
// The caller must hold ItemCacheLock for as long as it uses the map or an iterator into it.
std::map<std::string, std::string>& ItemCache() {
    static std::map<std::string, std::string> cache;
    return cache;
}

// Items are one more than their separators: the fixed text "None|Load...|Save...|(-" has three
// bars and gives 4.
int32_t CountItems(const std::string& text) {
    return 1 + int32_t(std::count(text.begin(), text.end(), '|'));
}

}  // namespace

int32_t EnumeratePresetItems(const std::string& folder, bool includeAnimated, std::string& text) {
    text = "None|Load...|Save...|(-";
    int32_t count = 4;
    std::vector<std::string> settings, animated;
    std::error_code error;
    // Errors land in the error code instead of being thrown, so a missing folder skips the loop
    // and leaves the four fixed items.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const std::string name = it->path().filename().string();
        const std::string extension = it->path().extension().string();
        // A name holding the item separator would split into two items.
        if (name.find('|') != std::string::npos) continue;
        if (extension == ".qcp" || extension == ".qsp")
            settings.push_back(name);
        else if (extension == ".qap")
            animated.push_back(name);
    }
    // Directory order is unspecified, so sorting keeps item numbers repeatable. The comparison is
    // by byte: "Zoom.qcp" comes before "alpha.qcp".
    std::sort(settings.begin(), settings.end());
    std::sort(animated.begin(), animated.end());
    for (const std::string& name : settings) {
        text += '|';
        text += name;
        ++count;
    }
    // The separator is an item too: two settings and one animated file give 4 + 2 + 1 + 1 = 8.
    if (includeAnimated && !animated.empty()) {
        text += '|';
        text += kAnimatedPresetSeparator;
        ++count;
        for (const std::string& name : animated) {
            text += '|';
            text += name;
            ++count;
        }
    }
    return count;
}

std::string PixelChooserPresetFolder() {
    // The same folder the chooser's Save... dialog writes to: without a
    // "Presets" setting it lies under the app-data folder, never the
    // working directory.
    std::string folder = EffectPresetFolder(kPixelChooserPresetCategory);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// ---------------------------------------------------------------- settings popup

AEPixelChooserSettingPopupControl::AEPixelChooserSettingPopupControl(FilterShell* shell, int32_t index,
                                                                     const char* name, bool includeAnimated)
    : AEPopupControl(shell, index, name, 1, -1), fIncludeAnimated(includeAnimated) {}

void AEPixelChooserSettingPopupControl::SetupUI() {
    if (fShell && fShell->GetCommand() == kCmdParamsSetup) BuildItems();
}

bool AEPixelChooserSettingPopupControl::GetItemText(std::string& out, int32_t index) {
    // The base class can only answer from items already set, and set-up may not have run on this
    // object.
    BuildItems();
    return AEPopupControl::GetItemText(out, index);
}

void AEPixelChooserSettingPopupControl::BuildItems() {
    // Without a shell there is no key to look up; the flag stays false, so a later call can still
    // build the list.
    if (fItemsBuilt || !fShell) return;
    const std::string key = std::to_string(int16_t(fShell->GetEffectId())) + "_" +
                            std::to_string(fShell->ParamIdOfIndex(fControlIndex));
    std::string text;
    {
        // The lock is held across the scan, so two threads asking for the same key cannot both
        // read the folder.
        std::lock_guard<std::mutex> guard(ItemCacheLock());
        auto it = ItemCache().find(key);
        if (it == ItemCache().end()) {
            EnumeratePresetItems(PixelChooserPresetFolder(), fIncludeAnimated, text);
            it = ItemCache().emplace(key, text).first;
        }
        text = it->second;
    }
    SetItems(text.c_str(), CountItems(text));
    fItemsBuilt = true;
}

std::string AEPixelChooserSettingPopupControl::StripPrefix(const std::string& text) {
    if (text.find(kPixelChooserPresetPrefix) == std::string::npos) return text;
    return text.substr(std::strlen(kPixelChooserPresetPrefix));
}

// ---------------------------------------------------------------- step buttons

AEPixelChooserPresetIncrementButton::AEPixelChooserPresetIncrementButton(FilterShell* shell, int32_t index,
                                                                         const char* name, const char* label,
                                                                         int32_t step, int32_t targetId)
    : AECheckboxControl(shell, index, name, label, false, -1, true, true), fStep(step), fTargetId(targetId) {
    std::snprintf(fAnimatedMarker, sizeof fAnimatedMarker, "%s%s", kPixelChooserPresetPrefix,
                  kAnimatedPresetSeparator);
}

KIV_END_DEPTH
