// The 16-bit-sum row kernels of the 8-bit blurs on one 1920-pixel row that
// stays in cache, on every kernel path this processor has: the triangle
// along a row (radius 3 with fractional parts, as Blur "Gaussian" 5 uses
// it), the triangle's step down the rows, the opaque output stage, and the
// premultiplied passes' two ends (the premultiply of the bytes and the
// output of soft pixels).
//     kiv_bench --benchmark_filter='BlurWords'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "BackEnd/Blur/BlurPremul8.h"
#include "BackEnd/Blur/BlurWords8.h"

namespace {

using kivsimd::KernelPath;

// Each benchmark follows one plan: read the kernel path from its argument, give up if the
// processor lacks that path, fetch the path's kernels, prepare repeatable input, then call a
// single kernel per iteration. Setup stays outside the timed loop, so only the kernel call and the
// memory barriers are measured. An iteration handles kWidth pixels, which is what the
// items-per-second figure counts. Paths supplies the arguments at registration, so a benchmark is
// listed once for each path, with the path's name as its label.
constexpr int32_t kWidth = 1920;
constexpr int32_t kRadius = 3;
constexpr int64_t kFraction = 361759190;  // 0.337 in 2.30

// Callers pass fixed seeds, so every run and every kernel path gets the same bytes and their times
// can be compared.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(rng());
    return v;
}

// This only marks the benchmark as skipped. The caller must return when it gets true, before it
// asks for the kernels of a path the processor cannot run.
bool SkipUnavailable(benchmark::State& state, KernelPath path) {
    if (kivsimd::KernelPathAvailable(path)) return false;
    state.SkipWithError("kernel path not available");
    return true;
}

void BM_BlurWordsTentRow(benchmark::State& state) {
    const KernelPath path = KernelPath(state.range(0));
    if (SkipUnavailable(state, path)) return;
    const blur::WordKernels& k = blur::WordKernelsFor(path);
    // The row carries kRadius extra pixels at both ends, 1926 pixels or 7704 bytes in all. The
    // kernel is handed the address of pixel 3 (byte 12), so a window of radius 3 can reach past
    // either end of the 1920 pixels and stay inside the buffer.
    const std::vector<uint8_t> row = RandomBytes(size_t(kWidth + 2 * kRadius) * 4, 5);
    std::vector<uint16_t> sum(size_t(kWidth) * 4), parts(size_t(kWidth + 2 * kRadius) * 8);
    for (auto _ : state) {
        k.tentRow(sum.data(), parts.data(), row.data() + 4 * kRadius, kWidth, kRadius, kFraction);
        benchmark::DoNotOptimize(sum.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(kivsimd::KernelPathName(path));
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth);
}

void BM_BlurWordsTentStep(benchmark::State& state) {
    const KernelPath path = KernelPath(state.range(0));
    if (SkipUnavailable(state, path)) return;
    const blur::WordKernels& k = blur::WordKernelsFor(path);
    const size_t m = size_t(kWidth) * 4;
    const std::vector<uint8_t> e = RandomBytes(m, 6), c = RandomBytes(m, 7), l = RandomBytes(m, 8);
    // These rows start at zero and are not reset between iterations, so a call finds in them
    // whatever the calls before it wrote.
    std::vector<uint16_t> sum(m), right(m), left(m), parts(m);
    for (auto _ : state) {
        k.tentStep(sum.data(), right.data(), left.data(), parts.data(), e.data(), c.data(), l.data(), kWidth,
                   kFraction);
        benchmark::ClobberMemory();
    }
    state.SetLabel(kivsimd::KernelPathName(path));
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth);
}

void BM_BlurWordsOut(benchmark::State& state) {
    const KernelPath path = KernelPath(state.range(0));
    if (SkipUnavailable(state, path)) return;
    const blur::WordKernels& k = blur::WordKernelsFor(path);
    std::vector<uint16_t> sum(size_t(kWidth) * 4);
    std::mt19937 rng(9);
    // Sums run from 0 to 4079, just under 255 * 16. As a 2.30 factor, the N below is about 1 /
    // 16.24, which takes 4079 to about 251, so results stay within a byte.
    for (uint16_t& s : sum) s = uint16_t(rng() % 4080u);
    std::vector<uint8_t> out(size_t(kWidth) * 4);
    const int64_t N = 66124213;  // about 1 / (255 * 16.2) in 2.30
    for (auto _ : state) {
        k.out(sum.data(), out.data(), kWidth, N);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(kivsimd::KernelPathName(path));
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth);
}

