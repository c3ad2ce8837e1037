// FilterShell: building the controls from the parameter table, parameter
// set-up, the id / control-index / host-index look-ups, and parameter value
// access (key frame, controls, host records).
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "params/FrameworkIds.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "shell/controls/AEControl.h"
#include "shell/controls/AECustomControl.h"
#include "shell/controls/ArbitraryDataHandler.h"
#include "shell/controls/FreehandCurveControl.h"
#include "shell/controls/LoadButton.h"
#include "shell/controls/CurveGradientControls.h"
#include "shell/controls/ParamTableRow.h"
#include "shell/controls/PixelChooserControls.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH

namespace {

// Guards the host-index lists that effect classes share between instances.
std::mutex& HostIndexCacheLock() {
    static std::mutex lock;
    return lock;
}

int32_t CountPopupItems(const char* text) {
    if (!text || !*text) return 0;
    int32_t count = 1;
    for (const char* p = text; *p; ++p)
        if (*p == '|') ++count;
    return count;
}

}  // namespace

// ---------------------------------------------------------------- building

int32_t FilterShell::CreateControls() {
    if (fControls) return 0;
    const int16_t count = GetParamCount();
    fParamCount = count > 0 ? count : 0;
    fControls = new AEControl*[size_t(fParamCount) + 1]();
    fControlsAdded = 0;
    fParamIdToIndex.Reserve(size_t(fParamCount) + 8);
    BuildControls();
    // The audio-reactor group (HasAudioReactor) is added by the effects that
    // carry the reactor part; the base shell has none to add.
    return fControls ? 0 : kShellErrControlsNotBuilt;
}

void FilterShell::EnsureControls() {
    if (!fHostIndices) CreateControls();
}

void FilterShell::SetControls(AEControl** controls) {
    fControls = controls;
    fControlsAdded = 0;
}

int32_t FilterShell::AddControl(int32_t index, AEControl* control) {
    if (index != fControlsAdded) return kShellErrInternal;
    ++fControlsAdded;
    if (!fControls || index < 0 || index >= fParamCount || !control) return kShellErrBadControlIndex;
    fParamIdToIndex.Add(ParamIdOfIndex(index), index);
    if (fHostVisibleCount >= kMaxHostParams) {
        control->SetOverHostLimit(true);
        fParamOverflow = 1;
    }
    const int32_t host = control->IsHostVisible() ? fHostVisibleCount : -1;
    control->SetHostIndex(host);
    control->SetupUI();
    fControls[index] = control;
    if (!fHostIndices) {
        fHostIndices = new int32_t[size_t(fParamCount)];
        for (int32_t i = 0; i < fParamCount; ++i) fHostIndices[i] = -1;
    }
    fHostIndices[index] = host;
    fLastHostIndex = host;
    if (host != -1) ++fHostVisibleCount;
    return 0;
}

void FilterShell::AddControlsFromTable(const ParamTableRow* rows, int32_t first, int32_t count) {
    if (count < 1 || !rows) return;
    ParamDescriptionOwner owner(fFilterId);
    fNextParamFlags |= 0x20;
    int32_t tracked = fNextParamFlags & (0x2 | 0x4 | 0x20 | 0x40);
    auto follow = [&](int32_t bit, bool on) {
        if (on == ((tracked & bit) != 0)) return;
        if (on) {
            fNextParamFlags |= bit;
            tracked |= bit;
        } else {
            fNextParamFlags &= ~bit;
            tracked &= ~bit;
        }
    };
    const bool superviseAll = SuperviseAllParams();
    for (int32_t k = 0; k < count; ++k) {
        const ParamTableRow& row = rows[k];
        const int32_t index = first + k;
        for (int32_t bit : {0x20, 0x2, 0x4}) follow(bit, (row.flags & uint32_t(bit)) != 0);
        follow(0x40, (row.flags & 0x40u) != 0 || superviseAll);
        fNextParamFlags = (fNextParamFlags & ~0xC00) | int32_t(row.flags & 0xC00u);
        AEControl* control = CreateControl(row, index, owner);
        if (control && AddControl(index, control) != 0) delete control;
    }
}

