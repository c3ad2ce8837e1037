// "KIV Invert" through the whole host path: the emulated host loads and
// registers the build tree's plug-in, makes the effect component through its
// class factory and renders 1920x1080 8-bit BGRA host frames into a host
// output image, as kiv render does.  Each iteration is one frame: the host's
// call objects, the plug-in's render entry (parameter copy, host-image views,
// the shell's frame set-up, render and set-down, the effect pass on the shared
// pool) and the result in the host's output.  Loading, registration, the
// instance and the input frame are set up once, outside the timing.
//
// The plug-in always renders on its shared pool: the host has no way to ask
// for a single thread (the options dialog's multi-processing preference is
// written but never read), so these figures are all threads only.
#include <benchmark/benchmark.h>

#include <cstdint>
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

// A render that leaves the host's output untouched (zeroed when made) or
// copies the input would time nothing.  Empty when the output is neither.
std::string CheckOutput(const ruv2host::FrameRenderer& renderer, int32_t width, int32_t height) {
    const ruv2host::HostImage& in = renderer.Input();
    const ruv2host::HostImage& out = renderer.Output();
    bool differs = false, written = false;
    for (int32_t y = 0; y < height; y += 7)
        for (int32_t x = 0; x < width; x += 5) {
            const uint32_t o = out.PixelBGRA(x, y);
            differs |= o != in.PixelBGRA(x, y);
            written |= o != 0;
        }
    if (!written) return "the plug-in wrote nothing into the host output";
    return differs ? std::string() : "the host output is the unchanged input";
}

// The same picture with every alpha opaque, as most video frames are: the
// effect then reads the host's frame where it is, without an opaque copy.
void RunHostPath(benchmark::State& state, const char* channel, bool opaque = false, int32_t width = kWidth,
                 int32_t height = kHeight) {
    std::unique_ptr<ruv2host::FrameRenderer> renderer;
    try {
        renderer = kivbench::MakeInvertHostRenderer(channel, width, height,
                                                    kivbench::MakeHostFrameRGBA(width, height, opaque));
        renderer->RenderFrame(0);  // first use: the plug-in's pool and caches
        const std::string fault = CheckOutput(*renderer, width, height);
        if (!fault.empty()) {
            state.SkipWithError(fault.c_str());
            return;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    kivbench::TimeHostFrames(state, *renderer, width, height);
}

void BM_InvertHostPath_RGB(benchmark::State& state) { RunHostPath(state, "RGB"); }
void BM_InvertHostPath_YIQ(benchmark::State& state) { RunHostPath(state, "YIQ"); }
void BM_InvertHostPath_RGB_OpaqueInput(benchmark::State& state) { RunHostPath(state, "RGB", true); }
// An opaque 64x36 frame: what every frame costs besides its pixels.
void BM_InvertHostPath_RGB_OpaqueTinyFrame(benchmark::State& state) { RunHostPath(state, "RGB", true, 64, 36); }

BENCHMARK(BM_InvertHostPath_RGB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvertHostPath_YIQ)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvertHostPath_RGB_OpaqueInput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvertHostPath_RGB_OpaqueTinyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
