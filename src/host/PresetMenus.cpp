// The preset menus with the host.
#include "host/PresetMenus.h"

#include <sys/stat.h>

#include <cmath>

#include "acf/ACFIds.h"
#include "acf/AVXHost.h"

#include "params/PresetFolders.h"
#include "shell/ParamHelper.h"
#include "host/RUV2NUXInterface.h"
#include "shell/presets/PresetSelector.h"
#include "params/PresetParameters.h"
#include "shell/controls/PresetMenuControls.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

int32_t StepPresetMenu(const std::vector<std::string>& items, int32_t current, int32_t direction, int32_t first,
                       const std::string& stop1, const std::string& stop2) {
    // An empty list gives -1 here, and -1 is also the answer when no item is left to step to.
    int32_t last = int32_t(items.size()) - 1;
    if (last < first) return -1;
    auto isStop = [&](int32_t i) { return items[size_t(i)] == stop1 || items[size_t(i)] == stop2; };
    // The first stop text closes the range. With ten items, first = 6 and a stop at 9, the steps
    // stay within 6 to 8; a stop at first itself leaves nothing.
    for (int32_t i = first; i <= last; ++i)
        if (isStop(i)) {
            last = i - 1;
            break;
        }
    if (last < first) return -1;
    // Direction 1 goes back and any other value goes forward. Both wrap: in a range of 6 to 8,
    // back from 6 gives 8 and forward from 8 gives 6.
    auto step = [&](int32_t i) {
        i += direction == 1 ? -1 : 1;
        if (i < first) return last;
        if (i > last) return first;
        return i;
    };
    // A choice before the range, such as no preset at all, starts at the first item whichever
    // button was pressed.
    if (current < first) return first;
    int32_t result = step(current);
    if (isStop(result)) result = step(result);
    return result;
}

namespace {

// Only a regular file counts, so a folder that happens to bear a preset's name is passed over.
// Symbolic links are followed.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool LoadPresetFromMenu(FilterShell* shell, const std::string& itemText, int32_t menuId) {
    // The text is checked before it becomes part of a path. It is joined to the folder with
    // nothing between, so GetFolder() has to end in a separator.
    if (!shell || !IsPlainPresetFileName(itemText)) return false;
    CNUXPresetSelector selector(shell);
    return shell->LoadPresetFile(selector.GetFolder() + itemText, 0, menuId);
}

// Tries the names in the order listed and stops at the first file that can be read. The answer
// tells whether a file was read, not how its validation went. The message about a missing default
// appears only when none of them could be read.
bool ApplyCustomDefaultPreset(FilterShell* shell) {
    if (!shell) return false;
    CNUXPresetSelector selector(shell);
    for (const char* name : {"default.qcp", "default.qsp", "default.qap"}) {
        const std::string path = selector.GetFolder() + name;
        if (!IsFile(path)) continue;
        const bool read = selector.ReadPresetFile(path, 15);
        if (read) shell->ValidateLoadedPreset(0, kPresetMenuParamId, -1);
        // A damaged file says why before the next one is tried.
        PresetParametersBase* preset = shell->GetCurrentPreset();
        if (preset && preset->errorType != kPresetErrNone) preset->ReportError();
        if (read) return true;
    }
    shell->ShowErrorString(kNoCustomDefaultPresetMessage);
    return false;
}

// ---------------------------------------------------------------- the driver's side

void ServicePresetStep(void* driver, int32_t kind) {
    if (!driver) return;
    try {
        // The cast from void* checks nothing, so the pointer must have been a RUV2NUX_Interface*
        // when it was handed over; a pointer to another base or derived type could be off by an
        // offset. The same holds for the preset pointers below.
        static_cast<RUV2NUX_Interface*>(driver)->PresetApplied(kind);
    } catch (...) {
        // What reached the host stays; the rest of the preset is not written.
    }
}

