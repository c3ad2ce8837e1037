/*
 * Describes the motion tracker's parameter group, decides which of its controls are enabled, and
 * turns the stored values into per-track points, offsets, box sizes and frame ranges. The
 * descriptions go into the table before the shell adds its own, and the supervision then runs on
 * user changes, reading the checkboxes and popups and enabling groups of controls to match. The
 * accessors read a control where the effect has one and otherwise fall back to the key frame or a
 * neutral value, so effects with fewer rows still work. UpdateTrackRanges must run before the
 * stored ranges are used, because it moves them to the clip's start. PrepareCommand empties the
 * keyed-point caches and the shared positions, so nothing read in one host call carries over to
 * the next.
 */
#include "tracking/AEMotionTrackerFilter.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "shell/controls/AEControl.h"
#include "shell/controls/ParamTableRow.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "tracking/TrackPositions.h"

KIV_BEGIN_DEPTH

const int32_t kTrackCenterIds[kMaxTracks] = {kTrkCenterId, 0x400004, 0x400017, 0x400019};
// In the width, search, start and end tables, entry 0 is the id of the group's own row and entries
// 1 to 3 are ids without a row. Code that reads entries 1 to 3 therefore has to cope with a
// missing control.
const int32_t kTrackTargetWidthIds[kMaxTracks] = {kTrkTargetWidthId, 0x40000B, 0x40001B, 0x40001C};
const int32_t kTrackSearchWidthIds[kMaxTracks] = {kTrkSearchWidthId, 0x40005A, 0x40005B, 0x40005C};
const int32_t kTrackStartIds[kMaxTracks] = {kTrkStartFrameId, 0x400028, 0x400029, 0x40002A};
const int32_t kTrackEndIds[kMaxTracks] = {kTrkEndFrameId, 0x40002C, 0x40002D, 0x40002E};
const int32_t kTrackOffIds[kMaxTracks] = {0x400034, 0x400035, 0x400036, 0x400037};

namespace {

// Both axes run from 0 to 1, as fractions of the layer. A point takes two consecutive ids, each
// described by one call: the horizontal half at the id itself and the vertical half at id + 1.
ParamDescription Point(float value, uint8_t kind) {
    return InitPointDescription(0.0f, 1.0f, 0.0f, 1.0f, value, kind, 0, 0, 0);
}

// The tracker data popup of the group: import and export of the tracks.
class AEMotionTrackerDataPopupControl final : public AEPopupControl {
public:
    AEMotionTrackerDataPopupControl(FilterShell* shell, int32_t index, const char* name)
        : AEPopupControl(shell, index, name, 1, -1) {
        // The count has to match the number of items between the bars. Item 0 is the caption, so
        // loading and saving arrive as items 1 and 2, which is what TrackerDataItemChosen expects.
        SetItems("Import-Export|Load...|Save...", 3);
    }
};

// Halves go towards plus infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
int32_t RoundHalfUp(float v) { return int32_t(std::floor(v + 0.5f)); }

}  // namespace

