// Where an all-threads frame of a short row pass goes: each thread's first
// and last row, timed from the call, over the shared pool.  Counters (medians
// over the frames, in microseconds): firstStart and lastStart, when the first
// and the last thread began its rows; lastEnd, when the last row ended;
// endSkew, between the first and the last thread to end; total, the whole
// call; rowsMin and rowsMax, the fewest and most rows a thread took; threads,
// how many took rows.  The benchmark's
// own time is the mean, which a frame held up by a descheduled thread
// raises far more than the medians.  The light wipe's stages run one after
// the other here (set-up, the opaque-front check on the calling thread or in
// bands, then the rows), where the renderer folds the check into the rows'
// cycle.  Compare with BM_RowTrace_Copy, a plain copy of each row:
//     kiv_bench --benchmark_filter='RowTrace'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/framework/RowRunner.h"
#include "effects/transitions/GridWipe.h"
#include "effects/transitions/LightWipe.h"
#include "effects/transitions/Razi.h"
#include "BenchHost.h"
#include "LightWipeBenchParams.h"

namespace RowPassTraceBench {

using kivbench::BenchHost;
using kivbench::kHeight;
using kivbench::kWidth;
using kivbench::MakeFrame;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The threads of one frame at a time: a thread's slot is given on its first
// row of the frame (a thread that runs two of the frame's jobs has one).
class FrameTrace {
public:
    void Begin() {
        fFrame = gFrames.fetch_add(1, std::memory_order_relaxed) + 1;
        fJobs.store(0, std::memory_order_relaxed);
        fStart = Clock::now();
    }

    // Wraps a row function so that each call is timed into its job's slot.
    template <class Fn>
    auto Wrap(Fn fn) {
        return [this, fn](const Pixel* in, Pixel* out, int32_t width, int32_t y) {
            Slot& s = Mine();
            if (s.rows == 0) s.first = Since();
            fn(in, out, width, y);
            s.last = Since();
            ++s.rows;
        };
    }

    void End() {
        const double total = Since();
        const int32_t jobs = std::min(fJobs.load(std::memory_order_relaxed), kSlots);
        double firstStart = total, lastStart = 0, firstEnd = total, lastEnd = 0;
        int32_t fewest = kHeight, most = 0;
        for (int32_t i = 0; i < jobs; ++i) {
            const Slot& s = fSlots[i];
            firstStart = std::min(firstStart, s.first);
            lastStart = std::max(lastStart, s.first);
            firstEnd = std::min(firstEnd, s.last);
            lastEnd = std::max(lastEnd, s.last);
            fewest = std::min(fewest, s.rows);
            most = std::max(most, s.rows);
        }
        fFirstStart.push_back(firstStart);
        fLastStart.push_back(lastStart);
        fLastEnd.push_back(lastEnd);
        fEndSkew.push_back(lastEnd - firstEnd);
        fTotal.push_back(total);
        fFewest.push_back(fewest);
        fMost.push_back(most);
        fJobCounts.push_back(jobs);
    }

    void Report(benchmark::State& state) const {
        state.counters["firstStart"] = Median(fFirstStart);
        state.counters["lastStart"] = Median(fLastStart);
        state.counters["lastEnd"] = Median(fLastEnd);
        state.counters["endSkew"] = Median(fEndSkew);
        state.counters["total"] = Median(fTotal);
        state.counters["rowsMin"] = Median(fFewest);
        state.counters["rowsMax"] = Median(fMost);
        state.counters["threads"] = Median(fJobCounts);
    }

private:
    static constexpr int32_t kSlots = 128;
    struct alignas(64) Slot {
        double first = 0, last = 0;
        int32_t rows = 0;
    };

    double Since() const { return std::chrono::duration<double, std::micro>(Clock::now() - fStart).count(); }