void ServiceAddHostParamsToPreset(void* driver, void* preset) {
    if (!driver || !preset) return;
    try {
        // Key frames and mask share one try block: if reading the key frames throws, the mask is
        // not saved either.
        static_cast<RUV2NUX_Interface*>(driver)->AddHostKeyFramesToPreset(*static_cast<PresetParametersBase*>(preset));
        // The drawn spline mask goes with every preset the shell captures;
        // the group presets' id filters keep it out of the groups it is not part of.
        static_cast<RUV2NUX_Interface*>(driver)->SaveSplineMaskToPreset(*static_cast<PresetParametersBase*>(preset));
    } catch (...) {
    }
}

// Values added before an exception stay in the preset, so it can hold part of the framework's
// values.
void ServiceSaveFrameworkParams(void* driver, void* preset) {
    if (!driver || !preset) return;
    try {
        static_cast<RUV2NUX_Interface*>(driver)->SaveFrameworkParams(*static_cast<PresetParametersBase*>(preset));
    } catch (...) {
        // The preset keeps the effect's own values.
    }
}

// ---------------------------------------------------------------- framework values in presets

namespace {

// Fixed and FixedSingle are both stored as 16.16 numbers and differ in whether the rounding is
// done in double or in single precision.
enum class FrameworkKind { Popup, Bool, Fixed, FixedSingle, Angle, Color, Point };
// The enumerators also serve as indices into the arrays of eight in SaveFrameworkParams and
// AnyFrameworkParamAnimated, and as the number HasFrameworkGroup takes. A further group needs
// larger arrays and a case there.
enum class FrameworkGroup { Background, DraftMode, SafeLevels, LayerOpacity, FieldRendering, TitleMatte, DropShadow,
                            Geometrics };

// Ties a framework parameter to the way its value is read and to the group that decides whether
// the effect has it. The name is stored in the preset along with the value.
struct FrameworkEntry {
    int32_t id;
    const char* name;
    FrameworkKind kind;
    FrameworkGroup group;
};

// In the order a preset stores them.
constexpr FrameworkEntry kFrameworkEntries[] = {
    {900, "Background", FrameworkKind::Popup, FrameworkGroup::Background},
    {903, "Draft Mode", FrameworkKind::Bool, FrameworkGroup::DraftMode},
    {902, "Safe Levels", FrameworkKind::Bool, FrameworkGroup::SafeLevels},
    {904, "Effect Layer Opacity", FrameworkKind::Fixed, FrameworkGroup::LayerOpacity},
    {905, "Field Rendering", FrameworkKind::Popup, FrameworkGroup::FieldRendering},
    {906, "Apply to Title-Matte", FrameworkKind::Bool, FrameworkGroup::TitleMatte},
    {907, "Invert Title-Matte", FrameworkKind::Bool, FrameworkGroup::TitleMatte},
    {908, "MultiFilter Start", FrameworkKind::Bool, FrameworkGroup::TitleMatte},
    {909, "MultiFilter Mid", FrameworkKind::Bool, FrameworkGroup::TitleMatte},
    {910, "MultiFilter End", FrameworkKind::Bool, FrameworkGroup::TitleMatte},
    {931, "AlphaType", FrameworkKind::Popup, FrameworkGroup::TitleMatte},
    {911, "Enable Drop Shadow", FrameworkKind::Bool, FrameworkGroup::DropShadow},
    {912, "Source Opacity", FrameworkKind::FixedSingle, FrameworkGroup::DropShadow},
    {913, "Distance", FrameworkKind::FixedSingle, FrameworkGroup::DropShadow},
    {914, "Intensity", FrameworkKind::FixedSingle, FrameworkGroup::DropShadow},
    {915, "Softness", FrameworkKind::FixedSingle, FrameworkGroup::DropShadow},
    {916, "Angle", FrameworkKind::FixedSingle, FrameworkGroup::DropShadow},
    {917, "Shadow Color", FrameworkKind::Color, FrameworkGroup::DropShadow},
    {918, "Enable Geometrics", FrameworkKind::Bool, FrameworkGroup::Geometrics},
    {919, "Position", FrameworkKind::Point, FrameworkGroup::Geometrics},
    {920, "Lock Scale", FrameworkKind::Bool, FrameworkGroup::Geometrics},
    {921, "Scale X", FrameworkKind::Fixed, FrameworkGroup::Geometrics},
    {922, "Scale Y", FrameworkKind::Fixed, FrameworkGroup::Geometrics},
    {923, "Tumble", FrameworkKind::Angle, FrameworkGroup::Geometrics},
    {924, "Spin", FrameworkKind::Angle, FrameworkGroup::Geometrics},
    {925, "Rotate", FrameworkKind::Angle, FrameworkGroup::Geometrics},
    {926, "Left Crop", FrameworkKind::Fixed, FrameworkGroup::Geometrics},
    {927, "Top Crop", FrameworkKind::Fixed, FrameworkGroup::Geometrics},
    {928, "Right Crop", FrameworkKind::Fixed, FrameworkGroup::Geometrics},
    {929, "Bottom Crop", FrameworkKind::Fixed, FrameworkGroup::Geometrics},
    {930, "Blend", FrameworkKind::FixedSingle, FrameworkGroup::Geometrics},
    {28501, "Apply Order", FrameworkKind::Popup, FrameworkGroup::Geometrics},
};

// The order values are loaded in: the general values, the title matte, the
// drop shadow, Geometrics (with "Blend" last).
constexpr int32_t kFrameworkLoadOrder[] = {900, 902, 904, 905, 903, 906, 931, 907, 908, 909, 910, 911, 912, 913,
                                           914, 915, 916, 917, 918, 919, 920, 921, 922, 923, 924, 925, 926, 927,
                                           928, 929, 28501, 930};

// The pointer leads into the constant table and stays valid. Null means that the id is not a
// framework parameter.
const FrameworkEntry* FindFrameworkEntry(int32_t id) {
    for (const FrameworkEntry& e : kFrameworkEntries)
        if (e.id == id) return &e;
    return nullptr;
}

// Scales to 16.16 and adds half a unit before the conversion to an integer: 1.5 becomes 98304.5 on
// the way in.
int32_t RoundFixed(double value) { return PresetDoubleToInt(value * 65536.0 + 0.5); }
// The sum is done in float, whose 24 bits no longer register the added half for values from 256
// up. Results can therefore differ from RoundFixed in the last units.
int32_t RoundFixedSingle(double value) { return PresetDoubleToInt(double(float(value) * 65536.0f + 0.5f)); }
// 0.5 gives 128. The limits are applied before the cast, because converting a double outside the
// byte's range is undefined.
uint8_t ColorByte(double c) {
    const double v = std::floor(c * 255.0 + 0.5);
    return uint8_t(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v);
}

// Collects what the host knows about the clip. It is enough for reading keys; the layout of a
// preset's keys is added by PresetTiming. Without a frame source the current frame is 0, and
// without an effect context the rate is 29.97.
PresetKeyTiming HostTiming(RUV2NUX_Interface& driver) {
    PresetKeyTiming timing;
    timing.clipFrames = driver.GetDurationFrames();
    timing.currentFrame = driver.mFrameIndexSource ? driver.mFrameIndexSource->GetFrame() : 0;
    timing.frameRate = driver.mEffectContext ? driver.mEffectContext->GetFrameRate() : 29.97;
    return timing;
}

// The timing of an animated preset's keys on the host.
PresetKeyTiming PresetTiming(RUV2NUX_Interface& driver, const PresetParametersBase& preset) {
    // The host supplies the clip's length, position and rate, and the preset decides whether its
    // keys are stretched, where they start and how long they last.
    PresetKeyTiming timing = HostTiming(driver);
    timing.fitToClip = preset.stretch != 0;
    timing.fromCurrentFrame = preset.fromCurrentFrame != 0;
    timing.presetSeconds = preset.duration;
    return timing;
}

}  // namespace

