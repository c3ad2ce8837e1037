/*
 * Turns the snow controls and the host's clock into one SnowParams record per frame, which
 * SnowRenderer then draws. Render sets xRatio first, because both ComputeSnowMotion and
 * ReadSnowValues scale by it; the first fills the time fields and the second the rest. The
 * parameter table, popup items, handles and shutter supervision share the ids from SnowRenderer.h,
 * and the motion blur control is borrowed from the Rain effect. No state is kept between frames:
 * position and phase are summed again from the animated values each time.
 */
#include "effects/particle/Snow.h"

#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/AERecords.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/light/LightEffectSupport.h"
#include "effects/particle/ParticleFrame.h"
#include "effects/particle/Rain.h"
#include "helpers/ParticleGeometry.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace SnowFilterNS {

namespace {

using namespace kivparams;

// Two pi rounded to float precision, though held in a double; a more exact value would shift the
// sway phase slightly.
constexpr double kTwoPi = 6.2831855;

// "Angular Offset": an angle of at most 99.9975 turns, shown over one turn
// either way.
ParamDecl AngularOffset() {
    ParamDecl d = Angle(kAngularOffsetId, "Angular Offset", 180, kRowStatic);
    d.row.count = 2;
    d.description = InitRangedSliderDescription(-35999, 35999, -360, 360, 180, kKindAngle, 0);
    return d;
}

// The list is handed out as a bare pointer, so the closing -1 is what marks its end.
const int32_t kCompactView[] = {kAmountId,      kSpeedId,     kAngularOffsetId, kAmplitudeId,
                                kFrequencyId,   kFlakeSizeId, kPerspectiveId,   kSourceDepthId,
                                kOpacityId,     kMotionBlurId, kShutterAngleId, kSeedId,
                                -1};

}  // namespace

bool ComputeSnowMotion(FilterShell& shell, KeyFrame& values, SnowParams& p) {
    const InData* in = shell.GetInData();
    ShutterInput input;
    if (in) input = ShutterInput{in->currentTime, in->timeStep, in->timeScale, 0};
    ShutterTiming T;
    ComputeShutterTiming(T, input, shell.GetLocalTimeStep(true));
    // d / s is the length of a frame in seconds, so a zero in either leaves nothing to compute and
    // p is not touched.
    const double d = T.duration, s = T.timeScale, x = p.xRatio;
    if (d == 0 || s == 0) return false;
    double f = 0;
    // f is the part of the frame during which the shutter is open. An own angle is divided by 360,
    // so 180 degrees gives 0.5.
    switch (values.GetInt(kMotionBlurId)) {
        case RainFilterNS::kBlurOff: break;
        case RainFilterNS::kBlurHost: f = T.shutter; break;
        default: f = double(values.GetFloat(kShutterAngleId) * 0.0027777778f); break;
    }
    // A shutter angle of 0 also lands here as no blur, and each flake is then drawn as one disc.
    p.motionBlur = f != 0;
    // A speed of 1 is 256 full-size pixels a second: at 25 frames a second, xRatio 1 and f 0.5 the
    // streak is 256 x 0.04 x 0.5 = 5.12 pixels.
    p.streakLength = p.motionBlur ? float(double(values.GetFloat(kSpeedId)) * 256 * (d * x * f / s)) : 0.0f;
    p.phaseStep = p.motionBlur ? float(double(values.GetFloat(kFrequencyId)) * (d * kTwoPi * f / s)) : 0.0f;
    // Speed and frequency may be animated, so they are summed over the frames. Multiplying the
    // current value by the time would make all flakes jump whenever a value changes.
    const float S1 = RainFilterNS::SumOverFrames(shell, kSpeedId, T.currentTime, T.duration);
    const float S2 = RainFilterNS::SumOverFrames(shell, kFrequencyId, T.currentTime, T.duration);
    // The divisors treat the sums as 65536ths of the slider values: 65536 / 256 leaves the same
    // 256 pixels a second that streakLength uses, so fall and streak agree.
    p.fallDistance = float(d * double(S1) * x / (s * 256));
    p.phase = float(d * kTwoPi * double(S2) / (s * 65536));
    return true;
}

