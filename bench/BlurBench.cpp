// The pixel-world blurs on a 1920x1080 BGRA 8-bit frame with varying alpha
// (the premultiplied path): box and triangle of radius 10, on one thread and
// on all threads of the shared pool.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "BackEnd/Blur/PixWorldBlur.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "params/Host.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

class BenchHost : public Host {
public:
    explicit BenchHost(bool mp) : fMP(mp) {}
    int32_t GetNewEntryFlags() override { return 4; }
    float GetFrameWidth() override { return float(kWidth); }
    float GetFrameHeight() override { return float(kHeight); }
    float GetFrameRate() override { return 30.0f; }
    bool HasDownsampleFractions() override { return false; }
    void GetDownsample(int32_t& xn, int32_t& xd, int32_t& yn, int32_t& yd) override { xn = xd = yn = yd = 1; }
    float GetDownsampleX() override { return 1.0f; }
    float GetDownsampleY() override { return 1.0f; }
    int32_t GetRenderState() override { return 0; }
    int32_t QueryShell(int32_t) override { return 0; }
    bool IsRenderingFields() override { return false; }
    float GetFieldScale() override { return 1.0f; }
    bool IsLowerField() override { return false; }
    bool IsInterlacedSource() override { return false; }
    bool IsFieldDependent(int32_t) override { return false; }
    float GetTimeBase() override { return 30.0f; }
    void* GetHostData() override { return nullptr; }
    uint32_t GetFieldCode() override { return 0x4672616D; }
    bool IsCaching() override { return false; }
    int32_t GetQuality() override { return 2; }
    int16_t ReportError(int32_t, int32_t) override { return 0; }
    bool IsMultiProcessingAllowed() override { return fMP; }

private:
    bool fMP;
};

void FillFrame(PixWorld& world) {
    std::mt19937 rng(1);
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t v = rng();
            row[x] = Pixel{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(128 + ((v >> 24) & 127))};
        }
    }
}

// state.range(0): 1 = one thread, 0 = all threads.
template <class Blur>
void BM_WorldBlur(benchmark::State& state) {
    const bool allThreads = state.range(0) == 0;
    BenchHost host(allThreads);
    PixWorld source(kWidth, kHeight), destination(kWidth, kHeight);
    FillFrame(source);
    Blur blur(nullptr, &destination, &source, &host, kBlurAlphaAuto, true);
    if (allThreads && !blur.IsMultiProcess()) state.SkipWithError("no pool on this machine");
    for (auto _ : state) {
        blur.Blur(10.0f, 10.0f, true, false);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_WorldBlur, PixWorldBoxBlur)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_WorldBlur, PixWorldTriangleBlur)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