void BM_BlurPremulBytes(benchmark::State& state) {
    const KernelPath path = KernelPath(state.range(0));
    if (SkipUnavailable(state, path)) return;
    const blur::PremulKernels& k = blur::PremulKernelsFor(path);
    const std::vector<uint8_t> row = RandomBytes(size_t(kWidth) * 4, 10);
    std::vector<uint8_t> out(size_t(kWidth) * 4);
    for (auto _ : state) {
        k.bytes(out.data(), row.data(), kWidth);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(kivsimd::KernelPathName(path));
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth);
}

// Soft pixels (alpha 128 to 255) through the triangle's window of weight 16,
// with the blur's own factors: every pixel the split form's general way.
void BM_BlurPremulOutWords(benchmark::State& state) {
    const KernelPath path = KernelPath(state.range(0));
    if (SkipUnavailable(state, path)) return;
    const blur::PremulKernels& k = blur::PremulKernelsFor(path);
    constexpr int64_t kWeight = 16, D = 255 * kWeight;
    // The rounded quotient 255 / D in 2.30. With D = 4080 it is 67108864, exactly 1/16, so a sum
    // of weight 16 comes back to byte range.
    const int64_t N = (D / 2 + (int64_t(255) << 30)) / D;
    std::vector<int64_t> mul(256);
    // Entry a holds N times 255 / a, the factor that undoes the premultiply and the window's
    // weight together. The loop starts at 1 to avoid dividing by zero, and entry 0 keeps the
    // vector's zero. For a = 128, q is 130560 (1.992 in 16.16) and the entry is 133693440.
    for (int64_t a = 1; a < 255; ++a) {
        const int64_t q = (a / 2 + (int64_t(255) << 16)) / a;
        const int64_t g = (q * ((N + (int64_t(1) << 13)) >> 14) + (int64_t(1) << 15)) >> 16;
        // g is the same factor with 16 fractional bits. Once it exceeds 1.0 (65536) the entry
        // keeps only those bits, shifted back to 2.30. Here that happens for a up to 15: a = 15
        // gives g = 69632, while a = 16 gives 65280 and takes the finer product.
        mul[size_t(a)] = g > 65536 ? g << 14 : (N * q + (int64_t(1) << 15)) >> 16;
    }
    mul[255] = N;
    const auto table = std::make_unique<blur::PremulWordTable>(N, mul.data());
    std::vector<uint16_t> sum(size_t(kWidth) * 4);
    std::mt19937 rng(11);
    for (int32_t x = 0; x < kWidth; ++x) {
        // Alpha sums lie from 2048 to 4079, which is 128 to just under 255 after division by 16.
        const uint32_t a = 128 * kWeight + rng() % (127 * kWeight);
        // The modulus a + 1 keeps a colour sum from exceeding its alpha sum, as premultiplied
        // pixels require.
        for (int c = 0; c < 3; ++c) sum[size_t(4 * x + c)] = uint16_t(rng() % (a + 1));
        sum[size_t(4 * x + 3)] = uint16_t(a);
    }
    std::vector<uint8_t> out(size_t(kWidth) * 4);
    for (auto _ : state) {
        k.outWords(sum.data(), out.data(), kWidth, *table);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(kivsimd::KernelPathName(path));
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth);
}

// Registers all path numbers without asking the processor; a path it lacks is skipped when the
// benchmark runs.
void Paths(benchmark::internal::Benchmark* b) {
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) b->Arg(path);
}

BENCHMARK(BM_BlurWordsTentRow)->Apply(Paths)->ArgName("path");
BENCHMARK(BM_BlurWordsTentStep)->Apply(Paths)->ArgName("path");
BENCHMARK(BM_BlurWordsOut)->Apply(Paths)->ArgName("path");
BENCHMARK(BM_BlurPremulBytes)->Apply(Paths)->ArgName("path");
BENCHMARK(BM_BlurPremulOutWords)->Apply(Paths)->ArgName("path");

}  // namespace
