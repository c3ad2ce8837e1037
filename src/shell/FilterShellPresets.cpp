// FilterShell: the smart pre-render entry, help documents, the effect UI's
// help and preset buttons, the preset support rules, the forwarders to the
// host adapter and the two preset dialogs.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "params/FrameworkIds.h"
#include "params/RegistrySettings.h"
#include "params/PresetFolders.h"
#include "shell/presets/PresetSelector.h"
#include "params/XmlReader.h"
#include "shell/controls/AEControl.h"
#include "shell/controls/ArbitraryDataHandler.h"
#include "shell/controls/FreehandCurveControl.h"
#include "shell/controls/LoadButton.h"
#include "platform/UiServices.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

// Two paths meet here: commands that arrive as UI events, and the FilterShell methods that
// capture, save, load and apply presets. A number from HandleUIAction is checked against one table
// and passed to HandlePresetCommand, which finds its kind, folder and direction in a second table,
// so the two tables must agree. Loading puts a preset object in fPreset, ValidateLoadedPreset
// checks its values, and then either the host adapter or the shell's own parameter records take
// them over. Saving builds a fresh fPreset from the current parameters and gives it to a selector.
// fPreset and fPresetGroupName are shared by these steps, so their order matters.
KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- smart pre-render

int32_t SmartFXHelper::SmartPreRender(void* request) {
    (void)request;
    const InData* in = fShell->GetInData();
    if (!in || !in->suites || !in->suites->acquire) return kShellErrInternal;
    const void* layerSuite = nullptr;
    const void* interfaceSuite = nullptr;
    const SuiteAcquire& s = *in->suites;
    int32_t err = s.acquire(s.context, "AEGP Layer Suite", 11, &layerSuite);
    if (err == 0) {
        err = s.acquire(s.context, "AEGP PF Interface Suite", 1, &interfaceSuite);
        // The layer suite is given back whether or not the second acquire worked, and the
        // interface suite just when it was obtained. Each successful acquire is thus paired with
        // one release of the same name and version, provided the host supplies a release function.
        if (s.release) s.release(s.context, "AEGP Layer Suite", 11);
        if (err == 0) {
            if (s.release) s.release(s.context, "AEGP PF Interface Suite", 1);
            // Both suites are served, but smart rendering is not part of this
            // shell: say so instead of answering an empty pre-render.
            err = kShellErrInternal;
        }
    }
    return err;
}

// ---------------------------------------------------------------- help

void FilterShell::LaunchHelp(const std::string& name) {
    // One request object serves the three failure messages, so the title and warning icon are set
    // once and each exit fills in its own text. Nothing is returned to the caller; the message box
    // is the sole sign of failure.
    kivplat::MessageBoxRequest box;
    box.title = "KIV Error";
    box.icon = kivplat::MessageIcon::Warning;
    std::string folder;
    ReadProductString("Documentation", folder);
    if (folder.empty()) {
        box.text = "Launch Help File Failed:\nThe documentation folder is missing; set \"Documentation\" in the KIV settings.\n";
        kivplat::GetUiServices().ShowMessageBox(box);
        return;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The name comes without folder or extension. With the setting "/docs//" and the name "KIV
    // Gradient", the trimming loop leaves "/docs" and the path becomes "/docs/KIV Gradient.pdf".
    // The loop stops at one character so that a bare "/" is not emptied.
    const std::string path = folder + "/" + name + ".pdf";
    struct stat st {};
    // The file is tested before it is handed over so that a missing document gets its own message
    // rather than the general one below. A folder that happens to carry the name is refused as
    // well.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        box.text = "Launch Help File Failed:\nFile not found, please re-install KIV\n";
        kivplat::GetUiServices().ShowMessageBox(box);
        return;
    }
    if (!kivplat::GetUiServices().OpenDocument(path)) {
        box.text = "Launch Help File Failed:\nUnknown Error\n";
        kivplat::GetUiServices().ShowMessageBox(box);
    }
}

// True means that the event kind was recognised, not that its action succeeded: a help file that
// cannot be opened or a load that is cancelled still answers true. Kind 135 and the preset kinds
// are taken before the switch, so a number added to the preset table never reaches a case label
// below.
bool FilterShell::HandleUIAction(EventExtra* event, void* a, void* b, uint8_t* result) {
    (void)result;
    if (!event) return false;
    const int32_t kind = event->kind;
    if (kind == 135) {
        bool loaded = false;
        DoLoadButtonEvent(event, loaded, kReactorHiddenLoadId);
        return true;
    }
    if (IsPresetKind(kind)) {
        DoPresetCommand(event, a, b, kind);
        return true;
    }
    switch (kind) {
    case 25: {
        std::string site;
        ReadProductString("WebSite", site);
        if (!site.empty())
            kivplat::GetUiServices().OpenDocument(site);
        else
            std::fprintf(stderr, "KIV: no web site address is configured (setting \"WebSite\")\n");
        return true;
    }
    case 26: LaunchHelp(GetHelpFileName()); return true;
    case 28: LaunchHelp("KIV PixelChooser Group"); return true;
    case 36: LaunchHelp("KIV Gradient"); return true;
    case 127: LaunchHelp("KIV Sonivo Integrated"); return true;
    case 134: LaunchHelp("KIV Lens Flare 3D"); return true;
    case 40:
        // The tests run from top to bottom and the first host that matches decides the document; a
        // host that matches none of them gets the general tracker help.
        if (IsHostCode23())
            LaunchHelp("KIV Motion Tracker FCP");
        else if (IsPremiereHost())
            LaunchHelp("KIV Motion Tracker PRM");
        else if (::IsHostCode24())
            LaunchHelp("KIV Motion Tracker Motion");
        else if (IsCombustionHost())
            LaunchHelp("KIV Motion Tracker Combustion");
        else if (IsHostCode26())
            LaunchHelp("KIV Motion Tracker Velk");
        else
            LaunchHelp("KIV Motion Tracker");
        return true;
    case 137:
    case 138: DoPresetMenuCommand(event, a, b, kind); return true;
    default: return false;
    }
}

