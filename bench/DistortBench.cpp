// The distortion renderers on a 1920x1080 8-bit BGRA frame at their default
// parameters and high quality (area sampling), the renderer built inside the
// timed loop (its tables are per frame), on one band without the pool and on
// the default band split over the shared pool.  Compare with
// BM_PlainFrameCopy of the same run:
//     kiv_bench --benchmark_filter='PlainFrameCopy|Distort'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/distort/Bulge.h"
#include "effects/distort/PowerPin.h"
#include "effects/distort/SphereRenderer.h"
#include "effects/distort/Spherize.h"
#include "effects/distort/Twirl.h"
#include "effects/distort/WaterWaves.h"
#include "BenchHost.h"
#include "BackEnd/HostServices/Host.h"

namespace {

using kivbench::BenchHost;
using kivbench::kWidth;
using kivbench::kHeight;

using kivbench::MakeFrame;

template <class Filter, class Renderer>
void RunRenderer(benchmark::State& state, int32_t filterId) {
    static Filter describes;  // writes the descriptions the key frame reads
    BenchHost host(state.range(0) != 1);
    KeyFrame keyFrame(filterId, &host);
    PixWorld source = MakeFrame();
    PixWorld output(kWidth, kHeight);
    for (auto _ : state) {
        Renderer renderer(&host, &keyFrame, &source, &output, nullptr);
        renderer.Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_Distort_Bulge(benchmark::State& state) {
    RunRenderer<KIVBulgeFilterNS::KIVBulgeFilter, KIVBulgeFilterNS::KIVBulgeRenderer>(
        state, KIVBulgeFilterNS::kBulgeFilterId);
}
void BM_Distort_Twirl(benchmark::State& state) {
    RunRenderer<KIVTwirlFilterNS::KIVTwirlFilter, KIVTwirlFilterNS::KIVTwirlRenderer>(
        state, KIVTwirlFilterNS::kTwirlFilterId);
}
void BM_Distort_Spherize(benchmark::State& state) {
    RunRenderer<SpherizeFilterNS::SpherizeFilter, SpherizeFilterNS::SpherizeRenderer>(
        state, SpherizeFilterNS::kSpherizeFilterId);
}
void BM_Distort_WaterWaves(benchmark::State& state) {
    RunRenderer<WaterWavesFilterNS::WaterWavesFilter, WaterWavesFilterNS::WaterWavesRenderer>(
        state, WaterWavesFilterNS::kWaterWavesFilterId);
}
void BM_Distort_PowerPin(benchmark::State& state) {
    RunRenderer<PowerPinFilterNS::PowerPinFilter, PowerPinFilterNS::PowerPinRenderer>(
        state, PowerPinFilterNS::kPowerPinFilterId);
}

// The sphere (no effect describes its values yet: all are set here): a
// radius 0.8 sphere, rotated, lit with diffuse and specular light, both faces,
// internal shadows and 30 % reflection of the grey environment.
void BM_Distort_Sphere(benchmark::State& state) {
    using namespace SphereFilterNS;
    BenchHost host(state.range(0) != 1);
    KeyFrame keyFrame(430, &host);  // a filter id no effect uses
    const std::pair<uint32_t, float> values[] = {
        {kRadiusId, 0.8f},       {kRotationXId, 20.0f},   {kRotationYId, -30.0f}, {kRotationZId, 0.0f},
        {kOffsetId, 0.5f},       {kOffsetId + 1, 0.5f},   {kLightDirectionId, 45.0f}, {kLightDepthId, 0.5f},
        {kAmbientId, 0.2f},      {kDiffuseId, 0.6f},      {kSpecularId, 0.3f},    {kRoughnessId, 0.1f},
        {kReflectiveId, 0.3f}};
    for (const auto& [id, value] : values) keyFrame.SetValue(id, ParamFloatBits(value));
    keyFrame.SetValue(kInternalShadowsId, 1u);
    PixWorld source = MakeFrame();
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) source.GetRow(y).row[x].a = uint8_t(128 + (x & 127));
    PixWorld output(kWidth, kHeight);
    for (auto _ : state) {
        KIVSphereRenderer renderer(&host, &keyFrame, &source, &output, nullptr, nullptr);
        renderer.Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

// Argument 1: one band on the calling thread; 0: the shared pool.
BENCHMARK(BM_Distort_Sphere)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Distort_Bulge)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Distort_Twirl)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Distort_Spherize)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Distort_WaterWaves)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Distort_PowerPin)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