SnowFilter::SnowFilter() : KIVStylizeFilter(CatalogueRowOf(kSnowFilterId), [] {
        kivstylize::StylizeTraits t = kivparticle::ParticleTraits(6, 0x1000, nullptr);
        // Render fills the output itself, starting from the source picture, and so does not count
        // on a cleared one.
        t.clearsOutput = false;
        t.acceptsVersion1Data = false;
        return t;
    }()) {
    DescribeClassOnce();
}

const EffectParamTable& SnowFilter::GetEffectTable() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const EffectParamTable kTable = [] {
        const ParamDecl own[] = {
            Slider(kAmountId, "Snow Amount", {0, 32000}, {0, 5000}, 300, 1),
            Slider(kSpeedId, "Snow Speed", {-30, 30}, {-5, 5}, 1, 3),
            AngularOffset(),
            Slider(kAmplitudeId, "Amplitude", {0, 50}, {0, 10}, 2, 2),
            Slider(kFrequencyId, "Frequency", {0, 50}, {0, 10}, 1, 2),
            Slider(kFlakeSizeId, "Flake Size", {0, 50}, {0, 10}, 2, 2),
            Slider(kPerspectiveId, "Perspective", {0, 500}, {0, 200}, 33.3f, 1),
            kivlight::PercentSlider(kSourceDepthId, "Source Depth", {0, 1}, {0, 1}, 1, 1),
            kivlight::PercentSlider(kOpacityId, "Opacity", {0, 1}, {0, 1}, 0.5f, 1),
            RainFilterNS::MotionBlurRow(),
            Slider(kShutterAngleId, "Shutter Angle", {0, 360}, {0, 360}, 180, 1),
            Slider(kSeedId, "Random Seed", {0, 32000}, {0, 32000}, 0, 1),
        };
        kivstylize::TableBuilder b(CatalogueRowOf(kSnowFilterId).effectName, false);
        b.Add(own);
        return b.Tracker().Chooser(kivrows::ChooserRows::kPlain).Build();
    }();
    return kTable;
}

const int32_t* SnowFilter::GetCompactViewParamIds() { return kCompactView; }

bool SnowFilter::DescribeParams(ParamDescriptionTable& table) {
    RainFilterNS::DescribeMotionBlurDefault(table);
    return KIVStylizeFilter::DescribeParams(table);
}

void SnowFilter::BuildControls() {
    KIVStylizeFilter::BuildControls();
    // These items must stay in step with the kBlurOff and kBlurHost cases in ComputeSnowMotion,
    // where any other value means the effect's own shutter angle.
    SetPopupItems(kMotionBlurId, RainFilterNS::MotionBlurItems());
}

void SnowFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    // The cast is unchecked: a non-null overlay has to be a ContainerOverlay.
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kAmountId, 0xFFE62020u, 15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kSpeedId, 0xFF20C020u, -15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kFlakeSizeId, 0xFF2020E6u, 45.0f, -1, kFrameCentre);
    c.AddSliderHandle(kPerspectiveId, 0xFFE6E620u, -45.0f, -1, kFrameCentre);
}

int32_t SnowFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    // If the suite is absent and cannot be prepared, the shutter angle row is left as it is and
    // the call still reports success.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    RainFilterNS::SuperviseShutterAngle(*this);
    return 0;
}

int32_t SnowFilter::Render(EffectFrame& frame) {
    SnowParams p;
    p.xRatio = GetDownsampleX();
    // Without key frame values or usable timing the picture passes through unchanged. The null
    // test has to come first, since the call dereferences keyFrame.
    if (!frame.keyFrame || !ComputeSnowMotion(*this, *frame.keyFrame, p)) {
        frame.source.CopyTo(frame.output);
        return 0;
    }
    ReadSnowValues(*frame.keyFrame, frame.output.GetWidth(), GetQuality() == 2, p);
    SnowRenderer(frame.host, frame.source, frame.output, p).Render();
    return 0;
}

KIV_REGISTER_EFFECT(SnowFilter, kSnowFilterId);

}  // namespace SnowFilterNS
KIV_END_DEPTH