// Without a shell the effect has none of the groups, and a number outside the enumeration also
// gives false. Saving, loading and the animation test all ask here, so they agree on which
// parameters exist.
bool RUV2NUX_Interface::HasFrameworkGroup(int32_t group) {
    if (!mShell) return false;
    switch (FrameworkGroup(group)) {
    case FrameworkGroup::Background: return mHasBackground;
    case FrameworkGroup::DraftMode: return true;
    case FrameworkGroup::SafeLevels: return true;  // every effect of this package supports safe levels
    case FrameworkGroup::LayerOpacity: return mHasLayerOpacity;
    case FrameworkGroup::FieldRendering: return mHasFieldRendering;
    case FrameworkGroup::TitleMatte: return mHasTitleMatte;
    // An effect with a single input has no drop shadow group, whatever the shell says.
    case FrameworkGroup::DropShadow: return GetInputCount() != 1 && mShell->UsesHostDropShadow();
    case FrameworkGroup::Geometrics: return WantsGeometrics();
    }
    return false;
}

void RUV2NUX_Interface::SaveFrameworkParams(PresetParametersBase& preset) {
    if (!mShell || !mEffectContext) return;
    ParamHelper helper(mShell, mHost, mEffectContext, mRenderContext);
    const double time = mRenderContext ? -1.0 : 0.0;
    // Remembers the answer for each group, so that it is asked for once per save. The title matte
    // is asked about at 906, and the answer serves 907 to 910 and 931 too.
    bool checked[8] = {};
    bool present[8] = {};
    for (const FrameworkEntry& e : kFrameworkEntries) {
        const int32_t g = int32_t(e.group);
        if (!checked[g]) {
            present[g] = HasFrameworkGroup(g);
            checked[g] = true;
        }
        if (!present[g]) continue;
        switch (e.kind) {
        case FrameworkKind::Popup: preset.AddPopupValue(e.id, e.name, helper.GetIntValue(e.id), kParamTypePopup); break;
        case FrameworkKind::Bool: preset.AddBoolValue(e.id, e.name, helper.IsCheckboxPressed(e.id), kParamTypeCheckbox); break;
        case FrameworkKind::Fixed:
            preset.AddFixedValue(e.id, e.name, RoundFixed(helper.GetDoubleSliderValue(e.id, time)), kParamTypeFixSlider);
            break;
        case FrameworkKind::FixedSingle:
            // Parameter 916 is read and rounded like the sliders around it but is stored with the
            // angle type. AnyFrameworkParamAnimated makes the same exception, and the two have to
            // match.
            preset.AddFixedValue(e.id, e.name, RoundFixedSingle(helper.GetDoubleSliderValue(e.id, time)),
                                 e.id == 916 ? kParamTypeAngle : kParamTypeFixSlider);
            break;
        case FrameworkKind::Angle:
            preset.AddFixedValue(e.id, e.name, RoundFixed(helper.GetDoubleSliderValue(e.id, time)), kParamTypeAngle);
            break;
        case FrameworkKind::Color: {
            HostColor c;
            helper.GetColorValue(c, e.id, time);
            // Packs the bytes as alpha, red, green, blue with full alpha: red 1.0, green 0.5 and
            // blue 0 give 0xFFFF8000.
            preset.AddColorValue(e.id, e.name,
                                 0xFF000000u | uint32_t(ColorByte(c.red)) << 16 | uint32_t(ColorByte(c.green)) << 8 |
                                     ColorByte(c.blue),
                                 kParamTypeColor);
            break;
        }
        case FrameworkKind::Point: {
            HostPoint p;
            helper.GetPointValue(p, e.id, time);
            preset.AddPointFromDouble(e.id, e.name, p.x, p.y, kParamTypePoint);
            break;
        }
        }
    }
}

