// Parameter definition with the host: the framework parameters of every
// effect, the effect's own parameters from its parameter set-up, the
// Geometrics and Drop Shadow groups, the spline point parameters, and the
// identity texts of a component.
#include "host/ParamDefinition.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "XPlatform/Toolbox/Handles.h"
#include "acf/ACFDefinitions.h"
#include "host/HostRegistry.h"
#include "shell/HostServices.h"
#include "shell/ParamHelper.h"
#include "host/RUV2NUXInterface.h"
#include "params/PresetFolders.h"
#include "params/FileSpec.h"
#include "shell/FilterShell.h"

// Declares parameters to the host and supplies the names under which a component is registered.
// DefineParams drives the work: it stores the host interfaces in members, defines the framework
// parameters, and sends the effect its parameter set-up command. DefineEffectParam turns one
// effect record into a host definition and keeps a copy in mParams, which GetParamName reads
// later. Group layouts are filled first and handed over with AddGroup once their members exist.
// Host failures inside the framework groups unwind as exceptions, and RegistrationDriver forwards
// its calls to an RUV2NUX_Interface it owns.
KIV_BEGIN_DEPTH

namespace {

// A failing definition of the framework groups.
struct DefinitionFailure {
    acf::Result code;
};
// Throwing lets a long run of definitions stop at the first failure, while GroupRef releases the
// group that was being filled.
void Require(acf::Result r) {
    if (acf::Failed(r)) throw DefinitionFailure{r};
}

// A list of wide item texts ended by a null entry, as the popup definer takes it.
class ItemList {
public:
    void Add(std::u16string text) { fTexts.push_back(std::move(text)); }
    // Rebuilds the pointer array on each call. The pointers refer to strings inside this list, so
    // they hold only until the next Add or Get and while the list lives; Add may move the strings.
    const char16_t* const* Get() {
        fPointers.clear();
        for (const auto& t : fTexts) fPointers.push_back(t.c_str());
        fPointers.push_back(nullptr);
        return fPointers.data();
    }
    size_t Size() const { return fTexts.size(); }
    const std::u16string& operator[](size_t i) const { return fTexts[i]; }

private:
    std::vector<std::u16string> fTexts;
    std::vector<const char16_t*> fPointers;
};

const char16_t kSeparator[] = u"--------------------";

// Prefixes every item but separators with prefix on hosts other than DS.
ItemList Items(std::initializer_list<const char16_t*> texts, const char16_t* prefix, bool sicore) {
    ItemList list;
    // With the prefix "Chan: " the text "Red" becomes "Chan: Red"; with sicore set it stays "Red".
    for (const char16_t* t : texts) list.Add(sicore ? std::u16string(t) : std::u16string(prefix) + t);
    return list;
}

// Indexed with k - 2, because item 0 is "None" and item 1 is the filter layer. Nine entries serve
// k from 2 to 10, so loops that use this table must not go past 10.
const char* const kBelow[] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th"};

// Releases a group layout at the end of a scope.
struct GroupRef {
    // Holds one reference. Copying is deleted because two holders would release the same layout
    // twice.
    acf::IAVXLayoutDefinition* p = nullptr;
    GroupRef() = default;
    GroupRef(const GroupRef&) = delete;
    GroupRef& operator=(const GroupRef&) = delete;
    ~GroupRef() { acf::ReleaseInterface(p); }
};

// The names of the static and animated preset files of the effect's preset
// folder, in name order.
void ListPresetFiles(FilterShell* shell, std::vector<std::string>& statics, std::vector<std::string>& animated) {
    // The shell must not be null here, which the caller checks. An effect without a preset folder
    // leaves both lists as they were.
    const std::string folderName = shell->GetPresetFolderName();
    if (folderName.empty()) return;
    ::ListPresetFiles(EffectPresetFolder(folderName), statics, animated);
}

}  // namespace

// ---------------------------------------------------------------- DefineParams

