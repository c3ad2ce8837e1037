/*
 * Distorts pictures while they cross-fade, with the strength of the distortion following the
 * layer's progress through the transition. Both effects build a parameter table on first use,
 * enable or grey dependent rows when a popup changes, and do their drawing in ApplyLayerFilter,
 * which handles one layer per call. There the pass amount goes through the wipe's acceleration,
 * the result scales settings that are written back into the parameters, and a renderer then draws
 * the layer using the key frame. The scaling therefore has to come before the renderer is set up.
 * A returned true ends the work early.
 */
#include "effects/transitions/DistortionDissolves.h"

#include "XPlatform/Classes/PixWorld.h"
#include "effects/distort/DistortFrame.h"
#include "effects/distort/WaterWaves.h"
#include "effects/edges/EdgeEffect.h"
#include "effects/edges/SpotTurbulence.h"
#include "overlays/SpotShapeWidget.h"
#include "params/FrameworkIds.h"
#include "shell/AEHost.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- Water Waves Dissolve

namespace WaterWavesDissolveFilterNS {

using namespace WaterWavesFilterNS;

WaterWavesDissolveFilter::WaterWavesDissolveFilter()
    : FilterDissolve(CatalogueRowOf(kWaterWavesDissolveFilterId), 64) {
    DescribeClassOnce();
}

const EffectParamTable& WaterWavesDissolveFilter::GetEffectTable() {
    using namespace kivparams;
    // The table below is a function static, so this layout takes effect on the first call and
    // later calls return the same object. Nothing that differs between instances or frames may go
    // into it.
    kivtrans::FilterDissolveLayout layout;
    layout.ease = 30.0f;
    layout.filterImage = kivtrans::kFilterDissolve;
    layout.extras = kivtrans::FilterDissolveLayout::kGroupOnly;
    static const EffectParamTable kTable = kivtrans::FilterDissolveTable(
        kWaterWavesDissolveFilterId,
        {Slider(kWaveCountId, "Number of Waves", {0, 100}, {1, 100}, 5, 0),
         Slider(kAmplitudeId, "Amplitude", {-10000, 10000}, {-300, 300}, 30, 1),
         Slider(kSpeedId, "Speed of Waves", {-1000, 10000}, {-100, 100}, 20, 1),
         kivdistort::Angle(kDirectionId, "Average Direction", 45.0f),
         kivdistort::Angle(kDirectionSpreadId, "Direction Spread", 90.0f),
         Slider(kWavelengthId, "Average Wavelength", {2, 1000}, {2, 200}, 20, 1),
         Slider(kWavelengthSpreadId, "Wavelength Spread", {0, 1000}, {0, 250}, 45, 1),
         Popup(kEdgeId, "Edge Treatment", "Repeat|Reflect", 0),
         Popup(kViewTextureId, "View Texture", "Off|X Y Combined|X Y Independent", 0),
         kivdistort::Point(kSpotlightId, "Spotlight", 0.65f, 0.65f),
         Colour(kSpotColorId, "Spotlight Color", 0xFF96FFFFu),
         Slider(kSpotIntensityId, "Spotlight Intensity", {0, 2000}, {0, 300}, 100, 1),
         Popup(kSpotFocusId, "Spotlight Focus", "Hard Edge|Broad|Normal|Narrow|Laser|Manual", 2),
         Slider(kManualFocusId, "Manual Focus", {1, 500}, {1, 500}, 100, 1),
         Slider(kSpotWidthId, "Spotlight Width", {0, 400}, {0, 200}, 15, 1)},
        {Colour(kTopColorId, "Top Color", 0xFF000000u), Colour(kBottomColorId, "Bottom Color", 0xFF000000u),
         Colour(kLeftColorId, "Left Color", 0xFF00C000u), Colour(kRightColorId, "Right Color", 0xFF000000u),
         kivdistort::SliderVariant(kReflectionsId, "Reflections", {0, 100}, {0, 100}, 0.0f, 1),
         Slider(kSeedId, "Random Seed", {0, 32767}, {0, 200}, 1, 0), kivdistort::Undistort()},
        layout);
    return kTable;
}

const int32_t* WaterWavesDissolveFilter::GetCompactViewParamIds() { return kivtrans::PlainDissolveViewIds(); }

void WaterWavesDissolveFilter::BuildControls() {
    FilterDissolve::BuildControls();
    // The handler below derives the state of the manual focus row from this popup, so the popup
    // must be supervised for a change to reach it.
    SuperviseParam(kSpotFocusId);
}

// The base class goes first, and a nonzero result from it is passed on at once, leaving the focus
// row as it was. Popup items count from zero, so 5 is "Manual", the sixth entry; the other five
// grey the manual focus slider.
int32_t WaterWavesDissolveFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = FilterDissolve::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    SetParamEnabled(kManualFocusId, "", GetPopup(kSpotFocusId) == 5, true);
    return 0;
}

