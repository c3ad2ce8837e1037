// The host image bridge on a 1920x1080 frame: an 8-bit BGRA image into an
// 8-bit UYVY host frame (full-range Rec. 601 with the legal clamp, the
// plug-in's case on most hosts), and the way back.  Arg 1 runs the row kernel
// over the whole frame on one thread; arg 0 runs the bridge entry, whose bands
// use every thread of the shared pool.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchMemory.h"
#include "XPlatform/Classes/XIImageNative.h"
#include "convert/HostKernels.h"
#include "convert/jobs/ConversionJobs.h"
#include "convert/jobs/HostImageConversion.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void Fill(uint8_t* p, size_t bytes, uint8_t seed) {
    for (size_t i = 0; i < bytes; ++i) p[i] = uint8_t(seed + i * 37 + (i >> 9));
}

void Report(benchmark::State& state) {
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                 benchmark::Counter::kIsRate);
}

struct UyvyFrame {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kWidth) * 2 * kHeight);
    kivconvert::HostImageDesc desc{bytes.data(), kWidth * 2, kWidth, kHeight, kivconvert::HostLayoutUYVY,
                                   kivconvert::HostComponent8, kivconvert::HostModelYCbCr601};
};

void BM_HostBGRA8ToUYVY8(benchmark::State& state) {
    XIImageNative source(32, kWidth, -kHeight);
    Fill(static_cast<uint8_t*>(source.GetBaseAddress()), size_t(source.GetRowBytes()) * kHeight, 5);
    UyvyFrame frame;
    const bool oneThread = state.range(0) == 1;
    const kivconvert::RowKernel kernel = kivconvert::FindImageToHostKernel(
        kivconvert::ToHostMatrix::ToHostFull601, kivconvert::YccOrder::UYVY, kivconvert::HostComponent8, true, 32);
    const kivconvert::ConvPlane src = DescribePlane(source);
    const kivconvert::ConvPlane dst{frame.bytes.data(), kWidth * 2, kWidth, kHeight, false};
    for (auto _ : state) {
        if (oneThread)
            kernel(src, dst);
        else
            CopyImageColorToHost(frame.desc, source, false, true);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_HostBGRA8ToUYVY8)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostUYVY8ToBGRA8(benchmark::State& state) {
    UyvyFrame frame;
    Fill(frame.bytes.data(), frame.bytes.size(), 3);
    XIImageNative destination(32, kWidth, -kHeight);
    kivbench::TouchImage(destination);
    const bool oneThread = state.range(0) == 1;
    const kivconvert::RowKernel kernel =
        kivconvert::FindHostToImageKernel(kivconvert::HostToImageSet::Full601, kivconvert::YccOrder::UYVY, 32);
    const kivconvert::ConvPlane src{frame.bytes.data(), kWidth * 2, kWidth, kHeight, false};
    const kivconvert::ConvPlane dst = DescribePlane(destination);
    for (auto _ : state) {
        if (oneThread)
            kernel(src, dst);
        else
            CopyHostColorToImage(destination, frame.desc, false);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_HostUYVY8ToBGRA8)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
