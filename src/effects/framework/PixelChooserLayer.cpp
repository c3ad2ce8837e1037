/*
 * Turns the pixel-chooser controls of an effect into key-frame values, decides from them which
 * pixels the effect reaches, and keeps the group's rows and on-screen widget in step with the
 * popups. For a frame, ReadChooserGroup gathers the controls, TranslateChooserGroup writes them to
 * a key frame, tracking may move the region, and ApplyPixelChooser either draws the result itself
 * or leaves a map that MixChooserResult uses to blend source and rendered pictures.
 * ApplyPixelChooser therefore has to run before MixChooserResult. Between calls the layer keeps
 * the map with its fresh flag, the matte layer checkout and the region's half size.
 */
#include "effects/framework/PixelChooserLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imaging/chooser/PixelChooser.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "shell/LayerCheckout.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Blend/BlendOps.h"
#include "XPlatform/Classes/PixWorld.h"
#include "overlays/PixelChooserWidgets.h"
#include "BackEnd/HostServices/Host.h"
#include "shell/controls/AEControl.h"
#include "shell/controls/ParamTableRow.h"
#include "shell/controls/PixelChooserControls.h"
#include "shell/AEHost.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "tracking/MotionTrackerAE.h"

KIV_BEGIN_DEPTH

namespace {

constexpr float kChooserPi = 3.14159265358979f;

// The signed value is stored as its 32-bit pattern, so -1 goes in as 0xFFFFFFFF.
void SetInt(KeyFrame& kf, uint32_t id, int32_t v) { kf.SetValue(id, uint32_t(v)); }

// Shape 5 (distance to a point) values.
void WritePointShape(KeyFrame& kf, float x1, float y1, float from, float to, float scale, float blend,
                     float stretch) {
    kf.SetFloat(kChooserCentreXId, x1);
    kf.SetFloat(kChooserCentreYId, y1);
    // From, To and Scale arrive as fractions here, while blend still arrives in percent and is
    // divided below. From -50 % at Scale 200 % is stored as 2.0 * -0.5 = -1.0.
    kf.SetFloat(kChooserFromId, scale * from);
    kf.SetFloat(kChooserToId, scale * to);
    kf.SetFloat(kChooserDistanceBlendId, blend / 100.0f);
    kf.SetFloat(kChooserStretchId, stretch);
}

// Shapes 1 to 4: the box around (cx, cy) from half its width and height,
// stretched on one axis (positive stretch widens, negative heightens).
void WriteRegionBox(KeyFrame& kf, float cx, float cy, float hw, float hh, float stretch) {
    // Stretch 100 makes the half width 4.3 times as large, and -100 does the same to the half
    // height, since subtracting a negative stretch adds. Stretch 0 takes the else branch and
    // changes nothing.
    if (stretch > 0.0f) hw = hw * (1.0f + 0.033f * stretch);
    else hh = hh * (1.0f - 0.033f * stretch);
    // The corners are not sorted. A half size may be negative when the second point lies left of
    // or above the first, and corner 1 then still stays on the first point's side.
    kf.SetFloat(kChooserCorner1XId, cx - hw);
    kf.SetFloat(kChooserCorner1YId, cy - hh);
    kf.SetFloat(kChooserCorner2XId, cx + hw);
    kf.SetFloat(kChooserCorner2YId, cy + hh);
}

// Shapes 8 and 9: the line from (x, y) along the stretch angle (degrees);
// 9 is 100 long, 8 as long as "To" (at least 0.001).
void WriteRegionLine(KeyFrame& kf, int32_t shape, float x, float y, bool hasTo, float to, float stretch) {
    kf.SetFloat(kChooserCorner1XId, x);
    kf.SetFloat(kChooserCorner1YId, y);
    // The length is already a fraction, so "To" 30 % gives 0.3. A zero, negative or absent "To"
    // gives 0.001, which keeps the two ends apart so that the line still has a direction.
    const float length = shape == 9 ? 100.0f : (hasTo ? std::max(to, 0.001f) : 0.001f);
    const float a = stretch * kChooserPi / 180.0f;
    // Angle 0 puts the second end at (x + length, y), and 90 degrees puts it at (x, y + length).
    kf.SetFloat(kChooserCorner2XId, x + length * std::cos(a));
    kf.SetFloat(kChooserCorner2YId, y + length * std::sin(a));
}

const char* const kSplineHintDS =
    "    Select Custom Spline UI \n  in the Overlay Mode menu\nat the top of the effect controls \n    to begin "
    "drawing splines.";
const char* const kSplineHint =
    "Select the Custom Spline UI button\n    in the upper right corner of the\n Effect Editor window and click on "
    "\nthe image to begin drawing splines.";

}  // namespace

