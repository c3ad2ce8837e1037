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
    R(0x610029, "PixelChooser Help", 0x1000, 2),
    R(0x610021, "PixelChooser", 0x20, 5, "Off|On|View Chosen Pixels|Mask Unchosen Pixels|View Matte Source"),
};
constexpr ParamTableRow kChooserApply = R(0x610022, "Apply PixelChooser", 0x20, 3, "Post-Effect|Pre-Effect|Both");
constexpr ParamTableRow kChooserTail[] = {
    R(0x610001, "PixelChooser", 0x20, 2),
    R(0x610002, "PixelChooser", 0x1389, 0),
    R(0x61002A, "Previous Preset", 0x42, 0),
    R(0x61002B, "Next Preset", 0x42, 0),
    R(0x61001D, "PC Intensity", 0x20, 1),
    R(0x61001C, "", 0x20, 2),
    R(0x610003, "PC Region", 0x20, 2),
    R(0x610004, "Shape", 0x20, 11, kShapeItems),
    R(0x610005, "Point 1", 0x820, 2),
    R(0x610007, "Point 2", 0x820, 2),
    R(0x610009, "From", 0x820, 1),
    R(0x61000A, "To", 0x820, 1),
    R(0x61001F, "Scale", 0x820, 1),
    R(0x61000C, "Stretch/Direction", 0x820, 2),
    R(0x61000B, "Region Blend", 0x820, 1),
    R(0x61000D, "Reverse Range", 0x20, 2),
    R(0x61002F, "Show Shape Widget", 0x20, 2),
    R(0x61000E, "", 0x20, 2),
    R(0x61000F, "PC Matte", 0x20, 2),
    R(0x610010, "Channel", 0x20, 16,
      "None|Luma|Red|Green |Blue|Alpha |Saturation|Hue |Lightness|RGB Diff|Legacy HSL Diff|Legacy Chroma Diff|"
      "Legacy Hue Diff|HSL Diff|Chroma Diff|Hue Diff"),
    R(0x610011, "PC Layer", 0x20, 2),
    R(0x610012, "Type", 0x20, 3, "Levels|Threshold|Range"),
    R(0x610013, "Black/Threshold/From", 0x20, 1),
    R(0x610014, "White/To", 0x20, 1),
    R(0x610015, "Matte Softness", 0x20, 1),
    R(0x610016, "Color", 0x20, 2),
    R(0x610017, "Blur Matte", 0x20, 1),
    R(0x610018, "Choke Matte", 0x20, 1),
    R(0x610019, "Invert Matte", 0x20, 2),
    R(0x61001A, "", 0x20, 2),
};
static_assert(std::size(kChooserHead) + std::size(kChooserTail) == kChooserRowCount);

constexpr ParamTableRow kReactorHead[] = {
    R(3236, "Enable Sonivo", 0x80, 0),
    R(3234, "External File", 0x42, 0),
    R(3001, "Sonivo", 0x20, 2),
    R(3237, "Sonivo Help", 0x1000, 2),
    R(0x9A0173, "Sonivo Preset", 0x20, 2),
    R(3235, "Watch Folder", 0x42, 0),
    R(0x9B0008, "Hidden", 0x20, 2),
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
    R(0x9B0005, "Compare", 0x20, 2),
    R(0x9B0001, "Compare Mode", 0x2, 4, "Off|Side By Side|Compare|Compare with Layer"),
    R(0x9B0003, "Wipe/Slide", 0x2, 1),
    R(0x9B0004, "Right Offset", 0x2, 1),
    RD(0x9B0007, "Host Layer", 0x20, 2, 1),
    R(0x9B0006, "", 0x20, 2),
};

