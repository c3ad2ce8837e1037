// The group preset controls: a popup that lists the partial presets of one
// category (gradient settings, pixel-chooser settings, lift-gamma-gain
// settings, lens-flare ray types) and a button that steps through them.
//
// A group preset popup's items are
//
//     None|Load...|Save...|(-|<name.qcp>|...[|----- Animated -----|<name.qap>|...]
//
// built from the category folder under the preset root once per effect id,
// parameter id and process (a process-wide cache), during parameter set-up
// or on the first item-text request.  The host shows each item after the
// popup's name and ": " ("Gradient Preset: Warm.qcp"); the controls remove
// that prefix before an item names a file.  The host adapter asks the control to
// turn a chosen item into a file path (ItemPath) and to apply it
// (ApplyItem); the step buttons are stepped by the adapter and load the
// stepped item the same way (ItemPath, ApplyPath).  Loading goes through
// FilterShell::LoadPresetFile with the group's setting type.
#pragma once
#include <cstdint>
#include <string>

#include "shell/controls/AEControl.h"

KIV_BEGIN_DEPTH

inline constexpr const char* kAnimatedPresetSeparator = "----- Animated -----";

// The items of a group preset popup over folder: the four fixed items, every
// ".qcp" and ".qsp" file in name order and, with includeAnimated and at least
// one ".qap" file, the separator and every ".qap" file in name order.  A
// folder that does not exist gives the four fixed items.  Answers the item
// count.
int32_t EnumeratePresetItems(const std::string& folder, bool includeAnimated, std::string& text);

// The folder of a group's presets under the preset root, without a trailing
// '/' (not created).
std::string GroupPresetFolder(const std::string& category);

// Removes prefix from the front of text when text starts with it.
std::string StripLeadingPrefix(const std::string& text, const char* prefix);

class AENativePresetMenu : public AEPopupControl {
public:
    // A short popup without a parameter id; default item 1 ("None").
    AENativePresetMenu(FilterShell* shell, int32_t index, const char* name, bool includeAnimated = true);

    // Builds the items during parameter set-up.
    void SetupUI() override;
    // Builds the items first.
    bool GetItemText(std::string& out, int32_t index) override;

    // Builds the item list once (see the file comment).
    void BuildItems();
    bool ItemsBuilt() const { return fItemsBuilt; }

    // The category folder's name under the preset root.
    virtual const char* GetCategory() const = 0;
    virtual const char* GetExtension() const { return ".qcp"; }
    // The preset kind the shell applies a loaded file as.
    virtual int32_t GetSettingType() const = 0;
    // The menu item's text as a file name: the host's prefix (the popup's
    // name and ": ") removed.
    virtual std::string StripItemPrefix(const std::string& text) const;
    // 4 when animated presets are listed, else 3.
    int32_t GetPresetMenuKind() const { return fIncludeAnimated ? 4 : 3; }

    // The file an item's text names in the category folder; false when the
    // name is not a plain file name (item texts are host data).
    virtual bool ItemPath(const std::string& itemText, std::string& path);
    // Item 1 opens the load dialog, item 2 saves the group's values through
    // the save dialog (true), items from 4 on load the file at path; true
    // when something was loaded or saved.  Items 0 and 3 do nothing.
    virtual bool ApplyItem(int32_t index, const std::string& path);

private:
    std::string fMenuName;
    bool fItemsBuilt = false;
    bool fIncludeAnimated = true;
};

// A group preset popup over the effect's own parameters (every popup of
// this package is one; the motion-tracker data popup is the tracker's).
class AENativeParamPresetMenu : public AENativePresetMenu {
public:
    using AENativePresetMenu::AENativePresetMenu;
    bool IsParamPreset() const { return true; }
};

// Previous (direction 1) and Next (direction 2) buttons of a group preset
// popup: a button without a parameter id, supervised, off by default.  The
// host adapter steps the popup from its first preset item up to the first
// stop text, wrapping, and has the button load the stepped item.
class AEPresetIncrementButton : public AECheckboxControl {
public:
    AEPresetIncrementButton(FilterShell* shell, int32_t index, const char* name, const char* label, int32_t direction,
                            int32_t menuId);

    int32_t GetDirection() const { return fDirection; }
    int32_t GetMenuId() const { return fMenuId; }
    // The popup's first preset item.
    virtual int32_t GetFirstItem() const { return 4; }
    // Stepping stops before the first item whose text is one of these.
    virtual const char* GetFirstStopText() const { return kAnimatedPresetSeparator; }
    virtual const char* GetLastStopText() const { return ""; }

    virtual const char* GetCategory() const = 0;
    virtual int32_t GetSettingType() const = 0;
    // The menu's item text without the host's prefix (as the menu control
    // strips it).
    virtual std::string StripItemPrefix(const std::string& text) const;

    // As AENativePresetMenu::ItemPath.
    virtual bool ItemPath(const std::string& itemText, std::string& path);
    // Loads the file and lets the shell apply it as the group's preset; true
    // when it was applied.
    virtual bool ApplyPath(const std::string& path);

private:
    int32_t fDirection = 0;
    int32_t fMenuId = 0;
};

// The gradient settings popup: the "KIV Gradient" category, setting type 2.
// The prefixes "Color Preset: " and "Gradient Preset: " are removed, else
// the popup's own name.
class AEGradientSettingPopupControl : public AENativeParamPresetMenu {
public:
    using AENativeParamPresetMenu::AENativeParamPresetMenu;
    const char* GetCategory() const override { return "KIV Gradient"; }
    int32_t GetSettingType() const override { return 2; }
    std::string StripItemPrefix(const std::string& text) const override;
};

// The audio reactor's settings popup ("Sonivo Preset"): the "KIV Sonivo
// Integrated" category, setting type 12 (the reactor group's ids).  Saving
// goes through the shell's group-preset save, whose capture hands the
// preset to the host (the host's key frames of the group join it); a loaded
// preset writes the group back through the preset step.
class AEBeatReactorSettingPopupControl : public AENativeParamPresetMenu {
public:
    using AENativeParamPresetMenu::AENativeParamPresetMenu;
    const char* GetCategory() const override { return "KIV Sonivo Integrated"; }
    int32_t GetSettingType() const override { return 12; }
};

// The lift-gamma-gain settings popup, setting type 11 (the shell's
// lift-gamma-gain group).
class AELiftGammaGainSettingPopupControl : public AENativeParamPresetMenu {
public:
    using AENativeParamPresetMenu::AENativeParamPresetMenu;
    const char* GetCategory() const override { return "NUX Color & Tone/NUX Lift Gamma Gain"; }
    int32_t GetSettingType() const override { return 11; }
};

// The lens-flare ray-type popup, setting type 13, in the folder the shell's
// ray-type load and save dialogs use.
class AELensFlare3DRayTypeSettingPopupControl : public AENativeParamPresetMenu {
public:
    using AENativeParamPresetMenu::AENativeParamPresetMenu;
    const char* GetCategory() const override { return "NUX Lights/NUX Lens Flare 3D Ray Type"; }
    int32_t GetSettingType() const override { return 13; }
};

KIV_END_DEPTH
