// The image effects' renderers on a 1920x1080 8-bit BGRA frame at their
// defaults (Median and MinMax at their smallest working windows, since their
// defaults copy), on one band and on the default split over the shared pool.
// Compare with BM_PlainFrameCopy of the same run:
//     kiv_bench --benchmark_filter='PlainFrameCopy|ImageEffect'
// OpenCV's nearest operations stand beside them in kiv_bench_opencv image.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/image/Composite.h"
#include "effects/image/MedianRenderer.h"
#include "effects/image/MinMaxRenderer.h"
#include "effects/image/NoiseRenderer.h"

#include "BenchHost.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

PixWorld Frame() {
    PixWorld w(kWidth, kHeight);
    uint32_t v = 7;
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = w.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) {
            v = v * 1664525u + 1013904223u;
            row[x] = Pixel{uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24), 255};
        }
    }
    return w;
}

template <class Fn>
void Run(benchmark::State& state, Fn fn) {
    const int32_t bands = state.range(0) == 1 ? 1 : 0;
    const PixWorld source = Frame();
    PixWorld output(kWidth, kHeight);
    for (auto _ : state) {
        fn(source, output, bands);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_ImageEffectChannelNoise(benchmark::State& state) {
    Run(state, [](const PixWorld& s, PixWorld& o, int32_t bands) {
        kivnoise::KIVNoiseParams p;  // the defaults: every amount 0
        kivnoise::KIVNoiseRenderer(nullptr, s, o, p, bands).Render();
    });
}

void BM_ImageEffectNoise(benchmark::State& state) {
    Run(state, [](const PixWorld& s, PixWorld& o, int32_t bands) {
        kivnoise::KIVNoiseParams p;
        p.singleAmount = 1;
        kivnoise::KIVNoiseRenderer(nullptr, s, o, p, bands).Render();
    });
}

void BM_ImageEffectNoiseHLS(benchmark::State& state) {
    Run(state, [](const PixWorld& s, PixWorld& o, int32_t bands) {
        kivnoise::KIVNoiseParams p;
        p.singleAmount = 1;
        p.red = 0.5f;
        p.channels = kivnoise::kItemHLS;
        kivnoise::KIVNoiseRenderer(nullptr, s, o, p, bands).Render();
    });
}

void BM_ImageEffectMedian3x3(benchmark::State& state) {
    Run(state, [](const PixWorld& s, PixWorld& o, int32_t bands) {
        const kivmedian::MedianSettings m = kivmedian::MedianWindow(1.0f, 0.0f, true, 1.0f, 1.0f, kWidth, kHeight);
        kivmedian::MedianRenderer(nullptr, s, o, m, nullptr, bands).Render();
    });
}

// "Maximum" over the window of a radius, smoothed or not; the host refuses
// the pool in the one-band row (the smoothed form's row passes take no band
// count).
void MinMaxBench(benchmark::State& state, float radius, bool smoother) {
    kivbench::BenchHost host(state.range(0) != 1);
    Run(state, [radius, smoother, &host](const PixWorld& s, PixWorld& o, int32_t bands) {
        kivminmax::MinMaxSettings m;
        m.horizontal = kivminmax::SetUpWindow(radius, kWidth, smoother);
        m.vertical = kivminmax::SetUpWindow(radius, kHeight, smoother);
        kivminmax::MinMaxRenderer(&host, s, o, m, bands).Render();
    });
}
void BM_ImageEffectMinMax3x3(benchmark::State& state) { MinMaxBench(state, 1.0f, false); }
// Radius 2.5 with "Enable Smoother Interpolation": windows of 5 and 7
// blended after each direction (the separate row and column passes).
void BM_ImageEffectMinMaxSmooth2_5(benchmark::State& state) { MinMaxBench(state, 2.5f, true); }

// The frame copied row by row on the pool (a host that refuses it in the
// one-band row): the memory traffic every image effect has at least.
void BM_ImageEffectPooledCopy(benchmark::State& state) {
    kivbench::BenchHost host(state.range(0) != 1);
    Run(state, [&host](const PixWorld& s, PixWorld& o, int32_t) { kivcolor::CopyFrame(&host, s, o); });
}

// Composite at its defaults ("Behind" at full opacity, no mix layer: the
// source over itself) through the compositor the effect hands it to, in one
// band or the default split.
void BM_ImageEffectComposite(benchmark::State& state) {
    Run(state, [](const PixWorld& s, PixWorld& o, int32_t bands) {
        using namespace KIVCompositeFilterNS;
        PixWorld& source = const_cast<PixWorld&>(s);
        ApplyModeCompositor compositor(source, source, o, CompositeOptions(kTransferBehind, 255.0f, false));
        compositor.SetBands(nullptr, bands);
        compositor.Render(nullptr);
    });
}

#define IMAGE_BENCH(name) \
    BENCHMARK(name)->ArgName("oneBand")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()
IMAGE_BENCH(BM_ImageEffectPooledCopy);
IMAGE_BENCH(BM_ImageEffectChannelNoise);
IMAGE_BENCH(BM_ImageEffectNoise);
IMAGE_BENCH(BM_ImageEffectNoiseHLS);
IMAGE_BENCH(BM_ImageEffectMedian3x3);
IMAGE_BENCH(BM_ImageEffectMinMax3x3);
IMAGE_BENCH(BM_ImageEffectMinMaxSmooth2_5);
IMAGE_BENCH(BM_ImageEffectComposite);

}  // namespace
