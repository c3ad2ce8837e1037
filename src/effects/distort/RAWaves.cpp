/*
 * Puts two effects on top of the Water Waves renderer, using one set of helpers that take a
 * settings record. The chosen record fills the parameter table, both for the controls this code
 * adds and for the wave settings that are only described. When a frame is rendered, a
 * WaterWavesRenderer is built for that call from the frame's key frame, the filter's chooser map
 * and the time in seconds. The two filter classes therefore differ in their id, settings record,
 * tracker items and handle angle, while the wave mathematics stays in the renderer.
 */
#include "effects/distort/RAWaves.h"

#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH

namespace {

using namespace WaterWavesFilterNS;

// The settings in which the two effects differ.
struct RAWaveSettings {
    // The records below are filled by position, so a reordered or inserted field silently shifts
    // every later value.
    float speedSliderMin, speedSliderMax, speed, direction;
    float waves, wavesSliderMax, amplitude, amplitudeSliderMax, spread, wavelength, wavelengthSliderMin,
        wavelengthSliderMax, wavelengthSpread, wavelengthSpreadSliderMax;
};

// Read in field order: speed 2 at direction 0, then 5 waves of amplitude 100 with spread 66 and
// wavelength 40.
constexpr RAWaveSettings kSwells{-500, 500, 2, 0, 5, 10, 100, 100, 66, 40, 5, 100, 50, 90};
constexpr RAWaveSettings kRipples{-1000, 1000, 15, 81, 3, 10, 40, 100, 30, 14, 5, 100, 55.9f, 90};

// A Slider's first pair is the range of accepted values and its second the range the slider
// covers: swells show -500 to 500 for speed but accept -1000 to 10000. SliderDescription takes the
// same five numbers flat, with the default last.
EffectParamTable RATable(int32_t filterId, const RAWaveSettings& s) {
    const kivparams::ParamDecl own[] = {
        kivparams::Slider(kSpeedId, "Speed of Waves", {-1000, 10000}, {s.speedSliderMin, s.speedSliderMax}, s.speed, 1),
        kivdistort::Angle(kDirectionId, "Average Direction", s.direction),
        kivparams::Popup(kEdgeId, "Edge Treatment", "Repeat|Reflect|Transparent", 0),
        kivparams::Slider(kSeedId, "Random Seed", {0, 32767}, {0, 200}, 1.0f, 0),
        kivdistort::Undistort(),
    };
    return kivdistort::DistortTableBuilder(CatalogueRowOf(filterId).effectName)
        .Add(own)
        .Tracker()
        .Chooser(false)
        .Describe(kWaveCountId, SliderDescription(0, 100, 1, s.wavesSliderMax, s.waves))
        .Describe(kAmplitudeId, SliderDescription(-10000, 10000, 0, s.amplitudeSliderMax, s.amplitude))
        .Describe(kDirectionSpreadId, InitPointDescription(-35999, 35999, -360, 360, s.spread, kKindAngle, -1, 0, 0))
        .Describe(kWavelengthId,
                  SliderDescription(2, 1000, s.wavelengthSliderMin, s.wavelengthSliderMax, s.wavelength))
        .Describe(kWavelengthSpreadId, SliderDescription(0, 1000, 0, s.wavelengthSpreadSliderMax, s.wavelengthSpread))
        .Describe(kReflectionsId, SliderDescription(0, 100, 0, 100, 0, kivdistort::kKindSliderVariant))
        .Describe(kAlphaFromWaveId, InitPopupDescription(0, kKindCheckbox, 1))
        .Describe(kLightOnlyId, InitPopupDescription(0, kKindCheckbox, 1))
        .Describe(kSpotIntensityId, SliderDescription(0, 2000, 0, 300, 0))
        .Build();
}

// The count has to match the number of names between the bars in items. The time-varying flag is
// needed because the waves move from frame to frame even while the settings stay constant.
kivdistort::DistortTraits RATraits(const char* items, int32_t count) {
    kivdistort::DistortTraits t;
    t.outFlags = kivdistort::kOutFlagTimeVarying;
    t.tracker.items = items;
    t.tracker.count = count;  // only "PixelChooser" drives a point
    return t;
}

// The direction's dial and the speed's oval (its knob at speedAngle).
void AddRAHandles(ContainerOverlay& c, float speedAngle) {
    c.AddRotationHandle(kDirectionId, 0.0f, kivdistort::kHandleRed, 0, kivdistort::kNoAnchor);
    c.AddSliderHandle(kSpeedId, kivdistort::kHandleBlue, speedAngle, kivdistort::kNoAnchor, kFrameCentre);
}

void RenderRA(KIVDistortFilter& filter, EffectFrame& frame, ChannelProcessMap* map) {
    WaterWavesRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, map,
                                FrameSeconds(filter));
    renderer.Render();
}

}  // namespace

namespace RAReziZorudFilterNS {

RAReziZorudFilter::RAReziZorudFilter()
    : KIVDistortFilter(CatalogueRowOf(kRAReziZorudFilterId),
                       RATraits("None|PixelChooser|RAReziZorud From|RAReziZorud To", 4)) {
    DescribeClassOnce();
}

const EffectParamTable& RAReziZorudFilter::GetEffectTable() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const EffectParamTable kTable = RATable(kRAReziZorudFilterId, kSwells);
    return kTable;
}

int32_t RAReziZorudFilter::Render(EffectFrame& frame) {
    RenderRA(*this, frame, ChooserMap());
    return 0;
}

void RAReziZorudFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay) AddRAHandles(*static_cast<ContainerOverlay*>(overlay), 15.0f);
}

KIV_REGISTER_EFFECT(RAReziZorudFilter, kRAReziZorudFilterId);

}  // namespace RAReziZorudFilterNS

namespace RAZidevedFilterNS {

RAZidevedFilter::RAZidevedFilter()
    : KIVDistortFilter(CatalogueRowOf(kRAZidevedFilterId), RATraits("None|PixelChooser", 2)) {
    DescribeClassOnce();
}

const EffectParamTable& RAZidevedFilter::GetEffectTable() {
    static const EffectParamTable kTable = RATable(kRAZidevedFilterId, kRipples);
    return kTable;
}

int32_t RAZidevedFilter::Render(EffectFrame& frame) {
    RenderRA(*this, frame, ChooserMap());
    return 0;
}

void RAZidevedFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay) AddRAHandles(*static_cast<ContainerOverlay*>(overlay), 0.0f);
}

KIV_REGISTER_EFFECT(RAZidevedFilter, kRAZidevedFilterId);

}  // namespace RAZidevedFilterNS

KIV_END_DEPTH