acf::Result RUV2NUX_Interface::DefineParams(acf::IACFUnknown* host, acf::IAVXEffectDefinition* componentDefinition,
                                            acf::IACFDefinitionFactory* definitionFactory) {
    try {
        // Kind 1 defines everything with the host. Kind 2 further down only runs the effect's
        // set-up so that mParams gets filled.
        if (mConstructKind == 1) {
            // DefineEffectParam and the group methods read these members instead of taking
            // arguments, so they must be set before the first definition.
            mHost = host;
            mParamDefiner = componentDefinition;
            mParamDefList = definitionFactory;
            SetupEmulation();
            if (DefineFrameworkParams() != 0) throw DefinitionFailure{acf::kEUnexpected};
            if (CallEffect(kCmdParamsSetup, &mInData, &mOutData, mParams, nullptr, nullptr) != 0)
                throw DefinitionFailure{acf::kEUnexpected};
            // A group the effect left open still reaches the host.
            if (mOpenGroup) {
                // This covers a set-up with more group starts than ends. The depth goes back to 0
                // to match the closed group.
                ParamHelper helper(mShell, mHost, mParamDefiner, mParamDefList);
                (void)helper.AddGroup(mOpenGroup);
                acf::ReleaseInterface(mOpenGroup);
                mGroupDepth = 0;
            }
            // Geometrics and Drop Shadow are left out for components with exactly one input.
            const int32_t inputs = GetInputCount();
            if (inputs != 1 && mShell) {
                // Starts as true, so Geometrics is defined unless the shell's answer clears it.
                bool second = true;
                mShell->UsesGeometricsPass(0, second);
                if (second) DefineGeometrics();
            }
            if (inputs != 1 && mShell && mShell->UsesHostDropShadow()) DefineDropShadow();
            if (mShell && mShell->UsesPixelChooser()) {
                ParamHelper helper(mShell, mHost, mParamDefiner, mParamDefList);
                DefineSplineParams(this, helper);
            }
            mHost = nullptr;
            mParamDefiner = nullptr;
            mParamDefList = nullptr;
            return acf::kOk;
        }
        if (mConstructKind == 2) {
            // The host members stay unset on this path, because DefineEffectParam returns before
            // it would use them when the kind is not 1.
            SetupEmulation();
            if (CallEffect(kCmdParamsSetup, &mInData, &mOutData, mParams, nullptr, nullptr) != 0)
                return acf::kEUnexpected;
            return acf::kOk;
        }
        return acf::kEUnexpected;
    } catch (...) {
        // Both exception types used below, DefinitionFailure and int32_t, end here as one result
        // code, so no exception crosses into the host.
        return acf::kEUnexpected;
    }
}

// ---------------------------------------------------------------- the effect's parameters

