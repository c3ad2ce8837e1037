// The audio reactor's analysis of one frame at the default settings ("Freq
// Resolution" 32, 20..2000 Hz, 44100 Hz source: a 2048-point FFT), beside a
// bare FFTW transform of the same window, planned with FFTW_MEASURE.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <map>
#include <vector>

#include "helpers/AudioReactorEval.h"

namespace {

// A sine of amplitude 0.5 advancing 0.0627 radians a sample; at 44100 Hz that is 0.0627 * 44100 /
// 2π, about 440 Hz.
std::vector<float> Tone(int32_t count) {
    std::vector<float> s(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) s[size_t(i)] = 0.5f * std::sin(float(i) * 0.0627f);
    return s;
}

void BM_ReactorAnalysisOneFrame(benchmark::State& state) {
    using namespace reactorids;
    std::map<int32_t, float> v = {{kEnable, 1},   {kFramesPerSecond, 60}, {kScale, 100},    {kSubBass, 100},
                                  {kBass, 100},   {kMidRange, 100},       {kTreble, 100},   {kLowCutoff, -50},
                                  {kMinFreq, 20}, {kMaxFreq, 2000},       {kSmoothness, 5}, {kTarget, 1},
                                  {kStrength, 100}, {kOutputMax, 100},    {kCorner2X, 0.5f}, {kCorner2Y, 1},
                                  {kCorner1Y, 0.5f}, {kGraphRight, 0.99f}, {kGraphBottom, 0.99f}};
    // An id missing from the map reads as 0, so only the nonzero settings need listing.
    const ReactorParamReader read = [&v](int32_t id) {
        const auto it = v.find(id);
        return it == v.end() ? 0.0f : it->second;
    };
    const std::vector<float> samples = Tone(44100);
    float time = 0.2f;
    for (auto _ : state) {
        // Declared first, so it is released last, after the reactor is destroyed; taking it counts
        // towards each iteration's time.
        ReactorLock lock;
        ReactorPlan plan = PlanReactorAnalysis(read, time, 600, 44100, 0, 3);
        const int32_t first = int32_t(plan.startSeconds * 44100);
        // The settings point into the tone rather than owning a copy, so samples is built once
        // outside the loop and outlives each reactor.
        plan.settings.samples = samples.data() + first;
        plan.settings.sampleCount = int32_t(plan.durationSeconds * 44100);
        GEN2::AudioReactor reactor(plan.settings, true);
        std::vector<float> spectrum(size_t(plan.resolution));
        benchmark::DoNotOptimize(reactor.AnalyseFrame(spectrum.data(), plan.resolution, -1, 1));
        benchmark::DoNotOptimize(ModulateTarget(50, reactor, 0, false, 1, 0, 100));
        // Steps one 60 fps frame per iteration and returns to 0.2 once 0.8 is reached.
        time = time < 0.8f ? time + 1.0f / 60 : 0.2f;
    }
}
BENCHMARK(BM_ReactorAnalysisOneFrame);

void BM_BareFftw2048(benchmark::State& state) {
    float* in = fftwf_alloc_real(2048);
    // A real transform of n points yields n / 2 + 1 complex bins: 2048 / 2 + 1 = 1025.
    fftwf_complex* out = fftwf_alloc_complex(1025);
    // FFTW_MEASURE overwrites both arrays while planning, so the input is filled only afterwards;
    // planning stays outside the timed loop, the copy inside it.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(2048, in, out, FFTW_MEASURE);
    const std::vector<float> samples = Tone(2048);
    for (auto _ : state) {
        std::copy(samples.begin(), samples.end(), in);
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out[1][0]);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_BareFftw2048);

}  // namespace