// The return value tells whether the event belongs to a load button, and loaded tells whether that
// button really loaded something. A cancelled load therefore returns true with loaded false, and
// no render is requested.
bool FilterShell::DoLoadButtonEvent(EventExtra* event, bool& loaded, int32_t paramId) {
    loaded = false;
    if (!event) return false;
    // A dynamic_cast of a null pointer gives null, so an index without a control and a control of
    // another type are both turned away by the one test that follows.
    auto* button = dynamic_cast<AECustomUILoadButton*>(GetControlByHostIndex(event->paramIndex));
    if (!button) return false;
    // The headless host has no window to parent the chooser to.
    button->SetParentWindow(nullptr);
    button->SetShell(this);
    loaded = button->Load();
    if (!loaded) return true;
    const int code = GetHostCode();
    // The flag is merged into outFlags with an or, so that requests already placed there by other
    // code survive. Host codes 24 and 25 and codes above 26 do not get it.
    if (((code >= 1 && code <= 23) || code == 26) && fOutData) fOutData->outFlags |= kOutFlagForceRerender;
    // Premiere renders again when a parameter changes: the parameter's
    // current host value goes up by 0.1.
    if (IsPremiereHost()) {
        if (AEControl* control = GetControlById(paramId)) {
            // Just sliders and angles are nudged, because their value is 16.16 fixed point. For
            // example, a stored 163840 is 2.5, and 2.6 is written back. Other parameter types are
            // left unchanged.
            const ParamDef& record = control->GetParamDef();
            if (record.paramType == kParamTypeFixSlider || record.paramType == kParamTypeAngle)
                SetFixedParam(paramId, float(record.u.value) / 65536.0f + 0.1f);
        }
    }
    return true;
}

// ---------------------------------------------------------------- presets

bool FilterShell::PresetStep(int32_t type) { return ValidateLoadedPreset(type, -1, -1); }

// The preset header's menu: the effect's static and then animated preset
// files, in the order of its preset folder.  out is a bool (the changed
// flag), arg an int32_t item index (null or negative: the preset file the
// shell last loaded).  The file is read and applied; answers 1 when an item
// was read, else 0; a preset the reader flags shows its message.
int32_t FilterShell::DoPresetPopup(EventExtra*, void*, void* out, void* arg) {
    bool* changed = static_cast<bool*>(out);
    if (changed) *changed = false;
    CNUXPresetSelector selector(this);
    std::vector<std::string> items, animated;
    ListPresetFiles(selector.GetFolder(), items, animated);
    // Animated files follow the static ones in one list, so the menu index counts through both.
    // With three static and two animated files, index 3 is the first animated one.
    items.insert(items.end(), animated.begin(), animated.end());
    const int32_t index = arg ? *static_cast<const int32_t*>(arg) : -1;
    std::string name;
    // An index past the end leaves name empty, and the method returns 0 before anything is read.
    // The remembered file is used only if it is still in the list, so a preset that has since been
    // deleted or belongs to another folder is not requested.
    if (index >= 0 && size_t(index) < items.size()) name = items[size_t(index)];
    else if (index < 0 && !fPresetFileName.empty() &&
             std::find(items.begin(), items.end(), fPresetFileName) != items.end())
        name = fPresetFileName;
    if (name.empty()) return 0;
    // The old pointer is kept only to be compared later and must not be dereferenced, since
    // reading a file may replace the object that fPreset owns.
    const PresetParametersBase* before = fPreset.get();
    const bool read = selector.ReadPresetFile(selector.GetFolder() + name, 15);
    if (read) {
        SetPresetNames(name);
        // Kind 0 asks for a whole-effect preset. A file that was read but refused by validation
        // still answers 1, while the changed flag stays false and no render is requested.
        const bool applied = PresetStep(0);
        if (changed) *changed = applied;
        if (applied && fOutData) fOutData->outFlags |= kOutFlagForceRerender;
    }
    if (fPreset && fPreset.get() != before && fPreset->errorType != kPresetErrNone) fPreset->ReportError();
    return read ? 1 : 0;
}

int32_t FilterShell::DoPresetCommand(EventExtra* event, void*, void*, int32_t kind) {
    // Without an event the parameter id is -1. That matters mostly to the single-curve saves,
    // which use the id to choose what they write.
    const int32_t paramId = event ? GetParamIdByHostIndex(event->paramIndex) : -1;
    bool applied = false;
    if (!HandlePresetCommand(paramId, kind, applied)) return kShellErrInternal;
    if (applied && fOutData) fOutData->outFlags |= kOutFlagForceRerender;
    return 0;
}

void FilterShell::GetCurrentPresetName(int32_t index, std::string& out) {
    (void)index;
    // Until a preset file has been named through SetPresetNames, the current settings go by the
    // name "Current", the same text that FillPresetHeader writes.
    out = fPresetFileName.empty() ? "Current" : fPresetFileName;
}

// request is the arbitrary-data record of the parameter (its host index in
// the record); the control of that parameter answers it when it holds
// arbitrary data.  The value argument is not used: the record carries what
// the handler reads.
int32_t FilterShell::ReadArbitraryData(void* request, int32_t value, void* out) {
    (void)value;
    // The result is cleared before any early exit, so a caller that reads it after a missing
    // record or an unsuitable control finds 0 rather than an old value.
    if (out) *static_cast<int32_t*>(out) = 0;
    if (!request) return 0;
    auto* record = static_cast<ArbitraryDataRequest*>(request);
    auto* handler = dynamic_cast<ArbitraryDataHandler*>(GetControlById(GetParamIdByHostIndex(record->paramIndex)));
    return handler ? handler->HandleArbitraryData(this, record) : 0;
}

void FilterShell::DescribeXmlPresetTypes(void*, int32_t) {}

bool FilterShell::DescribeParams(ParamDescriptionTable& table) {
    (void)table;
    // The shell itself describes nothing; the effect frame adds the shared
    // groups (compare mode among them) for the effects that carry them.
    return false;
}

bool FilterShell::CanUsePresets() const {
    // After Effects is allowed presets regardless of fPresetsAllowed; on the other hosts that
    // member decides.
    if (IsAfterEffectsHost()) return true;
    return fPresetsAllowed != 0;
}

void FilterShell::NotifyHost(ParamIdFilter filter) {
    if (fHostServices && fHostServices->notifyHost) fHostServices->notifyHost(fHostUserData, filter);
}

bool FilterShell::WriteParamToHost(ParamDef* record) {
    return fHostServices && fHostServices->writeOneParam && fHostServices->writeOneParam(fHostUserData, record);
}

void FilterShell::AddHostParamsToPreset(void* preset) {
    if (fHostServices && fHostServices->addHostParamsToPreset)
        fHostServices->addHostParamsToPreset(fHostUserData, preset);
}