int32_t RUV2NUX_Interface::DefineEffectParam(ParamDef* record) {
    // The result is 512 when the record cannot be given a slot in mParams and 0 otherwise.
    // Failures of most single definitions are ignored on purpose of the (void) casts, while a
    // group that cannot be created or added throws.
    if (!record || !mShell) return 512;
    const int32_t index = mShell->GetParamIndex(record->paramId);
    if (index < 0 || index >= mParamCount || !mParams) return 512;
    // The slot is allocated on first use and overwritten when the same parameter is defined again.
    if (!mParams[index]) mParams[index] = new ParamDef();
    *mParams[index] = *record;
    // Other kinds need the stored copy alone and have no host interfaces to define with.
    if (mConstructKind != 1) return 0;

    ParamHelper helper(mShell, mHost, mParamDefiner, mParamDefList);
    // The name may fill its array without a terminator, so the length is bounded by the array
    // size.
    const std::u16string name = NarrowToWide(std::string(record->name, strnlen(record->name, sizeof record->name)));
    // Record bits become definer flags here, but not each type uses them: sliders take noLayout
    // and fixed, checkboxes and buttons take noLayout and aux, popups and arbitrary data take aux.
    // Layers, angles, colors and points take none of the three.
    const int32_t fixed = (record->flags & 0x4) ? kDefineFixedValue : 0;
    const int32_t noLayout = (record->uiFlags & 0x8) ? kDefineNoLayout : 0;
    const int32_t aux = (record->flags & 0x1000) ? kDefineAuxiliary : 0;
    const int32_t id = record->paramId;
    const ParamValue& u = record->u;

    switch (record->paramType) {
    case kParamTypeLayer: DefineLayerRecord(helper, *record, name); break;
    case 1: {
        // The valid range is passed separately from the slider range, so the slider can cover a
        // narrower span than the values the parameter accepts.
        const ValidRange valid{double(u.slider.validMin), double(u.slider.validMax)};
        (void)helper.DefineIntSlider(id, name.c_str(), noLayout | fixed, u.slider.sliderMin, u.slider.sliderMax,
                                     u.slider.defaultValue, mOpenGroup, &valid);
        break;
    }
    case kParamTypeFixSlider: {
        // The precision selects the step: 0 gives 1.0 and 2 gives 0.01. A precision outside 0 to 6
        // gives 0.0 instead of reading past the table.
        static const double kIncrements[] = {1.0, 0.1, 0.01, 0.001, 0.0001, 0.0, 0.00001};
        const int16_t precision = u.slider.precision;
        const double increment = precision >= 0 && precision <= 6 ? kIncrements[precision] : 0.0;
        // Values are 16.16 fixed point, where 65536 stands for 1.0, so 163840 becomes 2.5. The
        // default passes through float and is rounded to its precision, whereas the range limits
        // are computed in double.
        const double defaultValue = double(float(u.slider.defaultValue) / 65536.0f);
        const ValidRange valid{double(u.slider.validMin) / 65536.0, double(u.slider.validMax) / 65536.0};
        (void)helper.DefineSlider(id, name.c_str(), noLayout | fixed, double(u.slider.sliderMin) / 65536.0,
                                  double(u.slider.sliderMax) / 65536.0, increment, defaultValue, mOpenGroup, &valid);
        break;
    }
    case kParamTypeAngle:
        (void)helper.DefineAngle(id, name.c_str(), double(float(u.angle.defaultValue) / 65536.0f), mOpenGroup);
        break;
    case kParamTypeCheckbox:
        (void)helper.DefineCheckbox(id, name.c_str(), noLayout | aux, uint8_t(u.checkbox.defaultValue) != 0,
                                    mOpenGroup);
        break;
    case kParamTypeColor: {
        // Channels are scaled from 0 to 255 down to 0 to 1, so 255 becomes 1.0.
        double color[3] = {u.color.defaultRed / 255.0, u.color.defaultGreen / 255.0, u.color.defaultBlue / 255.0};
        (void)helper.DefineColor(id, name.c_str(), color, mOpenGroup);
        break;
    }
    case kParamTypePoint: {
        // Point defaults are percentages in 16.16 fixed point and are moved so that the center is
        // 0: 0 percent gives -0.5 and 50 percent gives about 0. The factor is the float 0.01
        // widened to double, so results differ very slightly from exact decimal values.
        constexpr double kPercent = double(0.01f);
        double point[2] = {double(u.point.defaultX) / 65536.0 * kPercent - 0.5,
                           double(u.point.defaultY) / 65536.0 * kPercent - 0.5};
        // Every effect of this package uses the narrow point range.
        (void)helper.DefinePoint(id, name.c_str(), 0, point, mOpenGroup, false);
        break;
    }
    case kParamTypePopup: DefinePopupRecord(helper, *record, name, aux); break;
    case kParamTypeArbitrary:
        (void)helper.DefineData(id, name.c_str(), aux, u.arbitrary.defaultValue);
        break;
    case kParamTypeGroupStart:
        // Only the outermost group becomes a host group. A nested start just raises the depth, and
        // its parameters join the group that is already open.
        if (!mOpenGroup) {
            acf::IAVXLayoutDefinition* group = nullptr;
            const acf::Result r = helper.DefineGroup(id, name.c_str(), &group, !(record->flags & 0x20));
            if (acf::Failed(r)) throw int32_t(r);
            mOpenGroup = group;
        }
        if (mGroupDepth < 255) ++mGroupDepth;
        break;
    case kParamTypeGroupEnd:
        // At depth 1 the outermost group is complete and goes to the host. Ends of nested groups
        // only lower the depth. With starts A and B, the first end takes the depth from 2 to 1 and
        // the second adds A.
        if (mOpenGroup && mGroupDepth == 1) {
            const acf::Result r = helper.AddGroup(mOpenGroup);
            // The reference is released before the result is tested, so the throw below does not
            // leak it.
            acf::ReleaseInterface(mOpenGroup);
            if (acf::Failed(r)) {
                mGroupDepth = 0;
                throw int32_t(r);
            }
        }
        // An unmatched group end leaves the depth at 0.
        if (mGroupDepth > 0) --mGroupDepth;
        break;
    // A button is defined to the host as a checkbox that starts off, with the same flags as a
    // checkbox record.
    case kParamTypeButton:
        (void)helper.DefineCheckbox(id, name.c_str(), noLayout | aux, false, mOpenGroup);
        break;
    default: break;
    }
    return 0;
}

