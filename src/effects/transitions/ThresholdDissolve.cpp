/*
 * Supplies the threshold step for two dissolves built on FilterDissolve, one with a single
 * threshold and one with a threshold per colour channel. Each effect gathers its parameters in
 * Settings(), and both ways of filtering a layer start from there: FilterLayer processes a whole
 * world at once, while LayerRows hands out a function that filters one row at a time. The row
 * function depends on tables and a row object held by ThresholdLayerRows, so it is usable only as
 * long as that holder lives and until its next Rows call.
 */
#include "effects/transitions/ThresholdDissolve.h"

#include "effects/color/ThresholdPass.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH

namespace kivtrans {

// The order of the members matters: rows is built from tables and, being declared second, is
// destroyed first.
struct ThresholdLayerRows::State {
    ThresholdTables tables;
    std::unique_ptr<ThresholdRows> rows;
};

// Constructor and destructor are defined here because State is complete only in this file, and
// deleting it through its owning pointer needs the full type.
ThresholdLayerRows::ThresholdLayerRows() = default;
ThresholdLayerRows::~ThresholdLayerRows() = default;

// Rebuilds everything for the given settings and returns a pointer to a member, so each call
// replaces what the previous pointer led to. Finish with one row function before asking for the
// next, and do not call this while rows are still being filtered.
const LayerRowFilter* ThresholdLayerRows::Rows(const ThresholdSettings& settings) {
    if (!fState) fState = std::make_unique<State>();
    // The old row object goes before its tables are rewritten, so none exists over half-changed
    // tables.
    fState->rows.reset();
    BuildThresholdTables(fState->tables, settings);
    fState->rows = std::make_unique<ThresholdRows>(fState->tables);
    const ThresholdRows& rows = *fState->rows;
    // The lambda refers to the row object without owning it; fState keeps that object alive until
    // the next call.
    fRows = [&rows](const Pixel* in, Pixel* out, int32_t width) { rows(in, out, width); };
    return &fRows;
}

// Answers for the settings of the latest Rows call. Before the first such call there is no row
// object and the result is false, with plan left untouched.
bool ThresholdLayerRows::Ramp(ThresholdLanePlan& plan) const {
    return fState && fState->rows && fState->rows->GetLanePlan(plan);
}

}  // namespace kivtrans

namespace ThresholdDissolveFilterNS {

ThresholdDissolveFilter::ThresholdDissolveFilter()
    : FilterDissolve(CatalogueRowOf(kThresholdDissolveFilterId), 0x40) {
    DescribeClassOnce();
}

const EffectParamTable& ThresholdDissolveFilter::GetEffectTable() {
    using namespace kivparams;
    static const EffectParamTable kTable = kivtrans::FilterDissolveTable(
        kThresholdDissolveFilterId,
        {Slider(kThresholdId, "Threshold", {0, 100}, {0, 100}, 50, 2),
         Slider(kSoftnessId, "Softness", {0, 100}, {0, 100}, 20, 1)},
        {Checkbox(kClampSoftnessId, "Clamp Softness", "", true),
         Popup(kChannelId, "Threshold", "Luminance|Lightness|Saturation|R|G|B|RGB Channels", 0),
         Checkbox(kInvertId, "Invert", "", false)});
    return kTable;
}

const int32_t* ThresholdDissolveFilter::GetCompactViewParamIds() {
    // The list ends at -1, and start and end ids of a group must both appear, in order. It is
    // static because the caller receives a bare pointer to it.
    static const int32_t kIds[] = {kAnimationModeId, kPercentDoneId, kAnimationTuningId, kHoldInId, kHoldOutId,
                                   kEaseInId, kEaseOutId, kViewEaseCurveId, kAnimationTuningEndId, kLayerToRevealId,
                                   kFilterImageId, kFilterDelayId, kThresholdId, kSoftnessId,
                                   kivtrans::kDissolveApplyModeId, kivtrans::kDissolveApplyMixId,
                                   kivtrans::kFilterExtrasId, kMixWithOriginalId, kivtrans::kFilterExtrasEndId, -1};
    return kIds;
}

// Neither the pass nor the number affects the result: the settings come from the parameters alone,
// as they do in LayerRows, so the two routes use the same values.
bool ThresholdDissolveFilter::FilterLayer(const LayerPass&, float, XGWorld& in, XGWorld& out) {
    Threshold().RenderThreshold(GetCurrentHost(), in, out, Settings());
    return true;
}

const kivtrans::LayerRowFilter* ThresholdDissolveFilter::LayerRows(const LayerPass&, float) {
    return fRows.Rows(Settings());
}

ThresholdSettings ThresholdDissolveFilter::Settings() {
    ThresholdSettings s;
    // The popup value is used directly as the mode, so the order of the menu items has to match
    // the mode constants.
    s.mode = int32_t(GetParamValue(kChannelId));
    // All four thresholds get the one slider value, 50 becoming 0.5, so the "RGB Channels" mode,
    // which has no sliders of its own here, works with it too. The invert flags below are filled
    // the same way.
    s.threshold = s.redThreshold = s.greenThreshold = s.blueThreshold = GetFloat(kThresholdId) * 0.01f;
    s.softness = GetFloat(kSoftnessId) * 0.01f;
    s.clampSoftness = GetParamValue(kClampSoftnessId) != 0;
    s.invert = s.invertRed = s.invertGreen = s.invertBlue = GetParamValue(kInvertId) != 0;
    return s;
}

KIV_REGISTER_EFFECT(ThresholdDissolveFilter, kThresholdDissolveFilterId);

}  // namespace ThresholdDissolveFilterNS

