// The preset selector of an effect: its preset folder, loading a preset file
// (chosen in the open dialog, or the previous or next file of the folder) and
// saving the current values through the save dialog.  A selector lives for
// one operation.
#pragma once
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class FilterShell;
class PresetParametersBase;
using ParamIdFilter = bool (*)(FilterShell* shell, int32_t id);

class CNUXPresetSelector {
public:
    // Finds the effect's preset folder and creates it when missing; when it
    // cannot be created the message "Error reading preset file - unable to
    // find folder." is shown and the selector keeps the path.
    explicit CNUXPresetSelector(FilterShell* shell);

    const std::string& GetFolder() const { return fFolder; }

    // Reads a preset file into a new preset object, which becomes the shell's
    // current one; true when it was read.  A file that does not exist
    // answers false; an extension that is not a preset's shows "Unable to
    // read preset.  File is not a supported preset type." and answers false.
    bool ReadPresetFile(const std::string& path, int32_t applyFlags);
    // Direction 0 asks for a file in the open dialog, 1 steps to the
    // previous and 2 to the next preset file of the folder.  When a preset
    // was read and notify is set, the shell remembers its file name.
    bool LoadPreset(bool notify, int32_t direction);
    // The preset file before (1) or after (2) the shell's current one.
    bool StepPreset(int32_t direction, std::string& out);
    // Asks for the preset type (static or animated; only for effects that do
    // not use binary presets and when a parameter that animated accepts, all
    // without it, is animated on the host) and a file name in the save
    // dialog, proposing the shown name, then writes the preset there.  False
    // when a dialog was cancelled or the file was not written.
    bool SavePreset(const std::string& shownName, PresetParametersBase& preset, const int32_t* ids, int32_t count,
                    ParamIdFilter animated = nullptr);

private:
    FilterShell* fShell;
    std::string fFolder;
};

KIV_END_DEPTH
