// The pixel-world blurs on a 1920x1080 BGRA 8-bit frame, opaque (the opaque
// routines) and with varying alpha (the premultiplied ones): box and triangle
// of radius 10, on one thread and on all threads of the shared pool.  One
// blur object serves every frame, as in an effect that renders a sequence.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "BackEnd/Blur/PixWorldBlur.h"
#include "BackEnd/Blur/VariableBlur.h"
#include "BenchMemory.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void FillFrame(PixWorld& world, bool opaque) {
    std::mt19937 rng(1);
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t v = rng();
            row[x] = Pixel{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), opaque ? uint8_t(255) : uint8_t(128 + ((v >> 24) & 127))};
        }
    }
}

// state.range(0): 1 = one thread, 0 = all threads; state.range(1): 1 = an
// opaque frame (the opaque routines), 0 = varying alpha (premultiplied).
template <class Blur>
void BM_WorldBlur(benchmark::State& state) {
    const bool allThreads = state.range(0) == 0;
    FixedTestHost host(allThreads);  // frame values are not read by the blurs
    PixWorld source(kWidth, kHeight), destination(kWidth, kHeight);
    FillFrame(source, state.range(1) == 1);
    kivbench::TouchImage(destination);
    Blur blur(nullptr, &destination, &source, &host, kBlurAlphaAuto, true);
    if (allThreads && !blur.IsMultiProcess()) state.SkipWithError("no pool on this machine");
    for (auto _ : state) {
        blur.Blur(10.0f, 10.0f, true, false);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_WorldBlur, PixWorldBoxBlur)
    ->ArgNames({"oneThread", "opaque"})
    ->ArgsProduct({{1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_WorldBlur, PixWorldTriangleBlur)
    ->ArgNames({"oneThread", "opaque"})
    ->ArgsProduct({{1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// The variable-radius box blur's two halves on one thread: the table build,
// and the rows of a built table read at one radius (state.range(0), in
// pixels; 0 reads the two rows around each pixel, 30 rows 61 apart).
void BM_VariableBoxBuild(benchmark::State& state) {
    FixedTestHost host(false);
    PixWorld source(kWidth, kHeight);
    FillFrame(source, false);
    for (auto _ : state) {
        VariablePWBoxBlur blur(nullptr, source, 35, 35, false);
        blur.SetHost(&host);
        blur.Build();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VariableBoxBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VariableBoxRows(benchmark::State& state) {
    FixedTestHost host(false);
    PixWorld source(kWidth, kHeight);
    FillFrame(source, false);
    VariablePWBoxBlur blur(nullptr, source, 35, 35, false);
    blur.SetHost(&host);
    blur.Build();
    std::vector<int32_t> xs(kWidth), radii(kWidth, int32_t(state.range(0)) * 65536 + 20000);
    for (int32_t x = 0; x < kWidth; ++x) xs[size_t(x)] = x;
    std::vector<Pixel> row(kWidth);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) {
            blur.SampleRow(row.data(), y, xs.data(), radii.data(), radii.data(), kWidth);
            benchmark::DoNotOptimize(row.data());
        }
    }
}
BENCHMARK(BM_VariableBoxRows)->Arg(0)->Arg(15)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();
