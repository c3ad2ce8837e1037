// The motion-tracker layer of the effect shell.
//
// Every effect can follow a point of the picture through the clip and move
// one of its own point parameters with it.  AEMotionTrackerFilter sits
// between the shell and the effect layers above it and brings the tracker's
// parameter group ("Motion Tracker Preprocess" and "Motion Tracker"): the
// group's descriptions, the tracker data popup of the group, the per-track
// parameter accessors, the track ranges and the supervision that enables
// and disables the group's controls as the user changes them.
//
// The group's free functions (DescribeTrackerParams, SuperviseTrackerGroup,
// CreateTrackerDataPopup, TrackerParamIdList) serve the layer and any effect
// layer that must bring the group itself.
//
// Positions are pairs (y, x) of fractions of the layer height and width,
// vertical first.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "params/FrameworkIds.h"
#include "shell/FilterShell.h"

class ParamDescriptionTable;

KIV_BEGIN_DEPTH

class AEControl;
class KeyFrame;
class MotionTrackerAE;
class LayerTrackerOwner;
class TrackPositions;
class XGWorld;

inline constexpr int32_t kMaxTracks = 4;
// The unset position marker.
inline constexpr float kUnsetPosition = -12345.6f;

// Per-track ids (index = track 0..3).
extern const int32_t kTrackCenterIds[kMaxTracks];
extern const int32_t kTrackTargetWidthIds[kMaxTracks];
extern const int32_t kTrackSearchWidthIds[kMaxTracks];
extern const int32_t kTrackStartIds[kMaxTracks];
extern const int32_t kTrackEndIds[kMaxTracks];
extern const int32_t kTrackOffIds[kMaxTracks];

// A tracked position, vertical first.
struct TrackPosition {
    float y = 0.0f;
    float x = 0.0f;
};

// Adds the descriptions of the group (rows and described-only ids) that the
// table does not hold yet.
void DescribeTrackerParams(ParamDescriptionTable& table);
// The motion-tracking parameter list: 38 ids ended by -1.
const int32_t* TrackerParamIdList();
// The tracker data popup ("Import-Export|Load...|Save...") for a table row of
// control kind 28.
AEControl* CreateTrackerDataPopup(FilterShell* shell, int32_t index, const char* name);

// The enable groups of the supervision; each sets every listed control to the
// given state through the shell's parameter-update machinery.
void EnableTrackerSource(FilterShell& shell, bool on);
void EnableTrackingSettings(FilterShell& shell, bool on);
void EnableOffsetAndSmoothing(FilterShell& shell, bool on);
void DisableTrackerGroup(FilterShell& shell);
// The user-change supervision of the group: 0, or the error of the
// parameter-update preparation (512 without the parameter utility suite).
int32_t SuperviseTrackerGroup(FilterShell& shell);

// Pixel half size of a target or search box of width `width` (percent units)
// on a frame whose smaller side is `extent`, and its inverse.
int32_t BoxHalfSize(float width, float extent);
int32_t BoxWidthFromHalfSize(float half, float extent);
// Path colours (ARGB words): the channel blend from one colour to another by
// fraction 0..1, rounded, and the colour with its hue turned by 180 degrees.
uint32_t BlendPathColour(uint32_t from, uint32_t to, float fraction);
uint32_t TurnPathColourHue(uint32_t argb);

class AEMotionTrackerFilter : public FilterShell {
public:
    explicit AEMotionTrackerFilter(int32_t filterId);
    ~AEMotionTrackerFilter() override;
    friend class LayerTrackerOwner;

    // ---- shell slots ----
    // Adds the group's descriptions, then the shell's.
    bool DescribeParams(ParamDescriptionTable& table) override;
    AEControl* CreateCustomControl(int32_t index, const ParamTableRow* row) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    // A pick from the tracker data popup runs the tracker's import or export
    // (with the instance's sequence data at hand); other changes go to the
    // shell.
    bool HandleUserChangedParam() override;
    const int32_t* GetTrackerIdList() override { return TrackerParamIdList(); }
    // Tracks of the effect: one unless the effect says otherwise (at most 4).
    // The parameter each track drives comes from GetTrackerParamId (0 or -1:
    // none).
    int32_t GetTrackerPointCount() override { return 1; }

    // ---- the layer's own operations ----
    // Whether the effect tracks at all (the wipes and dissolves do not).
    virtual bool SupportsTracking() { return true; }
    // True when id is driven by a track.
    bool IsTrackedParam(int32_t id) override;
    virtual bool IsTrackingOn();
    virtual bool WantsTrackerOverlay();
    bool RequestsMotionTracking() override;
    virtual bool HasTrackerDisplay();

