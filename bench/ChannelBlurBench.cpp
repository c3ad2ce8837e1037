// The channel blur engine on one 1920x1080 plane: box and triangle of
// radius 10 on byte planes (fixed point) and float planes, on one thread and
// on all threads of the shared pool.  One plane is blurred in place frame
// after frame, as the Channel Blur effect does with each channel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "BackEnd/Blur/ChannelBlur.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// state.range(0): 1 = one thread, 0 = all threads; state.range(1): 1 = the
// transposing road (two passes of rows written into columns, as BlurPass
// does) for comparison, 0 = Blur.
template <class Blur, class T>
void BM_ChannelBlur(benchmark::State& state) {
    const bool allThreads = state.range(0) == 0, transposing = state.range(1) == 1;
    FixedTestHost host(allThreads);
    ChannelBuffer<T> plane(kWidth, kHeight), across(kHeight, kWidth);
    std::mt19937 rng(1);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            if constexpr (std::is_same_v<T, float>) plane.GetRow(y)[x] = float(rng() & 255) / 255.0f;
            else plane.GetRow(y)[x] = T(rng() & 255);
        }
    for (auto _ : state) {
        Blur blur(&plane, &plane, nullptr, &host, kChannelBlurMirror);
        if (allThreads && !blur.IsMultiProcessing()) state.SkipWithError("no pool on this machine");
        if (transposing) {
            blur.BlurPass(across, plane, 10.0f);
            blur.BlurPass(plane, across, 10.0f);
        } else {
            blur.Blur(10.0f, 10.0f);
        }
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_ChannelBlur, ChannelBoxBlur<unsigned char>, unsigned char)
    ->ArgNames({"oneThread", "transposing"})->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ChannelBlur, ChannelTriangleBlur<unsigned char>, unsigned char)
    ->ArgNames({"oneThread", "transposing"})->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ChannelBlur, ChannelBoxBlur<float>, float)
    ->ArgNames({"oneThread", "transposing"})->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ChannelBlur, ChannelTriangleBlur<float>, float)
    ->ArgNames({"oneThread", "transposing"})->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
