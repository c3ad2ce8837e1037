/*
 * Assembles parameter tables and renders effects according to a traits struct copied at
 * construction. A shell-direct effect is rendered here from start to finish, while the others use
 * the parent's flow and rejoin this code in the MixWithOriginal override. Both paths run the same
 * apply-mode step on the rendered pixels, and that step does nothing when the effect's table lacks
 * the mode row.
 */
#include "effects/framework/StylizeFrame.h"

#include <cmath>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Blend/TransferModes.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "params/FrameworkIds.h"
#include "shell/AEHost.h"

KIV_BEGIN_DEPTH

namespace kivstylize {

TableBuilder::TableBuilder(const char* headerName, bool compare) : fBuilder(headerName), fCompare(compare) {}

TableBuilder& TableBuilder::Describe(uint32_t id, const ParamDescription& description) {
    fExtra.push_back({id, description});
    return *this;
}

EffectParamTable TableBuilder::Build() {
    EffectParamTable table = fBuilder.Build();
    // The compare group is cut out after the whole table is built, so it must sit directly behind
    // rows 0 and 1. Every later row moves up by kCompareRowCount.
    if (!fCompare) table.rows.erase(table.rows.begin() + 2, table.rows.begin() + 2 + kivrows::kCompareRowCount);
    table.descriptions.insert(table.descriptions.end(), fExtra.begin(), fExtra.end());
    return table;
}

}  // namespace kivstylize

KIVStylizeFilter::KIVStylizeFilter(const CatalogueRow& row, const kivstylize::StylizeTraits& traits)
    : KIVEffectFilter(row, traits.chooserOptions), fTraits(traits) {}

KIVStylizeFilter::~KIVStylizeFilter() = default;

void KIVStylizeFilter::UsesGeometricsPass(int32_t a, bool& on) {
    (void)a;
    on = fTraits.geometrics;
}

void KIVStylizeFilter::AppliesGeometricsFirst(int32_t a, bool& first) {
    (void)a;
    first = fTraits.geometrics;
}

// Shell-direct effects answer -1, while 0 means the track drives no point.
int32_t KIVStylizeFilter::GetTrackerParamId(int32_t track) {
    if (IsShellDirect()) return -1;
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    const int32_t item = GetPopup(kTrkApplyId + track);
    std::string items;
    const int32_t count = GetPopupText(items);
    // Items count from 0 and item 0 drives nothing. With three items, 1 and 2 pass this test and 2
    // is the last.
    if (item < 1 || item >= count) return 0;
    // This test comes before the chooser's, so in a two-item list item 1 drives the effect's own
    // point when it has one.
    if (fTraits.trackedPointId != 0 && item == count - 1) return fTraits.trackedPointId;
    return ChooserEnabled() && item == 1 ? kPCPoint1Id : 0;
}

int32_t KIVStylizeFilter::GetPopupText(std::string& text) {
    if (fTraits.trackerItems) {
        text = fTraits.trackerItems;
        return kivparams::CountItems(fTraits.trackerItems);
    }
    if (ChooserEnabled()) return KIVEffectFilter::GetPopupText(text);
    text = "None";
    return 1;
}

bool KIVStylizeFilter::DescribeParams(ParamDescriptionTable& table) {
    if (fTraits.handleSwitch)
        DescribeIfAbsent(table, kivstylize::kHandleSwitchId, InitPopupDescription(1, kKindCheckbox, 0));
    return false;
}

int32_t KIVStylizeFilter::HandleUserChangedSupervisorParameter() {
    // The shell-direct effects have no layer whose controls need updating.
    if (IsShellDirect()) return 0;
    return KIVEffectFilter::HandleUserChangedSupervisorParameter();
}

int32_t KIVStylizeFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (!IsShellDirect()) return KIVEffectFilter::RenderEffect(source, output);
    if (HostWantsStop()) return kShellErrCancelled;
    EffectFrame frame{*this, *source, *output, GetCurrentHost(), GetKeyFrame()};
    // A failed Render returns its status before the mode step can touch the output. A stop noticed
    // after Render also skips that step, and the shell's status is returned.
    const int32_t status = Render(frame);
    if (status != 0) return status;
    if (!HostWantsStop()) ApplyModeStep(*source, *output);
    return ShellStatus();
}

void KIVStylizeFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    // The mode step must come first: the mix then blends the combined result with the source, not
    // the bare render.
    ApplyModeStep(source, output);
    KIVEffectFilter::MixWithOriginal(source, output);
}

void KIVStylizeFilter::BlendWithoutMap(const XGWorld& source, XGWorld& output, float amount) {
    if (fTraits.premultipliedMix) BlendIntoPremultiplied(source, output, amount);
    else KIVEffectFilter::BlendWithoutMap(source, output, amount);
}

void KIVStylizeFilter::MixThroughChooserItem(const XGWorld& source, XGWorld& output, int32_t popupId,
                                             int32_t blendItem) {
    const float a = GetFloat(kMixWithOriginalId) * 0.01f;
    ChannelProcessMap* map = GetChooserMixMap();
    if (map && GetPopup(popupId) == blendItem) {
        map->ApplyMixMP(source, output, int32_t(a * 256.0f));
        return;
    }
    // The blend weight runs to 256, so a mix of 50 gives 128. NaN compares unequal to 0 and needs
    // its own test.
    if (a != 0.0f && !std::isnan(a)) BlendIntoPremultiplied(source, output, a * 256.0f);
}

// The holder owns the checkout, so the returned world is usable only while the holder keeps it. A
// failed checkout can leave the holder filled; callers must test the returned pointer.
XGWorld* KIVStylizeFilter::CheckOutLayer(std::unique_ptr<LayerCheckout>& holder, int32_t id, const XGWorld& like) {
    const int32_t index = GetParamIndex(id);
    if (index < 0) return nullptr;
    holder = std::make_unique<LayerCheckout>();
    if (holder->CheckoutAt(index, like.GetHeight(), like.GetWidth(), 0, true) != 0) return nullptr;
    if (!holder->IsCheckedOut() || !holder->GetWorld().HasPixels()) return nullptr;
    return &holder->GetWorld();
}

void KIVStylizeFilter::ApplyModeStep(const XGWorld& source, XGWorld& output) {
    if (GetParamIndex(kivstylize::kApplyModeId) < 0) return;
    const int32_t mode = GetPopup(kivstylize::kApplyModeId);
    if (mode == 0) return;
    ApplyModeOptions options;
    InitApplyModeLevels(options.levels);
    options.Set(0, GetFloat(kivstylize::kApplyMixId), fTraits.applyModeChannel);
    // "Apply Mode" lists its own 27 modes (not the transfer list's 35) and
    // its mix is Apply Mix x 2.56.
    options.levels.mode = MapApplyMode(mode);
    // The product is cut to a whole step: 33 gives 84.48, stored as 84, and 100 gives 256.
    options.amount = float(std::trunc(double(GetFloat(kivstylize::kApplyMixId)) * 2.56));
    // The output is passed both as the effect's result and as the destination, so the combination
    // happens in place.
    ApplyModeCompositor compositor(const_cast<XGWorld&>(source), output, output, options);
    compositor.Render(nullptr);
}

KIV_END_DEPTH
