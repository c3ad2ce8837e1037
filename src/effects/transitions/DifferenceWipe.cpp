/*
 * Renders a wipe that limits one clip's pixels by how far they differ from the other clip's.
 * RenderEffect turns the percentage done into a tolerance, decides which clip lies on top and
 * passes both to LimitLayers. That writes the output row by row through a kernel, or hands the
 * whole frame to MixPixMaps when the row path does not apply. The parameter table supplies the ids
 * that RenderEffect reads back.
 */
#include "effects/transitions/DifferenceWipe.h"

#include <algorithm>

#include "BackEnd/Blend/LimitedDifference.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace BlendWipeFilterNS {

BlendWipeFilter::BlendWipeFilter() : TransitionFilter(CatalogueRowOf(kDifferenceWipeFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& BlendWipeFilter::GetEffectTable() {
    using namespace kivparams;
    using namespace kivtrans;
    // Built on the first call and shared by every instance afterwards, so nothing in it may depend
    // on one filter's state.
    static const EffectParamTable kTable = [] {
        const Decls animation = AnimationRows();
        const ParamDecl own[] = {
            RevealRow(kRevealLayerId),
            Slider(kMixBackSlopeId, "Mix Back Slope", {0, 100}, {0, 100}, 50, 1),
            Popup(kBlendModeId, "Blend Mode", "RGB Independent|RGB Combined", kRGBCombined),
            Popup(kBlendOrderId, "Blend Order", "Incoming on Top|Outgoing on Top", kIncomingOnTop),
        };
        return kivrows::ParamTableBuilder(CatalogueRowOf(kDifferenceWipeFilterId).effectName, false)
            .Add(animation.data(), animation.size())
            .Add(own)
            .Build();
    }();
    return kTable;
}

void BlendWipeFilter::AddHandles(EventExtra* event, void* overlay) {
    TransitionFilter::AddHandles(event, overlay);
    // The cast is unchecked: a non-null overlay has to be a ContainerOverlay.
    if (overlay)
        static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kSlider, kMixBackSlopeId, 0xFF2020E6u, -15.0f}});
}

int32_t BlendWipeFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    Host* host = GetCurrentHost();
    // The preview alone, drawn over the outgoing clip (never over whatever
    // the output held before).
    if (GetParamValue(kViewEaseCurveId) != 0 && !HostWantsStop()) {
        kivcolor::CopyFrame(host, *source, *output);
        // A false return falls through to the wipe, which then writes over the copied frame.
        if (fWipe.DrawEaseCurve(*output)) return 0;
    }
    if (HostWantsStop()) return kShellErrCancelled;
    const float p = ComputePercentDone() * 0.01f;
    // At 25 percent done the limit is 63.75. Incoming on top uses it as it is, while outgoing on
    // top takes 255 - 63.75 = 191.25, so its tolerance shrinks as the wipe advances.
    const float limit = p * 255.0f;
    const RevealScope scope{*this};
    XGWorld& reveal = ObtainRevealOrClear(*source);
    // A slider value of 50 gives 0.5; 0 gives 0.001, so the slope stays above zero.
    const float slope = std::max(float(GetFloat(kMixBackSlopeId) * 0.01f), 0.001f);
    const bool combined = GetParamValue(kBlendModeId) == kRGBCombined;
    // The clip on top limited against the other one, read and written in
    // one pass.
    if (GetParamValue(kBlendOrderId) == kOutgoingOnTop)
        LimitLayers(host, reveal, *source, *output, 255.0f - limit, slope, combined);
    else
        LimitLayers(host, *source, reveal, *output, limit, slope, combined);
    return ShellStatus();
}

void BlendWipeFilter::LimitLayers(Host* host, const XGWorld& against, const XGWorld& top, XGWorld& output,
                                  float tolerance, float slope, bool combined) {
    const bool oneSize = against.GetWidth() == top.GetWidth() && against.GetHeight() == top.GetHeight() &&
                         against.GetWidth() == output.GetWidth() && against.GetHeight() == output.GetHeight();
    // The negated comparison also sends a NaN tolerance to MixPixMaps, along with the zero reached
    // at the start with incoming on top or at the end with outgoing on top.
    if (!oneSize || !(tolerance >= 1e-5f) || !against.HasPixels() || !top.HasPixels()) {
        MixPixMaps(against, top, output, tolerance, slope, combined, host);
        return;
    }
    // The rows do not depend on each other: the row runner's slices keep
    // every thread busy to the end of the pass, where fixed bands would
    // wait for the slowest one.
    int32_t tol = 0, lim = 1;
    LimitedDifferenceBounds(tolerance, slope, combined, tol, lim);
    const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
    const uint8_t* topBase = reinterpret_cast<const uint8_t*>(top.GetRow(0).row);
    // The step counts bytes, hence the uint8_t base. Row y of top is found by hand because RunRows
    // walks only against and output; the equal sizes checked above keep y and width within top.
    const ptrdiff_t topStep = top.GetRow(0).step;
    RunRows(host, against, output, [&](const Pixel* in, Pixel* out, int32_t width, int32_t y) {
        LimitRowOn(path, in, reinterpret_cast<const Pixel*>(topBase + topStep * y), out, width, tol, lim, combined);
    });
}

KIV_REGISTER_EFFECT(BlendWipeFilter, kDifferenceWipeFilterId);

}  // namespace BlendWipeFilterNS
KIV_END_DEPTH
