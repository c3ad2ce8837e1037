// The invert pass alone on a 1920x1080 8-bit frame, for the plain "RGB" item
// and the "YIQ" item (a float conversion per pixel), on one band and on the
// default band split over the shared pool.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BackEnd/Renderers/RendererBases.h"
#include "BenchMemory.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/Invert.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

PixWorld MakeFrame() {
    PixWorld w(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = w.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x)
            row[x] = Pixel{uint8_t(x), uint8_t(y), uint8_t(x + y), uint8_t(255 - (x & 63))};
    }
    return w;
}

// state.range(0): the channel item; state.range(1): 1 = one band, 0 = all threads.
void BM_InvertPass(benchmark::State& state) {
    int32_t item = int32_t(state.range(0));
    const bool oneBand = state.range(1) == 1;
    PixWorld source = MakeFrame();
    PixWorld output(kWidth, kHeight);
    kivbench::TouchImage(output);
    GenericXYProcess process(nullptr, nullptr, &output, false, oneBand ? 1 : 0);
    KIVInvertFilterNS::InvertPass pass(nullptr, &source, &output, &item);
    for (auto _ : state) {
        process.Process(&pass, kXYRows);
        benchmark::ClobberMemory();
    }
    state.counters["bands"] = process.GetBandCount();
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InvertPass)
    ->ArgNames({"item", "oneBand"})
    ->Args({KIVInvertFilterNS::kInvertRGB, 1})
    ->Args({KIVInvertFilterNS::kInvertRGB, 0})
    ->Args({KIVInvertFilterNS::kInvertYIQ, 1})
    ->Args({KIVInvertFilterNS::kInvertYIQ, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