// Works from the values alone and reads no control, so the caller has to fill v first. Besides the
// key frame it hands back the half size of the region, which ApplyTrackingToKeyFrame later needs
// to rebuild the box around a track. spline may be null.
void TranslateChooserGroup(const ChooserGroupValues& v, uint32_t options, ChooserSplineSource* spline,
                           KeyFrame& kf, ChooserHalfSize& half) {
    kf.SetFloat(kChooserIntensityId, v.intensity);
    // Stored under the control's own id. Without one of the two popup options the item is forced
    // to 0, whatever v holds.
    SetInt(kf, uint32_t(kPCApplyId), (options & (kPCOptionApplyPopup | kPCOptionApplyPopup2)) ? v.applyItem : 0);
    SetInt(kf, kChooserRegionId, v.engineShape);

    float x1 = v.point1[0], y1 = v.point1[1];
    const float x2 = v.point2[0], y2 = v.point2[1];
    // Taken before Scale and Stretch, and signed. ApplyTrackingToKeyFrame applies both itself, so
    // scaling here would count them twice for a tracked box.
    half.width = (x2 - x1) / 2.0f;
    half.height = (y2 - y1) / 2.0f;
    // From, To and Scale become fractions here, but blend and stretch stay as the sliders give
    // them, because their users below convert them where needed.
    const float from = v.from / 100.0f;
    const float to = v.to / 100.0f;
    const float blend = v.blend;
    const float stretch = v.stretch;
    const float scale = v.scale / 100.0f;

    SetInt(kf, kChooserShowWidgetId, v.showWidget ? 1 : 0);
    SetInt(kf, kChooserReverseId, v.reverse ? 1 : 0);
    // With the always-applies option the key frame keeps the mode it already had.
    if (!(options & kPCOptionAlwaysApplies)) SetInt(kf, kChooserModeId, v.modeItem);

    // Geometry is written just for the shape in use. Shape 0 and unlisted numbers write none, so
    // the region id set above is all they leave.
    switch (v.engineShape) {
        case 1:
        case 2:
        case 3:
        case 4: {
            const float cx = (x1 + x2) / 2.0f;
            const float cy = (y1 + y2) / 2.0f;
            // x2 - cx is half the width. With points at 0.5 and 0.95 the centre is 0.725 and the
            // half width 0.225; Scale 200 % makes it 0.45, so the corners land at 0.275 and 1.175.
            WriteRegionBox(kf, cx, cy, (x2 - cx) * scale, (y2 - cy) * scale, stretch);
            // The box shapes take the blend unscaled, unlike the distance shapes, which store it
            // divided by 100.
            kf.SetFloat(kChooserRegionBlendId, blend);
            break;
        }
        case 5: WritePointShape(kf, x1, y1, from, to, scale, blend, stretch); break;
        // This shape has no point and ignores Scale, so From and To go in as plain fractions.
        case 6:
            kf.SetFloat(kChooserFromId, from);
            kf.SetFloat(kChooserToId, to);
            kf.SetFloat(kChooserDistanceBlendId, blend / 100.0f);
            break;
        case 7:
            kf.SetFloat(kChooserCentreXId, x1);
            kf.SetFloat(kChooserCentreYId, y1);
            // A full turn is 100 %, so "From" 25 becomes 90 degrees. The blend for this shape is
            // the angle blend written after the switch.
            kf.SetFloat(kChooserAngleFromId, from * 360.0f);
            kf.SetFloat(kChooserAngleToId, to * 360.0f);
            break;
        case 8:
        case 9: {
            WriteRegionLine(kf, v.engineShape, x1, y1, v.hasTo, to, stretch);
            kf.SetFloat(kChooserDistanceBlendId, blend / 100.0f);
            // Shape 8 has used "To" up as the length of its line, so just shape 9 stores a From
            // and To range as well.
            if (v.engineShape == 9) {
                kf.SetFloat(kChooserFromId, scale * from);
                kf.SetFloat(kChooserToId, scale * to);
            }
            break;
        }
        case 10:
            // Here Point 1 is an offset from the effect's centre, with 0.5 meaning none: point 0.6
            // and centre 0.3 give 0.4. The region id written above is replaced by 5, distance to a
            // point, so this must come after that first write.
            if (options & kPCOptionCentredCustom) {
                x1 = x1 + v.centre[0] - 0.5f;
                y1 = y1 + v.centre[1] - 0.5f;
                SetInt(kf, kChooserRegionId, 5);
            }
            WritePointShape(kf, x1, y1, from, to, scale, blend, stretch);
            break;
        case 11:
            // The corner ids are reused for a spline: corner 1 holds the offset, which is 0 when
            // Point 1 is at 0.5, and corner 2 holds scale and stretch. Code that reads the corners
            // has to check for region 11 first. Without a spline source just the region id is set.
            if (spline) {
                kf.SetFloat(kChooserRegionBlendId, blend);
                kf.SetFloat(kChooserCorner1XId, x1 - 0.5f);
                kf.SetFloat(kChooserCorner1YId, y1 - 0.5f);
                kf.SetFloat(kChooserCorner2XId, scale);
                kf.SetFloat(kChooserCorner2YId, stretch);
                spline->WriteShape(kf);
            }
            break;
        default: break;
    }

    SetInt(kf, kChooserChannelId, v.channelItem);
    SetInt(kf, kChooserTypeId, v.typeItem);
    // One checkbox feeds both invert ids, whichever matte type is chosen.
    SetInt(kf, kChooserInvertRangeId, v.invert ? 1 : 0);
    SetInt(kf, kChooserInvertLevelsId, v.invert ? 1 : 0);
    kf.SetValue(kChooserColorId, v.colour);
    kf.SetFloat(kChooserAngleBlendId, blend);
    // The "black" control has three meanings: black level, threshold or start of the range,
    // depending on the type. Its value goes in unscaled, and just the ids of the chosen type are
    // written.
    switch (v.typeItem) {
        case 0:
            kf.SetFloat(kChooserLevelsBlackId, v.black);
            kf.SetFloat(kChooserLevelsWhiteId, v.white);
            break;
        case 1:
            kf.SetFloat(kChooserThresholdId, v.black);
            kf.SetFloat(kChooserThresholdSoftnessId, v.softness);
            break;
        case 2:
            kf.SetFloat(kChooserRangeFromId, v.black);
            kf.SetFloat(kChooserRangeToId, v.white);
            kf.SetFloat(kChooserRangeSoftnessId, v.softness);
            break;
        default: break;
    }
    // A missing blur or choke row leaves the key frame's own value alone instead of writing 0 over
    // it.
    if (!(options & kPCOptionNoBlurChoke)) {
        if (v.hasBlur) kf.SetFloat(kChooserBlurId, v.blur);
        if (v.hasChoke) kf.SetFloat(kChooserChokeId, v.choke);
    }
}

// ---------------------------------------------------------------- descriptions

