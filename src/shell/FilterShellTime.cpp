// FilterShell: time, frame, size and scaling helpers, plain worlds, progress
// and parameter check-out through the host.
//
// Zero steps: a time step of 0 reads as 1, and a step that halves to 0 (or an
// adjusted local step of 0) is used as 1, so that no caller divides by zero.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "XPlatform/Toolbox/LException.h"
#include "shell/AEHost.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

// Converts the host's integer clock and size fields into steps, frame numbers, rates, percentages
// and scaled sizes. Two steps underlie the time helpers: GetTimeStep, which is halved in some
// renders, and GetLocalTimeStep, which can be doubled for fields, and a caller must not mix them
// within one calculation. Without fInData the time and size getters return fixed fallbacks.
// Parameter calls prefer the fHostServices callbacks, and check-out then falls back to the
// function table in fInData.
KIV_BEGIN_DEPTH

namespace {
// Relies on the sequence commands having consecutive values, with set-up lowest and set-down
// highest.
bool IsSequenceCommand(int32_t command) { return command >= kCmdSequenceSetup && command <= kCmdSequenceSetdown; }
}  // namespace

float FilterShell::TimeToSeconds(int32_t t) const {
    if (!fInData || fInData->timeScale == 0) return 0.0f;
    return float(t) / float(fInData->timeScale);
}

int32_t FilterShell::GetTimeStep(bool considerFields) {
    if (!fInData) return 1;
    int32_t step = fInData->timeStep != 0 ? fInData->timeStep : 1;
    // GetFrameRate works from the local step and does not call back into this method, so there is
    // no recursion.
    if (fCommand == kCmdRender && IsCombustionHost() && considerFields && !SkipsFrameSetup()) {
        const float rate = GetFrameRate();
        // The tolerance of 0.1 lets 29.97 count as 30. At these rates a step of 10 becomes 5, so
        // frame counts based on it double.
        if (std::fabs(rate - 25.0f) <= 0.1f || std::fabs(rate - 30.0f) <= 0.1f) {
            step /= 2;
            if (step == 0) step = 1;
        }
    }
    return step;
}

// Returns the host's value as it is, which may be 0 or negative. Callers that divide by it must go
// through AdjustedLocalStep or test for 0 themselves.
int32_t FilterShell::GetLocalTimeStep(bool doubled) const {
    if (!fInData) return 0;
    if (IsPremiereHost()) {
        int32_t step = IsSequenceCommand(fCommand) ? fInData->timeStep : fInData->localTimeStep;
        // With a field set, a local step of 1 counts as 2 when the caller asks for doubling.
        if (doubled && fInData->field != 0) step *= 2;
        return step;
    }
    return fInData->localTimeStep;
}

namespace {
// The adjusted local step L, never 0.
int32_t AdjustedLocalStep(const FilterShell& shell) {
    const int32_t step = shell.GetLocalTimeStep(true);
    return step != 0 ? step : 1;
}
}  // namespace

int32_t FilterShell::GetCurrentFrameIndex() const {
    if (!fInData) return 0;
    // The conversion drops the fraction: time 1050 with a step of 100 is frame 10.
    return int32_t(float(fInData->currentTime) / float(AdjustedLocalStep(*this)));
}

int32_t FilterShell::GetCurrentStepIndex() {
    if (!fInData) return 0;
    // Counts in GetTimeStep units, so it can differ from the frame index: time 100 is step 10 with
    // a step of 10, but step 20 when that step is halved to 5.
    return int32_t(float(fInData->currentTime) / float(GetTimeStep(true)));
}

float FilterShell::GetLayerFrameCount() const {
    if (!fInData) return 0.0f;
    return float(fInData->totalTime) / float(AdjustedLocalStep(*this));
}

float FilterShell::GetFrameCount() {
    if (!fInData) return 0.0f;
    return float(fInData->totalTime) / float(GetTimeStep(true));
}

