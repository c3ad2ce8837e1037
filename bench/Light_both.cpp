// The light application and the drop shadow's picture-over-shadow composite
// at this file's depth (it is compiled at 8 and at 16 bits; the names end in
// 8 or 16), one 1920x1080 frame per iteration, beside a plain copy of a frame
// of the same depth on one thread:
//   - LightRows: a spot light's rows in the general form (Multiply, mode
//     amount 192, dim 50 with a fall-off), weights rising from 0 to 1.25 x
//     full light across each row, so every pixel runs the mode routine, the
//     colour mix, the dim table and, past full light, the overdrive;
//   - ShadowComposite (oneThread 1, or 0: row bands on all threads): a
//     picture whose middle is opaque, its border half transparent and its
//     corners clear, laid over a shadow map that ramps from 0 to full weight;
//   - PlaneSpotLight (oneThread 1, or 0: bands on all threads): a plane-mode
//     spot light rendering the whole frame, tilted toward the frame's centre
//     so its ellipse covers about half of it, the rest dimmed to 30 percent.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "XPlatform/Classes/PixWorld.h"
#include "imaging/light/SpotLight.h"
#include "imaging/process/ProcessMapCompositor.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"
#include "tests/params/HostFake.h"

KIV_BEGIN_DEPTH
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
#define KIV_BENCH_NAME(name) (KIV_DEPTH == 16 ? name "16" : name "8")

Pixel Level(int32_t v8, int32_t a8) {
    return Pixel{FromChannel8(uint8_t(v8)), FromChannel8(uint8_t(v8 / 2)), FromChannel8(uint8_t(255 - v8)),
                 FromChannel8(uint8_t(a8))};
}

void Rate(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_LightRows(benchmark::State& state) {
    FakeHost host;
    SpotLightParams spot;
    spot.threeD = 1;
    spot.coneAngle = 60.0f;
    spot.height = 500.0f;
    LightApplyParams apply;
    apply.colour = Pixel32{40, 160, 240, 255};
    apply.dim = 50.0f;
    apply.dimFalloff = 50.0f;
    apply.intensity = 256.0f;
    apply.mode = 3;
    apply.modeAmount = 192.0f;
    SpotLight light(&host, kWidth, kHeight, spot, apply);
    std::vector<Pixel> source(size_t(kWidth) * kHeight), destination(source.size());
    for (int32_t y = 0; y < kHeight; ++y) {
        light.SetRowSpan(y, 0, kWidth);
        for (int32_t x = 0; x < kWidth; ++x) source[size_t(y) * kWidth + x] = Level((x + y) & 255, 255);
    }
    std::vector<uint32_t> values(kWidth);
    for (int32_t x = 0; x < kWidth; ++x) values[size_t(x)] = uint32_t(uint64_t(x) * kLightFull * 5 / 4 / kWidth);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y)
            light.ApplyLightToRow(&source[size_t(y) * kWidth], &destination[size_t(y) * kWidth], nullptr,
                                  values.data(), y);
        benchmark::ClobberMemory();
    }
    Rate(state);
}

void BM_ShadowComposite(benchmark::State& state) {
    FixedTestHost host(state.range(0) == 0);
    PixWorld source(kWidth, kHeight), destination(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = source.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool middle = x >= 480 && x < 1440 && y >= 270 && y < 810;
            const bool border = x >= 240 && x < 1680 && y >= 135 && y < 945;
            row[x] = Level(x & 255, middle ? 255 : border ? 64 + (x + y) % 128 : 0);
        }
    }
    ProcessMapCompositor map(7, kHeight, kWidth, false);
    for (int32_t y = 0; y < kHeight; ++y) {
        int32_t* weights = map.GetRow(y);
        for (int32_t x = 0; x < kWidth; ++x) weights[x] = (x * kMapWeightFull) / (kWidth - 1);
    }
    const int32_t offset[2] = {0, 0};
    for (auto _ : state) {
        map.CompositeShadow(source, destination, 0xFF101010u, 192, 256, offset, 1.0f, &host);
        benchmark::ClobberMemory();
    }
    Rate(state);
}

void BM_PlaneSpotLight(benchmark::State& state) {
    FixedTestHost host(state.range(0) == 0);
    PixWorld source(kWidth, kHeight), destination(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = source.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) row[x] = Level((x + y) & 255, 255);
    }
    SpotLightParams spot;
    spot.threeD = 0;
    spot.lightY = 200.0f;
    spot.lightX = 400.0f;
    spot.targetY = 540.0f;
    spot.targetX = 960.0f;
    spot.height = 900.0f;
    spot.coneAngle = 60.0f;
    spot.edge = 0.3f;
    spot.spread = 0.2f;
    LightApplyParams apply;
    apply.colour = Pixel32{200, 230, 255, 255};
    apply.dim = 30.0f;
    apply.intensity = 256.0f;
    SpotLight light(&host, &source, &destination, nullptr, nullptr, spot, apply, nullptr);
    for (auto _ : state) {
        light.Render();
        benchmark::ClobberMemory();
    }
    Rate(state);
}

void BM_FrameCopy(benchmark::State& state) {
    std::vector<Pixel> a(size_t(kWidth) * kHeight, Level(100, 255)), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(Pixel));
        benchmark::ClobberMemory();
    }
    Rate(state);
}

BENCHMARK(BM_LightRows)->Name(KIV_BENCH_NAME("BM_LightRows"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadowComposite)
    ->Name(KIV_BENCH_NAME("BM_ShadowComposite"))
    ->ArgName("oneThread")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlaneSpotLight)
    ->Name(KIV_BENCH_NAME("BM_PlaneSpotLight"))
    ->ArgName("oneThread")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FrameCopy)->Name(KIV_BENCH_NAME("BM_FrameCopyOneThread"))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
KIV_END_DEPTH