// Splits the item text at its bars. "Off|On|Auto" with a count of 3 gives three items, the last
// one taken from position 7 to the end. The record counts its default item from 1 and the host
// definer from 0, hence the subtraction in the final call.
void RUV2NUX_Interface::DefinePopupRecord(ParamHelper& helper, const ParamDef& record, const std::u16string& name,
                                          int32_t flags) {
    const int32_t count = record.u.popup.itemCount;
    const std::string text = record.u.popup.items ? record.u.popup.items : "";
    const std::u16string wide = NarrowToWide(text);
    const bool sicore = IsSicoreHost();
    ItemList items;
    size_t start = 0;
    for (int32_t j = 0; j < count; ++j) {
        std::u16string item;
        if (j == count - 1) {
            // The last announced item takes all the remaining text, including further bars. If the
            // text ends in a bar, start equals the length and the item is empty.
            item = wide.substr(std::min(start, wide.size()));
        } else {
            const size_t bar = wide.find(u'|', start);
            if (bar == std::u16string::npos) {
                // The last announced item has no separator before it: the
                // list ends with what was read; the rest is not used.
                break;
            }
            item = wide.substr(start, bar - start);
            start = bar + 1;
        }
        // The item text "(-" marks a divider and is replaced by the dashed line, which gets no
        // name prefix.
        if (item == u"(-") items.Add(kSeparator);
        else items.Add(sicore ? item : name + u": " + item);
    }
    (void)helper.DefinePopup(record.paramId, name.c_str(), items.Get(), record.u.popup.defaultItem - 1, mOpenGroup,
                             flags);
}

// A layer parameter reaches the host as a popup that lists the inputs by name. Item 0 is "None",
// so input k sits at item k.
void RUV2NUX_Interface::DefineLayerRecord(ParamHelper& helper, const ParamDef& record, const std::u16string& name) {
    const int32_t inputs = GetInputCount();
    // Bit 2 of the variant flags selects the fixed outgoing and incoming list instead of one built
    // from the input count.
    const bool transition = mShell && (mShell->GetVariantFlags() & 2);
    const bool sicore = IsSicoreHost();
    ItemList items;
    auto add = [&](const std::u16string& text) { items.Add(sicore ? text : name + u": " + text); };
    if (transition) {
        add(u"None");
        add(u"Outgoing");
        add(u"Incoming");
    } else {
        // The cap of 11 allows "None" and ten inputs, which is as far as kBelow reaches: k = 10
        // reads its ninth and last entry.
        const int32_t count = std::min(inputs + 1, 11);
        for (int32_t k = 0; k < count; ++k) {
            if (k == 0) add(u"None");
            else if (sicore) add(NarrowToWide("Input " + std::to_string(k)));
            else if (k == 1) add(u"Filter Layer");
            else add(NarrowToWide(std::string(kBelow[k - 2]) + " Below"));
        }
    }
    const int32_t layer = record.u.layer.defaultLayer;
    // A default layer of -1 selects item 1, and layer n from 1 to inputs - 1 selects item n + 1.
    // With 3 inputs, layer 2 gives item 3, shown as "2nd Below". Other values fall back to "None".
    int32_t defaultItem = 0;
    if (layer == -1) defaultItem = 1;
    else if (layer >= 1 && layer <= inputs - 1) defaultItem = layer + 1;
    (void)helper.DefinePopup(record.paramId, name.c_str(), items.Get(), defaultItem, mOpenGroup, 0);
}

// ---------------------------------------------------------------- framework parameters

