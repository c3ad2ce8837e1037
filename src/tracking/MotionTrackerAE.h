// The tracker object of one effect instance: up to four tracked points, the
// scratch worlds of the tracking pass, the tracked span, the saved form kept
// in the effect's sequence data, and the keyframe text files.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "tracking/PointTracker.h"
#include "tracking/TrackerOwner.h"

KIV_BEGIN_DEPTH

class Float32Map;
class Stream;
class XGWorld;

// Results of MotionTrackerAE::Track.
enum : int32_t {
    kTrackDone = 1,
    kTrackStopped = 2,
    kTrackCancelled = 3,
    kTrackBeforeFirstUntracked = 4,
};

class MotionTrackerAE {
public:
    // trackCount slots (at most 4), each with a fresh track; frameCount is
    // the clip's length in tracking steps.
    MotionTrackerAE(TrackerOwner* owner, int32_t trackCount, int32_t frameCount, float hostValue = 0.0f);
    virtual ~MotionTrackerAE();
    MotionTrackerAE(const MotionTrackerAE&) = delete;
    MotionTrackerAE& operator=(const MotionTrackerAE&) = delete;

    // ---- saved form ----
    // Reads a saved form; a form of an unknown version (or a host value
    // above 100000) is skipped and the stream left where it was.  Answers
    // whether a form was read.
    virtual bool Read(Stream& stream);
    virtual int16_t Write(Stream& stream) const;
    virtual void ResetAll();

    int16_t GetVersion() const { return fVersion; }
    uint32_t GetFrameCount() const { return fFrameCount; }
    float GetHostValue() const { return fHostValue; }
    void SetHostValue(float value) { fHostValue = value; }
    void SetOwner(TrackerOwner* owner) { fOwner = owner; }
    TrackerOwner* GetOwner() const { return fOwner; }
    void SetFieldSteps(bool on) { fFieldSteps = on; }
    int32_t SlotCount() const { return int32_t(fTracks.size()); }

    // ---- tracks ----
    PointTracker* GetTrack(int32_t i) const {
        return i >= 0 && i < SlotCount() ? fTracks[size_t(i)].get() : nullptr;
    }
    bool HasTrack(int32_t i) const { return GetTrack(i) != nullptr; }
    PointTracker* GetOrCreateTrack(int32_t i);
    void GrowTracks(int32_t frames);
    void TruncateTracks(int32_t frames);
    void ClearTrackParams(int32_t i);
    void AddTrackParam(int32_t i, int32_t id);
    int16_t FindTrackForParam(int32_t id) const;
    void MarkTrackDirty(int32_t i);
    void MarkActiveTracksDirty();
    void ResetActiveTracks();
    bool AnyTrackNeedsTracking() const;

    // ---- positions ----
    float FrameToRecordIndex(int32_t frame) const;
    MotionTrackData* GetRecord(int32_t i, int32_t index) const;
    bool IsFrameTracked(int32_t i, int32_t frame, TrackPoint* keyedPoint) const;
    int32_t FirstTrackedFrame(int32_t i) const;
    bool HasExportablePath() const;
    TrackPoint GetInterpolatedPosition(int32_t i, int32_t frame) const;
    TrackPoint GetLastPositionUpTo(int32_t i, int32_t frame) const;
    // The first frame of a track that needs tracking (99999999 when none),
    // and the smallest over the active tracks (9999999 when none is active).
    int32_t FirstUntrackedFrame(int32_t i) const;
    int32_t FirstUntrackedFrameOfActiveTracks() const;

    // ---- tracking ----
    // Tracks from the first untracked frame up to frame in worlds of
    // width x height: kTrackDone, kTrackStopped, kTrackCancelled or
    // kTrackBeforeFirstUntracked.  The frame where look-ahead stopped is
    // left in GetLookAheadStopFrame.
    int32_t Track(int32_t width, int32_t height, int32_t frame);
    int32_t GetLookAheadStopFrame() const { return fLookAheadStop; }
    // Runs the bands of the match search on the calling thread.
    void SetSerial(bool serial);
    XGWorld* CurrentWorld() const { return fCurrent.get(); }
    // The channel planes of the tracking pass, kept between passes.
    std::unique_ptr<Float32Map>& CurrentMap() { return fCurrentMap; }
    std::unique_ptr<Float32Map>& ReferenceMap() { return fReferenceMap; }

    // ---- keyframe text files ----
    // Errors are shown through the owner and answered as false.
    bool ExportKeyframeText(const std::string& path);
    bool ImportKeyframeText(const std::string& path);
    // The same through the file dialogs, starting in the tracker-data folder
    // of the presets ("Motion Tracker", made when missing): the save dialog
    // proposes "Current.txt"; false when the user cancels or nothing was
    // written or read.
    bool ExportWithDialog();
    bool ImportWithDialog();
    // The tracker-data folder of the presets, ending in '/'.
    static std::string TrackerDataFolder();

private:
    TrackerOwner* fOwner;
    int16_t fVersion = 2;
    int32_t fTrackCount;
    std::vector<std::unique_ptr<PointTracker>> fTracks;
    std::unique_ptr<XGWorld> fReference, fPrevious, fCurrent;
    std::unique_ptr<Float32Map> fCurrentMap, fReferenceMap;
    int32_t fStoredA = 1;
    int32_t fStoredB = 0;
    float fHostValue = 0.0f;
    uint32_t fFrameCount = 0;
    bool fFieldSteps = false;
    bool fSerial = false;
    int32_t fLookAheadStop = -99999;
};

KIV_END_DEPTH
