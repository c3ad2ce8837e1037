// The perspective effects' renderers on a 1920x1080 BGRA 8-bit frame, on one
// thread and on all threads of the shared pool.  Compare with
// BM_PlainFrameCopy of the same run; Repetile and Advanced 3D stand beside
// OpenCV's remap and warpPerspective in kiv_bench_opencv ("repetile",
// "advanced3d"):
//     kiv_bench --benchmark_filter='PlainFrameCopy|Perspective'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BenchMemory.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/threed/Repetile.h"
#include "effects/threed/SimpleShadow.h"
#include "effects/threed/SuperShadow.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A picture with a clear border, so that the shadows show.
void FillLayer(PixWorld& world) {
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool inside = x >= 200 && x < kWidth - 200 && y >= 150 && y < kHeight - 150;
            row[x] = inside ? Pixel{uint8_t(x * 7), uint8_t(y + x), uint8_t(x ^ y), 255} : Pixel{0, 0, 0, 0};
        }
    }
}

template <class Effect, class Make>
void Run(benchmark::State& state, int32_t filterId, std::initializer_list<std::pair<uint32_t, float>> values,
         Make make) {
    static Effect describes;
    FixedTestHost host(state.range(0) == 0);
    KeyFrame keyFrame(filterId, &host);
    for (const auto& v : values) keyFrame.SetValue(v.first, ParamFloatBits(v.second));
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillLayer(source);
    kivbench::TouchImage(output);
    for (auto _ : state) {
        make(host, keyFrame, source, output);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_PerspectiveRepetile(benchmark::State& state) {
    using namespace RepetileFilterNS;
    Run<RepetileFilter>(state, kRepetileFilterId, {}, [](Host& h, KeyFrame& k, PixWorld& s, PixWorld& o) {
        RepetileRenderer(&h, &k, &s, &o).Render();
    });
}
BENCHMARK(BM_PerspectiveRepetile)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bloom 10: the shadows' own pass with a softened matte.
void BM_PerspectiveSimpleShadow(benchmark::State& state) {
    using namespace SimpleShadowFilterNS;
    Run<SimpleShadowFilter>(state, kSimpleShadowFilterId, {{kHorizontalBloomId, 10.0f}},
                            [](Host& h, KeyFrame& k, PixWorld& s, PixWorld& o) {
                                SimpleShadowRenderer(&h, &k, &s, &o, kWidth, kHeight).Render();
                            });
}
BENCHMARK(BM_PerspectiveSimpleShadow)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PerspectiveSuperShadow(benchmark::State& state) {
    using namespace SuperShadowFilterNS;
    Run<SuperShadowFilter>(state, kSuperShadowFilterId, {{SimpleShadowFilterNS::kHorizontalBloomId, 10.0f}},
                           [](Host& h, KeyFrame& k, PixWorld& s, PixWorld& o) {
                               SuperShadowRenderer(&h, &k, &s, &o, kWidth, kHeight).Render();
                           });
}
BENCHMARK(BM_PerspectiveSuperShadow)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