int32_t RUV2NUX_Interface::DefineFrameworkParams() {
    // Each definition goes through Require, so the first failure leaves the method by exception
    // and a return of 0 means that all of them succeeded.
    ParamHelper h(mShell, mHost, mParamDefiner, mParamDefList);
    const bool sicore = IsSicoreHost();

    Require(h.DefineData(944, u"AE Sequence Data", 0, nullptr));
    Require(h.DefineData(950, u"Overlay Data", kDefineAuxiliary, nullptr));
    Require(h.DefineData(28504, u"Effect Instance ID", kDefineAuxiliary, nullptr));
    Require(h.DefineData(28505, u"Effect Cache", kDefineAuxiliary, nullptr));
    Require(h.DefineCheckbox(901, u"Bypass", 0, false, nullptr));
    Require(h.DefineCheckbox(947, u"Filter Help", kDefineAuxiliary, false, nullptr));

    {
        // The menu order is five commands, a separator, the static presets, then the animated ones
        // under their own heading. File items therefore start at index 6; with two static files
        // the heading is item 8 and the first animated preset is item 9.
        ItemList presets;
        for (const char16_t* t : {u"No Preset", u"Reset To Factory Defaults", u"Reset To Custom Default Preset",
                                  u"Load...", u"Save...", kSeparator})
            presets.Add(t);
        std::vector<std::string> statics, animated;
        if (mShell) ListPresetFiles(mShell, statics, animated);
        for (const std::string& n : statics) presets.Add(NarrowToWide(n));
        const int32_t state102 = DecideSicore102(mHost);
        // The heading is added only together with animated files, so the menu does not end in an
        // empty section.
        if (!mIsStaticRealTime && state102 != 1 && !animated.empty()) {
            presets.Add(u"----- Animated -----");
            for (const std::string& n : animated) presets.Add(NarrowToWide(n));
        }
        Require(h.DefinePopup(943, u"PresetMenu", presets.Get(), 0, nullptr, 0));
    }

    // The two preset buttons are defined on every host so that their ids exist; a host that
    // refuses question 0 gets them without a layout.
    const int32_t presetFlags = HostAllows(0) ? 0 : kDefineNoLayout;
    Require(h.DefineCheckbox(28502, u"Previous Preset", presetFlags, false, nullptr));
    Require(h.DefineCheckbox(28503, u"Next Preset", presetFlags, false, nullptr));

    {
        ItemList views = Items({u"All", u"Edited", u"Animated"}, u"View Params: ", sicore);
        // These two items are optional and added in order, so "Motion Tracking" is item 4 when "EZ
        // Mode" is present and item 3 when it is not. Code that interprets the chosen index has to
        // apply the same conditions.
        if (mShell && mShell->GetCompactViewIdList()) views.Add(sicore ? u"EZ Mode" : u"View Params: EZ Mode");
        if (mShell && mShell->GetTrackerIdList() && mShell->HasMotionTracker() && !mIsRealTime && !mIsStaticRealTime)
            views.Add(sicore ? u"Motion Tracking" : u"View Params: Motion Tracking");
        Require(h.DefinePopup(28500, u"Parameter View", views.Get(), 0, nullptr, kDefineAuxiliary));
    }

    Require(h.DefineCheckbox(28506, u"Show MC compatible Controls",
                             sicore ? kDefineAuxiliary : (kDefineNoLayout | kDefineAuxiliary), false, nullptr));

    {
        // The scope releases this reference on success as well as on an exception, after AddGroup
        // has had its turn.
        GroupRef group;
        Require(h.DefineGroup(933, u"General Controls", &group.p, false));
        const int32_t inputs = GetInputCount();
        // The lower limit guarantees that the default item 2 exists: it is "Input 2" or "1st
        // Below". The upper limit of 7 keeps k - 2 within kBelow.
        if (mHasBackground && inputs >= 2 && inputs <= 7) {
            ItemList items;
            for (int32_t k = 0; k <= inputs; ++k) {
                std::string text;
                if (k == 0) text = "None";
                else if (sicore) text = "Input " + std::to_string(k);
                else if (k == 1) text = "Filter Layer";
                else text = std::string(kBelow[k - 2]) + " Below";
                items.Add(NarrowToWide(sicore ? text : "Background: " + text));
            }
            Require(h.DefinePopup(900, u"Background", items.Get(), 2, group.p, 0));
        }
        // Every effect of this package supports safe levels.
        Require(h.DefineCheckbox(902, u"Safe Levels", 0, false, group.p));
        if (mHasLayerOpacity) Require(h.DefineSlider(904, u"Effect Layer Opacity", 0, 0.0, 100.0, 0.1, 100.0, group.p));
        Require(h.DefineCheckbox(903, u"Draft Mode", 0, false, group.p));
        if (mHasFieldRendering && mShell) {
            const uint16_t flags = mShell->GetVariantFlags();
            const int32_t options = mShell->GetFieldOptions();
            std::vector<const char16_t*> texts;
            // The choices depend first on the transition bit, then on the field options, then on
            // whether a real-time variant is running. The same item index can therefore mean
            // different modes in different lists.
            if (flags & 2) texts = {u"Speed Optimized", u"Quality Optimized"};
            else if (options == 2) texts = {u"Quality Optimized", u"Motion Detect", u"Progressive Input"};
            else if (!mIsRealTime && !mIsStaticRealTime)
                texts = {u"Speed Optimized", u"Quality Optimized", u"Motion Detect", u"Progressive Input"};
            else texts = {u"Speed Optimized", u"Quality Optimized"};
            ItemList items;
            for (const char16_t* t : texts) items.Add(sicore ? std::u16string(t) : u"Fields: " + std::u16string(t));
            int32_t defaultItem = mShell->GetDefaultFieldMode();
            // The list for options 2 begins with "Quality Optimized" and has no "Speed Optimized",
            // so a default mode of 1 becomes item 0.
            if (options == 2) defaultItem -= 1;
            Require(h.DefinePopup(905, u"Field Rendering", items.Get(), defaultItem, group.p, 0));
        }
        ItemList channels = Items({u"All", u"Red", u"Green", u"Blue", u"Alpha"}, u"Chan: ", sicore);
        Require(h.DefinePopup(941, u"View Channel", channels.Get(), 0, group.p, 0));
        // The group is handed over after its members have been defined into it.
        Require(h.AddGroup(group.p));
    }

    // Title Matte is a group of its own and exists only for effects that have one. A failure here
    // still fails the whole set of framework parameters.
    if (mHasTitleMatte) {
        GroupRef group;
        Require(h.DefineGroup(936, u"Title Matte", &group.p, false));
        // No effect of this package applies itself to the title matte by default.
        Require(h.DefineCheckbox(906, u"Apply to Title-Matte", 0, false, group.p));
        ItemList alpha = Items({u"Straight", u"Premult Black", u"Premult White"}, u"Title Alpha: ", sicore);
        Require(h.DefinePopup(931, u"AlphaType", alpha.Get(), 0, group.p, 0));
        Require(h.DefineCheckbox(907, u"Invert Title-Matte", 0, false, group.p));
        Require(h.DefineCheckbox(908, u"MultiFilter Start", 0, false, group.p));
        Require(h.DefineCheckbox(909, u"MultiFilter Mid", 0, false, group.p));
        Require(h.DefineCheckbox(910, u"MultiFilter End", 0, false, group.p));
        Require(h.AddGroup(group.p));
    }
    return 0;
}

