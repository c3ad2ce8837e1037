/*
 * Gives the defaults that concrete hosts inherit or override, and rounds times to whole frames.
 * Most of the queries return fixed answers, while the rest read the stored rate, time and flags or
 * combine the virtual queries a concrete host implements. The field-rendering flag set here later
 * changes the frame size reported to callers.
 */
#include "BackEnd/HostServices/Host.h"

#include <cmath>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH

Host::Host() : fOutputWorld(std::make_unique<PixWorld>()) {}

Host::~Host() = default;

float Host::SetCurrentFrame(int32_t frame) {
    const auto rate = static_cast<float>(fFrameRate);
    // At the initial rate of 30, frame 45 gives 1.5 seconds.
    fCurrentTime = static_cast<float>(frame) / rate;
    return rate;
}

bool Host::SetFrameRate(int32_t rate, int32_t word1, int32_t word2) {
    if (!AcceptsFrameRate(rate, word1, word2)) return false;
    // Zero must not be stored, because the time calculations divide by this rate.
    fFrameRate = rate != 0 ? rate : 30;
    return true;
}

int32_t Host::GetHostFlags() { return 0; }

float Host::GetPixelAspect() {
    // A 720 by 486 frame gives 0.675 and so about 0.9; 640 by 480 gives exactly 0.75 and so 1.
    const float r = GetFrameHeight() / GetFrameWidth();
    return r != 0.75f ? r * 1.3333334f : 1.0f;
}

int32_t Host::GetRenderMode() { return 2; }
bool Host::CanRender() { return true; }
bool Host::GetFieldsDoubled() { return fFieldRendering; }

// IsRenderingFields is asked only at this call, so the flag keeps its value until the next one.
void Host::SetFieldRendering(bool flag) { fFieldRendering = flag && IsRenderingFields(); }

bool Host::NeedsFieldHandling(int32_t word) {
    return IsFieldDependent(word) || IsInterlacedSource() || IsRenderingFields();
}

bool Host::CanShowDialogs() { return true; }
bool Host::AcceptsFrameRate(int32_t, int32_t, int32_t) { return false; }
bool Host::IsPreviewing() { return false; }
bool Host::IsBatchRender() { return false; }
bool Host::IsMultiProcessingAllowed() { return true; }
bool Host::IsAudioRender() { return false; }
bool Host::IsInteractive() { return false; }
bool Host::IsDrafting() { return false; }

MultiProcessor* Host::GetPool() { return GetSharedMPPool(); }

bool Host::ReportProgress(int32_t, int32_t, bool) { return false; }

void Host::ShowMessage(int32_t) {}
void Host::SetOutOfMemory() { fOutOfMemory = true; }
void Host::ClearOutOfMemory() { fOutOfMemory = false; }
bool Host::IsOutOfMemory() { return fOutOfMemory; }
void Host::SetSecondFlag(bool flag) { fSecondFlag = flag; }
int32_t Host::GetReserved() { return 0; }

int32_t Host::GetFieldMode() {
    if (!IsRenderingFields()) return 0;
    return IsLowerField() ? 2 : 1;
}

Rect Host::GetFrameSize() const {
    Rect bounds = static_cast<const XGWorld&>(*fOutputWorld).GetBounds();
    if (fFieldRendering) bounds.bottom = static_cast<int16_t>(bounds.bottom * 2);
    return bounds;
}

QuantizeTimeToFrames::QuantizeTimeToFrames(const Host& host, float seconds)
    : fHost(host), fTime(seconds) {}

float QuantizeTimeToFrames::Quantize() {
    const auto rate = static_cast<float>(fHost.GetFrameRateValue());
    // At rate 30, 0.51 seconds is 15.3 frames, which becomes frame 15 and 0.5 seconds. The result
    // replaces fTime, so GetTime answers the rounded time afterwards.
    fTime = std::floor(fTime * rate + 0.5f) / rate;
    return fTime;
}

KIV_END_DEPTH
