// The dissolve mix's row kernel alone on one 1920-pixel row that stays in
// the cache (what the kernel computes, without the frame's memory traffic),
// on each kernel path: two opaque rows (the blend), and an opaque outgoing
// row over a reveal with alpha 128..255 (the general over on every pixel);
// the same for the compositor's over row; and the threshold dissolves' row
// (both rows through the grey ramp, then laid over) beside the threshold
// pass's own row, on the same rows.
// And the whole mix of two 1080p frames at 50 %, "Normal" and a blend mode
// ("Hard Light", through the apply-mode compositor) on frames of ramps: one
// band, or the pool
// (the compositor's passes thread as the pool does: KIV_THREADS).
// And the threshold dissolves' pass at 50 % (both layers thresholded at the
// effects' defaults and mixed by rows), grey or three-channel, over an
// opaque or a half-transparent incoming frame, with the ramps on the mix's
// lanes or through rows written out first.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchHost.h"
#include "effects/color/ThresholdPass.h"
#include "effects/transitions/DissolveMixRow.h"
#include "effects/transitions/TransitionFrame.h"
#include "imaging/world/ChannelMixer.h"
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

// The ramp the threshold rows are timed with: softness 0.2, clamped.
ThresholdTables SoftRampTables(int32_t mode) {
    ThresholdSettings settings;
    settings.mode = mode;
    settings.softness = 0.2f;
    settings.clampSoftness = true;
    ThresholdTables tables;
    BuildThresholdTables(tables, settings);
    return tables;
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

// The threshold dissolves' row alone (both rows through the grey ramp of
// luminance at softness 0.2, then laid over) on rows that stay in the
// cache, on each kernel path; state.range(1): 0 = both rows opaque, 1 = the
// reveal with alpha, 2 = both with alpha.
void BM_ThresholdFadeOverRow(benchmark::State& state) {
    const auto path = kivsimd::KernelPath(state.range(0));
    if (!kivsimd::KernelPathAvailable(path) || !kivtrans::HasThresholdFadeOverRow(path)) {
        state.SkipWithError("no threshold row on this path");
        return;
    }
    const std::vector<Pixel> in = MakeRow(state.range(1) != 2, 12345), under = MakeRow(state.range(1) == 0, 777);
    std::vector<Pixel> out(kWidth);
    const ThresholdTables tables = SoftRampTables(kThresholdLuminance);
    const ThresholdRows rows(tables, path);
    ThresholdLanePlan plan;
    if (!rows.GetLanePlan(plan)) {
        state.SkipWithError("the ramp has no lane plan");
        return;
    }
    for (auto _ : state) {
        kivtrans::ThresholdFadeOverRowOn(path, &plan, &plan, in.data(), under.data(), out.data(), kWidth, 128);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(kWidth) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThresholdFadeOverRow)->ArgNames({"path", "alpha"})->ArgsProduct({{1, 2}, {0, 1, 2}});

// The threshold pass's row alone on the same row (grey ramp, softness 0.2).
void BM_ThresholdRampRow(benchmark::State& state) {
    const auto path = kivsimd::KernelPath(state.range(0));
    if (!kivsimd::KernelPathAvailable(path)) {
        state.SkipWithError("kernel path not available");
        return;
    }
    const std::vector<Pixel> in = MakeRow(true, 12345);
    std::vector<Pixel> out(kWidth);
    const ThresholdTables tables = SoftRampTables(kThresholdLuminance);
    const ThresholdRows rows(tables, path);
    for (auto _ : state) {
        rows(in.data(), out.data(), kWidth);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(kWidth) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThresholdRampRow)->ArgNames({"path"})->Arg(0)->Arg(1)->Arg(2);

// The compositor's over row (no levels curve, full amount) on the same kind
// of rows: the layer and the applied row with alpha 128..255, the front
// opaque (range(1) = 0) or with alpha (1: both overs and the divisions on
// most pixels).
void BM_MixOverRow(benchmark::State& state) {
    const auto path = kivsimd::KernelPath(state.range(0));
    if (!kivsimd::KernelPathAvailable(path)) {
        state.SkipWithError("kernel path not available");
        return;
    }
    const std::vector<Pixel> front = MakeRow(state.range(1) == 0, 4321), layer = MakeRow(false, 99),
                             applied = MakeRow(false, 555);
    std::vector<Pixel> out(kWidth);
    for (auto _ : state) {
        MixOverRowOn(path, front.data(), layer.data(), applied.data(), out.data(), kWidth, 256);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(kWidth) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixOverRow)->ArgNames({"path", "alpha"})->ArgsProduct({{0, 1}, {0, 1}});

// A frame of smooth ramps, as a picture is (a noise frame would time the
// blend modes' branches at their worst); the incoming one with alpha
// 128..255.
PixWorld RampFrame(bool opaque) {
    PixWorld w(kivbench::kWidth, kivbench::kHeight);
    for (int32_t y = 0; y < kivbench::kHeight; ++y) {
        Pixel* row = w.GetRow(y).row;
        for (int32_t x = 0; x < kivbench::kWidth; ++x)
            row[x] = Pixel{uint8_t(x / 8), uint8_t(y / 5), uint8_t((x + y) / 12),
                           opaque ? uint8_t(255) : uint8_t(128 + ((x + 2 * y) / 24) % 128)};
    }
    return w;
}

// state.range(0): the raw "Dissolve Apply Mode"; state.range(1): 1 = one band.
void BM_MixDissolveFrame(benchmark::State& state) {
    kivbench::BenchHost host(state.range(1) != 1);
    const PixWorld outgoing = RampFrame(true), incoming = RampFrame(false);
    PixWorld output(kivbench::kWidth, kivbench::kHeight);
    kivtrans::MixDissolveSettings settings;
    settings.applyMode = int32_t(state.range(0));
    for (auto _ : state) {
        kivtrans::MixDissolve(&host, outgoing, &incoming, output, 0.5f, settings);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MixDissolveFrame)
    ->ArgNames({"mode", "oneBand"})
    ->ArgsProduct({{0, 16}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// state.range(0): 1 = three-channel mode; state.range(1): 1 = the incoming
// frame has alpha; state.range(2): 1 = the ramps on the mix's lanes;
// state.range(3): 1 = one band.
void BM_ThresholdDissolveRows(benchmark::State& state) {
    kivbench::BenchHost host(state.range(3) != 1);
    const PixWorld outgoing = RampFrame(true), incoming = RampFrame(state.range(1) != 1);
    PixWorld output(kivbench::kWidth, kivbench::kHeight);
    const ThresholdTables tables = SoftRampTables(state.range(0) == 1 ? kThresholdRGBChannels : kThresholdLuminance);
    const ThresholdRows rows(tables);
    const kivtrans::LayerRowFilter filter = [&rows](const Pixel* in, Pixel* out, int32_t width) {
        rows(in, out, width);
    };
    ThresholdLanePlan plan;
    const ThresholdLanePlan* lanes = state.range(2) == 1 && rows.GetLanePlan(plan) ? &plan : nullptr;
    for (auto _ : state) {
        kivtrans::MixFilteredRows(&host, {&outgoing, &filter, -1, lanes}, {&incoming, &filter, -1, lanes}, output,
                                  0.5f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThresholdDissolveRows)
    ->ArgNames({"rgb", "alpha", "lanes", "oneBand"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
