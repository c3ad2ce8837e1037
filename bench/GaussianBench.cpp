// The imaging library's Gaussian blur on a 1920x1080 BGRA 8-bit frame with
// varying alpha, sigma 2, 10 and 30, on one thread and on all threads of the
// shared pool.  Sigma 2 and 10 run as box sums; sigma 30 needs more than 50
// boxes and runs tap by tap.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "BenchMemory.h"
#include "XPlatform/Classes/PixWorld.h"
#include "imaging/convolution/Blurs.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// state.range(0): sigma; state.range(1): 1 = one thread, 0 = all threads.
void BM_LibraryGaussian(benchmark::State& state) {
    const auto sigma = float(state.range(0));
    const bool allThreads = state.range(1) == 0;
    FixedTestHost host(allThreads);
    PixWorld source(kWidth, kHeight), destination(kWidth, kHeight);
    std::mt19937 rng(1);
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = source.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t v = rng();
            row[x] = Pixel{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(128 + ((v >> 24) & 127))};
        }
    }
    kivbench::TouchImage(destination);
    GaussianBlur blur(&host, &source, &destination, sigma, sigma, 1, false, *source.GetBounds(), true);
    for (auto _ : state) {
        blur.Run();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibraryGaussian)
    ->ArgNames({"sigma", "oneThread"})
    ->ArgsProduct({{2, 10, 30}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
