// The GL toolkit's image passes beside the project's CPU code, on a 1080p
// 8-bit BGRA frame: the separable GPU box blur (radius 10 and 50, sizes 21
// and 101) against the pixel-world box blur of the same radius on one thread
// and on all threads; and the multiply apply mode of two frames against the
// CPU transfer mode, on one thread and on all threads.  The GPU runs on
// whatever renderer the machine gives (Mesa's software rasterizer here).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "BackEnd/Blend/TransferModes.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "BenchMemory.h"
#include "GlFrames.h"
#include "gl/ApplyModes.h"
#include "gl/Convolution.h"
#include "gl/GlThread.h"
#include "gl/ImageOperations.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace {

namespace ogl = OGL_KIV7_AVX;

constexpr int32_t kWidth = kivbench::kGlWidth;
constexpr int32_t kHeight = kivbench::kGlHeight;

void FillFrame(PixWorld& world, uint32_t seed) { kivbench::FillGlFrame(world, seed); }

ogl::ImageView View(PixWorld& world) { return kivbench::GlView(world); }

// state.range(0): the radius.
void BM_GlPasses_GpuBoxBlur(benchmark::State& state) {
    const float size = float(2 * state.range(0) + 1);
    PixWorld source(kWidth, kHeight), destination(kWidth, kHeight);
    FillFrame(source, 1);
    kivbench::TouchImage(destination);
    ogl::ImageView in = View(source), out = View(destination);
    ogl::BoxBlur(&in, &out, size, size);  // programs, pools and context made
    for (auto _ : state) {
        ogl::BoxBlur(&in, &out, size, size);
        if (ogl::LastImageOperationFailed()) state.SkipWithError(ogl::Shared::ErrorMessage());
    }
}
BENCHMARK(BM_GlPasses_GpuBoxBlur)->ArgName("radius")->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// state.range(0): the radius; state.range(1): 1 = one thread, 0 = all.
void BM_GlPasses_CpuBoxBlur(benchmark::State& state) {
    const bool allThreads = state.range(1) == 0;
    FixedTestHost host(allThreads);
    PixWorld source(kWidth, kHeight), destination(kWidth, kHeight);
    FillFrame(source, 1);
    kivbench::TouchImage(destination);
    PixWorldBoxBlur blur(nullptr, &destination, &source, &host, kBlurAlphaAuto, true);
    if (allThreads && !blur.IsMultiProcess()) state.SkipWithError("no pool on this machine");
    const float radius = float(state.range(0));
    for (auto _ : state) {
        blur.Blur(radius, radius, true, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GlPasses_CpuBoxBlur)
    ->ArgNames({"radius", "oneThread"})
    ->ArgsProduct({{10, 50}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GlPasses_GpuMultiply(benchmark::State& state) {
    PixWorld front(kWidth, kHeight), back(kWidth, kHeight), destination(kWidth, kHeight);
    FillFrame(front, 2);
    FillFrame(back, 3);
    kivbench::TouchImage(destination);
    ogl::ImageView f = View(front), b = View(back), out = View(destination);
    ogl::ApplyMode::Apply(&f, &b, nullptr, &out, ogl::eApplyMultiply, 1.0f);
    for (auto _ : state) {
        ogl::ApplyMode::Apply(&f, &b, nullptr, &out, ogl::eApplyMultiply, 1.0f);
        if (ogl::LastImageOperationFailed()) state.SkipWithError(ogl::Shared::ErrorMessage());
    }
}
BENCHMARK(BM_GlPasses_GpuMultiply)->Unit(benchmark::kMillisecond)->UseRealTime();

// state.range(0): 1 = one thread, 0 = one band of rows per hardware thread.
void BM_GlPasses_CpuMultiply(benchmark::State& state) {
    PixWorld front(kWidth, kHeight), back(kWidth, kHeight), destination(kWidth, kHeight);
    FillFrame(front, 2);
    FillFrame(back, 3);
    const int threads = state.range(0) == 1 ? 1 : int(std::max(1u, std::thread::hardware_concurrency()));
    auto rows = [&](int first, int end) {
        uint32_t dissolve = 1;
        for (int y = first; y < end; ++y) {
            Pixel* out = destination.GetRow(y).row;
            std::copy(front.GetRow(y).row, front.GetRow(y).row + kWidth, out);
            ApplyModeRow(back.GetRow(y).row, out, kWidth, kApplyMultiply, &dissolve);
        }
    };
    for (auto _ : state) {
        if (threads == 1) {
            rows(0, kHeight);
        } else {
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back(rows, kHeight * t / threads, kHeight * (t + 1) / threads);
            for (auto& w : workers) w.join();
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GlPasses_CpuMultiply)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
