// The light effects' renderers and Simple Wire Removal on a 1920x1080 8-bit
// BGRA frame at their defaults (Wire Removal with "Thickness" 10, since its
// default copies), on one band and on the default split over the shared
// pool.  Compare with BM_PlainFrameCopy of the same run:
//     kiv_bench --benchmark_filter='PlainFrameCopy|LightEffect'
// kiv_bench_opencv light sets them beside a frame copy and the blurs.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/image/SimpleWireRemoval.h"
#include "effects/light/LightRays.h"
#include "effects/light/LightSmear.h"
#include "effects/light/LightSweep.h"
#include "effects/light/Spotlight.h"

#include "BenchHost.h"
#include "BenchMemory.h"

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

// fn(source, output, key frame, bands) once per iteration; the effect
// object describes the defaults the key frame answers.
template <class Effect, class Fn>
void Run(benchmark::State& state, int32_t filterId, Fn fn) {
    Effect effect;
    KeyFrame keyFrame(filterId, nullptr);
    const int32_t bands = state.range(0) == 1 ? 1 : 0;
    const PixWorld source = Frame();
    PixWorld output(kWidth, kHeight);
    // The output's pages exist before the timed frames, as a host's reused
    // output has them (the streaks time two frames a repetition, and the
    // first frame's page faults of a new world scale far worse on threads
    // than the effect does).
    kivbench::TouchImage(output);
    for (auto _ : state) {
        fn(source, output, keyFrame, bands);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

const BaseGenericXYParams kScales;

void BM_LightEffectSweep(benchmark::State& state) {
    using namespace KIVLightSweepFilterNS;
    Run<LightSweepFilter>(state, kLightSweepFilterId, [](const PixWorld& s, PixWorld& o, KeyFrame& k, int32_t b) {
        KIVLightSweepRenderer(nullptr, s, o, ReadLightSweepParams(k, kWidth, kHeight, 1.0f), b).Render();
    });
}

void BM_LightEffectSpotlight(benchmark::State& state) {
    using namespace KIVSpotlightFilterNS;
    Run<SpotlightFilter>(state, kSpotlightFilterId, [](const PixWorld& s, PixWorld& o, KeyFrame& k, int32_t b) {
        const KIVSpotlightParams p = ReadSpotlightParams(k, kWidth, kHeight, kScales, kWidth, kHeight, false);
        KIVSpotlightRenderer(nullptr, s, s, o, p, b).Render();
    });
}

void BM_LightEffectRays(benchmark::State& state) {
    using namespace LightRaysFilterNS;
    Run<LightRaysFilter>(state, kLightRaysFilterId, [](const PixWorld& s, PixWorld& o, KeyFrame& k, int32_t b) {
        KIVLightRaysRenderer(nullptr, s, o, ReadLightRaysParams(k, kWidth, kHeight, kScales), b).Render();
    });
}

void BM_LightEffectWireRemoval(benchmark::State& state) {
    using namespace SimpleWireRemovalFilterNS;
    Run<SimpleWireRemovalFilter>(state, kSimpleWireRemovalFilterId,
                                 [](const PixWorld& s, PixWorld& o, KeyFrame& k, int32_t b) {
                                     k.SetFloat(kThicknessId, 10.0f);
                                     const auto p = ReadSimpleWireRemovalParams(k, kWidth, kHeight, kScales);
                                     SimpleWireRemovalRenderer(nullptr, s, s, o, p, b).Render();
                                 });
}

// The blurs the smears hand their light to take no band count: a host that
// refuses the pool keeps the whole smear on the calling thread in the
// one-band row.  The light world is kept from one frame to the next, as the
// effects keep it.
template <class Effect>
void Smear(benchmark::State& state, int32_t filterId, kivlight::Smear kind) {
    kivbench::BenchHost host(state.range(0) != 1);
    static KeptEffectWorld light;  // one for each effect, kept across repetitions
    Run<Effect>(state, filterId, [kind, &host](const PixWorld& s, PixWorld& o, KeyFrame& k, int32_t b) {
        kivlight::RenderLightSmear(&host, k, kind, s, o, b, &light);
    });
}
void BM_LightEffectBlast(benchmark::State& state) {
    Smear<LightBlastFilterNS::LightBlastFilter>(state, LightBlastFilterNS::kLightBlastFilterId,
                                                kivlight::Smear::kBlast);
}
void BM_LightEffectTornado(benchmark::State& state) {
    Smear<LightTornadoFilterNS::LightTornadoFilter>(state, LightTornadoFilterNS::kLightTornadoFilterId,
                                                    kivlight::Smear::kTornado);
}
void BM_LightEffectWhirl(benchmark::State& state) {
    Smear<LightWhirlFilterNS::LightWhirlFilter>(state, LightWhirlFilterNS::kLightWhirlFilterId,
                                                kivlight::Smear::kWhirl);
}

#define LIGHT_BENCH(name) \
    BENCHMARK(name)->ArgName("oneBand")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()
LIGHT_BENCH(BM_LightEffectSweep);
LIGHT_BENCH(BM_LightEffectSpotlight);
LIGHT_BENCH(BM_LightEffectRays);
LIGHT_BENCH(BM_LightEffectWireRemoval);
LIGHT_BENCH(BM_LightEffectBlast)->Iterations(2);
LIGHT_BENCH(BM_LightEffectTornado)->Iterations(2);
LIGHT_BENCH(BM_LightEffectWhirl)->Iterations(2);

}  // namespace
