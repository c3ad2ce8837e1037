/*
 * Sharpens or softens a frame with a single five-point convolution. Both effects share one render
 * path in FivePointEffectFilter, which reads the channel mode and the amount, asks the virtual
 * Kernel for the weights and hands them to ApplyFivePointConvolution. The concrete filters differ
 * only in their kernel, their amount range and their catalogue row.
 */
#include "effects/blur/SharpenSoften.h"

#include "XPlatform/Classes/PixWorld.h"
#include "effects/blur/BlurEffectSupport.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/framework/ParamRowGroups.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace SharpenFilterNS {

namespace {

// Gives the four neighbours the same weight. It does not normalise, so callers must pass a centre
// of 1 - 4 * side to keep flat areas unchanged.
FivePointParams Kernel(int32_t channels, float side, float centre) {
    FivePointParams p;
    p.channels = channels;
    p.alphaWeighted = 1;
    p.weightUp = p.weightLeft = p.weightRight = p.weightDown = side;
    p.weightCentre = centre;
    return p;
}

}  // namespace

EffectParamTable FivePointTable(int32_t filterId, float amountMax, float shownMax) {
    const kivparams::ParamDecl own[] = {
        kivparams::Popup(kChannelsId, "Channels", kChannelsItems, 0),
        kivparams::Slider(kAmountId, "Amount", {0, amountMax}, {0, shownMax}, 0.0f, 1),
    };
    return kivblur::BlurParamTable(filterId, own, kivrows::ChooserRows::kPlain, false);
}

FivePointParams SharpenKernel(int32_t channels, float amount) {
    // An amount of 100 gives c of about 1.569 and a centre of about 7.275; less four times 1.569,
    // that leaves 1. An amount of 0 leaves the picture as it is.
    const float c = amount * 0.015686275f;
    return Kernel(channels, -c, 4.0f * c + 1.0f);
}

FivePointParams SoftenKernel(int32_t channels, float amount) {
    // An amount of 100 gives c = 0.2 and a centre of 1 - 0.8 = 0.2, a plain average of the five
    // pixels. Above 125 the centre would turn negative.
    const float c = amount * 0.015686275f * 0.1275f;
    return Kernel(channels, c, 1.0f - 4.0f * c);
}

const int32_t* FivePointEffectFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kChannelsId, kAmountId, -1};
    return kIds;
}

bool FivePointEffectFilter::DescribeParams(ParamDescriptionTable& table) {
    kivcolor::DescribeHandleSwitch(table);
    return true;
}

bool FivePointEffectFilter::LeavesAlpha(const EffectFrame& frame) {
    (void)frame;
    const int32_t mode = int32_t(GetParamValue(kChannelsId));
    return mode != kConvolveRGBA && mode != kConvolveAlpha;
}

int32_t FivePointEffectFilter::Render(EffectFrame& frame) {
    // The popup value goes to the convolution unmapped, so the order of kChannelsItems has to
    // match the mode constants.
    const int32_t mode = int32_t(GetParamValue(kChannelsId));
    // Inside the class this name means the virtual member, not the helper at the top of the file,
    // so each effect supplies its own weights.
    const FivePointParams params = Kernel(mode, GetFloat(kAmountId));
    ApplyFivePointConvolution(frame.host, frame.source, frame.output, params);
    return 0;
}

SharpenFilter::SharpenFilter() : FivePointEffectFilter(CatalogueRowOf(kSharpenFilterId)) { DescribeClassOnce(); }

const EffectParamTable& SharpenFilter::GetEffectTable() {
    static const EffectParamTable kTable = FivePointTable(kSharpenFilterId, 4000.0f, 500.0f);
    return kTable;
}

KIV_REGISTER_EFFECT(SharpenFilter, kSharpenFilterId);

}  // namespace SharpenFilterNS

namespace SoftenFilterNS {

SoftenFilter::SoftenFilter() : FivePointEffectFilter(CatalogueRowOf(kSoftenFilterId)) { DescribeClassOnce(); }

const EffectParamTable& SoftenFilter::GetEffectTable() {
    // Valid and shown ranges both end at 100, where the five weights become equal.
    static const EffectParamTable kTable = SharpenFilterNS::FivePointTable(kSoftenFilterId, 100.0f, 100.0f);
    return kTable;
}

KIV_REGISTER_EFFECT(SoftenFilter, kSoftenFilterId);

}  // namespace SoftenFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace SharpenFilterNS {

void FivePointEffectFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddSliderHandle(kAmountId, 0xFFE62020u, 0.0f, -1, kFrameCentre);
}

}  // namespace SharpenFilterNS
KIV_END_DEPTH
