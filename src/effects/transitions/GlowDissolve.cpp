/*
 * Dissolves between clips while laying a glow over the layers the base class hands in. The base
 * class FilterDissolve calls ApplyLayerFilter with a layer and an amount; the method draws the
 * glow at full strength and then mixes the original back according to that amount. The other
 * methods supply the parameter rows and defaults for that glow and grey out rows that the chosen
 * colour source or operation does not use.
 */
#include "effects/transitions/GlowDissolve.h"

#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/distort/DistortFrame.h"
#include "effects/edges/EdgeEffect.h"
#include "effects/stylize/GlowRenderer.h"
#include "params/FrameworkIds.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace GlowDissolveFilterNS {

using namespace kivglow;

GlowDissolveFilter::GlowDissolveFilter() : FilterDissolve(CatalogueRowOf(kGlowDissolveFilterId), 0x40) {
    DescribeClassOnce();
}

const EffectParamTable& GlowDissolveFilter::GetEffectTable() {
    using namespace kivparams;
    kivtrans::FilterDissolveLayout layout;
    layout.ease = 20.0f;
    layout.filterImage = kivtrans::kFilterDissolve;
    layout.delay = -50.0f;
    layout.acceleration = 150.0f;
    layout.extras = kivtrans::FilterDissolveLayout::kGroupOnly;
    // Built on the first call only, so the layout filled in above takes effect that one time;
    // later calls return the same table.
    static const EffectParamTable kTable = kivtrans::FilterDissolveTable(
        kGlowDissolveFilterId,
        {kivdistort::SliderVariant(kThresholdId, "Glow Threshold", {0, 100}, {0, 100}, 60.0f, 1),
         Slider(kBoostId, "Glow Boost", {1, 10000}, {1, 1000}, 100, 1),
         Slider(kRadiusId, "Glow Radius", {0, 1000}, {0, 300}, 5, 1),
         Slider(kAspectId, "Glow Aspect", {-1000, 1000}, {-1000, 1000}, 0, 1),
         Slider(kIntensityId, "Glow Intensity", {0, 255}, {0, 20}, 1, 2),
         Popup(kCompositeId, "Composite Glow", "On Top|Behind|None", kOnTop),
         Popup(kOperationId, "Glow Operation",
               "Normal|Add|Subtract|Multiply|Difference|AND [Obsolete]|OR [Obsolete]|XOR [Obsolete]|Lighter|"
               "Darker|Min|Max|Screen|Hard Light|Overlay",
               1),
         Slider(kOperationMixId, "Operation Mix", {0, 100}, {0, 100}, 100, 1)},
        {Popup(kColorsId, "Glow Colors", "Original Colors|A & B Colors", 0),
         Popup(kBasedOnId, "Glow Based On", "Alpha Channel|Color Channels|Lightness|Brightness|Red|Green|Blue",
               kColorChannels),
         Popup(kLoopingId, "Color Looping", "Sawtooth A->B|Sawtooth B->A|Triangle A->B->A|Triangle B->A->B", 2),
         Slider(kLoopsId, "Color Loops", {1, 127}, {1, 30}, 1, 2), kivedges::CycleAngle(kPhaseId, "Color Phase", 0.0f),
         kivdistort::SliderVariant(kMidpointId, "A & B Midpoint", {0, 100}, {0, 100}, 50.0f, 1),
         Colour(kColorAId, "Color A", 0xFFFFFFFFu), Colour(kColorBId, "Color B", 0xFF000000u),
         Slider(kMixWithOriginalId, "Mix with Original", {0, 100}, {0, 100}, 0, 1)},
        layout);
    return kTable;
}

const int32_t* GlowDissolveFilter::GetCompactViewParamIds() { return kivtrans::PlainDissolveViewIds(); }

bool GlowDissolveFilter::DescribeParams(ParamDescriptionTable& table) {
    // The glow's chooser treatment has no row: 4, none.
    DescribeIfAbsent(table, uint32_t(kApplyChooserId), InitPopupDescription(kBlend, kKindPopup, 0));
    return FilterDissolve::DescribeParams(table);
}

void GlowDissolveFilter::BuildControls() {
    FilterDissolve::BuildControls();
    // Marks both popups as supervised after the base class has built the controls, so that a
    // change to either one reaches HandleUserChangedSupervisorParameter and updates the rows that
    // depend on it.
    SuperviseParam(kColorsId);
    SuperviseParam(kOperationId);
}

int32_t GlowDissolveFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = FilterDissolve::HandleUserChangedSupervisorParameter();
    // A nonzero result from the base class is passed on, and the glow rows keep their present
    // state.
    if (result != 0) return result;
    // With "Original Colors" the glow follows the colour channels.
    const bool ab = GetPopup(kColorsId) != 0;
    for (int32_t id : {kBasedOnId, kLoopingId, kLoopsId, kPhaseId, kMidpointId, kColorAId, kColorBId})
        SetParamEnabled(id, "", ab, true);
    // Item 0 is "Normal", for which the mix row is greyed out; the default item 1, "Add", leaves
    // it live.
    SetParamEnabled(kOperationMixId, "", GetPopup(kOperationId) != 0, true);
    return 0;
}

// Returns true when the work must stop and false when the layer is done. The acceleration reshapes
// the amount first, and the share of the original is derived from the reshaped value.
bool GlowDissolveFilter::ApplyLayerFilter(const LayerPass& pass, XGWorld& in, XGWorld& out) {
    Host* host = GetCurrentHost();
    const float a = fWipe.ApplyFilterAcceleration(pass.amount, 1.0f);
    if (ApplyPixelChooser(host, in, out, false)) return true;
    // The glow is drawn at full strength; the amount weighs it against the
    // unglowed layer.
    const float keep = KeepOfOriginal(a);
    // With practically all of the original kept, the glow would not show, so the costly render is
    // skipped. The copy is still required, since FiltersEveryPixel promises that the whole of out
    // is written.
    if (keep > 0.9999f) {
        kivcolor::CopyFrame(host, in, out);
        return false;
    }
    GlowRenderer(host, GetKeyFrame(), &in, &out, GetChooserMixMap()).Render();
    // Must follow the render, because it blends the unglowed input into what the renderer left in
    // out.
    MixBackOriginal(in, out, keep, GetParamValue(kApplyChooserId) == kBlend);
    return ShellStatus() != 0;
}

KIV_REGISTER_EFFECT(GlowDissolveFilter, kGlowDissolveFilterId);

}  // namespace GlowDissolveFilterNS
KIV_END_DEPTH