bool FilterShell::AnyParamAnimated(ParamIdFilter filter) {
    // Without an adapter nothing can be asked about key frames, so the answer is the cautious one:
    // parameters count as animated. The neighbouring forwarders do nothing or answer false in the
    // same situation.
    if (!fHostServices || !fHostServices->anyParamAnimated) return true;
    return fHostServices->anyParamAnimated(fHostUserData, filter);
}

void FilterShell::ForwardToHost(int32_t a, int32_t b, int32_t c) {
    if (fHostServices && fHostServices->resetSplineMask) fHostServices->resetSplineMask(fHostUserData, a, b, c);
}

bool PixelChooserPresetFilter(FilterShell* shell, int32_t id) {
    // The spline mask: its count and the three points of all 40 points (a
    // narrower range would drop the later points of a large mask).
    if (id >= 0x3E40000 && id <= 0x3E400EF) return true;
    // The presence of the older shape parameter decides which numbering the shell uses. With it,
    // ids 950 to 1000 belong to the group; without it, or with a null shell, the range starting at
    // 0x610000 does. In both cases the mode parameter stays out, so a group preset does not change
    // it.
    if (shell && shell->GetParamIndex(kPCLegacyShapeId) != -1) return id >= 950 && id <= 1000 && id != kPCLegacyModeId;
    return id >= 0x610000 && id <= kPCShowWidgetId && id != kPCModeId;  // the family up to its last row id
}

// The upper 16 bits name the family, so the filter accepts 0x630000 to 0x63FFFF except 0x630008.
// For example, 0x630010 shifts to 0x63 and passes, while 0x640000 does not.
bool GradientPresetFilter(FilterShell*, int32_t id) { return id > 0 && (id >> 16) == 0x63 && id != 0x630008; }

bool TrackerPresetFilter(FilterShell*, int32_t id) { return id == kTrkShowPathId || id == kTrkOnTheFlyId; }

bool IsLiftGammaGainParam(int32_t id) {
    return id == 0x990011 || id == 0x990013 || (id >= 0x99001A && id <= 0x99001F) || id == 0x99002C ||
           id == 0x99002F || id == 0x99003A || id == 0x990063;
}

bool LiftGammaGainPresetFilter(FilterShell*, int32_t id) { return id > 0 && IsLiftGammaGainParam(id); }

bool BeatReactorPresetFilter(FilterShell*, int32_t id) {
    // The gaps are deliberate parts of the rule: ids 3021 to 3025 and 3171 lie inside the overall
    // span but are not part of a group preset.
    return (id >= 3000 && id <= 3020) || (id >= 3026 && id <= 3170) || (id >= 3172 && id <= 3239);
}

bool LensFlareRayTypePresetFilter(FilterShell*, int32_t id) {
    return id == 0x9E0004 || id == 0x9E002C || id == 0x9E002E || id == 0x9E003D || (id >= 0x9E0092 && id <= 0x9E0097) ||
           (id >= 0x9E0099 && id <= 0x9E009F) || id == 0x9E0169;
}

// Ids in this block are kept out of presets on both sides: CaptureParams does not record them, and
// CheckPresetValues and ApplyStaticPresetValue pass over them.
bool IsTrackerParam(int32_t id) { return id >= 0x400000 && id <= 0x40FFFF; }

namespace {
// The four numbers in a row stand for load, save, previous and next, in the same order of meaning
// as in kPresetCommands further down. HandleUIAction accepts a number found here as handled, but
// the work is done only if kPresetCommands knows it too, so a new group needs a row in both
// tables. A backslash in a folder name separates levels and is turned into a slash in
// HandlePresetCommand.
struct PresetKindRow {
    int32_t kinds[4];
    const char* folder;
};
constexpr PresetKindRow kPresetKinds[] = {
    {{0, 1, 47, 48}, ""},
    {{2, 3, 49, 50}, "KIV Pixel Chooser"},
    {{34, 35, 51, 52}, "KIV Gradient"},
    {{53, 54, 56, 57}, "Extrusion Style"},
    {{58, 59, 61, 62}, "Material Style"},
    {{63, 64, 66, 67}, "NUX Extrusion Bevel Curves"},
    {{68, 69, 71, 72}, "NUX Extrusion Side Curves"},
    {{73, 74, 76, 77}, "NUX Extrusion Text Paths"},
    {{78, 79, 81, 82}, "NUX Extruded Spline Curves"},
    {{92, 93, 95, 96}, "NUX Color & Tone\\NUX Lift Gamma Gain"},
    {{123, 124, 125, 126}, "KIV Sonivo Integrated"},
    {{130, 131, 132, 133}, "NUX Lights\\NUX Lens Flare 3D Ray Type"},
};

const PresetKindRow* FindKindRow(int32_t kind) {
    for (const auto& row : kPresetKinds)
        for (int32_t k : row.kinds)
            if (k == kind) return &row;
    return nullptr;
}

struct IdPair {
    int32_t oldId;
    int32_t newId;
};
// Pairs of older and newer ids for the same pixel-chooser setting. Both lookups scan this list, so
// an entry serves both directions; ids that are not listed have no counterpart and give -1.
constexpr IdPair kChooserIds[] = {
    {955, kPCShapeId}, {956, kPCPoint1Id}, {957, kPCPoint2Id}, {958, kPCFromId}, {959, kPCToId}, {960, kPCBlendId},
    {961, kPCStretchId}, {962, kPCReverseId}, {963, kPCChannelId}, {965, kPCTypeId}, {966, kPCBlackId}, {967, kPCWhiteId},
    {968, kPCSoftnessId}, {969, kPCColorId}, {970, kPCBlurId}, {971, kPCChokeId}, {972, kPCInvertId}, {981, kPCOldProjectAId},
    {982, kPCScaleId}, {985, kPCOldProjectBId}, {987, kPCApplyId}, {988, kPCIntensityId}, {989, kPCPathAId}, {990, kPCPreviousPresetId},
    {991, kPCNextPresetId}, {992, kPCShowWidgetId},
};
// New ids that map back without a forward entry of their own.
constexpr IdPair kChooserReverseExtra[] = {{956, kPCPoint1Id + 1}, {957, kPCPoint2Id + 1}, {994, kPCHelpId}, {995, kPCPathBId}};
}  // namespace

