// Smooths the path of one tracked point over a frame range.  The path is
// smoothed in its frame-to-frame steps: each step becomes a Gaussian-weighted
// mean of its neighbours, and positions are rebuilt by summing smoothed steps
// from an anchor frame whose raw position is kept (the range's first frame,
// its last, or a blend of both).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "tracking/MotionTrackData.h"

KIV_BEGIN_DEPTH

// "Smoothing Lock" modes.
enum : int32_t {
    kSmoothTrimmedStartAndEnd = 0,
    kSmoothTrimmedStart = 1,
    kSmoothTrimmedEnd = 2,
    kSmoothStartAndEnd = 3,
    kSmoothStart = 4,
    kSmoothEnd = 5,
};

class MotionSmoother {
public:
    // rawPosition answers the unsmoothed position of a frame; the range is
    // first..last (the path is sampled once, here).
    MotionSmoother(const std::function<TrackPoint(int32_t)>& rawPosition, float sigma, float strength,
                   int32_t track, int32_t first, int32_t last, int32_t mode);
    virtual ~MotionSmoother() = default;

    TrackPoint GetPosition(int32_t frame) const;
    int32_t WeightCount() const { return int32_t(fWeights.size()); }
    int32_t GetTrack() const { return fTrack; }

private:
    std::function<TrackPoint(int32_t)> fRaw;
    float fSigma;
    float fStrength;
    std::vector<TrackPoint> fPositions;
    std::vector<TrackPoint> fSteps;
    std::vector<TrackPoint> fSmoothed;
    std::vector<float> fWeights;
    int32_t fCount = 0;
    int32_t fTrack;
    int32_t fFirst;
    int32_t fLast;
    int32_t fMode;
};

KIV_END_DEPTH