void DescribeTrackerParams(ParamDescriptionTable& table) {
    // An id that is already in the table keeps its description, so a layer that wants another
    // default for a tracker parameter must add it before this function runs.
    const auto describe = [&table](uint32_t id, const ParamDescription& d) { DescribeIfAbsent(table, id, d); };
    // The rows of the group.
    describe(kTrkHelpId, ChoiceDescription(0, kKindButton));
    describe(kTrkPreprocessGroupId, ChoiceDescription(0, kKindGroupStart));
    describe(kTrkViewPreprocessedId, ChoiceDescription(0, kKindCheckbox));
    describe(kTrkInputBlackId, SliderDescription(0, 255, 0, 255, 0));
    describe(kTrkInputWhiteId, SliderDescription(0, 255, 0, 255, 255));
    describe(kTrkGammaId, SliderDescription(0, 10, 0, 5, 1));
    describe(kTrkBlurSharpenId, SliderDescription(-100, 100, -100, 100, 0));
    describe(kTrkPreprocessGroupEndId, ChoiceDescription(0, kKindGroupEnd));
    describe(kTrkGroupId, ChoiceDescription(0, kKindGroupStart));
    describe(kTrkDataId, ChoiceDescription(0, kKindCustom));
    describe(kTrkResetId, ChoiceDescription(0, kKindButton));
    describe(kTrkMinResolutionId, ChoiceDescription(1, kKindPopup));
    describe(kTrkLookAheadId, SliderDescription(0, 100, 0, 100, 30, kKindFixedSlider));
    describe(kTrkSourceLayerId, ChoiceDescription(0, kKindLayer));
    describe(kTrkOnTheFlyId, ChoiceDescription(0, kKindCheckbox));
    describe(kTrkViewId, ChoiceDescription(2, kKindPopup));
    describe(kTrkShowPathId, ChoiceDescription(0, kKindCheckbox));
    describe(kTrkPathFramesId, SliderDescription(1, 10000, 1, 1000, 100));
    describe(kTrkCenterId, Point(0.2f, kKindTrackerPoint));
    describe(kTrkCenterId + 1, Point(0.5f, kKindPointY));
    describe(kTrkInputChannelId, ChoiceDescription(0, kKindPopup));
    describe(kTrkSubPixelId, ChoiceDescription(3, kKindPopup));
    describe(kTrkStartFrameId, SliderDescription(0, 30000, 0, 30000, 0, kKindFixedSlider));
    describe(kTrkEndFrameId, SliderDescription(0, 30000, 0, 30000, 30000, kKindFixedSlider));
    describe(kTrkTargetWidthId, SliderDescription(3, 50, 3, 50, 3));
    describe(kTrkSearchWidthId, SliderDescription(5, 100, 5, 100, 10));
    describe(kTrkApplyId, ChoiceDescription(0, kKindDynamicPopup));
    // The default of 0.5 on both axes means no shift, because GetTrackOffset and
    // GetTrackOffsetAtTime subtract 0.5 again.
    describe(kTrkOffsetId, Point(0.5f, kKindPointX));
    describe(kTrkOffsetId + 1, Point(0.5f, kKindPointY));
    describe(kTrkExtrapolateId, ChoiceDescription(3, kKindPopup));
    describe(kTrkSmoothId, SliderDescription(0, 1000, 0, 15, 0));
    describe(kTrkSmoothFalloffId, SliderDescription(-50, 100, -50, 100, 20));
    describe(kTrkSmoothOnId, ChoiceDescription(1, kKindCheckbox));
    describe(kTrkSmoothLockId, ChoiceDescription(0, kKindPopup));
    describe(kTrkTimeOffsetId, SliderDescription(-30000, 30000, -1000, 1000, 0));
    describe(kTrkUseOffsetOnlyId, ChoiceDescription(0, kKindCheckbox));
    describe(kTrkAutoManId, SliderDescription(-10000, 10000, 0, 100, 100));
    describe(kTrkGroupEndId, ChoiceDescription(0, kKindGroupEnd));

    // Ids without a row: read from the key frame at their defaults.
    for (int32_t t = 1; t < kMaxTracks; ++t) {
        // The loop starts at track 1 because the rows above already describe track 0 under the
        // same tables' first entries. The extra tracks start at 0.3 across, so they do not lie on
        // top of track 0 at 0.2.
        describe(uint32_t(kTrackCenterIds[t]), Point(0.3f, kKindTrackerPoint));
        describe(uint32_t(kTrackCenterIds[t] + 1), Point(0.5f, kKindPointY));
        describe(uint32_t(kTrackTargetWidthIds[t]), SliderDescription(3, 50, 3, 50, 3));
        describe(uint32_t(kTrackSearchWidthIds[t]), SliderDescription(5, 100, 5, 100, 10));
        describe(uint32_t(kTrackStartIds[t]), SliderDescription(0, 30000, 0, 30000, 0, kKindFixedSlider));
        describe(uint32_t(kTrackEndIds[t]), SliderDescription(0, 30000, 0, 30000, 30000, kKindFixedSlider));
    }
    // Track 0 is included here, since its off switch is not among the rows above. The default of 0
    // leaves the four tracks on.
    for (int32_t id : kTrackOffIds) describe(uint32_t(id), ChoiceDescription(0, kKindCheckbox));
    // With this and the shared range on by default, tracks 1 to 3 follow track 0's box sizes and
    // frame range. Their own width, start and end ids count once the matching switch is 0.
    describe(kTrkSharedSizeId, ChoiceDescription(1, kKindCheckbox));
    describe(kTrkSharedRangeId, ChoiceDescription(1, kKindCheckbox));
    describe(kTrkSoloId, ChoiceDescription(0, kKindPopup));
    for (int32_t id : {kTrkOffsetAltXId, kTrkOffsetAltYId, kTrkFineOffsetXId, kTrkFineOffsetYId}) describe(id, SliderDescription(-100, 100, -1, 1, 0));
    describe(0x400062, ColourDescription(0xFF00DC3Cu));
    describe(0x400063, ColourDescription(0xFFFF0000u));
    describe(0x400064, ColourDescription(0xFF0000FFu));
    describe(0x400072, ColourDescription(0xFFFFA000u));
    describe(0x400073, ColourDescription(0xFF8C8C8Cu));
    describe(0x400069, ColourDescription(0xFFFF32FFu));
    describe(0x400065, ChoiceDescription(1, kKindPopup));
    describe(0x400074, ChoiceDescription(1, kKindPopup));
    describe(0x40006E, ChoiceDescription(0, kKindPopup));
    describe(0x40006D, ChoiceDescription(1, kKindCheckbox));
    describe(0x40006F, SliderDescription(1, 10, 1, 10, 6));
    describe(0x400070, SliderDescription(0, 10, 1, 20, 4));
    describe(0x40005E, ChoiceDescription(0, kKindCheckbox));
    describe(0x40004B, ChoiceDescription(1, kKindCheckbox));
    describe(0x400071, ChoiceDescription(1, kKindCheckbox));
    describe(0x40006A, SliderDescription(-1, 1, -1, 1, 0.17f));

    // Described and never read: they keep their defaults in the key frame,
    // so that stored key frames and presets hold the same ids as ever.
    describe(kTrkSettingsAId, ChoiceDescription(0, kKindButton));
    describe(kTrkSettingsBId, ChoiceDescription(0, kKindCheckbox));
    // Kind 52: a slider whose value keeps more decimals than the host shows.
    describe(0x400085, SliderDescription(0, 30000, 0, 30000, 0.1f, 52));
    for (uint32_t id : {0xFDEu, 0x40003Cu, 0x40003Du, 0x400075u, 0x400076u, 0x400078u, 0x40007Au})
        describe(id, ChoiceDescription(0, kKindPopup));
    for (uint32_t id : {0x400008u, 0x400009u, 0x400038u, 0x400039u, 0x40003Au, 0x40003Bu, 0x400024u, 0x400025u,
                        0x400026u})
        describe(id, SliderDescription(0, 100, 0, 100, 0));
    // A group's end id directly follows its start id, so 0x400060 also claims 0x400061. A new id
    // must not be placed in that gap.
    for (uint32_t id : {0x400060u, 0x40007Eu, 0x40082Du}) {
        describe(id, ChoiceDescription(0, kKindGroupStart));
        describe(id + 1, ChoiceDescription(0, kKindGroupEnd));
    }
    describe(0x400830, ChoiceDescription(0, kKindDynamicPopup));
}

