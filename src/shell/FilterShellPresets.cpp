// FilterShell: the smart pre-render entry, help documents, the effect UI's
// help and preset buttons, the preset support rules, the forwarders to the
// host adapter and the two preset dialogs.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "params/FrameworkIds.h"
#include "params/RegistrySettings.h"
#include "platform/UiServices.h"
#include "shell/FilterShell.h"
#include "shell/tables/HostKinds.h"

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
    const std::string path = folder + "/" + name + ".pdf";
    struct stat st {};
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

bool FilterShell::DoLoadButtonEvent(EventExtra* event, bool& loaded, int32_t paramId) {
    (void)event;
    (void)paramId;
    // Load buttons are custom controls of a later layer; no control of this
    // shell is one, so the event is not handled.
    loaded = false;
    return false;
}

// ---------------------------------------------------------------- presets

bool FilterShell::PresetStep(int32_t type) {
    if (type == 0 && GetPresetEffectName() == "NUX Pixel Chooser") type = 1;
    if (type == 0) {
        // Whether the current preset belongs to this effect is decided by the
        // preset machinery, which keeps no current preset in this shell.
        return false;
    }
    if (fHostServices && fHostServices->presetStep) fHostServices->presetStep(fHostUserData, type);
    return true;
}

int32_t FilterShell::DoPresetPopup(EventExtra*, void*, void*, void*) { return kShellErrInternal; }

int32_t FilterShell::DoPresetCommand(EventExtra*, void*, void*, int32_t) { return kShellErrInternal; }

void FilterShell::GetCurrentPresetName(int32_t index, std::string& out) {
    (void)index;
    out.clear();
}

int32_t FilterShell::ReadArbitraryData(void*, int32_t, void*) { return 0; }

void FilterShell::DescribeXmlPresetTypes(void*, int32_t) {}

bool FilterShell::DescribeParams(ParamDescriptionTable& table) {
    (void)table;
    // The shell itself describes nothing; the effect frame adds the shared
    // groups (compare mode among them) for the effects that carry them.
    return false;
}

bool FilterShell::CanUsePresets() const {
    if (IsAfterEffectsHost()) return true;
    return fPresetsAllowed != 0;
}

void FilterShell::NotifyHost(ParamIdFilter filter) {
    if (fHostServices && fHostServices->notifyHost) fHostServices->notifyHost(fHostUserData, filter);
}

void FilterShell::AddHostParamsToPreset(void* preset) {
    if (fHostServices && fHostServices->addHostParamsToPreset)
        fHostServices->addHostParamsToPreset(fHostUserData, preset);
}

bool FilterShell::AnyParamAnimated(ParamIdFilter filter) {
    if (!fHostServices || !fHostServices->anyParamAnimated) return true;
    return fHostServices->anyParamAnimated(fHostUserData, filter);
}

void FilterShell::ForwardToHost(int32_t a, int32_t b, int32_t c) {
    if (fHostServices && fHostServices->resetSplineMask) fHostServices->resetSplineMask(fHostUserData, a, b, c);
}

bool PixelChooserPresetFilter(FilterShell* shell, int32_t id) {
    if (id >= 0x3E40000 && id < 0x3E40000 + 130) return true;
    if (shell && shell->GetParamIndex(kPCLegacyShapeId) != -1) return id >= 950 && id <= 1000 && id != kPCLegacyModeId;
    return id >= 0x610000 && id <= kPCShowWidgetId && id != kPCModeId;  // the family up to its last row id
}

bool GradientPresetFilter(FilterShell*, int32_t id) { return id > 0 && (id >> 16) == 0x63 && id != 0x630008; }

bool TrackerPresetFilter(FilterShell*, int32_t id) { return id == kTrkShowPathId || id == kTrkOnTheFlyId; }

bool IsLiftGammaGainParam(int32_t id) {
    return id == 0x990011 || id == 0x990013 || (id >= 0x99001A && id <= 0x99001F) || id == 0x99002C ||
           id == 0x99002F || id == 0x99003A || id == 0x990063;
}

bool LiftGammaGainPresetFilter(FilterShell*, int32_t id) { return id > 0 && IsLiftGammaGainParam(id); }

bool BeatReactorPresetFilter(FilterShell*, int32_t id) {
    return (id >= 3000 && id <= 3020) || (id >= 3026 && id <= 3170) || (id >= 3172 && id <= 3239);
}

bool LensFlareRayTypePresetFilter(FilterShell*, int32_t id) {
    return id == 0x9E0004 || id == 0x9E002C || id == 0x9E002E || id == 0x9E003D || (id >= 0x9E0092 && id <= 0x9E0097) ||
           (id >= 0x9E0099 && id <= 0x9E009F) || id == 0x9E0169;
}

bool IsTrackerParam(int32_t id) { return id >= 0x400000 && id <= 0x40FFFF; }

namespace {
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
    const PresetKindRow* row = FindKindRow(kind);
    return row ? row->folder : "";
}

int32_t PixelChooserIdFromLegacy(int32_t oldId) {
    for (const auto& p : kChooserIds)
        if (p.oldId == oldId) return p.newId;
    return -1;
}

int32_t LegacyIdFromPixelChooser(int32_t newId) {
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
    case 3000: return 1;
    case 3001: return 0;
    default: return -1;
    }
}

namespace {
// The import choices kept for the process; both start true.
std::atomic<bool> sPreserveTiming{true};
std::atomic<bool> sCurrentFrame{true};
}  // namespace

void AskPresetImportOptions(bool& preserveTiming, bool& currentFrame) {
    // Dialog 106 "Preset Import Options": OK (1) accepts the radio states,
    // which the host reports as items 3100/3101 and 3102/3103 before OK.
    bool preserve = sPreserveTiming.load();
    bool current = sCurrentFrame.load();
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
    preserveTiming = true;
    currentFrame = true;
}

KIV_END_DEPTH
