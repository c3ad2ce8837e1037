// What the audio reactor's step costs in a whole frame: an effect rendered
// through the host path (as BM_InvertHostPath: the build tree's plug-in in
// the emulated host, 1920x1080 8-bit BGRA frames) once with "Enable Sonivo"
// on and a sound file in the instance's sequence data, and once without the
// reactor.  With the reactor the driven parameter follows a toggle sampler
// whose "Output Min" and "Output Max" both hold the value the plain run
// sets by hand, so both runs render the same picture and differ only by the
// reactor's analysis and the writing of its value.
//     kiv_bench --benchmark_filter=ReactorHostPath
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HostFrameLoop.h"
#include "hostemu/FrameRenderer.h"
#include "tests/params/AiffBytes.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A 2 s tone at 44100 Hz, written once per process into the temporary
// folder.
const std::string& SoundFile() {
    static const std::string path = [] {
        const std::string p =
            (std::filesystem::temp_directory_path() / ("kiv_bench_reactor_" + std::to_string(getpid()) + ".aif"))
                .string();
        aifftest::WriteFile(p, aifftest::ToneBurst(44100, 2.0, 0.0, 2.0, 440));
        std::atexit([] { std::filesystem::remove(SoundFile()); });
        return p;
    }();
    return path;
}

// One effect's target: its host names ("effect id_parameter id"), the item
// of "Apply Parameter A" that names it and the value both runs give it.
struct Target {
    const char* effect;
    int32_t effectId;
    int32_t paramId;
    const char* item;
    double value;
    int32_t offId = 0;  // a checkbox both runs turn off (0: none)
};

using kivbench::HostName;

std::unique_ptr<ruv2host::FrameRenderer> MakeRenderer(const Target& t, bool reactor) {
    std::unique_ptr<ruv2host::FrameRenderer> renderer;
    {
        renderer = kivbench::MakeHostRenderer(t.effect, kWidth, kHeight, kivbench::MakeHostFrameRGBA(kWidth, kHeight, true));
        const auto set = [&](int32_t id, double v) {
            renderer->SetParameter(HostName(t.effectId, id), ruv2host::TypedValue::OfDouble(v));
        };
        set(t.paramId, t.value);
        if (t.offId != 0) renderer->SetParameter(HostName(t.effectId, t.offId), ruv2host::TypedValue::OfBool(false));
        if (reactor) {
            renderer->GiveAudioTrack(SoundFile());
            renderer->SetParameter(HostName(t.effectId, 0xCA4), ruv2host::TypedValue::OfBool(true));
            renderer->SetPopupItem(HostName(t.effectId, 0xBCD), t.item);
            renderer->SetPopupItem(HostName(t.effectId, 0xC64), "No");  // "Show Graph"
            renderer->SetPopupItem(HostName(t.effectId, 0xC36), "Toggle ON/OFF");
            renderer->SetPopupItem(HostName(t.effectId, 0xC0E), "Replace Value");  // "Effect on Parameter"
            set(0xBDC, t.value);  // "Output Min"
            set(0xBE1, t.value);  // "Output Max"
        }
        renderer->RenderFrame(0);  // first use: the plug-in's pool, caches and the sound's analysis plan
    }
    return renderer;
}

// Whether two renderers' outputs are the same picture.
bool SameOutput(const ruv2host::FrameRenderer& a, const ruv2host::FrameRenderer& b) {
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            if (a.Output().PixelBGRA(x, y) != b.Output().PixelBGRA(x, y)) return false;
    return true;
}

void RunReactor(benchmark::State& state, const Target& t, bool reactor) {
    std::unique_ptr<ruv2host::FrameRenderer> renderer;
    try {
        renderer = MakeRenderer(t, reactor);
        // The comparison holds only while both runs render the same picture.
        if (reactor && !SameOutput(*renderer, *MakeRenderer(t, false))) {
            state.SkipWithError("the reactor's frame differs from the frame with the value set by hand");
            return;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    kivbench::TimeHostFrames(state, *renderer, kWidth, kHeight);
}

// "KIV Bulge" with "Depth" 60.
const Target kBulgeDepth{"KIV Bulge", 216, 0x8E005E, "Depth", 60.0};

void BM_ReactorHostPath_Bulge_Off(benchmark::State& state) { RunReactor(state, kBulgeDepth, false); }
void BM_ReactorHostPath_Bulge_On(benchmark::State& state) { RunReactor(state, kBulgeDepth, true); }

BENCHMARK(BM_ReactorHostPath_Bulge_Off)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReactorHostPath_Bulge_On)->Unit(benchmark::kMillisecond)->UseRealTime();

// "KIV Blur" with "Vertical" 20 and "Horizontal" 0: the reactor unlinks the
// pair while it drives "Vertical", so the plain run turns "Link Vertical" off.
const Target kBlurVertical{"KIV Blur", 207, 9371653, "Vertical", 20.0, 9371651};

void BM_ReactorHostPath_Blur_Off(benchmark::State& state) { RunReactor(state, kBlurVertical, false); }
void BM_ReactorHostPath_Blur_On(benchmark::State& state) { RunReactor(state, kBlurVertical, true); }

BENCHMARK(BM_ReactorHostPath_Blur_Off)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReactorHostPath_Blur_On)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
