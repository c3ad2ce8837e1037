// The preset selector.
#include "shell/presets/PresetSelector.h"

#include <sys/stat.h>

#include "shell/presets/FileDialogs.h"
#include "params/PresetFolders.h"
#include "params/PresetParameters.h"
#include "platform/UiServices.h"
#include "resources/StringTables.h"
#include "shell/FilterShell.h"

// Moves presets between files and the shell for one effect. Loading gets a path from the open
// dialog or from the neighbouring file in the folder, builds the preset object that suits the
// file, hands it to the shell and then reads it. Saving settles the preset type first, because the
// proposed file name and the dialog's filter depend on it, and writes only after the dialog is
// confirmed.
KIV_BEGIN_DEPTH

namespace {

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Without a slash find_last_of answers npos, and npos + 1 wraps to 0, so the whole string is
// returned.
std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

CNUXPresetSelector::CNUXPresetSelector(FilterShell* shell)
    : fShell(shell), fFolder(EffectPresetFolder(shell->GetPresetFolderName())) {
    if (!MakePresetFolder(fFolder)) fShell->ShowErrorString(gErrorMessages[70].data());
}

bool CNUXPresetSelector::ReadPresetFile(const std::string& path, int32_t applyFlags) {
    if (!IsFile(path)) return false;
    std::unique_ptr<PresetParametersBase> preset =
        MakePresetForFile(path, fShell->GetPresetContext(), fShell->GetParamCount());
    if (!preset) {
        fShell->ShowErrorString(gErrorMessages[122].data());
        return false;
    }
    preset->presetKind = applyFlags;
    // Taken before the move, which leaves the unique_ptr null. The shell receives the preset
    // before it is read, so a failed read has already replaced the current one.
    PresetParametersBase& read = *preset;
    fShell->SetCurrentPreset(std::move(preset));
    return read.Read(path, false);
}

bool CNUXPresetSelector::StepPreset(int32_t direction, std::string& out) {
    std::string current;
    fShell->GetCurrentPresetName(0, current);
    return StepPresetFile(fFolder, current, direction, out);
}

bool CNUXPresetSelector::LoadPreset(bool notify, int32_t direction) {
    std::string path;
    if (direction == 0) {
        // The dialog starts in the effect's folder.
        path = fFolder;
        if (!ShowOpenPresetDialog(fShell, path)) return false;
    } else if (direction == 1 || direction == 2) {
        if (!StepPreset(direction, path)) return false;
    } else {
        return false;
    }
    const bool read = ReadPresetFile(path, 15);
    if (read && notify) fShell->SetPresetNames(FileNameOf(path));
    return read;
}

bool CNUXPresetSelector::SavePreset(const std::string& shownName, PresetParametersBase& preset, const int32_t* ids,
                                    int32_t count, ParamIdFilter animatedTest) {
    const bool combined = !preset.IsXML();
    bool animated = false;
    // Without key frames there is nothing to animate: the preset is static.
    if (fShell->CanUsePresets() && !combined && fShell->AnyParamAnimated(animatedTest)) {
        // A negative answer means cancelled, 1 means animated, and other values mean static.
        const int32_t type = AskPresetType();
        if (type < 0) return false;
        animated = type == 1;
    }
    const std::string name = ProposePresetFileName(shownName, combined, animated);
    // Joined without adding a slash, so fFolder must end in one for the dialog to split folder and
    // name correctly.
    std::string path = fFolder + name;
    if (!ShowSavePresetDialog(path, combined, animated)) return false;
    fShell->SetPresetNames(FileNameOf(path));
    return preset.Write(path, ids, count);
}

KIV_END_DEPTH
