// Rain Wipe through the shell at "Pct. Done" 50 % on one clip of a 30 fps
// sequence, at frame 1000 (the "Rain Speed" sum over the earlier frames is
// kept between renders), on a 1920x1080 8-bit frame: on one processor (arg
// 1) and on all of them (arg 0).  kiv_bench_opencv patternwipes puts it
// beside its time at frame 10.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/transitions/RainWipe.h"
#include "BenchHost.h"
#include "RainWipeFrame.h"

namespace RainWipeBench {

using kivbench::kHeight;
using kivbench::kWidth;
using kivbench::MakeFrame;

void BM_Wipe_Rain(benchmark::State& state) {
    RainWipeFilterNS::RainWipeFilter effect;
    EffectHarness harness(effect);
    SetUpRainWipeFrame(harness, int32_t(state.range(1)));
    PixWorld source = MakeFrame(), output(kWidth, kHeight);
    if (state.range(0) == 1) SetProcessorCountOverride(1);
    if (const int16_t status = harness.Render(source, output); status != 0) {
        SetProcessorCountOverride(0);
        state.SkipWithError("the render failed");
        return;
    }
    for (auto _ : state) {
        harness.Render(source, output);
        benchmark::ClobberMemory();
    }
    SetProcessorCountOverride(0);
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Wipe_Rain)
    ->ArgNames({"oneThread", "frame"})
    ->ArgsProduct({{1, 0}, {1000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace RainWipeBench