bool IsPresetKind(int32_t kind) { return FindKindRow(kind) != nullptr; }

bool IsLinkedChangeParam(FilterShell*, int32_t id) {
    return id == 951 || id == 990 || id == 991 || id == kPCSettingsId || id == kPCPreviousPresetId || id == kPCNextPresetId ||
           (id >= 0x6303E8 && id <= 0x6303EA);
}

std::string GetPartialPresetFolderName(int32_t kind) {
    // An empty result has two meanings: a number that is not in the table, and the whole-effect
    // row, whose folder is empty. Callers that need to tell them apart have to ask IsPresetKind.
    const PresetKindRow* row = FindKindRow(kind);
    return row ? row->folder : "";
}

int32_t PixelChooserIdFromLegacy(int32_t oldId) {
    for (const auto& p : kChooserIds)
        if (p.oldId == oldId) return p.newId;
    return -1;
}

int32_t LegacyIdFromPixelChooser(int32_t newId) {
    // The main table is searched before the extra one. For the chooser points, the id one above
    // kPCPoint1Id also leads back to 956, so two newer ids share one older id and a round trip
    // does not always return the id it started with.
    for (const auto& p : kChooserIds)
        if (p.newId == newId) return p.oldId;
    for (const auto& p : kChooserReverseExtra)
        if (p.newId == newId) return p.oldId;
    return -1;
}

std::string CurrentPresetName(bool flag) { return flag ? "Current" : ""; }

bool IsNotPremiereHost() { return !IsPremiereHost(); }

// ---------------------------------------------------------------- preset dialogs

int32_t AskPresetType() {
    // Dialog 105 "Preset Type": Static (3001, default), Animated (3000), Cancel (1).
    switch (kivplat::GetUiServices().RunModalDialog(105, 3001)) {
    // The answer is 1 for animated, 0 for static and -1 for anything else, which includes Cancel.
    // A caller must test for -1 before treating the result as a yes or no.
    case 3000: return 1;
    case 3001: return 0;
    default: return -1;
    }
}

namespace {
// The import choices kept for the process; both start true.
std::atomic<bool> sPreserveTiming{true};
// Both values are atomics, so each can be read and written from several threads without a data
// race, but they are stored one after the other and not as a pair.
std::atomic<bool> sCurrentFrame{true};
}  // namespace

void AskPresetImportOptions(bool& preserveTiming, bool& currentFrame) {
    // Dialog 106 "Preset Import Options": OK (1) accepts the radio states,
    // which the host reports as items 3100/3101 and 3102/3103 before OK.
    bool preserve = sPreserveTiming.load();
    bool current = sCurrentFrame.load();
    // Each radio click comes back as its own dialog result, so the dialog is run again until it is
    // closed. The limit of 16 rounds keeps a host that keeps reporting radio items from holding
    // the loop forever.
    for (int guard = 0; guard < 16; ++guard) {
        const int item = kivplat::GetUiServices().RunModalDialog(106, 1);
        if (item == 3100 || item == 3101) {
            preserve = item == 3100;
            continue;
        }
        if (item == 3102 || item == 3103) {
            current = item == 3102;
            continue;
        }
        if (item == 1) {
            sPreserveTiming.store(preserve);
            sCurrentFrame.store(current);
            preserveTiming = preserve;
            currentFrame = current;
            return;
        }
        break;
    }
    // Cancel, an unknown item and an exhausted loop end here with both options on. The stored
    // choices are not changed, so the next dialog starts from the last accepted ones.
    preserveTiming = true;
    currentFrame = true;
}

KIV_END_DEPTH

// ---------------------------------------------------------------- preset objects

KIV_BEGIN_DEPTH

namespace {

// What the preset files ask of a shell.
class ShellPresetContext final : public PresetContext {
public:
    // The context keeps a plain pointer and does not own the shell. The shell creates and holds
    // the context in GetPresetContext, so the pointer is valid as long as the context is used
    // through its shell.
    explicit ShellPresetContext(FilterShell* shell) : fShell(shell) {}
    bool IsRemappedPopup(int32_t id) override { return fShell->HasPresetValueMap(id); }
    int32_t RemapPopupForSave(int32_t value) override { return fShell->MapValueToPreset(value); }
    int32_t RemapPopupForLoad(int32_t value) override { return fShell->MapValueFromPreset(value); }
    bool WriteArbitraryParamXML(const PresetParamRecord& record, XML::DocumentWriter& writer) override {
        auto* handler = dynamic_cast<ArbitraryDataHandler*>(fShell->GetControlById(record.id));
        return handler && handler->WriteXML(writer);
    }
    void GetCustomPresetHandlers(std::vector<XML::HandlerEntry>& handlers, int32_t kind) override {
        // Only the gradient kind adds an element of its own. The shell travels as the base pointer
        // because the lambda captures nothing, and the callback casts that pointer back to
        // FilterShell, so the two types must stay the same.
        if (kind != 2) return;
        XML::HandlerEntry entry{};
        InitXMLElementHandler(
            &entry, "freehandCurve",
            [](XML::ElementRef& element, void* base) { ReadCurveXML(element, static_cast<FilterShell*>(base)); },
            fShell);
        handlers.push_back(entry);
    }
    void AddHostKeyframes(PresetParametersBase& preset) override { fShell->AddHostParamsToPreset(&preset); }
    void GetHostNames(std::string& name, std::string& api, std::string& version) override {
        HostInfo info;
        fShell->GetHostInfo(info);
        name = info.texts[0];
        // An empty API text is replaced by "RUV2", while the name and version are passed on even
        // when they are empty.
        api = info.texts[1].empty() ? "RUV2" : info.texts[1];
        version = info.texts[2];
    }
    void ShowErrorString(const char* text) override { fShell->ShowErrorString(text); }
    bool AskImportOptions(bool& preserveTiming, bool& currentFrame) override {
        AskPresetImportOptions(preserveTiming, currentFrame);
        // Cancelling the dialog does not stop the import: the options are then both true and the
        // answer is still yes.
        return true;
    }

private:
    FilterShell* fShell;
};

// The preset commands: kind, save, load by dialog, previous, next, and the
// name a group save proposes.
struct PresetCommandRow {
    // kind selects the filter and the save method, and the next four numbers are the commands that
    // lead to the row. Each command number may occur only once in the table, since FindCommand
    // returns the first match. The whole-effect row has no saveName because its name comes from
    // GetPresetFolderName.
    int32_t kind;
    int32_t save, load, previous, next;
    const char* saveName;
};
constexpr PresetCommandRow kPresetCommands[] = {
    {0, 1, 0, 47, 48, nullptr},
    {1, 3, 2, 49, 50, "NUX PixelChooser"},
    {2, 35, 34, 51, 52, "NUX Gradient"},
    {5, 54, 53, 56, 57, "Extrusion Style"},
    {6, 59, 58, 61, 62, "Material Style"},
    {7, 64, 63, 66, 67, "Custom Spline"},
    {8, 69, 68, 71, 72, "Custom Spline"},
    {9, 74, 73, 76, 77, "Custom Spline"},
    {10, 79, 78, 81, 82, "Custom Spline"},
    {11, 93, 92, 95, 96, "NUX Lift Gamma Gain"},
    {12, 124, 123, 125, 126, "NUX Sonivo Integrated"},
    {13, 131, 130, 132, 133, "NUX Lens Flare 3D Ray Type"},
};

const PresetCommandRow* FindCommand(int32_t command) {
    for (const auto& row : kPresetCommands)
        if (command == row.save || command == row.load || command == row.previous || command == row.next) return &row;
    return nullptr;
}

ParamIdFilter GroupFilter(int32_t kind) {
    switch (kind) {
    case 1: return PixelChooserPresetFilter;
    case 2: return GradientPresetFilter;
    case 11: return LiftGammaGainPresetFilter;
    case 12: return BeatReactorPresetFilter;
    case 13: return LensFlareRayTypePresetFilter;
    // A null filter means no restriction. CheckPresetValues and ApplyPresetFiltered then take each
    // record with a positive id, which is what happens for the style and curve kinds 5 to 10.
    default: return nullptr;
    }
}

int32_t PointToThousandths(int32_t value, int32_t size) {
    // Turns a 16.16 pixel position into 16.16 thousandths of the frame, so a preset fits frames of
    // other sizes. With x at 960 pixels and a width of 1920, the result stands for 500. The size
    // must not be zero; CaptureParams checks that before the call.
    return PresetDoubleToInt(value / 65536.0 / size * 1000.0 * 65536.0 + 0.5);
}

int32_t ThousandthsToPoint(int32_t value, int32_t size) {
    // The inverse of PointToThousandths, using the size of the frame the preset is loaded into. A
    // stored 500 on a frame 1280 wide gives 640 pixels.
    return PresetDoubleToInt(value / 65536.0 * size * 0.001 * 65536.0 + 0.5);
}

}  // namespace

