// The tracker layer's tracking step: the tracker kept in the sequence data,
// the render step that tracks on the fly and shows the tracking source with
// its boxes and the tracked-frames bar, and the application of tracked
// positions to the driven point parameters.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "XPlatform/Classes/AERecords.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/LString.h"
#include "imaging/LevelsFilter.h"
#include "XPlatform/Classes/HLSColor.h"
#include "XPlatform/Toolbox/StringLists.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "resources/StringTables.h"
#include "tracking/TrackerWidgets.h"
#include "shell/controls/ParamTableRow.h"
#include "shell/AEHost.h"
#include "shell/LayerCheckout.h"
#include "tracking/AEMotionTrackerFilter.h"
#include "tracking/MotionTrackerAE.h"
#include "tracking/TrackPositions.h"
#include "tracking/TrackerPreprocess.h"

// Ties a filter layer to one MotionTrackerAE object that lives in the layer's sequence data.
// AttachTracker finds or makes that object and gives it a LayerTrackerOwner, through which the
// tracker calls back for frames, ranges and settings. TrackerPrePass clears the status and runs
// TrackerStep, which either tracks and paints the output, or leaves the picture alone and blends
// stored positions into the current key frame. Positions are fractions of the frame size, and a
// pair of kUnsetPosition values is replaced by the point control's own value before blending. The
// lookups and drawing share fTrackStart, fTrackEnd and the field-step setting, so
// UpdateTrackRanges and SetFieldSteps come before them.
KIV_BEGIN_DEPTH

namespace {

// The "Motion Tracker Preprocess" group of the layer.
TrackerPreprocess ReadPreprocess(AEMotionTrackerFilter& layer) {
    TrackerPreprocess p;
    // Controls the layer does not have read as the neutral levels, gamma and blur values given
    // below, so that a layer without the group still gets a complete set of settings.
    const auto value = [&layer](int32_t id, float fallback) { return layer.HasParam(id) ? layer.GetFloat(id) : fallback; };
    p.inputBlack = value(kTrkInputBlackId, 0.0f);
    p.inputWhite = value(kTrkInputWhiteId, 255.0f);
    p.gamma = value(kTrkGammaId, 1.0f);
    p.blurSharpen = value(kTrkBlurSharpenId, 0.0f);
    const InData* in = layer.GetInData();
    // Falls back to the host's frame width while no input width is known, and to 0 when there is
    // no host data either.
    p.frameWidth = layer.GetInputWidth() > 0 ? layer.GetInputWidth() : in ? in->width : 0;
    return p;
}

}  // namespace

// What the tracker objects ask of the layer.
class LayerTrackerOwner final : public TrackerOwner {
public:
    explicit LayerTrackerOwner(AEMotionTrackerFilter& layer) : fLayer(layer) {}

    // The count is held within 1 and kMaxTracks because it bounds loops over per-track tables,
    // even when the layer reports no points.
    int32_t GetTrackCount() override { return std::clamp(fLayer.GetTrackerPointCount(), 1, kMaxTracks); }
    bool IsTrackActive(int32_t track) override { return fLayer.IsTrackActive(track); }
    int32_t GetTrackStartFrame(int32_t track) override { return fLayer.GetTrackStart(track); }
    int32_t GetTrackEndFrame(int32_t track) override { return fLayer.GetTrackEnd(track); }
    int32_t GetTargetSize(int32_t track) override { return fLayer.GetTargetSize(track); }
    int32_t GetSearchSize(int32_t track) override { return fLayer.GetSearchSize(track); }
    TrackPoint GetKeyedPointAtFrame(int32_t track, int32_t frame) override {
        const TrackPosition p = fLayer.GetKeyedPoint(track, frame);
        // The layer speaks in x and y, the tracker in row and column with the row first, hence the
        // swapped order.
        return {p.y, p.x};
    }
    int32_t GetSubPixelDepth() override { return fLayer.HasParam(kTrkSubPixelId) ? fLayer.GetPopup(kTrkSubPixelId) : 3; }
    int32_t GetInputChannel() override { return fLayer.GetPopup(kTrkInputChannelId); }
    int32_t GetLookAheadFrames() override { return fLayer.fLookAheadFrames; }
    int32_t GetClipStart() override { return fLayer.fClipStart; }
    int32_t GetLayerFrameCount() override { return int32_t(fLayer.GetLayerFrameCount() + 0.5f); }
    bool IsFieldStep() override { return fLayer.IsFieldStep(false, true); }
    bool CanTrackThisFrame() override { return fLayer.CanTrackThisFrame(); }
    float FrameToTime(int32_t frame) override {
        const InData* in = fLayer.GetInData();
        if (!in || in->timeScale == 0) return 0.0f;
        // Under field steps one tracker frame spans two time steps. With a step of 1001 and a time
        // scale of 30000, frame 30 gives 1.001 seconds, or 2.002 with field steps.
        return float(frame) * float(fLayer.GetTimeStep(true)) * (IsFieldStep() ? 2.0f : 1.0f) / float(in->timeScale);
    }
    int32_t TimeToFrame(float time) override {
        const InData* in = fLayer.GetInData();
        if (time <= 0.0f || !in) return 0;
        const float k = IsFieldStep() ? 0.5f : 1.0f;
        // The inverse of FrameToTime, rounded to the nearest frame: 1.001 seconds at scale 30000
        // and step 1001 gives 30.5 before truncation, so frame 30. Times at or before zero have
        // already returned 0.
        return int32_t(time * float(in->timeScale) * k / float(fLayer.GetTimeStep(true)) + 0.5f);
    }
    bool LoadTrackingFrame(int32_t frame, XGWorld& world) override {
        const int32_t sourceIndex = fLayer.GetParamIndex(kTrkSourceLayerId);
        // Tries the chosen source layer first and then parameter 0, the effect's own input. The
        // test below drops a source index under 1, so a missing source control is skipped and the
        // input is not tried twice.
        for (int32_t index : {sourceIndex, 0}) {
            if (index < 0 || (index == sourceIndex && index < 1)) continue;
            // The checkout lasts for one turn of the loop, so its pixels have to be filtered or
            // copied into `world` before the turn ends.
            LayerCheckout checkout(&fLayer, index, world.GetHeight(), world.GetWidth(), frame, false, true,
                                   kLayerTimePlain);
            PixWorld& got = checkout.GetWorld();
            if (!got.HasPixels()) continue;
            const TrackerPreprocess preprocess = ReadPreprocess(fLayer);
            // Pre-processing needs equal sizes. When the sizes differ, the settings are neutral or
            // the filter fails, the plain copy below is used, so the tracker still gets a picture.
            if (preprocess.IsActive() && got.GetWidth() == world.GetWidth() && got.GetHeight() == world.GetHeight()) {
                // The tracker matches the pre-processed picture.
                if (PreprocessTrackerSource(fLayer.GetCurrentHost(), preprocess, got, world, nullptr)) return true;
            }
            world.CopyFrom(got);
            return true;
        }
        return false;
    }
    bool ReportTrackingProgress(int32_t done, int32_t total) override {
        // The total is raised to at least 1 so that an empty job does not report against zero.
        return fLayer.ReportProgress(done, std::max(total, 1), 0) != 0;
    }
    void SetLookAheadStatus() override { fLayer.SetTrackerStatus(2); }
    void SetMissingTrackerStatus() override { fLayer.SetTrackerStatus(7); }
    void ShowError(const std::string& text) override { fLayer.ShowErrorString(text.c_str()); }
    // The host's frame size stands in until the layer has an input size of its own; 0 means
    // neither is known.
    int32_t GetLayerWidth() override { return fLayer.fInputWidth > 0 ? fLayer.fInputWidth : fLayer.GetInData() ? fLayer.GetInData()->width : 0; }
    int32_t GetLayerHeight() override { return fLayer.fInputHeight > 0 ? fLayer.fInputHeight : fLayer.GetInData() ? fLayer.GetInData()->height : 0; }
    double GetFrameRate() override { return double(fLayer.GetFrameRate()); }
    std::string GetHostTitle() override {
        HostInfo info;
        fLayer.GetHostInfo(info);
        return info.texts[0].empty() ? "KIV" : info.texts[0];
    }
    std::string GetHostVersionText() override {
        HostInfo info;
        fLayer.GetHostInfo(info);
        return info.texts[3].empty() ? "1.0" : info.texts[3];
    }
    std::string GetEffectDisplayName() override { return fLayer.GetDisplayName(); }
    int32_t GetCenterHostParamIndex() override { return fLayer.GetHostParamIndex(kTrkCenterId); }

private:
    AEMotionTrackerFilter& fLayer;
};