// ---------------------------------------------------------------- groups

void RUV2NUX_Interface::DefineGeometrics() {
    // Failures stay inside this method, so DefineParams carries on with the remaining groups even
    // when this one is dropped.
    try {
        if (!mShell) throw DefinitionFailure{acf::kEUnexpected};
        ParamHelper h(mShell, mHost, mParamDefiner, mParamDefList);
        const bool sicore = IsSicoreHost();
        GroupRef group;
        Require(h.DefineGroup(934, u"Geometrics", &group.p, false));
        // The defaults come from the mGeometrics member, not from constants, so its values must be
        // in place before this call.
        const GeometricsValues& g = mGeometrics;
        Require(h.DefineCheckbox(937, u"Reset Geometrics", 0, false, group.p));
        Require(h.DefineCheckbox(918, u"Enable Geometrics", 0, g.enable, group.p));
        ItemList order = Items({u"Pre-Apply", u"Post-Apply"}, u"Geometrics: ", sicore);
        // Item 0 is "Pre-Apply", so the flag maps to 0 when pre-apply is the default and to 1
        // otherwise.
        Require(h.DefinePopup(28501, u"Apply Order", order.Get(), IsGeometricsPreApplyDefault() ? 0 : 1, group.p, 0));
        double position[2] = {g.position[0], g.position[1]};
        Require(h.DefinePoint(919, u"Position", 0, position, group.p, false));
        Require(h.DefineCheckbox(920, u"Lock Scale", 0, true, group.p));
        Require(h.DefineSlider(921, u"Scale X", 0, 0.0, 300.0, 0.1, g.scaleX, group.p));
        Require(h.DefineSlider(922, u"Scale Y", 0, 0.0, 300.0, 0.1, g.scaleY, group.p));
        Require(h.DefineAngle(923, u"Tumble", g.tumble, group.p));
        Require(h.DefineAngle(924, u"Spin", g.spin, group.p));
        Require(h.DefineAngle(925, u"Rotate", g.rotate, group.p));
        Require(h.DefineSlider(926, u"Left Crop", 0, 0.0, 100.0, 0.1, g.leftCrop, group.p));
        Require(h.DefineSlider(927, u"Top Crop", 0, 0.0, 100.0, 0.1, g.topCrop, group.p));
        Require(h.DefineSlider(928, u"Right Crop", 0, 0.0, 100.0, 0.1, g.rightCrop, group.p));
        Require(h.DefineSlider(929, u"Bottom Crop", 0, 0.0, 100.0, 0.1, g.bottomCrop, group.p));
        Require(h.DefineSlider(930, u"Blend", 0, 0.0, 20.0, 0.01, g.blend, group.p));
        Require(h.AddGroup(group.p));
    } catch (...) {
        // The group ends at the failed definition and is not added.
    }
    // Set after a failure too, because this line is outside the try block.
    mGeometrics.loaded = true;
}

