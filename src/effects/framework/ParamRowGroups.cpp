#include "effects/framework/ParamRowGroups.h"

#include <iterator>

KIV_BEGIN_DEPTH
namespace kivrows {

namespace {

constexpr ParamTableRow R(int32_t id, const char* name, uint32_t flags, int32_t count, const char* items = nullptr) {
    return ParamTableRow{id, -1, -1, flags, count, name, items, 0, 0};
}
// A row whose default word overrides the description's (layer rows).
constexpr ParamTableRow RD(int32_t id, const char* name, uint32_t flags, int32_t count, uint32_t defaultBits) {
    return ParamTableRow{id, -1, -1, flags, count, name, nullptr, 1, defaultBits};
}

constexpr const char* kShapeItems =
    "All|Inside Rectangle|Outside Rectangle|Inside Oval|Outside Oval|Distance to Point|Distance to Edge|"
    "Clock Wipe|Linear Gradient|Distance to Line|Custom";
constexpr const char* kShapeItemsWithCentre =
    "All|Inside Rectangle|Outside Rectangle|Inside Oval|Outside Oval|Distance to Point|Distance to Edge|"
    "Clock Wipe|Linear Gradient|Distance to Line|Distance to Effect Center|Custom";

constexpr ParamTableRow kChooserHead[] = {
    R(kPCHelpId, "PixelChooser Help", 0x1000, 2),
    R(kPCModeId, "PixelChooser", 0x20, 5, "Off|On|View Chosen Pixels|Mask Unchosen Pixels|View Matte Source"),
};
constexpr ParamTableRow kChooserApply = R(kPCApplyId, "Apply PixelChooser", 0x20, 3, "Post-Effect|Pre-Effect|Both");
constexpr ParamTableRow kChooserTail[] = {
    R(kPCGroupId, "PixelChooser", 0x20, 2),
    R(kPCSettingsId, "PixelChooser", 0x1389, 0),
    R(kPCPreviousPresetId, "Previous Preset", 0x42, 0),
    R(kPCNextPresetId, "Next Preset", 0x42, 0),
    R(kPCIntensityId, "PC Intensity", 0x20, 1),
    R(kPCGroupEndId, "", 0x20, 2),
    R(kPCRegionGroupId, "PC Region", 0x20, 2),
    R(kPCShapeId, "Shape", 0x20, 11, kShapeItems),
    R(kPCPoint1Id, "Point 1", 0x820, 2),
    R(kPCPoint2Id, "Point 2", 0x820, 2),
    R(kPCFromId, "From", 0x820, 1),
    R(kPCToId, "To", 0x820, 1),
    R(kPCScaleId, "Scale", 0x820, 1),
    R(kPCStretchId, "Stretch/Direction", 0x820, 2),
    R(kPCBlendId, "Region Blend", 0x820, 1),
    R(kPCReverseId, "Reverse Range", 0x20, 2),
    R(kPCShowWidgetId, "Show Shape Widget", 0x20, 2),
    R(kPCRegionGroupEndId, "", 0x20, 2),
    R(kPCMatteGroupId, "PC Matte", 0x20, 2),
    R(kPCChannelId, "Channel", 0x20, 16,
      "None|Luma|Red|Green |Blue|Alpha |Saturation|Hue |Lightness|RGB Diff|Legacy HSL Diff|Legacy Chroma Diff|"
      "Legacy Hue Diff|HSL Diff|Chroma Diff|Hue Diff"),
    R(kPCLayerId, "PC Layer", 0x20, 2),
    R(kPCTypeId, "Type", 0x20, 3, "Levels|Threshold|Range"),
    R(kPCBlackId, "Black/Threshold/From", 0x20, 1),
    R(kPCWhiteId, "White/To", 0x20, 1),
    R(kPCSoftnessId, "Matte Softness", 0x20, 1),
    R(kPCColorId, "Color", 0x20, 2),
    R(kPCBlurId, "Blur Matte", 0x20, 1),
    R(kPCChokeId, "Choke Matte", 0x20, 1),
    R(kPCInvertId, "Invert Matte", 0x20, 2),
    R(kPCMatteGroupEndId, "", 0x20, 2),
};
static_assert(std::size(kChooserHead) + std::size(kChooserTail) == kChooserRowCount);

constexpr ParamTableRow kReactorHead[] = {
    R(3236, "Enable Sonivo", 0x80, 0),
    R(3234, "External File", 0x42, 0),
    R(3001, "Sonivo", 0x20, 2),
    R(3237, "Sonivo Help", 0x1000, 2),
    R(0x9A0173, "Sonivo Preset", 0x20, 2),
    R(3235, "Watch Folder", 0x42, 0),
    R(kReactorHiddenLoadId, "Hidden", 0x20, 2),
    R(3016, "Channel", 0x2, 3, "Mixed|Left Only|Right Only"),
    R(3011, "Delay (sec)", 0x20, 2),
    R(3172, "Show Graph", 0x2, 4, "Yes|No|Only in Draft Mode|With Black Background"),
    R(3002, "", 0x20, 2),
};
constexpr ParamTableRow kReactorTail[] = {
    R(3190, "Audio Spectrum Options", 0x20, 2),
    R(3189, "Freq Resolution", 0x2, 6, "32|64|128|256|512|1028"),
    R(3184, "Scale (%)", 0x20, 2),
    R(3181, "Sub-Bass (%)", 0x20, 2),
    R(3180, "Bass (%)", 0x20, 2),
    R(3182, "Mid-Range (%)", 0x20, 2),
    R(3183, "Treble (%)", 0x20, 2),
    R(3186, "Low Cutoff dB", 0x20, 2),
    R(3187, "Min Freq (Hz)", 0x20, 2),
    R(3188, "Max Freq (Hz)", 0x20, 2),
    R(3185, "Smoothness (%)", 0x22, 2),
    R(3191, "", 0x20, 2),
    R(3004, "Audio Graph Options", 0x20, 2),
    R(3192, "Graph Opacity", 0x20, 2),
    R(3173, "Graph Top Left Corner", 0x20, 2),
    R(3176, "Graph Bottom Right Corner", 0x20, 2),
    R(3005, "", 0x20, 2),
};

constexpr const char* kApplyNames[] = {"Apply Parameter A", "Apply Parameter B", "Apply Parameter C"};
constexpr const char* kOptionNames[] = {"Audio Apply Options A", "Audio Apply Options B", "Audio Apply Options C"};
constexpr const char* kSamplerItemsA = "Box Percentage|Max Frequency|Toggle ON/OFF";
constexpr const char* kSamplerItemsBC =
    "Box Percentage|Max Frequency|Toggle ON/OFF|Link to Sampler from Apply Options A";

void Append(std::vector<ParamTableRow>& out, const ParamTableRow* rows, size_t count) {
    out.insert(out.end(), rows, rows + count);
}

}  // namespace

const ParamTableRow kCompareRows[kCompareRowCount] = {
    R(kCompareGroupStartId, "Compare", 0x20, 2),
    R(kCompareModeId, "Compare Mode", 0x2, 4, "Off|Side By Side|Compare|Compare with Layer"),
    R(kCompareWipeSlideId, "Wipe/Slide", 0x2, 1),
    R(kCompareRightOffsetId, "Right Offset", 0x2, 1),
    RD(kCompareHostLayerId, "Host Layer", 0x20, 2, 1),
    R(kCompareGroupEndId, "", 0x20, 2),
};

const ParamTableRow kTrackerRows[kTrackerRowCount] = {
    R(kTrkHelpId, "Motion Tracker Help", 0x1000, 2, ""),
    R(kTrkPreprocessGroupId, "Motion Tracker Preprocess", 0x20, 2),
    R(kTrkViewPreprocessedId, "View Preprocessed Source", 0x20, 2),
    R(kTrkInputBlackId, "Input Black", 0, 1),
    R(kTrkInputWhiteId, "Input White", 0, 1),
    R(kTrkGammaId, "Gamma", 0, 2),
    R(kTrkBlurSharpenId, "Blur - Sharpen", 0, 1),
    R(kTrkPreprocessGroupEndId, "", 0x20, 2),
    R(kTrkGroupId, "Motion Tracker", 0x20, 2),
    R(kTrkDataId, "Tracker Data", 0x20, 2),
    R(kTrkResetId, "Reset Tracker", 0x20, 2, ""),
    R(kTrkMinResolutionId, "Minimum Tracker Resolution", 0x20, 3, "Full|Half|Quarter"),
    R(kTrkLookAheadId, "Look Ahead Frames", 0x2, 0),
    RD(kTrkSourceLayerId, "Tracking Source Layer", 0x20, 0, 0),
    R(kTrkOnTheFlyId, "Track On-the-Fly", 0x20, 2),
    R(kTrkViewId, "View", 0x20, 7,
      "Tracker Regions|Motion Path|Regions and Motion Path|Motion Path with Frame Boxes|"
      "Path with Boxes - Dark Background|Path Boxes No Offset|Paths Boxes No Offset - Dark"),
    R(kTrkShowPathId, "Show Motion Path", 0x20, 2),
    R(kTrkPathFramesId, "Path Frames", 0x2, 0),
    R(kTrkCenterId, "Tracker Center KF", 0x20, 0),
    R(kTrkInputChannelId, "Input Channel", 0x20, 5, "Luminance|Saturation|Red|Green|Blue"),
    R(kTrkSubPixelId, "Sub-Pixel Accuracy", 0x20, 9, "1|1:2|1:4|1:8|1:16|1:32|1:64|1:128|1:256"),
    R(kTrkStartFrameId, "Start Tracking Frame", 0x2, 0),
    R(kTrkEndFrameId, "End Tracking Frame", 0x2, 0),
    R(kTrkTargetWidthId, "Target Width", 0x4, 0),
    R(kTrkSearchWidthId, "Search Width", 0x4, 0),
    R(kTrkApplyId, "Apply", 0x20, 2),
    R(kTrkOffsetId, "Tracker Offset", 0x20, 0),
    R(kTrkExtrapolateId, "Extrapolate Motion", 0x20, 4, "Off|Start|End|Start and End"),
    R(kTrkSmoothId, "Smooth Motion", 0x20, 2),
    R(kTrkSmoothFalloffId, "Smooth Falloff", 0x20, 1),
    R(kTrkSmoothOnId, "Smooth On", 0x20, 2),
    R(kTrkSmoothLockId, "Smoothing Lock", 0x20, 6,
      "Trimmed Start and End|Trimmed Start|Trimmed End|Start and End|Start|End"),
    R(kTrkTimeOffsetId, "Tracker Time Offset", 0, 1),
    R(kTrkUseOffsetOnlyId, "Use Offset Only", 0x20, 2),
    R(kTrkAutoManId, "Tracker Auto-Man", 0x20, 1),
    R(kTrkGroupEndId, "", 0x20, 2),
};

std::vector<ParamTableRow> ChooserGroupRows(ChooserRows form) {
    std::vector<ParamTableRow> rows;
    rows.reserve(kChooserRowCount + 1);
    Append(rows, kChooserHead, std::size(kChooserHead));
    if (form != ChooserRows::kPlain) rows.push_back(kChooserApply);
    const size_t tailStart = rows.size();
    Append(rows, kChooserTail, std::size(kChooserTail));
    if (form == ChooserRows::kWithCentre) {
        for (size_t i = tailStart; i < rows.size(); ++i) {
            if (rows[i].id != kPCShapeId) continue;
            rows[i].count = 12;
            rows[i].items = kShapeItemsWithCentre;
        }
    }
    return rows;
}

std::vector<ParamTableRow> ReactorGroupRows(const char* targetItems, int32_t targetCount, bool oneTarget) {
    std::vector<ParamTableRow> rows;
    Append(rows, kReactorHead, std::size(kReactorHead));
    const int32_t targets = oneTarget ? 1 : 3;
    for (int32_t t = 0; t < targets; ++t) {
        const char* apply = oneTarget ? "Apply Parameter " : kApplyNames[t];
        const char* options = oneTarget ? "Audio Apply Options " : kOptionNames[t];
        const ParamTableRow block[] = {
            R(3021 + t, apply, 0x42, targetCount, targetItems),
            R(3111 + t, options, 0x20, 2),
            R(3086 + t, "Effect on Parameter", 0x2, 3, "Replace Value|Add to Value|Subtract from Value"),
            R(3031 + t, "Output Range", 0x2, 11,
              "Custom|0 to Current Value|Current Value to 0|0 to Max|Max to 0|Min to Max|Max to Min|"
              "Current Value to Max|Max to Current Value|Current Value to Min|Min to Current Value"),
            R(3036 + t, "Output Min", 0x20, 2),
            R(3041 + t, "Output Max", 0x20, 2),
            R(3081 + t, "Apply Strength (%)", 0x20, 2),
            R(3091 + t, "Falloff", 0x42, 7,
              "Unused (Immediate)|Linear|Quadratic Hard|Quadradic Soft|Sustain|Build Up to Max|"
              "Build Up Indefinitely"),
            R(3096 + t, "Falloff Time (sec)", 0x20, 2),
            t == 0 ? R(3126, "Sampler", 0x2, 3, kSamplerItemsA) : R(3126 + t, "Sampler", 0x2, 4, kSamplerItemsBC),
            R(3141 + t, "Sampler Corner 1", 0x20, 2),
            R(3156 + t, "Sampler Corner 2", 0x20, 2),
            R(3116 + t, "", 0x20, 2),
        };
        Append(rows, block, std::size(block));
    }
    Append(rows, kReactorTail, std::size(kReactorTail));
    return rows;
}

ParamTableRow MixWithOriginalRow(const char* name, int32_t id) { return R(id, name, kRowCollapsed, 1); }

ParamTableBuilder::ParamTableBuilder(const char* headerName) {
    fTable.rows.push_back(R(0, "", 0, 0));
    fTable.rows.push_back(R(1, headerName, 0, 0));
    Append(fTable.rows, kCompareRows, kCompareRowCount);
}

ParamTableBuilder& ParamTableBuilder::Add(const ParamTableRow* rows, size_t count) {
    Append(fTable.rows, rows, count);
    return *this;
}

ParamTableBuilder& ParamTableBuilder::Add(const kivparams::ParamDecl* params, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const kivparams::ParamDecl& p = params[i];
        fTable.rows.push_back(p.row);
        fTable.descriptions.push_back({uint32_t(p.row.id), p.description});
        if (p.hasSecond) fTable.descriptions.push_back({uint32_t(p.row.id) + 1, p.second});
    }
    return *this;
}

ParamTableBuilder& ParamTableBuilder::Mix(const char* name, int32_t id) {
    fTable.rows.push_back(MixWithOriginalRow(name, id));
    fTable.descriptions.push_back({uint32_t(id), SliderDescription(0, 100, 0, 100, 0)});
    fTable.mixId = id;
    return *this;
}

ParamTableBuilder& ParamTableBuilder::Tracker() {
    Append(fTable.rows, kTrackerRows, kTrackerRowCount);
    return *this;
}

ParamTableBuilder& ParamTableBuilder::Chooser(ChooserRows form) {
    const std::vector<ParamTableRow> rows = ChooserGroupRows(form);
    Append(fTable.rows, rows.data(), rows.size());
    return *this;
}

ParamTableBuilder& ParamTableBuilder::Reactor(const char* targetItems, int32_t targetCount, bool oneTarget) {
    const std::vector<ParamTableRow> rows = ReactorGroupRows(targetItems, targetCount, oneTarget);
    Append(fTable.rows, rows.data(), rows.size());
    return *this;
}

}  // namespace kivrows
KIV_END_DEPTH
