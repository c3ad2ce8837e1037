// "KIV Glow" at "Glow Radius" 10 (its other parameters at their defaults) on
// a 1920x1080 frame at 16 bits, one thread (oneThread 1) and all threads of
// the shared pool (0).  The 8-bit entry is BM_StylizeGlowRadius10; this file
// is compiled at both depths and registers only at 16 bits:
//     kiv_bench --benchmark_filter='BM_(ComputePass|StylizeGlowRadius10|GlowRadius10Depth16)'
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BenchMemory.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/stylize/Glow.h"
#include "effects/stylize/GlowRenderer.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

KIV_BEGIN_DEPTH
namespace {

#if KIV_DEPTH == 16
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void BM_GlowRadius10Depth16(benchmark::State& state) {
    static GlowFilterNS::GlowFilter describes;
    FixedTestHost host(state.range(0) == 0);
    KeyFrame keyFrame(GlowFilterNS::kGlowFilterId, &host);
    keyFrame.SetValue(kivglow::kRadiusId, ParamFloatBits(10.0f));
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    // The 8-bit entry's picture on the 16-bit scale.
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = source.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x)
            row[x] = Pixel{FromChannel8(uint8_t(x * 7)), FromChannel8(uint8_t(y + x)), FromChannel8(uint8_t(x ^ y)),
                           Channel(kWhite)};
    }
    kivbench::TouchImage(output);
    for (auto _ : state) {
        GlowRenderer(&host, &keyFrame, &source, &output, nullptr).Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GlowRadius10Depth16)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
KIV_END_DEPTH
