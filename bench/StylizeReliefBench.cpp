// The height-field and stroke stylize effects' renderers on a 1920x1080
// BGRA 8-bit frame at their defaults, on one thread and on all threads of
// the shared pool.  Compare with BM_PlainFrameCopy of the same run, and with
// kiv_bench_opencv relief (cv::filter2D, cv::remap):
//     kiv_bench --benchmark_filter='PlainFrameCopy|Relief'
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BenchMemory.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/stylize/Emboss.h"
#include "effects/stylize/ThreeDRelief.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void FillReliefPicture(PixWorld& world) {
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) row[x] = Pixel{uint8_t(x * 7), uint8_t(y + x), uint8_t(x ^ y), 255};
    }
}

template <class Effect, class Renderer>
void RunReliefRenderer(benchmark::State& state, int32_t filterId) {
    static Effect describes;
    FixedTestHost host(state.range(0) == 0);
    KeyFrame keyFrame(filterId, &host);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillReliefPicture(source);
    kivbench::TouchImage(output);
    for (auto _ : state) {
        Renderer renderer(&host, &keyFrame, &source, &output, nullptr);
        renderer.Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_ReliefEmboss(benchmark::State& state) {
    RunReliefRenderer<EmbossFilterNS::EmbossFilter, EmbossFilterNS::EmbossRenderer>(state,
                                                                                    EmbossFilterNS::kEmbossFilterId);
}
BENCHMARK(BM_ReliefEmboss)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReliefThreeD(benchmark::State& state) {
    RunReliefRenderer<ThreeDReliefFilterNS::ThreeDReliefFilter, ThreeDReliefFilterNS::ThreeDReliefRenderer>(
        state, ThreeDReliefFilterNS::kThreeDReliefFilterId);
}
BENCHMARK(BM_ReliefThreeD)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
