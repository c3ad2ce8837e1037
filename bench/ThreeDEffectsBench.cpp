// The perspective effects' renderers on a 1920x1080 BGRA 8-bit frame, on one
// thread and on all threads of the shared pool.  Compare with
// BM_PlainFrameCopy of the same run; Repetile and Advanced 3D stand beside
// OpenCV's remap and warpPerspective in kiv_bench_opencv ("repetile",
// "advanced3d"):
//     kiv_bench --benchmark_filter='PlainFrameCopy|Perspective'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "Advanced3DBenchPlane.h"
#include "BenchMemory.h"
#include "BenchPictures.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/threed/Advanced3D.h"
#include "effects/threed/Repetile.h"
#include "platform/KernelPath.h"
#include "effects/threed/SimpleShadow.h"
#include "effects/threed/SuperShadow.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace {

// Times four perspective effects by running their work on the same frame size again and again,
// with pictures, key frames and planes made before the timed loop. Repetile and the two shadows
// share one template, which takes a small callable that builds and runs the effect's renderer;
// Advanced 3D has its own body because its renderer also needs a plane. A last case calls only the
// Advanced 3D row geometry, without host, key frame or pictures. Each case reports its speed as
// megapixels per second.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A picture with a clear border, so that the shadows show.
void FillLayer(PixWorld& world) {
    for (int32_t y = 0; y < kHeight; ++y) {
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = 0; x < kWidth; ++x) {
            // The opaque part covers columns 200 to 1719 and rows 150 to 929, so 1520 x 780 pixels
            // lie inside the clear border.
            const bool inside = x >= 200 && x < kWidth - 200 && y >= 150 && y < kHeight - 150;
            // The casts keep the low 8 bits, so the ramps wrap: at x = 200, x * 7 = 1400 is stored
            // as 120.
            row[x] = inside ? Pixel{uint8_t(x * 7), uint8_t(y + x), uint8_t(x ^ y), 255} : Pixel{0, 0, 0, 0};
        }
    }
}

