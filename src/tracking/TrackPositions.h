// Turns the records of a tracker into a position for any frame: inside the
// tracked span the recorded path (optionally smoothed), outside it a held or
// linearly continued position, and where nothing is known the track's own
// centre point; then blends a driven point towards it.
//
// Frames are in the shell's counting (fields when the step factor F is 2).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "XPlatform/Classes/PixelDepth.h"
#include "tracking/MotionSmoother.h"
#include "tracking/MotionTrackData.h"

KIV_BEGIN_DEPTH

class MotionTrackerAE;

struct TrackPathSettings {
    int32_t stepFactor = 1;         // F: 2 on field steps
    int32_t frameCount = 0;         // the shell's frame count
    int32_t trackStart[4] = {};
    int32_t trackEnd[4] = {};
    bool extrapolateBefore = false;
    bool extrapolateAfter = false;
    float smooth = 0.0f;            // "Smooth Motion"
    bool smoothOn = true;           // "Smooth On"
    float smoothFalloff = 20.0f;    // "Smooth Falloff"
    int32_t smoothLock = 0;         // "Smoothing Lock"
    float timeOffset = 0.0f;        // "Tracker Time Offset"
    bool useOffsetOnly = false;     // "Use Offset Only"
};

class TrackPositions {
public:
    // pointValue answers a track's centre point now.
    TrackPositions(const MotionTrackerAE* tracker, const TrackPathSettings& settings,
                   std::function<TrackPoint(int32_t)> pointValue);
    ~TrackPositions();

    int32_t LastTrackableFrame(int32_t i) const;
    bool IsOutOfRange(int32_t i, int32_t frame) const;
    bool IsInTrackedSpan(int32_t i, int32_t frame) const;
    TrackPoint GetClampedPosition(int32_t i, int32_t frame) const;
    bool UseExtrapolation(int32_t i, int32_t frame) const;
    TrackPoint GetExtrapolatedPosition(int32_t i, int32_t frame, bool smoothed);
    TrackPoint GetRawTrackPosition(int32_t i, int32_t frame);
    TrackPoint GetSmoothedPosition(int32_t i, int32_t frame);
    TrackPoint GetPositionWithExtrapolation(int32_t i, int32_t frame);
    TrackPoint GetPositionAtFrame(int32_t i, float frame);
    // The position that drives track i's parameters at the current frame.
    TrackPoint GetTrackPosition(int32_t i, int32_t currentFrame);
    // The same at a time in seconds, frameRate frames a second, with the
    // "Tracker Time Offset" of that time.
    TrackPoint GetTrackPositionAtTime(int32_t i, double seconds, double frameRate, float timeOffset);

private:
    const MotionTrackerAE* fTracker;
    TrackPathSettings fSettings;
    std::function<TrackPoint(int32_t)> fPointValue;
    std::unique_ptr<MotionSmoother> fSmoothers[4];
};

// value + (target - value) x weight, the blend of a driven coordinate.
inline float BlendTowards(float value, float target, float weight) { return value + (target - value) * weight; }

KIV_END_DEPTH
