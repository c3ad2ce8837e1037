// The wipes' renderers at 50 % on a 1920x1080 8-bit BGRA frame at high
// quality, on one band without the pool (arg 1) and on the default band split
// over the shared pool (arg 0).  Compare with BM_PlainFrameCopy of the same
// run:
//     kiv_bench --benchmark_filter='PlainFrameCopy|Wipe_'
// (kiv_bench_opencv wipes patternwipes puts them beside their peers.)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/distort/Lens.h"
#include "effects/distort/Slant.h"
#include "effects/distort/Spherize.h"
#include "effects/framework/RowRunner.h"
#include "effects/transitions/DistortionWipes.h"
#include "effects/transitions/GlassWipe.h"
#include "effects/transitions/GridWipe.h"
#include "effects/transitions/ImageWipe.h"
#include "effects/transitions/LightWipe.h"
#include "effects/transitions/Razi.h"
#include "effects/transitions/ScaleWipes.h"
#include "effects/transitions/Twister.h"
#include "helpers/TransitionAnimation.h"
#include "BenchHost.h"
#include "LightWipeBenchParams.h"

namespace WipesBench {

using kivbench::BenchHost;
using kivbench::kHeight;
using kivbench::kWidth;
using kivbench::MakeFrame;

void Rate(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

// The radial or rectangular renderer on a key frame of the filter's
// defaults, set up by `values`.
template <class Filter, class Values>
void RunScaleRenderer(benchmark::State& state, int32_t filterId, bool rectangular, Values values) {
    static Filter describes;  // writes the descriptions the key frame reads
    BenchHost host(state.range(0) != 1);
    KeyFrame k(filterId, &host);
    values(k);
    PixWorld source = MakeFrame(), output(kWidth, kHeight);
    for (auto _ : state) {
        RadialScaleWipeFilterNS::RadialScaleWipeRenderer(&host, &k, &source, &output, rectangular).Render();
        benchmark::ClobberMemory();
    }
    Rate(state);
}

void BM_Wipe_RadialScale(benchmark::State& state) {
    using namespace RadialScaleWipeFilterNS;
    RunScaleRenderer<RadialScaleWipeFilter>(state, kRadialScaleWipeFilterId, false,
                                            [](KeyFrame& k) { k.SetFloat(kPercentDoneId, 50.0f); });
}

// At its defaults, with the effect's own writes before its renderer.
void BM_Wipe_RectangularScale(benchmark::State& state) {
    using namespace RadialScaleWipeFilterNS;
    using RectangularScaleWipeFilterNS::RectangularScaleWipeFilter;
    RunScaleRenderer<RectangularScaleWipeFilter>(
        state, RectangularScaleWipeFilterNS::kRectangularScaleWipeFilterId, true, [](KeyFrame& k) {
            k.SetFloat(kRadiusId, k.GetFloat(kRadiusId) * 1.3f);
            k.SetFloat(kFoldId, (101.0f - k.GetFloat(kEdgeSoftnessId)) * 1.35f);
            k.SetFloat(kBandDivisorId, 100.0f - k.GetFloat(kDistortionWidthId) * 0.99f);
        });
}

// Scale Wipe at "Direction" `direction`: amount 5 about the centre.
void RunScaleWipe(benchmark::State& state, float direction) {
    using namespace ScaleWipeFilterNS;
    BenchHost host(state.range(0) != 1);
    ScaleWipeSettings s;
    s.amount = 5.0f;
    s.cx = kWidth * 0.5f;
    s.cy = kHeight * 0.5f;
    s.theta = (direction - 90.0f) * 3.14159265f / 180.0f;
    PixWorld source = MakeFrame(), output(kWidth, kHeight);
    for (auto _ : state) {
        RenderScaleWipe(&host, source, output, s);
        benchmark::ClobberMemory();
    }
    Rate(state);
}

// At the default direction, and at 90 (a vertical line: each output row
// reads along one row of the source).
void BM_Wipe_Scale(benchmark::State& state) { RunScaleWipe(state, 50.0f); }
void BM_Wipe_ScaleVertical(benchmark::State& state) { RunScaleWipe(state, 90.0f); }

// Twister at 50 %; onColor: with "Use Background" on, the result matted
// onto the background colour as the effect does after its renderer.
void RunTwister(benchmark::State& state, bool onColor) {
    using namespace TwisterFilterNS;
    BenchHost host(state.range(0) != 1);
    PixWorld source = MakeFrame(), back = MakeFrame(), output(kWidth, kHeight);
    TwisterSettings s;
    s.cx = kWidth * 0.5f;
    s.cy = kHeight * 0.5f;
    s.theta = 60.0f * 3.14159265f / 180.0f;
    s.p = 0.5f;
    s.backside = &back;
    for (auto _ : state) {
        RenderTwister(&host, source, output, s);
        if (onColor) FlattenOnColor(output, 0xFF204060u);
        benchmark::ClobberMemory();
    }
    Rate(state);
}

void BM_Wipe_Twister(benchmark::State& state) { RunTwister(state, false); }
void BM_Wipe_TwisterOnColor(benchmark::State& state) { RunTwister(state, true); }

// A pattern wipe's row function over the frame, from its prepared setup.
template <class Setup, class RowFn>
void RunPatternRows(benchmark::State& state, const Setup& s, RowFn row) {
    BenchHost host(state.range(0) != 1);
    PixWorld source = MakeFrame(), output(kWidth, kHeight);
    for (auto _ : state) {
        RunRows(&host, source, output,
                [&s, row](const Pixel* a, Pixel* b, int32_t width, int32_t y) { row(s, a, b, width, y); });
        benchmark::ClobberMemory();
    }
    Rate(state);
}

void BM_Wipe_Grid(benchmark::State& state) {
    using namespace GridWipeFilterNS;
    GridWipeValues v;
    v.percent = 0.5f;
    RunPatternRows(state, PrepareGridWipe(v, kWidth, kHeight, 1.0f, 1.0f), GridWipeRow);
}

void BM_Wipe_Razi(benchmark::State& state) {
    using namespace RaziFilterNS;
    RaziValues v;
    v.percent = 0.5f;
    RunPatternRows(state, PrepareRazi(v, kWidth, kHeight, 1.0f, 1.0f), RaziRow);
}

void BM_Wipe_Light(benchmark::State& state) {
    using namespace LightWipeFilterNS;
    BenchHost host(state.range(0) != 1);
    const LightWipeParams p = kivbench::LightWipeAtHalf(kWidth, kHeight);
    PixWorld source = MakeFrame(), output(kWidth, kHeight);
    for (auto _ : state) {
        RenderLightWipe(&host, p, source, output);
        benchmark::ClobberMemory();
    }
    Rate(state);
}

// The wipes' drop shadow at its defaults (20 pixels at 135 degrees, softness
// 5, strength 60 %, black) of the light wipe's picture over a frame: in
// bands on one band without the pool (arg 1) and over the pool (arg 0), and
// the plain form over the whole frame on the calling thread.
template <bool kPlain>
void RunDropShadow(benchmark::State& state) {
    BenchHost host(state.range(0) != 1);
    PixWorld picture(kWidth, kHeight), output = MakeFrame();
    LightWipeFilterNS::RenderLightWipe(&host, kivbench::LightWipeAtHalf(kWidth, kHeight), MakeFrame(), picture);
    DropShadowLook look;
    look.strength = 60.0f * 2.56f;
    float dx = 0, dy = 0;
    ShadowOffset(135.0f, 20.0f, 1.0f, dx, dy);
    look.ox = int32_t(std::lround(dx));
    look.oy = int32_t(std::lround(dy));
    look.radius = 5;
    for (auto _ : state) {
        if constexpr (kPlain)
            CompositeDropShadowPlain(picture, output, look);
        else
            CompositeDropShadow(&host, picture, output, look);
        benchmark::ClobberMemory();
    }
    Rate(state);
}

void BM_Wipe_DropShadow(benchmark::State& state) { RunDropShadow<false>(state); }
void BM_Wipe_DropShadowPlain(benchmark::State& state) { RunDropShadow<true>(state); }

// Between two clips at its defaults, the glass's light as the effect sets it.
void BM_Wipe_Glass(benchmark::State& state) {
    using namespace GlassWipeFilterNS;
    BenchHost host(state.range(0) != 1);
    PixWorld a = MakeFrame(), b = MakeFrame(), output(kWidth, kHeight);
    GlassWipeSettings s;
    s.gradient = &a;
    s.reveal = &b;
    s.x = 0.5f;
    LightBlockValues v;  // lower, a narrower and weaker highlight
    v.elevation = 65;
    v.specular = 50;
    v.specularSpread = 0.01f;
    s.light = EvaluateLightProperties(v, kWidth, kHeight, 1.0f, 1.0f, false, 0);
    s.light.specular *= 1.5f;
    KeptFloatMap heights;  // the effect keeps its height map from frame to frame
    for (auto _ : state) {
        GlassWipeRenderer(&host, a, output, s, &heights).Render();
        benchmark::ClobberMemory();
    }
    Rate(state);
}

// "Gradient Softness" 10 on the source's luminance.
void BM_Wipe_Image(benchmark::State& state) {
    using namespace ImageWipeFilterNS;
    BenchHost host(state.range(0) != 1);
    PixWorld source = MakeFrame(), output(kWidth, kHeight);
    ImageWipePassValues v;
    v.band = ImageWipeBandAt(0.5f, 0.1f);
    v.radiusX = v.radiusY = 0.7037037f * 10.0f * 0.5625f;
    for (auto _ : state) {
        RenderImageWipePass(&host, source, source, nullptr, v, output);
        benchmark::ClobberMemory();
    }
    Rate(state);
}

// A distortion wipe between two clips at 50 % with the default band (growth
// end 0.525, settle start 0.475), as kiv_bench_opencv times it: form 0 its
// renderer at the wipe's settings and the composite over the other clip (on
// the renderer's rows, as the wipe without a drop shadow does), 1 that
// renderer alone, 2 the distortion effect's renderer at the effect's own
// defaults (the peer).
template <class Wipe, class Effect, class Renderer, class Animate>
void RunDistortionWipe(benchmark::State& state, int32_t wipeId, int32_t effectId, Animate animate) {
    static Wipe describesWipe;      // the wipe's defaults
    static Effect describesEffect;  // and the effect's
    BenchHost host(state.range(0) != 1);
    const int64_t form = state.range(1);
    KeyFrame k(form == 2 ? effectId : wipeId, &host);
    if (form != 2) animate(k, kivtrans::ComputeWipePhases(0.5f, 0.525f, 0.475f));
    PixWorld a = MakeFrame(), b = MakeFrame(), output(kWidth, kHeight);
    kivtrans::LayOverRows rows(b);
    // The renderer, its rows laid over the other clip where asked; whether
    // it laid them.  Spherize's renderer is told whether a wipe drives it.
    const auto render = [&](OutputRowFinisher* finisher) {
        const auto run = [&](auto& r) {
            r.SetRowFinisher(finisher);
            r.Render();
            return r.RowsFinished();
        };
        if constexpr (std::is_constructible_v<Renderer, Host*, KeyFrame*, PixWorld*, PixWorld*, std::nullptr_t, bool>) {
            Renderer r(&host, &k, &a, &output, nullptr, form != 2);
            return run(r);
        } else {
            Renderer r(&host, &k, &a, &output, nullptr);
            return run(r);
        }
    };
    for (auto _ : state) {
        if (!render(form == 0 ? &rows : nullptr) && form == 0) kivtrans::LayOver(&host, b, output);
        benchmark::ClobberMemory();
    }
    Rate(state);
}

void BM_Wipe_DistortionLens(benchmark::State& state) {
    RunDistortionWipe<LensWipeFilterNS::LensWipeFilter, LensFilterNS::LensFilter, LensFilterNS::LensRenderer>(
        state, LensWipeFilterNS::kLensWipeFilterId, LensFilterNS::kLensFilterId, LensWipeFilterNS::AnimateLens);
}
void BM_Wipe_DistortionSlant(benchmark::State& state) {
    RunDistortionWipe<SlantWipeFilterNS::SlantWipeFilter, SlantFilterNS::SlantFilter, SlantFilterNS::SlantRenderer>(
        state, SlantWipeFilterNS::kSlantWipeFilterId, SlantFilterNS::kSlantFilterId, SlantWipeFilterNS::AnimateSlant);
}
void BM_Wipe_DistortionSpherize(benchmark::State& state) {
    RunDistortionWipe<SpherizeWipeFilterNS::SpherizeWipeFilter, SpherizeFilterNS::SpherizeFilter,
                      SpherizeFilterNS::SpherizeRenderer>(state, SpherizeWipeFilterNS::kSpherizeWipeFilterId,
                                                          SpherizeFilterNS::kSpherizeFilterId,
                                                          SpherizeWipeFilterNS::AnimateSpherize);
}

void DistortionWipeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"oneThread", "form"})->ArgsProduct({{1, 0}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Wipe_RadialScale)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wipe_RectangularScale)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wipe_Scale)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wipe_ScaleVertical)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wipe_Twister)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wipe_Grid)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wipe_Razi)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wipe_Light)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wipe_DropShadow)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wipe_DropShadowPlain)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wipe_Glass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wipe_Image)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wipe_TwisterOnColor)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wipe_DistortionLens)->Apply(DistortionWipeArgs);
BENCHMARK(BM_Wipe_DistortionSlant)->Apply(DistortionWipeArgs);
BENCHMARK(BM_Wipe_DistortionSpherize)->Apply(DistortionWipeArgs);

}  // namespace WipesBench
