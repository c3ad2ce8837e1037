// The band renderer's own cost on a 1920x1080 BGRA 8-bit frame: an identity
// pass (RenderRect copies its band's rows) against a plain copy of the same
// bytes on std::threads with the same band split, each on one thread and on
// all threads; and the cost of one submit-and-wait cycle of empty jobs.
// Two passes show what the machine itself allows on all threads against one:
// a pass that only computes (its rows' work never touches memory beyond the
// row) and a pass that reads three frames and writes one (the bytes a
// three-frame average moves), both through the same bands; and a pass of
// dense vector arithmetic, whose gain is what throughput-bound kernels can
// get from the machine at that moment.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <immintrin.h>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr size_t kRowBytes = size_t(kWidth) * 4;
constexpr size_t kFrameBytes = kRowBytes * kHeight;

class IdentityRenderer : public SimpleMPRenderer {
public:
    IdentityRenderer(const uint8_t* source, uint8_t* destination, bool noMP)
        : SimpleMPRenderer(kWidth, kHeight, nullptr, noMP, nullptr, nullptr), fSource(source), fDestination(destination) {}
    void RenderRect(const BandRect& r, int32_t, SimpleRenderLineSequence*) override {
        const size_t offset = size_t(r.top) * kRowBytes;
        std::memcpy(fDestination + offset, fSource + offset, size_t(r.bottom - r.top) * kRowBytes);
    }

private:
    const uint8_t* fSource;
    uint8_t* fDestination;
};

// state.range(0): 1 = one thread, 0 = all threads.
void BM_IdentityPass(benchmark::State& state) {
    const bool allThreads = state.range(0) == 0;
    std::vector<uint8_t> source(kFrameBytes, 0x5A), destination(kFrameBytes);
    IdentityRenderer renderer(source.data(), destination.data(), !allThreads);
    SimpleRenderProcess process(nullptr, &renderer, true, false, 1, !allThreads);
    if (allThreads && !process.UsesPool()) state.SkipWithError("no pool on this machine");
    for (auto _ : state) {
        process.Run(0, kRenderRects);
        benchmark::ClobberMemory();
    }
    state.counters["bands"] = process.GetBandCount();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_IdentityPass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainThreadCopy(benchmark::State& state) {
    const bool allThreads = state.range(0) == 0;
    std::vector<uint8_t> source(kFrameBytes, 0x5A), destination(kFrameBytes);
    LineGroup bands;
    bands.SplitLines(kHeight, allThreads ? MPWorkerCountFor(GetProcessorCount()) : 1, 0, false);
    auto copyBand = [&](int32_t band) {
        const size_t offset = size_t(bands.GetFirstLine(band)) * kRowBytes;
        const size_t rows = size_t(bands.GetLastLine(band) - bands.GetFirstLine(band) + 1);
        std::memcpy(destination.data() + offset, source.data() + offset, rows * kRowBytes);
    };
    std::vector<std::thread> threads;
    for (auto _ : state) {
        if (bands.GetBandCount() == 1) {
            copyBand(0);
        } else {
            for (int32_t i = 0; i < bands.GetBandCount(); ++i) threads.emplace_back(copyBand, i);
            for (auto& t : threads) t.join();
            threads.clear();
        }
        benchmark::ClobberMemory();
    }
    state.counters["bands"] = bands.GetBandCount();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_PlainThreadCopy)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same plain copy on threads that are started once and woken per frame
// (condition variable + generation counter), so thread start-up is not counted:
// the fair floor for the band renderer's identity pass on all threads.
void BM_PlainPersistentThreadCopy(benchmark::State& state) {
    std::vector<uint8_t> source(kFrameBytes, 0x5A), destination(kFrameBytes);
    LineGroup bands;
    bands.SplitLines(kHeight, MPWorkerCountFor(GetProcessorCount()), 0, false);
    const int32_t count = bands.GetBandCount();
    std::mutex mutex;
    std::condition_variable wake, done;
    uint64_t generation = 0;
    int32_t remaining = 0;
    bool quit = false;
    std::vector<std::thread> threads;
    for (int32_t band = 0; band < count; ++band) {
        threads.emplace_back([&, band] {
            uint64_t seen = 0;
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    wake.wait(lock, [&] { return quit || generation != seen; });
                    if (quit) return;
                    seen = generation;
                }
                const size_t offset = size_t(bands.GetFirstLine(band)) * kRowBytes;
                const size_t rows = size_t(bands.GetLastLine(band) - bands.GetFirstLine(band) + 1);
                std::memcpy(destination.data() + offset, source.data() + offset, rows * kRowBytes);
                std::lock_guard<std::mutex> lock(mutex);
                if (--remaining == 0) done.notify_one();
            }
        });
    }
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mutex);
        remaining = count;
        ++generation;
        wake.notify_all();
        done.wait(lock, [&] { return remaining == 0; });
        benchmark::ClobberMemory();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
    state.counters["bands"] = count;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_PlainPersistentThreadCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs a renderer's rectangles as a pass over two bands a processor, as the
