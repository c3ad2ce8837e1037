// The parameter control base and the value kinds.
#include "shell/controls/AEControl.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH

namespace {

bool HostCodeIn(int lo, int hi) {
    const int code = GetHostCode();
    return code >= lo && code <= hi;
}

// Falls back to time 0 when there is no shell or no input data.
int32_t CurrentTime(const FilterShell* shell) {
    const InData* in = shell ? shell->GetInData() : nullptr;
    return in ? in->currentTime : 0;
}

}  // namespace

// Converts to 16.16 fixed point, rounding halves away from zero: 1.5 gives 98304 and -1.5 gives
// -98304. Values that do not fit saturate, so 40000.0 becomes the largest int32, and NaN becomes
// 0.
int32_t FloatToFixed(double value) {
    const double scaled = value * 65536.0;
    const double v = scaled < 0.0 ? scaled - 0.5 : scaled + 0.5;
    // NaN fails both range comparisons below, so it has to be caught before the integer cast,
    // which is undefined for NaN and for values out of range.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(v);  // truncates toward zero
}

// Clears all 32 bytes first and copies at most 31, so the result is terminated however long the
// name is. A null name leaves it empty. On Combustion a '/' is written as '-'.
void CopyControlName(char (&destination)[32], const char* name) {
    std::memset(destination, 0, sizeof destination);
    if (!name) return;
    const bool combustion = IsCombustionHost();
    for (size_t i = 0; i < 31 && name[i] != '\0'; ++i) destination[i] = (combustion && name[i] == '/') ? '-' : name[i];
}

// ---------------------------------------------------------------- AEControl

AEControl::AEControl(FilterShell* shell, int32_t index, const char* name, int32_t primaryId, int32_t secondaryId,
                     AEControl* valueSource, AEControl* linkSwitch)
    : fPrimaryId(primaryId),
      fSecondaryId(secondaryId),
      fConstructionId(primaryId),
      fValueSource(valueSource),
      fLinkSwitch(linkSwitch),
      fShell(shell),
      fControlIndex(index),
      fHostIndex(index) {
    fParamDef.flags = shell ? shell->GetNextParamFlags() : 0;
    // This is the same bit that the checkbox and popup constructors set for supervise. It needs
    // both a source and a switch, so a control given only a source does not get it here.
    if (valueSource && linkSwitch) fParamDef.flags |= 0x40;
    if (name) CopyControlName(fParamDef.name, name);
}

// Delegates to the constructor above, so hostIndex serves as both the control index and the host
// index. The kind tag and the shell's UI flags are added afterwards.
AEControl::AEControl(FilterShell* shell, int32_t hostIndex, int32_t kindTag, const char* name, int32_t primaryId,
                     int32_t secondaryId, AEControl* valueSource, AEControl* linkSwitch)
    : AEControl(shell, hostIndex, name, primaryId, secondaryId, valueSource, linkSwitch) {
    fKindTag = kindTag;
    fParamDef.uiFlags = shell ? shell->GetNextParamArg() : 0;
}

// Returns a checkout that is still open. CheckIn calls the shell in that case, so the shell must
// outlive a control that is checked out.
AEControl::~AEControl() { CheckIn(); }

int32_t AEControl::SetupParamDef(int32_t filterId) {
    (void)filterId;
    return fShell ? fShell->AddParamDef(this, fParamDef) : 0;
}

// The base reacts to no event: it clears the output flags, so no stale flags go back to the
// caller, and reports success.
int32_t AEControl::HandleEvent(EventExtra* event) {
    if (event) event->outFlags = 0;
    return 0;
}

// A control shows only if it passes each restriction set on it. The availability flags and the
// mask bits are tested independently, and the last word goes to the shell, which must support the
// parameter type. A control without a shell passes that last test.
bool AEControl::IsHostVisible() {
    if (fOverHostLimit) return false;
    if (fAvailability.ae6Only && !HostCodeIn(6, 14)) return false;
    if (fAvailability.aeOnly && !HostCodeIn(1, 14)) return false;
    if (fAvailability.adobeOrCombustionOnly && !IsAdobeOrCombustionHost()) return false;
    if (fAvailability.neverShown) return false;
    if (fAvailability.hostCode26Only && !IsHostCode26()) return false;
    if (fAvailability.combustionOnly && !IsCombustionHost()) return false;
    const int32_t mask = fAvailabilityMask;
    if ((mask & (0x2 | 0x4 | 0x10)) && !HostCodeIn(6, 14)) return false;
    // Bit 0x8 excludes the host codes 1 to 14 and bit 0x20 requires them, so a mask of 0x28 hides
    // the control on every host.
    if ((mask & 0x8) && HostCodeIn(1, 14)) return false;
    if ((mask & 0x20) && !HostCodeIn(1, 14)) return false;
    return fShell ? fShell->SupportsParamType(fParamDef.paramType) : true;
}

// Fills fParamDef with the parameter's value at the given time. The record is the only checkout
// buffer, so an open checkout is returned before a new one starts. After success the control stays
// checked out until CheckIn, the next CheckoutAtTime or the destructor.
int32_t AEControl::CheckoutAtTime(int32_t time) {
    if (fHostIndex == -1) return kShellErrBadControlIndex;
    if (!fShell) return kShellErrInternal;
    if (fCheckedOut) {
        const int32_t result = fShell->CheckinParam(&fParamDef);
        // The state is cleared before the result is tested, so a failed check-in is reported once
        // and not attempted again by the next call.
        fCheckedInSince = 1;
        fCheckedOut = 0;
        if (result != 0) return result;
    }
    const int32_t result = fShell->CheckoutParam(fHostIndex, &fParamDef, time, true, 0);
    if (result == 0) fCheckedOut = 1;
    return result;
}

