/*
 * Implements the probe effects on one shared parameter table. Constructing either one describes
 * the parameters; at render time the frame asks LeavesAlpha and calls Render, which reads its
 * values once and hands a per-pixel function to RunRows. The frame applies the mix, so Render
 * writes the unmixed result.
 */
#include "effects/framework/ProbeEffect.h"

#include <algorithm>

#include "effects/framework/ParamRowGroups.h"
#include "effects/framework/RowRunner.h"

KIV_BEGIN_DEPTH
namespace ProbeEffectNS {

// Both probe classes use this row, and so the same filter id and description table.
const CatalogueRow kProbeCatalogueRow = {
    0, 0, "ProbeEffectNS::ProbeEffect", kProbeEffectId, kProbeFilterId, "P", "KIV Test", "KIV Probe", false};

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kProbeModeId, "Mode", "Copy|Invert Red|Gain Green", kProbeInvertRed),
    kivparams::Slider(kProbeGainId, "Gain", {0, 400}, {0, 200}, 100.0f),
    kivparams::Checkbox(kProbeKeepAlphaId, "Keep Alpha", "On", true),
    kivparams::Point(kProbeCentreId, "Centre", 0.25f, 0.75f),
};

// Built on the first call and kept, so the returned reference stays valid for every instance.
const EffectParamTable& ProbeTable() {
    static const EffectParamTable kTable = kivrows::ParamTableBuilder(kProbeCatalogueRow.effectName)
                                               .Add(kOwnParams)
                                               .Mix("Mix with Original", kProbeMixId)
                                               .Tracker()
                                               .Chooser(kivrows::ChooserRows::kWithApply)
                                               .Build();
    return kTable;
}

}  // namespace

// Called from the constructor's body, where virtual calls already reach this class's
// GetEffectTable.
ProbeEffect::ProbeEffect() : KIVEffectFilter(kProbeCatalogueRow) { DescribeClassOnce(); }

const EffectParamTable& ProbeEffect::GetEffectTable() { return ProbeTable(); }

// Must agree with Render, which leaves alpha alone exactly when this box is on.
bool ProbeEffect::LeavesAlpha(const EffectFrame& frame) { return frame.Checkbox(kProbeKeepAlphaId); }

int32_t ProbeEffect::Render(EffectFrame& frame) {
    ++renders;
    const int32_t mode = frame.Int(kProbeModeId);
    const float gain = frame.Float(kProbeGainId) * 0.01f;
    const bool keepAlpha = frame.Checkbox(kProbeKeepAlphaId);
    // Captures by value, as the function runs on several threads.
    RunRows(frame, [=](const Pixel* in, Pixel* out, int32_t width) {
        for (int32_t x = 0; x < width; ++x) {
            Pixel p = in[x];
            if (mode == kProbeInvertRed) p.r = Channel(kWhite - p.r);
            // Gain can reach 4, so green may pass white and needs the clamp.
            if (mode == kProbeGainGreen) p.g = ClampChannel(int32_t(float(p.g) * gain));
            if (!keepAlpha) p.a = Channel(kWhite);
            out[x] = p;
        }
    });
    return 0;
}

HooklessProbeEffect::HooklessProbeEffect() : KIVEffectFilter(kProbeCatalogueRow) { DescribeClassOnce(); }

const EffectParamTable& HooklessProbeEffect::GetEffectTable() { return ProbeTable(); }

KIV_REGISTER_EFFECT(ProbeEffect, kProbeFilterId);

}  // namespace ProbeEffectNS
KIV_END_DEPTH