std::string FilterShell::GetPresetFolderName() {
    // The group name is set only while HandlePresetCommand runs a group command, and it then
    // outranks the effect's own names. Outside such a command the override comes next, then the
    // display name; a null display name gives an empty folder name.
    if (!fPresetGroupName.empty()) return fPresetGroupName;
    if (!fNameOverride.empty()) return fNameOverride;
    const char* name = GetDisplayName();
    return name ? name : "";
}

void FilterShell::SetCurrentPreset(std::unique_ptr<PresetParametersBase> preset) { fPreset = std::move(preset); }

PresetContext* FilterShell::GetPresetContext() {
    // The context is made on first use and kept, so the preset objects created by this shell share
    // one context.
    if (!fPresetContext) fPresetContext = std::make_unique<ShellPresetContext>(this);
    return fPresetContext.get();
}

std::unique_ptr<PresetParametersBase> FilterShell::NewPresetForSave() {
    if (UsesBinaryPresets()) return std::make_unique<PresetParametersBinary>(GetPresetContext(), GetParamCount());
    return std::make_unique<PresetParametersXML>(GetPresetContext());
}

void FilterShell::SetPresetNames(const std::string& fileName) { fPresetFileName = fileName; }

void FilterShell::FillPresetHeader(PresetParametersBase& preset) {
    // The preset is always named "Current" here, whatever file it is saved to.
    PresetParametersBase::SetName(preset.filterName, GetPresetEffectName());
    preset.presetName = "Current";
    preset.sharesLightRaysPresets = 0;
    // The duration is the total time divided by the time scale: 300 at a scale of 30 gives 10.0. A
    // missing host record or a scale of zero gives 1.0, which also avoids a division by zero.
    preset.duration = fInData && fInData->timeScale ? double(fInData->totalTime) / fInData->timeScale : 1.0;
    preset.span = 1.0;
}

void FilterShell::CaptureParams(PresetParametersBase& preset, int32_t command, int32_t kind) {
    (void)command;
    (void)kind;
    // Controls are made sure of first, because the loop takes names from them and counts a missing
    // one as skipped.
    EnsureControls();
    int32_t skipped = 0;
    const int32_t count = GetParamCount();
    for (int32_t n = 0; n < count; ++n) {
        const int32_t hostIndex = HostIndexOf(n);
        AEControl* control = GetControl(n);
        if (hostIndex < 0 || !control) {
            ++skipped;
            continue;
        }
        const int32_t id = GetParamIdByHostIndex(hostIndex);
        // Parameters left out by rule are not counted as skipped; that count is for values that
        // should have been recorded but could not be.
        if (IsPresetExcludedParam(id) || IsTrackerParam(id)) continue;
        const ParamDef& r = GetParamDef(hostIndex);
        std::string name;
        control->GetName(name);
        bool added = false;
        switch (r.paramType) {
        case kParamTypeLayer:
            // The continue belongs to the loop and not to the switch, so a layer with an id below
            // 1 is passed over without raising the skipped count.
            if (id < 1) continue;
            added = preset.AddIntValue(id, name, r.u.layer.chosen, r.paramType);
            break;
        case kParamTypeFixSlider:
        case kParamTypeAngle: added = preset.AddFixedValue(id, name, r.u.value, r.paramType); break;
        case kParamTypeCheckbox: added = preset.AddBoolValue(id, name, (r.u.checkbox.value & 0xFF) != 0, r.paramType); break;
        case kParamTypeColor:
            // The four channels are packed into one word with alpha on top, then red, green and
            // blue. Alpha 255, red 16, green 32 and blue 48 give 0xFF102030. The casts come before
            // the shifts so that a high alpha does not run into the sign bit of an int.
            added = preset.AddColorValue(id, name,
                                         uint32_t(r.u.color.alpha) << 24 | uint32_t(r.u.color.red) << 16 |
                                             uint32_t(r.u.color.green) << 8 | r.u.color.blue,
                                         r.paramType);
            break;
        case kParamTypePoint: {
            const int32_t width = GetWidth(), height = GetHeight(false);
            // Without a frame size a position cannot be made relative. The break leaves added
            // false, so the point is counted as skipped instead of being stored with a meaningless
            // value.
            if (width <= 0 || height <= 0) break;
            added = preset.AddPairValue(id, name, PointToThousandths(r.u.point.x, width),
                                        PointToThousandths(r.u.point.y, height), r.paramType);
            break;
        }
        case kParamTypePopup: added = preset.AddIntValue(id, name, r.u.popup.value, r.paramType); break;
        case kParamTypeCustom: added = preset.AddCustomValue(id, name, r.paramType); break;
        case kParamTypeArbitrary: added = preset.AddArbitraryEntry(id, name, r.paramType); break;
        case kParamTypePath: added = preset.AddPathValue(id, name, r.paramType); break;
        default: continue;
        }
        if (added)
            preset.FindParamRecord(id)->hostIndex = hostIndex;
        else
            ++skipped;
    }
    // The host's additions come after the shell's own records, and the skipped count is written
    // last, so the count covers only the loop above.
    AddHostParamsToPreset(&preset);
    preset.skipped = skipped;
}