// The list has static storage, so callers may keep the pointer and must not free it. They stop at
// -1, which therefore has to stay last. The two points, centre and offset, appear by their first
// id alone, without the id + 1 of the vertical half.
const int32_t* TrackerParamIdList() {
    static const int32_t kList[] = {
        kTrkPreprocessGroupId, kTrkViewPreprocessedId, kTrkInputBlackId, kTrkInputWhiteId, kTrkGammaId, kTrkBlurSharpenId, kTrkPreprocessGroupEndId, kTrkGroupId, kTrkResetId, kTrkSourceLayerId,
        kTrkOnTheFlyId, kTrkViewId, kTrkShowPathId, kTrkPathFramesId, kTrkCenterId, kTrkInputChannelId, kTrkSubPixelId, kTrkStartFrameId, kTrkEndFrameId, kTrkTargetWidthId,
        kTrkSearchWidthId, kTrkApplyId, kTrkOffsetAltXId, kTrkOffsetAltYId, kTrkExtrapolateId, kTrkSmoothId, kTrkSmoothFalloffId, kTrkSmoothOnId, kTrkSmoothLockId, kTrkTimeOffsetId,
        kTrkUseOffsetOnlyId, kTrkAutoManId, kTrkGroupEndId, kTrkHelpId, kTrkOffsetId, kTrkDataId, kTrkMinResolutionId, kTrkLookAheadId, -1,
    };
    return kList;
}