    // Per-track values.
    TrackPosition GetTrackPointValue(int32_t track);
    TrackPosition GetTrackOffset(int32_t track);
    // The same at a host time: "Tracker Offset" at that time, and the fine
    // offsets where they have controls.
    TrackPosition GetTrackOffsetAtTime(int32_t track, int32_t time);
    // The host time of a frame (whole frames, also on field steps).
    int32_t TimeOfFrame(int32_t frame);
    TrackPosition GetTrackCenterAtTime(int32_t track, int32_t time);
    // Track i's centre point at a frame (whole frames) as keyed: read from
    // the parameter once per frame and host call, then kept; frames outside
    // the clip are read every time.
    TrackPosition GetKeyedPoint(int32_t track, int32_t frame);
    // Every host call starts with empty keyed-point caches.
    void PrepareCommand(int32_t flag) override;
    bool IsTrackActive(int32_t track);
    bool AnyTrackActive();
    int32_t FirstActiveTrack();
    int32_t GetTargetSize(int32_t track);
    int32_t GetSearchSize(int32_t track);
    int32_t GetTrackStart(int32_t track) const { return fTrackStart[ClampTrack(track)]; }
    int32_t GetTrackEnd(int32_t track) const { return fTrackEnd[ClampTrack(track)]; }
    bool ExtrapolatesBefore() const { return fExtrapolateBefore; }
    bool ExtrapolatesAfter() const { return fExtrapolateAfter; }

    // trackStart[i] in tracking steps: doubled on field steps.
    int32_t GetTrackStartInSteps(int32_t track);
    // Whether this render step is the second field of a frame: the host's
    // odd-field flag on the editing hosts, a fractional frame time on the
    // compositing host, otherwise a field step at an odd frame.
    bool IsOddFieldFrame();
    // The tracking pass tracks at this step: neither the preprocessed source
    // is previewed nor the step is a second field.
    bool CanTrackThisFrame();

    // Refreshes the track ranges and the extrapolation flags from the group.
    void UpdateTrackRanges();

    int32_t GetTrackerStatus() const { return fStatus; }
    int32_t GetLookAheadStopFrame() const { return fLookAheadStopFrame; }