int32_t FilterShell::FindPresetControlIndex(int32_t id) {
    // An exact id match wins, so the translation between numberings is tried only when the shell
    // has no parameter with the id in the file. A record with id 960, for example, falls back to
    // kPCBlendId, and a record with kPCBlendId falls back to 960. The result is a control index,
    // not a host index.
    int32_t index = GetParamIndex(id);
    if (index >= 0) return index;
    // Pixel-chooser presets in the other numbering.
    const int32_t newer = PixelChooserIdFromLegacy(id);
    if (newer >= 0 && (index = GetParamIndex(newer)) >= 0) return index;
    const int32_t older = LegacyIdFromPixelChooser(id);
    if (older >= 0 && (index = GetParamIndex(older)) >= 0) return index;
    return -1;
}

void FilterShell::ApplyStaticPresetValue(int32_t controlIndex, PresetParamRecord& record) {
    const int32_t hostIndex = HostIndexOf(controlIndex);
    // A control without a visible host parameter is ignored. fPreset is needed as well, because
    // the custom, arbitrary and path cases let the preset object apply the record.
    if (hostIndex < 0 || hostIndex >= GetHostVisibleCount() || !fPreset) return;
    if (IsTrackerParam(GetParamIdByHostIndex(hostIndex))) return;
    ParamDef& r = GetParamDef(hostIndex);
    switch (r.paramType) {
    case kParamTypeLayer:
        // Only layer numbers 0 to 9 are taken over; any other number leaves the current choice as
        // it was, without an error.
        if (record.intValue >= 0 && record.intValue <= 9) r.u.layer.chosen = record.intValue;
        break;
    case kParamTypeCheckbox:
    case kParamTypePopup:
    case kParamTypeFixSlider:
    case kParamTypeAngle:
        // These types share one value slot in the union. Checkbox and popup records carry a plain
        // integer, sliders and angles a 16.16 number, so choosing the wrong field would be off by
        // a factor of 65536.
        r.u.value = r.paramType == kParamTypeCheckbox || r.paramType == kParamTypePopup ? record.intValue
                                                                                         : record.fixedValue;
        break;
    case kParamTypeColor:
        r.u.color.alpha = record.color[0];
        r.u.color.red = record.color[1];
        r.u.color.green = record.color[2];
        r.u.color.blue = record.color[3];
        break;
    case kParamTypePoint: {
        const int32_t width = GetWidth(), height = GetHeight(false);
        // The counterpart of the check in CaptureParams: with no known frame size the point keeps
        // its present position.
        if (width <= 0 || height <= 0) break;
        r.u.point.x = ThousandthsToPoint(record.fixedValue, width);
        r.u.point.y = ThousandthsToPoint(record.fixedValue2, height);
        break;
    }
    case kParamTypeCustom: fPreset->ApplyCustomValue(record); break;
    case kParamTypeArbitrary: fPreset->ApplyArbitraryValue(record); break;
    case kParamTypePath: fPreset->ApplyPathValue(record); break;
    default: break;
    }
}

void FilterShell::ApplyPresetRecord(int32_t controlIndex, PresetParamRecord& record) {
    // The exclusion test uses the id written in the preset, while the tracker test in
    // ApplyStaticPresetValue uses the id of the parameter that was found. The two can differ when
    // the id was translated between numberings.
    if (!fPreset || HostIndexOf(controlIndex) < 0 || IsPresetExcludedParam(record.id)) return;
    // Key frames of animated presets are the host adapter's; the static
    // value is applied either way.
    ApplyStaticPresetValue(controlIndex, record);
}

void FilterShell::ResetParamsNotInPreset() {
    if (!fPreset) return;
    if (fPreset->RecordCount() == 0) {
        // Besides leaving the parameters alone, this error makes ValidateLoadedPreset skip the
        // apply step, so an empty preset does not reset the effect to its defaults.
        fPreset->errorType = kPresetErrEmpty;
        return;
    }
    // The loop begins at host index 2, so the first two host parameters keep their values.
    for (int32_t hostIndex = 2; hostIndex < GetHostVisibleCount(); ++hostIndex) {
        const int32_t id = GetParamIdByHostIndex(hostIndex);
        // HasParam compares the shell's own id. A parameter that the file names in the other
        // numbering is therefore reset here too, and gets its value afterwards in
        // ApplyPresetRange; for that reason the reset has to come first.
        if (fPreset->HasParam(id) || IsPresetExcludedParam(id)) continue;
        ParamDef& r = GetParamDef(hostIndex);
        switch (r.paramType) {
        case kParamTypeLayer: {
            const int32_t d = r.u.layer.defaultLayer;
            // The stored default and the chosen layer count differently: 0 stays 0, a negative
            // default becomes 1, and a positive one moves up by one, so 2 becomes 3.
            r.u.layer.chosen = d == 0 ? 0 : d < 0 ? 1 : d + 1;
            break;
        }
        case kParamTypeFixSlider: r.u.slider.value = r.u.slider.defaultValue; break;
        case kParamTypeAngle: r.u.angle.value = r.u.angle.defaultValue; break;
        case kParamTypeCheckbox: r.u.checkbox.value = r.u.checkbox.defaultValue; break;
        case kParamTypePopup: r.u.popup.value = r.u.popup.defaultItem; break;
        case kParamTypeColor:
            r.u.color.alpha = r.u.color.defaultAlpha;
            r.u.color.red = r.u.color.defaultRed;
            r.u.color.green = r.u.color.defaultGreen;
            r.u.color.blue = r.u.color.defaultBlue;
            break;
        case kParamTypePoint:
            // Point defaults are percentages of the frame in 16.16. A default of 50 on a frame
            // 1920 wide gives 960 pixels. This differs from the preset records, which hold
            // thousandths.
            r.u.point.x = PresetDoubleToInt(r.u.point.defaultX / 65536.0 * 0.01 * GetWidth() * 65536.0);
            r.u.point.y = PresetDoubleToInt(r.u.point.defaultY / 65536.0 * 0.01 * GetHeight(false) * 65536.0);
            break;
        default: break;
        }
    }
}

