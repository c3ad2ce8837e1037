/*
 * Describes the controls of a particle effect and turns their values at one moment into the
 * parameters of ZoziZozuvRenderer. Render reads the key frame, sums the animated speed into a time
 * phase and runs the renderer, while MixWithOriginal blends a result with the source. The chooser
 * map takes one of two routes, picked by the "Apply PixelChooser" popup: item 0 uses it in the
 * mix, item 1 hands it to the renderer as a post mask. The user-change handler keeps the enabled
 * rows in step with the popups.
 */
#include "effects/particle/ZoziZozuv.h"

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/AERecords.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/light/LightEffectSupport.h"
#include "effects/particle/ParticleFrame.h"
#include "effects/particle/RainRenderer.h"
#include "helpers/ParticleGeometry.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace ZoziZozuvFilterNS {

namespace {

using namespace kivparams;

// An angle of at most 99.9975 turns either way, shown over one turn.
ParamDecl PhaseRow() {
    ParamDecl d = Angle(kPhaseId, "Phase", 0);
    d.row.count = 2;
    d.description = InitRangedSliderDescription(-35999, 35999, -360, 360, 0, kKindAngle, 0);
    return d;
}

// Takes and returns the declaration by value, so it can wrap an entry inside the table's
// initializer list.
ParamDecl WithCount(ParamDecl d, int32_t count) {
    d.row.count = count;
    return d;
}

// The list ends at -1, so further ids have to go before it.
const int32_t kCompactView[] = {kScatterGroupId, kLinkingId, kDepthScatterId, kXScatterId,       kYScatterId,
                                kSeedId,         kScatterEndId, kSpeedId,     kPhaseId,          kGridSpacingId,
                                kSizeId,         kSourcePositionId, kMixId,   -1};

}  // namespace

// The base class takes the traits in its constructor, before the body here runs, so a lambda
// called on the spot prepares them.
ZoziZozuvFilter::ZoziZozuvFilter() : KIVStylizeFilter(CatalogueRowOf(kZoziZozuvFilterId), [] {
        kivstylize::StylizeTraits t = kivparticle::ParticleTraits(6, 0x1000, nullptr);
        t.chooserOptions = kivstylize::kChooserOptionsPlain | 0x500;
        t.acceptsVersion1Data = false;
        return t;
    }()) {
    DescribeClassOnce();
}

// The table is built on the first call and shared by later ones; the language makes that first
// initialization run once even when threads arrive together.
const EffectParamTable& ZoziZozuvFilter::GetEffectTable() {
    static const EffectParamTable kTable = [] {
        // Popup items count from 0 in the order written. Render and MixWithOriginal compare the
        // last popup with 1 and 0, so reordering its items would change which route the chooser
        // map takes.
        const ParamDecl own[] = {
            WithCount(GroupStart(kScatterGroupId, "Scatter"), 2),
            Popup(kLinkingId, "Scatter Linking", "Link All|Link XY|Fully Independent", kLinkAll),
            Slider(kDepthScatterId, "Depth Scatter", {-100, 100}, {-5, 5}, 1, 3),
            Slider(kXScatterId, "X Scatter", {-100, 100}, {-5, 5}, 1, 3),
            Slider(kYScatterId, "Y Scatter", {-100, 100}, {-5, 5}, 1, 3),
            Slider(kSeedId, "Random Seed", {0, 32000}, {0, 32000}, 0, 0),
            WithCount(GroupEnd(kScatterEndId), 2),
            Slider(kSpeedId, "Speed", {-5, 5}, {-5, 5}, 1, 2),
            PhaseRow(),
            Slider(kGridSpacingId, "Grid Spacing", {0.25f, 32}, {0.25f, 10}, 4, 2, kRowStatic),
            Slider(kSizeId, "Size", {0, 25}, {0, 10}, 1, 2),
            WithCount(Point(kSourcePositionId, "Source Position", 0.5f, 0.5f), 2),
            kivlight::PercentSlider(kMixId, "Mix with Original", {0, 1}, {0, 1}, 0, 1),
            Popup(kApplyChooserId, "Apply PixelChooser", "Mix with Original|Post Mask with Transparency", 0),
        };
        kivstylize::TableBuilder b(CatalogueRowOf(kZoziZozuvFilterId).effectName, false);
        b.Add(own);
        return b.Tracker().Chooser(kivrows::ChooserRows::kPlainWithCentre).Build();
    }();
    return kTable;
}