// Does nothing when no checkout is open, so callers may call it more than once. The shell's result
// is dropped.
void AEControl::CheckIn() {
    if (!fCheckedOut) return;
    if (fShell) fShell->CheckinParam(&fParamDef);
    fCheckedInSince = 1;
    fCheckedOut = 0;
}

// Picks the record that all the value getters read. During a smart render command the first read
// checks the parameter out at the current time and leaves it checked out. The reference may point
// to this control's own record, which a later checkout overwrites, so copy what you need before
// changing the time.
ParamDef& AEControl::GetParamDef() {
    if (fShell && fShell->IsSmartRenderCommand()) {
        if (!fCheckedOut) CheckoutAtTime(CurrentTime(fShell));
        if (fCheckedOut) return fParamDef;
        // A second attempt, made only for a control that has returned a checkout before. If it
        // fails too, the choice below applies.
        if (fCheckedInSince) CheckoutAtTime(CurrentTime(fShell));
    }
    // An open checkout takes precedence over the shell's record. This lets the AtTime methods
    // check out another time and then read it through the ordinary getters. A negative host index
    // has no shell record, so the control's own record serves.
    if (fCheckedOut || fHostIndex < 0 || !fShell) return fParamDef;
    return fShell->GetParamDef(fHostIndex);
}

void AEControl::GetName(std::string& out) {
    const ParamDef& record = GetParamDef();
    // The length is bounded by the field, so a name that fills all 32 bytes without a terminator
    // is not read past its end.
    out.assign(record.name, strnlen(record.name, sizeof record.name));
}

// Blends the values at the two frame times around the requested moment. The read callback must go
// through GetParamDef, or it would miss the checked-out record. Callers make sure that fShell is
// set. With a = 10, b = 20, t0 = 100, t1 = 200 and d = 25 the result is 10 + 10 * 25 / 100 = 12.5.
template <class Read>
float AEControl::InterpolateInFrame(float seconds, Read&& read) {
    int32_t t0 = 0, t1 = 0, d = 0;
    fShell->GetFrameBounds(seconds, t0, t1, d);
    CheckoutAtTime(t0);
    const float a = read();
    CheckIn();
    // On a frame boundary the first value is exact. Leaving here saves the second checkout and
    // keeps the division below from a zero span.
    if (d == 0 || t1 == t0) return a;
    CheckoutAtTime(t1);
    const float b = read();
    CheckIn();
    return a + (b - a) * float(d) / float(t1 - t0);
}

// ---------------------------------------------------------------- sliders

AEFixSliderControl::AEFixSliderControl(FilterShell* shell, int32_t index, const char* name, int32_t id,
                                       AEControl* valueSource, AEControl* linkSwitch, int32_t extraFlags,
                                       bool needsAdobeOrCombustion)
    : AEControl(shell, index, name, id, -1, valueSource, linkSwitch) {
    fParamDef.paramType = kParamTypeFixSlider;
    fParamDef.flags |= extraFlags;
    fPrecision = shell ? shell->GetSliderPrecision() : 1;
    fNeedsAdobeOrCombustion = needsAdobeOrCombustion ? 1 : 0;
}

// Limits set here replace those of the parameter description. Call this before SetupParamDef,
// which copies the limits into the record.
void AEFixSliderControl::SetValidRange(float min, float max) {
    fValidMin = min;
    fValidMax = max;
    fHasValidMin = fHasValidMax = 1;
}

void AEFixSliderControl::SetSliderRange(float min, float max) {
    fSliderMin = min;
    fSliderMax = max;
    fHasSliderMin = fHasSliderMax = 1;
}

void AEFixSliderControl::SetDefault(float value) {
    fDefault = value;
    fHasDefault = 1;
}

// Builds the slider record. Each limit and the default are decided separately: a value set on the
// control wins, otherwise the description for this filter and parameter id supplies it. A default
// of 50 is stored as 3276800.
int32_t AEFixSliderControl::SetupParamDef(int32_t filterId) {
    KeyFrameEntry entry;
    BindParamDescription(entry, filterId, uint32_t(fPrimaryId), 4);
    const ParamDescriptionOwner& d = entry.owner;
    const uint32_t id = uint32_t(fPrimaryId);
    FixSliderValue& s = fParamDef.u.slider;
    s.validMin = FloatToFixed(fHasValidMin ? fValidMin : d.GetValidMin(id));
    s.validMax = FloatToFixed(fHasValidMax ? fValidMax : d.GetValidMax(id));
    s.sliderMin = FloatToFixed(fHasSliderMin ? fSliderMin : d.GetSliderMin(id));
    s.sliderMax = FloatToFixed(fHasSliderMax ? fSliderMax : d.GetSliderMax(id));
    s.defaultValue = FloatToFixed(fHasDefault ? fDefault : d.GetDefaultFloat(id));
    s.value = s.defaultValue;
    s.valueText[0] = 0;
    s.valueDescription[0] = 0;
    s.precision = fPrecision;
    s.displayFlags = fDisplayFlags;
    // OR keeps the UI flags that are already in the record.
    fParamDef.uiFlags |= d.GetExtraUIFlags(id);
    return fShell ? fShell->AddParamDef(this, fParamDef) : 0;
}