AEMotionTrackerFilter::AEMotionTrackerFilter(int32_t filterId) : FilterShell(filterId) {}

AEMotionTrackerFilter::~AEMotionTrackerFilter() = default;

namespace {

// An entry of the error-message list.
std::string MessageText(int32_t number) {
    unsigned char text[256];
    std::string s;
    // A failed lookup leaves the string empty, so callers can append the result without testing
    // it.
    if (GetIndString(kErrorMessageList, int16_t(number), text, 256)) PStrToString(text, s);
    return s;
}

int32_t TrackerFrameCount(AEMotionTrackerFilter& layer) {
    const InData* in = layer.GetInData();
    if (!in) return 0;
    const int32_t step = std::max(1, layer.GetTimeStep(true));
    // Total time divided by the step, rounded to the nearest frame: 300300 over 1001 gives 300.
    // The step is raised to at least 1 above to avoid dividing by zero.
    return int32_t(float(in->totalTime) / float(step) + 0.5f);
}

}  // namespace

// ---------------------------------------------------------------- sequence data

MotionTrackerAE* AEMotionTrackerFilter::AttachTracker(bool create) {
    if (!SupportsTracking()) return nullptr;
    if (!fTrackerOwner) fTrackerOwner = std::make_unique<LayerTrackerOwner>(*this);
    fTracker = static_cast<MotionTrackerAE*>(GetSequenceTracker());
    if (fTracker && fTracker->GetVersion() == 2) {
        fTrackerAttached = true;
        fTrackerFromSequence = true;
        // The owner refers to this filter object, so a tracker found in the sequence data is
        // pointed at the present filter on each attach.
        fTracker->SetOwner(fTrackerOwner.get());
        return fTracker;
    }
    if (fTracker) {
        // A tracker stored in another form version is not used: it leaves
        // the sequence data (which owns it), and a new one is made when
        // asked to create.
        SetSequenceTracker(nullptr);
        // Deleted only after the sequence data has let go of it, so that the record never holds a
        // pointer to freed memory.
        delete fTracker;
    }
    fTracker = nullptr;
    fTrackerAttached = false;
    fTrackerFromSequence = true;
    if (create && GetSequenceRecord()) {
        fTracker = new MotionTrackerAE(fTrackerOwner.get(), std::clamp(GetTrackerPointCount(), 1, kMaxTracks),
                                       TrackerFrameCount(*this));
        fTrackerAttached = true;
        fTrackerFromSequence = false;
        SetSequenceTracker(fTracker);
    }
    return fTracker;
}

void AEMotionTrackerFilter::CreateSequenceState() {
    // The base goes first because AttachTracker makes a tracker only if there is a sequence record
    // to put it in.
    FilterShell::CreateSequenceState();
    if (SupportsTracking()) AttachTracker(true);
}

void AEMotionTrackerFilter::FreeSequenceState() {
    if (SupportsTracking()) {
        // Deletes the object the sequence data holds, not fTracker, since fTracker may not have
        // been attached yet. Both pointers are then cleared before the base frees its own state.
        // Deleting a null pointer does nothing, so a layer without a tracker passes through as
        // well.
        delete static_cast<MotionTrackerAE*>(GetSequenceTracker());
        SetSequenceTracker(nullptr);
        fTracker = nullptr;
        fTrackerAttached = false;
    }
    FilterShell::FreeSequenceState();
}

bool AEMotionTrackerFilter::ReadSequenceState(Stream& stream) {
    if (!SupportsTracking()) return FilterShell::ReadSequenceState(stream);
    MotionTrackerAE* tracker = AttachTracker(true);
    // The stream is read only into a tracker that was made just now. One already in the sequence
    // data keeps its tracks and the stream is left unread; the result is true in both cases.
    if (tracker && !fTrackerFromSequence) tracker->Read(stream);
    return true;
}

void AEMotionTrackerFilter::WriteSequenceState(Stream& stream) {
    if (!SupportsTracking()) {
        FilterShell::WriteSequenceState(stream);
        return;
    }
    // Attaches without creating, so that saving does not add a tracker to the sequence data.
    if (MotionTrackerAE* tracker = AttachTracker(false)) {
        tracker->Write(stream);
    } else {
        // The stream always holds a tracker form.
        MotionTrackerAE empty(nullptr, 0, 0);
        empty.Write(stream);
    }
}

// ---------------------------------------------------------------- status

void AEMotionTrackerFilter::SetTrackerStatus(int32_t code) {
    fStatus = code;
    // The stop frame is copied when the status is set, because the message is built later from
    // fLookAheadStopFrame and not from the tracker.
    if (code == 2 && fTracker) fLookAheadStopFrame = fTracker->GetLookAheadStopFrame();
    if (code == 3 && fOutData) fOutData->outFlags |= 0x400000;
}

// Codes without a case give an empty string, which NoteShownStatus prints without the colon. The
// choice of messages has to match DrawTrackerStatus, which picks the same list entries for the
// picture.
std::string AEMotionTrackerFilter::TrackerStatusText() {
    switch (fStatus) {
    case 2:
        if (fLookAheadStopFrame < 0) return MessageText(97);
        // The number goes between two list entries: a stop frame of 48 gives entry 132, then "48",
        // then entry 134. A negative stop frame has no number to show and uses entry 97 instead.
        return MessageText(132) + std::to_string(fLookAheadStopFrame) + MessageText(134);
    case 3: return MessageText(80);
    case 5: return MessageText(98);
    case 6: return "Unexpected Corrupt Tracker";
    case 7: return "Unexpected Missing Tracker";
    case 9: return "Unexpected Size Mismatch";
    case 11: return MessageText(100);
    // Entry 101 is for several points that each have their own range; a single point or a shared
    // range uses 102.
    case 12: return MessageText(GetTrackerPointCount() > 1 && !ReadBool(kTrkSharedRangeId) ? 101 : 102);
    default: return "";
    }
}

