// The 8-bit colour-map row (each colour byte through a table of 256, alpha
// kept), as the glow's blur reads its source and writes its result through
// its tables, on one 1920-pixel row that stays in cache, on every kernel
// path this processor has:
//     kiv_bench --benchmark_filter='ColourMap8Row'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "BackEnd/Blur/ColourMap8.h"

namespace {

using kivsimd::KernelPath;

constexpr int32_t kWidth = 1920;

void BM_ColourMap8Row(benchmark::State& state) {
    const KernelPath path = KernelPath(state.range(0));
    if (!kivsimd::KernelPathAvailable(path)) {
        state.SkipWithError("kernel path not available");
        return;
    }
    std::mt19937 rng(3);
    uint8_t map[256];
    for (uint8_t& v : map) v = uint8_t(rng());
    std::vector<Pixel32> in(kWidth), out(kWidth);
    for (Pixel32& p : in) p = Pixel32{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};
    const blur::MapColours8Fn form = blur::MapColours8For(path);
    for (auto _ : state) {
        form(map, in.data(), out.data(), kWidth);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(kivsimd::KernelPathName(path));
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth);
}
BENCHMARK(BM_ColourMap8Row)->DenseRange(0, kivsimd::kKernelPathCount - 1)->ArgName("path");

}  // namespace
