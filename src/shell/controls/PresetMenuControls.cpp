/*
 * Turns a folder of preset files into popup items and a chosen item back into a file to load. The
 * list is read on first need, cached for the process under effect, parameter and folder, and
 * handed to the popup. On the way back, ItemPath strips the host's prefix and checks the name,
 * then ApplyItem or ApplyPath passes the path to the shell with the group's setting type. The step
 * buttons hold no list and borrow the prefix rule of the menu they step.
 */
#include "shell/controls/PresetMenuControls.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "params/PresetFolders.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

namespace {

// Item lists by "<effect id>_<param id>|<folder>", kept for the life of the
// process.
std::mutex& ItemCacheLock() {
    // A function-local static is built on first use, under the language's own guard, so controls
    // made during static initialisation can use it too.
    static std::mutex lock;
    return lock;
}
std::map<std::string, std::string>& ItemCache() {
    static std::map<std::string, std::string> cache;
    return cache;
}

// One more than the number of separators: "None|Load...|Save...|(-" has three bars and gives 4.
// This holds only while no file name contains a bar, which EnumeratePresetItems ensures.
int32_t CountItems(const std::string& text) { return 1 + int32_t(std::count(text.begin(), text.end(), '|')); }

bool GroupItemPath(const std::string& category, const std::string& name, std::string& path) {
    // The check comes before the join, so host text that is not a plain name never becomes part of
    // a path. On failure path keeps its old value.
    if (!IsPlainPresetFileName(name)) return false;
    path = GroupPresetFolder(category) + "/" + name;
    return true;
}

}  // namespace