AEControl* FilterShell::CreateControl(const ParamTableRow& row, int32_t index, ParamDescriptionOwner& owner) {
    const uint32_t id = uint32_t(row.id);
    const ParamDescriptionTable* table = owner.GetTable();
    const ParamDescription* description = table ? table->FindTemplate(id) : nullptr;
    const int kind = description ? description->kind : 0;
    const bool rowDefault = row.hasDefault != 0;
    // The default word of id: for a template id, the description just found
    // holds it (a table's descriptions stay where they are, and are never
    // removed); an instance id may have its own.
    const auto defaultBits = [&]() -> uint32_t {
        if ((id & kParamInstanceBits) != 0) return owner.GetDefaultBits(id);
        return description ? description->defaultBits : 0;
    };
    AEControl* control = nullptr;

    switch (kind) {
    case 1: {
        auto* angle = new AEAngleControl(this, index, row.name, row.id);
        if (rowDefault) angle->SetDefault(row.DefaultFloat());
        control = angle;
        break;
    }
    case 2:
    case 37: {
        const int32_t link = (description ? description->link : 0);
        AEControl* source = (fControls && link >= 0 && link < fParamCount) ? fControls[link] : nullptr;
        control = new AEPointControl(this, index, row.name, row.id, row.id + 1, source, kind == 2);
        break;
    }
    case 20: {
        const int32_t xId = int32_t(defaultBits());
        const int32_t yId = (description ? description->link : 0);
        control = new AEPointControl(this, index, row.name, xId, yId, nullptr, true);
        fParamIdToIndex.Add(xId, index);
        fParamIdToIndex.Add(yId, index);
        break;
    }
    case 30: control = new AETrackerPointControl(this, index, row.name, row.id, row.id + 1); break;
    case 12: {
        auto* colour = new AEColorControl(this, index, row.name, row.id);
        if (rowDefault) {
            uint8_t b[4];
            std::memcpy(b, &row.defaultBits, 4);
            colour->SetDefault(Pixel32{b[0], b[1], b[2], b[3]});
        }
        control = colour;
        break;
    }
    case 18:
    case 48:
    case 49:
    case 51:
        control = new AEPopupControl(this, index, row.name, row.items, row.count,
                                     int32_t(defaultBits()) + 1, row.id, false, kind == 48, kind == 49,
                                     kind == 51);
        break;
    case 32:
        control = new AEDynamicPopupControl(this, index, row.name, int32_t(defaultBits()) + 1, row.id);
        break;
    case 57: control = new AEBeatReactorSettingPopupControl(this, index, row.name); break;
    case 17:
    case 31:
    case 34:
    case 46:
    case 53:
    case 63:
        control = new AECheckboxControl(this, index, row.name ? row.name : "", row.items ? row.items : "",
                                        defaultBits() != 0, row.id, false, kind == 31, kind == 34,
                                        kind == 63);
        if (kind == 53) fCheckboxControlIndex = index;
        break;
    case 19:
    case 59: {
        int32_t layer = rowDefault ? int32_t(row.defaultBits) : 0;
        if (row.id == kTrkSourceLayerId && ::IsHostCode26()) layer = -1;
        control = new AELayerControl(this, index, row.name, layer, kind == 59);
        break;
    }
    case 33: control = new QVNOnlyLayerControl(this, index); break;
    case 22: control = new AEPathControl(this, index, row.name, row.id); break;
    case 23:
    case 44: {
        const auto it = fGroupExpanded.find(row.id);
        const bool expanded = it != fGroupExpanded.end() && it->second != 0;
        control = new AEGroupStartControl(this, index, row.name, expanded, kind == 44);
        break;
    }
    case 24:
    case 45: control = new AEGroupEndControl(this, index, kind == 45); break;
    case 25:
        control = new AEPartialPresetControl(this, index, row.name, int32_t(row.flags & 0xFFFFu), row.count & 0xFFFF,
                                             (row.flags & 0x20u) ? 1 : 0);
        break;
    case 26: control = new AEPixelChooserSettingPopupControl(this, index, row.name); break;
    case 29: control = new AEGradientSettingPopupControl(this, index, row.name); break;
    case 55: control = new AELiftGammaGainSettingPopupControl(this, index, row.name); break;
    case 64: control = new AELensFlare3DRayTypeSettingPopupControl(this, index, row.name); break;
    case 27:
        control = new AEDynamicPixMapSeparatorControl(this, index, row.name, int16_t(row.flags & 0xFFFFu), row.id,
                                                      (fNextParamFlags & 0x20) ? 1 : 0);
        break;
    case 28: control = CreateCustomControl(index, &row); break;
    case 36: control = new CombustionFieldRenderingControl(this, index); break;
    case 40:
    case 41:
        control = new FreehandCurveControl(this, index, row.name, row.id, int32_t(defaultBits()),
                                           kind == 40);
        break;
    case 42:
    case 43: control = new SplineCurveControl(this, index, row.name, row.id, kind == 42); break;
    case 58:
        control = new MultiColorGradientControl(this, index, row.name, int32_t(defaultBits()), false);
        break;
    case 54:
        control = new AENativeDravinControl(this, index, row.name, int16_t(defaultBits()),
                                            (description ? description->controlArg1 : 0), (description ? description->controlArg2 : 0));
        break;
    case 56: return nullptr;
    case 60:
    case 61:
    case 62:
        control = new AECustomUILoadButton(this, index, row.name, kind == 60 ? 3 : kind == 61 ? 1 : 4, 0,
                                           (fNextParamFlags & 0x20) ? 1 : 0);
        break;
    default: {
        SetSliderPrecision(int16_t(row.count));
        AEFixSliderControl* slider = nullptr;
        if (row.linkId != -1 && row.enableId != -1) {
            AEControl* link = GetControlById(row.linkId);
            AEControl* enable = GetControlById(row.enableId);
            if (link && dynamic_cast<AECheckboxControl*>(enable))
                slider = new AEFixSliderControl(this, index, row.name, row.id, link, enable);
        }
        if (!slider) slider = new AEFixSliderControl(this, index, row.name, row.id, nullptr, nullptr, 0,
                                                     kind == 35 || kind == 50);
        if ((kind == 39 || kind == 50 || kind == 52) && !::IsHostCode26())
            slider->SetDisplayFlags(int16_t(slider->GetDisplayFlags() | 0x1));
        if (rowDefault) slider->SetDefault(row.DefaultFloat());
        control = slider;
        break;
    }
    }
    if (!control) return nullptr;

    // Looked up again when there was none: making a control may describe
    // parameters of its own.  A description found before is still the one.
    if (!description && table) description = table->FindTemplate(id);
    if (description) {
        control->Availability().ae6Only = description->requiresHost6Plus;
        control->SetAvailabilityMask(description->hostMask);
        if (description->hasOldProjectValue) control->SetOldProjectValue(true, description->oldProjectValue);
    } else {
        control->Availability().ae6Only = 0;
        control->SetAvailabilityMask(0);
    }
    fParamIdToIndex.Add(row.id, index);
    return control;
}

