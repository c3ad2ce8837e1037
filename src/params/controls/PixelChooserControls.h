// The controls of the pixel-chooser group that are more than a plain value:
// the chooser's settings popup ("PixelChooser" inside the group) and the
// Previous Preset / Next Preset buttons beside it.
//
// The settings popup lists the stored chooser settings of the category
// folder "KIV Pixel Chooser" under the preset root:
//
//     None|Load...|Save...|(-|<name.qcp>|...[|----- Animated -----|<name.qap>|...]
//
// The list is built once per effect id and parameter id and process (a
// process-wide cache), during parameter set-up or on the first item-text
// request.  Loading and saving the settings themselves belong to the preset
// machinery of the host adapter; these controls only describe themselves.
#pragma once
#include <cstdint>
#include <string>

#include "params/controls/AEControl.h"

KIV_BEGIN_DEPTH

// Category folder, file extension and setting type of the chooser settings.
inline constexpr const char* kPixelChooserPresetCategory = "KIV Pixel Chooser";
inline constexpr const char* kPixelChooserPresetExtension = ".qcp";
inline constexpr int32_t kPixelChooserSettingType = 1;
// Prefix the host adapter puts before a chooser setting's name.
inline constexpr const char* kPixelChooserPresetPrefix = "PixelChooser: ";
inline constexpr const char* kAnimatedPresetSeparator = "----- Animated -----";

// The items of a settings popup over folder: the four fixed items, every
// ".qcp" and ".qsp" file in name order and, with includeAnimated and at least
// one ".qap" file, the separator and every ".qap" file in name order.  A
// folder that does not exist gives the four fixed items.  Answers the item
// count.
int32_t EnumeratePresetItems(const std::string& folder, bool includeAnimated, std::string& text);

// The folder of the chooser settings under the preset root (not created).
std::string PixelChooserPresetFolder();

class AEPixelChooserSettingPopupControl : public AEPopupControl {
public:
    // A short popup without a parameter id; default item 1 ("None").
    AEPixelChooserSettingPopupControl(FilterShell* shell, int32_t index, const char* name,
                                      bool includeAnimated = true);

    // Builds the items during parameter set-up.
    void SetupUI() override;
    // Builds the items first.
    bool GetItemText(std::string& out, int32_t index) override;

    // Builds the item list once (see the file comment).
    void BuildItems();
    bool ItemsBuilt() const { return fItemsBuilt; }

    const char* GetCategory() const { return kPixelChooserPresetCategory; }
    const char* GetExtension() const { return kPixelChooserPresetExtension; }
    int32_t GetSettingType() const { return kPixelChooserSettingType; }
    // 4 when animated settings are listed, else 3.
    int32_t GetPresetMenuKind() const { return fIncludeAnimated ? 4 : 3; }
    // A text holding "PixelChooser: " loses its first 14 characters.
    static std::string StripPrefix(const std::string& text);

private:
    bool fItemsBuilt = false;
    bool fIncludeAnimated = true;
};

// Previous Preset (step 1) and Next Preset (step 2) of the chooser group: a
// button without a parameter id, supervised, off by default.  The host
// adapter reads the step, the target id, the menu kind and the two texts and
// steps through the chooser settings itself.
class AEPixelChooserPresetIncrementButton : public AECheckboxControl {
public:
    AEPixelChooserPresetIncrementButton(FilterShell* shell, int32_t index, const char* name, const char* label,
                                        int32_t step, int32_t targetId);

    int32_t GetStep() const { return fStep; }
    int32_t GetTargetId() const { return fTargetId; }
    int32_t GetMenuKind() const { return 4; }
    // "PixelChooser: ----- Animated -----": the animated-settings separator as
    // the adapter's menu shows it.
    const char* GetAnimatedMarker() const { return fAnimatedMarker; }
    // The name of the setting last stepped to; empty at first.
    const char* GetCurrentName() const { return fCurrentName; }

private:
    int32_t fStep = 0;
    int32_t fTargetId = 0;
    char fAnimatedMarker[100] = {};
    char fCurrentName[100] = {};
};

KIV_END_DEPTH
