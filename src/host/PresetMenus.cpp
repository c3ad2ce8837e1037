// The preset menus with the host.
#include "host/PresetMenus.h"

#include <sys/stat.h>

#include "acf/AVXHost.h"

#include "FrontEnd/Utilities/PresetFolders.h"
#include "host/ParamHelper.h"
#include "host/RUV2NUXInterface.h"
#include "FrontEnd/Utilities/PresetSelector.h"
#include "params/PresetParameters.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

int32_t StepPresetMenu(const std::vector<std::string>& items, int32_t current, int32_t direction, int32_t first,
                       const std::string& stop1, const std::string& stop2) {
    int32_t last = int32_t(items.size()) - 1;
    if (last < first) return -1;
    auto isStop = [&](int32_t i) { return items[size_t(i)] == stop1 || items[size_t(i)] == stop2; };
    for (int32_t i = first; i <= last; ++i)
        if (isStop(i)) {
            last = i - 1;
            break;
        }
    if (last < first) return -1;
    auto step = [&](int32_t i) {
        i += direction == 1 ? -1 : 1;
        if (i < first) return last;
        if (i > last) return first;
        return i;
    };
    if (current < first) return first;
    int32_t result = step(current);
    if (isStop(result)) result = step(result);
    return result;
}

namespace {

// Reads the file and lets the shell apply it; reports a flagged preset.
bool LoadAndApply(FilterShell* shell, CNUXPresetSelector& selector, const std::string& path, int32_t menuId) {
    bool applied = false;
    if (selector.ReadPresetFile(path, 15)) applied = shell->ValidateLoadedPreset(0, menuId, -1);
    PresetParametersBase* preset = shell->GetCurrentPreset();
    if (preset && preset->errorType != kPresetErrNone) preset->ReportError();
    return applied;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool LoadPresetFromMenu(FilterShell* shell, const std::string& itemText, int32_t menuId) {
    if (!shell || !IsPlainPresetFileName(itemText)) return false;
    CNUXPresetSelector selector(shell);
    return LoadAndApply(shell, selector, selector.GetFolder() + itemText, menuId);
}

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
        static_cast<RUV2NUX_Interface*>(driver)->PresetApplied(kind);
    } catch (...) {
        // What reached the host stays; the rest of the preset is not written.
    }
}

void ServiceAddHostParamsToPreset(void* driver, void* preset) {
    if (!driver || !preset) return;
    try {
        static_cast<RUV2NUX_Interface*>(driver)->AddHostKeyFramesToPreset(*static_cast<PresetParametersBase*>(preset));
    } catch (...) {
    }
}

