// FilterShell: construction, destruction, names and the small operations.
#include "params/FrameworkIds.h"
#include "shell/FilterShell.h"
#include "shell/ShellGeometry.h"

#include <cstring>
#include <mutex>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "shell/KeyFrameWithLazyCheckout.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Toolbox/LString.h"
#include "XPlatform/Toolbox/StringLists.h"
#include "common/XSync.h"
#include "shell/ParamHelper.h"
#include "platform/UiServices.h"
#include "shell/AEHost.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "resources/StringTables.h"
#include "shell/controls/AEControl.h"

// Implements the lifetime of a shell, its cached names, and small queries that mostly read the
// call context or ask the host adapter. SetCallContext stores the records of the command in
// progress, and later queries such as InRenderCommand, GetQuality and SupportsParamType answer
// from them. The adapter queries pass fHostUserData to an entry of fHostServices and answer null
// or false when the table or the entry is absent. The parameter helpers walk fControls and
// fHostIndices side by side, where a host index of -1 marks a control the host does not have.
KIV_BEGIN_DEPTH

std::atomic<int32_t> FilterShell::sLiveCount{0};

// The request is the extra record of the current command, so SetCallContext must have run for that
// command first.
int32_t SmartFXHelper::DispatchSmartPreRender() { return SmartPreRender(fShell->GetExtra()); }

bool SmartFXHelper::IsSmartRender() { return fShell->IsSmartRenderCommand(); }

// The base only stores the pointer here; it must not call through it until construction has
// finished.
FilterShell::FilterShell(int32_t filterId) : SmartFXHelper(this), fFilterId(filterId) {
    // Relaxed order is enough because the counter guards no other data.
    sLiveCount.fetch_add(1, std::memory_order_relaxed);
}

// The shell owns its controls, the host index array and both key frames. The records of the last
// command are still read here, so they must outlive the shell.
FilterShell::~FilterShell() {
    ForgetParamNameUIDs(this);
    ForgetGeometry(*this);
    if (fControls) {
        // Null slots are harmless to delete, but fParamCount must still match the length of the
        // array.
        for (int32_t i = 0; i < fParamCount; ++i) delete fControls[i];
    }
    delete[] fControls;
    fControls = nullptr;
    delete[] fHostIndices;
    fHostIndices = nullptr;
    delete fOverrideKeyFrame;
    delete fOwnKeyFrame;
    // Balances a lock still held from the last command; with a count of 0 there is nothing to
    // release.
    if (fSequenceRecord && fSequenceLockCount > 0 && fOutData && fOutData->sequenceData) UnlockSequenceData();
    // Commands 1 to 3 leave the global handle alone. fCommand starts at 2, so a shell that never
    // received a command skips this too.
    if ((fCommand < kCmdGlobalSetup || fCommand > kCmdGlobalSetdown) && IsAfterEffectsHost() && fGlobalData &&
        fInData && fInData->globalData && fInData->utils && fInData->utils->unlockHandle)
        fInData->utils->unlockHandle(fInData->globalData);
    sLiveCount.fetch_sub(1, std::memory_order_relaxed);
}

int32_t FilterShell::LiveCount() { return sLiveCount.load(std::memory_order_relaxed); }

void FilterShell::SetOverrideKeyFrame(KeyFrame* keyFrame) {
    // Installing the same key frame again must not delete it, or the pointer stored next would
    // dangle.
    if (fOverrideKeyFrame != keyFrame) delete fOverrideKeyFrame;
    fOverrideKeyFrame = keyFrame;
}

// ---------------------------------------------------------------- names

std::string FilterShell::GetEffectName() {
    if (fEffectName.empty()) {
        unsigned char text[256];
        const int32_t id = GetEffectId();
        // The range check keeps the cast to int16_t exact. When the lookup fails the cache stays
        // empty, so the next call tries again.
        if (id > 0 && id <= 0x7FFF && GetIndString(kEffectNameList, int16_t(id), text, 256)) {
            PStrToString(text, fEffectName);
        }
    }
    return fEffectName;
}

std::string FilterShell::GetMultiInputName() {
    // Built once from the effect name; a later change of that name does not reach the cached text.
    if (fMultiInputName.empty()) fMultiInputName = GetEffectName() + " MultiInput";
    return fMultiInputName;
}

std::string FilterShell::GetTransitionName() {
    if (fTransitionName.empty()) fTransitionName = GetEffectName() + " TR";
    return fTransitionName;
}

std::string FilterShell::GetRealTimeName() {
    if (fRealTimeName.empty()) fRealTimeName = GetEffectName();
    return fRealTimeName;
}

std::string FilterShell::GetScriptIdentifier() {
    if (fScriptIdentifier.empty()) {
        const char* name = GetScriptName();
        // A null name leaves the cache empty, so the virtual is asked again next time.
        if (!name) return fScriptIdentifier;
        fScriptIdentifier = name;
        // Spaces and hyphens become underscores: "Soft-Glow 2" gives "Soft_Glow_2".
        for (char& c : fScriptIdentifier)
            if (c == ' ' || c == '-') c = '_';
    }
    return fScriptIdentifier;
}