AEControl* CreateTrackerDataPopup(FilterShell* shell, int32_t index, const char* name) {
    return new AEMotionTrackerDataPopupControl(shell, index, name);
}

// ---------------------------------------------------------------- supervision

void EnableTrackerSource(FilterShell& shell, bool on) {
    shell.SetParamEnabled(kTrkCenterId, nullptr, on, false);
    shell.SetParamEnabled(kTrkTargetWidthId, nullptr, on, false);
    shell.SetParamEnabled(kTrkSearchWidthId, nullptr, on, false);
    shell.SetParamEnabled(kTrkSourceLayerId, "Tracking Source Layer", on, true);
}

void EnableTrackingSettings(FilterShell& shell, bool on) {
    for (int32_t id : {int32_t(kTrkSettingsBId), int32_t(kTrkMinResolutionId), int32_t(kTrkLookAheadId),
                       int32_t(kTrkSettingsAId), int32_t(kTrkInputChannelId), int32_t(kTrkSubPixelId),
                       int32_t(kTrkStartFrameId), int32_t(kTrkEndFrameId)})
        shell.SetParamEnabled(id, nullptr, on, false);
}

// Works in two levels: the offset, extrapolation and time controls follow the argument directly,
// while the three smoothing controls also need the smoothing checkbox.
void EnableOffsetAndSmoothing(FilterShell& shell, bool on) {
    for (int32_t id : {int32_t(kTrkOffsetId), int32_t(kTrkOffsetAltXId), int32_t(kTrkOffsetAltYId),
                       int32_t(kTrkExtrapolateId), int32_t(kTrkTimeOffsetId), int32_t(kTrkUseOffsetOnlyId),
                       int32_t(kTrkSmoothOnId)})
        shell.SetParamEnabled(id, nullptr, on, false);
    // The checkbox is read after its own control has been set, and not at all when the group is
    // off. With the group on and the box clear, the offset controls are usable but amount, falloff
    // and lock stay disabled.
    const bool smoothing = on && shell.GetCheckbox(kTrkSmoothOnId);
    for (int32_t id : {int32_t(kTrkSmoothId), int32_t(kTrkSmoothFalloffId), int32_t(kTrkSmoothLockId)})
        shell.SetParamEnabled(id, nullptr, smoothing, false);
    shell.SetParamEnabled(kTrkAutoManId, nullptr, on, false);
}

// Leaves the centre, the box widths and the source layer as they are; those belong to
// EnableTrackerSource. The preprocess preview checkbox and the path length are not touched either.
void DisableTrackerGroup(FilterShell& shell) {
    EnableTrackingSettings(shell, false);
    EnableOffsetAndSmoothing(shell, false);
    for (int32_t id : {int32_t(kTrkInputBlackId), int32_t(kTrkInputWhiteId), int32_t(kTrkGammaId),
                       int32_t(kTrkBlurSharpenId), int32_t(kTrkOnTheFlyId), int32_t(kTrkViewId),
                       int32_t(kTrkShowPathId), int32_t(kTrkApplyId)})
        shell.SetParamEnabled(id, nullptr, false, false);
}