// effects' passes cut their rows.
void RunOverTwoBandsAProcessor(benchmark::State& state, SimpleMPRenderer& renderer, bool allThreads) {
    SimpleRenderProcess process(nullptr, &renderer, false, false, 2, !allThreads);
    if (allThreads && !process.UsesPool()) state.SkipWithError("no pool on this machine");
    for (auto _ : state) {
        process.Run(0, kRenderRects);
        benchmark::ClobberMemory();
    }
    state.counters["bands"] = process.GetBandCount();
}

// Rows of arithmetic alone: every pixel runs a fixed chain of dependent
// multiplies seeded by its value, so a band's time is its processor's time.
class ComputeRenderer : public SimpleMPRenderer {
public:
    ComputeRenderer(const uint8_t* source, uint8_t* destination, bool noMP)
        : SimpleMPRenderer(kWidth, kHeight, nullptr, noMP, nullptr, nullptr), fSource(source), fDestination(destination) {}
    void RenderRect(const BandRect& r, int32_t, SimpleRenderLineSequence*) override {
        for (int32_t y = r.top; y < r.bottom; ++y) {
            const uint32_t* in = reinterpret_cast<const uint32_t*>(fSource + size_t(y) * kRowBytes);
            uint32_t* out = reinterpret_cast<uint32_t*>(fDestination + size_t(y) * kRowBytes);
            for (int32_t x = 0; x < kWidth; ++x) {
                uint32_t v = in[x];
                for (int k = 0; k < 12; ++k) v = v * 1664525u + 1013904223u;
                out[x] = v;
            }
        }
    }

private:
    const uint8_t* fSource;
    uint8_t* fDestination;
};

// state.range(0): 1 = one thread, 0 = all threads.
void BM_ComputePass(benchmark::State& state) {
    const bool allThreads = state.range(0) == 0;
    std::vector<uint8_t> source(kFrameBytes, 0x5A), destination(kFrameBytes);
    ComputeRenderer renderer(source.data(), destination.data(), !allThreads);
    RunOverTwoBandsAProcessor(state, renderer, allThreads);
}
BENCHMARK(BM_ComputePass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rows of dense vector arithmetic: every group of 128 pixels runs sixteen
// independent chains of eight-lane multiply-adds, so a band's time is its
// processor's vector throughput (where the chain above measures its
// latency).  Dense line kernels (opaque blurs, tap passes) meet what this
// pass meets when every processor is busy.
class WideComputeRenderer : public SimpleMPRenderer {
public:
    WideComputeRenderer(const uint8_t* source, uint8_t* destination, bool noMP)
        : SimpleMPRenderer(kWidth, kHeight, nullptr, noMP, nullptr, nullptr), fSource(source), fDestination(destination) {}
    void RenderRect(const BandRect& r, int32_t, SimpleRenderLineSequence*) override {
        for (int32_t y = r.top; y < r.bottom; ++y)
            Row(reinterpret_cast<const float*>(fSource + size_t(y) * kRowBytes),
                reinterpret_cast<float*>(fDestination + size_t(y) * kRowBytes));
    }

private:
    __attribute__((target("avx2,fma"))) static void Row(const float* in, float* out) {
        static_assert(kWidth % 128 == 0);
        const __m256 m = _mm256_set1_ps(0.999f), c = _mm256_set1_ps(0.001f);
        for (int32_t x = 0; x < kWidth; x += 128) {
            __m256 v[16];
            for (int k = 0; k < 16; ++k) v[k] = _mm256_loadu_ps(in + x + 8 * k);
            for (int step = 0; step < 24; ++step)
                for (int k = 0; k < 16; ++k) v[k] = _mm256_fmadd_ps(v[k], m, c);
            for (int k = 0; k < 16; ++k) _mm256_storeu_ps(out + x + 8 * k, v[k]);
        }
    }

    const uint8_t* fSource;
    uint8_t* fDestination;
};

// state.range(0): 1 = one thread, 0 = all threads.
void BM_WideComputePass(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
        state.SkipWithError("no eight-lane multiply-add on this machine");
        return;
    }
    const bool allThreads = state.range(0) == 0;
    std::vector<uint8_t> source(kFrameBytes), destination(kFrameBytes);
    for (size_t i = 0; i + 4 <= kFrameBytes; i += 4) {
        const float v = float(i % 1000) * 0.001f;
        std::memcpy(&source[i], &v, 4);
    }
    WideComputeRenderer renderer(source.data(), destination.data(), !allThreads);
    RunOverTwoBandsAProcessor(state, renderer, allThreads);
}
BENCHMARK(BM_WideComputePass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three frames in, one out: each output byte the rounded mean of the first
// two inputs' mean and the third (_mm_avg_epu8 twice where there is SSE2).
class ThreeFrameRenderer : public SimpleMPRenderer {
public:
    ThreeFrameRenderer(const std::vector<uint8_t>* frames, uint8_t* destination, bool noMP)
        : SimpleMPRenderer(kWidth, kHeight, nullptr, noMP, nullptr, nullptr), fFrames(frames), fDestination(destination) {}
    void RenderRect(const BandRect& r, int32_t, SimpleRenderLineSequence*) override {
        const size_t begin = size_t(r.top) * kRowBytes, end = size_t(r.bottom) * kRowBytes;
        const uint8_t *a = fFrames[0].data(), *b = fFrames[1].data(), *c = fFrames[2].data();
        size_t i = begin;
#if defined(__SSE2__)
        for (; i + 16 <= end; i += 16) {
            const __m128i ab = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(fDestination + i),
                             _mm_avg_epu8(ab, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i))));
        }
