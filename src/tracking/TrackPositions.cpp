/*
 * Finds where a track is at a whole or fractional frame, choosing between its recorded path, an
 * extrapolated one and its centre point. The entry points at the end turn a frame or a time into a
 * fractional step and blend the two whole steps around it, each normally taken from the smoother.
 * The smoother samples the unsmoothed path through a callback, and that path must not lead back to
 * smoothing or the calls would never end.
 */
#include "tracking/TrackPositions.h"

#include <algorithm>
#include <cmath>

#include "tracking/MotionTrackerAE.h"

KIV_BEGIN_DEPTH

namespace {
// The settings and smoothers have four entries, so track 7 uses entry 3; the tracker and the
// centre point callback still get the number as given.
int32_t Slot(int32_t i) { return std::clamp(i, 0, 3); }
}  // namespace

TrackPositions::TrackPositions(const MotionTrackerAE* tracker, const TrackPathSettings& settings,
                               std::function<TrackPoint(int32_t)> pointValue)
    : fTracker(tracker), fSettings(settings), fPointValue(std::move(pointValue)) {}

TrackPositions::~TrackPositions() = default;

// One whole frame before the end of the range, capped at the frame count: with factor 2 and an end
// of 50 it is 98. An end of 0 makes the product negative and gives the frame count.
int32_t TrackPositions::LastTrackableFrame(int32_t i) const {
    const int64_t product = int64_t(fSettings.stepFactor) * (int64_t(fSettings.trackEnd[Slot(i)]) - 1);
    if (product < 0) return fSettings.frameCount;
    return int32_t(std::min<int64_t>(fSettings.frameCount, product));
}

// Both limits count as inside. The upper one is a whole frame beyond LastTrackableFrame (100
// against 98), so a frame between them can also qualify for extrapolation, which callers therefore
// test first.
bool TrackPositions::IsOutOfRange(int32_t i, int32_t frame) const {
    const int32_t F = fSettings.stepFactor;
    return frame < F * fSettings.trackStart[Slot(i)] || frame > F * fSettings.trackEnd[Slot(i)];
}

bool TrackPositions::IsInTrackedSpan(int32_t i, int32_t frame) const {
    return fTracker && !IsOutOfRange(i, frame);
}

TrackPoint TrackPositions::GetClampedPosition(int32_t i, int32_t frame) const {
    if (!fTracker) return TrackPoint::Unset();
    const int32_t F = fSettings.stepFactor;
    // std::clamp needs an upper bound that is not below the lower one; the max reduces a reversed
    // range to its start frame.
    frame = std::clamp(frame, F * fSettings.trackStart[Slot(i)], std::max(F * fSettings.trackStart[Slot(i)], F * fSettings.trackEnd[Slot(i)]));
    return fTracker->GetLastPositionUpTo(i, frame);
}

bool TrackPositions::UseExtrapolation(int32_t i, int32_t frame) const {
    if (!fTracker) return false;
    const int32_t s = fSettings.stepFactor * fSettings.trackStart[Slot(i)];
    const int32_t e = LastTrackableFrame(i);
    if (frame >= s && frame <= e) return false;
    if (frame < s) return !fTracker->GetInterpolatedPosition(i, e < frame ? e : s).IsUnset();
    return !fTracker->GetInterpolatedPosition(i, e).IsUnset();
}

TrackPoint TrackPositions::GetExtrapolatedPosition(int32_t i, int32_t frame, bool smoothed) {
    const int32_t e = LastTrackableFrame(i);
    const int32_t s = fSettings.stepFactor * fSettings.trackStart[Slot(i)];
    int32_t anchor, neighbour;
    if (frame > e) {
        anchor = e;
        // With the option off the neighbour is the anchor itself, so the slope below is zero and
        // the end position is held.
        neighbour = fSettings.extrapolateAfter ? e - 1 : e;
    } else {
        anchor = s;
        neighbour = fSettings.extrapolateBefore ? s + 1 : s;
    }
    if (smoothed) return GetSmoothedPosition(i, frame);
    const TrackPoint P = GetClampedPosition(i, anchor);
    const TrackPoint Q = e == s ? P : GetClampedPosition(i, neighbour);
    const float k = float(std::abs(frame - anchor));
    // Continues the movement of one step: with row 100 at start frame 10 and 103 at frame 11,
    // frame 7 has k = 3 and gives 100 + (100 - 103) x 3 = 91.
    return {P.row + (P.row - Q.row) * k, P.column + (P.column - Q.column) * k};
}