namespace {

// One coordinate of a point: unclamped fractions of the frame, x on kind 2
// and y on kind 3.
ParamDescription Coordinate(float value, uint8_t kind) {
    return InitPointDescription(-100.0f, 100.0f, 0.0f, 1.0f, value, kind, 0, 0, 0);
}

}  // namespace

void DescribeChooserParams(ParamDescriptionTable& table, bool withCurve) {
    const auto describe = [&table](uint32_t id, const ParamDescription& d) { DescribeIfAbsent(table, id, d); };
    describe(kPCHelpId, ChoiceDescription(0, kKindButton));
    describe(kPCModeId, ChoiceDescription(0, kKindPopup));            // Off
    describe(kPCApplyId, ChoiceDescription(0, kKindPopup));           // Post-Effect
    describe(kPCGroupId, ChoiceDescription(0, kKindGroupStart));
    describe(kPCSettingsId, ChoiceDescription(0, kKindSettingsPopup));
    describe(kPCPreviousPresetId, ChoiceDescription(0, kKindCustom));
    describe(kPCNextPresetId, ChoiceDescription(0, kKindCustom));
    describe(kPCIntensityId, SliderDescription(-10000, 10000, -300, 300, 100));
    describe(kPCGroupEndId, ChoiceDescription(0, kKindGroupEnd));
    describe(kPCRegionGroupId, ChoiceDescription(0, kKindGroupStart));
    describe(kPCShapeId, ChoiceDescription(0, kKindPopup));           // All
    describe(kPCPoint1Id, Coordinate(0.5f, kKindPointX));
    // A point takes two ids in a row, x and then y. ReadChooserGroup relies on the same +1.
    describe(kPCPoint1Id + 1, Coordinate(0.5f, kKindPointY));
    describe(kPCPoint2Id, Coordinate(0.95f, kKindPointX));
    describe(kPCPoint2Id + 1, Coordinate(0.95f, kKindPointY));
    describe(kPCFromId, SliderDescription(-10000, 10000, -300, 300, -50));
    describe(kPCToId, SliderDescription(-10000, 10000, -300, 300, 30));
    describe(kPCScaleId, SliderDescription(0, 30000, 0, 1000, 100));
    describe(kPCStretchId, SliderDescription(-1000, 1000, -200, 200, 0));
    describe(kPCBlendId, SliderDescription(0, 1000, 0, 200, 10));
    describe(kPCReverseId, ChoiceDescription(0, kKindCheckbox));
    describe(kPCShowWidgetId, ChoiceDescription(1, kKindCheckbox));
    describe(kPCRegionGroupEndId, ChoiceDescription(0, kKindGroupEnd));
    describe(kPCMatteGroupId, ChoiceDescription(0, kKindGroupStart));
    describe(kPCChannelId, ChoiceDescription(0, kKindPopup));         // None
    describe(kPCLayerId, ChoiceDescription(-1, kKindLayer));          // no layer
    describe(kPCTypeId, ChoiceDescription(1, kKindPopup));            // Threshold
    describe(kPCBlackId, SliderDescription(-2000, 2000, -300, 800, 127));
    describe(kPCWhiteId, SliderDescription(-2000, 2000, -300, 800, 255));
    describe(kPCSoftnessId, SliderDescription(0, 2000, 0, 255, 20));
    describe(kPCColorId, ColourDescription(0xFF000000u));  // opaque black
    describe(kPCBlurId, SliderDescription(0, 1000, 0, 50, 0));
    describe(kPCChokeId, SliderDescription(-200, 200, -100, 100, 0));
    describe(kPCInvertId, ChoiceDescription(0, kKindCheckbox));
    describe(kPCMatteGroupEndId, ChoiceDescription(0, kKindGroupEnd));

    describe(kPCPathAId, ChoiceDescription(0, kKindPath));
    describe(kPCPathBId, ChoiceDescription(0, kKindPath));
    describe(kPCSpareCheckboxId, ChoiceDescription(0, kKindCheckbox));
    describe(kPCSpareSliderId, SliderDescription(-10000, 10000, -300, 300, 100));
    describe(kPCSparePopupId, ChoiceDescription(0, kKindPopup));
    if (withCurve) {
        describe(kPCCurveGroupId, ChoiceDescription(0, kKindCurveGroupStart));
        describe(kPCCurveGroupEndId, ChoiceDescription(0, kKindCurveGroupEnd));
        describe(kPCCurveOnId, ChoiceDescription(0, kKindCurveCheckbox));
        describe(kPCCurveShapeId, ChoiceDescription(0, kKindCurve));
        describe(kPCCurveAmountId, SliderDescription(-10000, 10000, 0, 100, 100, kKindCurveSlider));
    }
    describe(kPCUndistortId, SliderDescription(-1000, 1000, -300, 300, 0));
}

// Turns a "Shape" item into the number stored in presets. With the centred option items 10 and 11
// both become 10, and item 12 becomes 11 either way. Anything outside 0 to 12 falls back to 0.
int32_t MapChooserShapeToPreset(int32_t value, uint32_t options) {
    if (value >= 0 && value <= 10) return value;
    if (value == 11) return (options & kPCOptionCentredCustom) ? 10 : 11;
    if (value == 12) return 11;
    return 0;
}

// Goes the other way, but is not an exact inverse: with the centred option item 11 is stored as 10
// and comes back as 10, while item 12 is stored as 11 and comes back as 12. Stored numbers above
// 11 become 1.
int32_t MapChooserShapeFromPreset(int32_t value, uint32_t options) {
    if (value <= 10) return value;
    if (value == 11) return (options & kPCOptionCentredCustom) ? 12 : 11;
    return 1;
}

// ---------------------------------------------------------------- the layer

AEPixelChooserFilter::AEPixelChooserFilter(int32_t filterId, uint32_t options)
    : AEMotionTrackerFilter(filterId), fOptions(options) {}

