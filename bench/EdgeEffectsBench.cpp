// The edge effects' renderers on a 1920x1080 BGRA 8-bit frame (an opaque
// disc on a transparent frame), at their defaults, on one thread and on all
// threads of the shared pool.  Compare with BM_PlainFrameCopy of the same
// run, and with OpenCV's nearest operation in kiv_bench_opencv ("edges"):
//     kiv_bench --benchmark_filter='PlainFrameCopy|EdgeEffect'
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchMemory.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/edges/BurnEdges.h"
#include "effects/edges/GradientBlur.h"
#include "effects/edges/PowerRamp.h"
#include "effects/edges/SpotBlur.h"
#include "effects/edges/SpotFeather.h"
#include "effects/edges/SpotFrame.h"
#include "effects/edges/SpotTurbulence.h"
#include "effects/edges/WiggleEdges.h"
#include "effects/edges/ZureZorovo.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "effects/edges/SparkleEdges.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace {

// The frame size is fixed once here and used by FillDisc's loops, the image allocations, the
// size-dependent parameters and the MP/s counters. FillDisc does not ask an image for its own
// size, so any image given to it must be at least this large.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Writes every pixel of the frame, so the image needs no clearing first. The pattern depends on
// the coordinates alone, which gives each benchmark the same input.
void FillDisc(PixWorld& world) {
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t dx = x - kWidth / 2, dy = y - kHeight / 2;
            // The test is strict and works on squared distances, so no root is needed: on the
            // centre row x = 561 to 1359 is inside and x = 560, exactly 400 away, is outside. The
            // largest sum, 960 * 960 + 540 * 540 = 1213200 at a corner, fits in 32 bits.
            const bool inside = dx * dx + dy * dy < 400 * 400;
            // The casts keep the low eight bits, so the colours repeat every 256 pixels: at the
            // centre (960, 540) the first three bytes are 192, 28 and 220. Outside the disc all
            // four bytes are zero, colour as well as alpha.
            row[x] = inside ? Pixel{uint8_t(x), uint8_t(y), uint8_t(x + y), 255} : Pixel{0, 0, 0, 0};
        }
    }
}