// The end shortcuts are taken while the texture is viewed; with the popup at "Off", its item 0,
// they are declined.
bool WaterWavesDissolveFilter::TakesEndShortcuts() { return GetParamValue(kViewTextureId) != 0; }

bool WaterWavesDissolveFilter::ApplyLayerFilter(const LayerPass& pass, XGWorld& in, XGWorld& out) {
    Host* host = GetCurrentHost();
    const bool texture = GetParamValue(kViewTextureId) != 0;
    // The texture is shown at full strength.
    const float a = texture ? 1.0f : fWipe.ApplyFilterAcceleration(pass.amount, 1.0f);
    // Amplitude and spotlight fade in together: with the defaults 30 and 100 and a = 0.5, the
    // layer is drawn with 15 and 50. The scaled values replace the parameters, so they must be set
    // before the renderer below takes the key frame.
    SetParamFloat(kAmplitudeId, GetFloat(kAmplitudeId) * a);
    SetParamFloat(kSpotIntensityId, GetFloat(kSpotIntensityId) * a);
    if (ApplyPixelChooser(host, in, out, false)) return true;
    // A nonzero shell status stops here, before the rendering is started, and is reported in the
    // same way as a chooser that has ended the layer.
    if (ShellStatus() != 0) return true;
    WaterWavesRenderer(host, GetKeyFrame(), &in, &out, GetChooserMixMap(), FrameSeconds(*this)).Render();
    // The texture of the first filtered layer ends the frame.
    return texture;
}

KIV_REGISTER_EFFECT(WaterWavesDissolveFilter, kWaterWavesDissolveFilterId);

}  // namespace WaterWavesDissolveFilterNS

// ---------------------------------------------------------------- Turbulent Dissolve

namespace TurbulentDissolveFilterNS {

using namespace SpotTurbulenceFilterNS;

TurbulentDissolveFilter::TurbulentDissolveFilter()
    : FilterDissolve(CatalogueRowOf(kTurbulentDissolveFilterId), 0x40) {
    DescribeClassOnce();
}

const EffectParamTable& TurbulentDissolveFilter::GetEffectTable() {
    using namespace kivparams;
    kivtrans::FilterDissolveLayout layout;
    layout.filterImage = kivtrans::kFilterDissolve;
    layout.extras = kivtrans::FilterDissolveLayout::kNoGroup;
    static const EffectParamTable kTable = kivtrans::FilterDissolveTable(
        kTurbulentDissolveFilterId,
        {Popup(kFilterAnimationId, "Filter Animation", "Amplitude|Vortex Size|Amplitude and Size", kAnimateAmplitude),
         Slider(kComplexityId, "Complexity", {0, 1000}, {1, 300}, 60, 0, kRowStatic),
         Slider(kAmplitudeId, "Distortion Amplitude", {0, 2000}, {0, 200}, 60, 1),
         Slider(kVortexSizeId, "Vortex Size", {0, 2000}, {0, 200}, 50, 1),
         kivedges::CycleAngle(kDirectionId, "Direction", 0.0f),
         Slider(kSpreadId, "Direction Spread", {0, 360}, {0, 360}, 45, 1),
         Slider(kSpeedId, "Speed", {0, 2000}, {0, 200}, 50, 1),
         Slider(kSeedId, "Random Seed", {0, 32000}, {1, 32000}, 1, 0),
         Checkbox(kIndependentSeedsId, "Independent Seeds", "", true),
         Checkbox(kReverseDirectionId, "Reverse Direction on Reveal", "", false)},
        {}, layout);
    return kTable;
}

const int32_t* TurbulentDissolveFilter::GetCompactViewParamIds() { return kivtrans::PlainDissolveViewIds(); }

// The spot settings get descriptions although the table has no rows for them, because the
// turbulence code shared with the spot effect still looks them up. They are added before the base
// class describes the rest.
bool TurbulentDissolveFilter::DescribeParams(ParamDescriptionTable& table) {
    // The turbulence covers the whole frame: the spot is "None" and not
    // inverted, without rows.
    DescribeIfAbsent(table, uint32_t(kInvertSpotId), InitPopupDescription(0, kKindCheckbox, 0));
    SpotShapeDefaults spot;
    spot.shape = kSpotNone;
    DescribeSpotShapeParams(table, spot);
    return FilterDissolve::DescribeParams(table);
}

void TurbulentDissolveFilter::BuildControls() {
    FilterDissolve::BuildControls();
    // Which layers are filtered decides whether the two incoming-layer checkboxes apply, so this
    // popup has to trigger the handler below.
    SuperviseParam(kFilterImageId);
}

int32_t TurbulentDissolveFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = FilterDissolve::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    // The seed and direction of the incoming layer mean nothing while only
    // the mix is swirled.
    const bool layers = GetPopup(kFilterImageId) != kivtrans::kFilterDissolve;
    SetParamEnabled(kIndependentSeedsId, "", layers, true);
    SetParamEnabled(kReverseDirectionId, "", layers, true);
    return 0;
}