// Stops at the first animated parameter that the predicate accepts. Without a shell or an effect
// context the answer is false, whereas an exception during the questions gives true.
bool RUV2NUX_Interface::AnyFrameworkParamAnimated(ParamPredicate predicate) {
    if (!mShell || !mEffectContext) return false;
    try {
        ParamHelper helper(mShell, mHost, mEffectContext, mRenderContext);
        bool checked[8] = {};
        bool present[8] = {};
        for (const FrameworkEntry& e : kFrameworkEntries) {
            // Switches and popups have no key frames worth a question.
            if (e.kind == FrameworkKind::Popup || e.kind == FrameworkKind::Bool) continue;
            const int32_t g = int32_t(e.group);
            if (!checked[g]) {
                present[g] = HasFrameworkGroup(g);
                checked[g] = true;
            }
            if (!present[g]) continue;
            // The table holds no parameter types, so the type is worked out from the kind here, in
            // line with the types SaveFrameworkParams stores.
            int32_t type = kParamTypeFixSlider;
            if (e.kind == FrameworkKind::Angle || e.id == 916) type = kParamTypeAngle;
            if (e.kind == FrameworkKind::Color) type = kParamTypeColor;
            if (e.kind == FrameworkKind::Point) type = kParamTypePoint;
            if (helper.HasKeyframes(e.id, type, predicate)) return true;
        }
    } catch (...) {
        return true;  // unknown counts as animated
    }
    return false;
}

