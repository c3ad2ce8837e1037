/*
 * Runs one frame of a pattern wipe from the first stop check to the ease curve, leaving the
 * pattern itself to the subclass's RenderWipe. RenderEffect settles the progress, which is also
 * written back to the key frame, then hands RenderWipe the world fWipe chose as target and adds
 * shadow and mix afterwards. Once RenderWipe has been called, each way out passes through EndWipe.
 * The parameter methods extend the base filters' supervision and, where CenterId is not 0, their
 * tracker targets.
 */
#include "effects/transitions/PatternWipe.h"

#include <cmath>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Renderers/RendererUtilities.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "params/FrameworkIds.h"
#include "shell/AEHost.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace kivtrans {

EffectParamTable CentredPatternWipeTable(int32_t filterId, const kivparams::ParamDecl* own, size_t count) {
    const Decls animation = FractionAnimationRows(kAnimationItems), shadow = DropShadowRows();
    return kivrows::ParamTableBuilder(CatalogueRowOf(filterId).effectName, false)
        .Add(animation.data(), animation.size())
        .Add(own, count)
        .Add(shadow.data(), shadow.size())
        .Mix()
        .Chooser(kivrows::ChooserRows::kPlainWithCentre)
        .Build();
}

float PatternWipeFraction(int32_t animation, float storedFraction, float easedElapsed) {
    // A stored 0.25 becomes 25 and is answered as 0.25; a stored 1.3 becomes 130, is held at 100
    // and is answered as 1. The eased value is in percent already, so it is not scaled.
    const float v = animation != 0 ? storedFraction * 100.0f : easedElapsed;
    return ClampPercentDone(v) * 0.01f;
}

float PatternWipeFilter::ComputeWipePercentDone() {
    const int32_t animation = int32_t(GetParamValue(kAnimationModeId));
    float eased = 0.0f;
    if (animation == 0) {
        const InData* in = GetInData();
        eased = fWipe.Evaluate(in ? ElapsedPercent(in->currentTime, in->totalTime) : 0.0f);
    }
    const float p = PatternWipeFraction(animation, animation != 0 ? ReadParamFloat(kPercentDoneId) : 0.0f, eased);
    // Written in both modes, so in Auto the parameter ends up holding the eased progress, as a
    // fraction and not as 0..100.
    SetParamFloat(kPercentDoneId, p);
    return p;
}

int32_t PatternWipeFilter::GetPopupText(std::string& text) {
    if (CenterId() == 0) return TransitionFilter::GetPopupText(text);
    // "Center" is the third entry, index 2, which GetTrackerParamId tests for; the order here and
    // that test must change together.
    text = "None|PixelChooser|Center";
    return 3;
}

int32_t PatternWipeFilter::GetTrackerParamId(int32_t track) {
    // The range is checked before track is added to kTrkApplyId, so a track outside it never
    // selects some other parameter's popup.
    if (CenterId() == 0 || track < 0 || track >= GetTrackerPointCount()) return TransitionFilter::GetTrackerParamId(track);
    return GetPopup(kTrkApplyId + track) == 2 ? CenterId() : TransitionFilter::GetTrackerParamId(track);
}

bool PatternWipeFilter::DescribeParams(ParamDescriptionTable& table) {
    DescribeIfAbsent(table, uint32_t(kAnimationModeId), ChoiceDescription(0, kKindPopup));
    DescribeIfAbsent(table, uint32_t(kPatternHiddenCheckboxId), InitPopupDescription(1, kKindCheckbox, 1));
    return TransitionFilter::DescribeParams(table);
}

int32_t PatternWipeFilter::HandleUserChangedSupervisorParameter() {
    const int32_t chooser = AEPixelChooserFilter::HandleUserChangedSupervisorParameter();
    // A non-zero answer from the chooser is passed on as it is, before the animation and shadow
    // rows are touched.
    if (chooser != 0) return chooser;
    if (!GetParamUtilsSuite()) {
        if (const int32_t error = PrepareParamUpdate(); error != 0) return error;
    }
    SuperviseAnimationRows();
    fWipe.DropShadowHelper::EnableControls(GetParamValue(kDropShadowOnId) != 0);
    return 0;
}

int32_t PatternWipeFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    if (RunPixelChooser(source, output)) return ShellStatus();
    const float p = ComputeWipePercentDone();
    const bool automatic = GetParamValue(kAnimationModeId) == 0;
    // Nothing is wiped yet, so the source is copied without a target, shadow or mix. The negated
    // test would also bring a NaN here.
    if (!(p > 0.0f)) {
        kivcolor::CopyFrame(GetCurrentHost(), *source, *output);
        if (automatic) fWipe.DrawEaseCurve(*output);
        return ShellStatus();
    }
    fWipe.PrepareTarget(*output);
    RenderWipe(*source, *fWipe.GetTarget(), p);
    if (ShellStatus() != 0) {
        EndWipe();
        return ShellStatus();
    }
    fWipe.RenderShadow();
    // A stop at this point skips the mix but still runs EndWipe. Where CancelsAfterShadow is false
    // the frame is not reported as cancelled and goes on to the curve.
    if (HostWantsStop()) {
        EndWipe();
        if (CancelsAfterShadow()) return kShellErrCancelled;
    } else {
        MixAfterWipe(*source, *output);
        EndWipe();
        if (CancelsAfterShadow() && HostWantsStop()) return kShellErrCancelled;
    }
    if (automatic) fWipe.DrawEaseCurve(*output);
    return ShellStatus();
}

BaseGenericXYParams PatternWipeFilter::RenderScales() {
    BaseGenericXYParams scales;
    if (Host* host = GetCurrentHost()) scales.SetScalesFromHost(*host);
    return scales;
}

void PatternWipeFilter::CopyWipeSource(const XGWorld& source, XGWorld& target, bool clearAlpha) {
    // All revealed into a target of the source's size: the colour copied and
    // the alpha cleared in one pass on the pool, in place of a copy and then
    // a clear of every alpha on this thread.
    if (clearAlpha && source.HasPixels() && target.HasPixels() && source.GetWidth() == target.GetWidth() &&
        source.GetHeight() == target.GetHeight()) {
        RunRows(GetCurrentHost(), source, target,
                [](const Pixel* in, Pixel* out, int32_t width) { CopyRowClearAlpha(in, out, width); });
        return;
    }
    kivcolor::CopyFrame(GetCurrentHost(), source, target);
    // Has to follow the copy, which would otherwise bring the source's alpha back.
    if (clearAlpha) target.SetAlpha(0);
}

void PatternWipeFilter::BlendWithoutMap(const XGWorld& source, XGWorld& output, float amount) {
    BlendIntoPremultiplied(source, output, amount);
}

}  // namespace kivtrans
KIV_END_DEPTH