void TurbulentDissolveFilter::BeginRender() {
    fBaseAmplitude = GetFloat(kAmplitudeId);
    fBaseVortexSize = GetFloat(kVortexSizeId);
}

bool TurbulentDissolveFilter::ApplyLayerFilter(const LayerPass& pass, XGWorld& in, XGWorld& out) {
    Host* host = GetCurrentHost();
    const float x = fWipe.ApplyFilterAcceleration(pass.amount, 1.0f);
    if (ApplyPixelChooser(host, in, out, false)) return true;
    // Role 1 is the incoming layer. Its seed moves on by one and its direction turns half a
    // circle, for example 45 to 225 degrees, so that its swirl differs from that of the outgoing
    // layer.
    if (pass.role == 1) {
        if (GetParamValue(kIndependentSeedsId) != 0) SetParamFloat(kSeedId, GetFloat(kSeedId) + 1.0f);
        if (GetParamValue(kReverseDirectionId) != 0) SetParamFloat(kDirectionId, GetFloat(kDirectionId) + 180.0f);
    }
    const int32_t animate = int32_t(GetParamValue(kFilterAnimationId));
    // A setting that the popup doesn't animate keeps its control value. At x = 0.5 with both
    // animated, the defaults 50 and 60 become 25 and 30.
    if (animate == kAnimateSize || animate == kAnimateBoth) SetParamFloat(kVortexSizeId, fBaseVortexSize * x);
    if (animate == kAnimateAmplitude || animate == kAnimateBoth) SetParamFloat(kAmplitudeId, fBaseAmplitude * x);

    KeyFrame* keyFrame = GetKeyFrame();
    SpotTurbulenceParams params = host ? SpotTurbulenceParams(*host) : SpotTurbulenceParams();
    // Read comes after the seed, direction, size and amplitude have been changed, so that it can
    // pick up this layer's values. Without a key frame the constructed parameters stand.
    if (keyFrame) params.Read(*keyFrame, out.GetWidth(), out.GetHeight());
    params.highQuality = GetQuality() == 2;
    // The test for a zero time scale guards the division; in that case timeSec keeps the value it
    // already had. A current time of 60 at scale 24 gives 2.5 seconds.
    if (const InData* data = GetInData(); data && data->timeScale != 0)
        params.timeSec = float(data->currentTime) / float(data->timeScale);
    params.chooserMap = GetChooserMixMap();
    SpotTurbulenceRenderer(host, keyFrame, in, out, params).Render();
    return ShellStatus() != 0;
}

KIV_REGISTER_EFFECT(TurbulentDissolveFilter, kTurbulentDissolveFilterId);

}  // namespace TurbulentDissolveFilterNS
KIV_END_DEPTH