// Defined here, where the headers above complete the types of the matte checkout and the map that
// the layer owns.
AEPixelChooserFilter::~AEPixelChooserFilter() = default;

bool AEPixelChooserFilter::DescribeParams(ParamDescriptionTable& table) {
    // An effect that does not describe the chooser goes straight to FilterShell, so the tracker
    // layer's DescribeParams is passed over too.
    if (!DescribesChooserParams()) return FilterShell::DescribeParams(table);
    DescribeChooserParams(table, HasChooserCurve());
    return AEMotionTrackerFilter::DescribeParams(table);
}

AEControl* AEPixelChooserFilter::CreateCustomControl(int32_t index, const ParamTableRow* row) {
    if (row && (row->id == kPCPreviousPresetId || row->id == kPCNextPresetId)) {
        // The step tells the two buttons apart, 1 for previous and 2 for next. Both work on the
        // settings popup, whose id is passed last. The caller receives a newly allocated control.
        const int32_t step = row->id == kPCPreviousPresetId ? 1 : 2;
        return new AEPixelChooserPresetIncrementButton(this, index, row->name, row->items, step, kPCSettingsId);
    }
    return AEMotionTrackerFilter::CreateCustomControl(index, row);
}

// These popups select rows or row names in UpdateChooserParamsUI. The curve's shape is added just
// for effects that have the curve rows.
void AEPixelChooserFilter::SuperviseChooserParams() {
    if (!ChooserEnabled()) return;
    for (int32_t id : {int32_t(kPCShapeId), int32_t(kPCChannelId), int32_t(kPCTypeId)}) SuperviseParam(id);
    if (HasChooserCurve()) SuperviseParam(kPCCurveShapeId);
}

// ---------------------------------------------------------------- UI rules

namespace {

// The region rows by Shape item 0..10: the name each row is enabled under,
// or null where the row is disabled.
enum { kRegionPoint1, kRegionPoint2, kRegionFrom, kRegionTo, kRegionScale, kRegionStretch, kRegionBlend,
       kRegionReverse, kRegionShowWidget, kRegionColumns };
// The order must match the enum above and the columns of kRegionNames, as one column number
// indexes all three. A new region row needs an entry in each of them.
constexpr int32_t kRegionIds[kRegionColumns] = {kPCPoint1Id, kPCPoint2Id,  kPCFromId,    kPCToId,        kPCScaleId,
                                                kPCStretchId, kPCBlendId, kPCReverseId, kPCShowWidgetId};
// Indexed by the raw "Shape" item, not by the number MapChooserShape returns. Item 6, for
// instance, enables From, To, Region Blend and Reverse Range and disables the other five.
constexpr const char* kRegionNames[11][kRegionColumns] = {
    // All
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    // Inside / Outside Rectangle, Inside / Outside Oval
    {"Top-Left", "Bot-Right", nullptr, nullptr, "Scale", "Stretch", "Region Blend", "Reverse Range", "Show Shape Widget"},
    {"Top-Left", "Bot-Right", nullptr, nullptr, "Scale", "Stretch", "Region Blend", "Reverse Range", "Show Shape Widget"},
    {"Top-Left", "Bot-Right", nullptr, nullptr, "Scale", "Stretch", "Region Blend", "Reverse Range", "Show Shape Widget"},
    {"Top-Left", "Bot-Right", nullptr, nullptr, "Scale", "Stretch", "Region Blend", "Reverse Range", "Show Shape Widget"},
    // Distance to Point
    {"Center", nullptr, "From ", "To ", "Scale", "Stretch", "Region Blend", "Reverse Range", nullptr},
    // Distance to Edge
    {nullptr, nullptr, "From ", "To ", nullptr, nullptr, "Region Blend", "Reverse Range", nullptr},
    // Clock Wipe
    {"Center", nullptr, "From ", "To ", nullptr, nullptr, "Region Blend", "Reverse Range", nullptr},
    // Linear Gradient
    {"Gradient Start", nullptr, nullptr, "Gradient Distance", nullptr, "Direction", nullptr, "Reverse Range", nullptr},
    // Distance to Line
    {"Line Start", nullptr, "From ", "To ", "Scale", "Direction", "Region Blend", "Reverse Range", nullptr},
    // Custom
    {"Offset", nullptr, "From ", "To ", "Scale", "Stretch", "Region Blend", "Reverse Range", nullptr},
};

}  // namespace