// Takes all five numbers straight from the fields, with no description lookup and no test of the
// fHas flags. Whatever range and default the control holds at this point is what gets registered.
int32_t AECustomFixSliderControl::SetupParamDef(int32_t filterId) {
    (void)filterId;
    FixSliderValue& s = fParamDef.u.slider;
    s.validMin = FloatToFixed(fValidMin);
    s.validMax = FloatToFixed(fValidMax);
    s.sliderMin = FloatToFixed(fSliderMin);
    s.sliderMax = FloatToFixed(fSliderMax);
    s.defaultValue = FloatToFixed(fDefault);
    s.value = s.defaultValue;
    s.valueText[0] = 0;
    s.valueDescription[0] = 0;
    s.precision = fPrecision;
    s.displayFlags = fDisplayFlags;
    return fShell ? fShell->AddParamDef(this, fParamDef) : 0;
}

int32_t AEFixSliderControl::GetRawValue() { return GetParamDef().u.slider.value; }

// The raw value is 16.16 fixed point, so 98304 reads as 1.5.
float AEFixSliderControl::GetFloatValue() { return float(GetRawValue()) / 65536.0f; }

bool AEFixSliderControl::IsHostVisible() {
    if (!AEControl::IsHostVisible()) return false;
    return !fNeedsAdobeOrCombustion || IsAdobeOrCombustionHost();
}

// Without a shell there are no frame times to ask for, so the current value is returned.
float AEFixSliderControl::GetFloatValueAtTime(float seconds) {
    if (!fShell) return GetFloatValue();
    return InterpolateInFrame(seconds, [this] { return GetFloatValue(); });
}

// A limit set on the control is returned without touching the record. Otherwise it is read through
// GetParamDef, which may check the parameter out during a smart render.
float AEFixSliderControl::GetValidMin() {
    return fHasValidMin ? fValidMin : float(GetParamDef().u.slider.validMin) / 65536.0f;
}
float AEFixSliderControl::GetValidMax() {
    return fHasValidMax ? fValidMax : float(GetParamDef().u.slider.validMax) / 65536.0f;
}
float AEFixSliderControl::GetSliderMin() {
    return fHasSliderMin ? fSliderMin : float(GetParamDef().u.slider.sliderMin) / 65536.0f;
}
float AEFixSliderControl::GetSliderMax() {
    return fHasSliderMax ? fSliderMax : float(GetParamDef().u.slider.sliderMax) / 65536.0f;
}

// Chooses whose value is stored: the source's when a source and a switch exist and the switch is
// on, otherwise this control's own. Only one step is followed; the source's own link is not
// consulted here.
AEControl* AEFixSliderControl::ValueControl() {
    if (fValueSource && fLinkSwitch && fLinkSwitch->GetBoolValue()) return fValueSource;
    return this;
}

void AEFixSliderControl::StoreValue(KeyFrame* keyFrame) {
    // An id of -1 means the control has no place in the key frame, so nothing is written.
    if (fPrimaryId == -1 || !keyFrame) return;
    const float v = ValueControl()->GetFloatValue();
    keyFrame->SetParamFlags(uint32_t(fPrimaryId), 4);
    // A linked slider writes the source's value under its own id, so readers of the key frame need
    // not know about the link.
    keyFrame->SetValue(uint32_t(fPrimaryId), ParamFloatBits(v));
}

void AEFixSliderControl::StoreValueAtTime(KeyFrame* keyFrame, float seconds) {
    if (fPrimaryId == -1 || !keyFrame) return;
    // Only the value is taken at the given time. The link switch is read with GetBoolValue, which
    // takes no time.
    const float v = ValueControl()->GetFloatValueAtTime(seconds);
    keyFrame->SetParamFlags(uint32_t(fPrimaryId), 4);
    keyFrame->SetValue(uint32_t(fPrimaryId), ParamFloatBits(v));
}

// ---------------------------------------------------------------- angle

AEAngleControl::AEAngleControl(FilterShell* shell, int32_t index, const char* name, int32_t id,
                               AEControl* valueSource, int32_t extraFlags)
    : AEControl(shell, index, name, id, -1, valueSource, nullptr) {
    // The base got no link switch, so a value source alone neither sets bit 0x40 nor redirects the
    // stored value: StoreValue below always reads this control's own angle.
    fParamDef.paramType = kParamTypeAngle;
    fParamDef.flags |= extraFlags;
}

int32_t AEAngleControl::SetupParamDef(int32_t filterId) {
    fParamDef.paramType = kParamTypeAngle;
    fParamDef.uiWidth = 0;
    fParamDef.uiHeight = 0;
    float degrees = fDefault;
    // The description is consulted only when no default was set on the control.
    if (!fHasDefault) {
        ParamDescriptionOwner owner(filterId);
        degrees = owner.GetDefaultFloat(uint32_t(fPrimaryId));
    }
    // Degrees are stored as 16.16 fixed point, so 90 becomes 5898240.
    fParamDef.u.angle.defaultValue = FloatToFixed(degrees);
    fParamDef.u.angle.value = fParamDef.u.angle.defaultValue;
    return fShell ? fShell->AddParamDef(this, fParamDef) : 0;
}

