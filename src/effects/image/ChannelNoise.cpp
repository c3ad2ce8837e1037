/*
 * Describes to the host an effect whose rendering is inherited from kivnoise::NoiseEffectFilter.
 * The constructor hands the base class its catalogue row. The parameter table, the compact view
 * and the overlay handles then refer to the same parameter ids, so an id changed in one has to
 * change in the others.
 */
#include "effects/image/ChannelNoise.h"

#include "effects/color/ColorEffectSupport.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace ChannelNoiseFilterNS {

using namespace kivnoise;

namespace {
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Slider(kRedNoiseId, "Red Noise", {0, 200}, {0, 200}, 0.0f, 1),
    kivparams::Slider(kGreenNoiseId, "Green Noise", {0, 200}, {0, 200}, 0.0f, 1),
    kivparams::Slider(kBlueNoiseId, "Blue Noise", {0, 200}, {0, 200}, 0.0f, 1),
    kivparams::Slider(kAlphaNoiseId, "Alpha Noise", {0, 200}, {0, 200}, 0.0f, 1),
    kivparams::Slider(kRandomSeedId, "Random Seed", {0, 10000}, {0, 10000}, 0.0f, 1),
    kivparams::Checkbox(kIndependentId, "Independent Noise", "On", false),
    kivparams::Checkbox(kClipId, "Clip Channels", "On", true),
};
}  // namespace

ChannelNoiseFilter::ChannelNoiseFilter() : NoiseEffectFilter(CatalogueRowOf(kChannelNoiseFilterId), 0) {
    DescribeClassOnce();
}

const EffectParamTable& ChannelNoiseFilter::GetEffectTable() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid and all instances share one table.
    static const EffectParamTable kTable = kivcolor::ColorParamTable(kChannelNoiseFilterId, kOwnParams);
    return kTable;
}

const int32_t* ChannelNoiseFilter::GetCompactViewParamIds() {
    // The -1 ends the list, and the array is static because the caller gets a bare pointer into
    // it.
    static const int32_t kIds[] = {kRedNoiseId,   kGreenNoiseId,  kBlueNoiseId, kAlphaNoiseId,     kRandomSeedId,
                                   kIndependentId, kClipId,        kMixWithOriginalId, -1};
    return kIds;
}

void ChannelNoiseFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    // The handle colours follow the channels they drive: red, green and blue, with yellow for
    // alpha.
    static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kSlider, kRedNoiseId, 0xFFE62020u, 15.0f},
                                                         {HandleSpec::kSlider, kGreenNoiseId, 0xFF20C020u, -15.0f},
                                                         {HandleSpec::kSlider, kBlueNoiseId, 0xFF2020E6u, 45.0f},
                                                         {HandleSpec::kSlider, kAlphaNoiseId, 0xFFE6E620u, -45.0f}});
}

KIV_REGISTER_EFFECT(ChannelNoiseFilter, kChannelNoiseFilterId);

}  // namespace ChannelNoiseFilterNS
KIV_END_DEPTH