// Derives the whole enable state afresh from the current settings, so the result does not depend
// on which control was changed. For example, with preview and on-the-fly off, apply at 1 and view
// at 1, the offset group and the path checkbox are enabled, the path length follows that checkbox,
// and the tracking settings and source are disabled.
int32_t SuperviseTrackerGroup(FilterShell& shell) {
    // These hosts and variants count as success with no control changed, so a return of 0 does not
    // prove that the enable states were refreshed.
    if (IsPremiereHost() || IsDSHost() || (shell.GetVariantFlags() & (4 | 8)) != 0) return 0;
    // The preparation has to succeed before the first SetParamEnabled call; on an error the
    // controls are left as they were.
    if (const int32_t error = shell.PrepareParamUpdate()) return error;

    const bool preview = shell.GetCheckbox(kTrkViewPreprocessedId);
    for (int32_t id : {int32_t(kTrkInputBlackId), int32_t(kTrkInputWhiteId), int32_t(kTrkGammaId),
                       int32_t(kTrkBlurSharpenId)})
        shell.SetParamEnabled(id, nullptr, preview, false);
    shell.SetParamEnabled(kTrkOnTheFlyId, nullptr, !preview, false);
    shell.SetParamEnabled(kTrkViewId, nullptr, !preview, false);
    // Disabled first and enabled again further down in the one case that allows it, which spares
    // the other branches from handling it.
    shell.SetParamEnabled(kTrkShowPathId, nullptr, false, false);

    bool onTheFly = false;
    bool pathOn = false;
    // Previewing the preprocessed source takes precedence over tracking: both checkboxes may be
    // set, yet on-the-fly is then treated as off and its settings are disabled.
    if (preview) {
        EnableTrackingSettings(shell, false);
        EnableOffsetAndSmoothing(shell, false);
        shell.SetParamEnabled(kTrkApplyId, nullptr, false, false);
    } else {
        onTheFly = shell.GetCheckbox(kTrkOnTheFlyId);
        shell.SetParamEnabled(kTrkApplyId, nullptr, !onTheFly, false);
        EnableTrackingSettings(shell, onTheFly);
        // Offsets and smoothing act on tracks that are already there, so they need tracking to be
        // off and a choice other than 0 in the apply popup.
        EnableOffsetAndSmoothing(shell, !onTheFly && shell.GetPopup(kTrkApplyId) != 0);
        if (shell.GetPopup(kTrkViewId) != 0) {
            if (!onTheFly) shell.SetParamEnabled(kTrkShowPathId, nullptr, true, false);
            // While tracking on the fly the path length is usable whatever the path checkbox says,
            // because that checkbox is itself disabled then. Otherwise the checkbox decides.
            pathOn = onTheFly || shell.GetCheckbox(kTrkShowPathId);
        }
    }
    shell.SetParamEnabled(kTrkPathFramesId, nullptr, pathOn, false);
    // The centre, box widths and source layer are needed both for tracking and for judging the
    // preprocessed picture, so either mode enables them.
    EnableTrackerSource(shell, onTheFly || preview);
    return 0;
}

// The factor 0.005 is one percent halved, as the result is a half size. A width of 9 on an extent
// of 1000 gives (9 + 1) * 1000 * 0.005 = 50 pixels.
int32_t BoxHalfSize(float width, float extent) { return RoundHalfUp((width + 1.0f) * extent * 0.005f); }

// The extent must be greater than zero, as it divides here. A half size of 50 on an extent of 1000
// gives 50 / 5 - 1 = 9 again. On small frames the round trip loses detail: on an extent of 50,
// widths 3 and 4 both give a half size of 1, which comes back as 3.
int32_t BoxWidthFromHalfSize(float half, float extent) { return RoundHalfUp(half / (extent * 0.005f) - 1.0f); }

// ---------------------------------------------------------------- the layer


bool AEMotionTrackerFilter::DescribeParams(ParamDescriptionTable& table) {
    // Adding the tracker's descriptions reports nothing, so the returned result is the shell's
    // alone.
    DescribeTrackerParams(table);
    return FilterShell::DescribeParams(table);
}