void RUV2NUX_Interface::LoadFrameworkParams(PresetParametersBase& preset) {
    if (!mShell || !mEffectContext) return;
    for (int32_t id : kFrameworkLoadOrder) {
        const FrameworkEntry* e = FindFrameworkEntry(id);
        // An id without a table entry or in a group this effect lacks is passed over, even when
        // the preset holds a value for it.
        if (e && HasFrameworkGroup(int32_t(e->group))) LoadFrameworkParam(preset, id);
    }
}

void RUV2NUX_Interface::LoadFrameworkParam(PresetParametersBase& preset, int32_t id) {
    // Group buttons and menus of shared controls are never taken from a preset.
    if (id == 994 || id == 3237 || id == 4194434 || id == 4196396 || id == 6357033) return;
    PresetParamRecord* record = preset.FindParamRecord(id);
    // A parameter that the preset does not mention keeps the value it has on the host.
    if (!record) return;
    ParamHelper helper(mShell, mHost, mEffectContext);
    // Keys take precedence: once they are written, the record's plain value is not used. An
    // animated preset's record without keys goes on to the plain value below.
    if (preset.animated && !record->keyframes.empty()) {
        helper.WriteKeyFrames(*record, PresetTiming(*this, preset));
        return;
    }
    acf::UID type{};
    // The host parameter's own type chooses the setter, not the type in the record. For a type not
    // listed below nothing is written.
    helper.GetValueTypeID(type, id);
    if (type == acf::kType_Boolean) {
        helper.SetCheckbox(id, record->intValue != 0);
    } else if (type == acf::kType_Point) {
        HostPoint p;
        preset.GetPointAsDouble(*record, p.x, p.y);
        helper.SetPointValue(id, p, -1.0, true, false);
    } else if (type == acf::kType_Color) {
        // Element 0 is left out, and the factor is about 1/255: a byte of 128 becomes roughly
        // 0.502.
        HostColor c{record->color[1] * 0.003921569, record->color[2] * 0.003921569, record->color[3] * 0.003921569};
        helper.SetColorValue(id, c);
    } else if (type == acf::kType_Double || type == acf::kType_AnimatedInteger) {
        // Undoes the 16.16 scaling of RoundFixed: 98304 becomes 1.5.
        helper.SetDoubleValue(id, record->fixedValue / 65536.0);
    } else if (type == acf::kType_Integer) {
        helper.SetIntValue(id, preset.GetPopupValue(*record));
    }
}

