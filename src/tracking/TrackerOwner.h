// What the tracker objects ask of the effect they track for.
//
// The tracker layer of the shell answers these from its parameters and the
// host's records; tests and tools answer them with fixed values.  Frames are
// counted in tracking steps (whole frames, or fields when IsFieldStep).
#pragma once
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "tracking/MotionTrackData.h"

KIV_BEGIN_DEPTH

class XGWorld;

class TrackerOwner {
public:
    virtual ~TrackerOwner() = default;

    // ---- tracks and their settings ----
    virtual int32_t GetTrackCount() = 0;
    virtual bool IsTrackActive(int32_t track) = 0;
    // First and last frame of a track's range (clip start included).
    virtual int32_t GetTrackStartFrame(int32_t track) = 0;
    virtual int32_t GetTrackEndFrame(int32_t track) = 0;
    // Rounded "Target Width" and "Search Width" (never below the target).
    virtual int32_t GetTargetSize(int32_t track) = 0;
    virtual int32_t GetSearchSize(int32_t track) = 0;
    // The track's centre point (row, column) at a frame: the keyed point.
    virtual TrackPoint GetKeyedPointAtFrame(int32_t track, int32_t frame) = 0;
    // "Sub-Pixel Accuracy" item (0..8) and "Input Channel" item (0..4).
    virtual int32_t GetSubPixelDepth() { return 3; }
    virtual int32_t GetInputChannel() { return 0; }
    virtual int32_t GetLookAheadFrames() { return 0; }
    virtual int32_t GetClipStart() { return 0; }
    // Frames of the clip (the layer frame count).
    virtual int32_t GetLayerFrameCount() = 0;
    virtual bool IsFieldStep() { return false; }
    // False on a step the pass must not track (the second field of a frame,
    // or while the preprocessed source is previewed): the tracks keep their
    // records.
    virtual bool CanTrackThisFrame() { return true; }

    // ---- time ----
    // Host time of a frame and its inverse.
    virtual float FrameToTime(int32_t frame) = 0;
    virtual int32_t TimeToFrame(float time) = 0;

    // ---- frames ----
    // Fills the world (already sized) with the tracking source at a frame;
    // false when the frame cannot be fetched.
    virtual bool LoadTrackingFrame(int32_t frame, XGWorld& world) = 0;
    // Progress of the tracking command; true asks to cancel.
    virtual bool ReportTrackingProgress(int32_t done, int32_t total) {
        (void)done;
        (void)total;
        return false;
    }
    // Tracking stopped: the previous frame is not tracked, or a record is
    // missing (status 2).
    virtual void SetLookAheadStatus() {}
    // Status 7: a record the display needs is missing.
    virtual void SetMissingTrackerStatus() {}
    // Shows an error message (the adapter's error box).
    virtual void ShowError(const std::string& text) { (void)text; }

    // ---- keyframe text files ----
    virtual int32_t GetLayerWidth() = 0;
    virtual int32_t GetLayerHeight() = 0;
    virtual double GetFrameRate() = 0;
    virtual double GetPixelAspect() { return 1.0; }
    // The title line's words, e.g. "KIV" and "RUV2 1.0".
    virtual std::string GetHostTitle() { return "KIV"; }
    virtual std::string GetHostVersionText() { return "1.0"; }
    virtual std::string GetEffectDisplayName() = 0;
    // The host parameter index of "Tracker Center KF".
    virtual int32_t GetCenterHostParamIndex() = 0;
};

KIV_END_DEPTH
