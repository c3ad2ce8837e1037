/*
 * Wires the shared noise renderer into the effect framework and sets up the effect that has one
 * amount for its whole choice of channels. A render gathers key-frame settings, host time and mode
 * into one parameter block and hands it to a renderer that lives for that frame alone. The filter
 * below passes mode 1, in which the renderer takes the red amount for whatever item is chosen.
 */
#include "effects/image/Noise.h"

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH

namespace kivnoise {

bool NoiseEffectFilter::DescribeParams(ParamDescriptionTable& table) {
    DescribeNoiseParams(table);
    return true;
}

int32_t NoiseEffectFilter::Render(EffectFrame& frame) {
    KIVNoiseParams params;
    // Without a key frame the defaults stand: amounts of 0 on RGBA with clipping, so no noise is
    // added.
    if (frame.keyFrame) ReadNoiseParams(params, *frame.keyFrame);
    // ReadNoiseParams leaves time and mode alone. Without host data the time is 0 and the pattern
    // no longer moves from frame to frame.
    params.time = fInData ? fInData->currentTime : 0;
    params.singleAmount = fMode;
    KIVNoiseRenderer renderer(frame.host, frame.source, frame.output, params);
    renderer.Render();
    return 0;
}

}  // namespace kivnoise

namespace NoiseFilterNS {

using namespace kivnoise;

namespace {
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kChannelsId, "Channels", kChannelItems, kItemRGBA),
    kivparams::Slider(kRedNoiseId, "Noise", {0, 200}, {0, 200}, 0.0f, 1),
    kivparams::Slider(kRandomSeedId, "Random Seed", {0, 10000}, {0, 10000}, 0.0f, 1),
    kivparams::Checkbox(kIndependentId, "Independent Noise", "On", false),
    kivparams::Checkbox(kClipId, "Clip Channels", "On", true),
};
}  // namespace

NoiseFilter::NoiseFilter() : NoiseEffectFilter(CatalogueRowOf(kNoiseFilterId), 1) { DescribeClassOnce(); }

const EffectParamTable& NoiseFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivcolor::ColorParamTable(kNoiseFilterId, kOwnParams);
    return kTable;
}

const int32_t* NoiseFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kChannelsId, kRedNoiseId, kRandomSeedId, kIndependentId, kClipId,
                                   kMixWithOriginalId, -1};
    return kIds;
}

void NoiseFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddSliderHandle(kRedNoiseId, 0xFFE62020u, 0.0f, -1, kFrameCentre);
}

KIV_REGISTER_EFFECT(NoiseFilter, kNoiseFilterId);

}  // namespace NoiseFilterNS
KIV_END_DEPTH
