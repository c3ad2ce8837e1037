/*
 * Blends a second layer with the source under a difference limit, then applies an apply mode and
 * the mix with the original. RenderEffect first gives the pixel chooser its turn, then checks the
 * layer out; without a usable layer it copies the source and stops there. Otherwise the output
 * receives one picture, MixPixMaps brings in the other, and the later steps work on that same
 * output, so their order matters. The checkout object owns access to the layer for the whole
 * render.
 */
#include "effects/color/DifferenceBlend.h"

#include <cmath>
#include <memory>

#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Blend/LimitedDifference.h"
#include "XPlatform/Classes/PixWorld.h"
#include "imaging/world/PixmapApply.h"
#include "effects/color/ColorEffectSupport.h"
#include "BackEnd/Blend/TransferModes.h"
#include "shell/AEHost.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace LimitBlendFilterNS {

namespace {
// The layer row: the layer control takes layer 1 from the row.
const ParamTableRow kLayerRow[] = {{kBlendLayerId, -1, -1, 0x20, 2, "Blend Layer", nullptr, 1, 1}};
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Slider(kBlendLimitId, "Blend Limit", {0, 100}, {0, 100}, 15, 2),
    kivparams::Slider(kMixBackSlopeId, "Mix Back Slope", {0, 100}, {0, 100}, 50, 2),
    kivparams::Popup(kBlendModeId, "Blend Mode", "RGB Independent|RGB Combined", kRGBCombined),
    kivparams::Popup(kBlendOrderId, "Blend Order", "Blend over Source|Source over Blend", kBlendOverSource),
    kivparams::Popup(kivcolor::kApplyModeId, "Apply Mode", kivcolor::kApplyModeItems, 0),
    kivparams::Slider(kivcolor::kApplyMixId, "Apply Mix", {0, 100}, {0, 100}, 100, 1),
};
}  // namespace

LimitBlendFilter::LimitBlendFilter()
    : ColorEffectFilter(CatalogueRowOf(kLimitBlendFilterId), kLimitBlendChooserOptions) {
    DescribeClassOnce();
}

const EffectParamTable& LimitBlendFilter::GetEffectTable() {
    // Uses the builder directly because the layer row is a raw table row that has to come before
    // the declared parameters, and ColorParamTable takes declarations only.
    static const EffectParamTable kTable = kivrows::ParamTableBuilder(CatalogueRowOf(kLimitBlendFilterId).effectName)
                                               .Add(kLayerRow)
                                               .Add(kOwnParams)
                                               .Mix()
                                               .Tracker()
                                               .Chooser(kivrows::ChooserRows::kPlain)
                                               .Build();
    return kTable;
}

// Replaces the shared version, so it has to describe the handle switch itself. Each entry is added
// only where the table has none yet.
bool LimitBlendFilter::DescribeParams(ParamDescriptionTable& table) {
    if (!table.HasDescription(uint32_t(kBlendLayerId)))
        table.GetDescription(uint32_t(kBlendLayerId)) = InitPopupDescription(-1, kKindLayer, 0);
    if (!table.HasDescription(uint32_t(kLimitFlagId)))
        table.GetDescription(uint32_t(kLimitFlagId)) = InitPopupDescription(1, kKindCheckbox, 0);
    kivcolor::DescribeHandleSwitch(table);
    return true;
}

// Looks for a checkout function in the host's service table first and in the utilities of the
// input data second. Each pointer is tested before it is followed, so a host that provides neither
// simply gives false.
bool LimitBlendFilter::OffersLayerCheckout() const {
    const HostServiceTable* services = GetHostServices();
    if (services && services->checkoutParam) return true;
    const InData* in = GetInData();
    return in && in->utils && in->utils->checkoutParam;
}

int32_t LimitBlendFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (RunPixelChooser(source, output)) return ShellStatus();
    // Percent becomes 8-bit levels here, at either depth: the default of 15 gives 38.25. The slope
    // becomes a fraction, 50 giving 0.5.
    const float limit = float(double(GetFloat(kBlendLimitId)) * 2.55);
    const float slope = float(double(GetFloat(kMixBackSlopeId)) * 0.01);
    const bool combined = int32_t(GetParamValue(kBlendModeId)) == kRGBCombined;
    const int32_t order = int32_t(GetParamValue(kBlendOrderId));

    // A host that gives the layer control no parameter, or has no way to
    // check a layer out, offers no layer to choose: the same as no layer
    // chosen, not a failed frame.  A checkout that fails keeps its error.
    const int32_t layerIndex = GetParamIndex(kBlendLayerId);
    // Declared outside the condition because the layer used below is a reference into this object,
    // which must live until the last mix has read it.
    std::unique_ptr<LayerCheckout> checkout;
    if (HostIndexOfChecked(layerIndex) != -1 && OffersLayerCheckout())
        checkout = std::make_unique<LayerCheckout>(this, layerIndex, source->GetHeight(), source->GetWidth());
    // The null test comes first, so GetWorld is called only on a real checkout. This path also
    // skips the apply mode and the final mix.
    if (!checkout || !checkout->GetWorld().HasPixels()) {
        kivcolor::CopyFrame(GetCurrentHost(), *source, *output);
        return ShellStatus();
    }
    PixWorld& layer = checkout->GetWorld();
    // The described flag would change the mix only at a slope of 0, which
    // is never passed.
    const float mixSlope = double(slope) < 0.001 ? 0.001f : slope;
    // The order decides which picture is copied into the output and which is mixed in afterwards;
    // the copy has to come first, as it would otherwise overwrite the mix. A stored value other
    // than kBlendOverSource takes the second branch.
    if (order == kBlendOverSource) {
        kivcolor::CopyFrame(GetCurrentHost(), layer, *output);
        MixPixMaps(*source, *output, limit, mixSlope, combined, GetCurrentHost());
    } else {
        kivcolor::CopyFrame(GetCurrentHost(), *source, *output);
        MixPixMaps(layer, *output, limit, mixSlope, combined, GetCurrentHost());
    }

    // Full mix is a weight of 256, so 50 gives 128; the fraction is cut off when the weight is
    // passed on.
    const float weight = float(double(GetFloat(kivcolor::kApplyMixId)) * 2.56);
    PixMapApply apply(*source, *output, MapApplyMode(GetPopup(kivcolor::kApplyModeId)), int32_t(weight), 256, 0);
    apply.Apply(false);

    // When the host asks to stop, the final mix is skipped and the current status is returned.
    if (!HostWantsStop()) {
        const float m = GetFloat(kMixWithOriginalId) * 0.01f;
        // A chooser map takes over the mix and receives the weight as a whole number, 25 percent
        // giving 64. Without a map, a mix of 0 or NaN leaves the output as it is.
        if (ChannelProcessMap* map = GetChooserMixMap())
            map->ApplyMix(*source, *output, int32_t(m * 256.0f));
        else if (m != 0.0f && !std::isnan(m))
            BlendIntoPremultiplied(*source, *output, m * 256.0f);
    }
    return ShellStatus();
}

KIV_REGISTER_EFFECT(LimitBlendFilter, kLimitBlendFilterId);

}  // namespace LimitBlendFilterNS
KIV_END_DEPTH
