// The height-field and stroke stylize effects' renderers on a 1920x1080
// BGRA 8-bit frame at their defaults, on one thread and on all threads of
// the shared pool.  Compare with BM_PlainFrameCopy of the same run, and with
// kiv_bench_opencv relief (cv::filter2D, cv::remap):
//     kiv_bench --benchmark_filter='PlainFrameCopy|Relief'
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BenchMemory.h"
#include "BenchPictures.h"
#include "HeightFieldBenchSettings.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/stylize/BurnFilm.h"
#include "effects/stylize/DozeDaz.h"
#include "effects/stylize/Emboss.h"
#include "effects/stylize/Glass.h"
#include "effects/stylize/HeightFieldRenderer.h"
#include "effects/stylize/Scatterize.h"
#include "effects/stylize/ThreeDRelief.h"
#include "effects/stylize/Zedidororo.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace {

// Each world in this file has this size, and the fill loop and the MP/s counters use the same
// constants, so one frame counts as 1920 * 1080 / 1e6 = 2.0736 megapixels.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Fills a repeatable pattern from the coordinates alone, so every run works on the same pixels.
// The loops run to the constants and not to the world's own size, so the world must be at least
// kWidth by kHeight. The casts wrap modulo 256: at x = 300, y = 5 the bytes are 2100 -> 52, 305 ->
// 49 and 297 -> 41, with a last byte of 255.
void FillReliefPicture(PixWorld& world) {
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) row[x] = Pixel{uint8_t(x * 7), uint8_t(y + x), uint8_t(x ^ y), 255};
    }
}

