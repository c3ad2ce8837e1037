// The blur effects' renderers on a 1920x1080 BGRA 8-bit frame with varying
// alpha, on one thread and on all threads of the shared pool:
//   Blur "Gaussian" amount 10 and 50 (two triangle passes each),
//   Directional Blur length 50, Zoom Blur 50 (high quality: bilinear taps),
//   Unsharp Mask radius 5 (amount 100).
// Compare with BM_PlainFrameCopy of the same run, and with OpenCV's
// GaussianBlur in kiv_bench_opencv:
//     kiv_bench --benchmark_filter='PlainFrameCopy|BlurEffect'
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>

#include "BenchMemory.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/blur/BlurEffectSupport.h"
#include "effects/blur/DirectionalBlur.h"
#include "effects/blur/TapCascade.h"
#include "effects/blur/UnsharpMask.h"
#include "effects/blur/ZoomBlur.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Alpha 128 to 255 everywhere (kind 0), opaque (1), or alpha in places (2):
// clear above row 270, soft (128 to 255) in rows 540 to 599, opaque
// elsewhere.
void FillFrame(PixWorld& world, int kind = 0) {
    std::mt19937 rng(3);
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = world.GetRow(y).row;
        const bool soft = kind == 0 || (kind == 2 && y >= 540 && y < 600);
        const bool clear = kind == 2 && y < 270;
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t v = rng();
            const uint8_t a = clear ? 0 : soft ? uint8_t(128 + ((v >> 24) & 127)) : 255;
            row[x] = Pixel{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), a};
        }
    }
}

// One frame: (host, source, scratch copy of the source, output).
using Frame = std::function<void(Host*, const PixWorld&, PixWorld&, PixWorld&)>;

void RunFrames(benchmark::State& state, const Frame& frame, int kind = 0) {
    const bool allThreads = state.range(0) == 0;
    FixedTestHost host(allThreads);
    PixWorld source(kWidth, kHeight), scratch(kWidth, kHeight), output(kWidth, kHeight);
    FillFrame(source, kind);
    kivbench::TouchImage(scratch);
    kivbench::TouchImage(output);
    for (auto _ : state) {
        frame(&host, source, scratch, output);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}

// Premultiplied (alpha 128 to 255: opaque 0), opaque (1) frames, or frames
// with alpha in places (2).
void BM_BlurEffectGaussian(benchmark::State& state) {
    const float amount = float(state.range(1));
    RunFrames(
        state,
        [amount](Host* host, const PixWorld& source, PixWorld&, PixWorld& output) {
            kivblur::BlurWorldByType(kivblur::kBlurGaussian, host, nullptr, const_cast<PixWorld&>(source), output,
                                     amount, amount, true);
        },
        int(state.range(2)));
}
BENCHMARK(BM_BlurEffectGaussian)
    ->ArgNames({"oneThread", "amount", "opaque"})
    ->ArgsProduct({{1, 0}, {5, 10, 50}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BlurEffectDirectional(benchmark::State& state) {
    RunFrames(state, [](Host* host, const PixWorld& source, PixWorld& scratch, PixWorld& output) {
        using namespace DirectionalBlurFilterNS;
        DirectionalBlurInputs in;
        in.directionDegrees = 30.0f;
        in.length = 50.0f;
        DirectionalBlurParams params;
        // The cascade's second buffer is a copy of the source, as the effect makes it.
        DirectionalBlurRenderer(host, in, params).Render(source, scratch, output);
    });
}
BENCHMARK(BM_BlurEffectDirectional)->ArgNames({"oneThread"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Alpha 128 to 255, or opaque.
void BM_BlurEffectZoom(benchmark::State& state) {
    RunFrames(
        state,
        [](Host* host, const PixWorld& source, PixWorld& scratch, PixWorld& output) {
            using namespace ZoomBlurFilterNS;
            ZoomBlurInputs in;
            in.zoom = 50.0f;
            ZoomBlurParams params;
            ZoomBlurRenderer(host, in, params).Render(source, scratch, output, true, false, 1.0f);
        },
        state.range(1) != 0 ? 1 : 0);
}
BENCHMARK(BM_BlurEffectZoom)
    ->ArgNames({"oneThread", "opaque"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BlurEffectUnsharp(benchmark::State& state) {
    RunFrames(state, [](Host* host, const PixWorld& source, PixWorld&, PixWorld& output) {
        using namespace KIVUnsharpMaskFilterNS;
        UnsharpMaskParams params = MakeUnsharpParams(kUnsharpRGB, 5.0f, 5.0f, 100.0f, 0.0f);
        UnsharpMaskRenderer(host, const_cast<PixWorld&>(source), output, params).Render();
    });
}
BENCHMARK(BM_BlurEffectUnsharp)->ArgNames({"oneThread"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// Blur "Gaussian" 5's two blurs at once on all threads, each iteration both
// ways in turn: with nothing to finish (the final rows written around the
// cache) and with a finishing function that does nothing (the final rows
// through the cache), so the two stand side by side on the same frames and
// the same load.  Counters: each way's mean milliseconds.
void BM_GaussianTwoBlursFinalRows(benchmark::State& state) {
    FixedTestHost host(true);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillFrame(source, int(state.range(0)));
    kivbench::TouchImage(output);
    const auto nothing = [](int32_t, int32_t, int32_t) {};
    const RowSpanFunction finisher = RowSpanFunction::Of(nothing);
    double around = 0.0, through = 0.0;
    int64_t n = 0;
    const auto once = [&](bool finish) {
        const auto start = std::chrono::steady_clock::now();
        if (finish)
            kivblur::BlurWorldByTypeThenFinishRows(kivblur::kBlurGaussian, &host, nullptr, source, output, 5.0f, 5.0f,
                                                   finisher);
        else
            kivblur::BlurWorldByType(kivblur::kBlurGaussian, &host, nullptr, source, output, 5.0f, 5.0f, true);
        benchmark::ClobberMemory();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        const bool first = (n & 1) != 0;
        const double a = once(first), b = once(!first);
        (first ? through : around) += a;
        (first ? around : through) += b;
        ++n;
    }
    state.counters["around_ms"] = around / double(n);
    state.counters["through_ms"] = through / double(n);
}
BENCHMARK(BM_GaussianTwoBlursFinalRows)->ArgName("opaque")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
