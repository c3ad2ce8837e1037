// The band renderer's own cost on a 1920x1080 BGRA 8-bit frame: an identity
// pass (RenderRect copies its band's rows) against a plain copy of the same
// bytes on std::threads with the same band split, each on one thread and on
// all threads; and the cost of one submit-and-wait cycle of empty jobs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

}  // namespace
