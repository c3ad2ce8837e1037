// The dissolve mix's row kernel alone on one 1920-pixel row that stays in
// the cache (what the kernel computes, without the frame's memory traffic),
// on each kernel path: two opaque rows (the blend), and an opaque outgoing
// row over a reveal with alpha 128..255 (the general over on every pixel).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "effects/transitions/DissolveMixRow.h"
#include "platform/KernelPath.h"

namespace {

constexpr int32_t kWidth = 1920;

std::vector<Pixel> MakeRow(bool opaque, uint32_t seed) {
    std::vector<Pixel> row(kWidth);
    for (Pixel& p : row) {
        seed = seed * 1664525u + 1013904223u;
        p = Pixel{uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24),
                  opaque ? uint8_t(255) : uint8_t(128 + ((seed >> 4) & 127))};
    }
    return row;
}

// state.range(0): the kernel path; state.range(1): 1 = the reveal has alpha.
void BM_FadeOverRow(benchmark::State& state) {
    const auto path = kivsimd::KernelPath(state.range(0));
    if (!kivsimd::KernelPathAvailable(path)) {
        state.SkipWithError("kernel path not available");
        return;
    }
    const std::vector<Pixel> in = MakeRow(true, 12345), under = MakeRow(state.range(1) == 0, 777);
    std::vector<Pixel> out(kWidth);
    for (auto _ : state) {
        kivtrans::FadeOverRowOn(path, in.data(), under.data(), out.data(), kWidth, 128);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(kWidth) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FadeOverRow)->ArgNames({"path", "alpha"})->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace
