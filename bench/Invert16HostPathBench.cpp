// "KIV Invert" (Channel: RGB) through the whole host path at 16 bits, beside
// the same path at 8 bits: the emulated host loads the build tree's plug-in,
// which hands every 16-bit frame to BitDepthSupport/KIV7_16bit.so.  One
// iteration is one 1920x1080 frame: the host's call objects, the plug-in's
// hand-off, the library's driver, the input frame's level conversion into a
// 16-bit world, the effect pass, and the output's level conversion back into
// the host's frame (in place for BGRA, into the host's order for RGBA).
// Loading, registration, the instance and the input are set up once.
//
// For scale: a plain copy of one 16-bit frame (16.6 MB) on one thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "HostFrameLoop.h"
#include "InvertHostRenderer.h"
#include "hostemu/FrameRenderer.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void RunHostPath(benchmark::State& state, int32_t component, int32_t layout) {
    std::unique_ptr<ruv2host::FrameRenderer> renderer;
    try {
        renderer = kivbench::MakeInvertHostRenderer("RGB", kWidth, kHeight, kivbench::MakeHostFrameRGBA(kWidth, kHeight, true), component, layout);
        renderer->RenderFrame(0);  // first use: the library's load, pool and caches
        // A render that leaves the output as it was made (zeroed) times nothing.
        const ruv2host::HostImage& out = renderer->Output();
        bool written = false;
        for (size_t i = 0; i < out.ByteSize() && !written; i += 4099) written = out.Data()[i] != 0;
        if (!written) {
            state.SkipWithError("the plug-in wrote nothing into the host output");
            return;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    kivbench::TimeHostFrames(state, *renderer, kWidth, kHeight);
}

void BM_InvertHostPath8_BGRA(benchmark::State& state) {
    RunHostPath(state, ruv2host::kComponent8, ruv2host::kLayoutBGRA);
}
void BM_InvertHostPath16_BGRA(benchmark::State& state) {
    RunHostPath(state, ruv2host::kComponent16, ruv2host::kLayoutBGRA);
}
void BM_InvertHostPath16_RGBA(benchmark::State& state) {
    RunHostPath(state, ruv2host::kComponent16, ruv2host::kLayoutRGBA);
}

void BM_FrameCopy16(benchmark::State& state) {
    const size_t bytes = size_t(kWidth) * kHeight * 8;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

BENCHMARK(BM_InvertHostPath8_BGRA)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvertHostPath16_BGRA)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvertHostPath16_RGBA)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameCopy16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