AEControl* AEMotionTrackerFilter::CreateCustomControl(int32_t index, const ParamTableRow* row) {
    // The row may be null, in which case the shell decides. The match is by id, so other custom
    // rows still reach the shell.
    if (row && row->id == kTrkDataId) return CreateTrackerDataPopup(this, index, row->name);
    return FilterShell::CreateCustomControl(index, row);
}

int32_t AEMotionTrackerFilter::HandleUserChangedSupervisorParameter() { return SuperviseTrackerGroup(*this); }

float AEMotionTrackerFilter::ReadFloat(int32_t id) { return GetFloat(id); }

// The raw value is used for ids that have no row, such as the off switches and the shared flags in
// effects that do not show them; anything but 0 counts as set.
bool AEMotionTrackerFilter::ReadBool(int32_t id) {
    if (HasParam(id)) return GetCheckbox(id);
    return GetParamValue(id) != 0;
}

bool AEMotionTrackerFilter::IsTrackedParam(int32_t id) {
    // Ids of 0 and below are refused before the search because GetTrackerParamId answers 0 or -1
    // for a track that drives nothing. Without this test, asking about id 0 would match such a
    // track.
    if (!SupportsTracking() || id <= 0) return false;
    const int32_t tracks = std::clamp(GetTrackerPointCount(), 0, kMaxTracks);
    for (int32_t t = 0; t < tracks; ++t)
        if (GetTrackerParamId(t) == id) return true;
    return false;
}

bool AEMotionTrackerFilter::IsTrackingOn() { return SupportsTracking() && GetCheckbox(kTrkOnTheFlyId); }

bool AEMotionTrackerFilter::WantsTrackerOverlay() {
    return SupportsTracking() && (GetCheckbox(kTrkOnTheFlyId) || GetCheckbox(kTrkViewPreprocessedId));
}

// Wider than WantsTrackerOverlay: applying stored tracks through the apply popup also counts, even
// with tracking and preview off. Each control is checked for existence before it is read, so
// effects that lack some of the rows can ask too.
bool AEMotionTrackerFilter::RequestsMotionTracking() {
    if (!SupportsTracking()) return false;
    return (HasParam(kTrkOnTheFlyId) && GetCheckbox(kTrkOnTheFlyId)) ||
           (HasParam(kTrkViewPreprocessedId) && GetCheckbox(kTrkViewPreprocessedId)) ||
           (HasParam(kTrkApplyId) && GetPopup(kTrkApplyId) != 0);
}

bool AEMotionTrackerFilter::HasTrackerDisplay() {
    if (!SupportsTracking()) return false;
    if (IsTrackingOn() || WantsTrackerOverlay()) return true;
    // Even with tracking and preview off there is something to display as long as track 0 drives a
    // parameter.
    return GetTrackerParamId(0) > 0;
}

// An out-of-range track is clamped here, so track 7 reads track 3, whereas GetTrackCenterAtTime
// answers 0, 0 for it.
TrackPosition AEMotionTrackerFilter::GetTrackPointValue(int32_t track) {
    const int32_t xId = kTrackCenterIds[ClampTrack(track)];
    TrackPosition p;
    if (HasParam(xId)) {
        p.x = float(GetPointX(xId));
        p.y = float(GetPointY(xId + 1));
    } else {
        // Without a control the key frame holds each half as a raw word, which ParamBitsFloat
        // turns into a float; the halves sit at two neighbouring ids.
        p.x = ParamBitsFloat(GetParamValue(xId));
        p.y = ParamBitsFloat(GetParamValue(xId + 1));
    }
    return p;
}

TrackPosition AEMotionTrackerFilter::GetTrackOffset(int32_t track) {
    (void)track;  // one offset serves every track
    // Starting from 0.5 makes a missing offset control count as no shift. With the point at 0.6
    // across and a fine offset of 0.02 the result is 0.6 - 0.5 + 0.02 = 0.12 of the layer width.
    float offsetX = 0.5f, offsetY = 0.5f;
    if (HasParam(kTrkOffsetId)) {
        offsetX = float(GetPointX(kTrkOffsetId));
        offsetY = float(GetPointY(kTrkOffsetId + 1));
    }
    TrackPosition p;
    p.y = ReadFloat(kTrkFineOffsetYId) + offsetY - 0.5f;
    p.x = offsetX - 0.5f + ReadFloat(kTrkFineOffsetXId);
    return p;
}