float FilterShell::GetFrameRate() const {
    if (!fInData) return 30.0f;
    const int32_t local = GetLocalTimeStep(true);
    if (local == 0) return 30.0f;
    // The absolute value keeps the rate positive for a negative local step. A scale of 2500 with a
    // step of 100 or -100 gives 25.
    return float(fInData->timeScale) / float(std::abs(local));
}

int32_t FilterShell::GetLastFrame() {
    if (!fInData) return -1;
    const int32_t code = GetHostCode();
    // This branch returns the count itself, without subtracting one. For a total of 1000 and steps
    // of 100 it gives 10, while the general case below gives 9.
    if (code >= 19 && code <= 22 && (GetOutFlags() & 4u)) return int32_t(GetLayerFrameCount());
    return int32_t(float(fInData->totalTime) / float(GetTimeStep(true)) - 1.0f);
}

void FilterShell::GetFrameRange(int32_t& first, int32_t& last) {
    first = 0;
    // Without fInData the last frame is -1, below the first, so a loop from first to last does not
    // run.
    last = GetLastFrame();
}

int32_t FilterShell::SecondsToTimeUnits(double seconds, double timeScale) {
    // Rounds to the nearest unit with halves going up: 0.5 seconds at a scale of 25 is 12.5 and
    // becomes 13.
    const double t = std::floor(seconds * timeScale + 0.5);
    // Only NaN differs from itself. It would slip through both range tests, and converting it to
    // an integer is undefined.
    if (!(t == t)) return 0;
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return int32_t(t);
}

void FilterShell::GetFrameBounds(float seconds, int32_t& start, int32_t& next, int32_t& offset) {
    const int32_t t = SecondsToTimeUnits(seconds, fInData ? double(fInData->timeScale) : 0.0);
    const int32_t step = GetTimeStep(true);
    // At a scale of 100 and a step of 10, 1.05 seconds is time 105: offset 5, start 100 and next
    // 110.
    offset = t % step;
    start = t - offset;
    // Compared before adding, because the sum itself could overflow near the end of the range.
    next = start > INT32_MAX - step ? INT32_MAX : start + step;
}

float FilterShell::PercentDone(bool useTime, int32_t time, bool excludeLastStep) {
    if (PercentDoneFromHost(useTime, time, excludeLastStep)) {
        const float done = (fHostServices && fHostServices->percentDone) ? fHostServices->percentDone(fHostUserData) : 0.0f;
        return done * 100.0f;
    }
    if (!fInData) return 0.0f;
    const int32_t t = useTime ? time : fInData->currentTime;
    int32_t d = fInData->totalTime;
    // Makes the start of the last step count as 100 percent: with a total of 100 and a step of 10,
    // time 90 is divided by 90. The result is not clamped, so later times exceed 100.
    if (excludeLastStep) d -= GetLocalTimeStep(true);
    if (d <= 0) d = 1;
    return float(t) * 100.0f / float(d);
}

bool FilterShell::IsFieldStep(bool doubled, bool considerFields) {
    const int32_t t = GetTimeStep(considerFields);
    int32_t d = 0;
    if (fInData) {
        if (IsPremiereHost()) {
            d = IsSequenceCommand(fCommand) ? fInData->timeStep : fInData->localTimeStep;
            if (fInData->field != 0 && doubled) d *= 2;
        } else {
            d = fInData->localTimeStep;
        }
    }
    // A local step twice the time step means the render advances by half frames, as with 10
    // against 5. When the timing is not known the ratio is set to 2, so the answer is yes.
    const float ratio = fFieldTimingKnown ? float(d) / float(t) : 2.0f;
    bool fields = std::fabs(ratio - 2.0f) < 0.01f;
    if (!fields && fCurrentHost) fields = fCurrentHost->IsRenderingFields();
    if (IsPremiereHost() && fInData && fInData->field != 0) return doubled || fields;
    return fields;
}

