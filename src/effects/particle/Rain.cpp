/*
 * Defines the rain effect: its parameter table, its controls and overlay handles, and its render
 * entry. The parameters are nine rows of its own followed by motion blur, shutter angle and seed.
 * The motion blur popup depends on the host, so its list and default are adjusted after the table
 * row is made, and its value decides whether the shutter angle is enabled. Rendering gathers
 * everything into one RainParams and hands it to RainRenderer.
 */
#include "effects/particle/Rain.h"

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/light/LightEffectSupport.h"
#include "effects/particle/ParticleFrame.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace RainFilterNS {

namespace {

using namespace kivparams;

const ParamDecl kOwnParams[] = {
    Slider(kAmountId, "Rain Amount", {0, 32000}, {0, 5000}, 300, 1),
    Slider(kSpeedId, "Rain Speed", {0.025f, 10}, {0.025f, 2}, 1, 3),
    Slider(kAngleId, "Rain Angle", {-60, 60}, {-60, 60}, 10, 1),
    Slider(kSpreadId, "Angular Spread", {0, 100}, {0, 100}, 10, 1),
    Slider(kSizeId, "Drop Size", {0, 30}, {0, 10}, 2, 2),
    Colour(kColorId, "Color", 0xFFC8DCFFu),
    kivlight::PercentSlider(kOpacityId, "Opacity", {0, 1}, {0, 1}, 0.2f, 1),
    Slider(kPerspectiveId, "Perspective", {0, 500}, {0, 200}, 10, 1),
    kivlight::PercentSlider(kSourceDepthId, "Source Depth", {0, 1}, {0, 1}, 1, 1),
};

// The list is handed out as a bare pointer, so the closing -1 marks its end and must stay last.
const int32_t kCompactView[] = {kAmountId,      kSpeedId,       kAngleId,        kSpreadId,
                                kSizeId,        kColorId,       kOpacityId,      kPerspectiveId,
                                kSourceDepthId, kMotionBlurId,  kShutterAngleId, kSeedId,
                                -1};

}  // namespace

const char* MotionBlurItems() { return IsAfterEffectsHost() ? "On|Off|Use Host Settings" : "On|Off"; }

ParamDecl MotionBlurRow() {
    // The table row carries "On|Off"; the built control gets the host's list
    // and the description the host's default.
    return Popup(kMotionBlurId, "Motion Blur", "On|Off", kBlurOff);
}

// Replaces the popup's description so that After Effects starts on the host's setting and other
// hosts start with blur off.
void DescribeMotionBlurDefault(ParamDescriptionTable& table) {
    table.GetDescription(kMotionBlurId) =
        InitPopupDescription(IsAfterEffectsHost() ? kBlurHost : kBlurOff, kKindPopup, 1);
}

// The angle is enabled for "On" alone; "Use Host Settings" disables it just as "Off" does.
void SuperviseShutterAngle(FilterShell& shell) {
    if (shell.GetPopup(kMotionBlurId) != kBlurOn) shell.DisableParam(kShutterAngleId, false);
    else shell.SetParamEnabled(kShutterAngleId, "Shutter Angle", true, false);
}

// The base class needs its traits complete at construction, so a lambda called on the spot adjusts
// two of them first.
RainFilter::RainFilter() : KIVStylizeFilter(CatalogueRowOf(kRainFilterId), [] {
        kivstylize::StylizeTraits t = kivparticle::ParticleTraits(6, 0x1000, nullptr);
        t.clearsOutput = false;
        t.acceptsVersion1Data = false;
        return t;
    }()) {
    DescribeClassOnce();
}

const EffectParamTable& RainFilter::GetEffectTable() {
    // Built on the first call and shared by all instances afterwards; initialisation of a
    // function's static is thread-safe.
    static const EffectParamTable kTable = [] {
        const ParamDecl tail[] = {MotionBlurRow(), Slider(kShutterAngleId, "Shutter Angle", {0, 360}, {0, 360}, 180, 1),
                                  Slider(kSeedId, "Random Seed", {0, 32000}, {0, 32000}, 0, 0)};
        kivstylize::TableBuilder b(CatalogueRowOf(kRainFilterId).effectName, false);
        b.Add(kOwnParams).Add(tail);
        return b.Tracker().Chooser(kivrows::ChooserRows::kPlain).Build();
    }();
    return kTable;
}

const int32_t* RainFilter::GetCompactViewParamIds() { return kCompactView; }

bool RainFilter::DescribeParams(ParamDescriptionTable& table) {
    DescribeMotionBlurDefault(table);
    return KIVStylizeFilter::DescribeParams(table);
}

// The base call must come first: it builds the popup from the table's two-item row, and only then
// can its list be replaced.
void RainFilter::BuildControls() {
    KIVStylizeFilter::BuildControls();
    SetPopupItems(kMotionBlurId, MotionBlurItems());
}

void RainFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    // The cast is unchecked, so callers must pass a ContainerOverlay or null.
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kAmountId, 0xFFE62020u, 0.0f, -1, kFrameCentre);
    c.AddSliderHandle(kSpeedId, 0xFF20C020u, 30.0f, -1, kFrameCentre);
    c.AddSliderHandle(kAngleId, 0xFF2020E6u, -30.0f, -1, kFrameCentre);
}

int32_t RainFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    // Without the suite the update has to be prepared first. If that fails, the shutter angle is
    // left as it was and 0 is still returned, not an error.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    SuperviseShutterAngle(*this);
    return 0;
}

int32_t RainFilter::Render(EffectFrame& frame) {
    RainParams p;
    p.xRatio = GetDownsampleX();
    // The horizontal ratio is set beforehand because ComputeRainMotion receives p. The key frame
    // is tested before it is dereferenced; without one, or without a motion, the source is copied
    // unchanged and the call still succeeds.
    if (!frame.keyFrame || !ComputeRainMotion(*this, *frame.keyFrame, p)) {
        frame.source.CopyTo(frame.output);
        return 0;
    }
    // Fills the same p that already holds the ratio and the motion, so it has to run before the
    // renderer is built.
    ReadRainValues(*frame.keyFrame, p);
    RainRenderer(frame.host, frame.source, frame.output, p).Render();
    return 0;
}

KIV_REGISTER_EFFECT(RainFilter, kRainFilterId);

}  // namespace RainFilterNS
KIV_END_DEPTH
