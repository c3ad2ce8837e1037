// One tracking command: tracks every enabled point from the previous frame
// to the next, frame by frame, decides which frames are key frames (the user
// placed the point there) and re-anchors a drifting track on the previous
// frame.
#pragma once
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixelDepth.h"
#include "tracking/MotionTrackData.h"

KIV_BEGIN_DEPTH

class Float32Map;
class MotionTrackerAE;
class TrackerOwner;
class XGWorld;

class TrackingPass {
public:
    TrackingPass(XGWorld* current, XGWorld* reference, XGWorld* previous, TrackerOwner* owner,
                 MotionTrackerAE* tracker);
    ~TrackingPass();

    // 1 all tracks done for this frame, 2 stopped or failed, 3 cancelled.
    int32_t TrackFrame(int32_t frame);

    // Match errors of the last tracked frame's passes (sqrt(error) / 256);
    // -1 when the pass did not run.
    float LastFirstPassError() const { return fLastE1; }
    float LastSecondPassError() const { return fLastE2; }

    // Key-frame preparation of a track (public for tests).
    bool PrepareKeyRecords(int32_t track, int32_t referenceFrame, int32_t frame, bool recursing);

private:
    void MarkFrameRange();
    bool LoadCurrentFrame(int32_t n);
    bool LoadReferenceFrame(int32_t n);
    bool LoadPreviousFrame(int32_t n);
    TrackPoint PatternHalfSize(int32_t track);
    TrackPoint SearchHalfSize(int32_t track);
    void ReadBox(const XGWorld& world, Float32Map& map, int32_t top, int32_t left, int32_t bottom, int32_t right);

    XGWorld* fCurrent;
    XGWorld* fReference;
    XGWorld* fPrevious;
    int32_t fReferenceHeld = -1;
    int32_t fPreviousHeld = -1;
    TrackerOwner* fOwner;
    MotionTrackerAE* fTracker;
    int32_t fChannel = 0;
    float fLastE1 = -1.0f, fLastE2 = -1.0f;
};

KIV_END_DEPTH