const int32_t* ZoziZozuvFilter::GetCompactViewParamIds() { return kCompactView; }

void ZoziZozuvFilter::AddHandles(EventExtra*, void* overlay) {
    // The overlay arrives untyped and only null is checked, so the caller has to pass a
    // ContainerOverlay.
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kSpeedId, 0xFFE62020u, 15.0f, kSourcePositionId, kFrameCentre);
    c.AddSliderHandle(kSizeId, 0xFF2020E6u, -15.0f, kSourcePositionId, kFrameCentre);
}

int32_t ZoziZozuvFilter::HandleUserChangedSupervisorParameter() {
    // The base class handles the change first, and a nonzero result from it ends the call before
    // any row is touched.
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    // When the parameter suite is absent and cannot be prepared, the rows stay as they are and the
    // call still reports success.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    const int32_t linking = GetPopup(kLinkingId);
    const int32_t ids[] = {kXScatterId, kYScatterId};
    const char* const names[] = {"X Scatter", "Y Scatter"};
    // X Scatter is enabled unless everything is linked, Y Scatter only when the axes are fully
    // independent. Under "Link XY" the X row is therefore active and the Y row is not. Passing ids
    // + 1 with a count of 1 picks the Y row alone.
    kivparticle::EnableRows(*this, ids, names, 1, linking != kLinkAll);
    kivparticle::EnableRows(*this, ids + 1, names + 1, 1, linking != kLinkAll && linking != kLinkXY);
    const int32_t apply[] = {kApplyChooserId};
    const char* const applyName[] = {"Apply PixelChooser"};
    // The popup has an effect only with a chooser mode set, so mode 0 disables it.
    kivparticle::EnableRows(*this, apply, applyName, 1, GetPopup(int32_t(kPCModeId)) != 0);
    return 0;
}

void ZoziZozuvFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    // The slider is already 0..1; the chooser's map mixes only for "Mix with
    // Original".
    kivparticle::MixParticleResult(source, output, GetChooserMixMap(), GetPopup(kApplyChooserId) == 0,
                                   GetFloat(kMixId));
}

int32_t ZoziZozuvFilter::Render(EffectFrame& frame) {
    if (!frame.keyFrame) return 0;
    const InData* in = GetInData();
    ShutterInput input;
    if (in) input = ShutterInput{in->currentTime, in->timeStep, in->timeScale, 0};
    ShutterTiming T;
    ComputeShutterTiming(T, input, GetLocalTimeStep(true));
    const double d = T.duration, s = T.timeScale;
    // Without a time scale or a frame duration the cleared output stays.
    if (d == 0 || s == 0) return 0;
    ZoziZozuvParams p;
    p.xRatio = GetDownsampleX();
    ReadZoziZozuvValues(*frame.keyFrame, frame.output.GetWidth(), frame.output.GetHeight(), p);
    const float S = RainFilterNS::SumOverFrames(*this, kSpeedId, T.currentTime, T.duration);
    // The frame duration in seconds times the summed speed, halved: a duration of 100 at 2500
    // units a second is 0.04 s, and a sum of 50 then gives a phase of 1. Summing over the frames
    // lets an animated speed add up instead of applying its current value to the whole past.
    p.timePhase = float((d / s) * double(S) * 0.5);
    ChannelProcessMap* map = GetChooserMixMap();
    // Both conditions are needed: without a map there is nothing to mask with, and for popup item
    // 0 the map belongs to MixWithOriginal, so it is not applied twice.
    if (map && frame.Int(kApplyChooserId) == 1) {
        p.chooserMap = map;
        p.postMask = true;
    }
    ZoziZozuvRenderer(frame.host, frame.source, frame.output, p).Render();
    return 0;
}

KIV_REGISTER_EFFECT(ZoziZozuvFilter, kZoziZozuvFilterId);

}  // namespace ZoziZozuvFilterNS
KIV_END_DEPTH
