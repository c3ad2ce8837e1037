/*
 * Applies a levels correction and then a toner to a layer of a dissolve, with either step
 * optional. ReadRendering turns the controls into the steps to run, and both render paths start
 * from it: LayerRows offers a row function when the toner is the only step, and FilterLayer
 * handles whole layers otherwise. Both take their colour tables from PrepareTonerRows, which
 * refills one shared set in place, so a row function must not run while the tables are being
 * rebuilt.
 */
#include "effects/transitions/TonerDissolve.h"

#include <algorithm>

#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/color/Tint.h"
#include "effects/color/Toner.h"
#include "effects/framework/RowRunner.h"
#include "imaging/LevelsFilter.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace TonerDissolveFilterNS {


// The toner row by row: the tint ramp between the two colours, or the
// three-colour toner with the midtones.
struct TonerDissolveFilter::TonerRows {
    // Tells which table set is current: PrepareTonerRows fills only that one, and the other may be
    // empty or left from earlier settings.
    bool midtones = false;
    TintFilterNS::TintTables tint;
    TonerFilterNS::TonerTables toner;
    void operator()(const Pixel* src, Pixel* dst, int32_t width) const {
        if (midtones) TonerFilterNS::TonerRow(src, dst, width, toner);
        else TintFilterNS::TintRow(src, dst, width, tint);
    }
};

TonerDissolveFilter::TonerDissolveFilter() : FilterDissolve(CatalogueRowOf(kTonerDissolveFilterId), 64) {
    DescribeClassOnce();
}

// Defined here because the unique_ptr member needs the complete TonerRows to delete it, and the
// header only declares that type.
TonerDissolveFilter::~TonerDissolveFilter() = default;

const EffectParamTable& TonerDissolveFilter::GetEffectTable() {
    using namespace kivparams;
    // Built once, on the first call. The popup's item order must match the enum in the header,
    // since the item index is compared with those constants.
    static const EffectParamTable kTable = kivtrans::FilterDissolveTable(
        kTonerDissolveFilterId,
        {Popup(kFilterRenderingId, "Filter Rendering", "Levels and Toner|Toner|Levels|Dissolve Only", kLevelsAndToner),
         Colour(kHighlightsId, "Highlights", 0xFFFFFFFFu), Colour(kMidtonesId, "Midtones", 0xFF7F6446u),
         Colour(kShadowsId, "Shadows", 0xFF000000u), Checkbox(kUseMidtonesId, "Use Midtones Color", "", false)},
        {Slider(kInputBlackId, "Input Black", {0, 100}, {0, 100}, 0, 1),
         Slider(kInputWhiteId, "Input White", {0, 100}, {0, 100}, 100, 1),
         Slider(kGammaId, "Gamma", {1, 500}, {33, 300}, 100, 1), Checkbox(kReverseColorsId, "Reverse Colors", "", false)});
    return kTable;
}

const int32_t* TonerDissolveFilter::GetCompactViewParamIds() { return kivtrans::PlainDissolveViewIds(); }

int32_t TonerDissolveFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = FilterDissolve::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    const int32_t r = GetPopup(kFilterRenderingId);
    const bool toner = r == kLevelsAndToner || r == kTonerOnly;
    const bool levels = r == kLevelsAndToner || r == kLevelsOnly;
    for (int32_t id : {kHighlightsId, kShadowsId, kUseMidtonesId}) SetParamEnabled(id, "", toner, true);
    // The midtone colour counts only in the three-colour toner, so it needs both the toner and its
    // checkbox.
    SetParamEnabled(kMidtonesId, "", toner && GetCheckbox(kUseMidtonesId), true);
    for (int32_t id : {kInputBlackId, kInputWhiteId, kGammaId}) SetParamEnabled(id, "", levels, true);
    return 0;
}

