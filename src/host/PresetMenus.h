// The host adapter's side of the preset menus: the framework menu
// "PresetMenu" (five actions, a separator, the static presets of the
// effect's folder, then "----- Animated -----" and the animated ones), its
// previous and next buttons, and the custom default preset.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class FilterShell;

inline constexpr int32_t kPresetMenuParamId = 943;
inline constexpr int32_t kPreviousPresetParamId = 28502;
inline constexpr int32_t kNextPresetParamId = 28503;
inline constexpr int32_t kFirstPresetMenuItem = 6;
inline constexpr char kAnimatedPresetsItem[] = "----- Animated -----";
inline constexpr char kNoCustomDefaultPresetMessage[] =
    "No Custom Default Preset was found.\nTo create a Custom Default Preset for this filter,\nsave desired settings "
    "into a preset named 'default'.";

// The item to step to from current (direction 1 previous, else next) among
// the items from first up to the first stop text, wrapping at both ends;
// first when current is below first; -1 when the menu has no such item.
int32_t StepPresetMenu(const std::vector<std::string>& items, int32_t current, int32_t direction, int32_t first,
                       const std::string& stop1, const std::string& stop2);

// Loads the preset file that a menu item names in the effect's preset folder
// and lets the shell apply it; true when it was applied.  The item must be a
// plain file name (it comes from host data).  A preset the reader flags
// shows its message.
bool LoadPresetFromMenu(FilterShell* shell, const std::string& itemText, int32_t menuId);

// Loads "default.qcp", "default.qsp" or "default.qap" of the effect's preset
// folder, the first that exists and reads, and lets the shell apply it; when
// none does, shows kNoCustomDefaultPresetMessage and answers false.
bool ApplyCustomDefaultPreset(FilterShell* shell);

// The shell's preset-step entry of the host services: after the shell read a
// preset of the kind, the driver writes what it covers to the host
// (RUV2NUX_Interface::PresetApplied).  Without a driver nothing happens.
void ServicePresetStep(void* driver, int32_t kind);
// The shell's entry for the host's part of a preset being written: the key
// frames of an animated preset (RUV2NUX_Interface::AddHostKeyFramesToPreset).
void ServiceAddHostParamsToPreset(void* driver, void* preset);
// The shell's entry for the framework's values of a preset being saved
// (RUV2NUX_Interface::SaveFrameworkParams).
void ServiceSaveFrameworkParams(void* driver, void* preset);

KIV_END_DEPTH