// Works in two passes, first the region rows and then the matte rows. force treats the group as
// active even with the mode at Off or in host mode 3. Each path returns 0, so a caller can't tell
// from the result whether rows were changed.
int32_t AEPixelChooserFilter::UpdateChooserParamsUI(bool force) {
    // The tracker group below keeps its own rows consistent; its answer does
    // not stop the chooser group's rules.
    AEMotionTrackerFilter::HandleUserChangedSupervisorParameter();
    if (!ChooserEnabled() || !fInData || !fInData->effectRef) return 0;
    // The suite has to be ready before the snapshot and suite pointers are fetched below, because
    // the lambdas hold on to them. If preparing fails, the chooser rows stay as they are.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    ParamDef** snapshot = GetParamSnapshotRecords();
    const void* suite = GetParamUtilsSuite();
    // A row the effect lacks is skipped.
    const auto enable = [&](int32_t id, const char* name) {
        const int32_t index = GetParamIndex(id);
        if (index >= 0) EnableParamAt(index, snapshot, suite, name);
    };
    const auto disable = [&](int32_t id) {
        const int32_t index = GetParamIndex(id);
        if (index >= 0) DisableParamAt(index, snapshot, suite, false, nullptr);
    };
    const auto set = [&](int32_t id, bool on, const char* name) { on ? enable(id, name) : disable(id); };

    const bool premiere = IsPremiereHost();
    const bool ds = IsDSHost();
    const bool hostMode3 = fHostMode3 != 0;
    // An effect without a mode popup counts as switched on.
    const bool active = ((!HasControl(kPCModeId) || GetPopup(kPCModeId) != 0) && !hostMode3) || force;

    set(kPCApplyId, active && !hostMode3, nullptr);
    // The two preset buttons stay disabled on this host in both states, which is why the active
    // branch skips them too.
    if (ds) {
        disable(kPCPreviousPresetId);
        disable(kPCNextPresetId);
    }
    if (active) {
        enable(kPCGroupId, nullptr);
        enable(kPCGroupEndId, nullptr);
        enable(kPCSettingsId, "PixelChooser");
        if (!ds) {
            enable(kPCPreviousPresetId, "Previous Preset");
            enable(kPCNextPresetId, "Next Preset");
        }
        enable(kPCIntensityId, "PC Intensity");
        if (HasChooserCurve()) {
            enable(kPCCurveOnId, nullptr);
            // Curve shape and amount follow the checkbox, and a missing checkbox counts as off.
            const bool curveOn = HasControl(kPCCurveOnId) && GetCheckbox(kPCCurveOnId);
            set(kPCCurveShapeId, curveOn, "Curve Shape");
            set(kPCCurveAmountId, curveOn, "Curve Amount");
        }
        enable(kPCRegionGroupId, nullptr);
        enable(kPCRegionGroupEndId, nullptr);
        enable(kPCShapeId, "Shape");
        const int32_t shape = HasControl(kPCShapeId) ? GetPopup(kPCShapeId) : 0;
        // The table ends at item 10. For higher items the region rows keep their present state.
        if (shape >= 0 && shape <= 10) {
            for (int32_t c = 0; c < kRegionColumns; ++c) {
                const char* name = kRegionNames[shape][c];
                // On Premiere, Point 1 is left untouched where the table would disable it. The
                // inactive branch below makes the same exception, so change both together.
                if (!name && c == kRegionPoint1 && premiere) continue;
                set(kRegionIds[c], name != nullptr, name);
            }
        }
    } else {
        for (int32_t id : {int32_t(kPCGroupId), int32_t(kPCGroupEndId), int32_t(kPCSettingsId),
                           int32_t(kPCPreviousPresetId), int32_t(kPCNextPresetId), int32_t(kPCIntensityId)})
            disable(id);
        if (HasChooserCurve())
            for (int32_t id : {int32_t(kPCCurveOnId), int32_t(kPCCurveShapeId), int32_t(kPCCurveAmountId)})
                disable(id);
        disable(kPCRegionGroupId);
        disable(kPCRegionGroupEndId);
        disable(kPCShapeId);
        for (int32_t c = 0; c < kRegionColumns; ++c)
            if (!(c == kRegionPoint1 && premiere)) disable(kRegionIds[c]);
    }

    const bool blurChoke = (fOptions & kPCOptionNoBlurChoke) == 0;
    if (active) {
        enable(kPCChannelId, "Channel");
        enable(kPCMatteGroupId, nullptr);
        enable(kPCMatteGroupEndId, nullptr);
        // Channel 0 means None. It falls through to the disabling loop at the end, the same one
        // the inactive state uses.
        const int32_t channel = HasControl(kPCChannelId) ? GetPopup(kPCChannelId) : 0;
        if (channel != 0) {
            // The difference channels measure against the colour.
            set(kPCColorId, channel >= 9 && channel <= 15, "Color");
            enable(kPCLayerId, "Matte Layer");
            enable(kPCTypeId, "Matte Type");
            enable(kPCInvertId, "Invert Matte");
            if (blurChoke) {
                enable(kPCBlurId, "Blur Matte");
                enable(kPCChokeId, "Choke Matte");
            }
            // The type decides which level rows apply and what they are called; "Black Level"
            // turns into "Threshold" or "From". A missing or unlisted type leaves these rows
            // alone.
            switch (HasControl(kPCTypeId) ? GetPopup(kPCTypeId) : -1) {
                case 0:
                    enable(kPCBlackId, "Black Level");
                    enable(kPCWhiteId, "White Level");
                    disable(kPCSoftnessId);
                    break;
                case 1:
                    enable(kPCBlackId, "Threshold");
                    disable(kPCWhiteId);
                    enable(kPCSoftnessId, "Matte Softness");
                    break;
                case 2:
                    enable(kPCBlackId, "From");
                    enable(kPCWhiteId, "To");
                    enable(kPCSoftnessId, "Matte Softness");
                    break;
                default: break;
            }
            // Returning here matters: falling through would disable the matte rows just enabled.
            return 0;
        }
    } else {
        disable(kPCChannelId);
        disable(kPCMatteGroupId);
        disable(kPCMatteGroupEndId);
    }
    for (int32_t id : {int32_t(kPCLayerId), int32_t(kPCTypeId), int32_t(kPCBlackId), int32_t(kPCWhiteId),
                       int32_t(kPCSoftnessId), int32_t(kPCColorId), int32_t(kPCInvertId)})
        disable(id);
    if (blurChoke) {
        disable(kPCBlurId);
        disable(kPCChokeId);
    }
    return 0;
}

bool AEPixelChooserFilter::HostParamQuery(int32_t id) {
    if (!ChooserEnabled()) return false;
    return id == kPCShapeId || id == kPCLegacyShapeId || id == kPCModeId || id == kPCLegacyModeId;
}

// A spline source overrides the popup: while it is active the shape is 11, otherwise the item
// passes unchanged. Without one, item 11 becomes 0, and item 10 survives just with the centred
// option. So popup items and engine shapes are not interchangeable.
int32_t AEPixelChooserFilter::MapChooserShape(int32_t item) {
    if (fSpline) return fSpline->IsActive() ? 11 : item;
    if (item == 10) return (fOptions & kPCOptionCentredCustom) ? 10 : 0;
    if (item == 11) return 0;
    return item;
}

