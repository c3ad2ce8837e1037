// A generated sequence and a tracker owner over it, for the tracking tests
// and the benchmark: a textured square moves by a known path over a static
// textured background.  Pixels are sampled from continuous functions, so
// sub-pixel positions are rendered exactly.
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/Handles.h"
#include "shell/SequenceData.h"
#include "tracking/TrackerOwner.h"

KIV_BEGIN_DEPTH
class MotionTrackerAE;

namespace tracktest {

// The tracker an effect keeps in its sequence data (as the host hands the
// data back), or null.
inline MotionTrackerAE* SequenceTracker(Handle sequenceData) {
    if (!sequenceData || GetHandleSize(sequenceData) != int32_t(kSequenceRecordSize)) return nullptr;
    return static_cast<MotionTrackerAE*>(reinterpret_cast<SequenceData*>(sequenceData->data)->tracker);
}

// Square centre (row, column) in pixels at frame n.
struct Path {
    double row0 = 100.0, column0 = 120.0;
    double rowStep = 1.25, columnStep = 2.5;
    double rowWave = 0.0;  // amplitude of a sine added to the row
    double Row(int32_t n) const { return row0 + rowStep * n + rowWave * std::sin(0.4 * n); }
    double Column(int32_t n) const { return column0 + columnStep * n; }
};

inline double Background(double y, double x) {
    return 70.0 + 25.0 * std::sin(x * 0.13) * std::cos(y * 0.11) + 15.0 * std::sin((x + 2 * y) * 0.05);
}

inline double SquareTexture(double v, double u) {
    // u, v relative to the centre, in pixels.
    return 200.0 + 40.0 * std::sin(u * 0.45) * std::cos(v * 0.35) + 15.0 * std::cos((u - v) * 0.3);
}

// Coverage of a pixel [x, x+1) by the interval [a, b).
inline double Cover(double x, double a, double b) {
    return std::clamp(std::min(x + 1.0, b) - std::max(x, a), 0.0, 1.0);
}

inline void RenderFrame(XGWorld& world, const Path& path, int32_t n, double half = 18.0) {
    const double cy = path.Row(n), cx = path.Column(n);
    for (int32_t y = 0; y < world.GetHeight(); ++y) {
        const PixelRowRef row = world.GetRow(y);
        const double cyv = Cover(y, cy - half, cy + half);
        for (int32_t x = 0; x < world.GetWidth(); ++x) {
            double v = Background(y + 0.5, x + 0.5);
            const double coverage = cyv * Cover(x, cx - half, cx + half);
            if (coverage > 0.0) v = v * (1.0 - coverage) + SquareTexture(y + 0.5 - cy, x + 0.5 - cx) * coverage;
            const auto c = Channel(std::clamp(int32_t(v + 0.5), 0, 255) * kWhite / 255);
            row.row[x] = Pixel{c, c, c, Channel(kWhite)};
        }
    }
}

class SequenceOwner : public TrackerOwner {
public:
    SequenceOwner(int32_t width, int32_t height, int32_t frames, Path path)
        : width(width), height(height), frames(frames), path(path) {
        keyed = {float(path.Row(0) / height), float(path.Column(0) / width)};
    }
    int32_t GetTrackCount() override { return tracks; }
    bool IsTrackActive(int32_t track) override { return track < tracks; }
    int32_t GetTrackStartFrame(int32_t) override { return start; }
    int32_t GetTrackEndFrame(int32_t) override { return end; }
    int32_t GetTargetSize(int32_t) override { return target; }
    int32_t GetSearchSize(int32_t) override { return std::max(search, target); }
    TrackPoint GetKeyedPointAtFrame(int32_t, int32_t frame) override { return keyAt ? keyAt(frame) : keyed; }
    int32_t GetSubPixelDepth() override { return depth; }
    int32_t GetLookAheadFrames() override { return lookAhead; }
    int32_t GetLayerFrameCount() override { return frames; }
    float FrameToTime(int32_t frame) override { return float(frame) / 30.0f; }
    int32_t TimeToFrame(float time) override { return time <= 0 ? 0 : int32_t(time * 30.0f + 0.5f); }
    bool LoadTrackingFrame(int32_t frame, XGWorld& world) override {
        ++loads;
        RenderFrame(world, path, frame);
        return true;
    }
    bool ReportTrackingProgress(int32_t done, int32_t) override { return cancelAfter >= 0 && done >= cancelAfter; }
    void SetLookAheadStatus() override { ++lookAheadStatus; }
    bool CanTrackThisFrame() override { return canTrack; }
    void ShowError(const std::string& text) override { errors += text + "\n"; }
    int32_t GetLayerWidth() override { return width; }
    int32_t GetLayerHeight() override { return height; }
    double GetFrameRate() override { return 30.0; }
    std::string GetEffectDisplayName() override { return "KIV Invert"; }
    int32_t GetCenterHostParamIndex() override { return 18; }

    int32_t width, height, frames;
    Path path;
    int32_t tracks = 1, start = 0, end = 30000, target = 10, search = 20, depth = 3;
    int32_t lookAhead = 100000, cancelAfter = -1, lookAheadStatus = 0, loads = 0;
    bool canTrack = true;
    TrackPoint keyed;
    std::function<TrackPoint(int32_t)> keyAt;
    std::string errors;
};

// One 1920x1080 frame pair with the default search ("Target Width" 3,
// "Search Width" 10): the square (half size 40) at the frame centre, then
// moved by one step.  Frames are made once and copied into the tracker's
// worlds, as a host hands them over (the benchmarks).
class FramePairOwner : public SequenceOwner {
public:
    static constexpr int32_t kWidth = 1920, kHeight = 1080;
    FramePairOwner() : SequenceOwner(kWidth, kHeight, 2, CentredPath()) {
        target = 3;
        search = 10;
        for (int32_t n = 0; n < 2; ++n) {
            pair[n] = std::make_unique<XGWorld>(kWidth, kHeight);
            RenderFrame(*pair[n], path, n, 40.0);
        }
    }
    bool LoadTrackingFrame(int32_t frame, XGWorld& world) override {
        world.CopyFrom(*pair[frame & 1]);
        return true;
    }
    static Path CentredPath() {
        Path p;
        p.row0 = 540.0;
        p.column0 = 960.0;
        return p;
    }
    std::unique_ptr<XGWorld> pair[2];
};

}  // namespace tracktest
KIV_END_DEPTH