    // Frame numbers are unique over every trace, so a thread's slot of an
    // earlier frame (of this trace or another) is never taken for this one.
    Slot& Mine() {
        thread_local uint64_t frame = 0;
        thread_local int32_t index = 0;
        if (frame != fFrame) {
            frame = fFrame;
            index = std::min(fJobs.fetch_add(1, std::memory_order_relaxed), kSlots - 1);
            fSlots[index] = Slot{};
        }
        return fSlots[index];
    }

    static inline std::atomic<uint64_t> gFrames{0};
    uint64_t fFrame = 0;
    std::atomic<int32_t> fJobs{0};
    Clock::time_point fStart;
    Slot fSlots[kSlots];
    std::vector<double> fFirstStart, fLastStart, fLastEnd, fEndSkew, fTotal, fFewest, fMost, fJobCounts;
};

template <class RowFn>
void TraceRows(benchmark::State& state, RowFn row) {
    BenchHost host(true);
    PixWorld source = MakeFrame(), output(kWidth, kHeight);
    FrameTrace trace;
    for (auto _ : state) {
        trace.Begin();
        RunRows(&host, source, output, trace.Wrap(row));
        trace.End();
        benchmark::ClobberMemory();
    }
    trace.Report(state);
}

void BM_RowTrace_Copy(benchmark::State& state) {
    TraceRows(state, [](const Pixel* in, Pixel* out, int32_t width, int32_t) { std::copy(in, in + width, out); });
}

// A pattern wipe's row function from its prepared setup.
template <class Setup, class RowFn>
void TracePatternRows(benchmark::State& state, const Setup& s, RowFn row) {
    TraceRows(state, [&s, row](const Pixel* in, Pixel* out, int32_t width, int32_t y) { row(s, in, out, width, y); });
}

void BM_RowTrace_Grid(benchmark::State& state) {
    using namespace GridWipeFilterNS;
    GridWipeValues v;
    v.percent = 0.5f;
    TracePatternRows(state, PrepareGridWipe(v, kWidth, kHeight, 1.0f, 1.0f), GridWipeRow);
}

void BM_RowTrace_Razi(benchmark::State& state) {
    using namespace RaziFilterNS;
    RaziValues v;
    v.percent = 0.5f;
    TracePatternRows(state, PrepareRazi(v, kWidth, kHeight, 1.0f, 1.0f), RaziRow);
}

// The light wipe of BM_Wipe_Light, its stages one after the other;
// arg 1 checks the front in bands, arg 0 on the calling thread.  Adds
// prepareUs and checkUs (medians).
void BM_RowTrace_LightStages(benchmark::State& state) {
    using namespace LightWipeFilterNS;
    BenchHost host(true);
    const LightWipeParams p = kivbench::LightWipeAtHalf(kWidth, kHeight);
    PixWorld source = MakeFrame(), output(kWidth, kHeight);
    const WorldSampler sampler(source, 0);
    const bool banded = state.range(0) != 0;
    FrameTrace trace;
    std::vector<double> prepare, check;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        LightWipeFront front = PrepareLightWipeFront(p, kWidth, kHeight);
        const Clock::time_point b = Clock::now();
        FindOpaqueFront(p, sampler, front, &host, banded ? &output : nullptr);
        const Clock::time_point c = Clock::now();
        if (!front.opaqueFront) {
            state.SkipWithError("the bench frame's front should be opaque");
            break;
        }
        prepare.push_back(std::chrono::duration<double, std::micro>(b - a).count());
        check.push_back(std::chrono::duration<double, std::micro>(c - b).count());
        trace.Begin();
        RunRows(&host, source, output, trace.Wrap([&](const Pixel* in, Pixel* out, int32_t width, int32_t y) {
                    LightWipeRow(p, front, sampler, nullptr, in, out, width, y);
                }));
        trace.End();
        benchmark::ClobberMemory();
    }
    trace.Report(state);
    state.counters["prepareUs"] = Median(prepare);
    state.counters["checkUs"] = Median(check);
}

BENCHMARK(BM_RowTrace_Copy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RowTrace_Grid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RowTrace_Razi)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RowTrace_LightStages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace RowPassTraceBench