bool FilterShell::IsSecondFieldTime() {
    if (!IsCombustionHost() || !fInData || GetTimeStep(true) == 0) return false;
    // Uses the full step, not the possibly halved one from GetTimeStep. With a step of 10, time 15
    // leaves 5, exactly half, and is the second field; against a halved step of 5 the remainder
    // would be 0 and the match lost.
    const int32_t s = fInData->timeStep != 0 ? fInData->timeStep : 1;
    const uint32_t r = uint32_t(fInData->currentTime % s);
    return std::fabs(float(r) / float(s) - 0.5f) < 0.01f;
}

// ---------------------------------------------------------------- size and scaling

int32_t FilterShell::GetWidth() const {
    if (!fInData) return 0;
    if (IsPremiereHost17Plus() && fCommand == kCmdEvent && fInData->downsampleX.den != 0) {
        // Undoes the downsampling for events: a width of 320 at 1/2 is reported as 640, with 0.5
        // added to round to nearest.
        const double ratio = double(fInData->downsampleX.num) / double(fInData->downsampleX.den);
        return int32_t(double(fInData->width) / ratio + 0.5);
    }
    return fInData->width;
}

int32_t FilterShell::GetHeight(bool doubled) const {
    if (!fInData) return 0;
    int32_t h = fInData->height;
    // Doubled before the scale is undone, so both can apply: 240 becomes 480 for fields and then
    // 960 at 1/2.
    if (doubled && fInData->field != 0) h *= 2;
    if (IsPremiereHost17Plus() && fCommand == kCmdEvent && fInData->downsampleY.den != 0) {
        const double ratio = double(fInData->downsampleY.num) / double(fInData->downsampleY.den);
        h = int32_t(double(h) / ratio + 0.5);
    }
    return h;
}

bool FilterShell::GetDownsample(int32_t& xNum, int32_t& xDen, int32_t& yNum, int32_t& yDen) {
    if (!fInData || fInData->downsampleX.den == 0 || fInData->downsampleY.den == 0) {
        // A zero denominator on either axis resets both to 1/1, so GetDownsampleX and
        // GetDownsampleY can divide without looking at the return value.
        xNum = xDen = yNum = yDen = 1;
        return false;
    }
    xNum = fInData->downsampleX.num;
    xDen = int32_t(fInData->downsampleX.den);
    yNum = fInData->downsampleY.num;
    yDen = int32_t(fInData->downsampleY.den);
    return true;
}

float FilterShell::GetDownsampleX() {
    int32_t a, b, c, d;
    GetDownsample(a, b, c, d);
    return float(a) / float(uint32_t(b));
}

float FilterShell::GetDownsampleY() {
    int32_t a, b, c, d;
    GetDownsample(a, b, c, d);
    return float(c) / float(uint32_t(d));
}

// One reduced axis is enough. The 0.99 limit keeps a ratio a hair under 1 from counting as
// reduced.
bool FilterShell::IsDownsampled() { return GetDownsampleX() < 0.99f || GetDownsampleY() < 0.99f; }

float FilterShell::GetPixelAspectRatio() const {
    if (fForceSquarePixels || !fInData || fInData->pixelAspectRatio.den == 0) return 1.0f;
    return float(fInData->pixelAspectRatio.num) / float(fInData->pixelAspectRatio.den);
}

float FilterShell::GetFieldScale() { return fCurrentHost ? fCurrentHost->GetFieldScale() : 1.0f; }

bool IsFieldRendering(FilterShell* shell) {
    if (AEHost* host = shell->GetCurrentHost()) return host->IsRenderingFields();
    // Without a current host a short-lived one answers the question; the shell itself must not be
    // null.
    AEHost temporary(shell);
    return temporary.IsRenderingFields();
}

void FilterShell::GetOutputOrigin(int32_t& x, int32_t& y) {
    x = 0;
    y = 0;
    if (IsSmartRenderCommand()) return;  // no pre-render data are served, so no shift
    if (fInData) {
        x = fInData->outputOriginX;
        y = fInData->outputOriginY;
    }
}

