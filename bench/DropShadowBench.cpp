// The drop shadow of the host's Drop Shadow pass on a 1920x1080 BGRA 8-bit
// frame: an opaque 1440x810 picture centred on a transparent frame, shadow
// distance 20 at 45 degrees, strength 60, softness 20 (a blur of about 40
// pixels), on one thread and on all threads of the shared pool.  The frame
// is cleared before each render, as the pass does.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BenchMemory.h"
#include "XPlatform/Classes/PixWorld.h"
#include "imaging/dve/DropShadow.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// state.range(0): softness; state.range(1): 1 = one thread, 0 = all threads.
void BM_DropShadow(benchmark::State& state) {
    const bool allThreads = state.range(1) == 0;
    FixedTestHost host(allThreads);
    PixWorld source(kWidth, kHeight), destination(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = source.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool inside = x >= 240 && x < 1680 && y >= 135 && y < 945;
            row[x] = inside ? Pixel{uint8_t(x), uint8_t(y), 200, 255} : Pixel{0, 0, 0, 0};
        }
    }
    kivbench::TouchImage(destination);
    KeyFrame keyFrame(7, &host);
    keyFrame.SetFloat(kShadowDistance, 20.0f);
    keyFrame.SetFloat(kShadowAngle, 45.0f);
    keyFrame.SetFloat(kShadowStrength, 60.0f);
    keyFrame.SetFloat(kShadowSoftness, float(state.range(0)));
    keyFrame.SetValue(kShadowColour, 0xFF101010u);
    for (auto _ : state) {
        destination.Fill(0u);
        DropShadowRenderer shadow(&host, keyFrame, 7, destination, 256, nullptr, 1.0f, 5, 1.0f);
        shadow.Render(source, nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DropShadow)
    ->ArgNames({"softness", "oneThread"})
    ->ArgsProduct({{0, 20}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
