/*
 * Connects the glow's controls to GlowRenderer. The tables define the parameters, and for each
 * frame Render builds a renderer that reads them from the key frame and writes the glow to the
 * output; MixWithOriginal is a separate step for blending the input back in. On the panel side,
 * BuildControls puts two popups under supervision, and HandleUserChangedSupervisorParameter reads
 * the same two to enable or disable the controls that depend on them.
 */
#include "effects/stylize/Glow.h"

#include <cmath>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/distort/DistortFrame.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace GlowFilterNS {

namespace {

using namespace kivglow;

// Popup values are zero-based item positions that the renderer compares and switches on, so the
// order of the items matters. For "Glow Operation" the default 1 is "Add", which MapGlowOperation
// keeps as 1, while item 3, "Multiply", becomes transfer mode 5; an item past the fifteenth would
// fall back to 0.
const kivparams::ParamDecl kGlowParams[] = {
    kivparams::Popup(kBasedOnId, "Glow Based On", "Alpha Channel|Color Channels|Lightness|Brightness|Red|Green|Blue",
                     kColorChannels),
    kivdistort::SliderVariant(kThresholdId, "Glow Threshold", {0, 100}, {0, 100}, 60.0f, 1),
    kivparams::Slider(kBoostId, "Glow Boost", {1, 10000}, {1, 1000}, 100.0f, 1),
    kivparams::Slider(kRadiusId, "Glow Radius", {0, 1000}, {0, 300}, 5.0f, 1),
    kivparams::Slider(kAspectId, "Glow Aspect", {-1000, 1000}, {-1000, 1000}, 0.0f, 1),
    kivparams::Slider(kIntensityId, "Glow Intensity", {0, 255}, {0, 20}, 1.0f, 2),
    kivparams::Popup(kCompositeId, "Composite Glow", "On Top|Behind|None", kOnTop),
    kivparams::Popup(kOperationId, "Glow Operation",
                     "Normal|Add|Subtract|Multiply|Difference|AND [Obsolete]|OR [Obsolete]|XOR [Obsolete]|Lighter|"
                     "Darker|Min|Max|Screen|Hard Light|Overlay",
                     1),
    kivparams::Slider(kOperationMixId, "Operation Mix", {0, 100}, {0, 100}, 100.0f, 1),
    kivparams::Popup(kColorsId, "Glow Colors", "Original Colors|A & B Colors", 0),
    kivparams::Popup(kLoopingId, "Color Looping",
                     "Sawtooth A->B|Sawtooth B->A|Triangle A->B->A|Triangle B->A->B", 2),
    kivparams::Slider(kLoopsId, "Color Loops", {1, 127}, {1, 30}, 1.0f, 2),
    kivparams::Angle(kPhaseId, "Color Phase", 0.0f),
    kivdistort::SliderVariant(kMidpointId, "A & B Midpoint", {0, 100}, {0, 100}, 50.0f, 1),
    kivparams::Colour(kColorAId, "Color A", 0xFFFFFFFFu),
    kivparams::Colour(kColorBId, "Color B", 0xFF000000u),
};

const kivparams::ParamDecl kAfterMix[] = {
    kivparams::Popup(kApplyChooserId, "Apply PixelChooser",
                     "Initial Boost|Blur|Fade Intensity|Normalize Intensity|Blend", kInitialBoost),
};

// Positions match the names given to Reactor: 0 fills the "Unused" place, then threshold, then
// intensity. The count of 3 is repeated there and in GetReactorTargets, so a new target changes
// all of them.
const int32_t kTargets[] = {0, kThresholdId, kIntensityId};

const int32_t kCompactView[] = {kBasedOnId, kThresholdId, kBoostId,  kRadiusId,   kAspectId,   kIntensityId,
                                kCompositeId, kOperationId, kOperationMixId, kColorsId, kLoopingId, kLoopsId,
                                kPhaseId,   kMidpointId,  kColorAId,  kColorBId,   kMixWithOriginalId, -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    // GetOutFlags repeats this value, so the two have to change together.
    t.outFlags = 0x100004;
    t.compare = true;
    t.clearsOutput = false;
    return t;
}

}  // namespace

GlowFilter::GlowFilter() : KIVStylizeFilter(CatalogueRowOf(kGlowFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& GlowFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kGlowFilterId).effectName, true)
            .Add(kGlowParams)
            .Mix("Blend with Original")
            .Add(kAfterMix)
            .Tracker()
            .Chooser(kivrows::ChooserRows::kPlain)
            .Reactor("Unused|Glow Threshold|Glow Intensity", 3, false)
            .Describe(kChannelViewId, ChoiceDescription(0, kKindCheckbox))
            .Describe(0x840021, SliderDescription(-100, 100, 0, 10, 1))
            .Build();
    return kTable;
}

const int32_t* GlowFilter::GetCompactViewParamIds() { return kCompactView; }

const int32_t* GlowFilter::GetReactorTargets(int32_t& count) {
    count = 3;
    return kTargets;
}

uint32_t GlowFilter::GetOutFlags() { return SupportsAudioReactor::FilterOutFlags(0x100004u, IsPremiereHost()); }

void GlowFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kThresholdId, 0xFFE62020u, 15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kBoostId, 0xFF20C020u, -15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kRadiusId, 0xFF2020E6u, 45.0f, -1, kFrameCentre);
    c.AddSliderHandle(kIntensityId, 0xFFE6E620u, -45.0f, -1, kFrameCentre);
}

void GlowFilter::BuildControls() {
    KIVStylizeFilter::BuildControls();
    SuperviseParam(kColorsId);
    SuperviseParam(kOperationId);
}

int32_t GlowFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    // PrepareParamUpdate is tried only when the suite is missing; if it then returns non-zero, the
    // enabling below is skipped and the base's result is passed on.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return result;
    // With the original colours the renderer thresholds each colour channel by itself, so the
    // settings in this list have no effect on the glow.
    const bool ab = GetPopup(kColorsId) != 0;
    for (int32_t id : {kBasedOnId, kLoopingId, kLoopsId, kPhaseId, kMidpointId, kColorAId, kColorBId})
        SetParamEnabled(id, nullptr, ab, false);
    // Item 0 maps to transfer mode 0, for which the renderer creates no compositor, and the mix
    // amount is used only there.
    SetParamEnabled(kOperationMixId, nullptr, GetPopup(kOperationId) != 0, false);
    return result;
}

int32_t GlowFilter::Render(EffectFrame& frame) {
    GlowRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, GetChooserMixMap());
    renderer.Render();
    return 0;
}

void GlowFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    // The "Blend" item sets none of the renderer's chooser flags, so for it the map acts here and
    // not inside the glow.
    MixThroughChooserItem(source, output, kApplyChooserId, kBlend);
}

KIV_REGISTER_EFFECT(GlowFilter, kGlowFilterId);

}  // namespace GlowFilterNS
KIV_END_DEPTH