void RUV2NUX_Interface::DefineDropShadow() {
    // Works like DefineGeometrics, but the defaults are constants. Parameters defined before a
    // failure are not undone; just the group is left out.
    try {
        ParamHelper h(mShell, mHost, mParamDefiner, mParamDefList);
        GroupRef group;
        Require(h.DefineGroup(935, u"Drop  Shadow", &group.p, false));
        Require(h.DefineCheckbox(938, u"Reset Drop Shadow", 0, false, group.p));
        Require(h.DefineCheckbox(911, u"Enable Drop Shadow", 0, false, group.p));
        Require(h.DefineSlider(912, u"Source Opacity", 0, 0.0, 100.0, 0.1, 100.0, group.p));
        Require(h.DefineSlider(913, u"Distance", 0, 0.0, 150.0, 0.1, 20.0, group.p));
        Require(h.DefineSlider(914, u"Intensity", 0, 0.0, 100.0, 0.1, 60.0, group.p));
        Require(h.DefineSlider(915, u"Softness", 0, 0.0, 100.0, 0.1, 10.0, group.p));
        Require(h.DefineAngle(916, u"Angle", 135.0, group.p));
        // The definer takes channels from 0 to 1, so 16 of 255 gives about 0.063, a shadow just
        // above black.
        double color[3] = {16.0 / 255.0, 16.0 / 255.0, 16.0 / 255.0};
        Require(h.DefineColor(917, u"Shadow Color", color, group.p));
        Require(h.AddGroup(group.p));
    } catch (...) {
        // The group ends at the failed definition and is not added.
    }
}

void DefineSplineParams(RUV2NUX_Interface* driver, ParamHelper& helper) {
    // Without a driver there is nobody to ask about the host, so nothing is defined.
    if (!driver) return;
    GroupRef group;
    // The points start out without a layout. They get one only if the host allows question 3 and
    // the group could be created; otherwise group.p stays null and the points are defined outside
    // a group.
    int32_t pointFlags = kDefineNoLayout;
    if (driver->HostAllows(3)) {
        if (acf::Succeeded(helper.DefineGroup(-1, u"Custom Spline Points", &group.p, false))) pointFlags = 0;
    }
    (void)helper.DefineData(996 * 65536 - 1, u"", kDefineAuxiliary, nullptr);
    (void)helper.DefineIntSlider(996 * 65536, u"Spline Count", kDefineNoLayout | kDefineFixedValue, 0, 40, 0,
                                 group.p);
    // Saves the editing flag when it is constructed and puts it back on destruction, so an
    // exception during the point definitions cannot leave the flag set. It must be constructed
    // before the flag is changed.
    struct FlagGuard {
        bool saved = GetSplineEditingFlag();
        ~FlagGuard() { SetSplineEditingFlag(saved); }
    } guard;
    SetSplineEditingFlag(true);
    static const char* const kHandles[3] = {" Center", " Previous", " Next"};
    // Forty vertices with three points each make 120 definitions, matching the upper limit of 40
    // on "Spline Count". Ids follow directly after the count parameter's 65273856 and advance by 2
    // per point and 6 per vertex: vertex 1, " Next" is 65273867. These ids and the loop limits
    // must change together.
    for (int32_t v = 0; v < 40; ++v) {
        for (int32_t k = 0; k < 3; ++k) {
            const std::u16string name = NarrowToWide("Custom Spline Point " + std::to_string(v) + kHandles[k]);
            double point[2] = {0.0, 0.0};
            (void)helper.DefinePoint(65273857 + 6 * v + 2 * k, name.c_str(), pointFlags, point, group.p, false);
        }
    }
    // The flag is restored before the group is added. The guard then writes the same saved value
    // once more, which changes nothing.
    SetSplineEditingFlag(guard.saved);
    if (group.p) (void)helper.AddGroup(group.p);
}

// ---------------------------------------------------------------- identity

std::string RUV2NUX_Interface::GetCategoryName() {
    // The order decides: the transition bit wins over the static real-time variant, and both win
    // over the shell's own category. GetComponentName compares against these two literal texts, so
    // a change here must be made there as well.
    if (mShell && (mShell->GetVariantFlags() & 2)) return "KIV Obsolete";
    if (mIsStaticRealTime) return "NUX Obsolete";
    if (mShell) {
        // A null category means the shell has none of its own, and the registry default is used.
        if (const char* category = mShell->GetCategory()) return category;
    }
    // A registry that throws leaves the category empty instead of ending the registration.
    try {
        return GetHostRegistry().GetDefaultCategory();
    } catch (...) {
        return std::string();
    }
}

