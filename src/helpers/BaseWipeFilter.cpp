/*
 * Supplies what wipe transitions share: parameter descriptions, the frame's percent done, the
 * tracked centre and the picture to reveal. The percent and mode computations are free functions
 * over a shell, and the class methods forward to them with the filter itself and its own helper.
 * Computing the percent also writes it back to the parameter and records the reverse switch, so
 * that call must come before anything that reads either result.
 */
#include "helpers/BaseWipeFilter.h"

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "params/FrameworkIds.h"
#include "shell/AEHost.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH

BaseWipeFilter::BaseWipeFilter(int32_t filterId, uint8_t flag)
    : AEMotionTrackerFilter(filterId), fWipe(this), fFlag(flag) {}

BaseWipeFilter::~BaseWipeFilter() = default;

// Entries already in the table win, so a wipe that wants its own range or default must add it
// before this runs.
void DescribeBaseWipeParams(ParamDescriptionTable& table) {
    const auto d = [&table](uint32_t id, const ParamDescription& p) { DescribeIfAbsent(table, id, p); };
    d(kWipeCenterId, InitPointDescription(0.0f, 1.0f, 0.0f, 1.0f, 0.5f, kKindPointX, 0, 0, 0));
    d(kWipeCenterYId, InitPointDescription(0.0f, 1.0f, 0.0f, 1.0f, 0.5f, kKindPointY, 0, 0, 0));
    d(kWipeSizeId, SliderDescription(-1000, 1000, -100, 400, 35));
    d(kWipeStretchId, SliderDescription(1, 10000, 1, 500, 100));
    d(kAnimationModeId, ChoiceDescription(1, kKindPopup));
    d(kPercentDoneId, SliderDescription(0, 100, 0, 100, 50));
    d(kReverseTransitionId, ChoiceDescription(0, kKindCheckbox));
    d(kLayerToRevealId, ChoiceDescription(-1, kKindLayer));
    d(kWipeReverseId, ChoiceDescription(0, kKindCheckbox));
}

// The order sets precedence among entries added only when absent. The return value is that of the
// final base call; a wipe without tracking goes straight to FilterShell, bypassing the tracker
// layer's descriptions.
bool BaseWipeFilter::DescribeParams(ParamDescriptionTable& table) {
    DescribeBaseWipeParams(table);
    fWipe.DescribeParams(table);
    if (UsesTrackerLayer()) return AEMotionTrackerFilter::DescribeParams(table);
    return FilterShell::DescribeParams(table);
}

// Answers 0 for a track out of range, a missing "Apply" parameter or any popup value but 1. The
// range test comes first because the track number is added to the parameter id.
int32_t BaseWipeFilter::GetTrackerParamId(int32_t track) {
    if (track < 0 || track >= GetTrackerPointCount() || !HasParam(kTrkApplyId + track)) return 0;
    return GetPopup(kTrkApplyId + track) == 1 ? int32_t(kWipeCenterId) : 0;
}

void BaseWipeFilter::ApplyTrackingToKeyFrame(KeyFrame* keyFrame) {
    // The tracker layer blends every tracked control, the "Center" pair
    // included; blending it here as well would weigh Auto-Man twice.
    if (!keyFrame || !AttachTracker(false)) return;
    AEMotionTrackerFilter::ApplyTrackingToKeyFrame(keyFrame);
}

// Gathers the parameters and time, then leaves the mode logic to WipePercentDone. The result
// replaces the percent that was read, so a second call on the same key frame would start from the
// first call's output, not from the user's value.
float ComputeShellWipePercentDone(FilterShell& shell, WipeHelper& helper, bool percentIsFraction, bool popupHasManual,
                                  bool reverseResult, bool twoLayerCapable, bool applyEase, bool& reverseEase) {
    WipeAnimationFlags flags;
    flags.percentIsFraction = percentIsFraction;
    flags.popupHasManual = popupHasManual;
    flags.reverseResult = reverseResult;
    flags.twoLayerCapable = twoLayerCapable;
    flags.applyEase = applyEase;
    reverseEase = shell.GetParamValue(kWipeReverseId) != 0;
    WipeAnimationInputs in;
    in.popup = int32_t(shell.GetParamValue(kAnimationModeId));
    in.secondPopup = int32_t(shell.GetParamValue(kSecondAnimationModeId));
    in.twoInputs = shell.HasTwoInputs();
    in.reverseEase = reverseEase;
    in.percentValue = shell.ReadParamFloat(kPercentDoneId);
    const InData* data = shell.GetInData();
    // Without host data the elapsed part is 0, as at the start of the transition.
    in.elapsed = data ? ElapsedPercent(data->currentTime, data->totalTime) : 0.0f;
    // The lambda captures nothing and gets the helper through the context pointer. Casting away
    // const is valid because that pointer comes from the non-const helper passed below.
    const auto ease = [](float percent, const void* context) {
        return static_cast<WipeHelper*>(const_cast<void*>(context))->Evaluate(percent);
    };
    const float m = WipePercentDone(in, flags, ease, &helper);
    shell.SetParamFloat(kPercentDoneId, m);
    return m;
}

bool ShellWipeAutomaticMode(FilterShell& shell, bool wantSecondItem, bool twoLayerAware) {
    return WipeAutomaticMode(int32_t(shell.GetParamValue(kAnimationModeId)),
                             int32_t(shell.GetParamValue(kSecondAnimationModeId)), shell.HasTwoInputs(),
                             wantSecondItem, twoLayerAware);
}

// Passes fReverseEase by reference, which is how ReversesEaseCurves gets its answer; before the
// first call it is false.
float BaseWipeFilter::ComputePercentDone(bool percentIsFraction, bool popupHasManual, bool reverseResult,
                                         bool twoLayerCapable, bool applyEase) {
    return ComputeShellWipePercentDone(*this, fWipe, percentIsFraction, popupHasManual, reverseResult, twoLayerCapable,
                                       applyEase, fReverseEase);
}

bool BaseWipeFilter::TestAnimationMode(bool wantSecondItem, bool twoLayerAware) {
    return ShellWipeAutomaticMode(*this, wantSecondItem, twoLayerAware);
}

// The result may refer to the source or to the member fReveal, so a later call can change what an
// earlier reference shows.
PixWorld& BaseWipeFilter::CheckoutRevealLayer(PixWorld& source, bool twoInputs) {
    if (!twoInputs) return source;
    PixWorld* image = GetSecondInputImage();
    if (!image || !image->HasPixels()) return fReveal;
    if (image->GetWidth() == source.GetWidth() && image->GetHeight() == source.GetHeight()) {
        fReveal.UseImage(image);
        return fReveal;
    }
    // The size must be set first, since the resize fills this world: a 960x540 input under a
    // 1920x1080 source ends up at 1920x1080.
    fReveal.AllocateSize(source.GetWidth(), source.GetHeight(), true);
    fReveal.ResizeFrom(GetFilterId(), GetCurrentHost(), *image);
    return fReveal;
}

void BaseWipeFilter::EnablePercentDone(bool on) { SetParamEnabled(kPercentDoneId, nullptr, on, true); }

KIV_END_DEPTH
