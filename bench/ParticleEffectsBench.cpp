// The particle effects on a 1920x1080 BGRA 8-bit frame at their defaults:
// the renderers on one thread and on all threads of the shared pool (compare
// with BM_PlainFrameCopy of the same run; no library offers these
// operations), and, through the whole host path, an early and a late frame
// of the effects that read their parameters at earlier times:
//     kiv_bench --benchmark_filter='PlainFrameCopy|Particle'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "BackEnd/Sampling/WorldSampler.h"
#include "BenchMemory.h"
#include "HostFrameLoop.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/particle/DiraviveVovevarIVRenderer.h"
#include "effects/particle/DozeVidide.h"
#include "effects/particle/DuzavodaZezav.h"
#include "effects/particle/Hair.h"
#include "effects/particle/RainRenderer.h"
#include "effects/particle/SnowRenderer.h"
#include "effects/particle/ZerarAruveRenderer.h"
#include "effects/particle/ZoziZozuvRenderer.h"
#include "effects/particle/Ruzoruz.h"
#include "effects/particle/Zavozuv.h"
#include "effects/particle/ZeVudadirRenderer.h"
#include "hostemu/FrameRenderer.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void FillCard(PixWorld& world) {
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) row[x] = Pixel{uint8_t(x), uint8_t(y), uint8_t(x + y), 255};
    }
}

// The light block at an effect's defaults.
LightProperties DefaultLight(float elevation, float ambient, float diffuse, float specular, float spread) {
    LightBlockValues v;
    v.elevation = elevation, v.ambient = ambient, v.diffuse = diffuse, v.specular = specular;
    v.specularSpread = spread;
    return EvaluateLightProperties(v, kWidth, kHeight, 1, 1, false, 0);
}

// Besides the mean time, the median render ("p50_ms"): on a shared machine
// a frame of a third of a millisecond on all threads now and then waits for
// a thread the system held back for longer than the frame itself, and a few
// such frames move the mean far more than the median.
template <class Draw>
void TimeRenders(benchmark::State& state, Draw&& draw) {
    FixedTestHost host(state.range(0) == 0);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillCard(source);
    kivbench::TouchImage(output);
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        draw(host, source, output);
        benchmark::ClobberMemory();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
    if (!times.empty()) {
        std::nth_element(times.begin(), times.begin() + ptrdiff_t(times.size() / 2), times.end());
        state.counters["p50_ms"] = times[times.size() / 2];
    }
}