// The parameters are made once before the loop and are not timed. The renderer is built anew in
// each iteration, so its construction and destruction count towards the result along with Render.
void BM_EdgeEffectBurnEdges(benchmark::State& state) {
    FixedTestHost host(state.range(0) == 0);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillDisc(source);
    kivbench::TouchImage(output);
    const BurnEdgesFilterNS::BurnEdgesParams params = BurnEdgesFilterNS::BurnEdgesParams::Defaults(host, true);
    for (auto _ : state) {
        BurnEdgesFilterNS::BurnEdgesRenderer renderer(&host, nullptr, source, output, params);
        renderer.Render();
        // Makes the compiler treat memory as observed here, so the pixel writes of this iteration
        // cannot be dropped or moved past it.
        benchmark::ClobberMemory();
    }
    // The count is turned into a double first, so the product cannot overflow an integer. kIsRate
    // then divides by the elapsed time: one frame is 2.0736 megapixels, so 20 ms a frame shows as
    // about 103.7 MP/s.
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
// Registers two runs, one thread first and then all threads. Real time matters for the second: by
// default the library counts the CPU time of the calling thread, which would miss work done on
// pool threads.
BENCHMARK(BM_EdgeEffectBurnEdges)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeEffectSparkleEdges(benchmark::State& state) {
    FixedTestHost host(state.range(0) == 0);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillDisc(source);
    kivbench::TouchImage(output);
    SparkleEdgesFilterNS::SparkleEdgesParams params =
        SparkleEdgesFilterNS::SparkleEdgesParams::Defaults(host, kWidth, kHeight);
    // A fixed time set after Defaults makes every iteration render the same moment of the effect.
    params.time = 0.4f;
    for (auto _ : state) {
        SparkleEdgesFilterNS::SparkleEdgesRenderer renderer(&host, nullptr, source, output, params);
        renderer.Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EdgeEffectSparkleEdges)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeEffectPowerRamp(benchmark::State& state) {
    FixedTestHost host(state.range(0) == 0);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillDisc(source);
    kivbench::TouchImage(output);
    PowerRampFilterNS::PowerRampParams params(host);
    // The parameters are made in two steps: the constructor takes the host, then Derive works from
    // default values and the frame size. Both are done before the renderer receives them.
    params.Derive(PowerRampFilterNS::PowerRampValues(), kWidth, kHeight);
    for (auto _ : state) {
        PowerRampFilterNS::PowerRampRenderer renderer(&host, nullptr, source, output, params);
        renderer.Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EdgeEffectPowerRamp)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeEffectGradientBlur(benchmark::State& state) {
    FixedTestHost host(state.range(0) == 0);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillDisc(source);
    kivbench::TouchImage(output);
    GradientBlurFilterNS::GradientBlurParams params(host);
    params.Derive(GradientBlurFilterNS::GradientBlurValues(), kWidth, kHeight);
    for (auto _ : state) {
        // The renderer is a temporary that lives only for this statement, so setup, rendering and
        // destruction are all inside the timing.
        GradientBlurFilterNS::GradientBlurRenderer(&host, nullptr, source, output, params).Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EdgeEffectGradientBlur)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A renderer of the spot family at its effect's defaults: its parameters
// read from a key frame of the described defaults.
template <class Filter, class Params, class Renderer>
void SpotBench(benchmark::State& state, int32_t filterId) {
    FixedTestHost host(state.range(0) == 0);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillDisc(source);
    kivbench::TouchImage(output);
    // Keep this object ahead of the key frame with the same filter id. No value is set on the key
    // frame, so what Read takes from it are its defaults.
    const Filter described;
    KeyFrame defaults(filterId, &host);
    Params params(host);
    params.Read(defaults, kWidth, kHeight);
    for (auto _ : state) {
        Renderer(&host, nullptr, source, output, params).Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_EdgeEffectSpotBlur(benchmark::State& state) {
    using namespace SpotBlurFilterNS;
    // The id is an ordinary argument that the compiler cannot check against the three types, so
    // all four must name the same effect.
    SpotBench<SpotBlurFilter, SpotBlurParams, SpotBlurRenderer>(state, kSpotBlurFilterId);
}
BENCHMARK(BM_EdgeEffectSpotBlur)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeEffectSpotFeather(benchmark::State& state) {
    using namespace SpotFeatherFilterNS;
    SpotBench<SpotFeatherFilter, SpotFeatherParams, SpotFeatherRenderer>(state, kSpotFeatherFilterId);
}
BENCHMARK(BM_EdgeEffectSpotFeather)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeEffectSpotFrame(benchmark::State& state) {
    using namespace SpotFrameFilterNS;
    SpotBench<SpotFrameFilter, SpotFrameParams, SpotFrameRenderer>(state, kSpotFrameFilterId);
}
BENCHMARK(BM_EdgeEffectSpotFrame)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeEffectZureZorovo(benchmark::State& state) {
    using namespace ZureZorovoFilterNS;
    SpotBench<ZureZorovoFilter, ZureZorovoParams, ZureZorovoRenderer>(state, kZureZorovoFilterId);
}
BENCHMARK(BM_EdgeEffectZureZorovo)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Does not go through SpotBench because this Read takes a fourth argument and a time has to be set
// as well.
void BM_EdgeEffectWiggleEdges(benchmark::State& state) {
    using namespace WiggleEdgesFilterNS;
    FixedTestHost host(state.range(0) == 0);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillDisc(source);
    kivbench::TouchImage(output);
    const WiggleEdgesFilter described;
    KeyFrame defaults(kWiggleEdgesFilterId, &host);
    WiggleEdgesParams params(host);
    params.Read(defaults, kWidth, kHeight, false);
    // Set after Read, so 0.4 is what the renderer sees whatever Read stored.
    params.timeSec = 0.4f;
    for (auto _ : state) {
        WiggleEdgesRenderer(&host, nullptr, source, output, params).Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EdgeEffectWiggleEdges)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeEffectSpotTurbulence(benchmark::State& state) {
    using namespace SpotTurbulenceFilterNS;
    FixedTestHost host(state.range(0) == 0);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillDisc(source);
    kivbench::TouchImage(output);
    // No key frame is read here: the renderer gets the values the constructor leaves, with only
    // the time changed.
    SpotTurbulenceParams params(host);
    params.timeSec = 0.4f;
    for (auto _ : state) {
        SpotTurbulenceRenderer(&host, nullptr, source, output, params).Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EdgeEffectSpotTurbulence)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