// True means that the id belonged to a preset menu or button and has been dealt with, even if no
// preset was loaded.
bool RUV2NUX_Interface::HandlePresetMenuChange(int32_t id) {
    if (!mShell) return false;
    if (id == kPresetMenuParamId) {
        mShell->EnsureControls();
        ParamHelper helper(mShell, mHost, mEffectContext);
        const int32_t v = helper.GetIntValue(kPresetMenuParamId);
        // Zero is also the value written when the menu is reset below, so a change notice for that
        // write would end here without loading anything.
        if (v <= 0) return true;
        bool keep = false;
        switch (v) {
        case 1: ApplyDefaultPreset(true); break;
        case 2: ApplyDefaultPreset(false); break;
        case 3: {
            // The load dialog; the shell applies what was read and reports a
            // preset the reader flagged.
            bool applied = false;
            mShell->HandlePresetCommand(kPresetMenuParamId, 0, applied);
            break;
        }
        case 4: mShell->SavePreset(kPresetMenuParamId, 1); break;
        case 5: break;  // the separator
        default: keep = LoadPresetFromMenu(kPresetMenuParamId, v); break;
        }
        // A loaded file stays chosen (applying a preset resets the
        // framework's values, the menu among them), so that the buttons step
        // from it; every other choice returns the menu to "No Preset".
        ParamHelper(mShell, mHost, mEffectContext).SetIntValue(kPresetMenuParamId, keep ? v : 0);
        return true;
    }
    if (HandleGroupPresetChange(id)) return true;
    if (id == kPreviousPresetParamId || id == kNextPresetParamId) {
        if (ParamHelper(mShell, mHost, mEffectContext).IsCheckboxPressed(id)) {
            // Counting starts at the first file item and ends before the animated presets entry,
            // so the commands at the top of the menu are never stepped onto.
            const int32_t i = StepPresetMenu(kPresetMenuParamId, id == kPreviousPresetParamId ? 1 : 2,
                                             kFirstPresetMenuItem, kAnimatedPresetsItem, "");
            if (i >= 0) {
                LoadPresetFromMenu(kPresetMenuParamId, i);
                // The menu shows the stepped item even when it did not load.
                ParamHelper(mShell, mHost, mEffectContext).SetIntValue(kPresetMenuParamId, i);
            }
        }
        // Both buttons are released whether or not a preset was loaded, so that the next press
        // counts as a change. A notice for a button that is not pressed does nothing but this
        // release.
        ParamHelper(mShell, mHost, mEffectContext).SetCheckbox(kPreviousPresetParamId, false);
        ParamHelper(mShell, mHost, mEffectContext).SetCheckbox(kNextPresetParamId, false);
        return true;
    }
    return false;
}

// Uses mShell without a check, so the caller tests it first. An id without a control gives a null
// pointer, both casts then give null, and the answer is false.
bool RUV2NUX_Interface::HandleGroupPresetChange(int32_t id) {
    AEControl* control = mShell->GetControlById(id);
    if (auto* menu = dynamic_cast<AENativePresetMenu*>(control)) {
        const int32_t v = ParamHelper(mShell, mHost, mEffectContext).GetIntValue(id);
        std::string path;
        // Items above 3 stand for files, whose path is found through the item's text. If either
        // step fails, ApplyItem is called with an empty path and decides the outcome.
        if (v > 3) {
            std::string text;
            if (!GetPopupItemText(id, v, text) || !menu->ItemPath(text, path)) path.clear();
        }
        const bool applied = v > 0 && menu->ApplyItem(v, path);
        // A loaded preset stays chosen so that the step buttons go on from it.
        ParamHelper(mShell, mHost, mEffectContext).SetIntValue(id, applied && v >= 4 ? v : 0);
        return true;
    }
    if (auto* button = dynamic_cast<AEPresetIncrementButton*>(control)) {
        if (ParamHelper(mShell, mHost, mEffectContext).IsCheckboxPressed(id)) {
            const int32_t menuId = button->GetMenuId();
            // The button knows its menu, direction, range and stop texts. It is passed along as
            // well so that prefixes can be taken off before the comparison.
            const int32_t i = StepPresetMenu(menuId, button->GetDirection(), button->GetFirstItem(),
                                             button->GetFirstStopText(), button->GetLastStopText(), button);
            std::string text, path;
            if (i >= 0 && GetPopupItemText(menuId, i, text)) {
                // The result of applying is not looked at: the menu moves to item i even if its
                // path could not be found, so the next press goes on from there.
                if (button->ItemPath(text, path)) button->ApplyPath(path);
                ParamHelper(mShell, mHost, mEffectContext).SetIntValue(menuId, i);
            }
        }
        ParamHelper(mShell, mHost, mEffectContext).SetCheckbox(id, false);
        return true;
    }
    return false;
}

int32_t RUV2NUX_Interface::LastPopupItemIndex(int32_t menuId) {
    ParamHelper helper(mShell, mHost, mEffectContext);
    return int32_t(helper.LastPopupItemIndex(mParamChangeContext, menuId));
}

