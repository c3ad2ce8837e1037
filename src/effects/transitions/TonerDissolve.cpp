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


TonerDissolveFilter::TonerDissolveFilter() : FilterDissolve(CatalogueRowOf(kTonerDissolveFilterId), 64) {
    DescribeClassOnce();
}

const EffectParamTable& TonerDissolveFilter::GetEffectTable() {
    using namespace kivparams;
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
    SetParamEnabled(kMidtonesId, "", toner && GetCheckbox(kUseMidtonesId), true);
    for (int32_t id : {kInputBlackId, kInputWhiteId, kGammaId}) SetParamEnabled(id, "", levels, true);
    return 0;
}

bool TonerDissolveFilter::FilterLayer(const LayerPass&, float, XGWorld& in, XGWorld& out) {
    Host* host = GetCurrentHost();
    const int32_t r = int32_t(GetParamValue(kFilterRenderingId));
    const bool toner = r == kLevelsAndToner || r == kTonerOnly;
    const bool levelsChosen = r == kLevelsAndToner || r == kLevelsOnly;
    // A gamma below its range (through key frames) counts as 0.01.
    const float gamma = std::max(GetFloat(kGammaId) * 0.01f, 0.01f);
    const float black = GetFloat(kInputBlackId) * 0.01f;
    const float white = GetFloat(kInputWhiteId) * 0.01f;
    const bool levels = levelsChosen && !(gamma == 1.0f && black == 0.0f && white == 1.0f);
    if (!toner && !levels) {
        kivcolor::CopyFrame(host, in, out);
        // Identity levels still finish the frame; "Dissolve Only" ends here.
        return levelsChosen;
    }

    XGWorld* tonerInput = &in;
    std::unique_ptr<PixWorld> leveled;
    if (levels) {
        XGWorld* target = &out;
        if (toner) {
            leveled = kivtrans::AllocateWorldLike(in);
            target = leveled.get();
        }
        ApplyLevelsFilter(host, in, *target, black * 255.0f, white * 255.0f, gamma, 0.0f, 255.0f, nullptr);
        tonerInput = target;
    }
    if (!toner) return true;

    const bool reverse = GetParamValue(kReverseColorsId) != 0;
    const Pixel32 highlights = kivcolor::ColorFromWord(GetParamValue(kHighlightsId));
    const Pixel32 shadows = kivcolor::ColorFromWord(GetParamValue(kShadowsId));
    const Pixel32& hi = reverse ? shadows : highlights;
    const Pixel32& lo = reverse ? highlights : shadows;
    if (GetParamValue(kUseMidtonesId) != 0) {
        TonerFilterNS::TonerColors colors;
        colors.highlight = hi;
        colors.midtone = kivcolor::ColorFromWord(GetParamValue(kMidtonesId));
        colors.shadow = lo;
        TonerFilterNS::TonerTables tables;
        TonerFilterNS::BuildTonerTables(tables, colors);
        RunRows(host, *tonerInput, out, [&tables](const Pixel* src, Pixel* dst, int32_t width) {
            TonerFilterNS::TonerRow(src, dst, width, tables);
        });
    } else {
        TintFilterNS::TintTables tables;
        TintFilterNS::BuildTintTables(tables, lo, hi);
        RunRows(host, *tonerInput, out, [&tables](const Pixel* src, Pixel* dst, int32_t width) {
            TintFilterNS::TintRow(src, dst, width, tables);
        });
    }
    return true;
}

KIV_REGISTER_EFFECT(TonerDissolveFilter, kTonerDissolveFilterId);

}  // namespace TonerDissolveFilterNS
KIV_END_DEPTH