TonerDissolveFilter::Rendering TonerDissolveFilter::ReadRendering() {
    Rendering r;
    const int32_t item = int32_t(GetParamValue(kFilterRenderingId));
    r.toner = item == kLevelsAndToner || item == kTonerOnly;
    r.levelsChosen = item == kLevelsAndToner || item == kLevelsOnly;
    // A gamma below its range (through key frames) counts as 0.01.
    r.gamma = std::max(GetFloat(kGammaId) * 0.01f, 0.01f);
    r.black = GetFloat(kInputBlackId) * 0.01f;
    r.white = GetFloat(kInputWhiteId) * 0.01f;
    // Exact comparison works for the defaults: 100 * 0.01f rounds to exactly 1.0f, so gamma 100,
    // black 0 and white 100 skip the levels step.
    r.levels = r.levelsChosen && !(r.gamma == 1.0f && r.black == 0.0f && r.white == 1.0f);
    return r;
}

const TonerDissolveFilter::TonerRows& TonerDissolveFilter::PrepareTonerRows() {
    if (!fToner) fToner = std::make_unique<TonerRows>();
    const bool reverse = GetParamValue(kReverseColorsId) != 0;
    const Pixel32 highlights = kivcolor::ColorFromWord(GetParamValue(kHighlightsId));
    const Pixel32 shadows = kivcolor::ColorFromWord(GetParamValue(kShadowsId));
    // Reversing swaps only the two end colours; the midtone keeps its place.
    const Pixel32& hi = reverse ? shadows : highlights;
    const Pixel32& lo = reverse ? highlights : shadows;
    fToner->midtones = GetParamValue(kUseMidtonesId) != 0;
    if (fToner->midtones) {
        TonerFilterNS::TonerColors colors;
        colors.highlight = hi;
        colors.midtone = kivcolor::ColorFromWord(GetParamValue(kMidtonesId));
        colors.shadow = lo;
        TonerFilterNS::BuildTonerTables(fToner->toner, colors);
    } else {
        TintFilterNS::BuildTintTables(fToner->tint, lo, hi);
    }
    return *fToner;
}

// Returning true lets ApplyLayerFilter go on to the filter's apply mode and the mix with the
// original; false leaves the copied frame as it is.
bool TonerDissolveFilter::FilterLayer(const LayerPass&, float, XGWorld& in, XGWorld& out) {
    Host* host = GetCurrentHost();
    const Rendering r = ReadRendering();
    if (!r.toner && !r.levels) {
        kivcolor::CopyFrame(host, in, out);
        // Identity levels still finish the frame; "Dissolve Only" ends here.
        return r.levelsChosen;
    }

    XGWorld* tonerInput = &in;
    std::unique_ptr<PixWorld> leveled;
    if (r.levels) {
        XGWorld* target = &out;
        // With both steps on, the levels result goes to a layer of its own for the toner to read;
        // levels alone write straight to the output.
        if (r.toner) {
            leveled = kivtrans::AllocateWorldLike(in);
            target = leveled.get();
        }
        // Black and white go from fractions to the 0 to 255 scale: Input Black 20 is 0.2, passed
        // as 51.
        ApplyLevelsFilter(host, in, *target, r.black * 255.0f, r.white * 255.0f, r.gamma, 0.0f, 255.0f, nullptr);
        tonerInput = target;
    }
    if (!r.toner) return true;
    const TonerRows& rows = PrepareTonerRows();
    RunRows(host, *tonerInput, out, [&rows](const Pixel* src, Pixel* dst, int32_t width) { rows(src, dst, width); });
    return true;
}

const kivtrans::LayerRowFilter* TonerDissolveFilter::LayerRows(const LayerPass&, float) {
    const Rendering r = ReadRendering();
    // Null makes MixLayersByRows give up, and the frame then goes through FilterLayer.
    if (!r.toner || r.levels) return nullptr;
    const TonerRows& rows = PrepareTonerRows();
    // The capture refers to the tables fToner owns, so it outlives this call. When both layers are
    // filtered, the second call refills the same tables and filter; that works because neither the
    // pass nor the amount affects them.
    fTonerRowFilter = [&rows](const Pixel* in, Pixel* out, int32_t width) { rows(in, out, width); };
    return &fTonerRowFilter;
}

KIV_REGISTER_EFFECT(TonerDissolveFilter, kTonerDissolveFilterId);

}  // namespace TonerDissolveFilterNS
KIV_END_DEPTH
