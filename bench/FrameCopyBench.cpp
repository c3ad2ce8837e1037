// Baseline: a plain copy of a 1920x1080 BGRA 8-bit frame.  The band renderer's
// identity pass is measured against this.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

static void BM_PlainFrameCopy(benchmark::State& state) {
    const size_t bytes = size_t(1920) * 1080 * 4;
    std::vector<uint8_t> src(bytes, 0x5A), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_PlainFrameCopy)->Unit(benchmark::kMillisecond);
