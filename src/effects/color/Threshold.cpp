/*
 * Turns the stored controls of two threshold effects into one ThresholdSettings and runs both
 * through the same frame routine. Each Render reads the frame's values, scales percentages to
 * fractions and hands over to RenderThresholdFrame, which runs the threshold pass and then the
 * apply mode on its output. One effect copies a single threshold and invert flag to the three
 * channels; the other fills the channels separately and can tie green and blue to red. The
 * parameter tables, handles and compact lists use the ids that Render reads, so they have to
 * change together.
 */
#include "effects/color/Threshold.h"

#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

namespace {

// The threshold pass over the frame, then the apply mode; the shell's status
// when the pass left one.
int32_t RenderThresholdFrame(EffectFrame& frame, const ThresholdSettings& settings) {
    Threshold threshold;
    threshold.RenderThreshold(frame.host, frame.source, frame.output, settings);
    // The pass returns nothing, so a failure shows only in the effect's status. Leaving here keeps
    // the apply mode off an output that may be unfinished.
    if (const int32_t status = int32_t(frame.effect.GetStatus()); status != 0) return status;
    kivcolor::ApplyModeOver(frame.source, frame.output, frame.Int(kivcolor::kApplyModeId),
                            frame.Float(kivcolor::kApplyMixId));
    return 0;
}

}  // namespace

namespace ThresholdFilterNS {

// The one threshold also goes to the channel fields, because BuildThresholdTables reads only those
// in the RGB Channels mode. Sliders at 50 and 10 give 0.5 and 0.1, a ramp from 0.45 to 0.55 of
// white. The mode passes through unchecked; ThresholdRow copies the pixels unchanged for one it
// does not know.
ThresholdSettings MakeThresholdSettings(int32_t mode, float threshold, float softness, bool clampSoftness,
                                        bool invert) {
    ThresholdSettings st;
    st.mode = mode;
    st.threshold = st.redThreshold = st.greenThreshold = st.blueThreshold = threshold / 100.0f;
    st.softness = softness / 100.0f;
    st.clampSoftness = clampSoftness;
    st.invert = st.invertRed = st.invertGreen = st.invertBlue = invert;
    return st;
}

namespace {
// The popup's value reaches the pass as the mode without translation, so its items must stay in
// the order of the mode constants.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Slider(kThresholdId, "Threshold", {0, 100}, {0, 100}, 50, 2),
    kivparams::Slider(kSoftnessId, "Softness", {0, 100}, {0, 100}, 10, 1),
    kivparams::Checkbox(kClampSoftnessId, "Clamp Softness", "", true),
    kivparams::Popup(kModeId, "Threshold", "Luminance|Lightness|Saturation|R|G|B|RGB Channels|Alpha|Alpha Channel",
                     kThresholdLuminance),
    kivparams::Checkbox(kInvertId, "Invert", "", false),
    kivparams::Popup(kivcolor::kApplyModeId, "Apply Mode", kivcolor::kApplyModeItems, 0),
    kivparams::Slider(kivcolor::kApplyMixId, "Apply Mix", {0, 100}, {0, 100}, 100, 1),
};
}  // namespace

ThresholdFilter::ThresholdFilter() : ColorEffectFilter(CatalogueRowOf(kThresholdFilterId)) { DescribeClassOnce(); }

const EffectParamTable& ThresholdFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivcolor::ColorParamTable(kThresholdFilterId, kOwnParams);
    return kTable;
}

const int32_t* ThresholdFilter::GetCompactViewParamIds() {
    // The list is returned without a count, so -1 has to stay as its last entry.
    static const int32_t kIds[] = {kThresholdId, kSoftnessId, kModeId, kInvertId, kMixWithOriginalId, -1};
    return kIds;
}

// Must agree with ThresholdRow: the two alpha modes write table values into alpha, the others
// carry the source's alpha through.
bool ThresholdFilter::LeavesAlpha(const EffectFrame& frame) {
    const int32_t mode = frame.Int(kModeId);
    return mode != kThresholdAlpha && mode != kThresholdAlphaChannel;
}

int32_t ThresholdFilter::Render(EffectFrame& frame) {
    const ThresholdSettings st = MakeThresholdSettings(frame.Int(kModeId), frame.Float(kThresholdId),
                                                       frame.Float(kSoftnessId), frame.Int(kClampSoftnessId) != 0,
                                                       frame.Int(kInvertId) != 0);
    return RenderThresholdFrame(frame, st);
}

KIV_REGISTER_EFFECT(ThresholdFilter, kThresholdFilterId);

}  // namespace ThresholdFilterNS

namespace ThresholdRGBFilterNS {

namespace {
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Checkbox(kLockThresholdsId, "Lock Thresholds", "", false),
    kivparams::Slider(kRedThresholdId, "Red Threshold", {0, 100}, {0, 100}, 50, 2),
    kivparams::Slider(kGreenThresholdId, "Green Threshold", {0, 100}, {0, 100}, 50, 2),
    kivparams::Slider(kBlueThresholdId, "Blue Threshold", {0, 100}, {0, 100}, 50, 2),
    kivparams::Slider(kSoftnessId, "Softness", {0, 100}, {0, 100}, 10, 1),
    kivparams::Checkbox(kClampSoftnessId, "Clamp Softness", "", true),
    kivparams::Checkbox(kInvertRedId, "Invert Red Channel", "", false),
    kivparams::Checkbox(kInvertGreenId, "Invert Green Channel", "", false),
    kivparams::Checkbox(kInvertBlueId, "Invert Blue Channel", "", false),
    kivparams::Popup(kivcolor::kApplyModeId, "Apply Mode", kivcolor::kApplyModeItems, 0),
    kivparams::Slider(kivcolor::kApplyMixId, "Apply Mix", {0, 100}, {0, 100}, 100, 1),
};
}  // namespace