// ---------------------------------------------------------------- worlds and host services

int32_t FilterShell::NewWorld(int16_t width, int16_t height, LayerWorld& world, int32_t clear) {
    // Overwrites the record without freeing old pixels, so a world in use must go through
    // DisposeWorld first. Failures throw, leaving the world empty; the return value is always 0.
    world = LayerWorld{};
    if (width < 0 || height < 0) ThrowLException(-50);
    const size_t bytes = size_t(width) * size_t(height) * 4u;
    // An empty world still gets one byte, since malloc(0) may return null and would look like a
    // failed allocation.
    void* pixels = std::malloc(bytes ? bytes : 1);
    if (!pixels) ThrowLException(-108);
    world.width = width;
    world.height = height;
    world.rowBytes = 4 * width;
    world.data = pixels;
    // Only the value 1 clears; with other values the pixels are uninitialised and the caller must
    // write them before reading.
    if (clear == 1) std::memset(pixels, 0, bytes);
    return 0;
}

void FilterShell::DisposeWorld(LayerWorld& world) {
    // Only for pixels from malloc, as NewWorld makes them. Clearing the pointer makes a second
    // call harmless.
    std::free(world.data);
    world.data = nullptr;
    world.width = 0;
    world.height = 0;
}

int32_t FilterShell::ReportProgress(int32_t a, int32_t b, int32_t c) {
    const bool inRender = fCommand == kCmdRender || fCommand == kCmdSmartRender;
    // Outside a render, or a dialog on one kind of host, the host is not asked and the work goes
    // on.
    if (!inRender && !(fCommand == kCmdDoDialog && IsDSHost())) return 0;
    if (fProgressEnabled && fHostServices && fHostServices->progress &&
        fHostServices->progress(fHostUserData, a, b, c)) {
        // The cancel is also kept in fStatus, so it remains known if a caller drops the return
        // value.
        fStatus = kShellErrCancelled;
        return kShellErrCancelled;
    }
    return 0;
}

int32_t FilterShell::CheckoutParam(int32_t index, ParamDef* record, int32_t time, bool useInDataStep, int32_t step) {
    // The callback receives both the flag and the step and chooses for itself; the fallback below
    // resolves them to a single step first.
    if (fHostServices && fHostServices->checkoutParam)
        return fHostServices->checkoutParam(index, record, time, fHostUserData, useInDataStep, step);
    if (!fInData || !fInData->utils || !fInData->utils->checkoutParam) return kShellErrInternal;
    return fInData->utils->checkoutParam(fInData->effectRef, index, time, useInDataStep ? fInData->timeStep : step,
                                         fInData->timeScale, record);
}

int32_t FilterShell::CheckinParam(ParamDef* record) {
    if (fHostServices && fHostServices->checkinParam)
        return fHostServices->checkinParam(record, fHostUserData, record);
    return 0;
}

void FilterShell::SetForceRerender(bool on) {
    if (!fOutData) return;
    if (on)
        fOutData->outFlags |= kOutFlagForceRerender;
    else
        fOutData->outFlags &= ~kOutFlagForceRerender;
}

bool FilterShell::IsLayerParamSet(int32_t hostIndex) {
    if (IsSmartRenderCommand()) {
        // Layer controls are checked out during a smart render; no smart
        // render reaches this shell (no pre-render suites are served).
        return false;
    }
    if (hostIndex < 0 || hostIndex >= GetParamCount() || !fParams || !fParams[hostIndex]) return false;
    const ParamDef& p = *fParams[hostIndex];
    // The type is checked before the union is read, because u.value has a layer meaning only for a
    // layer parameter. A value of 0 means no layer, and on one host -1 does too.
    if (p.paramType != kParamTypeLayer) return false;
    if (p.u.value == 0) return false;
    if (IsPremiereHost() && p.u.value == -1) return false;
    return true;
}

KIV_END_DEPTH