void BM_ParticleDozeVidide(benchmark::State& state) {
    using namespace DozeVidideFilterNS;
    DozeVidideParams p;  // Grid Spacing 5, Ball Size 1, Perspective 55, Simple at 50 %
    p.cell = 12, p.ballRadius = 3, p.shading = 1, p.seed = 1024, p.lighting = kLightingSimple;
    p.perspective = 90 * std::pow(0.98f + 0.0002f * (55 - 0.25f), 500.0f) + 0.04f;
    p.light = DefaultLight(50, 10, 100, 50, 0.02f);
    TimeRenders(state, [&](Host& host, PixWorld& source, PixWorld& output) {
        DozeVidideRenderer renderer(&host, source, output, p);
        renderer.Render();
    });
}
BENCHMARK(BM_ParticleDozeVidide)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticleRuzoruz(benchmark::State& state) {
    using namespace RuzoruzFilterNS;
    RuzoruzParams p;  // 150 bubbles of size 4, fade-in, inverse reflection, one second of drift
    p.amount = 150, p.size = 32, p.sizeSpread = 0.1f, p.speedSpread = 0.1f, p.directionSpread = 0.1f;
    p.amplitude = 10, p.amplitudeSpread = 0.1f, p.frequencySpread = 0.1f, p.drift = -128, p.phase = 3.14;
    p.reflectionMode = kSharpMirror, p.reflectionFactor = -1, p.transparencyMap = 1, p.opacity = 1;
    p.shading = 0.75f, p.seed = 1024;
    p.light = DefaultLight(25, 10, 100, 50, 0.02f);
    TimeRenders(state, [&](Host& host, PixWorld& source, PixWorld& output) {
        RuzoruzRenderer renderer(&host, source, output, p);
        renderer.Render();
    });
}
BENCHMARK(BM_ParticleRuzoruz)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticleZavozuv(benchmark::State& state) {
    using namespace ZavozuvFilterNS;
    ZavozuvParams p;  // 2 seconds at 30 frames a second: 60 generations of 5 candidate drops
    p.duration = 1001, p.frameStart = 300300, p.fraction = 0, p.frameUnit = 1, p.generations = 60;
    p.displacement = 15, p.seed = 0;
    p.light = DefaultLight(60, 25, 90, 50, 0.015f);
    for (int i = 0; i < 60; ++i) p.generation.push_back({false, 5, 540.0f / 3600, 0.015f, 75});
    TimeRenders(state, [&](Host& host, PixWorld& source, PixWorld& output) {
        ZavozuvRenderer renderer(&host, source, output, p);
        renderer.Render();
    });
}
BENCHMARK(BM_ParticleZavozuv)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticleHair(benchmark::State& state) {
    using namespace HairFilterNS;
    HairParams p;  // 200 roots on the long side, length 20, the hair light
    p.light = DefaultLight(70, 10, 50, 50, 0.1f);
    p.light.diffuse *= 4, p.light.specular *= 4;
    TimeRenders(state, [&](Host& host, PixWorld& source, PixWorld& output) {
        HairRenderer renderer(&host, source, output, source, source, p);
        renderer.Render();
    });
}
BENCHMARK(BM_ParticleHair)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Hair's steps apart, so each one's gain on all threads reads beside the
// others: stage 0 builds the hair-fall map, 1 also grows the hairs, 2 is the
// whole render (the map, the growth and the drawing).
void BM_ParticleHairStages(benchmark::State& state) {
    using namespace HairFilterNS;
    HairParams p;
    p.light = DefaultLight(70, 10, 50, 50, 0.1f);
    p.light.diffuse *= 4, p.light.specular *= 4;
    const int64_t stage = state.range(1);
    FixedTestHost host(state.range(0) == 0);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillCard(source);
    kivbench::TouchImage(output);
    for (auto _ : state) {
        HairRenderer renderer(&host, source, output, source, source, p);
        if (stage == 2) {
            renderer.Render();
        } else {
            renderer.BuildMaps();
            if (stage == 1) renderer.GrowHairs();
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ParticleHairStages)
    ->ArgNames({"oneThread", "stage"})
    ->ArgsProduct({{1, 0}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ParticleRain(benchmark::State& state) {
    using namespace RainFilterNS;
    RainParams p;  // 1500 drops, angle 10, spread 10, size 2, opacity 0.2, perspective 10, frame 30 at 30 fps
    p.dropCount = 1500, p.slope = 1, p.slopeSpread = 1, p.dropWidth = 2, p.frontDepth = 50;
    p.color = Pixel{255, 220, 200, 51};
    const float q = 0.1f + 1.0180339813f;
    p.perspective = q * q - 0.25f;
    p.fallDistance = 80, p.streakLength = 80.0f / 30;
    TimeRenders(state, [&](Host& host, PixWorld& source, PixWorld& output) {
        RainRenderer(&host, source, output, p).Render();
    });
}
BENCHMARK(BM_ParticleRain)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticleSnow(benchmark::State& state) {
    using namespace SnowFilterNS;
    SnowParams p;  // 750 flakes of size 2, amplitude 2, perspective 33.3, opacity 0.5, one second of fall
    p.flakeCount = 750, p.swayAmplitude = 2, p.flakeSize = 4, p.frontDepth = kWidth;
    p.color.a = 128, p.fallDistance = 256, p.phase = 6.28f;
    p.perspective = ((0.333f) * 0.75f + 0.25f) * 2;
    p.direction = -1.5707964f;
    TimeRenders(state, [&](Host& host, PixWorld& source, PixWorld& output) {
        SnowRenderer(&host, source, output, p).Render();
    });
}
BENCHMARK(BM_ParticleSnow)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticleZoziZozuv(benchmark::State& state) {
    using namespace ZoziZozuvFilterNS;
    ZoziZozuvParams p;  // scatter 1 linked, grid 4, size 1, one second at speed 1
    p.scatterX = p.scatterY = p.scatterDepth = 2, p.gridSpacing = 8, p.starSize = 1, p.timePhase = 32768;
    p.sourceX = kWidth / 2.0f, p.sourceY = kHeight / 2.0f;
    TimeRenders(state, [&](Host& host, PixWorld& source, PixWorld& output) {
        ZoziZozuvRenderer(&host, source, output, p).Render();
    });
}
BENCHMARK(BM_ParticleZoziZozuv)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticleZerarAruve(benchmark::State& state) {
    using namespace ZerarAruveFilterNS;
    ZerarAruveParams p;  // textured polygons of 15, depth sort, half a second after the start
    p.objectType = kTexturedPolygon, p.gridSpacing = 15, p.directionRandomness = 0.125f, p.speedRandomness = 0.875f;
    p.scatter = 1, p.gravity = 0.25f, p.rotation = 180, p.depthSort = true;
    TimeRenders(state, [&](Host& host, PixWorld& source, PixWorld& output) {
        ZerarAruveRenderer(&host, source, output, p).Render();
    });
}
BENCHMARK(BM_ParticleZerarAruve)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Diravive Vovevar IV at its defaults, frame 30 at 30 frames a second: 59
// cohorts of about 800 anti-aliased pixels with trails of two frames.
void BM_ParticleDiravive(benchmark::State& state) {
    using namespace KIVDiraviveVovevarIVFilterNS;
    DiraviveVovevarIVParams p;
    const float diag = std::sqrt(float(kWidth) * kWidth + float(kHeight) * kHeight);
    p.frames = 60, p.cohortCount = 59;
    p.shiftedTime = 36, p.shiftedFrameStart = 36, p.timeScale = 30, p.frameDuration = 1;
    p.shutter = 1;
    p.light = DefaultLight(45, 20, 100, 40, 0.02f);
    ParticleCohort c;
    c.empty = false;
    c.rate = 4 * 256;
    c.radiusX = c.radiusY = 3 * diag * 0.005f;
    c.emitterX = kWidth / 2.0, c.emitterY = kHeight / 2.0;
    c.previousX = c.previousY = c.previousX2 = c.previousY2 = 0.5;
    c.system = kExplosive, c.object = kAntialiasedPixel;
    c.extra = 1, c.gravity = diag * 0.0005f, c.velocity = diag * 0.033333335f * 0.5f;
    c.direction = c.previousDirection = -512;
    c.maxOpacity = 0.75f;
    c.birthColor = Pixel{0, 240, 240, 255}, c.deathColor = Pixel{0, 0, 200, 255};
    c.birthSize = 0.0625f, c.deathSize = 1, c.sizeRandomization = 0.25f, c.lightStyle = 3, c.lightIntensity = 0.75f;
    p.cohorts.assign(61, c);
    TimeRenders(state, [&](Host& host, PixWorld& source, PixWorld& output) {
        DiraviveVovevarIVRenderer(&host, source, output, p).Render();
    });
}
BENCHMARK(BM_ParticleDiravive)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ze. Vudadir at its defaults, frame 30 at 30 frames a second: 59
// generations of 16 candidates from a producer of radius 5 at the centre,
// the field shaded over the whole frame.
void BM_ParticleZeVudadir(benchmark::State& state) {
    using namespace ZeVudadirFilterNS;
    const float diag = std::sqrt(float(kWidth) * kWidth + float(kHeight) * kHeight);
    ZeVudadirRenderParams p;
    p.displacement = float(kWidth) * 0.5f * 0.25f;
    p.light = DefaultLight(70, 10, 100, 100, 0.02f);
    p.currentTime = 45, p.frameStart = 45, p.step = 1, p.frameUnit = 1, p.shutter = 1, p.longevity = 60;
    ZeVudadirGeneration g;
    g.skip = false;
    g.birthCount = 16;
    g.radiusX = g.radiusY = 5 * diag * 0.005f;
    g.x = g.previousX = g.previous2X = kWidth / 2.0f;
    g.y = g.previousY = g.previous2Y = kHeight / 2.0f;
    g.system = kExplosive, g.influenceMap = 3;
    g.extra = 1, g.gravity = diag * 0.00016666667f, g.velocity = diag * 0.033333335f * 0.25f;
    g.influence = 1, g.birthSize = 0.12f, g.deathSize = 0.75f;
    p.generations.assign(60, g);
    TimeRenders(state, [&](Host& host, PixWorld& source, PixWorld& output) {
        ZeVudadirRenderer(&host, source, output, p).Render();
    });
}
BENCHMARK(BM_ParticleZeVudadir)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Duzavoda Zezav at its defaults, frame 30 at 30 frames a second with the
// prestart of 0.2 s: 30 generations of 512 candidates (about 270 particles
// each) from a producer of radius 0.0234 at the world's origin, drawn as
// anti-aliased pixels streaked over a whole frame, seen from the default
// camera.
void BM_ParticleDuzavoda(benchmark::State& state) {
    using namespace DuzavodaZezavFilterNS;
    DuzavodaZezavParams p;
    p.generationCount = 30;
    p.timeNow = 36, p.frameStart = 36, p.timeScale = 30, p.frameDuration = 1;
    p.shutter = 1;
    FillOpacityCurve(p.settings.opacityCurve, 2);
    p.settings.gravity = {0, 1, 0};
    p.settings.light = NormalisedDirection(0.577, -0.577, -0.577);
    p.settings.axisDirection = {0, 1, 0};
    p.settings.rotationSpread = NormalisedDirection(0.577, 0.577, 0.577);
    p.axis = p.settings.axisDirection;
    AxisBasis(p.axis, p.axisU, p.axisV);
    DuzavodaZezavView& v = p.view;
    v.now = v.prev = MakeParticleCamera(0, 0, 0, 45, 1);
    v.width = kWidth, v.height = kHeight, v.halfWidth = kWidth / 2.0f, v.halfHeight = kHeight / 2.0f;
    v.diagonal = std::sqrt(float(kWidth) * kWidth + float(kHeight) * kHeight);
    ParticleGeneration g;
    g.skip = false;
    g.birthCount = 2 * 256;
    g.radius = {0.0234375, 0.0234375, 0.0234375};
    g.animation = kExplosive, g.object = kAntialiasedPixel;
    g.extra = 0.5f, g.gravity = 0.5f / 600, g.speed = 0.02f, g.extraAngle = g.extraAnglePrev = -360;
    g.maxOpacity = 0.75f;
    g.birthColor = Pixel{0, 240, 240, 255}, g.deathColor = Pixel{0, 0, 200, 255};
    g.birthSize = g.deathSize = 0.25f, g.sizeRandomness = 0.25f, g.floor = 0.2f;
    p.generations.assign(31, g);
    TimeRenders(state, [&](Host& host, PixWorld& source, PixWorld& output) {
        DuzavodaZezavRenderer(&host, source, output, p).Render();
    });
}
BENCHMARK(BM_ParticleDuzavoda)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Through the host: frame 10 or frame 300 of an effect, rendered again and
// again (the host path always renders on all threads).
void BM_ParticleHostFrame(benchmark::State& state, const char* effect) {
    std::unique_ptr<ruv2host::FrameRenderer> renderer;
    const int32_t frame = int32_t(state.range(0));
    try {
        renderer = kivbench::MakeHostRenderer(effect, kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 200));
        renderer->RenderFrame(frame);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        renderer->RenderFrame(frame);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_ParticleHostFrame, Ruzoruz, "KIV Ruzoruz")
    ->ArgName("frame")->Arg(10)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ParticleHostFrame, Zavozuv, "KIV Zavozuv")
    ->ArgName("frame")->Arg(10)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ParticleHostFrame, DozeVidide, "KIV Doze Vidide")
    ->ArgName("frame")->Arg(10)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ParticleHostFrame, Hair, "KIV Hair")
    ->ArgName("frame")->Arg(10)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ParticleHostFrame, Rain, "KIV Rain")
    ->ArgName("frame")->Arg(30)->Arg(900)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ParticleHostFrame, Snow, "KIV Snow")
    ->ArgName("frame")->Arg(30)->Arg(900)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ParticleHostFrame, ZoziZozuv, "KIV Zozi Zozuv")
    ->ArgName("frame")->Arg(30)->Arg(900)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ParticleHostFrame, ZerarAruve, "KIV Zerar Aruve")
    ->ArgName("frame")->Arg(30)->Arg(900)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ParticleHostFrame, Diravive, "KIV Diravive Vovevar IV")
    ->ArgName("frame")->Arg(30)->Arg(900)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ParticleHostFrame, ZeVudadir, "KIV Ze. Vudadir")
    ->ArgName("frame")->Arg(30)->Arg(900)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ParticleHostFrame, Duzavoda, "KIV Duzavoda Zezav")
    ->ArgName("frame")->Arg(30)->Arg(900)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
