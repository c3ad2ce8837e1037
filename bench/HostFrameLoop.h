// The timed loop of the host-path benchmarks: one iteration renders one
// frame through the emulated host (frame numbers cycle over a second), a
// failed render stops the benchmark with its message, and the rate is given
// in megapixels per second.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <exception>

#include "hostemu/FrameRenderer.h"

namespace kivbench {

inline void TimeHostFrames(benchmark::State& state, ruv2host::FrameRenderer& renderer, int32_t width,
                           int32_t height) {
    int32_t frame = 0;
    for (auto _ : state) {
        try {
            renderer.RenderFrame(frame);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        frame = (frame + 1) % 30;
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(width) * height * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

}  // namespace kivbench