// Builds the name from the variant and adds a suffix. An effect named "Glow" becomes "Glow MT"
// when multi-threaded and "Glow OBS" when its category is one of the obsolete ones. Without a
// shell the name is empty. The returned reference is the caller's own string.
std::string& RUV2NUX_Interface::GetComponentName(std::string& out) {
    out.clear();
    if (!mShell) return out;
    const std::string category = GetCategoryName();
    const bool obsolete = category == "NUX Obsolete" || category == "KIV Obsolete";
    const uint16_t flags = mShell->GetVariantFlags();
    if (flags & 2) {
        out = mShell->GetTransitionName();
    } else if (mIsRealTime || mIsStaticRealTime) {
        out = mShell->GetRealTimeName();
    } else {
        out = mShell->GetEffectName();
        if (mShell->IsMultiThreaded()) {
            out += obsolete ? " OBS" : " MT";
            // Returns early because the suffix is already in place; falling through would add a
            // second " OBS" to an obsolete effect.
            return out;
        }
    }
    if (obsolete) out += " OBS";
    return out;
}

// Without a shell the answer is true; otherwise the shell decides.
bool RUV2NUX_Interface::HasSingleSourceInput() { return !mShell || mShell->HasSingleSourceInput(); }

bool RUV2NUX_Interface::GetParamName(int32_t id, std::string& out) {
    // Ids in this range belong to the framework and have no slot in mParams, so they are answered
    // before the shell is needed. Only the Geometrics position, 919, has a name to give.
    if (id >= 900 && id <= 932) {
        if (id != 919) return false;
        out = "Position";
        return true;
    }
    if (!mShell || !mParams) return false;
    const int32_t index = mShell->GetParamIndex(id);
    if (index < 0 || index >= mParamCount || !mParams[index]) return false;
    // Reads the copy that DefineEffectParam stored, so an effect parameter has a name only after
    // its set-up has run. The length is bounded because the array may lack a terminator.
    out.assign(mParams[index]->name, strnlen(mParams[index]->name, sizeof mParams[index]->name));
    return true;
}

bool RUV2NUX_Interface::UsesPixelChooser() { return mShell && mShell->UsesPixelChooser(); }

// Each test can only turn pre-apply off: a single input, a shell that does not use the Geometrics
// pass, or one that does not apply Geometrics first. If all pass, the registry decides, and a
// registry that throws counts as yes.
bool RUV2NUX_Interface::IsGeometricsPreApplyDefault() {
    if (GetInputCount() == 1 || !mShell) return false;
    bool second = true;
    mShell->UsesGeometricsPass(0, second);
    if (!second) return false;
    bool order = true;
    mShell->AppliesGeometricsFirst(0, order);
    if (!order) return false;
    try {
        return GetHostRegistry().GeometricsPreApplyByDefault();
    } catch (...) {
        return true;
    }
}

// ---------------------------------------------------------------- registration driver

RegistrationDriver::RegistrationDriver(int32_t registryIndex, acf::IACFUnknown* host)
    : fDriver(std::make_unique<RUV2NUX_Interface>(registryIndex, host)) {}

// Defined here because destroying the owned driver needs the full RUV2NUX_Interface type, which
// this file includes.
RegistrationDriver::~RegistrationDriver() = default;

// The driver object exists even when it has no shell, so this is the way to find out whether the
// name and category calls can describe a real effect.
bool RegistrationDriver::HasShell() const { return fDriver->GetShell() != nullptr; }

std::string RegistrationDriver::GetComponentName() {
    std::string name;
    return fDriver->GetComponentName(name);
}

std::string RegistrationDriver::GetCategoryName() { return fDriver->GetCategoryName(); }
bool RegistrationDriver::HasSingleSourceInput() { return fDriver->HasSingleSourceInput(); }
bool RegistrationDriver::UsesPixelChooser() { return fDriver->UsesPixelChooser(); }
bool RegistrationDriver::HasGlobalOutFlag4() { return fDriver->HasGlobalOutFlag4(); }
bool RegistrationDriver::HostAllows(int32_t question) { return fDriver->HostAllows(question); }
int32_t RegistrationDriver::GetInputCount() { return fDriver->GetInputCount(); }

acf::Result RegistrationDriver::DefineParams(acf::IACFUnknown* host, acf::IAVXEffectDefinition* componentDefinition,
                                             acf::IACFDefinitionFactory* definitionFactory) {
    return fDriver->DefineParams(host, componentDefinition, definitionFactory);
}

KIV_END_DEPTH
