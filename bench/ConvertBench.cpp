// Pixel-format conversions on a 1920x1080 frame: UYVY 4:2:2 8-bit into BGRA
// 8-bit, and BGRA 8-bit into RGBA float.  Arg 1 runs the row kernel over the
// whole frame on one thread; arg 0 runs the conversion job, whose bands use
// every thread of the shared pool.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "BenchMemory.h"
#include "XPlatform/Classes/XIImageNative.h"
#include "convert/ConvertKernels.h"
#include "convert/YCbCr422.h"
#include "convert/jobs/ConversionJobs.h"

namespace {

// Two conversions are timed, each by two routes over the same images: a direct kernel call on
// plane descriptions, or the conversion job on the images themselves. Images, plane descriptions
// and the kernel lookup are prepared before the loop, so an iteration is one conversion of the
// full frame. Both routes must be given the same formats, or their times could not be compared.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Fills whole rows by their byte length, any padding included. The i >> 9 term keeps the pattern
// from repeating every 256 bytes: with seed 3, byte 0 is 3 and byte 512 is 4, where i * 37 alone
// would give 3 again.
void Fill(XIImageNative& image, uint8_t seed) {
    auto* p = static_cast<uint8_t*>(image.GetBaseAddress());
    const size_t bytes = size_t(image.GetRowBytes()) * size_t(image.GetHeight());
    for (size_t i = 0; i < bytes; ++i) p[i] = uint8_t(seed + i * 37 + (i >> 9));
}

void Report(benchmark::State& state) {
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                 benchmark::Counter::kIsRate);
}

void BM_ConvertUYVY8ToBGRA8(benchmark::State& state) {
    XIImageNative frame(16, kWidth, -kHeight);
    XIImageNative destination(32, kWidth, -kHeight);
    Fill(frame, 3);
    kivbench::TouchImage(destination);
    const bool oneThread = state.range(0) == 1;
    // The matrix, order and component named here must match those passed to ConvertYCbCr422Image
    // below.
    const kivconvert::RowKernel kernel = kivconvert::FindYCbCr422Kernel(
        kivconvert::YccMatrix::Rec601, kivconvert::YccOrder::UYVY, kivconvert::YccComponent::U8, 32);
    const kivconvert::ConvPlane src = DescribePlane(frame), dst = DescribePlane(destination);
    for (auto _ : state) {
        if (oneThread)
            kernel(src, dst);
        else
            ConvertYCbCr422Image(frame, destination, kivconvert::YccMatrix::Rec601, kivconvert::YccOrder::UYVY,
                                 kivconvert::YccComponent::U8);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_ConvertUYVY8ToBGRA8)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertBGRA8ToRGBAF(benchmark::State& state) {
    XIImageNative source(32, kWidth, -kHeight);
    XIImageNative destination(128, kWidth, -kHeight);
    // ConvertTo receives only the two images, so the RGBA order has to be set on the destination
    // beforehand; the one-thread route names kRGBAF itself.
    destination.SetColorSpace(kivconvert::kConvertColorSpaceRGBA);
    Fill(source, 9);
    kivbench::TouchImage(destination);
    const bool oneThread = state.range(0) == 1;
    const kivconvert::ConvPlane src = DescribePlane(source), dst = DescribePlane(destination);
    for (auto _ : state) {
        if (oneThread)
            kivconvert::ConvertPlanes(kivconvert::ConversionMode::Straight, kivconvert::kBGRA8, kivconvert::kRGBAF,
                                      src, dst);
        else if (!ConvertTo(source, destination).Converted())
            state.SkipWithError("conversion not found");
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_ConvertBGRA8ToRGBAF)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
