/*
 * Assembles the parameter table of an effect from constant row groups and the effect's own
 * declarations. ParamTableBuilder starts the table with two fixed rows and each later call appends
 * to its end, so the order of calls is the order of the rows. The chooser and reactor groups vary
 * by form or target, so they are first built as vectors and then copied in; the compare and
 * tracker groups are copied as they stand. Descriptions are added only for declared parameters and
 * the mix slider, while the shared groups contribute rows alone.
 */
#include "effects/framework/ParamRowGroups.h"

#include <iterator>

KIV_BEGIN_DEPTH
namespace kivrows {

namespace {

// Rows of the shared groups.  Flags beyond the named row flags (0x80, 0x1000
// and the settings popup's 0x1389) are words that their controls read as they
// stand.
constexpr ParamTableRow R(int32_t id, const char* name, uint32_t flags, int32_t count, const char* items = nullptr) {
    // The values are positional and must follow the field order of ParamTableRow. The last two are
    // hasDefault and defaultBits, both 0 here, so the row carries no default of its own.
    return ParamTableRow{id, -1, -1, flags, count, name, items, 0, 0};
}
// A row whose default word overrides the description's (layer rows).
constexpr ParamTableRow RD(int32_t id, const char* name, uint32_t flags, int32_t count, uint32_t defaultBits) {
    // The 1 sets hasDefault, which tells a deliberate default of 0, as in the tracker's source
    // layer row, from a row that has no default.
    return ParamTableRow{id, -1, -1, flags, count, name, nullptr, 1, defaultBits};
}

constexpr const char* kShapeItems =
    "All|Inside Rectangle|Outside Rectangle|Inside Oval|Outside Oval|Distance to Point|Distance to Edge|"
    "Clock Wipe|Linear Gradient|Distance to Line|Custom";
// The extra entry stands before "Custom", which moves from 0-based position 10 to 11. Code that
// reads the shape by number has to know which of the two lists the table was built with.
constexpr const char* kShapeItemsWithCentre =
    "All|Inside Rectangle|Outside Rectangle|Inside Oval|Outside Oval|Distance to Point|Distance to Edge|"
    "Clock Wipe|Linear Gradient|Distance to Line|Distance to Effect Center|Custom";

constexpr ParamTableRow kChooserHead[] = {
    R(kPCHelpId, "PixelChooser Help", 0x1000, 2),
    R(kPCModeId, "PixelChooser", kRowCollapsed, 5, "Off|On|View Chosen Pixels|Mask Unchosen Pixels|View Matte Source"),
};
// Kept out of the head and tail because only two of the forms include it; ChooserGroupRows puts it
// between them.
constexpr ParamTableRow kChooserApply = R(kPCApplyId, "Apply PixelChooser", kRowCollapsed, 3, "Post-Effect|Pre-Effect|Both");
// Item counts in these tables are typed by hand, not taken from the strings, so a change to a list
// needs its count changed too: the channel list has 16 entries and its row says 16.
constexpr ParamTableRow kChooserTail[] = {
    R(kPCGroupId, "PixelChooser", kRowCollapsed, 2),
    R(kPCSettingsId, "PixelChooser", 0x1389, 0),
    R(kPCPreviousPresetId, "Previous Preset", kRowSupervised | kRowStatic, 0),
    R(kPCNextPresetId, "Next Preset", kRowSupervised | kRowStatic, 0),
    R(kPCIntensityId, "PC Intensity", kRowCollapsed, 1),
    R(kPCGroupEndId, "", kRowCollapsed, 2),
    R(kPCRegionGroupId, "PC Region", kRowCollapsed, 2),
    R(kPCShapeId, "Shape", kRowCollapsed, 11, kShapeItems),
    R(kPCPoint1Id, "Point 1", kRowCollapsed | kRowHostFlag800, 2),
    R(kPCPoint2Id, "Point 2", kRowCollapsed | kRowHostFlag800, 2),
    R(kPCFromId, "From", kRowCollapsed | kRowHostFlag800, 1),
    R(kPCToId, "To", kRowCollapsed | kRowHostFlag800, 1),
    R(kPCScaleId, "Scale", kRowCollapsed | kRowHostFlag800, 1),
    R(kPCStretchId, "Stretch/Direction", kRowCollapsed | kRowHostFlag800, 2),
    R(kPCBlendId, "Region Blend", kRowCollapsed | kRowHostFlag800, 1),
    R(kPCReverseId, "Reverse Range", kRowCollapsed, 2),
    R(kPCShowWidgetId, "Show Shape Widget", kRowCollapsed, 2),
    R(kPCRegionGroupEndId, "", kRowCollapsed, 2),
    R(kPCMatteGroupId, "PC Matte", kRowCollapsed, 2),
    R(kPCChannelId, "Channel", kRowCollapsed, 16,
      "None|Luma|Red|Green |Blue|Alpha |Saturation|Hue |Lightness|RGB Diff|Legacy HSL Diff|Legacy Chroma Diff|"
      "Legacy Hue Diff|HSL Diff|Chroma Diff|Hue Diff"),
    R(kPCLayerId, "PC Layer", kRowCollapsed, 2),
    R(kPCTypeId, "Type", kRowCollapsed, 3, "Levels|Threshold|Range"),
    R(kPCBlackId, "Black/Threshold/From", kRowCollapsed, 1),
    R(kPCWhiteId, "White/To", kRowCollapsed, 1),
    R(kPCSoftnessId, "Matte Softness", kRowCollapsed, 1),
    R(kPCColorId, "Color", kRowCollapsed, 2),
    R(kPCBlurId, "Blur Matte", kRowCollapsed, 1),
    R(kPCChokeId, "Choke Matte", kRowCollapsed, 1),
    R(kPCInvertId, "Invert Matte", kRowCollapsed, 2),
    R(kPCMatteGroupEndId, "", kRowCollapsed, 2),
};
// The constant covers the head and tail only, 2 + 30 = 32 rows. The optional apply row is not part
// of it, so code that sizes a chooser group must allow for one more.
static_assert(std::size(kChooserHead) + std::size(kChooserTail) == kChooserRowCount);

// Rows placed once, before the target blocks. Their ids are fixed and must stay clear of the ids
// that ReactorGroupRows derives by adding the target index to a base.
constexpr ParamTableRow kReactorHead[] = {
    R(3236, "Enable Sonivo", 0x80, 0),
    R(3234, "External File", kRowSupervised | kRowStatic, 0),
    R(3001, "Sonivo", kRowCollapsed, 2),
    R(3237, "Sonivo Help", 0x1000, 2),
    R(0x9A0173, "Sonivo Preset", kRowCollapsed, 2),
    R(3235, "Watch Folder", kRowSupervised | kRowStatic, 0),
    R(kReactorHiddenLoadId, "Hidden", kRowCollapsed, 2),
    R(3016, "Channel", kRowStatic, 3, "Mixed|Left Only|Right Only"),
    R(3011, "Delay (sec)", kRowCollapsed, 2),
    R(3172, "Show Graph", kRowStatic, 4, "Yes|No|Only in Draft Mode|With Black Background"),
    R(3002, "", kRowCollapsed, 2),
};
constexpr ParamTableRow kReactorTail[] = {
    R(3190, "Audio Spectrum Options", kRowCollapsed, 2),
    R(3189, "Freq Resolution", kRowStatic, 6, "32|64|128|256|512|1028"),
    R(3184, "Scale (%)", kRowCollapsed, 2),
    R(3181, "Sub-Bass (%)", kRowCollapsed, 2),
    R(3180, "Bass (%)", kRowCollapsed, 2),
    R(3182, "Mid-Range (%)", kRowCollapsed, 2),
    R(3183, "Treble (%)", kRowCollapsed, 2),
    R(3186, "Low Cutoff dB", kRowCollapsed, 2),
    R(3187, "Min Freq (Hz)", kRowCollapsed, 2),
    R(3188, "Max Freq (Hz)", kRowCollapsed, 2),
    R(3185, "Smoothness (%)", kRowCollapsed | kRowStatic, 2),
    R(3191, "", kRowCollapsed, 2),
    R(3004, "Audio Graph Options", kRowCollapsed, 2),
    R(3192, "Graph Opacity", kRowCollapsed, 2),
    R(3173, "Graph Top Left Corner", kRowCollapsed, 2),
    R(3176, "Graph Bottom Right Corner", kRowCollapsed, 2),
    R(3005, "", kRowCollapsed, 2),
};

// Indexed by target number, so both arrays need an entry for each of the three targets. The rows
// point at these literals, which last for the whole program, so no name has to be built at run
// time.
constexpr const char* kApplyNames[] = {"Apply Parameter A", "Apply Parameter B", "Apply Parameter C"};
constexpr const char* kOptionNames[] = {"Audio Apply Options A", "Audio Apply Options B", "Audio Apply Options C"};
constexpr const char* kSamplerItemsA = "Box Percentage|Max Frequency|Toggle ON/OFF";
// The fourth item links back to the sampler of target A, so only the later targets offer it.
constexpr const char* kSamplerItemsBC =
    "Box Percentage|Max Frequency|Toggle ON/OFF|Link to Sampler from Apply Options A";

// Copies the rows to the end of out. The source must not lie inside out itself, since the
// insertion may move the vector's storage while it reads.
void Append(std::vector<ParamTableRow>& out, const ParamTableRow* rows, size_t count) {
    out.insert(out.end(), rows, rows + count);
}

}  // namespace

// The declared size catches only surplus rows at compile time; with too few, the remaining entries
// would be value-initialized rows with id 0. Keep kCompareRowCount in step with the list.
const ParamTableRow kCompareRows[kCompareRowCount] = {
    R(kCompareGroupStartId, "Compare", kRowCollapsed, 2),
    R(kCompareModeId, "Compare Mode", kRowStatic, 4, "Off|Side By Side|Compare|Compare with Layer"),
    R(kCompareWipeSlideId, "Wipe/Slide", kRowStatic, 1),
    R(kCompareRightOffsetId, "Right Offset", kRowStatic, 1),
    RD(kCompareHostLayerId, "Host Layer", kRowCollapsed, 2, 1),
    R(kCompareGroupEndId, "", kRowCollapsed, 2),
};

// Order matters here, as the rows are copied into the table in this sequence and the start and end
// rows of a group must enclose their members. The size rule of kCompareRows applies to
// kTrackerRowCount as well.
const ParamTableRow kTrackerRows[kTrackerRowCount] = {
    R(kTrkHelpId, "Motion Tracker Help", 0x1000, 2, ""),
    R(kTrkPreprocessGroupId, "Motion Tracker Preprocess", kRowCollapsed, 2),
    R(kTrkViewPreprocessedId, "View Preprocessed Source", kRowCollapsed, 2),
    R(kTrkInputBlackId, "Input Black", kRowNoFlags, 1),
    R(kTrkInputWhiteId, "Input White", kRowNoFlags, 1),
    R(kTrkGammaId, "Gamma", kRowNoFlags, 2),
    R(kTrkBlurSharpenId, "Blur - Sharpen", kRowNoFlags, 1),
    R(kTrkPreprocessGroupEndId, "", kRowCollapsed, 2),
    R(kTrkGroupId, "Motion Tracker", kRowCollapsed, 2),
    R(kTrkDataId, "Tracker Data", kRowCollapsed, 2),
    R(kTrkResetId, "Reset Tracker", kRowCollapsed, 2, ""),
    R(kTrkMinResolutionId, "Minimum Tracker Resolution", kRowCollapsed, 3, "Full|Half|Quarter"),
    R(kTrkLookAheadId, "Look Ahead Frames", kRowStatic, 0),
    RD(kTrkSourceLayerId, "Tracking Source Layer", kRowCollapsed, 0, 0),
    R(kTrkOnTheFlyId, "Track On-the-Fly", kRowCollapsed, 2),
    R(kTrkViewId, "View", kRowCollapsed, 7,
      "Tracker Regions|Motion Path|Regions and Motion Path|Motion Path with Frame Boxes|"
      "Path with Boxes - Dark Background|Path Boxes No Offset|Paths Boxes No Offset - Dark"),
    R(kTrkShowPathId, "Show Motion Path", kRowCollapsed, 2),
    R(kTrkPathFramesId, "Path Frames", kRowStatic, 0),
    R(kTrkCenterId, "Tracker Center KF", kRowCollapsed, 0),
    R(kTrkInputChannelId, "Input Channel", kRowCollapsed, 5, "Luminance|Saturation|Red|Green|Blue"),
    R(kTrkSubPixelId, "Sub-Pixel Accuracy", kRowCollapsed, 9, "1|1:2|1:4|1:8|1:16|1:32|1:64|1:128|1:256"),
    R(kTrkStartFrameId, "Start Tracking Frame", kRowStatic, 0),
    R(kTrkEndFrameId, "End Tracking Frame", kRowStatic, 0),
    R(kTrkTargetWidthId, "Target Width", kRowNoInterpolation, 0),
    R(kTrkSearchWidthId, "Search Width", kRowNoInterpolation, 0),
    R(kTrkApplyId, "Apply", kRowCollapsed, 2),
    R(kTrkOffsetId, "Tracker Offset", kRowCollapsed, 0),
    R(kTrkExtrapolateId, "Extrapolate Motion", kRowCollapsed, 4, "Off|Start|End|Start and End"),
    R(kTrkSmoothId, "Smooth Motion", kRowCollapsed, 2),
    R(kTrkSmoothFalloffId, "Smooth Falloff", kRowCollapsed, 1),
    R(kTrkSmoothOnId, "Smooth On", kRowCollapsed, 2),
    R(kTrkSmoothLockId, "Smoothing Lock", kRowCollapsed, 6,
      "Trimmed Start and End|Trimmed Start|Trimmed End|Start and End|Start|End"),
    R(kTrkTimeOffsetId, "Tracker Time Offset", kRowNoFlags, 1),
    R(kTrkUseOffsetOnlyId, "Use Offset Only", kRowCollapsed, 2),
    R(kTrkAutoManId, "Tracker Auto-Man", kRowCollapsed, 1),
    R(kTrkGroupEndId, "", kRowCollapsed, 2),
};

std::vector<ParamTableRow> ChooserGroupRows(ChooserRows form) {
    std::vector<ParamTableRow> rows;
    // One more than the constant leaves room for the apply row, so the vector does not reallocate
    // while it is filled: 32 rows without it, 33 with it.
    rows.reserve(kChooserRowCount + 1);
    Append(rows, kChooserHead, std::size(kChooserHead));
    if (form == ChooserRows::kWithApply || form == ChooserRows::kWithCentre) rows.push_back(kChooserApply);
    // The tail starts at index 2 without the apply row and at 3 with it, so the search for the
    // shape row below needs no fixed index.
    const size_t tailStart = rows.size();
    Append(rows, kChooserTail, std::size(kChooserTail));
    if (form == ChooserRows::kWithCentre || form == ChooserRows::kPlainWithCentre) {
        // Patches the copy in rows, leaving the shared constant table unchanged for the other
        // forms. Count and items change together, 11 to 12, so that the count still matches the
        // list. With the apply row present, the shape row is found at index 10.
        for (size_t i = tailStart; i < rows.size(); ++i) {
            if (rows[i].id != kPCShapeId) continue;
            rows[i].count = 12;
            rows[i].items = kShapeItemsWithCentre;
        }
    }
    return rows;
}

// Yields the head, one block of 13 rows per target, then the tail: 11 + 39 + 17 = 67 rows for
// three targets, or 41 for one. The rows keep the targetItems pointer, so the string must outlive
// the table, and targetCount is taken as given, not checked against the items.
std::vector<ParamTableRow> ReactorGroupRows(const char* targetItems, int32_t targetCount, bool oneTarget) {
    std::vector<ParamTableRow> rows;
    Append(rows, kReactorHead, std::size(kReactorHead));
    const int32_t targets = oneTarget ? 1 : 3;
    for (int32_t t = 0; t < targets; ++t) {
        // A single target uses names without a letter, while its ids are those of target A, since
        // t is 0.
        const char* apply = oneTarget ? "Apply Parameter " : kApplyNames[t];
        const char* options = oneTarget ? "Audio Apply Options " : kOptionNames[t];
        // Each id is a base plus t, so the third target's apply row is 3021 + 2 = 3023. The bases
        // lie at least 5 apart, which keeps three targets from colliding; more targets would need
        // the spacing checked again. The block is rebuilt on each pass and copied out before it
        // goes away.
        const ParamTableRow block[] = {
            R(3021 + t, apply, kRowSupervised | kRowStatic, targetCount, targetItems),
            R(3111 + t, options, kRowCollapsed, 2),
            R(3086 + t, "Effect on Parameter", kRowStatic, 3, "Replace Value|Add to Value|Subtract from Value"),
            R(3031 + t, "Output Range", kRowStatic, 11,
              "Custom|0 to Current Value|Current Value to 0|0 to Max|Max to 0|Min to Max|Max to Min|"
              "Current Value to Max|Max to Current Value|Current Value to Min|Min to Current Value"),
            R(3036 + t, "Output Min", kRowCollapsed, 2),
            R(3041 + t, "Output Max", kRowCollapsed, 2),
            R(3081 + t, "Apply Strength (%)", kRowCollapsed, 2),
            R(3091 + t, "Falloff", kRowSupervised | kRowStatic, 7,
              "Unused (Immediate)|Linear|Quadratic Hard|Quadradic Soft|Sustain|Build Up to Max|"
              "Build Up Indefinitely"),
            R(3096 + t, "Falloff Time (sec)", kRowCollapsed, 2),
            t == 0 ? R(3126, "Sampler", kRowStatic, 3, kSamplerItemsA) : R(3126 + t, "Sampler", kRowStatic, 4, kSamplerItemsBC),
            R(3141 + t, "Sampler Corner 1", kRowCollapsed, 2),
            R(3156 + t, "Sampler Corner 2", kRowCollapsed, 2),
            R(3116 + t, "", kRowCollapsed, 2),
        };
        Append(rows, block, std::size(block));
    }
    Append(rows, kReactorTail, std::size(kReactorTail));
    return rows;
}

// Gives the row alone; ParamTableBuilder::Mix also adds the description and records the id.
ParamTableRow MixWithOriginalRow(const char* name, int32_t id) { return R(id, name, kRowCollapsed, 1); }

ParamTableBuilder::ParamTableBuilder(const char* headerName, bool compareGroup) {
    // These two rows, ids 0 and 1, come first in every table, ahead of the optional compare group,
    // so an effect's own parameters should not reuse those ids.
    fTable.rows.push_back(R(0, "", kRowNoFlags, 0));
    fTable.rows.push_back(R(1, headerName, kRowNoFlags, 0));
    if (compareGroup) Append(fTable.rows, kCompareRows, kCompareRowCount);
}

// Adds rows without descriptions; use the ParamDecl overload for parameters that bring their own.
ParamTableBuilder& ParamTableBuilder::Add(const ParamTableRow* rows, size_t count) {
    Append(fTable.rows, rows, count);
    return *this;
}

ParamTableBuilder& ParamTableBuilder::Add(const kivparams::ParamDecl* params, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const kivparams::ParamDecl& p = params[i];
        fTable.rows.push_back(p.row);
        fTable.descriptions.push_back({uint32_t(p.row.id), p.description});
        // A point adds one row but two descriptions: with id 20, x is stored under 20 and y under
        // 21. Descriptions can therefore outnumber the declared rows, and the two vectors must not
        // be matched by index.
        if (p.hasSecond) fTable.descriptions.push_back({uint32_t(p.row.id) + 1, p.second});
    }
    return *this;
}