// The angle is not wrapped to one turn: a record holding 450 degrees returns 450.
float AEAngleControl::GetFloatValue() { return float(GetParamDef().u.angle.value) / 65536.0f; }

float AEAngleControl::GetFloatValueAtTime(float seconds) {
    if (!fShell) return GetFloatValue();
    return InterpolateInFrame(seconds, [this] { return GetFloatValue(); });
}

void AEAngleControl::StoreValue(KeyFrame* keyFrame) {
    if (fPrimaryId == -1 || !keyFrame) return;
    keyFrame->SetParamFlags(uint32_t(fPrimaryId), 4);
    keyFrame->SetValue(uint32_t(fPrimaryId), ParamFloatBits(GetFloatValue()));
}

void AEAngleControl::StoreValueAtTime(KeyFrame* keyFrame, float seconds) {
    if (fPrimaryId == -1 || !keyFrame) return;
    const float v = GetFloatValueAtTime(seconds);
    keyFrame->SetParamFlags(uint32_t(fPrimaryId), 4);
    keyFrame->SetValue(uint32_t(fPrimaryId), ParamFloatBits(v));
}

// ---------------------------------------------------------------- checkbox

AECheckboxControl::AECheckboxControl(FilterShell* shell, int32_t index, const char* name, const char* label,
                                     bool defaultOn, int32_t id, bool supervise, bool isButton,
                                     bool needsAdobeOrCombustion, bool needsAfterEffects)
    : AEControl(shell, index, name, id),
      fLabel(label ? label : ""),
      fDefault(defaultOn ? 1 : 0),
      fIsButton(isButton ? 1 : 0),
      fNeedsAdobeOrCombustion(needsAdobeOrCombustion ? 1 : 0),
      fNeedsAfterEffects(needsAfterEffects ? 1 : 0) {
    fParamDef.paramType = isButton ? kParamTypeButton : kParamTypeCheckbox;
    if (supervise) fParamDef.flags |= 0x40;
}

int32_t AECheckboxControl::SetupParamDef(int32_t filterId) {
    (void)filterId;
    if (fIsButton) {
        // The record points into fLabel and holds no copy, so the string must stay unchanged and
        // the control alive while the record is in use.
        fParamDef.u.button.label = fLabel.c_str();
    } else {
        fParamDef.u.checkbox.value = fDefault;
        fParamDef.u.checkbox.defaultValue = fDefault;
        // Host code 23 is given no label at all; other hosts get a pointer into fLabel.
        fParamDef.u.checkbox.label = IsHostCode23() ? nullptr : fLabel.c_str();
    }
    return fShell ? fShell->AddParamDef(this, fParamDef) : 0;
}

bool AECheckboxControl::GetBoolValue() { return GetParamDef().u.checkbox.value != 0; }

bool AECheckboxControl::IsHostVisible() {
    if (!AEControl::IsHostVisible()) return false;
    if (fNeedsAdobeOrCombustion && !IsAdobeOrCombustionHost()) return false;
    if (fNeedsAfterEffects && !HostCodeIn(1, 14)) return false;
    return true;
}

// Stores the state as 1 or 0 under the control's id. For four particular ids it first updates a
// group of related parameters, unless SkipsDefaultDescriptions holds for the filter. Buttons have
// no state and store nothing.
void AECheckboxControl::StoreValue(KeyFrame* keyFrame) {
    if (fIsButton || fPrimaryId == -1 || !keyFrame) return;
    const bool on = GetBoolValue();
    const int32_t filterId = fShell ? fShell->GetFilterId() : -1;
    if (!SkipsDefaultDescriptions(filterId)) {
        // The framework checkboxes 1, 2, 4 and 8 switch the link state of a
        // fixed group of ids.
        struct Group {
            // The id is matched against fPrimaryId. The counts say how many entries of the
            // fixed-size arrays are in use; the remaining ones are zero and must not be visited,
            // so change a count together with its list.
            int32_t id;
            uint32_t prepared[6];
            int preparedCount;
            uint32_t heads[3];
            int headCount;
        };
        static constexpr Group kGroups[] = {
            {1, {1, 2, 19}, 3, {1}, 1},
            {2, {9, 4, 10, 5, 18, 20}, 6, {9, 10, 18}, 3},
            {4, {24, 25, 27, 26}, 4, {24}, 1},
            {8, {28, 29, 31, 30}, 4, {28}, 1},
        };
        for (const Group& g : kGroups) {
            if (g.id != fPrimaryId) continue;
            // Every id of the group gets its flags, but only the heads get a state. For checkbox
            // 2, ids 9, 4, 10, 5, 18 and 20 are flagged, and then 9, 10 and 18 are set to 1 or 0.
            for (int i = 0; i < g.preparedCount; ++i) keyFrame->SetParamFlags(g.prepared[i], 4);
            for (int i = 0; i < g.headCount; ++i) keyFrame->SetParamState(g.heads[i], on ? 1 : 0);
        }
    }
    // Runs for grouped and ungrouped ids alike, so the checkbox's own value is always recorded
    // too.
    keyFrame->SetValue(uint32_t(fPrimaryId), on ? 1u : 0u);
}

