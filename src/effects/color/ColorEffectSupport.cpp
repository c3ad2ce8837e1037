/*
 * Holds the plumbing that colour effects share: building their parameter tables, describing the
 * handle switch, copying or looking up a frame row by row, and combining a finished result with
 * its source. An effect builds its level tables first and then passes them to LookUpFrame, while
 * ApplyModeOver expects an output that already holds the effect's result.
 */
#include "effects/color/ColorEffectSupport.h"

#include <cstring>

#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "XPlatform/Classes/ApplyModeOptions.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/color/ColorTables.h"
#include "effects/framework/RowRunner.h"
#include "BackEnd/Blend/TransferModes.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace kivcolor {

// An existing description is left alone, so repeated calls do no harm.
void DescribeHandleSwitch(ParamDescriptionTable& table) {
    if (!table.HasDescription(uint32_t(kHandlesSwitchId)))
        table.GetDescription(uint32_t(kHandlesSwitchId)) = InitPopupDescription(1, kKindCheckbox, 0);
}

int32_t ApplyMixWeight(float mix) { return TruncSaturated(double(mix) * 2.56); }

void ApplyModeOver(XGWorld& source, XGWorld& output, int32_t item, float mix) {
    const int32_t mode = MapApplyMode(item);
    // Mode 0 leaves the output as the effect rendered it, without setting up a compositor.
    if (mode == 0) return;
    ApplyModeOptions options;
    options.amount = 256.0f;
    options.fade = 0.0f;
    options.channel = 1;
    // The levels are initialised before the mode and weight are set, so that those two values
    // stand.
    InitApplyModeLevels(options.levels);
    options.levels.mode = mode;
    options.levels.modeWeight = ApplyMixWeight(mix);
    ApplyModeCompositor compositor(source, output, output, options);
    compositor.Render(nullptr);
}

EffectParamTable ColorParamTable(int32_t filterId, const kivparams::ParamDecl* own, size_t count, bool mix,
                                 const char* reactorItems, int32_t reactorCount) {
    kivrows::ParamTableBuilder builder(CatalogueRowOf(filterId).effectName);
    builder.Add(own, count);
    if (mix) builder.Mix();
    builder.Tracker().Chooser(kivrows::ChooserRows::kPlain);
    if (reactorItems) builder.Reactor(reactorItems, reactorCount, false);
    return builder.Build();
}

void CopyFrame(Host* host, const XGWorld& source, XGWorld& output) {
    RunRows(host, source, output, [](const Pixel* in, Pixel* out, int32_t width) {
        // A row that is its own destination needs no copy; memmove also copes with rows that
        // partly overlap.
        if (in != out) std::memmove(out, in, size_t(width) * sizeof(Pixel));
    });
}

void LookUpFrame(EffectFrame& frame, const Channel* red, const Channel* green, const Channel* blue) {
    // The lambda copies the pointers, not the tables; each table needs kLevelCount entries and
    // must outlive the pass.
    RunRows(frame, [=](const Pixel* in, Pixel* out, int32_t width) { LookUpRow(in, out, width, red, green, blue); });
}

bool ColorEffectFilter::DescribeParams(ParamDescriptionTable& table) {
    DescribeHandleSwitch(table);
    return true;
}

bool ColorEffectFilter::LeavesAlpha(const EffectFrame& frame) {
    (void)frame;
    return true;
}

}  // namespace kivcolor
KIV_END_DEPTH
