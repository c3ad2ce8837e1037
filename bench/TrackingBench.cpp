// The tracking pass on one 1920x1080 frame pair with the default search
// ("Target Width" 3, "Search Width" 10, sub-pixel 1:8): a textured square
// moving over a textured background.  Frames are made once and copied into
// the tracker's worlds, as a host hands them over; one frame copy is
// measured beside it.  One thread (the search's bands run inline) and all
// threads of the shared pool.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "tests/tracking/TrackingTestSupport.h"
#include "tracking/MotionTrackerAE.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

using PairOwner = tracktest::FramePairOwner;

void BM_TrackingPassFramePair(benchmark::State& state) {
    PairOwner owner;
    MotionTrackerAE tracker(&owner, 1, 2);
    tracker.SetSerial(state.range(0) == 1);
    for (auto _ : state) {
        tracker.ResetAll();
        if (tracker.Track(kWidth, kHeight, 1) != kTrackDone) state.SkipWithError("tracking failed");
        benchmark::ClobberMemory();
    }
    const TrackPoint p = tracker.GetInterpolatedPosition(0, 1);
    state.counters["rowErr"] = double(p.row * kHeight) - owner.path.Row(1);
    state.counters["colErr"] = double(p.column * kWidth) - owner.path.Column(1);
}
BENCHMARK(BM_TrackingPassFramePair)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: copying one frame.
void BM_TrackingFrameCopy(benchmark::State& state) {
    XGWorld a(kWidth, kHeight), b(kWidth, kHeight);
    a.Fill(0xFF808080u);
    for (auto _ : state) {
        b.CopyFrom(a);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TrackingFrameCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