bool RUV2NUX_Interface::HandlePresetMenuChange(int32_t id) {
    if (!mShell) return false;
    if (id == kPresetMenuParamId) {
        mShell->EnsureControls();
        ParamHelper helper(mShell, mHost, mEffectContext);
        const int32_t v = helper.GetIntValue(kPresetMenuParamId);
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
    if (id == kPreviousPresetParamId || id == kNextPresetParamId) {
        if (ParamHelper(mShell, mHost, mEffectContext).IsCheckboxPressed(id)) {
            const int32_t i = StepPresetMenu(kPresetMenuParamId, id == kPreviousPresetParamId ? 1 : 2,
                                             kFirstPresetMenuItem, kAnimatedPresetsItem, "");
            if (i >= 0) {
                LoadPresetFromMenu(kPresetMenuParamId, i);
                // The menu shows the stepped item even when it did not load.
                ParamHelper(mShell, mHost, mEffectContext).SetIntValue(kPresetMenuParamId, i);
            }
        }
        ParamHelper(mShell, mHost, mEffectContext).SetCheckbox(kPreviousPresetParamId, false);
        ParamHelper(mShell, mHost, mEffectContext).SetCheckbox(kNextPresetParamId, false);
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

int32_t RUV2NUX_Interface::StepPresetMenu(int32_t menuId, int32_t direction, int32_t first, const char* stop1,
                                          const char* stop2) {
    const int32_t last = LastPopupItemIndex(menuId);
    if (last < first) return -1;
    // Items whose text cannot be read count as empty: they never stop the range.
    std::vector<std::string> items(size_t(last) + 1);
    for (int32_t i = first; i <= last; ++i) GetPopupItemText(menuId, i, items[size_t(i)]);
    const int32_t current = ParamHelper(mShell, mHost, mEffectContext).GetIntValue(menuId);
    return KIV_DEPTH_NS::StepPresetMenu(items, current, direction, first, stop1 ? stop1 : "", stop2 ? stop2 : "");
}

bool RUV2NUX_Interface::LoadPresetFromMenu(int32_t menuId, int32_t item) {
    std::string text;
    if (!mShell || !GetPopupItemText(menuId, item, text)) return false;
    const bool applied = KIV_DEPTH_NS::LoadPresetFromMenu(mShell, text, menuId);
    if (applied) mShell->SetPresetNames(text);
    return applied;
}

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
        switch (r->paramType) {
        case kParamTypeCustom:
        case kParamTypeNoData:
        case kParamTypePath:
        case kParamTypeGroupStart:
        case kParamTypeGroupEnd:
        case kParamTypeButton: continue;
        default: helper.ResetToDefault(mParamChangeContext, r->paramId, r->paramType);
        }
    }
    CopyParamsToEffect(false);
}

void RUV2NUX_Interface::PresetApplied(int32_t kind) {
    PresetParametersBase* preset = mShell ? mShell->GetCurrentPreset() : nullptr;
    if (!preset) return;
    ParamIdFilter filter = nullptr;
    switch (kind) {
    case 0: {
        ResetFrameworkParams();
        if (WantsGeometrics()) ResetGeometrics();
        if (GetInputCount() != 1 && mShell->UsesHostDropShadow()) ResetDropShadow();
        mShell->ResetParamsNotInPreset();
        if (preset->errorType != kPresetErrNone) return;
        mShell->ApplyPresetRange(0, 0);
        WriteMatchingParamsToHost(nullptr);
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
    mShell->ApplyPresetFiltered(filter);
    WriteMatchingParamsToHost(filter);
    WritePresetKeyFrames(*preset, filter);
}

namespace {
PresetKeyTiming HostTiming(RUV2NUX_Interface& driver) {
    PresetKeyTiming timing;
    timing.clipFrames = driver.GetDurationFrames();
    timing.currentFrame = driver.mFrameIndexSource ? driver.mFrameIndexSource->GetFrame() : 0;
    timing.frameRate = driver.mEffectContext ? driver.mEffectContext->GetFrameRate() : 29.97;
    return timing;
}
}  // namespace

void RUV2NUX_Interface::AddHostKeyFramesToPreset(PresetParametersBase& preset) {
    if (!preset.animated || !mShell || !mEffectContext) return;
    const PresetKeyTiming timing = HostTiming(*this);
    ParamHelper helper(mShell, mHost, mEffectContext, mRenderContext);
    for (size_t i = 0; i < preset.RecordCount(); ++i) {
        PresetParamRecord& record = preset.RecordAt(i);
        if (record.id <= 0 || !helper.HasKeyframes(record.id, record.type)) continue;
        record.keyframes.clear();
        helper.ReadKeyFrames(record, timing);
    }
}

void RUV2NUX_Interface::WritePresetKeyFrames(PresetParametersBase& preset, bool (*filter)(FilterShell*, int32_t)) {
    if (!preset.animated || !mShell || !mEffectContext) return;
    PresetKeyTiming timing = HostTiming(*this);
    timing.fitToClip = preset.stretch != 0;
    timing.fromCurrentFrame = preset.fromCurrentFrame != 0;
    timing.presetSeconds = preset.duration;
    ParamHelper helper(mShell, mHost, mEffectContext);
    for (size_t i = 0; i < preset.RecordCount(); ++i) {
        const PresetParamRecord& record = preset.RecordAt(i);
        if (record.keyframes.empty() || record.id <= 0 || (filter && !filter(mShell, record.id))) continue;
        if (mShell->FindPresetControlIndex(record.id) < 0) continue;
        helper.WriteKeyFrames(record, timing);
    }
}

KIV_END_DEPTH