bool RUV2NUX_Interface::GetPopupItemText(int32_t menuId, int32_t item, std::string& out) {
    ParamHelper helper(mShell, mHost, mEffectContext);
    return helper.GetPopupItemText(menuId, item, out, mParamChangeContext);
}

// Reads the menu's texts from the host and leaves the choice to the free function of the same
// name. The list is indexed by menu item, so the entries before first exist but stay empty.
int32_t RUV2NUX_Interface::StepPresetMenu(int32_t menuId, int32_t direction, int32_t first, const char* stop1,
                                          const char* stop2, const AEPresetIncrementButton* button) {
    const int32_t last = LastPopupItemIndex(menuId);
    // Leaving here also keeps a negative last from becoming a huge list size below.
    if (last < first) return -1;
    // Items whose text cannot be read count as empty.
    std::vector<std::string> items(size_t(last) + 1);
    for (int32_t i = first; i <= last; ++i) GetPopupItemText(menuId, i, items[size_t(i)]);
    // A std::string must not be built from a null pointer, so a missing stop text becomes an empty
    // one.
    std::string s1 = stop1 ? stop1 : "", s2 = stop2 ? stop2 : "";
    if (button) {
        // The menu may show its items with or without the host's prefix.
        for (std::string& item : items) item = button->StripItemPrefix(item);
        // The stop texts are stripped in the same way as the items; otherwise a stop with a prefix
        // would no longer match its item.
        s1 = button->StripItemPrefix(s1);
        s2 = button->StripItemPrefix(s2);
    }
    const int32_t current = ParamHelper(mShell, mHost, mEffectContext).GetIntValue(menuId);
    // The qualified name is needed: inside the class the plain name finds the member function,
    // which hides the free one. LoadPresetFromMenu has the same need.
    return KIV_DEPTH_NS::StepPresetMenu(items, current, direction, first, s1, s2);
}

bool RUV2NUX_Interface::LoadPresetFromMenu(int32_t menuId, int32_t item) {
    std::string text;
    if (!mShell || !GetPopupItemText(menuId, item, text)) return false;
    const bool applied = KIV_DEPTH_NS::LoadPresetFromMenu(mShell, text, menuId);
    // The names change only after a successful load, so a failed one leaves the earlier preset's
    // names in place.
    if (applied) mShell->SetPresetNames(text);
    return applied;
}

// With factory set, the parameters are put back to their defaults one by one; otherwise the user's
// default preset file is applied and nothing is reset here.
void RUV2NUX_Interface::ApplyDefaultPreset(bool factory) {
    if (!mShell) return;
    if (!factory) {
        ApplyCustomDefaultPreset(mShell);
        return;
    }
    ResetFrameworkParams();
    if (GetInputCount() != 1 && WantsGeometrics()) ResetGeometrics();
    if (GetInputCount() != 1 && mShell->UsesHostDropShadow()) ResetDropShadow();
    WriteArbitraryParams();
    ParamHelper helper(mShell, mHost, mEffectContext);
    for (int32_t i = 1; i < mParamCount; ++i) {
        const ParamDef* r = mParams ? mParams[i] : nullptr;
        if (!r) continue;
        // Groups, buttons and the custom, path and data-less types are left out of the reset.
        // Index 0 is not visited at all, and empty slots are skipped.
        switch (r->paramType) {
        case kParamTypeCustom:
        case kParamTypeNoData:
        case kParamTypePath:
        case kParamTypeGroupStart:
        case kParamTypeGroupEnd:
        case kParamTypeButton: continue;
        default: helper.ResetToDefault(mParamChangeContext, r->paramId, r->paramType, this);
        }
    }
    // Comes after all the resets, so that the effect receives the finished set of values and not a
    // mixture of old and new.
    CopyParamsToEffect(false);
}