int32_t FilterShell::ParamsSetup() {
    int32_t error = CreateControls();
    if (error != 0) {
        if (fOutData) fOutData->numParams = 1;
        return error;
    }
    CustomUIRecord ui;
    for (int32_t i = 0; i < fParamCount && error == 0; ++i) {
        AEControl* control = fControls[i];
        if (!control) continue;
        int32_t id = 0;
        switch (ParamsSetupIndexMode()) {
        case 1: id = i; break;
        case 2: id = control->GetPrimaryId(); break;
        case 3: id = ParamIdOfIndex(i); break;
        default: id = 0; break;
        }
        if (id == -1) id = 0;
        control->SetParamId(id);
        if (control->IsHostVisible()) {
            error = control->SetupParamDef(fFilterId);
            control->AddUIEventNeeds(ui);
        }
    }
    fUIEventNeeds = ui.eventNeeds;
    if (fOutData) fOutData->numParams = fHostVisibleCount & 0xFFFF;
    return error;
}

int32_t FilterShell::AddParamDef(AEControl* control, ParamDef& record) {
    if (!control || !control->IsHostVisible()) return 0;
    const bool old = control->HasOldProjectValue();
    if (old) {
        if (record.paramType == kParamTypeCheckbox) {
            record.flags |= 0x80;
            record.u.value = control->GetOldProjectValue();
        } else if (record.paramType == kParamTypePopup) {
            record.flags |= 0x80;
            record.u.value = control->GetOldProjectValue() + 1;
        }
    }
    if (fHostServices && fHostServices->addParam) return fHostServices->addParam(fHostUserData, &record, old);
    if (fInData && fInData->utils && fInData->utils->addParam)
        return fInData->utils->addParam(fInData->effectRef, -1, &record);
    // No host took the parameter.
    return kShellErrInternal;
}