void AECheckboxControl::StoreValueAtTime(KeyFrame* keyFrame, float seconds) {
    (void)seconds;
    // An on/off state cannot be blended between frames, so the time is ignored and the current
    // state is stored.
    StoreValue(keyFrame);
}

// ---------------------------------------------------------------- colour

uint32_t PackPixel32(const Pixel32& p) {
    // Blue goes into the lowest byte and alpha into the highest, whatever the host byte order: r
    // 0x12, g 0x34, b 0x56, a 0xFF gives 0xFF123456. The casts come before the shifts so that a
    // large alpha is not shifted into the sign bit of an int.
    return uint32_t(p.b) | (uint32_t(p.g) << 8) | (uint32_t(p.r) << 16) | (uint32_t(p.a) << 24);
}

AEColorControl::AEColorControl(FilterShell* shell, int32_t index, const char* name, int32_t id)
    : AEControl(shell, index, name, id) {
    fParamDef.paramType = kParamTypeColor;
}

int32_t AEColorControl::SetupParamDef(int32_t filterId) {
    fParamDef.paramType = kParamTypeColor;
    KeyFrameEntry entry;
    BindParamDescription(entry, filterId, uint32_t(fPrimaryId), 4);
    Pixel32 c = fDefault;
    if (!fHasDefault) {
        // Unpacks the layout that PackPixel32 writes, so 0x00FF8000 gives red 255, green 128 and
        // blue 0. The top byte is ignored because alpha is fixed at 255 below.
        const uint32_t bits = entry.owner.GetDefaultBits(uint32_t(fPrimaryId));
        c.b = uint8_t(bits);
        c.g = uint8_t(bits >> 8);
        c.r = uint8_t(bits >> 16);
    }
    ColorValue& v = fParamDef.u.color;
    v.defaultAlpha = 255;
    v.defaultRed = c.r;
    v.defaultGreen = c.g;
    v.defaultBlue = c.b;
    v.alpha = 255;
    v.red = c.r;
    v.green = c.g;
    v.blue = c.b;
    fParamDef.uiFlags |= entry.owner.GetExtraUIFlags(uint32_t(fPrimaryId));
    return fShell ? fShell->AddParamDef(this, fParamDef) : 0;
}

void AEColorControl::GetColor(Pixel32& out) {
    const ColorValue& v = GetParamDef().u.color;
    out.b = v.blue;
    out.g = v.green;
    out.r = v.red;
    // Alpha is always reported as opaque; the record's alpha is not read.
    out.a = 255;
}

// Does for three channels what InterpolateInFrame does for one number, reading all of them under
// one checkout so that they belong to the same time.
void AEColorControl::GetColorAtTime(Pixel32& out, float seconds) {
    if (!fShell) {
        GetColor(out);
        return;
    }
    int32_t t0 = 0, t1 = 0, d = 0;
    fShell->GetFrameBounds(seconds, t0, t1, d);
    Pixel32 a{}, b{};
    CheckoutAtTime(t0);
    GetColor(a);
    CheckIn();
    if (d == 0 || t1 == t0) {
        out = a;
        return;
    }
    CheckoutAtTime(t1);
    GetColor(b);
    CheckIn();
    const int32_t span = t1 - t0;
    // Multiplies before dividing, since d / span alone would be 0 in integers. The quotient
    // truncates toward zero: from 10 to 20 with d = 1 and span = 4 gives 12, and from 20 to 10
    // gives 18. The result stays between the two channel values as long as d lies between 0 and
    // span.
    auto mix = [&](uint8_t c0, uint8_t c1) { return uint8_t(int32_t(c0) + d * (int32_t(c1) - int32_t(c0)) / span); };
    out.b = mix(a.b, b.b);
    out.g = mix(a.g, b.g);
    out.r = mix(a.r, b.r);
    out.a = 255;
}

void AEColorControl::StoreValue(KeyFrame* keyFrame) {
    if (fPrimaryId == -1 || !keyFrame) return;
    Pixel32 c{};
    GetColor(c);
    keyFrame->SetParamFlags(uint32_t(fPrimaryId), 4);
    keyFrame->SetValue(uint32_t(fPrimaryId), PackPixel32(c));
}

void AEColorControl::StoreValueAtTime(KeyFrame* keyFrame, float seconds) {
    if (fPrimaryId == -1 || !keyFrame) return;
    Pixel32 c{};
    GetColorAtTime(c, seconds);
    keyFrame->SetParamFlags(uint32_t(fPrimaryId), 4);
    keyFrame->SetValue(uint32_t(fPrimaryId), PackPixel32(c));
}

// ---------------------------------------------------------------- point

AEPointControl::AEPointControl(FilterShell* shell, int32_t index, const char* name, int32_t xId, int32_t yId,
                               AEControl* valueSource, bool unclamped)
    : AEControl(shell, index, name, xId, yId, valueSource, nullptr), fUnclamped(unclamped ? 1 : 0) {
    // The x id is the primary id and the y id the secondary one; the store methods need both.
    fParamDef.paramType = kParamTypePoint;
}

AEPointControl::AEPointControl(FilterShell* shell, int32_t hostIndex, int32_t kindTag, int32_t xId, int32_t yId,
                               bool unclamped)
    : AEControl(shell, hostIndex, kindTag, nullptr, xId, yId, nullptr, nullptr), fUnclamped(unclamped ? 1 : 0) {
    fParamDef.paramType = kParamTypePoint;
}