ThresholdRGBFilter::ThresholdRGBFilter() : ColorEffectFilter(CatalogueRowOf(kThresholdRGBFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& ThresholdRGBFilter::GetEffectTable() {
    // The four names pair by position with the ids in GetReactorTargets: the third, "Green
    // Threshold", belongs to kTargets[2]. "Unused" pairs with id 0.
    static const EffectParamTable kTable = kivcolor::ColorParamTable(
        kThresholdRGBFilterId, kOwnParams, true, "Unused|Red Threshold|Green Threshold|Blue Threshold", 4);
    return kTable;
}

const int32_t* ThresholdRGBFilter::GetReactorTargets(int32_t& count) {
    static const int32_t kTargets[] = {0, kRedThresholdId, kGreenThresholdId, kBlueThresholdId};
    // Must equal the length of kTargets and the name count given to ColorParamTable.
    count = 4;
    return kTargets;
}

uint32_t ThresholdRGBFilter::GetOutFlags() { return SupportsAudioReactor::FilterOutFlags(0x100004u, IsPremiereHost()); }

const int32_t* ThresholdRGBFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kLockThresholdsId, kRedThresholdId, kGreenThresholdId, kBlueThresholdId,
                                   kSoftnessId,       kInvertRedId,    kInvertGreenId,    kInvertBlueId,
                                   kMixWithOriginalId, -1};
    return kIds;
}

// Changes only which controls are enabled. Render reads the lock itself, so the picture does not
// depend on this having run.
int32_t ThresholdRGBFilter::HandleUserChangedSupervisorParameter() {
    KIVEffectFilter::HandleUserChangedSupervisorParameter();
    // With neither the suite nor a successful preparation the controls stay as they are, and 0 is
    // returned so that this does not count as an error.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    SetParamEnabled(kivcolor::kApplyMixId, "Apply Mix", GetPopup(kivcolor::kApplyModeId) != 0, true);
    if (GetCheckbox(kLockThresholdsId)) {
        DisableParam(kGreenThresholdId, false);
        DisableParam(kBlueThresholdId, false);
    } else {
        SetParamEnabled(kGreenThresholdId, "Green Threshold", true, false);
        SetParamEnabled(kBlueThresholdId, "Blue Threshold", true, false);
    }
    return 0;
}

int32_t ThresholdRGBFilter::Render(EffectFrame& frame) {
    ThresholdSettings st;
    st.mode = kThresholdRGBChannels;
    // Not read in the three-channel mode, which takes its tables from the channel thresholds; the
    // same goes for the single invert flag below.
    st.threshold = 0.5f;
    const bool locked = frame.Int(kLockThresholdsId) != 0;
    st.redThreshold = frame.Float(kRedThresholdId) / 100.0f;
    // While locked, the green and blue sliders are ignored but not overwritten: red 30 and green
    // 70 render as 0.3 and 0.3, and unlocking brings 0.7 back.
    st.greenThreshold = locked ? st.redThreshold : frame.Float(kGreenThresholdId) / 100.0f;
    st.blueThreshold = locked ? st.redThreshold : frame.Float(kBlueThresholdId) / 100.0f;
    st.softness = frame.Float(kSoftnessId) / 100.0f;
    st.clampSoftness = frame.Int(kClampSoftnessId) != 0;
    st.invert = false;
    st.invertRed = frame.Int(kInvertRedId) != 0;
    st.invertGreen = frame.Int(kInvertGreenId) != 0;
    st.invertBlue = frame.Int(kInvertBlueId) != 0;
    return RenderThresholdFrame(frame, st);
}

KIV_REGISTER_EFFECT(ThresholdRGBFilter, kThresholdRGBFilterId);

}  // namespace ThresholdRGBFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace ThresholdFilterNS {

void ThresholdFilter::AddHandles(EventExtra*, void* overlay) {
    // The cast is unchecked, so a non-null overlay must really be a ContainerOverlay; null adds no
    // handles.
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kSlider, kThresholdId, 0xFFE62020u, 15.0f},
        {HandleSpec::kSlider, kSoftnessId, 0xFF2020E6u, -15.0f}});
}

}  // namespace ThresholdFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace ThresholdRGBFilterNS {

void ThresholdRGBFilter::AddHandles(EventExtra*, void* overlay) {
    // Softness has one handle because the three channels share it. The lock is not consulted here,
    // so the green and blue handles are added in either state.
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kSlider, kRedThresholdId, 0xFFE62020u, 15.0f},
        {HandleSpec::kSlider, kGreenThresholdId, 0xFF20C020u, -15.0f},
        {HandleSpec::kSlider, kBlueThresholdId, 0xFF2020E6u, 45.0f},
        {HandleSpec::kSlider, kSoftnessId, 0xFFE6E620u, -45.0f}});
}

}  // namespace ThresholdRGBFilterNS
KIV_END_DEPTH