void FilterShell::SetGroupFlag(int32_t id) { fGroupExpanded[id] = 1; }

bool FilterShell::SuperviseParam(int32_t id) {
    AEControl* control = GetControlById(id);
    if (!control) return false;
    control->GetOwnRecord().flags |= 0x40;
    return true;
}

int32_t FilterShell::NextLayerParamId() {
    static std::atomic<int32_t> sNext{0};
    return sNext.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- look-ups

AEControl* FilterShell::GetControl(int32_t index) {
    if (index == -1) return nullptr;
    if (!fControls) CreateControls();
    if (!fControls || index < 0 || index >= fParamCount) return nullptr;
    return fControls[index];
}

int32_t FilterShell::GetParamIndex(int32_t id) const {
    return fParamIdToIndex.Find(id);
}

bool FilterShell::HasParam(int32_t id) const { return GetParamIndex(id) != -1; }

AEControl* FilterShell::GetControlById(int32_t id) {
    const int32_t index = GetParamIndex(id);
    return index == -1 ? nullptr : GetControl(index);
}

int32_t FilterShell::HostIndexOf(int32_t index) const {
    if (index < 0 || !fHostIndices) return -1;
    return index < fParamCount ? fHostIndices[index] : -1;
}

int32_t FilterShell::HostIndexOfChecked(int32_t index) const {
    if (index >= fParamCount) return -1;
    return HostIndexOf(index);
}

int32_t FilterShell::FindControlByHostIndex(int32_t hostIndex) {
    if (hostIndex >= fParamCount && fControls) return -1;
    EnsureControls();
    if (!fHostIndices || hostIndex < 0 || hostIndex >= fParamCount) return -1;
    for (int32_t i = 0; i < fParamCount; ++i)
        if (fHostIndices[i] == hostIndex) return i;
    return -1;
}

AEControl* FilterShell::GetControlByHostIndex(int32_t hostIndex) {
    const int32_t index = FindControlByHostIndex(hostIndex);
    return index < 0 ? nullptr : GetControl(index);
}

int32_t FilterShell::GetParamIdByHostIndex(int32_t hostIndex) {
    const int32_t index = FindControlByHostIndex(hostIndex);
    return index < 0 ? -1 : ParamIdOfIndex(index);
}

int32_t FilterShell::GetHostParamIndex(int32_t id) {
    AEControl* control = GetControlById(id);
    return control ? control->GetHostIndex() : -1;
}

ParamDef& FilterShell::GetParamDef(int32_t hostIndex) const {
    if (fParams && hostIndex >= 0 && hostIndex < fHostVisibleCount && fParams[hostIndex]) return *fParams[hostIndex];
    fEmptyParamDef = ParamDef{};
    return fEmptyParamDef;
}

int32_t FilterShell::ControlIndexOfHostParam(int32_t hostIndex) {
    auto* cache = static_cast<HostParamIndexCache*>(GetHostParamIndexCache(hostIndex));
    if (!cache) return -1;
    std::lock_guard<std::mutex> guard(HostIndexCacheLock());
    if (cache->controlIndices.empty()) {
        if (!fControls) CreateControls();
        for (int32_t i = 0; i < fParamCount; ++i)
            if (fHostIndices && fHostIndices[i] >= 0) cache->controlIndices.push_back(i);
    }
    if (hostIndex < 0 || size_t(hostIndex) >= cache->controlIndices.size()) return -1;
    return cache->controlIndices[size_t(hostIndex)];
}

AEControl* FilterShell::CreateTemporaryControl(int32_t hostIndex) {
    const int32_t index = ControlIndexOfHostParam(hostIndex);
    if (index < 0 || index >= GetParamCount() || fControls) return nullptr;
    const ParamTableRow* rows = GetCustomRowTable();
    if (!rows) return nullptr;
    const ParamTableRow row = rows[index];
    ParamDescriptionOwner owner(fFilterId);
    AEControl* control = CreateControl(row, index, owner);
    if (control) control->SetupUI();
    return control;
}

// ---------------------------------------------------------------- key-frame values

uint32_t FilterShell::GetParamValue(int32_t id) {
    KeyFrame* k = GetKeyFrame();
    return k ? k->GetBits(uint32_t(id)) : 0;
}

// The readers below are for callers that run while a key frame exists; they
// answer 0 rather than fail when there is none.
uint32_t FilterShell::ReadParamValue(int32_t id) { return GetParamValue(id); }

float FilterShell::ReadParamFloat(int32_t id) { return ParamBitsFloat(GetParamValue(id)); }

bool FilterShell::ReadParamBool(int32_t id) { return GetParamValue(id) != 0; }

void FilterShell::SetParamValue(int32_t id, uint32_t value) {
    if (KeyFrame* k = GetKeyFrame()) k->SetValue(uint32_t(id), value);
}

void FilterShell::SetParamFloat(int32_t id, float value) { SetParamValue(id, ParamFloatBits(value)); }

void FilterShell::GetPointPixelsFromKeyFrame(int32_t id, float& y, float& x) {
    y = float(fInputHeight) * ReadParamFloat(id + 1);
    x = float(fInputWidth) * ReadParamFloat(id);
    const int code = GetHostCode();
    if (fCommand == kCmdEvent && (code == 15 || code == 16)) {
        y *= GetDownsampleY();
        x *= GetDownsampleX();
    }
}

void FilterShell::StoreControlValue(KeyFrame* keyFrame, int32_t id, int32_t index, float defaultValue) {
    if (!keyFrame) return;
    AEControl* control = index == -1 ? nullptr : GetControl(index);
    keyFrame->SetValue(uint32_t(id), ParamFloatBits(control ? control->GetFloatValue() : defaultValue));
}

void FilterShell::StoreControlPoint(KeyFrame* keyFrame, int32_t xId, int32_t yId, int32_t index, float defaultX,
                                    float defaultY) {
    if (!keyFrame) return;
    float x = defaultX, y = defaultY;
    if (index != -1 && GetControl(index)) GetPointValue(index, x, y, false, 0);
    keyFrame->SetValue(uint32_t(xId), ParamFloatBits(x));
    keyFrame->SetValue(uint32_t(yId), ParamFloatBits(y));
}

void FilterShell::StoreControlPopup(KeyFrame* keyFrame, int32_t id, int32_t index, int32_t defaultItem) {
    if (!keyFrame) return;
    const bool hasControl = index != -1 && GetControl(index);
    keyFrame->SetValue(uint32_t(id), uint32_t(hasControl ? GetPopupAt(index) : defaultItem));
}

void FilterShell::StoreControlCheckbox(KeyFrame* keyFrame, int32_t id, int32_t index, bool defaultValue) {
    if (!keyFrame) return;
    const bool hasControl = index != -1 && GetControl(index);
    keyFrame->SetValue(uint32_t(id), (hasControl ? GetCheckboxAt(index) : defaultValue) ? 1u : 0u);
}

// ---------------------------------------------------------------- values through controls

namespace {
// The control index of id, retried once after building the controls.
int32_t LookUpWithRetry(FilterShell& shell, int32_t id) {
    int32_t index = shell.GetParamIndex(id);
    if (index < 0) {
        shell.CreateControls();
        index = shell.GetParamIndex(id);
    }
    return index;
}

int32_t PopupItem(AEControl* control) {
    if (!control) return 0;
    if (control->GetParamDef().paramType != kParamTypePopup) {
        // A programming error of the effect: it reads a non-popup as a popup.
        std::fputs("Not a popup\n", stdout);
        return 0;
    }
    return (control->GetPopupValue() - 1) & 0xFF;
}
}  // namespace

bool FilterShell::GetCheckbox(int32_t id) {
    const int32_t index = LookUpWithRetry(*this, id);
    return index < 0 ? false : GetCheckboxAt(index);
}

bool FilterShell::GetCheckboxAt(int32_t index) {
    AEControl* control = GetControl(index);
    if (!control) return false;
    if (control->GetParamDef().paramType != kParamTypeCheckbox) return true;
    return control->GetBoolValue();
}

int32_t FilterShell::GetPopup(int32_t id) {
    const int32_t index = LookUpWithRetry(*this, id);
    return index < 0 ? 0 : PopupItem(GetControl(index));
}

int32_t FilterShell::GetPopupAt(int32_t index) { return PopupItem(GetControl(index)); }

float FilterShell::GetFloat(int32_t id) {
    const int32_t index = GetParamIndex(id);
    if (index != -1) {
        AEControl* control = GetControl(index);
        return control ? control->GetFloatValue() : 0.0f;
    }
    KeyFrame* k = GetKeyFrame();
    return k ? k->GetFloat(uint32_t(id)) : 0.0f;
}

int32_t FilterShell::GetRoundedInt(int32_t id) { return int32_t(std::floor(GetFloat(id) + 0.5f)); }

double FilterShell::GetPointX(int32_t xId) {
    auto* point = dynamic_cast<AEPointControl*>(GetControlById(xId));
    return point ? point->GetX() : 0.0;
}

double FilterShell::GetPointY(int32_t yId) {
    auto* point = dynamic_cast<AEPointControl*>(GetControlById(yId - 1));
    return point ? point->GetY() : 0.0;
}

float FilterShell::GetPointXAt(int32_t xId, int32_t time) {
    float x = 0.0f, y = 0.0f;
    GetPointByIdAt(xId, time, x, y);
    return x;
}

float FilterShell::GetPointYAt(int32_t yId, int32_t time) {
    float x = 0.0f, y = 0.0f;
    GetPointByIdAt(yId - 1, time, x, y);
    return y;
}

void FilterShell::GetPointByIdAt(int32_t id, int32_t time, float& x, float& y) {
    GetPointValueAtIndex(GetParamIndex(id), time, x, y);
}

void FilterShell::GetPointParamAtTime(int32_t id, int32_t time, float& x, float& y) {
    x = y = 0.0f;
    const int32_t index = GetParamIndex(id);
    if (dynamic_cast<AEPointControl*>(GetControl(index))) GetPointValue(index, x, y, true, time);
}

void FilterShell::GetPointValueAtIndex(int32_t index, int32_t time, float& x, float& y) {
    x = y = 0.0f;
    auto* point = dynamic_cast<AEPointControl*>(GetControl(index));
    if (point) point->GetPointAtTime(TimeToSeconds(time), x, y);
}

void FilterShell::GetPointAtTime(int32_t index, int32_t time, float out[2]) {
    if (index < 0 || !fHostIndices || index >= fParamCount) return;
    const int32_t host = fHostIndices[index];
    if (host == -1) return;
    auto* own = dynamic_cast<AEPointControl*>(GetControl(index));
    if (!own) {
        out[0] = out[1] = 0.0f;
        return;
    }
    AEPointControl reader(this, host, 1, 93, 94, own->IsUnclamped());
    reader.CheckoutAtTime(time);
    out[0] = float(reader.GetY());
    out[1] = float(reader.GetX());
    reader.CheckIn();
}

void FilterShell::GetPointValue(int32_t index, float& x, float& y, bool atTime, int32_t time) {
    AEControl* control = GetControl(index);
    auto* point = dynamic_cast<AEPointControl*>(control);
    if (atTime && !control) {
        x = y = 0.0f;
        return;
    }
    if (!point) {
        x = y = 0.5f;
        return;
    }
    if (atTime) {
        point->GetPointAtTime(TimeToSeconds(time), x, y);
    } else {
        x = float(point->GetX());
        y = float(point->GetY());
    }
}

void FilterShell::GetPointValueAt(int32_t index, float pair[2], bool atTime, int32_t time) {
    float x = 0.0f, y = 0.0f;
    GetPointValue(index, x, y, atTime, time);
    pair[0] = y;
    pair[1] = x;
}

void FilterShell::GetPointValues(int32_t index, double pair[2], bool atTime, int32_t time) {
    float x = 0.0f, y = 0.0f;
    GetPointValue(index, x, y, atTime, time);
    pair[0] = x;
    pair[1] = y;
}

double FilterShell::GetSliderValueAt(int32_t id, int32_t time) {
    auto* slider = dynamic_cast<AEFixSliderControl*>(GetControlById(id));
    return slider ? double(slider->GetFloatValueAtTime(TimeToSeconds(time))) : 0.0;
}

double FilterShell::GetAngleValueAt(int32_t id, int32_t time) {
    auto* angle = dynamic_cast<AEAngleControl*>(GetControlById(id));
    return angle ? double(angle->GetFloatValueAtTime(TimeToSeconds(time))) : 0.0;
}

Pixel32* FilterShell::GetColorParam(Pixel32* buffer, int32_t id) {
    auto* colour = dynamic_cast<AEColorControl*>(GetControlById(id));
    if (colour && buffer) colour->GetColor(*buffer);
    return buffer;
}

Pixel32* FilterShell::GetColorPixel(Pixel32* buffer, int32_t id) {
    auto* colour = dynamic_cast<AEColorControl*>(GetControlById(id));
    if (colour && buffer) colour->GetColorBytes(*buffer);
    return buffer;
}

void FilterShell::GetParamName(std::string& name, int32_t id) {
    if (AEControl* control = GetControlById(id)) control->GetName(name);
}

void FilterShell::SetPopupItems(int32_t id, const char* text) {
    if (auto* popup = dynamic_cast<AEPopupControl*>(GetControlById(id))) popup->SetItems(text, CountPopupItems(text));
}

// ---------------------------------------------------------------- host records

namespace {
// The host's record of a host-visible control of id, or null.
ParamDef* HostRecordOf(FilterShell& shell, int32_t id, ParamDef** params) {
    const int32_t index = shell.GetParamIndex(id);
    if (index < 0) return nullptr;
    const int32_t host = shell.HostIndexOf(index);
    if (host < 0 || !params) return nullptr;
    return params[host];
}
}  // namespace

void FilterShell::SetPointParamFromPixels(int32_t id, float x, float y) {
    ParamDef* record = HostRecordOf(*this, id, fParams);
    if (!record) return;
    const int code = GetHostCode();
    if (fCommand == kCmdEvent && (IsAfterEffectsHost() || code == 15 || code == 16 || code == 26)) {
        x /= GetDownsampleX();
        y /= GetDownsampleY();
    }
    const int32_t fx = FloatToFixed(x);
    const int32_t fy = FloatToFixed(y);
    if (fx != record->u.point.x || fy != record->u.point.y) {
        record->u.point.x = fx;
        record->u.point.y = fy;
    }
}

int32_t FilterShell::SetFixedParam(int32_t id, float value) {
    ParamDef* record = HostRecordOf(*this, id, fParams);
    if (!record) return -1;
    if (record->paramType == kParamTypeFixSlider || record->paramType == kParamTypeAngle) {
        const int32_t fixed = FloatToFixed(value);
        if (record->u.value != fixed) record->u.value = fixed;
    }
    return record->paramType;
}

int32_t FilterShell::SetIntParam(int32_t id, int32_t value) {
    ParamDef* record = HostRecordOf(*this, id, fParams);
    if (!record) return -1;
    int32_t word = record->u.value;
    if (record->paramType == kParamTypeCheckbox) word = value;
    else if (record->paramType == kParamTypePopup) word = value + 1;
    if (record->u.value != word) record->u.value = word;
    return record->paramType;
}

void FilterShell::SetSliderIntIfChanged(int32_t id, int32_t value) {
    ParamDef* record = HostRecordOf(*this, id, fParams);
    if (!record || record->paramType != kParamTypeFixSlider) return;
    if (GetRoundedInt(id) != value) record->u.value = int32_t(uint32_t(value) << 16);
}

bool FilterShell::GetAnimationSignature(int32_t id, uint64_t& out) {
    if (GetParamIndex(id) <= 0 || !fHostServices || !fHostServices->animationSignature) return false;
    return fHostServices->animationSignature(fHostUserData, id, &out);
}

bool FilterShell::IsParamAnimated(int32_t id) {
    const int32_t index = GetParamIndex(id);
    if (index <= 0) return false;
    if (!IsAfterEffectsHost()) {
        if (fHostServices && fHostServices->isParamAnimated) return fHostServices->isParamAnimated(fHostUserData, id);
        return true;
    }
    // The key-frame suites of the After Effects branch are not served by
    // this system's suite service, so the answer is the safe one.
    return true;
}

KIV_END_DEPTH