int32_t AEPointControl::SetupParamDef(int32_t filterId) {
    ParamDescriptionOwner owner(filterId);
    PointValue& p = fParamDef.u.point;
    // The description holds a fraction of the layer and the record takes a percentage, so 0.5
    // becomes 50.0, stored as 3276800.
    p.defaultX = FloatToFixed(double(owner.GetDefaultFloat(uint32_t(fPrimaryId))) * 100.0);
    p.defaultY = FloatToFixed(double(owner.GetDefaultFloat(uint32_t(fSecondaryId))) * 100.0);
    p.x = p.defaultX;
    p.y = p.defaultY;
    p.restrictToFrame = fUnclamped ? 0 : 1;
    return fShell ? fShell->AddParamDef(this, fParamDef) : 0;
}

// Turns a raw 16.16 coordinate into a fraction of the layer, usually 0 to 1. On a width of 200,
// raw 6553600 is 100 pixels and gives 0.5. It uses fShell without a test, so callers must check it
// first, as GetX and GetY do.
double AEPointControl::Normalise(double value, bool vertical) {
    FilterShell* s = fShell;
    const int32_t size = vertical ? s->GetInputHeight() : s->GetInputWidth();
    const bool event = s->GetCommand() == kCmdEvent;
    double v;
    if (event && GetHostCode() == 17) {
        const double full = vertical ? double(s->GetHeight(false)) : double(s->GetWidth());
        const double scale = vertical ? s->GetDownsampleY() : s->GetDownsampleX();
        if (full == 0.0 || scale == 0.0) return 0.0;
        // For events on host code 17 the offset from the centre is divided by the downsample
        // factor. With a full size of 200 and a factor of 0.5, position 75 becomes (75 - 100) /
        // 0.5 + 100 = 50, which is 0.25.
        v = ((value / 65536.0 - full / 2.0) / scale + full / 2.0) / full;
    } else {
        // A layer of no size has no position inside it.
        if (size == 0) return 0.0;
        v = value / 65536.0 / double(size);
        // For events on host codes 4 to 14 the ratio is multiplied by the downsample factor: 100
        // pixels over a size of 100 at factor 0.5 gives 0.5.
        if (event && HostCodeIn(4, 14)) v *= vertical ? s->GetDownsampleY() : s->GetDownsampleX();
    }
    int32_t ox = 0, oy = 0;
    s->GetOutputOrigin(ox, oy);
    const int32_t origin = vertical ? oy : ox;
    // Re-expresses the fraction in a frame that extends beyond the layer by the origin on both
    // sides, keeping the centre fixed. With size 100 and origin 50 the frame is 200 wide, so 0
    // becomes 0.25 and 1 becomes 0.75. The size is tested again because the host code 17 branch
    // does not reject zero.
    if (origin != 0 && size != 0 && 2 * origin + size != 0) v = double(size) / double(2 * origin + size) * (v - 0.5) + 0.5;
    if (!fUnclamped) {
        // NaN would pass through both comparisons of the clamp unchanged, so it is replaced first.
        // Unclamped controls skip this and may return positions outside 0 to 1.
        if (std::isnan(v)) v = 0.0;
        v = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
    }
    return v;
}

double AEPointControl::GetX() {
    const int32_t raw = GetParamDef().u.point.x;
    return fShell ? Normalise(double(raw), false) : 0.0;
}

double AEPointControl::GetY() {
    const int32_t raw = GetParamDef().u.point.y;
    return fShell ? Normalise(double(raw), true) : 0.0;
}

// Returns fixed-point numbers, not the fractions of GetX and GetY. It also works without a shell,
// where those two return 0.
void AEPointControl::GetPoint(int32_t out[2]) {
    const ParamDef& record = GetParamDef();
    out[0] = record.u.point.x;
    out[1] = record.u.point.y;
    if (fCheckedOut && fShell) {
        out[0] = FloatToFixed(double(out[0]) / 65536.0 * double(fShell->GetInputWidth()));
        out[1] = FloatToFixed(double(out[1]) / 65536.0 * double(fShell->GetInputHeight()));
    }
}

void AEPointControl::GetPointAtTime(float seconds, float& x, float& y) {
    if (!fShell) {
        x = y = 0.0f;
        return;
    }
    int32_t t0 = 0, t1 = 0, d = 0;
    fShell->GetFrameBounds(seconds, t0, t1, d);
    CheckoutAtTime(t0);
    // Both coordinates are read under one checkout, so they belong to the same time.
    const float x0 = float(GetX()), y0 = float(GetY());
    CheckIn();
    // The outputs are set before the boundary test, so the early return already carries the exact
    // position. Otherwise they are blended: from 0.2 to 0.6 with d = 1 and a span of 4 gives 0.3.
    x = x0;
    y = y0;
    if (d == 0 || t1 == t0) return;
    CheckoutAtTime(t1);
    const float x1 = float(GetX()), y1 = float(GetY());
    CheckIn();
    const float f = float(d) / float(t1 - t0);
    x = x0 + (x1 - x0) * f;
    y = y0 + (y1 - y0) * f;
}