bool AEPixelChooserFilter::IsChooserOn() { return !HasControl(kPCModeId) || GetPopup(kPCModeId) != 0; }

// The exact opposite of IsChooserOn: a missing mode popup gives on, not off.
bool AEPixelChooserFilter::IsChooserOff() { return HasControl(kPCModeId) && GetPopup(kPCModeId) == 0; }

// The conditions mirror those in DoPixelChooserEvent. If one changes, the other must follow, or
// the widget would be reported as shown while its events go elsewhere.
bool AEPixelChooserFilter::ChooserWidgetShown() {
    if (!ChooserEnabled() || IsTrackerOverlayActive()) return false;
    const ChooserGroupValues v = ReadChooserGroup();
    if ((v.modeItem == 0 && HasControl(kPCModeId) && !ChooserAlwaysApplies()) || !v.showWidget) return false;
    if (fSpline && fSpline->IsActive()) return false;
    return !(HasControl(kPCShapeId) && GetPopup(kPCShapeId) == 11);
}

void AEPixelChooserFilter::PrepareOverlay(void* widget) {
    AEMotionTrackerFilter::PrepareOverlay(widget);
    auto* overlay = static_cast<CompWindowOverlay*>(widget);
    if (!overlay || !ChooserEnabled()) return;
    // On Premiere the point handles go just while the chooser's own widget is shown. On other
    // hosts they are removed whenever the chooser is enabled.
    if (IsPremiereHost() && !ChooserWidgetShown()) return;
    const ChooserPointIds ids = ChooserIdsOf(this);
    overlay->RemovePointHandle(ids.first);
    overlay->RemovePointHandle(ids.second);
}

// Decides who gets an overlay event. The tracker gets it when the chooser is disabled, its widget
// is hidden or the tracker's overlay is active; an active spline or "Shape" item 11 ends it here
// with 0. What remains goes to the chooser widget. A null event returns an error.
int32_t AEPixelChooserFilter::DoPixelChooserEvent(EventExtra* event) {
    if (!event) return kShellErrInternal;
    bool handled = false;
    if (!ChooserEnabled()) return DoTrackerOverlayEvent(handled, event);
    if (!event->context || event->context->windowKind != kWindowComp) return 0;
    if (IsTrackerOverlayActive()) return DoTrackerOverlayEvent(handled, event);
    const ChooserGroupValues v = ReadChooserGroup();
    if ((v.modeItem == 0 && HasControl(kPCModeId) && !ChooserAlwaysApplies()) || !v.showWidget)
        return DoTrackerOverlayEvent(handled, event);
    if ((fSpline && fSpline->IsActive()) || (HasControl(kPCShapeId) && GetPopup(kPCShapeId) == 11)) return 0;
    // A double click is rewritten as a drag in the caller's own event, so the switch below sends
    // it to Drag and not to MouseDown.
    if (event->kind == kEventClick && event->data.doubleClick) event->kind = kEventDrag;
    PixelChooserOverlayWidget widget(event, this);
    const bool spaceSampled = IsAfterEffectsHost() || IsPremiereHost16Plus();
    // While the space bar is held, clicks and cursor changes are left to the host. On hosts where
    // the key is not sampled, space counts as not pressed.
    const bool space = spaceSampled && (event->data.modifiers & kModifierSpace) != 0;
    const int16_t x = EventPointX(event->data.position), y = EventPointY(event->data.position);
    switch (event->kind) {
    case kEventClick:
        if (!space) widget.MouseDown(x, y);
        break;
    case kEventDrag: widget.Drag(x, y); break;
    case kEventDraw:
        if (!(event->inFlags & kEventInFlagDontDraw)) widget.Draw();
        break;
    case kEventAdjustCursor:
        if (!space) {
            widget.AdjustCursor(x, y);
            // A refresh is requested just when the event has been marked as handled, not at each
            // cursor move.
            if ((event->outFlags & kEventOutFlagHandled) && fOutData) fOutData->outFlags |= kOutFlagRefreshUI;
        }
        break;
    default: break;
    }
    return 0;
}

// Reads the controls into plain values, with a fallback for each row the effect lacks. Intensity
// and Scale fall back to 100, because a Scale of 0 would shrink the region to nothing; the other
// sliders fall back to 0.
ChooserGroupValues AEPixelChooserFilter::ReadChooserGroup() {
    ChooserGroupValues v;
    auto value = [this](int32_t id, float fallback) { return HasControl(id) ? GetFloat(id) : fallback; };
    auto popup = [this](int32_t id) { return HasControl(id) ? GetPopup(id) : 0; };
    auto box = [this](int32_t id) { return HasControl(id) && GetCheckbox(id); };
    v.intensity = value(kPCIntensityId, 100.0f);
    v.applyItem = popup(kPCApplyId);
    v.engineShape = MapChooserShape(popup(kPCShapeId));
    if (HasControl(kPCPoint1Id)) {
        v.point1[0] = float(GetPointX(kPCPoint1Id));
        v.point1[1] = float(GetPointY(kPCPoint1Id + 1));
    }
    if (HasControl(kPCPoint2Id)) {
        v.point2[0] = float(GetPointX(kPCPoint2Id));
        v.point2[1] = float(GetPointY(kPCPoint2Id + 1));
    }
    v.from = value(kPCFromId, 0.0f);
    v.hasTo = HasControl(kPCToId);
    v.to = value(kPCToId, 0.0f);
    v.blend = value(kPCBlendId, 0.0f);
    v.stretch = value(kPCStretchId, 0.0f);
    v.scale = value(kPCScaleId, 100.0f);
    v.showWidget = box(kPCShowWidgetId);
    v.reverse = box(kPCReverseId);
    v.modeItem = popup(kPCModeId);
    const int32_t centre = GetCenterParamIndex();
    if (centre >= 0) {
        // The cast skips a centre index that is not a point control, and v.centre then keeps its
        // initial value.
        if (auto* point = dynamic_cast<AEPointControl*>(GetControl(centre))) {
            v.centre[0] = float(point->GetX());
            v.centre[1] = float(point->GetY());
        }
    }
    v.channelItem = popup(kPCChannelId);
    v.typeItem = popup(kPCTypeId);
    v.invert = box(kPCInvertId);
    if (HasControl(kPCColorId)) {
        Pixel32 c{0, 0, 0, 255};
        GetColorParam(&c, kPCColorId);
        // Packed with blue in the lowest byte and alpha in the highest, so opaque red becomes
        // 0xFFFF0000.
        v.colour = uint32_t(c.b) | (uint32_t(c.g) << 8) | (uint32_t(c.r) << 16) | (uint32_t(c.a) << 24);
    }
    v.black = value(kPCBlackId, 0.0f);
    v.white = value(kPCWhiteId, 0.0f);
    v.softness = value(kPCSoftnessId, 0.0f);
    // The flags let TranslateChooserGroup tell a missing row from one set to 0.
    v.hasBlur = HasControl(kPCBlurId);
    v.blur = value(kPCBlurId, 0.0f);
    v.hasChoke = HasControl(kPCChokeId);
    v.choke = value(kPCChokeId, 0.0f);
    return v;
}