#endif
        for (; i < end; ++i) {
            const uint32_t ab = (uint32_t(a[i]) + b[i] + 1) >> 1;
            fDestination[i] = uint8_t((ab + c[i] + 1) >> 1);
        }
    }

private:
    const std::vector<uint8_t>* fFrames;
    uint8_t* fDestination;
};

// state.range(0): 1 = one thread, 0 = all threads.
void BM_ThreeFramesInOneOut(benchmark::State& state) {
    const bool allThreads = state.range(0) == 0;
    const std::vector<uint8_t> frames[3] = {std::vector<uint8_t>(kFrameBytes, 0x5A), std::vector<uint8_t>(kFrameBytes, 0x33),
                                            std::vector<uint8_t>(kFrameBytes, 0xC4)};
    std::vector<uint8_t> destination(kFrameBytes);
    ThreeFrameRenderer renderer(frames, destination.data(), !allThreads);
    RunOverTwoBandsAProcessor(state, renderer, allThreads);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes) * 4);
}
BENCHMARK(BM_ThreeFramesInOneOut)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

class EmptyJob : public Job {
public:
    void Run() override {}
};

// One submit-and-wait cycle with range(0) empty jobs (0: one per worker).
void BM_EmptyCycle(benchmark::State& state) {
    MultiProcessor* pool = GetSharedMPPool();
    if (!pool) {
        state.SkipWithError("no pool on this machine");
        return;
    }
    const int32_t count = state.range(0) > 0 ? int32_t(state.range(0)) : pool->GetWorkerCount();
    std::vector<EmptyJob> jobs(static_cast<size_t>(count));
    for (auto _ : state) {
        pool->LockProcessing();
        for (auto& job : jobs) pool->Submit(&job);
        pool->WaitForJobs(count, nullptr);
    }
    state.counters["jobs"] = count;
}
BENCHMARK(BM_EmptyCycle)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A job of fixed work: a chain of dependent steps (about 10 microseconds
// for 8,000 steps here).
class ChainJob : public Job {
public:
    ChainJob() = default;
    void SetSteps(int32_t steps) { fSteps = steps; }
    void Run() override {
        uint64_t x = uint64_t(fSteps) | 1;
        for (int32_t i = 0; i < fSteps; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
        benchmark::DoNotOptimize(x);
    }

private:
    int32_t fSteps = 0;
};

// One cycle of a job a thread (the workers and the waiting thread), each job
// range(1) steps of fixed work, the jobs posted one at a time
// (range(0) = 0) or the whole cycle at once (1): what a short pooled frame
// pays the pool for each of its passes.
void BM_PoolCycle(benchmark::State& state) {
    MultiProcessor* pool = GetSharedMPPool();
    if (!pool) {
        state.SkipWithError("no pool on this machine");
        return;
    }
    const bool whole = state.range(0) == 1;
    const int32_t count = pool->GetWorkerCount() + 1;
    std::vector<ChainJob> jobs(static_cast<size_t>(count));
    for (auto& job : jobs) job.SetSteps(int32_t(state.range(1)));
    for (auto _ : state) {
        pool->LockProcessing();
        if (whole) {
            pool->SubmitEach(count, [&jobs](int32_t i) { return &jobs[size_t(i)]; });
        } else {
            for (auto& job : jobs) pool->Submit(&job);
        }
        pool->WaitForJobs(count, nullptr);
    }
    state.counters["jobs"] = count;
}
BENCHMARK(BM_PoolCycle)
    ->ArgNames({"whole", "steps"})
    ->ArgsProduct({{0, 1}, {0, 8000}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