const ParamTableRow kTrackerRows[kTrackerRowCount] = {
    R(0x400082, "Motion Tracker Help", 0x1000, 2, ""),
    R(0x400045, "Motion Tracker Preprocess", 0x20, 2),
    R(0x40004E, "View Preprocessed Source", 0x20, 2),
    R(0x400030, "Input Black", 0, 1),
    R(0x400031, "Input White", 0, 1),
    R(0x400032, "Gamma", 0, 2),
    R(0x400033, "Blur - Sharpen", 0, 1),
    R(0x400046, "", 0x20, 2),
    R(0x400828, "Motion Tracker", 0x20, 2),
    R(0x400015, "Tracker Data", 0x20, 2),
    R(0x40082C, "Reset Tracker", 0x20, 2, ""),
    R(0x400086, "Minimum Tracker Resolution", 0x20, 3, "Full|Half|Quarter"),
    R(0x400087, "Look Ahead Frames", 0x2, 0),
    RD(0x400001, "Tracking Source Layer", 0x20, 0, 0),
    R(0x40082A, "Track On-the-Fly", 0x20, 2),
    R(0x40006C, "View", 0x20, 7,
      "Tracker Regions|Motion Path|Regions and Motion Path|Motion Path with Frame Boxes|"
      "Path with Boxes - Dark Background|Path Boxes No Offset|Paths Boxes No Offset - Dark"),
    R(0x40005D, "Show Motion Path", 0x20, 2),
    R(0x40005F, "Path Frames", 0x2, 0),
    R(0x400002, "Tracker Center KF", 0x20, 0),
    R(0x400805, "Input Channel", 0x20, 5, "Luminance|Saturation|Red|Green|Blue"),
    R(0x400806, "Sub-Pixel Accuracy", 0x20, 9, "1|1:2|1:4|1:8|1:16|1:32|1:64|1:128|1:256"),
    R(0x400027, "Start Tracking Frame", 0x2, 0),
    R(0x40002B, "End Tracking Frame", 0x2, 0),
    R(0x40000A, "Target Width", 0x4, 0),
    R(0x400059, "Search Width", 0x4, 0),
    R(0x40082F, "Apply", 0x20, 2),
    R(0x400080, "Tracker Offset", 0x20, 0),
    R(0x400048, "Extrapolate Motion", 0x20, 4, "Off|Start|End|Start and End"),
    R(0x400049, "Smooth Motion", 0x20, 2),
    R(0x40004D, "Smooth Falloff", 0x20, 1),
    R(0x400077, "Smooth On", 0x20, 2),
    R(0x400079, "Smoothing Lock", 0x20, 6,
      "Trimmed Start and End|Trimmed Start|Trimmed End|Start and End|Start|End"),
    R(0x40004F, "Tracker Time Offset", 0, 1),
    R(0x400050, "Use Offset Only", 0x20, 2),
    R(0x400023, "Tracker Auto-Man", 0x20, 1),
    R(0x400829, "", 0x20, 2),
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
            if (rows[i].id != 0x610004) continue;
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

ParamTableRow MixWithOriginalRow(const char* name) { return R(kMixWithOriginalId, name, 0x20, 1); }

ParamTableBuilder::ParamTableBuilder(const char* headerName) {
    fRows.push_back(R(0, "", 0, 0));
    fRows.push_back(R(1, headerName, 0, 0));
    Append(fRows, kCompareRows, kCompareRowCount);
}

ParamTableBuilder& ParamTableBuilder::Add(const ParamTableRow* rows, size_t count) {
    Append(fRows, rows, count);
    return *this;
}

ParamTableBuilder& ParamTableBuilder::Mix(const char* name) {
    fRows.push_back(MixWithOriginalRow(name));
    return *this;
}

ParamTableBuilder& ParamTableBuilder::Tracker() {
    Append(fRows, kTrackerRows, kTrackerRowCount);
    return *this;
}

ParamTableBuilder& ParamTableBuilder::Chooser(ChooserRows form) {
    const std::vector<ParamTableRow> rows = ChooserGroupRows(form);
    Append(fRows, rows.data(), rows.size());
    return *this;
}

ParamTableBuilder& ParamTableBuilder::Reactor(const char* targetItems, int32_t targetCount, bool oneTarget) {
    const std::vector<ParamTableRow> rows = ReactorGroupRows(targetItems, targetCount, oneTarget);
    Append(fRows, rows.data(), rows.size());
    return *this;
}

}  // namespace kivrows
KIV_END_DEPTH
