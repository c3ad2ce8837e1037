/*
 * Fits the group preset controls to the chooser settings: it supplies their folder, the prefix
 * removal that both the popup and the step buttons use, and the separator text at which stepping
 * stops.
 */
#include "shell/controls/PixelChooserControls.h"

#include <cstdio>
#include <cstring>

KIV_BEGIN_DEPTH

std::string PixelChooserPresetFolder() { return GroupPresetFolder(kPixelChooserPresetCategory); }

// ---------------------------------------------------------------- settings popup

std::string AEPixelChooserSettingPopupControl::StripPrefix(const std::string& text) {
    // The search covers the whole text, but the cut is made at the front. A text that holds the
    // prefix has at least 14 characters, so substr stays in range.
    if (text.find(kPixelChooserPresetPrefix) == std::string::npos) return text;
    return text.substr(std::strlen(kPixelChooserPresetPrefix));
}

// ---------------------------------------------------------------- step buttons

AEPixelChooserPresetIncrementButton::AEPixelChooserPresetIncrementButton(FilterShell* shell, int32_t index,
                                                                         const char* name, const char* label,
                                                                         int32_t step, int32_t targetId)
    : AEPresetIncrementButton(shell, index, name, label, step, targetId) {
    // The marker carries the prefix because it is compared with menu text, which has it too.
    std::snprintf(fAnimatedMarker, sizeof fAnimatedMarker, "%s%s", kPixelChooserPresetPrefix,
                  kAnimatedPresetSeparator);
}

KIV_END_DEPTH