void AEPixelChooserFilter::WriteChooserKeyFrame(KeyFrame& keyFrame) {
    if (!ChooserEnabled()) return;
    // Has to come before tracking, which reads the region id from this key frame and the half size
    // from fHalf.
    TranslateChooserGroup(ReadChooserGroup(), fOptions, fSpline, keyFrame, fHalf);
    // A track driving "Point 1" moves the region in this key frame too.
    if (HasMotionTracker() && AttachTracker(false)) ApplyTrackingToKeyFrame(&keyFrame);
}

// Moves the region to the track that drives Point 1, after the tracker layer has applied its own
// values. Without such a track, or without a tracker, the chooser's values stay as translated.
void AEPixelChooserFilter::ApplyTrackingToKeyFrame(KeyFrame* keyFrame) {
    AEMotionTrackerFilter::ApplyTrackingToKeyFrame(keyFrame);
    if (!keyFrame || !ChooserEnabled()) return;
    bool tracksPoint1 = false;
    for (int32_t i = 0; i < GetTrackerPointCount(); ++i) tracksPoint1 = tracksPoint1 || GetTrackerParamId(i) == kPCPoint1Id;
    MotionTrackerAE* tracker = tracksPoint1 ? AttachTracker(false) : nullptr;
    if (!tracker) return;
    const int32_t t = tracker->FindTrackForParam(kPCPoint1Id);
    if (t < 0 || t >= tracker->SlotCount()) return;
    TrackPosition p = GetTrackPosition(t);
    // If both coordinates are unset, the track's point value stands in for the position.
    if (p.x == kUnsetPosition && p.y == kUnsetPosition) p = GetTrackPointValue(t);
    const TrackPosition o = GetTrackOffset(t);
    // Auto-Man as a weight from percent: 25 gives 0.25. It applies to the centre ids just below,
    // not to the boxes and lines in the switch.
    const float w = GetFloat(kTrkAutoManId) / 100.0f;
    const float x = o.x + p.x, y = o.y + p.y;
    keyFrame->LerpValue(kChooserCentreXId, x, w);
    keyFrame->LerpValue(kChooserCentreYId, y, w);
    const ChooserGroupValues v = ReadChooserGroup();
    const float scale = v.scale / 100.0f;
    // The region id comes from the key frame and not from the controls, because translation may
    // have changed it, as when shape 10 is stored as 5.
    switch (keyFrame->GetInt(kChooserRegionId)) {
        case 1:
        case 2:
        case 3:
        case 4:
            // The box follows the track whole: Auto-Man does not weigh it.
            WriteRegionBox(*keyFrame, x, y, fHalf.width * scale, fHalf.height * scale, v.stretch);
            break;
        case 8:
        case 9: {
            const int32_t shape = keyFrame->GetInt(kChooserRegionId);
            // Both ends are written again from the tracked start, so the line moves without
            // turning. "To" is still in percent here and needs the division.
            WriteRegionLine(*keyFrame, shape, x, y, v.hasTo, v.to / 100.0f, v.stretch);
            break;
        }
        case 11:
            if (UsesPixelChooser()) {
                const TrackPosition q = GetTrackPointValue(t);
                // For a spline the corner is an offset: the distance the track has moved from its
                // point value, plus the track offset. Position 0.6, point value 0.5 and offset
                // 0.02 give 0.12. The shape is then written once more with the new offset in
                // place.
                keyFrame->SetFloat(kChooserCorner1XId, p.x - (q.x - o.x));
                keyFrame->SetFloat(kChooserCorner1YId, p.y - (q.y - o.y));
                if (fSpline) fSpline->WriteShape(*keyFrame);
            }
            break;
        default: break;
    }
}

// Checks the matte layer out on first use, at the size of the given world, and keeps it until
// ReleaseMatteLayer. The returned reference may point into that checkout, so it must not be used
// after the release. A failed checkout is kept as well, and later calls then return the given
// world.
XGWorld& AEPixelChooserFilter::GetMatteLayerWorld(XGWorld& world) {
    if (!ChooserEnabled()) return world;
    const int32_t index = GetParamIndex(kPCLayerId);
    if (index < 0) return world;
    // "PC Layer" set to no layer: the pass chooses from its own source.
    if (!fMatteCheckout && !IsLayerParamSet(HostIndexOf(index))) return world;
    if (!fMatteCheckout) {
        const Rect b = world.GetBounds();
        fMatteCheckout = std::make_unique<LayerCheckout>(this, index, b.Height(), b.Width());
    }
    return fMatteCheckout->IsCheckedOut() ? static_cast<XGWorld&>(fMatteCheckout->GetWorld()) : world;
}