namespace {

// The status each instance showed last, so that a status is reported once
// when it appears rather than at every frame.
std::mutex gShownStatusMutex;
// Keyed by instance id and shared by all instances in the process, so each access takes the mutex
// above. A new id starts at 0, which means no status, so an instance that never fails prints
// nothing.
std::unordered_map<int32_t, int32_t> gShownStatus;

// The status text on one line: runs of white space become one space.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (space) {
            // A space is added only after a character that is not a space, which drops leading
            // white space and joins runs: " a\n\n b " becomes "a b" once the last space is removed
            // below.
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

// Prints a status when it differs from the last one seen for this instance. A return to 0 is
// stored but not printed, so the sequence 5, 5, 0, 5 gives two lines. The lock covers only the map
// and is released before the text is built and written.
void AEMotionTrackerFilter::NoteShownStatus(int32_t status) {
    {
        std::lock_guard<std::mutex> lock(gShownStatusMutex);
        int32_t& last = gShownStatus[GetInstanceId()];
        if (last == status) return;
        last = status;
    }
    if (status == 0) return;
    const std::string text = OneLine(TrackerStatusText());
    std::fprintf(stderr, "KIV: %s: tracker status %d%s%s\n", GetEffectName().c_str(), int(status),
                 text.empty() ? "" : ": ", text.c_str());
}

void AEMotionTrackerFilter::DrawTrackerStatus(PixWorld* source, PixWorld* output) {
    // Set before the pixel check, so TrackerPrePass reports the status even when there was no
    // output to draw on.
    fStatusDrawn = true;
    if (!output || !output->HasPixels()) return;
    // Status 8 is given to very small renders, where a message would not fit: they show the plain
    // picture.
    if (fStatus == 8) {
        if (source && source->HasPixels()) output->CopyFrom(*source);
        return;
    }
    switch (fStatus) {
    case 2:
        if (fLookAheadStopFrame < 0) DrawFrameMessage(source, output, 160, 97, false, 0, 0);
        else DrawFrameMessage(source, output, 160, 132, true, fLookAheadStopFrame, 134);
        break;
    case 3: DrawFrameMessage(source, output, 160, 80, false, 0, 0); break;
    case 5: DrawFrameMessage(source, output, 160, 98, false, 0, 0); break;
    case 11: DrawFrameMessage(source, output, 160, 100, false, 0, 0); break;
    case 12: DrawFrameMessage(source, output, 160, GetTrackerPointCount() > 1 && !ReadBool(kTrkSharedRangeId) ? 101 : 102, false, 0, 0); break;
    case 6:
    case 7:
    case 9: {
        // These three statuses have no entry in the message list. The frame is prepared with
        // message number 0, and the fixed English text is then drawn by the label drawer, if there
        // is one. fLastFrameMessage is set afterwards so that it holds this text.
        DrawFrameMessage(source, output, 160, 0, false, 0, 0);
        const std::string text = TrackerStatusText();
        fLastFrameMessage = text;
        if (FrameLabelDrawer draw = GetFrameLabelDrawer()) draw(*output, text.c_str(), 24, 192, 0);
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------- positions

int32_t AEMotionTrackerFilter::GetCurrentTrackFrame() {
    const InData* in = GetInData();
    if (!in) return 0;
    const int32_t step = std::max(1, GetTimeStep(true));
    // Rounds to the nearest step, then halves under field steps, so both fields of a frame share
    // one number. A time of 7007 with step 1001 is step 7, and frame 3 with field steps. Callers
    // that need a step number multiply by 2 again.
    int32_t frame = int32_t(std::floor(float(in->currentTime) / float(step) + 0.5f));
    if (IsFieldStep(false, true)) frame /= 2;
    return frame;
}

int32_t AEMotionTrackerFilter::GetTrackStartInSteps(int32_t track) {
    return fTrackStart[ClampTrack(track)] * (IsFieldStep(false, true) ? 2 : 1);
}

bool AEMotionTrackerFilter::IsOddFieldFrame() {
    if (IsPremiereHost()) return IsOddField();
    const InData* in = GetInData();
    if (!in) return false;
    const int32_t step = std::max(1, GetTimeStep(true));
    if (IsCombustionHost()) {
        const double frames = double(in->currentTime) / double(step);
        return frames - std::floor(frames) > 0.01;
    }
    if (!IsFieldStep(false, true)) return false;
    const int32_t frame = int32_t(std::floor(float(in->currentTime) / float(step) + 0.5f));
    return (frame & 1) != 0;
}

bool AEMotionTrackerFilter::CanTrackThisFrame() {
    // While the pre-processed view is on, TrackerStep returns the filtered picture without
    // tracking. Odd fields are refused too, because tracker frames stand for whole frames.
    const bool preview = HasParam(kTrkViewPreprocessedId) ? GetCheckbox(kTrkViewPreprocessedId)
                                                          : GetParamValue(kTrkViewPreprocessedId) != 0;
    return !preview && !IsOddFieldFrame();
}

namespace {

// Collects what TrackPositions needs into one value. The loop copies four entries whatever the
// number of points, so both arrays must have at least four. The settings are a snapshot: later
// changes to the controls do not reach an object already built from them.
TrackPathSettings PathSettings(AEMotionTrackerFilter& layer, const int32_t start[4], const int32_t end[4], bool before,
                               bool after) {
    TrackPathSettings s;
    s.stepFactor = layer.IsFieldStep(false, true) ? 2 : 1;
    s.frameCount = int32_t(layer.GetFrameCount());
    for (int i = 0; i < 4; ++i) {
        s.trackStart[i] = start[i];
        s.trackEnd[i] = end[i];
    }
    s.extrapolateBefore = before;
    s.extrapolateAfter = after;
    s.smooth = layer.GetFloat(kTrkSmoothId);
    s.smoothOn = layer.HasParam(kTrkSmoothOnId) ? layer.GetCheckbox(kTrkSmoothOnId) : layer.GetParamValue(kTrkSmoothOnId) != 0;
    s.smoothFalloff = layer.GetFloat(kTrkSmoothFalloffId);
    s.smoothLock = layer.GetPopup(kTrkSmoothLockId);
    s.timeOffset = layer.GetFloat(kTrkTimeOffsetId);
    s.useOffsetOnly = layer.GetCheckbox(kTrkUseOffsetOnlyId);
    return s;
}

}  // namespace

// Builds a fresh TrackPositions for each call, so the present ranges and smoothing apply. The
// callback supplies the point control's value for a track. Without a tracker both coordinates are
// kUnsetPosition, which callers have to test for.
TrackPosition AEMotionTrackerFilter::GetTrackPosition(int32_t track) {
    if (!fTracker) return {kUnsetPosition, kUnsetPosition};
    TrackPositions positions(fTracker, PathSettings(*this, fTrackStart, fTrackEnd, fExtrapolateBefore, fExtrapolateAfter),
                             [this](int32_t t) {
                                 const TrackPosition p = GetTrackPointValue(t);
                                 return TrackPoint{p.y, p.x};
                             });
    // Stored positions are looked up by step number, so the frame is doubled under field steps:
    // frame 3 is looked up as step 6.
    const TrackPoint p = positions.GetTrackPosition(track, GetCurrentTrackFrame() * (IsFieldStep(false, true) ? 2 : 1));
    return {p.row, p.column};
}

TrackPosition AEMotionTrackerFilter::GetTrackPositionAtTime(int32_t track, float seconds) {
    if (!fTracker) return {kUnsetPosition, kUnsetPosition};
    // The lookup object is kept between calls and rebuilt only when there is none or the tracker
    // has changed. Its ranges and smoothing are those of the moment it was built; the time offset
    // is passed in anew with each call below.
    if (!fPositionsAtTime || fPositionsTracker != fTracker) {
        fPositionsAtTime = std::make_unique<TrackPositions>(
            fTracker, PathSettings(*this, fTrackStart, fTrackEnd, fExtrapolateBefore, fExtrapolateAfter),
            [this](int32_t t) {
                const TrackPosition p = GetTrackPointValue(t);
                return TrackPoint{p.y, p.x};
            });
        fPositionsTracker = fTracker;
    }
    const InData* in = GetInData();
    const int32_t time = in ? SecondsToTimeUnits(seconds, double(in->timeScale)) : 0;
    // The offset is read at the requested time, not at the current one, since the slider can be
    // animated.
    const float offset = HasParam(kTrkTimeOffsetId) ? float(GetSliderValueAt(kTrkTimeOffsetId, time))
                                                    : ReadFloat(kTrkTimeOffsetId);
    const TrackPoint p = fPositionsAtTime->GetTrackPositionAtTime(track, seconds, GetFrameRate(), offset);
    return {p.row, p.column};
}

// The base first fills in the host's value, and each early return leaves it as it is. Only the
// parameter driven by the first tracker is changed: the tracked position plus the offset is
// blended in with a weight.
void AEMotionTrackerFilter::GetPointValue(int32_t index, float& x, float& y, bool atTime, int32_t time) {
    FilterShell::GetPointValue(index, x, y, atTime, time);
    if (!SupportsTracking()) return;
    const int32_t id = ParamIdOfIndex(index);
    if (id <= 0 || id != GetTrackerParamId(0) || !AttachTracker(false)) return;
    const int32_t t = fTracker->FindTrackForParam(id);
    if (t < 0 || t >= fTracker->SlotCount()) return;
    TrackPosition p, o;
    float w = 0.0f;
    if (atTime) {
        p = GetTrackPositionAtTime(t, TimeToSeconds(time));
        o = GetTrackOffsetAtTime(t, time);
        // The control is a percentage: 25 gives a weight of 0.25. It is read at the requested
        // time, like the position and the offset.
        w = (HasParam(kTrkAutoManId) ? float(GetSliderValueAt(kTrkAutoManId, time)) : ReadFloat(kTrkAutoManId)) / 100.0f;
    } else {
        p = GetTrackPosition(t);
        o = GetTrackOffset(t);
        w = ReadFloat(kTrkAutoManId) / 100.0f;
    }
    // Keeps the kUnsetPosition marker out of the blend, where it would be taken for a real
    // coordinate.
    if (p.x == kUnsetPosition && p.y == kUnsetPosition) p = GetTrackPointValue(t);
    x = BlendTowards(x, p.x + o.x, w);
    y = BlendTowards(y, p.y + o.y, w);
}

void AEMotionTrackerFilter::ApplyTrackingToKeyFrame(KeyFrame* keyFrame) {
    BlendTrackedPoints(keyFrame, [this](int32_t t) { return GetTrackPosition(t); });
}

void AEMotionTrackerFilter::ApplyTrackingToKeyFrameAtTime(KeyFrame* keyFrame, float seconds) {
    // Only the position is taken at `seconds`. The offset and the weight are read by
    // BlendTrackedPoints without a time.
    BlendTrackedPoints(keyFrame, [this, seconds](int32_t t) { return GetTrackPositionAtTime(t, seconds); });
}

// Walks the layer's controls and asks the tracker which slot drives each one, so the slots must
// have been filled through AddTrackParam, as TrackerStep does on each render. Nothing is changed
// when the first tracker has no target. The two callers differ only in `positionOf`, which gives
// the position for a slot.
void AEMotionTrackerFilter::BlendTrackedPoints(KeyFrame* keyFrame,
                                               const std::function<TrackPosition(int32_t)>& positionOf) {
    if (!keyFrame || GetTrackerParamId(0) <= 0) return;
    if (!AttachTracker(false)) return;
    const float w = GetFloat(kTrkAutoManId) / 100.0f;
    for (int32_t c = 0; c < GetParamCount(); ++c) {
        const int32_t id = ParamIdOfIndex(c);
        const int32_t t = fTracker->FindTrackForParam(id);
        if (id == 0 || t < 0 || t >= fTracker->SlotCount()) continue;
        TrackPosition p = positionOf(t);
        if (p.x == kUnsetPosition && p.y == kUnsetPosition) p = GetTrackPointValue(t);
        const TrackPosition o = GetTrackOffset(t);
        if (!HasParam(id)) continue;
        // The key frame holds a point as two values: x under the parameter's id and y under the
        // next id.
        keyFrame->LerpValue(uint32_t(id), p.x + o.x, w);
        keyFrame->LerpValue(uint32_t(id + 1), p.y + o.y, w);
    }
}

// ---------------------------------------------------------------- viewer handles

void AEMotionTrackerFilter::PrepareOverlay(void* widget) {
    auto* overlay = static_cast<CompWindowOverlay*>(widget);
    if (!overlay || !WantsTrackerOverlay()) return;
    const int32_t tracks = std::clamp(GetTrackerPointCount(), 1, kMaxTracks);
    // Takes the ordinary point handles of the trackers off the overlay, because
    // DoTrackerOverlayEvent hands the events of that window to the tracker's own widget.
    for (int32_t t = 0; t < tracks; ++t) overlay->RemovePointHandle(kTrackerBoxIds[t].point);
}

// `handled` stays false unless the event belongs to a composition window and the tracker overlay
// is wanted, so other events remain for the caller. A missing event is an error, but only on a
// layer that supports tracking.
int32_t AEMotionTrackerFilter::DoTrackerOverlayEvent(bool& handled, EventExtra* event) {
    handled = false;
    if (!SupportsTracking()) return 0;
    if (!event) return kShellErrInternal;
    if (!event->context || event->context->windowKind != kWindowComp || !WantsTrackerOverlay()) return 0;
    handled = true;
    // A double click is changed into a drag before the widget is built, so it reaches Drag and not
    // MouseDown.
    if (event->kind == kEventClick && event->data.doubleClick) event->kind = kEventDrag;
    MotionTrackerOverlayWidget widget(event, this);
    const int16_t x = EventPointX(event->data.position), y = EventPointY(event->data.position);
    switch (event->kind) {
    case kEventClick: widget.MouseDown(x, y); break;
    case kEventDrag: widget.Drag(x, y); break;
    case kEventDraw:
        if (!(event->inFlags & kEventInFlagDontDraw)) widget.Draw();
        break;
    case kEventAdjustCursor:
        widget.AdjustCursor(x, y);
        if ((event->outFlags & kEventOutFlagHandled) && fOutData) fOutData->outFlags |= kOutFlagRefreshUI;
        break;
    default: break;
    }
    return 0;
}

// ---------------------------------------------------------------- files

bool AEMotionTrackerFilter::ImportTrackFile(const std::string& path) {
    if (!AttachTracker(true)) return false;
    // The ranges are brought up to date before the tracker reads the file. After a successful
    // import tracking on the fly is switched off, so that renders apply the imported positions,
    // and the path is switched on. A failed import leaves both controls alone.
    UpdateTrackRanges();
    if (!fTracker->ImportKeyframeText(path)) return false;
    if (HasParam(kTrkOnTheFlyId)) SetParamValue(kTrkOnTheFlyId, 0);
    if (HasParam(kTrkShowPathId)) SetParamValue(kTrkShowPathId, 1);
    return true;
}

bool AEMotionTrackerFilter::ExportTrackFile(const std::string& path) {
    if (!AttachTracker(true)) return false;
    UpdateTrackRanges();
    // A tracker made just now by AttachTracker, or one without a usable path, ends here with a
    // message and writes no file.
    if (!fTracker->HasExportablePath()) {
        ShowErrorString(MessageText(118).c_str());
        return false;
    }
    return fTracker->ExportKeyframeText(path);
}

namespace {

// Whether the layer knows the height of its frames: the track files hold
// pixel positions, which mean nothing without it.
bool KnowsFrameHeight(AEMotionTrackerFilter& layer) {
    return layer.GetInputHeight() > 0 || (layer.GetInData() && layer.GetInData()->height > 0);
}

}  // namespace

bool AEMotionTrackerFilter::ImportTrackFileWithDialog() {
    if (!KnowsFrameHeight(*this) || !AttachTracker(true)) return false;
    UpdateTrackRanges();
    // Set before the import, so that the tracker knows whether its frames count as one or two
    // steps when it stores positions.
    fTracker->SetFieldSteps(IsFieldStep(false, true));
    if (!fTracker->ImportWithDialog()) return false;
    SetForceRerender(true);
    if (HasParam(kTrkOnTheFlyId)) SetParamValue(kTrkOnTheFlyId, 0);
    if (HasParam(kTrkShowPathId)) SetParamValue(kTrkShowPathId, 1);
    return true;
}

bool AEMotionTrackerFilter::ExportTrackFileWithDialog() {
    if (!KnowsFrameHeight(*this) || !AttachTracker(true)) return false;
    UpdateTrackRanges();
    return fTracker->ExportWithDialog();
}

// Returns whether the command is known, not whether it succeeded: a cancelled import still gives
// true. Success of an import is reported through `resultFlag`, which is only ever set to 1, so the
// caller has to clear it first. Commands 37 and 39 are accepted without doing anything.
bool AEMotionTrackerFilter::DoTrackerCommand(int32_t command, int32_t* resultFlag) {
    switch (command) {
        case 37:
        case 39: return true;
        case 38:
            if (AttachTracker(false)) {
                // Without a tracker there is nothing to reset, and the status stays as it was.
                SetTrackerStatus(3);
                fTracker->ResetActiveTracks();
                fTracker->MarkActiveTracksDirty();
            }
            return true;
        case 45:
            if (ImportTrackFileWithDialog() && resultFlag) *resultFlag = 1;
            return true;
        case 46: ExportTrackFileWithDialog(); return true;
        default: return false;
    }
}

bool AEMotionTrackerFilter::HandleUserChangedParam() {
    const auto* extra = static_cast<const UserChangedParamExtra*>(GetExtra());
    if (GetCommand() == kCmdUserChangedParam && extra && SupportsTracking() && HasParam(kTrkDataId)) {
        // The host's index is turned into the layer's own control index and then into an id. Only
        // the tracker data popup is handled here; it counts as handled even when the dialog was
        // cancelled. Other changes go on to the base.
        const int32_t index = FindControlByHostIndex(extra->paramIndex);
        if (index >= 0 && ParamIdOfIndex(index) == kTrkDataId) {
            if (TrackerDataItemChosen(GetPopup(kTrkDataId))) SetForceRerender(true);
            return true;
        }
    }
    return FilterShell::HandleUserChangedParam();
}

bool AEMotionTrackerFilter::TrackerDataItemChosen(int32_t item) {
    if (!SupportsTracking()) return false;
    if (item == 1) {
        int32_t imported = 0;
        DoTrackerCommand(45, &imported);
        return imported != 0;
    }
    if (item == 2) return ExportTrackFileWithDialog();
    return false;
}

// ---------------------------------------------------------------- display

namespace {

Pixel PixelOf(uint32_t argb) {
    // Scales 8-bit values to the channel range of this pixel depth: 0 stays 0 and 255 becomes
    // kWhite. Blue is the lowest byte of the colour.
    const auto ch = [](uint32_t v) { return Channel(v * uint32_t(kWhite) / 255u); };
    return Pixel{ch(argb & 0xFF), ch((argb >> 8) & 0xFF), ch((argb >> 16) & 0xFF), ch(argb >> 24)};
}

void Plot(XGWorld& world, int32_t x, int32_t y, const Pixel& p) {
    // Pixels outside the picture are dropped here, so callers can draw boxes that reach over the
    // edge.
    if (x < 0 || y < 0 || x >= world.GetWidth() || y >= world.GetHeight()) return;
    world.GetRow(y).row[x] = p;
}

// A rectangle outline whose dashes alternate between two colours every
// `dash` pixels.
void DashedRect(XGWorld& world, int32_t top, int32_t left, int32_t bottom, int32_t right, uint32_t c1, uint32_t c2,
                int32_t dash) {
    const Pixel a = PixelOf(c1), b = PixelOf(c2);
    int32_t k = 0;
    // One counter runs round all four sides, also over clipped pixels, so the dashes go on past
    // the corners and do not shift at the picture's edge. With a dash of 4, pixels 0 to 3 take the
    // first colour and 4 to 7 the second. `dash` must not be zero.
    const auto put = [&](int32_t x, int32_t y) { Plot(world, x, y, (k++ / dash) % 2 ? b : a); };
    for (int32_t x = left; x <= right; ++x) put(x, top);
    for (int32_t y = top; y <= bottom; ++y) put(right, y);
    for (int32_t x = right; x >= left; --x) put(x, bottom);
    for (int32_t y = bottom; y >= top; --y) put(left, y);
}

// One row for each track: the first two colours are the dashes of the target box, the last two
// those of the search box. A slot number is used directly as the row, so there can be no more than
// four slots.
constexpr uint32_t kRegionColours[4][4] = {
    {0xFF1040EB, 0xFF0040D7, 0xFFA0A0EB, 0xFF8C8CD7},
    {0xFFEB20EB, 0xFFD740D7, 0xFFEBA0EB, 0xFFD78CD7},
    {0xFFEB2000, 0xFFD74000, 0xFFEBA0A0, 0xFFD78C8C},
    {0xFFDECA10, 0xFFCAB624, 0xFFDEDEB4, 0xFFCAD78C},
};

}  // namespace

void AEMotionTrackerFilter::DrawRegions(XGWorld& output, int32_t frame) {
    const int32_t view = GetPopup(kTrkViewId);
    if (view != 0 && view != 2) return;
    if (!fTracker || fTracker->SlotCount() == 0) return;
    const int32_t width = output.GetWidth(), height = output.GetHeight();
    const float d = float(std::min(width, height));
    for (int32_t i = 0; i < fTracker->SlotCount(); ++i) {
        // Half the side of the box, measured on the shorter side of the picture so that it stays
        // square. A size of 9 at 1080 lines gives 10 * 1080 * 0.005 = 54, so the whole box is 108
        // pixels, a tenth of the height.
        const int32_t target = int32_t((float(GetTargetSize(i)) + 1.0f) * d * 0.005f + 0.5f);
        const int32_t search = int32_t((float(GetSearchSize(i)) + 1.0f) * d * 0.005f + 0.5f);
        TrackPoint p = fTracker->GetInterpolatedPosition(i, frame);
        // A track with no position at this frame is shown where its point control stands.
        if (p.IsUnset()) {
            const TrackPosition c = GetTrackPointValue(i);
            p = {c.y, c.x};
        }
        const int32_t cy = int32_t(p.row * float(height) + 0.5f), cx = int32_t(p.column * float(width) + 0.5f);
        const int32_t dash = GetTrackerPointCount() < 3 ? 4 : 3;
        DashedRect(output, cy - target, cx - target, cy + target, cx + target, kRegionColours[i][0], kRegionColours[i][1], dash);
        DashedRect(output, cy - search, cx - search, cy + search, cx + search, kRegionColours[i][2], kRegionColours[i][3], dash);
    }
}

// Paints cell `k` of a bar of `n` cells across the full width, standing `offset` rows above the
// bottom edge. `cells` is a fixed width in pixels, or 0 to give the cell its share of the width. A
// cell outside 0 to n - 1 is ignored, so callers need not check the frame first.
void AEMotionTrackerFilter::DrawBarCell(XGWorld& output, int32_t k, uint32_t bottom, uint32_t top, int32_t opacity,
                                        int32_t height, int32_t offset, int32_t cells, int32_t n) {
    if (k < 0 || k >= n || n <= 0) return;
    const int32_t W = output.GetWidth(), H = output.GetHeight();
    const int32_t m = int32_t(int64_t(W) * k / n);
    // With 1920 pixels and 300 cells, cell 10 covers pixels 64 to 69. With 100 pixels the next
    // cell starts at the same pixel 3, and the maximum keeps the cell one pixel wide. The products
    // use 64 bits so that they cannot overflow.
    const int32_t last = cells != 0 ? std::min(W - 1, m + cells - 1) : std::max(m, int32_t(int64_t(k + 1) * W / n) - 1);
    if (m >= W || last >= W) return;
    const int32_t r0 = std::max(0, H - height - offset), r1 = H - offset - 1;
    const int32_t rows = r1 - r0 + 1;
    if (rows <= 0) return;
    // Turns the percentage into 256ths: 50 gives 128, which takes an alpha of 255 down to 127. At
    // 100 the scale is 256 and the alpha is used unchanged.
    const int32_t scale = opacity * 256 / 100;
    for (int32_t j = 0; j < rows; ++j) {
        uint32_t bytes[4];
        for (int32_t c = 0; c < 4; ++c) {
            const int32_t t = int32_t((top >> (8 * c)) & 0xFF), b = int32_t((bottom >> (8 * c)) & 0xFF);
            // Fades from the top colour in the first row towards the bottom colour. In the last of
            // 12 rows the share is 256 * 11 / 12 = 234 of 256, so the bottom colour is approached
            // but not quite reached.
            bytes[c] = uint32_t(t + (((256 * j / rows) * (b - t)) >> 8)) & 0xFF;
        }
        if (scale < 255) bytes[3] = (bytes[3] * uint32_t(scale)) >> 8;
        const uint32_t a = bytes[3];
        const PixelRowRef row = output.GetRow(r0 + j);
        for (int32_t x = m; x <= last; ++x) {
            Pixel& px = row.row[x];
            // Mixes in the channel range of the picture with an 8-bit weight. The output's own
            // alpha is left as it was.
            const auto over = [a](Channel dst, uint32_t src8) {
                const uint32_t src = src8 * uint32_t(kWhite) / 255u;
                return Channel((src * a + uint32_t(dst) * (255u - a)) / 255u);
            };
            px.b = over(px.b, bytes[0]);
            px.g = over(px.g, bytes[1]);
            px.r = over(px.r, bytes[2]);
        }
    }
}

void AEMotionTrackerFilter::DrawTrackerBar(XGWorld& output, int32_t frame) {
    if ((HasParam(kTrkViewPreprocessedId) && GetCheckbox(kTrkViewPreprocessedId))) return;
    // The bar describes a single track, the first active one; with none active nothing is drawn.
    const int32_t t = FirstActiveTrack();
    if (t < 0 || !fTracker) return;
    const int32_t n = int32_t(GetLayerFrameCount() + 0.5f);
    const int32_t step = IsFieldStep(false, true) ? 2 : 1;
    TrackPoint previousKey;
    for (int32_t k = 0; k < n; ++k) {
        // `k` counts cells from 0, the keyed points are asked for by frame from the clip start,
        // and the tracker is asked by step, twice the frame number under field steps.
        const int32_t g = (fClipStart + k) * step;
        const TrackPoint centre = fTrackerOwner->GetKeyedPointAtFrame(t, fClipStart + k);
        TrackPoint keyed;
        if (fTracker->IsFrameTracked(t, g, &keyed)) {
            // Compares the stored position with the keyed one. The tolerance of 0.0001 is a
            // fraction of the frame, about 0.19 pixel across a width of 1920.
            const bool moved = std::fabs(keyed.row - centre.row) > 0.0001f || std::fabs(keyed.column - centre.column) > 0.0001f;
            if (moved) DrawBarCell(output, k, 0xFFFF0040, 0xFFFF00C0, 50, 12, 0, 0, n);
            else DrawBarCell(output, k, 0xFF00A000, 0xFF00A07F, 50, 12, 0, 0, n);
        }
        // Marks the first frame and each frame where the keyed point differs from the one before.
        // It is drawn after the tracked colour of the same cell, so it lies over it.
        if (k == 0 || !(centre == previousKey)) DrawBarCell(output, k, 0xFF0000A0, 0xFF7F00A0, 75, 12, 0, 0, n);
        previousKey = centre;
    }
    const int32_t total = TrackerFrameCount(*this);
    if (fTrackStart[t] > fClipStart) DrawBarCell(output, fTrackStart[t], 0xFF000000, 0xFF070707, 75, 15, 0, 3, n);
    if (fTrackEnd[t] < total - fClipStart - 1) DrawBarCell(output, fTrackEnd[t], 0xFF000000, 0xFF070707, 75, 15, 0, 3, n);
    // The current frame is marked after the cells and range ends, at full opacity, so that they
    // cannot cover it.
    DrawBarCell(output, frame - fClipStart, 0xFFA00000, 0xFFFF0000, 100, 15, 0, 3, n);
    DrawAllPaths(output);
}

// ---------------------------------------------------------------- motion paths

namespace {

// The colours of the path display.  Their ids have no control, so they keep
// these values.
constexpr uint32_t kPathBeforeColour = 0xFF00DC3C;
constexpr uint32_t kPathAfterColour = 0xFFFF0000;
constexpr uint32_t kPathCurrentColour = 0xFF0000FF;
constexpr uint32_t kCurrentBoxColour = 0xFFFFA000;
constexpr uint32_t kOutsideColour = 0xFF8C8C8C;
// Half the side of a box in full-resolution pixels. DrawBox multiplies it by the horizontal
// downsampling, so 6 with a factor of 0.5 becomes 3.
constexpr float kCurrentBoxHalf = 6.0f;
constexpr float kOtherBoxHalf = 4.0f;

}  // namespace

// Blends each of the four bytes on its own, alpha included, with the fraction held within 0 and 1.
// Halfway from 0 to 255 is 127.5, which rounds to 128.
uint32_t BlendPathColour(uint32_t from, uint32_t to, float fraction) {
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    uint32_t out = 0;
    for (int32_t c = 0; c < 32; c += 8) {
        const float a = float((from >> c) & 0xFF), b = float((to >> c) & 0xFF);
        out |= (uint32_t(std::clamp(int32_t(a + (b - a) * fraction + 0.5f), 0, 255)) << c);
    }
    return out;
}

// Gives the colour on the opposite side of the hue circle, red for cyan, so that boxes at keyed
// frames stand out from the path. Alpha is carried over from the input.
uint32_t TurnPathColourHue(uint32_t argb) {
    Pixel32 p{uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24)};
    HLSColor hls;
    RGBToHLS(hls, p);
    hls.hue += 180.0f;
    hls.alpha = p.a;
    hls.ToRGB(p);
    return uint32_t(p.b) | (uint32_t(p.g) << 8) | (uint32_t(p.r) << 16) | (uint32_t(p.a) << 24);
}

void AEMotionTrackerFilter::DrawBox(XGWorld& output, float half, uint32_t colour, float row, float column) {
    // Described-only: the boxes follow the horizontal downsampling (on).
    constexpr int32_t kBoxFollowsDownsampleId = 0x400071;
    if (GetParamValue(kBoxFollowsDownsampleId) != 0) half *= GetDownsampleX();
    const float top = row - half, bottom = row + half, left = column - half, right = column + half;
    // Each side is moved 0.17 pixel along itself so that the corners are not
    // drawn twice.
    constexpr float s = 0.17f;
    output.DrawLine(left + s, top, right + s, top, colour);
    output.DrawLine(right, top + s, right, bottom + s, colour);
    output.DrawLine(right - s, bottom, left - s, bottom, colour);
    output.DrawLine(left, bottom - s, left, top - s, colour);
}

void AEMotionTrackerFilter::ApplyTrackerPreprocess(PixWorld* output) {
    // Draws the motion paths on the output; no levels or blur are applied here.
    if (output) DrawAllPaths(*output);
}

void AEMotionTrackerFilter::DrawAllPaths(XGWorld& output) {
    if (!AttachTracker(false)) return;
    // Field steps and ranges are set before the loop because DrawPath reads both for each slot.
    fTracker->SetFieldSteps(IsFieldStep(false, true));
    UpdateTrackRanges();
    for (int32_t i = 0; i < fTracker->SlotCount(); ++i) DrawPath(output, i);
}

// Draws one track's path around the current frame. View 0 counts as view 1, but draws nothing
// while tracking on the fly. Views 5 and 6 are views 3 and 4 without the user's offset, and view 4
// is view 3 over a darkened picture. View 3 adds a box at each frame.
void AEMotionTrackerFilter::DrawPath(XGWorld& output, int32_t i) {
    if (i < 0 || i >= kMaxTracks) return;
    int32_t view = GetPopup(kTrkViewId);
    bool withOffset = !fTrackOnTheFly;
    if (view == 0) {
        if (fTrackOnTheFly) return;
        view = 1;
    }
    if (view == 5 || view == 6) {
        view -= 2;
        withOffset = false;
    }
    if (!fTracker && !AttachTracker(false)) return;
    const bool showPath = HasParam(kTrkShowPathId) ? GetCheckbox(kTrkShowPathId) : GetParamValue(kTrkShowPathId) != 0;
    // While tracking on the fly the path is shown whatever the control says.
    if (!fTrackOnTheFly && !showPath) return;
    if (view == 4) {
        // Halves the brightness under the path.
        ApplyLevelsFilter(GetCurrentHost(), output, output, 0.0f, 255.0f, 1.0f, 0.0f, 127.0f, nullptr);
        view = 3;
    }
    const int32_t pathFrames = int32_t(std::floor(ReadFloat(kTrkPathFramesId) + 0.5f));
    const int32_t cur = GetCurrentTrackFrame() - fClipStart;
    const int32_t last = GetLastFrame();
    if (last > 0x7FFFFFFE || last < 0) return;
    // The window holds `pathFrames` frames on each side of the current one, cut to the layer;
    // `end` is exclusive. At frame 100 with 10 path frames it runs from 90 up to, but not
    // including, 111. The sums below use 64 bits so that a very large setting cannot overflow.
    const int32_t first = std::max(0, cur - pathFrames);
    const int32_t end = int32_t(std::min<int64_t>(int64_t(last) + 1, int64_t(cur) + pathFrames + 1));
    if (first >= end) return;
    const int32_t G = fTrackStart[i];
    const int32_t E = std::min(fTrackEnd[i] + 1, last);
    const bool fields = IsFieldStep(false, true);
    const float width = float(output.GetWidth()), height = float(output.GetHeight());

    TrackPositions positions(fTracker, PathSettings(*this, fTrackStart, fTrackEnd, fExtrapolateBefore, fExtrapolateAfter),
                             [this](int32_t t) {
                                 const TrackPosition p = GetTrackPointValue(t);
                                 return TrackPoint{p.y, p.x};
                             });
    float prevRow = 0.0f, prevColumn = 0.0f;
    bool prevOutside = false;
    TrackPoint prevKeyed;
    for (int32_t f = first; f < end; ++f) {
        // `f` counts from the clip start, while the positions are looked up by step number, which
        // advances by 2 for each frame under field steps.
        const int32_t n = fields ? fClipStartFields + 2 * f : fClipStart + f;
        const bool outside = f < fTrackStart[i] - fClipStart || f > fTrackEnd[i] + fClipEnd;
        const TrackPoint p = positions.GetSmoothedPosition(i, n);
        // The path ends at the first frame without a position; later frames are not tried.
        if (p.IsUnset()) break;
        // Each frame's point is moved by the offset of its own time.
        const TrackPosition offset =
            withOffset ? GetTrackOffsetAtTime(i, TimeOfFrame(fClipStart + f)) : TrackPosition{0.0f, 0.0f};
        const float rowPx = (p.row + offset.y) * height, columnPx = (p.column + offset.x) * width;
        uint32_t c;
        // The colour runs from the before colour at the track start to the current colour, then on
        // to the after colour at the range end. With the start at 0 and the current frame at 10,
        // frame 5 is halfway. The tests also keep both divisors above zero: f < E with f > cur
        // implies E > cur.
        if (f < cur)
            c = f > G && cur > G ? BlendPathColour(kPathBeforeColour, kPathCurrentColour, float(f - G) / float(cur - G))
                                 : kPathBeforeColour;
        else if (f == cur)
            c = kPathCurrentColour;
        else
            c = f < E ? BlendPathColour(kPathCurrentColour, kPathAfterColour, float(f - cur) / float(E - cur))
                      : kPathAfterColour;
        const TrackPoint keyed = fTrackerOwner->GetKeyedPointAtFrame(i, fClipStart + f);
        // A change in the keyed point since the previous frame marks a key, and the first frame
        // drawn counts as one. Frames outside the range lose the mark just below.
        bool boxed = f == first || !(keyed == prevKeyed);
        if (outside) {
            c = kOutsideColour;
            boxed = false;
        }
        // A segment is grey if either end lies outside the range: `c` is already grey when this
        // end does, and prevOutside covers the other.
        if (f > first) output.DrawLine(prevColumn, prevRow, columnPx, rowPx, prevOutside ? kOutsideColour : c);
        if (f == cur)
            DrawBox(output, kCurrentBoxHalf, kCurrentBoxColour, rowPx, columnPx);
        else if (view == 3)
            DrawBox(output, kOtherBoxHalf, boxed ? TurnPathColourHue(c) : c, rowPx, columnPx);
        prevRow = rowPx;
        prevColumn = columnPx;
        prevOutside = outside;
        prevKeyed = keyed;
    }
}

// ---------------------------------------------------------------- render step

bool AEMotionTrackerFilter::AllTracksOutOfRange() {
    const int32_t tracks = std::clamp(GetTrackerPointCount(), 0, kMaxTracks);
    const int32_t F = IsFieldStep(false, true) ? 2 : 1;
    const int32_t frame = GetCurrentTrackFrame() * F;
    for (int32_t i = 0; i < tracks; ++i)
        if (IsTrackActive(i) && frame >= F * fTrackStart[i] && frame <= F * fTrackEnd[i]) return false;
    return true;
}

int32_t AEMotionTrackerFilter::TrackerPrePass(PixWorld* source, PixWorld* output, int32_t a, int32_t b) {
    // The status is the status of this render.
    fStatus = 0;
    fStatusDrawn = false;
    const int32_t r = TrackerStep(source, output, a, b);
    // A status that was set but never drawn counts as none, so it is not printed, and the same
    // status is reported again when it next appears on a frame.
    if (SupportsTracking()) NoteShownStatus(fStatusDrawn ? fStatus : 0);
    return r;
}

// Returns 0 when the output was not touched and the render has to go on, 1 when the output is
// finished, 2 on a failure and 3 when tracking was cancelled. The order matters: the slots get
// their parameters before tracking or blending, and a status set by the checks ends the step
// before Track is called.
int32_t AEMotionTrackerFilter::TrackerStep(PixWorld* source, PixWorld* output, int32_t, int32_t) {
    if (!SupportsTracking() || !source || !output) return 0;
    if ((HasParam(kTrkViewPreprocessedId) && GetCheckbox(kTrkViewPreprocessedId))) {
        const TrackerPreprocess preprocess = ReadPreprocess(*this);
        // The plain source is shown when the settings are neutral, source and output are one
        // picture, the sizes differ or the filter fails, so this view always fills the output.
        if (!preprocess.IsActive() || source == output || source->GetWidth() != output->GetWidth() ||
            source->GetHeight() != output->GetHeight() ||
            !PreprocessTrackerSource(GetCurrentHost(), preprocess, *source, *output, nullptr))
            output->CopyFrom(*source);
        return 1;
    }
    fLookAheadFrames = int32_t(std::floor(ReadFloat(kTrkLookAheadId) + 0.5f));
    switch (GetPopup(kTrkMinResolutionId)) {
    case 0: fMinResolutionScale = 1.0f; break;
    // Kept just under one half, and just under a quarter below, so that a render at exactly that
    // resolution passes: 540 of 1080 lines is 0.5, which is not less than 0.499.
    case 1: fMinResolutionScale = 0.499f; break;
    case 2: fMinResolutionScale = 0.249f; break;
    default: break;
    }
    // The tracker object the sequence data holds (attached below).
    if (!fTracker) fTracker = static_cast<MotionTrackerAE*>(GetSequenceTracker());
    if (!fTracker) return 0;
    fTrackOnTheFly = GetCheckbox(kTrkOnTheFlyId);
    UpdateTrackRanges();
    const int32_t tracks = std::clamp(GetTrackerPointCount(), 1, kMaxTracks);
    bool anyTarget = false;
    for (int32_t i = 0; i < tracks; ++i) anyTarget = anyTarget || GetTrackerParamId(i) > 0;
    // With tracking off and no parameter to drive there is nothing to show or change.
    if (!fTrackOnTheFly && !anyTarget) return 0;
    if (!AnyTrackActive()) {
        SetTrackerStatus(11);
        DrawTrackerStatus(source, output);
        return 1;
    }
    try {
        for (int32_t i = 0; i < tracks; ++i) {
            // The links between slots and parameters are rebuilt on each render, so a newly chosen
            // target takes effect at once. A slot without a target gets 0, an id that
            // BlendTrackedPoints passes over.
            fTracker->ClearTrackParams(i);
            const int32_t id = GetTrackerParamId(i);
            fTracker->AddTrackParam(i, id > 0 ? id : 0);
        }
        const bool fieldSteps = IsFieldStep(false, true);
        fTracker->SetFieldSteps(fieldSteps);
        if (!AttachTracker(false)) {
            // The sequence data held a tracker this build cannot use.
            SetTrackerStatus(6);
            DrawTrackerStatus(source, output);
            return 1;
        }
        const int32_t frame = GetCurrentTrackFrame();
        if (fTrackOnTheFly) {
            // A render below the minimum resolution is not tracked: too
            // coarse a picture would key wrong positions.
            const InData* in = GetInData();
            const int32_t fullWidth = in ? in->width : 0, fullHeight = in ? in->height : 0;
            const int32_t width = output->GetWidth(), height = output->GetHeight();
            float scale = 1.0f;
            if (fullWidth > 0 && fullHeight > 0)
                scale = std::min(float(height) / float(fullHeight), float(width) / float(fullWidth));
            // A 960 by 540 render of a 1920 by 1080 frame has scale 0.5 and is refused when the
            // minimum is 1.0. Renders of 110 lines or fewer are refused at any setting. From 160
            // by 120 up the frame shows a message (5); a smaller one, such as 176 by 99, shows the
            // plain picture (8).
            if (scale < fMinResolutionScale || height <= 110) SetTrackerStatus(width >= 160 && height >= 120 ? 5 : 8);
        }
        // Checked after the resolution, so a size mismatch replaces status 5 or 8.
        if (fTrackOnTheFly && (output->GetWidth() != source->GetWidth() || output->GetHeight() != source->GetHeight()))
            SetTrackerStatus(9);
        if (fStatus != 0) {
            DrawTrackerStatus(source, output);
            if (fStatus != 5) DrawTrackerBar(*output, frame);
            return 1;
        }
        if (!fTrackOnTheFly) {
            // Stored positions only go into the key frame. The output stays untouched, and 0 lets
            // the render go on with them.
            ApplyTrackingToKeyFrame(GetKeyFrame());
            return 0;
        }
        const int32_t r = fTracker->Track(output->GetWidth(), output->GetHeight(), frame);
        if (r == kTrackStopped) {
            // The tracker may have set a status through its owner, such as the look-ahead message.
            // That is shown as a finished frame, while a stop without a status is a failure.
            if (fStatus == 0) return 2;
            DrawTrackerStatus(source, output);
            return 1;
        }
        if (r == kTrackCancelled) return 3;
        const XGWorld* current = fTracker->CurrentWorld();
        // The tracker's own picture is preferred because it is the one that was matched, which may
        // be another layer or pre-processed. It is used only at the output's exact size; otherwise
        // the source is shown.
        if (r != kTrackBeforeFirstUntracked && current && current->HasPixels() &&
            current->GetWidth() == output->GetWidth() && current->GetHeight() == output->GetHeight())
            output->CopyFrom(*current);
        else
            output->CopyFrom(*source);
        DrawRegions(*output, frame);
        DrawTrackerBar(*output, frame);
        if (AllTracksOutOfRange()) {
            // Past every active track's range nothing is tracked: the frame
            // says so over the picture.
            PixWorld picture(output->GetWidth(), output->GetHeight());
            if (picture.HasPixels()) picture.CopyFrom(*output);
            SetTrackerStatus(12);
            // Without memory for the copy the message stands on black.
            DrawTrackerStatus(picture.HasPixels() ? &picture : nullptr, output);
        }
        // The point parameters are driven during on-the-fly tracking as well, also on frames past
        // the range.
        ApplyTrackingToKeyFrame(GetKeyFrame());
        return 1;
    } catch (...) {
        // Exceptions from tracking or drawing stop here and become a failure result, so they do
        // not pass into the calling render code.
        return 2;
    }
}

KIV_END_DEPTH
