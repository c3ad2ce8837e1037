/*
 * Composites a chosen layer with the source and then mixes the untouched source back in.
 * RenderEffect runs the pixel chooser, settles which world acts as the mix layer, turns the three
 * parameters into compositor options and either copies the frame or runs ApplyModeCompositor.
 * CompositeModeOwnsAlpha serves both the options and the parameter panel, so the checkbox is
 * greyed out for the same modes in which the render ignores it.
 */
#include "effects/image/Composite.h"

#include <cmath>
#include <memory>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/framework/ParamRowGroups.h"
#include "effects/image/ImageEffectSupport.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace KIVCompositeFilterNS {

namespace {

// Item -> compositor mode; -1 marks the modes with their own alpha.
constexpr int32_t kModeCodes[kTransferCount] = {0,  0,  35, 12, 3,  4,  14, 15, 16, 2,  1,  5,
                                                17, 18, 19, 20, 37, 38, 39, 40, 42, 41, 6,  7,
                                                8,  9,  10, 11, 13, 29, 30, 31, 32, 33, 34};

// Written as a raw table row and kept apart from the declarations below; GetEffectTable adds it
// ahead of them.
const ParamTableRow kLayerRow[] = {{kMixLayerId, -1, -1, 0x20, 0, "Mix Layer", nullptr, 1, uint32_t(-1)}};

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Slider(kOpacityId, "Opacity", {0, 255}, {0, 255}, 255.0f, 1),
    // A change reaches the effect, which enables "Transfer Alpha" where the
    // mode lets it count.
    kivparams::Popup(kTransferModeId, "Transfer Mode", kTransferModeItems, kTransferBehind,
                     kRowCollapsed | kRowSupervised),
    kivparams::Checkbox(kTransferAlphaId, "Transfer Alpha", "On", true),
};

}  // namespace

// An item outside 0..34 falls back to mode 0, the code items 0 and 1 also have. Item 3 gives 12,
// item 40 gives 0.
int32_t CompositeModeCode(int32_t item) { return item >= 0 && item < kTransferCount ? kModeCodes[item] : 0; }

// Tests the position in kTransferModeItems, not the compositor code: 16 to 21 run from "Alpha
// Mask" to "Add Alpha". Reordering the popup's text means changing these bounds and kModeCodes
// with it.
bool CompositeModeOwnsAlpha(int32_t item) { return item == kTransferDissolve || (item >= 16 && item <= 21); }

ApplyModeOptions CompositeOptions(int32_t item, float opacity, bool transferAlpha) {
    ApplyModeOptions o;
    // The defaults have to be laid down before the mode, channel, amount and fade are filled in
    // below.
    InitApplyModeLevels(o.levels);
    o.Set(0, 0.0f, 0);
    const float percent = opacity * (1.0f / 255.0f) * 100.0f;
    // Brings the opacity to whole steps of 0..256: 255 becomes 100 percent, 256.5 and then 256;
    // 128 becomes about 50.2 percent, 128.75 and then 128.
    const float q = std::trunc(percent * 2.565f);
    o.channel = transferAlpha ? 1 : 0;
    // The opacity goes into fade for "Behind" and into amount for the other modes, with the unused
    // one at 0. RenderEffect therefore has to find both at 0 before it may treat the opacity as
    // nil.
    if (item == kTransferBehind) {
        o.amount = 0.0f;
        o.fade = q;
        o.levels.mode = 0;
    } else {
        o.amount = q;
        o.fade = 0.0f;
        o.levels.mode = CompositeModeCode(item);
        // Overrides the value set from "Transfer Alpha" above, which is why the checkbox has no
        // effect in these modes.
        if (CompositeModeOwnsAlpha(item)) o.channel = 3;
    }
    return o;
}

CompositeFilter::CompositeFilter() : KIVEffectFilter(CatalogueRowOf(kCompositeFilterId)) { DescribeClassOnce(); }

const EffectParamTable& CompositeFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivrows::ParamTableBuilder(CatalogueRowOf(kCompositeFilterId).effectName)
                                               .Add(kLayerRow)
                                               .Add(kOwnParams)
                                               .Mix()
                                               .Tracker()
                                               .Chooser(kivrows::ChooserRows::kPlain)
                                               .Build();
    return kTable;
}

bool CompositeFilter::DescribeParams(ParamDescriptionTable& table) {
    DescribeIfAbsent(table, kMixLayerId, InitPopupDescription(-1, kKindLayer, 0));
    // This id has no row in kLayerRow or kOwnParams, so its description is supplied here.
    DescribeIfAbsent(table, 0x84002E, InitPopupDescription(1, kKindCheckbox, 0));
    return true;
}

const int32_t* CompositeFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kMixLayerId, kOpacityId, kTransferModeId, kTransferAlphaId, kMixWithOriginalId, -1};
    return kIds;
}

void CompositeFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddSliderHandle(kOpacityId, 0xFFE62020u, 0.0f, -1, kFrameCentre);
}

int32_t CompositeFilter::HandleUserChangedSupervisorParameter() {
    // The base class goes first, and a result of its own other than 0 ends the call before any
    // control is touched.
    const int32_t result = KIVEffectFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    // With neither the parameter suite nor a successful preparation the controls keep their state,
    // and the call still reports 0.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    if (CompositeModeOwnsAlpha(GetPopup(kTransferModeId))) DisableParam(kTransferAlphaId, false);
    else SetParamEnabled(kTransferAlphaId, "Transfer Alpha", true, false);
    return 0;
}

void CompositeFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    kivimage::MixPremultipliedWithOriginal(*this, kMixWithOriginalId, source, output);
}

int32_t CompositeFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    // A true result ends the render here with the shell's status, before any layer is checked out.
    if (RunPixelChooser(source, output)) return ShellStatus();
    if (HostWantsStop()) return kShellErrCancelled;
    // A layer the host cannot check out, or none chosen, leaves the source
    // as the mix layer.
    const int32_t layerIndex = GetParamIndex(kMixLayerId);
    // Declared at function level because the layer reference below may point into the checkout,
    // which must live until the compositor has finished.
    std::unique_ptr<LayerCheckout> checkout;
    // The index is tested first, so HostIndexOfChecked does not get a negative one.
    if (layerIndex >= 0 && HostIndexOfChecked(layerIndex) != -1 && kivimage::OffersLayerCheckout(*this))
        checkout = std::make_unique<LayerCheckout>(this, layerIndex, source->GetHeight(), source->GetWidth());
    XGWorld& layer = checkout && checkout->GetWorld().HasPixels() ? static_cast<XGWorld&>(checkout->GetWorld())
                                                                  : static_cast<XGWorld&>(*source);
    const ApplyModeOptions options = CompositeOptions(int32_t(GetParamValue(kTransferModeId)), GetFloat(kOpacityId),
                                                      GetParamValue(kTransferAlphaId) != 0);
    if (options.amount == 0.0f && options.fade == 0.0f) {
        // Neither opacity: the compositor's rule is a copy of the source
        // (its mask modes would otherwise still make their own alpha).
        kivcolor::CopyFrame(GetCurrentHost(), *source, *output);
    } else {
        ApplyModeCompositor compositor(*source, layer, *output, options);
        compositor.SetBands(GetCurrentHost(), 0);
        compositor.Render(nullptr);
    }
    // The mix takes the source, not the mix layer, and comes last so that it also covers the
    // copied frame. It is skipped once the host asks to stop.
    if (!HostWantsStop()) MixWithOriginal(*source, *output);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(CompositeFilter, kCompositeFilterId);

}  // namespace KIVCompositeFilterNS
KIV_END_DEPTH
