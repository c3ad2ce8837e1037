// The controls of the pixel-chooser group that are more than a plain value:
// the chooser's settings popup ("PixelChooser" inside the group) and the
// Previous Preset / Next Preset buttons beside it.
//
// The settings popup lists the stored chooser settings of the category
// folder "KIV Pixel Chooser" under the preset root:
//
//     None|Load...|Save...|(-|<name.qcp>|...[|----- Animated -----|<name.qap>|...]
//
// Both are group preset controls (see PresetMenuControls.h) over the chooser
// settings' folder and setting type 1.
#pragma once
#include <cstdint>
#include <string>

#include "shell/controls/PresetMenuControls.h"

KIV_BEGIN_DEPTH

// Category folder, file extension and setting type of the chooser settings.
inline constexpr const char* kPixelChooserPresetCategory = "KIV Pixel Chooser";
inline constexpr const char* kPixelChooserPresetExtension = ".qcp";
inline constexpr int32_t kPixelChooserSettingType = 1;
// Prefix the host adapter puts before a chooser setting's name.
inline constexpr const char* kPixelChooserPresetPrefix = "PixelChooser: ";

// The folder of the chooser settings under the preset root (not created).
std::string PixelChooserPresetFolder();

class AEPixelChooserSettingPopupControl : public AENativeParamPresetMenu {
public:
    using AENativeParamPresetMenu::AENativeParamPresetMenu;

    const char* GetCategory() const override { return kPixelChooserPresetCategory; }
    const char* GetExtension() const override { return kPixelChooserPresetExtension; }
    int32_t GetSettingType() const override { return kPixelChooserSettingType; }
    std::string StripItemPrefix(const std::string& text) const override { return StripPrefix(text); }
    // A text holding "PixelChooser: " loses its first 14 characters.
    static std::string StripPrefix(const std::string& text);
};

// Previous Preset (step 1) and Next Preset (step 2) of the chooser group,
// stepping the chooser's settings popup.
class AEPixelChooserPresetIncrementButton : public AEPresetIncrementButton {
public:
    AEPixelChooserPresetIncrementButton(FilterShell* shell, int32_t index, const char* name, const char* label,
                                        int32_t step, int32_t targetId);

    int32_t GetStep() const { return GetDirection(); }
    int32_t GetTargetId() const { return GetMenuId(); }
    int32_t GetMenuKind() const { return 4; }
    // "PixelChooser: ----- Animated -----": the animated-settings separator as
    // the adapter's menu shows it.
    const char* GetAnimatedMarker() const { return fAnimatedMarker; }
    // The name of the setting last stepped to; empty at first.
    const char* GetCurrentName() const { return fCurrentName; }

    int32_t GetFirstItem() const override { return GetMenuKind(); }
    const char* GetFirstStopText() const override { return fAnimatedMarker; }
    const char* GetLastStopText() const override { return fCurrentName; }
    const char* GetCategory() const override { return kPixelChooserPresetCategory; }
    int32_t GetSettingType() const override { return kPixelChooserSettingType; }
    std::string StripItemPrefix(const std::string& text) const override {
        return AEPixelChooserSettingPopupControl::StripPrefix(text);
    }

private:
    char fAnimatedMarker[100] = {};
    char fCurrentName[100] = {};
};

KIV_END_DEPTH
