/*
 * Turns the effect's parameters into a minimum or maximum filter run over the frame. The user's
 * radii are first scaled to frame pixels, then made into one window per axis, and the renderer
 * fills the output from the source with them. Only afterwards are threshold and deviation applied,
 * because they compare the finished output with the source. The remaining methods serve the
 * controls: the parameter table, the overlay handles and the enabling of the vertical radius all
 * follow the link checkbox or the ids declared in the header.
 */
#include "effects/image/MinMax.h"

#include <cmath>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/framework/ParamRowGroups.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace MinMaxFilterNS {

using namespace kivminmax;

namespace {

// Render hands both popup values to the renderer unchanged, so the order of the labels must stay
// in step with the renderer's channel and operation constants.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kChannelId, "Channel", "RGB|RGBA|Red|Green|Blue|Alpha", kChannelRGB),
    kivparams::Popup(kOperationId, "Operation", "Minimum|Maximum|Minimum then Maximum|Maximum then Minimum", kMaximum),
    // A change reaches the effect, which enables or disables the vertical radius.
    kivparams::Checkbox(kLinkVerticalId, "Link Vertical", "On", true, kRowCollapsed | kRowSupervised),
    kivparams::Slider(kHorizontalRadiusId, "Horizontal Radius", {0, 32000}, {0, 127}, 0.0f, 2),
    kivparams::Slider(kVerticalRadiusId, "Vertical Radius", {0, 32000}, {0, 127}, 0.0f, 2),
    kivparams::Checkbox(kSmootherId, "Enable Smoother Interpolation", "On", false),
    kivparams::Slider(kThresholdId, "Threshold", {0, 100}, {0, 100}, 0.0f, 2),
    kivparams::Slider(kDeviationId, "Deviation Limit", {0, 100}, {0, 100}, 100.0f, 2),
};

}  // namespace

// Only the horizontal radius takes the pixel aspect and only the vertical one the field scale.
// When linked, v is ignored and u serves both axes.
MinMaxRadii ScaleRadii(float u, float v, bool linked, bool smoother, float pixelAspect, float downsampleX,
                       float downsampleY, float fieldScale) {
    float t = 1.0f / pixelAspect;
    // For example, a pixel aspect of 1.25 gives t = 0.8 and a limit of 4: u = 5 scales to 4 and
    // stays 5, while u = 6 scales to 4.8 and is used so. With interpolation, fractional radii
    // count, so the aspect applies at every size.
    if (!smoother) {
        // Small radii keep square pixels: the aspect would only round them
        // to another whole window.
        if (t > 0.5f && t < 1.0f && t * u < 1.0f / (1.0f / t - 1.0f) + 0.0001f) t = 1.0f;
        else if (t > 1.0f && t < 2.0f && t * u < 1.0f / (t - 1.0f) + 0.0001f) t = 1.0f;
    }
    MinMaxRadii r;
    r.horizontal = downsampleX * t * u;
    r.vertical = downsampleY * fieldScale * (linked ? u : v);
    return r;
}

MinMaxFilter::MinMaxFilter() : KIVEffectFilter(CatalogueRowOf(kMinMaxFilterId)) { DescribeClassOnce(); }

const EffectParamTable& MinMaxFilter::GetEffectTable() {
    // Built on the first call and shared by all instances afterwards.
    static const EffectParamTable kTable = kivrows::ParamTableBuilder(CatalogueRowOf(kMinMaxFilterId).effectName)
                                               .Add(kOwnParams)
                                               .Mix("Blend with Original")
                                               .Tracker()
                                               .Chooser(kivrows::ChooserRows::kPlain)
                                               .Build();
    return kTable;
}

bool MinMaxFilter::DescribeParams(ParamDescriptionTable& table) {
    DescribeIfAbsent(table, 0x84002E, InitPopupDescription(1, kKindCheckbox, 0));
    return true;
}

const int32_t* MinMaxFilter::GetCompactViewParamIds() {
    // The closing -1 marks the end, as the returned pointer carries no length.
    static const int32_t kIds[] = {kChannelId,          kOperationId, kLinkVerticalId,    kHorizontalRadiusId,
                                   kVerticalRadiusId,   kSmootherId,  kMixWithOriginalId, -1};
    return kIds;
}

bool MinMaxFilter::LeavesAlpha(const EffectFrame& frame) {
    const int32_t channel = frame.Int(kChannelId);
    return channel != kChannelRGBA && channel != kChannelAlpha;
}

void MinMaxFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    // Linked, a single handle drives the horizontal radius; otherwise one handle moves both radii
    // together.
    if (GetCheckbox(kLinkVerticalId)) c.AddSliderHandle(kHorizontalRadiusId, 0xFFE62020u, 0.0f, -1, kFrameCentre);
    else c.AddXYSliderHandle(-1, kHorizontalRadiusId, kVerticalRadiusId, 0xFFE62020u, -1000.0f, 0.0f, -1);
}

int32_t MinMaxFilter::HandleUserChangedSupervisorParameter() {
    KIVEffectFilter::HandleUserChangedSupervisorParameter();
    // If the update cannot be prepared, the vertical radius keeps its present state and the change
    // still counts as handled.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    SetParamEnabled(kVerticalRadiusId, nullptr, !GetCheckbox(kLinkVerticalId), false);
    return 0;
}

int32_t MinMaxFilter::Render(EffectFrame& frame) {
    Host* host = frame.host;
    const BaseGenericXYParams scales = host ? BaseGenericXYParams(*host) : BaseGenericXYParams();
    const bool smoother = frame.Checkbox(kSmootherId);
    const MinMaxRadii radii =
        ScaleRadii(frame.Float(kHorizontalRadiusId), frame.Float(kVerticalRadiusId), frame.Checkbox(kLinkVerticalId),
                   smoother, GetPixelAspectRatio(), scales.fDownsampleX, scales.fDownsampleY, GetFieldScale());
    MinMaxSettings settings;
    settings.channel = frame.Int(kChannelId);
    settings.operation = frame.Int(kOperationId);
    // A radius of 2.5 gives a window of 7 samples without interpolation, or a half-way blend of
    // windows 5 and 7 with it.
    settings.horizontal = SetUpWindow(radii.horizontal, frame.Width(), smoother);
    settings.vertical = SetUpWindow(radii.vertical, frame.Height(), smoother);
    MinMaxRenderer renderer(host, frame.source, frame.output, settings);
    if (const int32_t status = renderer.Render(); status != 0) return status;
    // A stopped renderer still returns 0 with the output partly written, so the stop has to be
    // asked for here, before the output is processed further.
    if (HostWantsStop()) return kShellErrCancelled;
    // Threshold and deviation on this depth's channel scale (2.55 a percent
    // at 8 bits).
    const float t = frame.Float(kThresholdId) * 2.55f, d = frame.Float(kDeviationId) * 2.55f;
    // The defaults, 0 and 100 percent, give 0 and 255 and skip this pass, as does anything
    // rounding to them: a threshold of 0.1 gives 0.255 and is skipped, 0.2 gives 0.51 and runs.
    if (std::floor(t + 0.5f) != 0.0f || std::floor(d + 0.5f) != 255.0f) {
        const float scale = float(kWhite) / 255.0f;
        frame.source.ApplyThresholdDeviation(frame.output, t * scale, d * scale);
    }
    return 0;
}

KIV_REGISTER_EFFECT(MinMaxFilter, kMinMaxFilterId);

}  // namespace MinMaxFilterNS
KIV_END_DEPTH
