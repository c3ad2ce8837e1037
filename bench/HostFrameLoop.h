// The timed loop of the host-path benchmarks: one iteration renders one
// frame through the emulated host (frame numbers cycle over a second), a
// failed render stops the benchmark with its message, and the rate is given
// in megapixels per second.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostemu/FrameRenderer.h"

namespace kivbench {

// A parameter's host name: the effect's id and the parameter's, as "E_P".
inline std::string HostName(int32_t effectId, int32_t paramId) {
    return std::to_string(effectId) + "_" + std::to_string(paramId);
}

// An effect (display or component name) in the emulated host for host frames
// of width x height, BGRA of the given sample type (8-bit unless asked), with
// rgba (straight 8-bit RGBA rows) as its input.  Throws what the emulator
// throws.
inline std::unique_ptr<ruv2host::FrameRenderer> MakeHostRenderer(const char* effect, int32_t width, int32_t height,
                                                                 std::vector<uint8_t> rgba,
                                                                 int32_t component = ruv2host::kComponent8) {
    ruv2host::FrameRendererSetup setup;
    setup.effect = effect;
    setup.width = width;
    setup.height = height;
    setup.format.component = component;
    auto renderer = std::make_unique<ruv2host::FrameRenderer>(setup);
    renderer->SetInputRGBA8(std::move(rgba));
    return renderer;
}

// The host-path benchmarks' picture as straight RGBA rows: ramps, with alpha
// falling in steps of 64 columns, or opaque.
inline std::vector<uint8_t> MakeHostFrameRGBA(int32_t width, int32_t height, bool opaque) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            p[0] = uint8_t(x + y);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x);
            p[3] = opaque ? 255 : uint8_t(255 - (x & 63));
        }
    return rgba;
}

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