void FilterShell::ApplyPresetRange(int32_t low, int32_t high) {
    if (!fPreset) return;
    if (fPreset->RecordCount() == 0) {
        fPreset->errorType = kPresetErrEmpty;
        return;
    }
    for (size_t i = 0; i < fPreset->RecordCount(); ++i) {
        PresetParamRecord& record = fPreset->RecordAt(i);
        if (record.id <= 0) continue;
        const int32_t index = FindPresetControlIndex(record.id);
        // A bound of 0 means that this side is open, so the call with 0 and 0 applies the whole
        // preset. The bounds are compared with the id in the file, not with a translated one.
        if (index < 0 || (high && record.id > high) || (low && record.id < low)) continue;
        ApplyPresetRecord(index, record);
    }
}

void FilterShell::ApplyPresetFiltered(ParamIdFilter filter) {
    if (!fPreset) return;
    for (size_t i = 0; i < fPreset->RecordCount(); ++i) {
        PresetParamRecord& record = fPreset->RecordAt(i);
        // The filter also sees the id as the file has it, before FindPresetControlIndex translates
        // it.
        if (record.id <= 0 || (filter && !filter(this, record.id))) continue;
        const int32_t index = FindPresetControlIndex(record.id);
        if (index >= 0) ApplyPresetRecord(index, record);
    }
}

