/*
 * Builds a smoothed path once, in the constructor, and answers frames from it. The constructor
 * makes one-sided Gaussian weights, samples the raw positions, turns them into steps and averages
 * those into fSmoothed. GetPosition sums the averaged steps from both ends of the range, so its
 * cost grows with the range's length.
 */
#include "tracking/MotionSmoother.h"

#include <cmath>

KIV_BEGIN_DEPTH

MotionSmoother::MotionSmoother(const std::function<TrackPoint(int32_t)>& rawPosition, float sigma, float strength,
                               int32_t track, int32_t first, int32_t last, int32_t mode)
    : fRaw(rawPosition), fSigma(sigma), fStrength(strength), fTrack(track), fFirst(first), fLast(last), fMode(mode) {
    // Window.
    const float b = (0.02f * strength + 1.0f) * sigma;
    // Sigma 2 and strength 50 give b = 4 and so 5 weights, for offsets 0 to 4. A sigma that is not
    // positive leaves one weight, which makes GetPosition return raw positions.
    int32_t count = b <= 0.0f ? int32_t(b) + 1 : int32_t(std::ceil(b)) + 1;
    if (count < 1 || !(sigma > 0.0f)) count = 1;
    for (int32_t i = 0; i < count; ++i) {
        const float w = i == 0 ? 100.0f : 100.0f * std::exp(-float(i * i) / (2.0f * sigma * sigma));
        if (w < 0.01f) break;
        fWeights.push_back(w);
    }
    if (fWeights.empty()) fWeights.push_back(100.0f);
    // Path.
    fCount = last >= first ? last - first + 1 : 0;
    fPositions.reserve(size_t(fCount));
    for (int32_t f = first; f <= last; ++f) fPositions.push_back(fRaw(f));
    for (int32_t k = 0; k + 1 < fCount; ++k)
        fSteps.push_back({fPositions[size_t(k + 1)].row - fPositions[size_t(k)].row,
                          fPositions[size_t(k + 1)].column - fPositions[size_t(k)].column});
    const int32_t steps = int32_t(fSteps.size());
    for (int32_t k = 0; k < steps; ++k) {
        float sr = fWeights[0] * fSteps[size_t(k)].row, sc = fWeights[0] * fSteps[size_t(k)].column, sw = fWeights[0];
        for (int32_t i = 1; i < WeightCount(); ++i) {
            if (k + i < fCount - 1) {
                sr += fWeights[size_t(i)] * fSteps[size_t(k + i)].row;
                sc += fWeights[size_t(i)] * fSteps[size_t(k + i)].column;
                sw += fWeights[size_t(i)];
            }
            if (k - i > 0) {
                sr += fWeights[size_t(i)] * fSteps[size_t(k - i)].row;
                sc += fWeights[size_t(i)] * fSteps[size_t(k - i)].column;
                sw += fWeights[size_t(i)];
            }
        }
        // Dividing by the weights actually added keeps steady motion unchanged near the ends,
        // where the window is cut short.
        fSmoothed.push_back({sr / sw, sc / sw});
    }
}

TrackPoint MotionSmoother::GetPosition(int32_t f) const {
    // The ends and frames outside the range ask the caller's function again, so whatever it refers
    // to must outlive this object.
    if (WeightCount() == 1 || fCount <= 1 || !(f > fFirst && f < fLast)) return fRaw(f);
    const int32_t c = f - fFirst;
    TrackPoint forward = fPositions[0];
    for (int32_t k = 0; k < c; ++k) {
        forward.row += fSmoothed[size_t(k)].row;
        forward.column += fSmoothed[size_t(k)].column;
    }
    // Takes off the steps from frame f to the last one, so this path meets the raw position at the
    // end as forward does at the start.
    TrackPoint backward = fPositions[size_t(fCount - 1)];
    for (int32_t k = c; k <= fCount - 2; ++k) {
        backward.row -= fSmoothed[size_t(k)].row;
        backward.column -= fSmoothed[size_t(k)].column;
    }
    switch (fMode) {
    case kSmoothTrimmedStart:
    case kSmoothStart: return forward;
    case kSmoothTrimmedEnd:
    case kSmoothEnd: return backward;
    case kSmoothTrimmedStartAndEnd:
    case kSmoothStartAndEnd: {
        // The blend leans on forward early in the range and shifts towards backward as f nears the
        // end.
        const float t = float(c) / float(fCount);
        return {forward.row + (backward.row - forward.row) * t, forward.column + (backward.column - forward.column) * t};
    }
    default: return {};
    }
}

KIV_END_DEPTH