void AEPointControl::StoreValue(KeyFrame* keyFrame) {
    // A point is stored as a pair or not at all, so one missing id is enough to skip it.
    if (fPrimaryId == -1 || fSecondaryId == -1 || !keyFrame) return;
    const float x = float(GetX());
    const float y = float(GetY());
    keyFrame->SetParamFlags(uint32_t(fPrimaryId), 4);
    keyFrame->SetValue(uint32_t(fPrimaryId), ParamFloatBits(x));
    keyFrame->SetParamFlags(uint32_t(fSecondaryId), 4);
    keyFrame->SetValue(uint32_t(fSecondaryId), ParamFloatBits(y));
}

void AEPointControl::StoreValueAtTime(KeyFrame* keyFrame, float seconds) {
    if (fPrimaryId == -1 || fSecondaryId == -1 || !keyFrame || !fShell) return;
    float x = 0.0f, y = 0.0f;
    const InData* in = fShell->GetInData();
    const int32_t time = in ? FilterShell::SecondsToTimeUnits(seconds, double(in->timeScale)) : 0;
    // Asks the shell for the point by control index, at a time in host units, and not through
    // GetPointAtTime. Without input data the time is 0.
    fShell->GetPointValue(fControlIndex, x, y, true, time);
    keyFrame->SetParamFlags(uint32_t(fPrimaryId), 4);
    keyFrame->SetValue(uint32_t(fPrimaryId), ParamFloatBits(x));
    keyFrame->SetParamFlags(uint32_t(fSecondaryId), 4);
    keyFrame->SetValue(uint32_t(fSecondaryId), ParamFloatBits(y));
}

int32_t AEPointControl::CheckoutAtFrame(int32_t frame) {
    if (!fShell) return kShellErrInternal;
    // Frame numbers become host time by multiplying with the time step: frame 3 at a step of 1001
    // is time 3003. Pair a successful call with CheckInPoint.
    return CheckoutAtTime(frame * fShell->GetTimeStep(true));
}

int32_t AEPointControl::CheckInPoint() {
    if (fHostIndex == -1) return kShellErrBadControlIndex;
    CheckIn();
    return 0;
}

int32_t AETrackerPointControl::CheckoutAtSeconds(float seconds) {
    const InData* in = fShell ? fShell->GetInData() : nullptr;
    const double scale = in ? double(in->timeScale) : 0.0;
    return CheckoutAtTime(FilterShell::SecondsToTimeUnits(seconds, scale));
}

// Checks out once at the exact requested time and does not blend between frames, unlike the base
// class. Without a shell the checkout fails and both coordinates come out as 0.
void AETrackerPointControl::GetPointAtTime(float seconds, float& x, float& y) {
    CheckoutAtSeconds(seconds);
    x = float(GetX());
    y = float(GetY());
    CheckIn();
}

// ---------------------------------------------------------------- popups

AEPopupControl::AEPopupControl(FilterShell* shell, int32_t index, const char* name, int32_t defaultItem, int32_t id)
    : AEControl(shell, index, name, id), fDefaultItem(defaultItem) {
    fParamDef.paramType = kParamTypePopup;
}

AEPopupControl::AEPopupControl(FilterShell* shell, int32_t index, const char* name, const char* items,
                               int32_t itemCount, int32_t defaultItem, int32_t id, bool supervise, bool neverShown,
                               bool adobeOrCombustionOnly, bool afterEffectsOnly)
    : AEControl(shell, index, name, id), fItemCount(int16_t(itemCount)), fDefaultItem(defaultItem) {
    fParamDef.paramType = kParamTypePopup;
    if (items) {
        fItems = items;
        // Keeps a null item list apart from an empty one; SetupParamDef passes null on only for
        // the former.
        fHasItems = 1;
    }
    if (supervise) fParamDef.flags |= 0x40;
    fAvailability.neverShown = neverShown ? 1 : 0;
    fAvailability.adobeOrCombustionOnly = adobeOrCombustionOnly ? 1 : 0;
    fAvailability.aeOnly = afterEffectsOnly ? 1 : 0;
}

int32_t AEPopupControl::SetupParamDef(int32_t filterId) {
    (void)filterId;
    PopupValue& p = fParamDef.u.popup;
    p.value = fDefaultItem;
    p.itemCount = fItemCount;
    p.defaultItem = int16_t(fDefaultItem);
    // The record borrows the buffer of fItems, which stays valid until the string is next changed.
    p.items = fHasItems ? fItems.c_str() : nullptr;
    return fShell ? fShell->AddParamDef(this, fParamDef) : 0;
}

int32_t AEPopupControl::GetPopupValue() { return GetParamDef().u.popup.value; }

// Replaces the item list. Assigning fItems may move its buffer, so the record's pointer is renewed
// right away; otherwise it would still point at the old text.
void AEPopupControl::SetItems(const char* text, int32_t count) {
    fHasItems = text ? 1 : 0;
    fItems = text ? text : "";
    fItemCount = int16_t(count);
    fParamDef.u.popup.items = fHasItems ? fItems.c_str() : nullptr;
    fParamDef.u.popup.itemCount = fItemCount;
}