namespace {

std::string PresetNumberText(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// The host's range of an angle, in degrees.
constexpr double kAngleLimit = 30000.0;

}  // namespace

// Reads the preset and the parameter limits without changing a parameter, and stops at the first
// bad value. Records that would not be applied anyway, such as excluded, tracker or unknown
// parameters, are passed over and cannot cause a refusal.
bool FilterShell::CheckPresetValues(ParamIdFilter filter) {
    if (!fPreset) return false;
    PresetParametersBase& preset = *fPreset;
    for (size_t i = 0; i < preset.RecordCount(); ++i) {
        const PresetParamRecord& record = preset.RecordAt(i);
        if (record.id <= 0 || (filter && !filter(this, record.id)) || IsPresetExcludedParam(record.id)) continue;
        const int32_t hostIndex = HostIndexOf(FindPresetControlIndex(record.id));
        if (hostIndex < 0 || hostIndex >= GetHostVisibleCount() || IsTrackerParam(GetParamIdByHostIndex(hostIndex)))
            continue;
        const ParamDef& r = GetParamDef(hostIndex);
        // The name is a fixed array that may be filled to its last byte, so the length is bounded
        // by the array instead of relying on a terminating zero.
        const std::string label = "parameter \"" + std::string(r.name, strnlen(r.name, sizeof r.name)) + "\"";
        auto refuse = [&](const std::string& why) {
            preset.errorType = kPresetErrBadValue;
            preset.errorDetail = why;
            return false;
        };
        // Reading problems are reported ahead of the range test, so the message quotes the text
        // from the file and not whatever number was stored in its place.
        if (record.valueProblem != kPresetValueFine) {
            const std::string value = "value \"" + record.valueText + "\" of " + label;
            switch (record.valueProblem) {
            case kPresetValueNotFinite: return refuse(value + " is not a finite number");
            case kPresetValueNotWhole: return refuse(value + " is not a 32-bit integer");
            default: return refuse(value + " is not a number");
            }
        }
        // The range a value must lie in, in the parameter's units.
        double low = 0.0, high = 0.0, value = 0.0;
        bool ranged = true;
        switch (r.paramType) {
        case kParamTypeFixSlider:
            // A slider without a described range (an empty one) takes any value.
            low = r.u.slider.validMin / 65536.0;
            high = r.u.slider.validMax / 65536.0;
            value = record.fixedValue / 65536.0;
            // Limits are 16.16 like the value: a validMax of 6553600 means 100, so a value of
            // 100.5 is refused and 100 itself is accepted.
            ranged = r.u.slider.validMin < r.u.slider.validMax;
            break;
        case kParamTypeAngle:
            low = -kAngleLimit;
            high = kAngleLimit;
            value = record.fixedValue / 65536.0;
            break;
        case kParamTypePopup:
            low = 1.0;
            // Popup items count from 1. With five items the values 1 to 5 pass, and 0 and 6 are
            // refused; a popup that reports no items is not checked.
            high = r.u.popup.itemCount;
            value = record.intValue;
            ranged = r.u.popup.itemCount > 0;
            break;
        default: ranged = false; break;
        }
        const std::string shown = record.valueText.empty() ? PresetNumberText(value) : record.valueText;
        // The test is written as a negated inclusion because a comparison with a value that is not
        // a number is false, so such a value is refused as well.
        if (ranged && !(value >= low && value <= high))
            return refuse("value " + shown + " of " + label + " is out of range " + PresetNumberText(low) + " .. " +
                          PresetNumberText(high));
        // Key frames: finite times and values, in the same range.
        for (const PresetKeyframe& key : record.keyframes) {
            if (!std::isfinite(key.time) || !std::isfinite(key.value[0]) || !std::isfinite(key.value[1]) ||
                !std::isfinite(key.value[2]))
                return refuse("a key frame of " + label + " has a time or value that is not a finite number");
            const bool fixed = r.paramType == kParamTypeFixSlider || r.paramType == kParamTypeAngle;
            // Key frame values are compared in the parameter's units directly, without the
            // division by 65536 that the static value needs. Only the first component counts for
            // sliders and angles, while the finite test above covers all three for each type.
            if (ranged && fixed && !(key.value[0] >= low && key.value[0] <= high))
                return refuse("key frame value " + PresetNumberText(key.value[0]) + " of " + label +
                              " is out of range " + PresetNumberText(low) + " .. " + PresetNumberText(high));
        }
    }
    return true;
}

bool FilterShell::ValidateLoadedPreset(int32_t kind, int32_t paramId, int32_t command) {
    (void)paramId;
    (void)command;
    if (!fPreset) return false;
    // The pixel chooser as an effect of its own is treated as its group: it skips the effect name
    // test below and goes through the group filter instead of the full reset.
    if (kind == 0 && GetPresetEffectName() == "NUX Pixel Chooser") kind = 1;
    // A whole-effect preset made for another effect is refused here without setting an error, so
    // the caller sees false but this step adds no message. Group presets are not tied to an effect
    // name.
    if (kind == 0 && !fPreset->MatchesEffect(GetPresetEffectName(), "Dummy String - No Match", false)) return false;
    fPreset->presetKind = kind;
    // Nothing of a preset is applied when one of its values is one the
    // parameter cannot take.
    if (!CheckPresetValues(kind == 0 ? nullptr : GroupFilter(kind))) return false;
    // With an adapter, applying is the host side's work and the answer is true once the step has
    // been called. The own-record path below is then not taken, which keeps values from being
    // applied twice.
    if (fHostServices && fHostServices->presetStep) {
        fHostServices->presetStep(fHostUserData, kind);
        return true;
    }
    // Without a host adapter the shell applies the preset to its own
    // parameter records.
    if (kind == 0) {
        // A whole-effect preset first puts parameters it lacks back to their defaults. A group
        // preset touches only its own records, so settings outside the group survive the load.
        ResetParamsNotInPreset();
        if (fPreset->errorType == kPresetErrNone) ApplyPresetRange(0, 0);
    } else {
        ApplyPresetFiltered(GroupFilter(kind));
    }
    return fPreset->errorType == kPresetErrNone;
}

bool FilterShell::SavePreset(int32_t paramId, int32_t command) {
    const PresetCommandRow* row = FindCommand(command);
    if (!row) return false;
    // The new object replaces the one loaded before, so after a save fPreset describes the
    // captured values. The context it uses belongs to the shell as well.
    SetCurrentPreset(NewPresetForSave());
    PresetParametersBase& preset = *fPreset;
    FillPresetHeader(preset);
    CaptureParams(preset, command, row->kind);
    // A whole-effect preset keeps the framework's values too.
    if (row->kind == 0 && fHostServices && fHostServices->saveFrameworkParams)
        fHostServices->saveFrameworkParams(fHostUserData, &preset);
    CNUXPresetSelector selector(this);
    if (row->kind == 0) return selector.SavePreset(GetPresetFolderName(), preset, nullptr, 0);
    // Curve kinds 7 to 10 save a single parameter, the one whose command was used, and pass its id
    // as a list of one. This path uses no group filter.
    if (row->kind >= 7 && row->kind <= 10) return selector.SavePreset(row->saveName, preset, &paramId, 1);
    ParamIdFilter filter = GroupFilter(row->kind);
    // The filter is stored in the preset and also given to the selector. The lambda holds this,
    // which works because the shell itself owns the preset through fPreset.
    if (filter) preset.idFilter = [this, filter](int32_t id) { return filter(this, id); };
    return selector.SavePreset(row->saveName, preset, nullptr, 0, filter);
}

bool GroupPresetCommands(int32_t kind, int32_t& load, int32_t& save) {
    // Kind 0 is the whole effect and not a group, so it is answered with false. On false, load and
    // save are left untouched and must not be read as results.
    if (kind == 0) return false;
    for (const auto& row : kPresetCommands)
        if (row.kind == kind) {
            load = row.load;
            save = row.save;
            return true;
        }
    return false;
}

bool FilterShell::LoadPresetFile(const std::string& path, int32_t kind, int32_t paramId) {
    CNUXPresetSelector selector(this);
    const PresetParametersBase* before = fPreset.get();
    bool applied = false;
    // Validation runs only after a successful read; otherwise it would apply the preset still held
    // from an earlier load.
    if (selector.ReadPresetFile(path, 15)) applied = ValidateLoadedPreset(kind, paramId, -1);
    // The errors of the preset this call read, once.
    if (fPreset && fPreset.get() != before && fPreset->errorType != kPresetErrNone) fPreset->ReportError();
    return applied;
}

bool FilterShell::HandlePresetCommand(int32_t paramId, int32_t command, bool& applied) {
    // The return value says whether the command is known, and applied whether preset values were
    // taken over. A save, a cancelled dialog and a refused preset all return true with applied
    // false.
    applied = false;
    const PresetCommandRow* row = FindCommand(command);
    if (!row) return false;
    BeforePresetLoad(row->kind, command);
    if (row->kind != 0) {
        std::string group = GetPartialPresetFolderName(row->load);
        for (char& c : group)
            if (c == '\\') c = '/';
        // The group folder has to be set before a selector does its work, because
        // GetPresetFolderName prefers it. Command 92, for instance, gives "NUX Color & Tone/NUX
        // Lift Gamma Gain".
        fPresetGroupName = group;
    }
    if (command == row->save) {
        SavePreset(paramId, command);
        AfterPresetLoad(row->kind, command);
    } else {
        // The selector gets 0 for the load dialog, 1 for the previous file and 2 for the next one.
        // The save command was handled above, so whatever is neither load nor previous can only be
        // next.
        const int32_t direction = command == row->load ? 0 : command == row->previous ? 1 : 2;
        CNUXPresetSelector selector(this);
        const PresetParametersBase* before = fPreset.get();
        if (selector.LoadPreset(true, direction)) {
            applied = ValidateLoadedPreset(row->kind, paramId, command);
            // After a load the closing step runs for groups only, and even when validation refused
            // the values; after a save it runs for the whole effect too.
            if (row->kind != 0) AfterPresetLoad(row->kind, command);
        }
        // The errors of the preset this command read, once.
        if (fPreset && fPreset.get() != before && fPreset->errorType != kPresetErrNone) fPreset->ReportError();
    }
    // The group name must not outlive the command, or a later whole-effect save or load would use
    // the group's folder. An early return added above would have to clear it as well.
    fPresetGroupName.clear();
    return true;
}

KIV_END_DEPTH