TrackPosition AEMotionTrackerFilter::GetTrackOffsetAtTime(int32_t track, int32_t time) {
    (void)track;  // one offset serves every track
    float offsetX = 0.5f, offsetY = 0.5f;
    if (HasParam(kTrkOffsetId)) GetPointByIdAt(kTrkOffsetId, time, offsetX, offsetY);
    // The vertical part comes first because TrackPosition declares y before x; swapping the two
    // would still compile and exchange the axes.
    TrackPosition p{offsetY - 0.5f, offsetX - 0.5f};
    // The test on the horizontal fine offset stands for both, so an effect has to bring the two
    // controls together.
    if (HasParam(kTrkFineOffsetXId)) {
        p.x += float(GetSliderValueAt(kTrkFineOffsetXId, time));
        p.y += float(GetSliderValueAt(kTrkFineOffsetYId, time));
    }
    return p;
}

TrackPosition AEMotionTrackerFilter::GetKeyedPoint(int32_t track, int32_t frame) {
    if (track < 0 || track >= kMaxTracks) return {};
    std::vector<TrackPosition>& cache = fKeyedPointCache[track];
    // An empty vector means that the cache has not been built in this host call. It is built on
    // the first request for the track, so tracks nobody asks about cost nothing.
    if (cache.empty()) {
        // The frame count is rounded and held between 0 and 1048576, which bounds the memory. The
        // extra entry added below keeps the vector from staying empty for a clip of no frames,
        // which would make it be built again on every call.
        const int32_t count = std::clamp(int32_t(GetLayerFrameCount() + 0.5f), 0, 1 << 20);
        cache.assign(size_t(count) + 1, TrackPosition{kUnsetPosition, kUnsetPosition});
        fKeyedCacheStart = fClipStart;
    }
    // Taken in 64 bits so that extreme frame numbers cannot overflow. With the cache starting at
    // frame 100, frame 103 is entry 3 and frame 99 gives -1, which is read directly instead.
    const int64_t index = int64_t(frame) - fKeyedCacheStart;
    if (index < 0 || index >= int64_t(cache.size())) return GetTrackCenterAtTime(track, TimeOfFrame(frame));
    TrackPosition& entry = cache[size_t(index)];
    // The exact float comparison works because the marker is stored unchanged from the same
    // constant. The entry is a reference, so the value read here stays for later requests.
    if (entry.x == kUnsetPosition && entry.y == kUnsetPosition) entry = GetTrackCenterAtTime(track, TimeOfFrame(frame));
    return entry;
}

void AEMotionTrackerFilter::PrepareCommand(int32_t flag) {
    // Cleared before the shell prepares the command, so a point asked for during that step is
    // already read afresh.
    for (std::vector<TrackPosition>& cache : fKeyedPointCache) cache.clear();
    fPositionsAtTime.reset();
    FilterShell::PrepareCommand(flag);
}

int32_t AEMotionTrackerFilter::TimeOfFrame(int32_t frame) {
    // On field steps the host's time step covers one field, and a frame takes two. With a step of
    // 100, frame 10 is at 1000 on whole frames and at 2000 on fields.
    return frame * GetTimeStep(true) * (IsFieldStep(false, true) ? 2 : 1);
}

TrackPosition AEMotionTrackerFilter::GetTrackCenterAtTime(int32_t track, int32_t time) {
    TrackPosition p;
    if (track < 0 || track >= kMaxTracks) return p;
    const int32_t xId = kTrackCenterIds[track];
    // Without a control there is nothing to read at another time, so the key frame's current value
    // is returned and the time has no effect.
    if (!HasParam(xId)) return GetTrackPointValue(track);
    GetPointByIdAt(xId, time, p.x, p.y);
    return p;
}