void AEPixelChooserFilter::ReleaseMatteLayer() { fMatteCheckout.reset(); }

bool AEPixelChooserFilter::ApplyPixelChooser(PixWorld* source, PixWorld* output, bool forceMap) {
    // Cleared before any early return, so that a map from an earlier pass does not count as
    // belonging to this one.
    fMixMapFresh = false;
    if (!source || !output) return false;
    Host* host = GetCurrentHost();
    if (!host) {
        // A pass outside a command that renders: nothing to choose with.
        fMixMap.reset();
        return false;
    }
    return ApplyPixelChooser(host, *source, *output, forceMap);
}

// Returns true when output already holds the final picture. False means nothing was drawn here,
// and if a fresh map exists the choice still has to be mixed in.
bool AEPixelChooserFilter::ApplyPixelChooser(Host* host, XGWorld& source, XGWorld& output, bool forceMap) {
    fMixMapFresh = false;
    if (!ChooserEnabled() || IsChooserOff()) {
        fMixMap.reset();
        return false;
    }
    KeyFrame keyFrame(GetFilterId(), host);
    WriteChooserKeyFrame(keyFrame);
    const PixelChooserSetup setup(host, keyFrame, output);
    if (setup.GetMode() == kChooserModeOff) {
        fMixMap.reset();
        return false;
    }
    XGWorld& chooserSource = GetMatteLayerWorld(source);
    FilterPixelChoosers choosers(host, &chooserSource, setup);
    bool drew = false;
    const bool curveOn = ChooserCurveOn();
    // Modes handled here build a map for a later mix, or for the curve. Viewing the chosen pixels
    // needs the map just when the curve is on; otherwise the choosers draw straight into output
    // below.
    if (setup.GetMode() == kChooserModeOn || (setup.GetMode() == kChooserModeViewChosen && curveOn)) {
        PixelChooser* active[2] = {nullptr, nullptr};
        int32_t count = 0;
        // Choosers that let everything through are skipped. The array has two places, so at most
        // two others may remain.
        for (int32_t i = 0; i < choosers.GetCount(); ++i)
            if (!choosers.GetChooser(i)->PassesAll()) active[count++] = choosers.GetChooser(i);
        // If no chooser restricts anything, a map is built just for a caller that forces it or for
        // the curve.
        if (count > 0 || forceMap || curveOn) {
            const Rect b = output.GetBounds();
            // The map is reused while the output keeps its size, and replaced when width or height
            // changes.
            if (!fMixMap || fMixMap->GetWidth() != b.Width() || fMixMap->GetHeight() != b.Height())
                fMixMap = std::make_unique<ChannelProcessMap>(b.Height(), b.Width(), host->IsRenderingFields(), true);
            fMixMap->SetSingleBand(!host->IsMultiProcessingAllowed());
            if (count > 0) {
                // The first chooser fills the map and the second multiplies into it, so the order
                // matters and a pixel has to pass both.
                active[0]->BuildFirstMap(*fMixMap);
                if (active[1]) active[1]->MultiplyIntoMap(*fMixMap);
            } else {
                // Nothing restricts the frame, so the whole map gets one value and the old
                // contents of a reused map are overwritten.
                fMixMap->Fill(1024);
            }
            fMixMapFresh = true;
        }
        if (curveOn) {
            // The map exists at this point, because an active curve forced it to be built above.
            ApplyChooserCurve();
            if (setup.GetMode() == kChooserModeViewChosen) {
                fMixMap->ShowAsGrey(output);
                // The map itself is now the picture, so it must not be mixed in again.
                fMixMapFresh = false;
                drew = true;
            }
        }
    } else {
        choosers.Apply(output);
        drew = true;
    }

    // The custom region without a spline drawn: a hint replaces the frame.
    if (UsesPixelChooser() && keyFrame.GetInt(kChooserRegionId) == 11 && !setup.HasSplineData()) {
        // The hint needs a picture beneath it. If nothing has been drawn yet, the source is copied
        // first and then half blended with black.
        if (!drew) source.CopyTo(output);
        BlendWithColor(output, 0xFF000000u, 0.5f);
        const char* text = IsDSHost() ? kSplineHintDS : kSplineHint;
        if (FrameLabelDrawer draw = GetFrameLabelDrawer()) draw(output, text, 18, 255, 0);
        else std::fprintf(stderr, "%s\n", text);
        fMixMapFresh = false;
        // Returning true with the map no longer fresh marks the hint as the final picture, so that
        // the normal mix does not cover it.
        return true;
    }
    return drew;
}

bool AEPixelChooserFilter::ChooserCurveOn() {
    return HasChooserCurve() && HasControl(kPCCurveOnId) && GetCheckbox(kPCCurveOnId);
}

void AEPixelChooserFilter::ApplyChooserCurve() {
    if (!fMixMap) return;
    float curve[256];
    AEControl* shape = GetControl(GetParamIndex(kPCCurveShapeId));
    // Without a curve control the table is a flat 1.0, and a missing amount row counts as 100 %.
    if (shape) shape->GetCurveTable(curve);
    else std::fill(std::begin(curve), std::end(curve), 1.0f);
    const float amount = HasControl(kPCCurveAmountId) ? GetFloat(kPCCurveAmountId) / 100.0f : 1.0f;
    fMixMap->ApplyCurve(curve, 256, amount);
}

void AEPixelChooserFilter::MixChooserResult(const XGWorld& source, XGWorld& rendered) {
    // Without a map the rendered picture stays as it is, so the effect shows in full.
    if (ChannelProcessMap* map = GetChooserMixMap()) map->ApplyMixMP(source, rendered, 0);
}

KIV_END_DEPTH