// Index counts from 0, and out is left alone on failure. For "Video Frame Rates|Off|On" and index
// 1, the first bar is at 17, so the item starts at 18 and ends before the bar at 21, giving "Off".
bool AEPopupControl::GetItemText(std::string& out, int32_t index) {
    if (index < 0 || index >= fItemCount || !fHasItems) return false;
    size_t start = 0;
    for (int32_t i = 0; i < index; ++i) {
        const size_t bar = fItems.find('|', start);
        if (bar == std::string::npos) return false;  // fewer items in the text than counted
        start = bar + 1;
    }
    const size_t end = fItems.find('|', start);
    out = fItems.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

void AEPopupControl::StoreValue(KeyFrame* keyFrame) {
    if (fPrimaryId == -1 || !keyFrame) return;
    const bool linked = fValueSource && fLinkSwitch && fLinkSwitch->GetBoolValue();
    // While the link switch is on, 0 is stored in place of the popup's own choice.
    const int32_t v = linked ? 0 : GetItemIndex();
    keyFrame->SetValue(uint32_t(fPrimaryId), uint32_t(v));
}

void AEPopupControl::StoreValueAtTime(KeyFrame* keyFrame, float seconds) {
    (void)seconds;
    StoreValue(keyFrame);
}

void AEDynamicPopupControl::SetupUI() {
    if (!fShell) return;
    std::string text;
    // Looks the text up by the id given at construction, so a later change of fPrimaryId does not
    // affect it. A negative count means there is no dynamic list, and the text is cleared before
    // the shell's ordinary popup text is fetched.
    int32_t count = fShell->GetDynamicPopup(text, fConstructionId, 0);
    if (count < 0) {
        text.clear();
        count = fShell->GetPopupText(text);
    }
    SetItems(text.c_str(), count);
}

CombustionFieldRenderingControl::CombustionFieldRenderingControl(FilterShell* shell, int32_t index)
    : AEPopupControl(shell, index, "Field Rendering", "Video Frame Rates|Off|On", 3, 1, -1) {
    fAvailability.combustionOnly = 1;
}

// ---------------------------------------------------------------- layers

AELayerControl::AELayerControl(FilterShell* shell, int32_t index, const char* name, int32_t defaultLayer,
                               bool noAutoCheckout)
    : AEControl(shell, index, name, -1), fDefaultLayer(defaultLayer) {
    fParamDef.paramType = kParamTypeLayer;
    fNoAutoCheckout = noAutoCheckout ? 1 : 0;
}

int32_t AELayerControl::SetupParamDef(int32_t filterId) {
    (void)filterId;
    fParamDef.u.layer.defaultLayer = IsHostCode23() ? 0 : GetDefaultLayer();
    // Bit 0x2 is cleared and bit 0x4 set here, whatever flags were collected earlier.
    fParamDef.flags = (fParamDef.flags & ~0x2) | 0x4;
    return fShell ? fShell->AddParamDef(this, fParamDef) : 0;
}

void AELayerControl::SetParamId(int32_t id) {
    // On Combustion the id passed in is ignored and the shell class hands out the next one.
    fParamDef.paramId = IsCombustionHost() ? FilterShell::NextLayerParamId() : id;
}

QVNOnlyLayerControl::QVNOnlyLayerControl(FilterShell* shell, int32_t index)
    : AELayerControl(shell, index, "Input Layer", -1) {
    fAvailability.hostCode26Only = 1;
}

AEInputLayerControl::AEInputLayerControl(FilterShell* shell, int32_t index, const char* name, int32_t paramType)
    : AEControl(shell, index, name, -1) {
    fParamDef.paramType = paramType;
}

// ---------------------------------------------------------------- path, groups

AEPathControl::AEPathControl(FilterShell* shell, int32_t index, const char* name, int32_t id)
    : AEControl(shell, index, name, id) {
    fParamDef.paramType = kParamTypePath;
    fParamDef.u.path.pathId = id;
}

// Strips underscores and spaces from both ends and keeps those inside, so "__Glow Edge_ " becomes
// "Glow Edge". A null name, or one made only of such characters, gives an empty string.
std::string TrimGroupName(const char* name) {
    if (!name) return std::string();
    std::string s(name);
    auto trimmed = [](char c) { return c == '_' || c == ' '; };
    size_t b = 0;
    while (b < s.size() && trimmed(s[b])) ++b;
    size_t e = s.size();
    while (e > b && trimmed(s[e - 1])) --e;
    return s.substr(b, e - b);
}

AEGroupStartControl::AEGroupStartControl(FilterShell* shell, int32_t index, const char* name, bool expanded,
                                         bool option)
    : AEControl(shell, index, nullptr, -1) {
    (void)option;
    fParamDef.paramType = kParamTypeGroupStart;
    // Trim the name as the record holds it (cut to 31 characters first).
    char cut[32];
    // Cutting before trimming bounds the trimmed name to 31 characters, so the copy into the
    // cleared 32-byte field below always leaves a terminator.
    CopyControlName(cut, name);
    const std::string trimmed = TrimGroupName(cut);
    std::memset(fParamDef.name, 0, sizeof fParamDef.name);
    std::memcpy(fParamDef.name, trimmed.data(), trimmed.size());
    // Bit 0x20 is only ever cleared here; a group that is not expanded keeps whatever the shell's
    // flags say.
    if (expanded) fParamDef.flags &= ~0x20;
}

AEGroupEndControl::AEGroupEndControl(FilterShell* shell, int32_t index, bool option)
    : AEControl(shell, index, "", -1) {
    (void)option;
    fParamDef.paramType = kParamTypeGroupEnd;
}

KIV_END_DEPTH