bool AEMotionTrackerFilter::IsTrackActive(int32_t track) {
    if (track < 0 || track >= kMaxTracks) return false;
    // The off switch is tested before solo and wins over it: with solo on track 1 and that track
    // switched off, no track is active.
    if (ReadBool(kTrackOffIds[track])) return false;
    const int32_t solo = HasParam(kTrkSoloId) ? GetPopup(kTrkSoloId) : int32_t(GetParamValue(kTrkSoloId));
    // Solo counts from 1 while tracks count from 0. A value of 0 means no solo, and 2 leaves just
    // track index 1 active.
    return solo == 0 || solo == track + 1;
}

bool AEMotionTrackerFilter::AnyTrackActive() { return FirstActiveTrack() != -1; }

// Returns the lowest index, or -1 when each track is off or the effect reports no tracks. Callers
// must test for -1 before using it as an index.
int32_t AEMotionTrackerFilter::FirstActiveTrack() {
    const int32_t tracks = std::clamp(GetTrackerPointCount(), 0, kMaxTracks);
    for (int32_t t = 0; t < tracks; ++t)
        if (IsTrackActive(t)) return t;
    return -1;
}

int32_t AEMotionTrackerFilter::GetTargetSize(int32_t track) {
    const int32_t id = ReadBool(kTrkSharedSizeId) ? kTrkTargetWidthId : kTrackTargetWidthIds[ClampTrack(track)];
    return RoundHalfUp(ReadFloat(id));
}

int32_t AEMotionTrackerFilter::GetSearchSize(int32_t track) {
    const int32_t id = ReadBool(kTrkSharedSizeId) ? kTrkSearchWidthId : kTrackSearchWidthIds[ClampTrack(track)];
    // The search box is never smaller than the target it has to contain: a search width of 10 with
    // a target of 20 gives 20.
    return std::max(RoundHalfUp(ReadFloat(id)), GetTargetSize(track));
}

void AEMotionTrackerFilter::UpdateTrackRanges() {
    // The shared positions were worked out with the old ranges, so they are dropped even when
    // neither update below is allowed.
    fPositionsAtTime.reset();
    if (AllowsRangeUpdate()) {
        if (SequenceVersionAtLeast82() && fInData && fInData->timeStep > 0) {
            fClipStart = 0;
            // The last frame is inclusive: a total time of 1000 with a step of 10 is 100 frames, 0
            // to 99. The test on the time step above also guards this division.
            fClipEnd = int32_t(fInData->totalTime / fInData->timeStep) - 1;
            fClipStartFields = 2 * fClipStart;
            fClipEndFields = 2 * fClipEnd;
        }
        // At least one track is handled, so track 0's range is filled in even when the effect
        // reports none.
        const int32_t tracks = std::clamp(GetTrackerPointCount(), 1, kMaxTracks);
        fTrackStart[0] = RoundHalfUp(ReadFloat(kTrkStartFrameId));
        fTrackEnd[0] = RoundHalfUp(ReadFloat(kTrkEndFrameId));
        const bool shared = ReadBool(kTrkSharedRangeId);
        for (int32_t t = 1; t < tracks; ++t) {
            // Copies track 0's values before the clip start is added. If track 0 were shifted
            // first, the loop below would shift the sharing tracks twice.
            fTrackStart[t] = shared ? fTrackStart[0] : RoundHalfUp(ReadFloat(kTrackStartIds[t]));
            fTrackEnd[t] = shared ? fTrackEnd[0] : RoundHalfUp(ReadFloat(kTrackEndIds[t]));
        }
        for (int32_t t = 0; t < tracks; ++t) {
            // The controls count from the clip's start, the stored ranges in clip frames. With the
            // clip starting at 100, a range of 5 to 20 becomes 105 to 120.
            fTrackStart[t] += fClipStart;
            fTrackEnd[t] += fClipStart;
        }
    }
    if (AllowsExtrapolationUpdate()) {
        const int32_t mode = GetPopup(kTrkExtrapolateId);
        if (mode == 1 || mode == 3) fExtrapolateBefore = true;
        if (mode == 2 || mode == 3) fExtrapolateAfter = true;
    }
}

KIV_END_DEPTH
