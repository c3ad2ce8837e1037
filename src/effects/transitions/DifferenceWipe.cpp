#include "effects/transitions/DifferenceWipe.h"

#include <algorithm>

#include "BackEnd/Blend/LimitedDifference.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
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
    if (overlay)
        static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kSlider, kMixBackSlopeId, 0xFF2020E6u, -15.0f}});
}

int32_t BlendWipeFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    Host* host = GetCurrentHost();
    // The preview alone, drawn over the outgoing clip (never over whatever
    // the output held before).
    if (GetParamValue(kViewEaseCurveId) != 0 && !HostWantsStop()) {
        kivcolor::CopyFrame(host, *source, *output);
        if (fWipe.DrawEaseCurve(*output)) return 0;
    }
    if (HostWantsStop()) return kShellErrCancelled;
    const float p = ComputePercentDone() * 0.01f;
    const float limit = p * 255.0f;
    const RevealScope scope{*this};
    XGWorld& reveal = ObtainRevealOrClear(*source);
    const float slope = std::max(float(GetFloat(kMixBackSlopeId) * 0.01f), 0.001f);
    const bool combined = GetParamValue(kBlendModeId) == kRGBCombined;
    // The clip on top limited against the other one, read and written in
    // one pass.
    if (GetParamValue(kBlendOrderId) == kOutgoingOnTop)
        MixPixMaps(reveal, *source, *output, 255.0f - limit, slope, combined, host);
    else
        MixPixMaps(*source, reveal, *output, limit, slope, combined, host);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(BlendWipeFilter, kDifferenceWipeFilterId);

}  // namespace BlendWipeFilterNS
KIV_END_DEPTH