namespace ThresholdRGBDissolveFilterNS {

ThresholdRGBDissolveFilter::ThresholdRGBDissolveFilter()
    : FilterDissolve(CatalogueRowOf(kThresholdRGBDissolveFilterId), 0x40) {
    DescribeClassOnce();
}

const EffectParamTable& ThresholdRGBDissolveFilter::GetEffectTable() {
    using namespace kivparams;
    using ThresholdDissolveFilterNS::kClampSoftnessId;
    using ThresholdDissolveFilterNS::kSoftnessId;
    static const EffectParamTable kTable =
        kivtrans::FilterDissolveTable(kThresholdRGBDissolveFilterId,
                      {Checkbox(kLockThresholdsId, "Lock Thresholds", "", false),
                       Slider(kRedThresholdId, "Red Threshold", {0, 100}, {0, 100}, 50, 2),
                       Slider(kGreenThresholdId, "Green Threshold", {0, 100}, {0, 100}, 50, 2),
                       Slider(kBlueThresholdId, "Blue Threshold", {0, 100}, {0, 100}, 50, 2),
                       Slider(kSoftnessId, "Softness", {0, 100}, {0, 100}, 20, 1)},
                      {Checkbox(kClampSoftnessId, "Clamp Softness", "", true),
                       Checkbox(kInvertRedId, "Invert Red Channel", "", false),
                       Checkbox(kInvertGreenId, "Invert Green Channel", "", false),
                       Checkbox(kInvertBlueId, "Invert Blue Channel", "", false)});
    return kTable;
}

const int32_t* ThresholdRGBDissolveFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kAnimationModeId, kPercentDoneId, kAnimationTuningId, kHoldInId, kHoldOutId,
                                   kEaseInId, kEaseOutId, kViewEaseCurveId, kAnimationTuningEndId, kLockThresholdsId,
                                   kRedThresholdId, kGreenThresholdId, kBlueThresholdId,
                                   ThresholdDissolveFilterNS::kSoftnessId, kivtrans::kDissolveApplyModeId,
                                   kivtrans::kDissolveApplyMixId, kivtrans::kFilterExtrasId, kMixWithOriginalId,
                                   kivtrans::kFilterExtrasEndId, -1};
    return kIds;
}

// The base class goes first, and a nonzero result from it is passed on before any row changes. Red
// stays enabled under the lock because Settings() takes all three thresholds from it.
int32_t ThresholdRGBDissolveFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = FilterDissolve::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    const bool locked = GetCheckbox(kLockThresholdsId);
    SetParamEnabled(kGreenThresholdId, "", !locked, true);
    SetParamEnabled(kBlueThresholdId, "", !locked, true);
    return 0;
}

bool ThresholdRGBDissolveFilter::FilterLayer(const LayerPass&, float, XGWorld& in, XGWorld& out) {
    Threshold().RenderThreshold(GetCurrentHost(), in, out, Settings());
    return true;
}

const kivtrans::LayerRowFilter* ThresholdRGBDissolveFilter::LayerRows(const LayerPass&, float) {
    return fRows.Rows(Settings());
}

// Builds per-channel settings. The mode is fixed, and the single threshold and overall invert get
// constants because this effect has no rows for them.
ThresholdSettings ThresholdRGBDissolveFilter::Settings() {
    ThresholdSettings s;
    const bool locked = GetParamValue(kLockThresholdsId) != 0;
    s.mode = kThresholdRGBChannels;
    s.threshold = 0.5f;
    s.redThreshold = GetFloat(kRedThresholdId) * 0.01f;
    // Under the lock the green and blue sliders are ignored, not overwritten: with red at 30 and
    // green at 80, green uses 0.3, and unlocking brings back 0.8.
    s.greenThreshold = locked ? s.redThreshold : GetFloat(kGreenThresholdId) * 0.01f;
    s.blueThreshold = locked ? s.redThreshold : GetFloat(kBlueThresholdId) * 0.01f;
    s.softness = GetFloat(ThresholdDissolveFilterNS::kSoftnessId) * 0.01f;
    s.clampSoftness = GetParamValue(ThresholdDissolveFilterNS::kClampSoftnessId) != 0;
    s.invert = false;
    s.invertRed = GetParamValue(kInvertRedId) != 0;
    s.invertGreen = GetParamValue(kInvertGreenId) != 0;
    s.invertBlue = GetParamValue(kInvertBlueId) != 0;
    return s;
}

KIV_REGISTER_EFFECT(ThresholdRGBDissolveFilter, kThresholdRGBDissolveFilterId);

}  // namespace ThresholdRGBDissolveFilterNS
KIV_END_DEPTH