std::string FilterShell::GetDisplayNameString() {
    // Nothing is cached here, so a new override, or its removal by an empty text, shows at the
    // next call.
    if (!fNameOverride.empty()) return fNameOverride;
    const char* name = GetMatchName();
    return name ? name : "";
}

// ---------------------------------------------------------------- small operations

bool FilterShell::PointOrOtherQuery(int32_t id) {
    if (PointQuery(id)) return true;
    AEControl* control = GetControlById(id);
    // False only when the id belongs to a point control that PointQuery refused; an id without a
    // control answers true.
    return !(control && dynamic_cast<AEPointControl*>(control));
}

int32_t FilterShell::GetQuality() { return fInData && fInData->quality != 0 ? 2 : 1; }

// The leading :: picks the free function; without it the method would call itself without end.
bool FilterShell::IsHostCode26() { return ::IsHostCode26(); }

// ---- the host's images and framework values, through the adapter ----

XIImage* FilterShell::GetHostOutputWorld() {
    return fHostServices && fHostServices->outputWorld ? fHostServices->outputWorld(fHostUserData) : nullptr;
}

XIImage* FilterShell::GetHostInputImage(int32_t index) {
    return fHostServices && fHostServices->inputImage ? fHostServices->inputImage(fHostUserData, index) : nullptr;
}

PixWorld* FilterShell::GetSecondInputImage() {
    return fHostServices && fHostServices->secondInput ? fHostServices->secondInput(fHostUserData) : nullptr;
}

XIImage* FilterShell::GetLayerImageById(int32_t paramId) {
    return fHostServices && fHostServices->layerImage ? fHostServices->layerImage(fHostUserData, paramId) : nullptr;
}

XIImage* FilterShell::GetTitleBackground() {
    return fHostServices && fHostServices->titleBackground ? fHostServices->titleBackground(fHostUserData) : nullptr;
}

const GeometricsValues* FilterShell::GetHostGeometrics() {
    return fHostServices && fHostServices->geometrics ? fHostServices->geometrics(fHostUserData) : nullptr;
}

const DropShadowValues* FilterShell::GetHostDropShadow() {
    return fHostServices && fHostServices->dropShadow ? fHostServices->dropShadow(fHostUserData) : nullptr;
}

bool FilterShell::HostUsesNaturalInputOrder() {
    return fHostServices && fHostServices->naturalInputOrder && fHostServices->naturalInputOrder(fHostUserData);
}

bool FilterShell::HasTwoInputs() {
    return fHostServices && fHostServices->twoInputs && fHostServices->twoInputs(fHostUserData);
}

bool FilterShell::IsSingleClipTransition() {
    return fHostServices && fHostServices->singleClipTransition && fHostServices->singleClipTransition(fHostUserData);
}

bool FilterShell::HasTrackerData() {
    // The tracker is asked for only while the sequence record is locked.
    return fSequenceRecord && fSequenceLockCount > 0 && GetSequenceTracker() != nullptr;
}

bool FilterShell::InRenderCommand() const {
    switch (fCommand) {
    case kCmdFrameSetup:
    case kCmdRender:
    case kCmdFrameSetdown:
    case kCmdArbitraryCallback:
    case kCmdSmartPreRender:
    case kCmdSmartRender: return true;
    default: return false;
    }
}

bool FilterShell::SupportsParamType(int32_t type) const {
    if (type < 0 || type > 15) return false;
    // Without an input record the major version counts as 0, which allows the custom type and
    // refuses the float slider.
    const int16_t major = fInData ? fInData->versionMajor : 0;
    // The two types exclude each other by version: major 11 takes custom but not float slider,
    // major 12 the reverse.
    if (type == kParamTypeCustom) return major < 12;
    if (type == kParamTypeFloatSlider) return major >= 12;
    if (type == kParamTypePath) return IsAfterEffectsHost();
    return true;
}

void FilterShell::GetHostInfo(HostInfo& info) {
    // Clears what a reused record may hold; the adapter runs last and can replace the default set
    // below.
    for (auto& t : info.texts) t.clear();
    info.texts[1] = "RUV2";
    if (fHostServices && fHostServices->hostInfo) fHostServices->hostInfo(fHostUserData, &info);
}

void FilterShell::ShowErrorString(const char* text) {
    if (fHostServices && fHostServices->showErrorString) {
        fHostServices->showErrorString(fHostUserData, text);
        return;
    }
    kivplat::MessageBoxRequest request;
    request.title = "KIV Error";
    request.text = text ? text : "";
    request.icon = kivplat::MessageIcon::Error;
    kivplat::GetUiServices().ShowMessageBox(request);
}

int32_t FilterShell::ShowError(int32_t code) {
    unsigned char text[256];
    std::string s;
    // Unlike the effect name lookup, index 0 is accepted here. Codes outside the 16-bit range take
    // the fallback text.
    if (code >= 0 && code <= 0x7FFF && GetIndString(kErrorMessageList, int16_t(code), text, 256))
        PStrToString(text, s);
    else
        s = "No resource string for this error";
    ShowErrorString(s.c_str());
    return code;
}