// Times one renderer type on a key frame that no value is set on. Host, key frame and pictures are
// made once before the loop, while the renderer is constructed in each iteration, so its set-up is
// part of the measured time.
template <class Effect, class Renderer>
void RunReliefRenderer(benchmark::State& state, int32_t filterId) {
    // Static, so the library's repeated calls of this function build one object per instantiation;
    // it is constructed ahead of the key frame that uses the same filter's id.
    static Effect describes;
    // The argument is named "oneThread", so the test is inverted: 1 passes false to the host, and
    // 0 passes true for the run on all threads.
    FixedTestHost host(state.range(0) == 0);
    KeyFrame keyFrame(filterId, &host);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillReliefPicture(source);
    kivbench::TouchImage(output);
    for (auto _ : state) {
        Renderer renderer(&host, &keyFrame, &source, &output, nullptr);
        renderer.Render();
        // Makes the compiler assume that memory is read here, so the pixel writes cannot be
        // dropped as unused.
        benchmark::ClobberMemory();
    }
    // kIsRate divides the sum by the elapsed time: 10 frames in 0.1 s give 20.736 / 0.1 = 207.36
    // MP/s.
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_ReliefEmboss(benchmark::State& state) {
    RunReliefRenderer<EmbossFilterNS::EmbossFilter, EmbossFilterNS::EmbossRenderer>(state,
                                                                                    EmbossFilterNS::kEmbossFilterId);
}
// UseRealTime matters for the run on all threads: the calling thread's CPU time would leave out
// the work done on the pool's threads.
BENCHMARK(BM_ReliefEmboss)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReliefThreeD(benchmark::State& state) {
    RunReliefRenderer<ThreeDReliefFilterNS::ThreeDReliefFilter, ThreeDReliefFilterNS::ThreeDReliefRenderer>(
        state, ThreeDReliefFilterNS::kThreeDReliefFilterId);
}
BENCHMARK(BM_ReliefThreeD)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReliefBurnFilm(benchmark::State& state) {
    RunReliefRenderer<BurnFilmFilterNS::BurnFilmFilter, BurnFilmFilterNS::BurnFilmRenderer>(
        state, BurnFilmFilterNS::kBurnFilmFilterId);
}
BENCHMARK(BM_ReliefBurnFilm)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scatterize at "Amount" 20 (the default 1 barely moves a pixel), the
// shutter's end at 30, twists of 30 and -30 degrees.
void BM_ReliefScatterize(benchmark::State& state) {
    static KIVScatterizeFilterNS::KIVScatterizeFilter describes;
    FixedTestHost host(state.range(0) == 0);
    KeyFrame keyFrame(KIVScatterizeFilterNS::kScatterizeFilterId, &host);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillReliefPicture(source);
    kivbench::TouchImage(output);
    KIVScatterizeFilterNS::ScatterizeParams p;
    // Each twist has the same value at both ends of the shutter, so only the amount changes across
    // it, from 20 to 30.
    p.amount = 20, p.amountShutter = 30, p.right = p.rightShutter = 30, p.left = p.leftShutter = -30;
    for (auto _ : state) {
        KIVScatterizeFilterNS::KIVScatterizeRenderer renderer(&host, &keyFrame, &source, &output, p);
        renderer.Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReliefScatterize)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The blob and glass renderers at their effects' defaults (light block
// included), on the relief picture or on the side-by-side program's noise.
void RunHeightField(benchmark::State& state, bool glass, bool noise = false) {
    FixedTestHost host(state.range(0) == 0);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    if (noise) kivbench::FillNoise(source, true);
    else FillReliefPicture(source);
    kivbench::TouchImage(output);
    // Evaluated once before the loop, so the timing covers the renderer but not the working out of
    // its settings.
    const HeightFieldSettings s = kivbench::HeightFieldAtDefaults(glass, kWidth, kHeight);
    for (auto _ : state) {
        HeightFieldRenderer renderer(&host, source, output, s);
        renderer.Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
void BM_ReliefZedidororo(benchmark::State& state) { RunHeightField(state, false); }
BENCHMARK(BM_ReliefZedidororo)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ReliefGlass(benchmark::State& state) { RunHeightField(state, true); }
BENCHMARK(BM_ReliefGlass)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
// Differs from BM_ReliefGlass in the source picture alone, so the gap between the two shows how
// far the cost depends on the content.
void BM_ReliefGlassNoise(benchmark::State& state) { RunHeightField(state, true, true); }
BENCHMARK(BM_ReliefGlassNoise)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Doze Daz: a stroke of 30 frames across the frame, 25 pixels wide.
void BM_ReliefDozeDaz(benchmark::State& state) {
    using namespace DozeDazFilterNS;
    FixedTestHost host(state.range(0) == 0);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillReliefPicture(source);
    kivbench::TouchImage(output);
    // The whole stroke is prepared before timing, as segments and as the points along them; each
    // iteration renders the same data.
    DozeDazStrokes strokes;
    LightBlockValues v;
    v.ambient = 25, v.diffuse = 75;
    strokes.light = EvaluateLightProperties(v, kWidth, kHeight, 1, 1, false, 0);
    // 1920 * 0.09375 = 180.
    strokes.refraction = kWidth * 0.09375f;
    for (int32_t f = 0; f < 30; ++f) {
        DozeDazSegment s;
        s.density = 0.25f, s.blobInfluence = 1, s.strokeWidth = 25;
        // Each segment starts where the one before it ended: frame 0 runs from (100, 300) to (155,
        // 315) and frame 29 from (1695, 735) to (1750, 750), so the path's centre line stays
        // inside the frame.
        s.previousX = 100.0f + 55.0f * float(f), s.currentX = s.previousX + 55.0f;
        s.previousY = 300.0f + 15.0f * float(f), s.currentY = s.previousY + 15.0f;
        strokes.segments.push_back(s);
        const float S = SegmentSteps(s, 1, 1);
        // Both the number of points and their spacing come from S, so the points follow the step
        // count that SegmentSteps gives for this segment.
        for (int32_t k = 0; k < SegmentPointCount(S); ++k) {
            const float t = float(k) / S;
            // Positions are stored as fractions of the frame, but the width stays 25 as in
            // strokeWidth. Halfway along frame 0 the point is (127.5 / 1920, 307.5 / 1080), about
            // (0.066, 0.285). The 55 and 15 repeat the segment's step set above, so they must
            // change together or the points leave their segments.
            strokes.points.push_back({(s.previousX + t * 55.0f) / kWidth, (s.previousY + t * 15.0f) / kHeight, 25});
        }
    }
    for (auto _ : state) {
        DozeDazRenderer renderer(&host, source, output, strokes);
        renderer.Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReliefDozeDaz)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