int32_t EnumeratePresetItems(const std::string& folder, bool includeAnimated, std::string& text) {
    text = "None|Load...|Save...|(-";
    // Starts at the four fixed items above; each appended item must raise it by one.
    int32_t count = 4;
    std::vector<std::string> settings, animated;
    std::error_code error;
    // The error_code forms keep file system failures from throwing. A folder that can't be opened
    // skips the loop, and a failed step ends it with the names found so far.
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
    // Directory order is unspecified, so sorting makes item positions repeatable. The comparison
    // is by character code: "Zoom.qcp" comes before "amber.qcp".
    std::sort(settings.begin(), settings.end());
    std::sort(animated.begin(), animated.end());
    for (const std::string& name : settings) {
        text += '|';
        text += name;
        ++count;
    }
    // With two settings and one animated file the count is 4 + 2 + 1 separator + 1 = 8.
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

std::string GroupPresetFolder(const std::string& category) {
    // The same folder the group's Save... dialog writes to: without a
    // "Presets" setting it lies under the app-data folder, never the
    // working directory.
    std::string folder = EffectPresetFolder(category);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string StripLeadingPrefix(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    // A text shorter than the prefix compares unequal and comes back whole.
    return text.compare(0, n, prefix) == 0 ? text.substr(n) : text;
}

// ---------------------------------------------------------------- group preset popup

AENativePresetMenu::AENativePresetMenu(FilterShell* shell, int32_t index, const char* name, bool includeAnimated)
    : AEPopupControl(shell, index, name, 1, -1), fMenuName(name ? name : ""), fIncludeAnimated(includeAnimated) {}

void AENativePresetMenu::SetupUI() {
    // Other commands leave the list unbuilt here; GetItemText or ApplyItem then builds it on
    // demand.
    if (fShell && fShell->GetCommand() == kCmdParamsSetup) BuildItems();
}

bool AENativePresetMenu::GetItemText(std::string& out, int32_t index) {
    BuildItems();
    return AEPopupControl::GetItemText(out, index);
}

void AENativePresetMenu::BuildItems() {
    // Without a shell the flag stays false, so a later call can still build the list.
    if (fItemsBuilt || !fShell) return;
    // The folder is part of the key: a list read from one folder never
    // stands for another's (the settings may name a new presets folder).
    const std::string folder = GroupPresetFolder(GetCategory());
    const std::string key = std::to_string(int16_t(fShell->GetEffectId())) + "_" +
                            std::to_string(fShell->ParamIdOfIndex(fControlIndex)) + "|" + folder;
    std::string text;
    {
        // The lock is held through the folder scan, so two threads asking for the same key read
        // the folder once. The text is copied out before the lock is released. An entry is never
        // refreshed, so files added later don't appear under that key.
        std::lock_guard<std::mutex> guard(ItemCacheLock());
        auto it = ItemCache().find(key);
        if (it == ItemCache().end()) {
            EnumeratePresetItems(folder, fIncludeAnimated, text);
            it = ItemCache().emplace(key, text).first;
        }
        text = it->second;
    }
    SetItems(text.c_str(), CountItems(text));
    fItemsBuilt = true;
}

std::string AENativePresetMenu::StripItemPrefix(const std::string& text) const {
    // A popup called "Warmth" turns "Warmth: Soft.qcp" into "Soft.qcp"; an unnamed popup has no
    // prefix to remove.
    return fMenuName.empty() ? text : StripLeadingPrefix(text, (fMenuName + ": ").c_str());
}

bool AENativePresetMenu::ItemPath(const std::string& itemText, std::string& path) {
    return GroupItemPath(GetCategory(), StripItemPrefix(itemText), path);
}

bool AENativePresetMenu::ApplyItem(int32_t index, const std::string& path) {
    if (!fShell) return false;
    BuildItems();
    const int32_t paramId = fShell->ParamIdOfIndex(fControlIndex);
    int32_t load = -1, save = -1;
    const bool hasCommands = GroupPresetCommands(GetSettingType(), load, save);
    bool applied = false;
    // The index is zero-based over the item list, so the first preset file is 4. Load reports what
    // the shell says was applied, while Save reports true whenever the setting type has commands.
    // Negative indexes fall to the default case and are refused by its test.
    switch (index) {
    case 1:
        if (hasCommands) fShell->HandlePresetCommand(paramId, load, applied);
        return applied;
    case 2:
        if (!hasCommands) return false;
        fShell->HandlePresetCommand(paramId, save, applied);
        return true;
    case 0:
    case 3: return false;
    default: return index > 3 && !path.empty() && fShell->LoadPresetFile(path, GetSettingType(), paramId);
    }
}

// ---------------------------------------------------------------- step buttons

AEPresetIncrementButton::AEPresetIncrementButton(FilterShell* shell, int32_t index, const char* name,
                                                 const char* label, int32_t direction, int32_t menuId)
    : AECheckboxControl(shell, index, name, label, false, -1, true, true), fDirection(direction), fMenuId(menuId) {}

std::string AEPresetIncrementButton::StripItemPrefix(const std::string& text) const {
    // The menu is looked up at each call, so no pointer to it is kept. If the id names no group
    // preset popup, the text is returned unchanged.
    auto* menu = fShell ? dynamic_cast<AENativePresetMenu*>(fShell->GetControlById(fMenuId)) : nullptr;
    return menu ? menu->StripItemPrefix(text) : text;
}

bool AEPresetIncrementButton::ItemPath(const std::string& itemText, std::string& path) {
    return GroupItemPath(GetCategory(), StripItemPrefix(itemText), path);
}

bool AEPresetIncrementButton::ApplyPath(const std::string& path) {
    // The load is made under the menu's id, not the button's, since the button has no parameter id
    // of its own.
    return fShell && !path.empty() && fShell->LoadPresetFile(path, GetSettingType(), fMenuId);
}

// ---------------------------------------------------------------- gradient settings

std::string AEGradientSettingPopupControl::StripItemPrefix(const std::string& text) const {
    // At most one of these prefixes is removed, and only at the front: "Gradient Preset: Warm.qcp"
    // gives "Warm.qcp".
    for (const char* prefix : {"Color Preset: ", "Gradient Preset: "})
        if (text.compare(0, std::strlen(prefix), prefix) == 0) return text.substr(std::strlen(prefix));
    return AENativeParamPresetMenu::StripItemPrefix(text);
}

KIV_END_DEPTH
