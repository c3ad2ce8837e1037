// The Geometrics pass on a 1920x1080 8-bit BGRA frame: rotation 30 degrees
// and scale 80 %, through the pass itself (key frame, matrix, DVE, resample
// process), and the same placement with motion blur over eight sub-frames
// (the rotation moving from 30 to 33.5 degrees across the shutter) through
// the resample process.  One band on the calling thread (argument 1) and
// the shared pool (argument 0).  BM_GeometricsPerspective: tumble 30 and
// spin 20 degrees at scale 80 % (the polygon blur path).  Compare with
// BM_PlainFrameCopy:
//     kiv_bench --benchmark_filter='PlainFrameCopy|Geometrics'
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "BenchHost.h"
#include "XPlatform/Classes/PixWorld.h"
#include "host/RUV2NUXInterface.h"
#include "host/bridge/HostParamBlocks.h"
#include "imaging/process/ResampleProcess.h"

namespace {

using kivbench::BenchHost;
using kivbench::kHeight;
using kivbench::kWidth;
using kivbench::MakeFrame;


void Rate(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_GeometricsPass(benchmark::State& state) {
    BenchHost host(state.range(0) != 1);
    const PixWorld source = MakeFrame();
    PixWorld output(kWidth, kHeight);
    GeometricsValues g;
    g.loaded = true;
    g.rotate = 30.0;
    g.scaleX = g.scaleY = 80.0;
    for (auto _ : state) {
        GeometricsPass::Run(430, &host, g, source, output, false);
        benchmark::ClobberMemory();
    }
    Rate(state);
}

void BM_GeometricsPerspective(benchmark::State& state) {
    BenchHost host(state.range(0) != 1);
    const PixWorld source = MakeFrame();
    PixWorld output(kWidth, kHeight);
    GeometricsValues g;
    g.loaded = true;
    g.tumble = 30.0;
    g.spin = 20.0;
    g.scaleX = g.scaleY = 80.0;
    for (auto _ : state) {
        GeometricsPass::Run(430, &host, g, source, output, false);
        benchmark::ClobberMemory();
    }
    Rate(state);
}

// The corners of the frame turned by `degrees` about its centre and scaled.
void Corners(float degrees, float scale, float out[8]) {
    const float a = degrees * 3.1415927f / 180.0f, c = std::cos(a) * scale, s = std::sin(a) * scale;
    const float pts[4][2] = {{0, 0}, {0, float(kWidth)}, {float(kHeight), float(kWidth)}, {float(kHeight), 0}};
    for (int i = 0; i < 4; ++i) {
        const float y = pts[i][0] - kHeight / 2.0f, x = pts[i][1] - kWidth / 2.0f;
        out[2 * i] = kHeight / 2.0f + x * s + y * c;
        out[2 * i + 1] = kWidth / 2.0f + x * c - y * s;
    }
}

void BM_GeometricsMotionBlur8(benchmark::State& state) {
    BenchHost host(state.range(0) != 1);
    const PixWorld source = MakeFrame();
    PixWorld output(kWidth, kHeight);
    std::vector<float> rects(8 * 8);
    for (int i = 0; i < 8; ++i) Corners(30.0f + 0.5f * float(i), 0.8f, &rects[size_t(8 * i)]);
    ResampleSettings settings;
    settings.exponent = 3;
    settings.rectangles = rects.data();
    settings.sourceRect = kivgeom::QuadRect{0, 0, float(kWidth), float(kHeight)};
    for (auto _ : state) {
        output.Fill(0);
        ResampleProcess process(&host, output, source, settings);
        process.Run();
        benchmark::ClobberMemory();
    }
    Rate(state);
}

}  // namespace

BENCHMARK(BM_GeometricsPass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GeometricsPerspective)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GeometricsMotionBlur8)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
