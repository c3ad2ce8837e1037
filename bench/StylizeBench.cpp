// The stylize and time effects' renderers on a 1920x1080 BGRA 8-bit frame,
// on one thread and on all threads of the shared pool.  Compare with
// BM_PlainFrameCopy of the same run, and with OpenCV's nearest operations in
// kiv_bench_opencv ("stylize"):
//     kiv_bench --benchmark_filter='PlainFrameCopy|Stylize'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BenchMemory.h"
#include "BenchPictures.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/stylize/Fractal.h"
#include "effects/stylize/Glow.h"
#include "effects/stylize/Kaleida.h"
#include "effects/stylize/LensStar.h"
#include "effects/stylize/VideoFragment.h"
#include "effects/stylize/VoVizazuzu.h"
#include "effects/transitions/GlowDissolve.h"
#include "effects/time/WideTime.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void FillPicture(PixWorld& world) {
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) row[x] = Pixel{uint8_t(x * 7), uint8_t(y + x), uint8_t(x ^ y), 255};
    }
}

template <class Effect, class Renderer>
void RunRenderer(benchmark::State& state, int32_t filterId, std::initializer_list<std::pair<uint32_t, float>> values) {
    static Effect describes;
    FixedTestHost host(state.range(0) == 0);
    KeyFrame keyFrame(filterId, &host);
    for (const auto& v : values) keyFrame.SetValue(v.first, ParamFloatBits(v.second));
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillPicture(source);
    kivbench::TouchImage(output);
    for (auto _ : state) {
        Renderer renderer(&host, &keyFrame, &source, &output, nullptr);
        renderer.Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_StylizeGlowRadius10(benchmark::State& state) {
    RunRenderer<GlowFilterNS::GlowFilter, GlowRenderer>(state, GlowFilterNS::kGlowFilterId, {{kivglow::kRadiusId, 10.0f}});
}
BENCHMARK(BM_StylizeGlowRadius10)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// One glow pass at Glow Dissolve's defaults (radius 5, Add, on top) on a
// noise clip, opaque or with alpha (128 to 255): the dissolve runs it once
// on each of its clips.
void BM_StylizeGlowDissolvePass(benchmark::State& state) {
    static GlowDissolveFilterNS::GlowDissolveFilter describes;
    FixedTestHost host(state.range(0) == 0);
    KeyFrame keyFrame(GlowDissolveFilterNS::kGlowDissolveFilterId, &host);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    const bool opaque = state.range(1) == 0;
    kivbench::FillNoise(source, opaque);
    kivbench::TouchImage(output);
    for (auto _ : state) {
        GlowRenderer(&host, &keyFrame, &source, &output, nullptr).Render();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StylizeGlowDissolvePass)
    ->ArgNames({"oneThread", "alpha"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_StylizeFractal(benchmark::State& state) {
    RunRenderer<FractalFilterNS::FractalFilter, FractalFilterNS::FractalRenderer>(state, FractalFilterNS::kFractalFilterId, {});
}
BENCHMARK(BM_StylizeFractal)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StylizeVideoFragment(benchmark::State& state) {
    RunRenderer<VideoFragmentFilterNS::VideoFragmentFilter, VideoFragmentFilterNS::VideoFragmentRenderer>(
        state, VideoFragmentFilterNS::kVideoFragmentFilterId, {});
}
BENCHMARK(BM_StylizeVideoFragment)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StylizeKaleida(benchmark::State& state) {
    RunRenderer<KaleidaFilterNS::KaleidaFilter, KaleidaFilterNS::KaleidaRenderer>(state, KaleidaFilterNS::kKaleidaFilterId, {});
}
BENCHMARK(BM_StylizeKaleida)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StylizeLensStar(benchmark::State& state) {
    RunRenderer<LensStarFilterNS::LensStarFilter, LensStarFilterNS::LensStarRenderer>(
        state, LensStarFilterNS::kLensStarFilterId, {});
}
BENCHMARK(BM_StylizeLensStar)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The flow map kept from frame to frame, as the effect keeps it.  stage 2
// is the whole render; 0 builds only the flow map and 1 also the gradient,
// so that each step's gain on all threads reads beside the others; 3 is the
// shading alone, from a flow map and a gradient built once.
void TimeVoVizazuzu(benchmark::State& state, int64_t stage) {
    using namespace VoVizazuzuFilterNS;
    static VoVizazuzuFilter describes;
    FixedTestHost host(state.range(0) == 0);
    KeyFrame keyFrame(kVoVizazuzuFilterId, &host);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillPicture(source);
    kivbench::TouchImage(output);
    KeptFloatMap flow;
    if (stage == 3) {
        VoVizazuzuRenderer renderer(&host, &keyFrame, &source, &output, nullptr, nullptr, &flow);
        renderer.BuildFlowMap();
        renderer.BuildGradient();
        for (auto _ : state) {
            renderer.ShadeFrame();
            benchmark::ClobberMemory();
        }
    } else {
        for (auto _ : state) {
            VoVizazuzuRenderer renderer(&host, &keyFrame, &source, &output, nullptr, nullptr, &flow);
            if (stage == 2) {
                renderer.Render();
            } else {
                renderer.BuildFlowMap();
                if (stage == 1) renderer.BuildGradient();
            }
            benchmark::ClobberMemory();
        }
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_StylizeVoVizazuzu(benchmark::State& state) { TimeVoVizazuzu(state, 2); }
BENCHMARK(BM_StylizeVoVizazuzu)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StylizeVoVizazuzuStages(benchmark::State& state) { TimeVoVizazuzu(state, state.range(1)); }
BENCHMARK(BM_StylizeVoVizazuzuStages)
    ->ArgNames({"oneThread", "stage"})
    ->ArgsProduct({{1, 0}, {0, 1, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Wide Time's average of three frames (the defaults) from frames in memory,
// in one pass as the effect runs it.
void BM_StylizeWideTimeThreeFrames(benchmark::State& state) {
    FixedTestHost host(state.range(0) == 0);
    PixWorld frames[3] = {PixWorld(kWidth, kHeight), PixWorld(kWidth, kHeight), PixWorld(kWidth, kHeight)};
    for (PixWorld& f : frames) FillPicture(f);
    PixWorld output(kWidth, kHeight);
    kivbench::TouchImage(output);
    const std::vector<float> weights = WideTimeFilterNS::TentWeights(3);
    WideTimeFilterNS::TimeBlurParams params;
    params.count = 3;
    params.phase = 3;
    params.weights = weights;
    for (const PixWorld& f : frames) params.frames.push_back(&f);
    for (auto _ : state) {
        WideTimeFilterNS::TimeBlurRenderer(&host, &frames[1], &output, params).Run();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StylizeWideTimeThreeFrames)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