    // ---- tracking (AEMotionTrackerTracking.cpp) ----
    // The tracker lives in the instance's sequence data: attached here for
    // one call, created when asked and none is there.
    bool HasMotionTracker() override { return SupportsTracking(); }
    bool IsMotionTrackerLayer() const final { return true; }
    bool FlattenHook() override { return SupportsTracking() || FilterShell::FlattenHook(); }
    void CreateSequenceState() override;
    void FreeSequenceState() override;
    bool ReadSequenceState(Stream& stream) override;
    void WriteSequenceState(Stream& stream) override;
    // The render step before the effect: 0 the effect renders (with driven
    // parameters updated), 1 the output was made here, 2 tracking stopped,
    // 3 cancelled.
    int32_t TrackerPrePass(PixWorld* source, PixWorld* output, int32_t a, int32_t b) override;
    MotionTrackerAE* AttachTracker(bool create);
    MotionTrackerAE* GetTracker() const { return fTracker; }
    void SetTrackerStatus(int32_t code);
    void SetLookAheadStopFrame(int32_t frame) { fLookAheadStopFrame = frame; }
    // The current frame in tracking steps (halved on field steps).
    int32_t GetCurrentTrackFrame();
    // Track position (y, x) of track i at the current frame, the unset
    // marker when there is none.
    TrackPosition GetTrackPosition(int32_t track);
    // The same at a time in seconds (track ranges and smoothing as now,
    // "Tracker Time Offset" as at that time).
    TrackPosition GetTrackPositionAtTime(int32_t track, float seconds);
    // Moves every driven point of the key frame towards its track.
    virtual void ApplyTrackingToKeyFrame(KeyFrame* keyFrame);
    // The same with the tracks' positions at a time in seconds; offsets and
    // "Tracker Auto-Man" as the key frame holds them.
    virtual void ApplyTrackingToKeyFrameAtTime(KeyFrame* keyFrame, float seconds);
    // A point's value as the effect and its handles see it: the point that
    // track 0 drives is moved towards the track's position plus offset by
    // "Tracker Auto-Man", at the current frame or, with atTime, as the
    // render at that host time would move it (offset and weight of that
    // time).  Other points read as the shell reads them.
    void GetPointValue(int32_t index, float& x, float& y, bool atTime, int32_t time) override;
    // Keyframe text files of the tracker; false with the reason shown.
    bool ImportTrackFile(const std::string& path);
    bool ExportTrackFile(const std::string& path);
    // The same through the file dialogs (the tracker data popup's "Load..."
    // and "Save...").
    bool ImportTrackFileWithDialog();
    bool ExportTrackFileWithDialog();
    // The tracker's commands: 38 resets the active tracks (37 and 39 are
    // taken and do nothing), 45 imports and 46 exports through the dialogs.
    // True when the command is the tracker's; resultFlag (may be null)
    // becomes 1 after a successful import.
    bool DoTrackerCommand(int32_t command, int32_t* resultFlag);
    // An item picked from the tracker data popup: 1 imports, 2 exports;
    // true when something was read or written.
    bool TrackerDataItemChosen(int32_t item);
    // The tracker's handles in the viewer while "Track On-the-Fly" or "View
    // Preprocessed Source" is on (composition window only): 512 without an
    // event; handled tells whether the tracker took the event.
    int32_t DoTrackerOverlayEvent(bool& handled, EventExtra* event) override;
    // While the tracker's handles show, they draw and move the track points
    // themselves: the generic handles of those points are dropped.
    void PrepareOverlay(void* widget) override;
    int32_t DoLayerEvent(EventExtra* event) override {
        bool handled = false;
        return DoTrackerOverlayEvent(handled, event);
    }
    bool IsTrackerOverlayActive() override { return WantsTrackerOverlay(); }
    // In-frame display: the target and search boxes, the tracked-frames bar.
    void DrawRegions(XGWorld& output, int32_t frame);
    void DrawTrackerBar(XGWorld& output, int32_t frame);
    void DrawBarCell(XGWorld& output, int32_t k, uint32_t bottom, uint32_t top, int32_t opacity, int32_t height,
                     int32_t offset, int32_t cells, int32_t frameCount);
    void DrawTrackerStatus(PixWorld* source, PixWorld* output);
    // True when no active track is inside its range at the current frame
    // (also for an effect without tracks).
    bool AllTracksOutOfRange();
    // The motion path of every track slot, then of track i: a line through
    // the smoothed positions around the current frame, coloured from the past
    // colour through the current-frame colour to the future colour, with
    // the current-frame box and, in the views with frame boxes, a box at
    // every frame (hue turned where the centre was keyed).
    void DrawAllPaths(XGWorld& output);
    void DrawPath(XGWorld& output, int32_t i);
    void DrawBox(XGWorld& output, float half, uint32_t colour, float row, float column);
    // The render step draws the paths over the effect's output when "Show
    // Motion Path" is on.
    bool HasTrackerPreprocess() override { return SupportsTracking(); }
    void ApplyTrackerPreprocess(PixWorld* output) override;
    // Status texts as drawn (tests read them back).
    std::string TrackerStatusText();

protected:
    // Whether UpdateTrackRanges may refresh the ranges and the extrapolation
    // flags.
    virtual bool AllowsRangeUpdate() { return true; }
    virtual bool AllowsExtrapolationUpdate() { return true; }

private:
    // The steps of TrackerPrePass; the pre-pass reports a status shown in
    // the frame once, when it differs from the instance's last one.
    int32_t TrackerStep(PixWorld* source, PixWorld* output, int32_t a, int32_t b);
    void NoteShownStatus(int32_t status);
    static int32_t ClampTrack(int32_t track) { return track < 0 ? 0 : track >= kMaxTracks ? kMaxTracks - 1 : track; }
    // A value of an id: the control's when there is one, else the key
    // frame's.
    float ReadFloat(int32_t id);
    bool ReadBool(int32_t id);
    // Moves the key frame's driven points towards positionOf(track) plus the
    // track's offset, by the key frame's "Tracker Auto-Man".
    void BlendTrackedPoints(KeyFrame* keyFrame, const std::function<TrackPosition(int32_t)>& positionOf);

    bool fTrackerAttached = false;
    bool fTrackerFromSequence = false;
    bool fTrackOnTheFly = false;
    int32_t fStatus = 0;
    bool fStatusDrawn = false;
    int32_t fLookAheadFrames = 0;
    float fMinResolutionScale = 1.0f;
    int32_t fTrackStart[kMaxTracks] = {};
    int32_t fTrackEnd[kMaxTracks] = {};
    bool fExtrapolateBefore = false;
    bool fExtrapolateAfter = false;
    int32_t fLookAheadStopFrame = -99999;
    int32_t fClipStart = 0;
    int32_t fClipStartFields = 0;
    int32_t fClipEndFields = 0;
    int32_t fClipEnd = 0;
    MotionTrackerAE* fTracker = nullptr;  // owned by the sequence data
    // Per track, one entry per frame of the clip from fKeyedCacheStart, the
    // unset marker until read.
    std::vector<TrackPosition> fKeyedPointCache[kMaxTracks];
    int32_t fKeyedCacheStart = 0;
    std::unique_ptr<LayerTrackerOwner> fTrackerOwner;
    // The track positions that reads at other times share for one host call
    // (smoothers included); rebuilt when the ranges or the tracker change.
    std::unique_ptr<TrackPositions> fPositionsAtTime;
    const MotionTrackerAE* fPositionsTracker = nullptr;
};

KIV_END_DEPTH