template <class Effect, class Make>
void Run(benchmark::State& state, int32_t filterId, std::initializer_list<std::pair<uint32_t, float>> values,
         Make make) {
    // Must be constructed before the key frame, which reads the parameter descriptions it writes.
    // Being static, it is built once for each effect type and stays alive across repeated runs.
    static Effect describes;
    FixedTestHost host(state.range(0) == 0);
    KeyFrame keyFrame(filterId, &host);
    // The key frame receives each float as its bit pattern, not as a converted integer.
    for (const auto& v : values) keyFrame.SetValue(v.first, ParamFloatBits(v.second));
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    FillLayer(source);
    kivbench::TouchImage(output);
    for (auto _ : state) {
        // The renderer is built anew in each pass, so its construction is part of the measured
        // time.
        make(host, keyFrame, source, output);
        benchmark::ClobberMemory();
    }
    // One frame is 2.0736 megapixels, so 10 ms a frame gives about 207 MP/s. Starting from a
    // double keeps the product out of 32-bit arithmetic.
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_PerspectiveRepetile(benchmark::State& state) {
    using namespace RepetileFilterNS;
    Run<RepetileFilter>(state, kRepetileFilterId, {}, [](Host& h, KeyFrame& k, PixWorld& s, PixWorld& o) {
        RepetileRenderer(&h, &k, &s, &o).Render();
    });
}
// Argument 1 gives the host false and argument 0 gives it true. Real time is used because the
// calling thread's CPU time would miss work done on pool threads.
BENCHMARK(BM_PerspectiveRepetile)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bloom 10: the shadows' own pass with a softened matte.
void BM_PerspectiveSimpleShadow(benchmark::State& state) {
    using namespace SimpleShadowFilterNS;
    Run<SimpleShadowFilter>(state, kSimpleShadowFilterId, {{kHorizontalBloomId, 10.0f}},
                            [](Host& h, KeyFrame& k, PixWorld& s, PixWorld& o) {
                                SimpleShadowRenderer(&h, &k, &s, &o, kWidth, kHeight).Render();
                            });
}
BENCHMARK(BM_PerspectiveSimpleShadow)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PerspectiveSuperShadow(benchmark::State& state) {
    using namespace SuperShadowFilterNS;
    // The bloom id comes from the Simple Shadow namespace, although the key frame belongs to Super
    // Shadow.
    Run<SuperShadowFilter>(state, kSuperShadowFilterId, {{SimpleShadowFilterNS::kHorizontalBloomId, 10.0f}},
                           [](Host& h, KeyFrame& k, PixWorld& s, PixWorld& o) {
                               SuperShadowRenderer(&h, &k, &s, &o, kWidth, kHeight).Render();
                           });
}
BENCHMARK(BM_PerspectiveSuperShadow)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Advanced 3D turned 30 degrees about y (the plane of kiv_bench_opencv's
// "advanced3d" row) on an opaque noise frame: the whole renderer, and its
// row geometry alone on this thread (every row of the frame, the kernel path
// the renderer would take).
void BM_PerspectiveAdvanced3D(benchmark::State& state) {
    using namespace Advanced3DFilterNS;
    static Advanced3DFilter describes;
    FixedTestHost host(state.range(0) == 0);
    KeyFrame keyFrame(kAdvanced3DFilterId, &host);
    PixWorld source(kWidth, kHeight), output(kWidth, kHeight);
    kivbench::FillNoise(source, true);
    kivbench::TouchImage(output);
    // The plane is made once, outside the loop, so its setup is not timed.
    const Advanced3DPlane plane = kivbench::Advanced3DTurnedPlane(kWidth);
    for (auto _ : state) {
        Advanced3DRenderer(&host, &keyFrame, &source, &output, &plane, 1, float(kWidth), float(kHeight)).Render();
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PerspectiveAdvanced3D)->ArgName("oneThread")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PerspectiveAdvanced3DGeometry(benchmark::State& state) {
    using namespace Advanced3DFilterNS;
    using R = Advanced3DRenderer;
    const Advanced3DPlane plane = kivbench::Advanced3DTurnedPlane(kWidth);
    R::GeometryRow geometry = R::GeometryPlain;
#if KIV_HAVE_AVX2_PATH
    const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
    // The highest path is tested first; the plain function stays selected when neither test
    // matches or the AVX2 paths are not built.
    if (path >= kivsimd::KernelPath::kAVX512) geometry = R::GeometryAVX512;
    else if (kivsimd::UsesAVX2(path)) geometry = R::GeometryAVX2;
#endif
    // Rounds the length up to a multiple of 16: 1920 stays 1920, while 1921 would give 1936 with
    // zeros in the tail.
    std::vector<double> columns(size_t(kWidth + 15) / 16 * 16, 0.0);
    // Columns are measured from the frame's centre, from -960 to 959.
    for (int32_t c = 0; c < kWidth; ++c) columns[size_t(c)] = double(float(c) - float(kWidth) * 0.5f);
    const R::FrameTerms frame{kWidth * 0.5f, kHeight * 0.5f, 1.0f, 1.0f};
    R::RowGeometry g;
    int64_t hits = 0;
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t c0 = 0; c0 < kWidth; c0 += R::kChunk) {
                // The last chunk is cut to the columns left. Rows are also centred, from -540 to
                // 539, and g is reused for every chunk.
                geometry(plane, columns.data() + c0, std::min(R::kChunk, kWidth - c0), double(y) - kHeight * 0.5,
                         frame, g);
                hits += g.hits;
            }
        // The hit count is used nowhere else, so this keeps the compiler from dropping the
        // geometry work.
        benchmark::DoNotOptimize(hits);
    }
    state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PerspectiveAdvanced3DGeometry)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
