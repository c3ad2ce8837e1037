// The preset menus with the host.
#include "host/PresetMenus.h"

#include <sys/stat.h>

#include "FrontEnd/Utilities/PresetFolders.h"
#include "FrontEnd/Utilities/PresetSelector.h"
#include "params/PresetParameters.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

int32_t StepPresetMenu(const std::vector<std::string>& items, int32_t current, int32_t direction, int32_t first,
                       const std::string& stop1, const std::string& stop2) {
    int32_t last = int32_t(items.size()) - 1;
    if (last < first) return -1;
    auto isStop = [&](int32_t i) { return items[size_t(i)] == stop1 || items[size_t(i)] == stop2; };
    for (int32_t i = first; i <= last; ++i)
        if (isStop(i)) {
            last = i - 1;
            break;
        }
    if (last < first) return -1;
    auto step = [&](int32_t i) {
        i += direction == 1 ? -1 : 1;
        if (i < first) return last;
        if (i > last) return first;
        return i;
    };
    if (current < first) return first;
    int32_t result = step(current);
    if (isStop(result)) result = step(result);
    return result;
}

namespace {

// Reads the file and lets the shell apply it; reports a flagged preset.
bool LoadAndApply(FilterShell* shell, CNUXPresetSelector& selector, const std::string& path, int32_t menuId) {
    bool applied = false;
    if (selector.ReadPresetFile(path, 15)) applied = shell->ValidateLoadedPreset(0, menuId, -1);
    PresetParametersBase* preset = shell->GetCurrentPreset();
    if (preset && preset->errorType != kPresetErrNone) preset->ReportError();
    return applied;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool LoadPresetFromMenu(FilterShell* shell, const std::string& itemText, int32_t menuId) {
    if (!shell || !IsPlainPresetFileName(itemText)) return false;
    CNUXPresetSelector selector(shell);
    return LoadAndApply(shell, selector, selector.GetFolder() + itemText, menuId);
}

bool ApplyCustomDefaultPreset(FilterShell* shell) {
    if (!shell) return false;
    CNUXPresetSelector selector(shell);
    for (const char* name : {"default.qcp", "default.qsp", "default.qap"}) {
        const std::string path = selector.GetFolder() + name;
        if (IsFile(path) && selector.ReadPresetFile(path, 15)) {
            shell->ValidateLoadedPreset(0, kPresetMenuParamId, -1);
            PresetParametersBase* preset = shell->GetCurrentPreset();
            if (preset && preset->errorType != kPresetErrNone) preset->ReportError();
            return true;
        }
    }
    shell->ShowErrorString(kNoCustomDefaultPresetMessage);
    return false;
}

KIV_END_DEPTH