ParamTableBuilder& ParamTableBuilder::Mix(const char* name, int32_t id) {
    fTable.rows.push_back(MixWithOriginalRow(name, id));
    // The slider runs from 0 to 100 and starts at 0, whatever name and id the caller picks.
    fTable.descriptions.push_back({uint32_t(id), SliderDescription(0, 100, 0, 100, 0)});
    // The table holds one mix id, so a second call would replace it while the first row stayed in
    // the table.
    fTable.mixId = id;
    return *this;
}

ParamTableBuilder& ParamTableBuilder::Tracker() {
    Append(fTable.rows, kTrackerRows, kTrackerRowCount);
    return *this;
}

// Copies from a temporary vector that ends with this call; the text the rows point to is constant,
// so the copied rows stay valid.
ParamTableBuilder& ParamTableBuilder::Chooser(ChooserRows form) {
    const std::vector<ParamTableRow> rows = ChooserGroupRows(form);
    Append(fTable.rows, rows.data(), rows.size());
    return *this;
}

// Here the copied rows still point to the caller's targetItems, so that string has to live as long
// as the table.
ParamTableBuilder& ParamTableBuilder::Reactor(const char* targetItems, int32_t targetCount, bool oneTarget) {
    const std::vector<ParamTableRow> rows = ReactorGroupRows(targetItems, targetCount, oneTarget);
    Append(fTable.rows, rows.data(), rows.size());
    return *this;
}

}  // namespace kivrows
KIV_END_DEPTH