TrackPoint TrackPositions::GetRawTrackPosition(int32_t i, int32_t frame) {
    // False keeps this path free of the smoother, which samples through this very method.
    if (UseExtrapolation(i, frame)) return GetExtrapolatedPosition(i, frame, false);
    if (IsInTrackedSpan(i, frame)) {
        const TrackPoint p = GetClampedPosition(i, frame);
        if (!p.IsUnset()) return p;
    }
    return fPointValue(i);
}

TrackPoint TrackPositions::GetSmoothedPosition(int32_t i, int32_t frame) {
    float sigma = fSettings.smoothOn ? fSettings.smooth : 0.0f;
    sigma *= float(fSettings.stepFactor);
    if (sigma == 0.0f) return GetRawTrackPosition(i, frame);
    auto& smoother = fSmoothers[Slot(i)];
    if (!smoother) {
        int32_t first = 0, last = fSettings.frameCount;
        const int32_t mode = fSettings.smoothLock;
        if (mode == kSmoothTrimmedStartAndEnd) {
            first = fSettings.stepFactor * fSettings.trackStart[Slot(i)];
            last = LastTrackableFrame(i);
        } else if (mode == kSmoothTrimmedStart || mode == kSmoothTrimmedEnd) {
            first = fSettings.stepFactor * fSettings.trackStart[Slot(i)];
        }
        // Built on first use and kept for the slot, so sigma and the frame limits stay those of
        // the first call.
        smoother = std::make_unique<MotionSmoother>([this, i](int32_t f) { return GetRawTrackPosition(i, f); }, sigma,
                                                    fSettings.smoothFalloff, i, first, last, mode);
    }
    return smoother->GetPosition(frame);
}

TrackPoint TrackPositions::GetPositionWithExtrapolation(int32_t i, int32_t frame) {
    if (UseExtrapolation(i, frame)) return GetSmoothedPosition(i, frame);
    if (IsInTrackedSpan(i, frame)) {
        const TrackPoint p = GetSmoothedPosition(i, frame);
        if (!p.IsUnset()) return p;
    }
    return fPointValue(i);
}

TrackPoint TrackPositions::GetPositionAtFrame(int32_t i, float x) {
    const float b = std::floor(x);
    TrackPoint P = GetPositionWithExtrapolation(i, int32_t(b));
    const float t = x - b;
    // Frame 12.25 gives three quarters of frame 12 and one quarter of frame 13; a fraction this
    // small counts as a whole frame and saves the second lookup.
    if (t > 0.0001f) {
        const TrackPoint N = GetPositionWithExtrapolation(i, int32_t(b) + 1);
        P = {P.row * (1 - t) + N.row * t, P.column * (1 - t) + N.column * t};
    }
    return P;
}

TrackPoint TrackPositions::GetTrackPosition(int32_t i, int32_t currentFrame) {
    int32_t frame = currentFrame;
    if (fSettings.useOffsetOnly) frame = fSettings.trackStart[Slot(i)];
    return GetPositionAtFrame(i, float(frame) + float(fSettings.stepFactor) * fSettings.timeOffset);
}

TrackPoint TrackPositions::GetTrackPositionAtTime(int32_t i, double seconds, double frameRate, float timeOffset) {
    const double F = double(fSettings.stepFactor);
    const double base = fSettings.useOffsetOnly ? double(fSettings.trackStart[Slot(i)]) : frameRate * F * seconds;
    double frame = double(timeOffset) * F + base;
    // Frames are whole numbers of the int32 range; a broken rate or offset
    // reads the nearest end.
    if (!(frame == frame)) frame = 0.0;
    // The limit also leaves room for the next frame, b + 1, in GetPositionAtFrame.
    frame = std::clamp(frame, -1.0e9, 1.0e9);
    return GetPositionAtFrame(i, float(frame));
}

KIV_END_DEPTH