// Only the pointers are kept, so the caller's records must stay alive while the shell uses them.
void FilterShell::SetCallContext(int32_t command, InData* inData, OutData* outData, ParamDef** params,
                                 LayerWorld* output, void* extra) {
    fCommand = command;
    fInData = inData;
    fOutData = outData;
    fParams = params;
    fOutput = output;
    fExtra = extra;
}

void FilterShell::CopyParamDefs(ParamDef** params, ParamDef** destination, int32_t count) {
    if (!params || !destination || !fHostIndices) return;
    for (int32_t i = 0; i < count && i < fParamCount; ++i) {
        // Both arrays are indexed by host index, not by i. With host indices {0, -1, 1}, control 1
        // is skipped and control 2 copies record 1.
        const int32_t h = fHostIndices[i];
        if (h == -1 || !params[h] || !destination[h]) continue;
        *destination[h] = ParamDef{};
        CopyParamDef(*params[h], *destination[h]);
    }
}

void FilterShell::MapParamIdsToHostIndices(std::map<int32_t, int32_t>& map) {
    // One process-wide lock, made on first use and kept for the process.
    static KIV7_AVX::XSyncMutex* const sLock = new KIV7_AVX::XSyncMutex();
    KIV7_AVX::StLock lock(*sLock, KIV7_AVX::kWaitForever);
    // Tested under the lock, so of several callers sharing a map only the first fills it.
    if (!map.empty() || fParamCount <= 0 || !fHostIndices) return;
    for (int32_t i = 0; i < fParamCount; ++i) {
        if (fHostIndices[i] == -1) continue;
        const int32_t id = ParamIdOfIndex(i);
        // If two controls share an id the later one wins, whereas ParamIndexMap keeps the first.
        if (id > 0) map[id] = fHostIndices[i];
    }
}

void FilterShell::CopyInputWorld(XGWorld& world) {
    if (fCurrentSource)
        world.Assign(*fCurrentSource);
    else
        world.UseImage(nullptr);
}

bool FilterShell::CopyOutputWorld(XGWorld& world) {
    if (fCurrentOutput)
        world.Assign(*fCurrentOutput);
    else
        world.UseImage(nullptr);
    // True even when no output is current, so the answer does not tell whether a render is in
    // progress.
    return true;
}

int32_t FilterShell::AudioReactorEvent(void* context) {
    (void)context;
    // Effects with the audio reactor group replace this path; the base shell
    // has no reactor to hand the context to.
    return 0;
}

int32_t FilterShell::OpenMediaFile(void* context) {
    (void)context;
    // The external media input belongs to the effects that carry it.
    return 0;
}

void FilterShell::AudioReactorUpdate(int32_t a, void* data) {
    (void)a;
    (void)data;
}

bool FilterShell::IsPresetExcludedParam(int32_t id) {
    // Both ends of the range are excluded from presets, along with the single ids listed below.
    if (id >= int32_t(kCompareModeId) && id <= int32_t(kReactorHiddenLoadId)) return true;
    static constexpr int32_t kIds[] = {951,      992,      3236,     0x3F003A, 0x3F00FE, kPCSettingsId, kPCShowWidgetId,
                                       0x6303E8, 0x84002E, 0x99006A, 0x9A004A, 0x9A004F, 0x9A0226, 0x9A0253,
                                       0x9A02D4, 0x9A02FF, 0x9A0327, 0x9D0033, 0x9D0034, 0x9E00B1};
    for (int32_t k : kIds)
        if (k == id) return true;
    return false;
}

KIV_END_DEPTH

KIV_BEGIN_DEPTH

void FilterShell::FillKeyFrameFromControls(KeyFrame& keyFrame) {
    if (!fControls || !fHostIndices) return;
    // GetParamCount is virtual and may differ from the length of the arrays, so the smaller count
    // bounds the loop.
    const int32_t count = std::min<int32_t>(GetParamCount(), fParamCount);
    const bool lazy = dynamic_cast<KeyFrameWithLazyCheckout*>(&keyFrame) != nullptr;
    for (int32_t i = 0; i < count; ++i) {
        AEControl* control = fControls[i];
        if (!control || fHostIndices[i] == -1) continue;
        const int32_t ids[2] = {control->GetPrimaryId(), control->GetSecondaryId()};
        // A lazy key frame only learns which control index holds each id; no value is checked out
        // or stored here.
        if (lazy) {
            for (int32_t id : ids)
                if (id != -1) keyFrame.RegisterLazyParam(uint32_t(id), i);
            continue;
        }
        for (int32_t id : ids)
            if (id != -1) keyFrame.SetParamFlags(uint32_t(id), 4);
        // During commands 23 and 24 a control may not hold its value yet, so it is checked out at
        // the current time before StoreValue reads it.
        if (IsSmartRenderCommand() && !control->IsCheckedOut() && fInData) control->CheckoutAtTime(fInData->currentTime);
        control->StoreValue(&keyFrame);
    }
}

KIV_END_DEPTH