// Brings the shell's current preset to the host. Kind 0 is a whole preset; the other kinds cover
// one group of parameters, picked by an id filter. An unknown kind or a missing preset changes
// nothing.
void RUV2NUX_Interface::PresetApplied(int32_t kind) {
    PresetParametersBase* preset = mShell ? mShell->GetCurrentPreset() : nullptr;
    if (!preset) return;
    ParamIdFilter filter = nullptr;
    switch (kind) {
    case 0: {
        // The resets come first so that parameters the preset does not hold end at their defaults
        // and not at the values of an earlier preset.
        ResetFrameworkParams();
        if (WantsGeometrics()) ResetGeometrics();
        if (GetInputCount() != 1 && mShell->UsesHostDropShadow()) ResetDropShadow();
        mShell->ResetParamsNotInPreset();
        // A preset with an error stops here, after the resets, so the host is left with default
        // values and none of the preset's.
        if (preset->errorType != kPresetErrNone) return;
        mShell->ApplyPresetRange(0, 0);
        LoadFrameworkParams(*preset);
        LoadSplineMaskFromPreset(*preset);
        WriteMatchingParamsToHost(nullptr);
        // Key frames are written last, after the plain values of the same parameters have gone to
        // the host. A null filter lets every parameter through.
        WritePresetKeyFrames(*preset, nullptr);
        return;
    }
    case 1: filter = PixelChooserPresetFilter; break;
    case 2: filter = GradientPresetFilter; break;
    // Lift-gamma-gain presets are group presets like the others: without
    // this they would be read and reported applied but never reach the host.
    case 11: filter = LiftGammaGainPresetFilter; break;
    case 12: filter = BeatReactorPresetFilter; break;
    case 13: filter = LensFlareRayTypePresetFilter; break;
    default: return;
    }
    // Clearing before and loading at the end keeps a mask drawn earlier from staying on when the
    // preset brings none.
    if (kind == 1) ClearSplineMask();
    mShell->ApplyPresetFiltered(filter);
    WriteMatchingParamsToHost(filter);
    WritePresetKeyFrames(*preset, filter);
    if (kind == 1) LoadSplineMaskFromPreset(*preset);
}

// Exchanges the plain values of an animated preset for the host's keys wherever the host has some.
// The records must already be there, since none are added here.
void RUV2NUX_Interface::AddHostKeyFramesToPreset(PresetParametersBase& preset) {
    if (!preset.animated || !mShell || !mEffectContext) return;
    const PresetKeyTiming timing = HostTiming(*this);
    // The keys are read as fractions of the clip: the preset lasts as long
    // as the clip, whatever the shell's header guessed without the host's
    // times.
    if (timing.clipFrames > 0 && timing.frameRate > 0.0) preset.duration = timing.clipFrames / timing.frameRate;
    ParamHelper helper(mShell, mHost, mEffectContext, mRenderContext);
    for (size_t i = 0; i < preset.RecordCount(); ++i) {
        PresetParamRecord& record = preset.RecordAt(i);
        // A record without keys on the host is left as it is, its plain value included.
        if (record.id <= 0 || !helper.HasKeyframes(record.id, record.type)) continue;
        // ReadKeyFrames appends, so a second capture into the same record would otherwise double
        // its keys.
        record.keyframes.clear();
        helper.ReadKeyFrames(record, timing);
    }
}

// The counterpart of AddHostKeyFramesToPreset. Records without keys are skipped, so that the
// values already on the host are not wiped by an empty list.
void RUV2NUX_Interface::WritePresetKeyFrames(PresetParametersBase& preset, bool (*filter)(FilterShell*, int32_t)) {
    if (!preset.animated || !mShell || !mEffectContext) return;
    const PresetKeyTiming timing = PresetTiming(*this, preset);
    ParamHelper helper(mShell, mHost, mEffectContext);
    for (size_t i = 0; i < preset.RecordCount(); ++i) {
        const PresetParamRecord& record = preset.RecordAt(i);
        if (record.keyframes.empty() || record.id <= 0 || (filter && !filter(mShell, record.id))) continue;
        // Only parameters the shell has a control for are written; a preset may hold records for
        // others.
        if (mShell->FindPresetControlIndex(record.id) < 0) continue;
        helper.WriteKeyFrames(record, timing);
    }
}

KIV_END_DEPTH
