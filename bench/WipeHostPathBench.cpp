// Wipes whose shell clears the output before they render, timed through the
// whole host path (as BM_InvertHostPath: the build tree's plug-in in the
// emulated host, 1920x1080 8-bit BGRA opaque frames, all threads), their
// plain entries at 50 % done in "Pct. Done": the host's call objects, the
// shell's clear of the output, the wipe's pass and the result in the host's
// output.  The _16 cases take 16-bit frames (the 16-bit render library), the
// _OnNone cases "Background: None" (the result flattened over black in place
// of the layer below).
//     kiv_bench --benchmark_filter=WipeHostPath
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "HostFrameLoop.h"
#include "hostemu/FrameRenderer.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// "Animation" and "Percent Done" of the wipes.
constexpr int32_t kAnimationId = 0x710038;
constexpr int32_t kPercentDoneId = 0x710039;

// The framework's "Background" popup.
constexpr int32_t kBackgroundId = 900;

// percent: "Percent Done" at 50 % in the effect's own storage (Grid Wipe a
// fraction, Light Wipe a percent); component: the host frames' sample type;
// onNone: "Background: None" in place of the default.
void RunWipeHostPath(benchmark::State& state, const char* effect, int32_t effectId, double percent,
                     int32_t component = ruv2host::kComponent8, bool onNone = false) {
    std::unique_ptr<ruv2host::FrameRenderer> renderer;
    try {
        renderer = kivbench::MakeHostRenderer(effect, kWidth, kHeight, kivbench::MakeHostFrameRGBA(kWidth, kHeight, true),
                                              component);
        renderer->SetPopupItem(kivbench::HostName(effectId, kAnimationId), "Animation: Pct. Done");
        if (onNone) renderer->SetPopupItem(kivbench::HostName(effectId, kBackgroundId), "Background: None");
        renderer->SetParameter(kivbench::HostName(effectId, kPercentDoneId), ruv2host::TypedValue::OfDouble(percent));
        renderer->RenderFrame(0);  // first use: the plug-in's pool and caches
        // Half done: some pixels wiped (changed from the input), some kept.
        std::vector<uint8_t> in, out;
        if (!renderer->Input().ToRGBA8(in) || !renderer->Output().ToRGBA8(out)) {
            state.SkipWithError("the host frames cannot be read");
            return;
        }
        int32_t changed = 0, kept = 0;
        for (int32_t y = 0; y < kHeight; y += 7)
            for (int32_t x = 0; x < kWidth; x += 5) {
                const size_t at = (size_t(y) * kWidth + size_t(x)) * 4;
                ++(std::memcmp(in.data() + at, out.data() + at, 4) != 0 ? changed : kept);
            }
        if (changed == 0 || kept == 0) {
            state.SkipWithError("the wipe's output is not half wiped");
            return;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    kivbench::TimeHostFrames(state, *renderer, kWidth, kHeight);
}

void BM_WipeHostPath_Grid(benchmark::State& state) { RunWipeHostPath(state, "KIV_285_Filter", 285, 0.5); }
void BM_WipeHostPath_Light(benchmark::State& state) { RunWipeHostPath(state, "KIV_288_Filter", 288, 50.0); }
void BM_WipeHostPath_Grid_16(benchmark::State& state) {
    RunWipeHostPath(state, "KIV_285_Filter", 285, 0.5, ruv2host::kComponent16);
}
void BM_WipeHostPath_Grid_OnNone(benchmark::State& state) {
    RunWipeHostPath(state, "KIV_285_Filter", 285, 0.5, ruv2host::kComponent8, true);
}
void BM_WipeHostPath_Grid_OnNone_16(benchmark::State& state) {
    RunWipeHostPath(state, "KIV_285_Filter", 285, 0.5, ruv2host::kComponent16, true);
}

BENCHMARK(BM_WipeHostPath_Grid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WipeHostPath_Light)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WipeHostPath_Grid_16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WipeHostPath_Grid_OnNone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WipeHostPath_Grid_OnNone_16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
