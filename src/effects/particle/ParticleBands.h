// The two passes of the emitter renderers: the particles of every cohort (or
// generation) are made once a frame, the cohorts handed out one at a time to
// the pool's jobs, each into its own list (the rows each list's records reach
// summed in the same jobs); then every row slice draws, in list order and in
// each list's order, the records whose rows [top, bottom) reach it, clipped
// to its rows (the slices' rows cut so that each slice gets about the same
// drawing work, the slices handed out one at a time to the jobs).  Every
// slice draws the same records in the same order, so any cut into slices
// and any share of them between threads gives the same picture.
#pragma once
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/MultiProcessing/SharedPhase.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/particle/ParticleFrame.h"

KIV_BEGIN_DEPTH
namespace kivparticle {

// The pool cycle's shared items and first phase, under the names the
// particle code has always used.
using ::KIV_DEPTH_NS::ItemQueue;
using ::KIV_DEPTH_NS::NoSharedPhase;
using ::KIV_DEPTH_NS::SharedPhase;

inline bool HostStops(Host* host) { return host && host->ReportProgress(0, 0, false); }

template <class Record>
using RecordLists = std::vector<std::vector<Record>>;

// Empties the lists, their memory kept, and makes `count` of them (fresh
// pages cost more than making the particles).
template <class Record>
void ResetLists(RecordLists<Record>& lists, size_t count) {
    for (auto& list : lists) list.clear();
    lists.resize(count);
}

// The lists of the calling thread, kept from render to render: scratch
// memory only (every render empties them first), so a frame's particles take
// no fresh pages even where each frame gets an effect object of its own.
template <class Record>
RecordLists<Record>& ThreadLists() {
    thread_local RecordLists<Record> lists;
    return lists;
}

// Gives the lists' memory back when it passes `limit` bytes.
template <class Record>
void TrimLists(RecordLists<Record>& lists, size_t limit = size_t(16) << 20) {
    size_t bytes = 0;
    for (const auto& list : lists) bytes += list.capacity() * sizeof(Record);
    if (bytes > limit) RecordLists<Record>().swap(lists);
}

// fn(y) for the picture rows [top, bottom) of `world` in its memory order
// (last row first in a bottom-up world): ascending addresses stream fastest,
// and a copy of a bottom-up frame in picture order runs at a third of the
// speed.  For row work that does not depend on the order.
template <class RowFn>
void ForRowsInMemoryOrder(const XGWorld& world, int32_t top, int32_t bottom, RowFn&& fn) {
    if (top >= bottom) return;
    if (world.GetRow(top).step < 0) {
        for (int32_t y = bottom - 1; y >= top; --y) fn(y);
    } else {
        for (int32_t y = top; y < bottom; ++y) fn(y);
    }
}

// generate(k, list) appends the records of cohort k (0-based) to its list;
// then, after each list, done(band, k, list) (the band of the job that made
// it).  False when the host stopped.
template <class Record, class Generate, class Done>
bool GenerateInJobs(Host* host, XGWorld& output, RecordLists<Record>& lists, int32_t bandCount, Generate&& generate,
                    Done&& done) {
    class Pass final : public BaseGenericXYPass {
    public:
        Pass(Host* h, XGWorld& out, RecordLists<Record>& l, Generate& g, Done& d)
            : BaseGenericXYPass(h, nullptr, &out), fLists(l), fGenerate(g), fDone(d), fQueue(int64_t(l.size())) {}
        void RenderRect(const Rect&, int32_t band) override {
            int64_t k;
            while (fQueue.Take(k)) {
                if (HostStops(GetHost())) return;
                // The list is filled through a vector of this job's own
                // (its memory swapped in and out): the lists' own vectors lie
                // side by side, and jobs that grew neighbouring lists at
                // once would share their cache lines with every record.
                std::vector<Record> own;
                own.swap(fLists[size_t(k)]);
                fGenerate(int32_t(k), own);
                fDone(band, size_t(k), own);
                own.swap(fLists[size_t(k)]);
            }
        }

    private:
        RecordLists<Record>& fLists;
        Generate& fGenerate;
        Done& fDone;
        ItemQueue fQueue;
    };
    Pass pass(host, output, lists, generate, done);
    GenericXYProcess process(host, nullptr, &output, false, bandCount);
    process.Process(&pass, kXYRowRects);
    return !process.IsAborted() && !HostStops(host);
}

template <class Record, class Generate>
bool GenerateInJobs(Host* host, XGWorld& output, RecordLists<Record>& lists, int32_t bandCount, Generate&& generate) {
    return GenerateInJobs(host, output, lists, bandCount, generate, [](int32_t, size_t, const std::vector<Record>&) {});
}

// The rows [top, bottom) a record may touch, kept apart from the record so
// that a band looks through a few bytes a record to find its own.
struct RecordSpan {
    int32_t top, bottom;
};

// The drawing work of a record for the row cuts: the same for every record.
struct CountEach {
    template <class Record>
    double operator()(const Record&) const {
        return 1;
    }
};

// Rough drawing work for the row cuts: a line a few pixels wide from
// (x1, y1) to (x2, y2), or a shape that fills the square of its rows.
inline double LineWork(double x1, double y1, double x2, double y2) {
    return 16 + 3 * std::max(std::fabs(x2 - x1), std::fabs(y2 - y1));
}
inline double BoxWork(int32_t top, int32_t bottom) {
    const double rows = double(bottom) - double(top);
    return 16 + rows * rows;
}

// The work of the records of `list` added to `load` (per row: load[y] is
// the change of the work per row from row y - 1 to row y) and to `total`, a
// record's work (cost(record)) spread evenly over the rows it reaches; with
// `spans`, every record's rows appended there.
template <class Record, class Cost>
void AddRowLoad(const std::vector<Record>& list, int32_t height, Cost& cost, std::vector<double>& load, double& total,
                std::vector<RecordSpan>* spans) {
    if (spans) spans->reserve(spans->size() + list.size());
    for (const Record& r : list) {
        if (spans) spans->push_back(RecordSpan{r.top, r.bottom});
        const int32_t top = std::max(r.top, 0), bottom = std::min(r.bottom, height);
        if (top >= bottom) continue;
        double work = cost(r);
        if (!(work > 0) || !(work < 1e12)) work = 1;
        const double w = work / double(bottom - top);
        load[size_t(top)] += w;
        load[size_t(bottom)] -= w;
        total += work;
    }
}

// `slices` + 1 rows from 0 to height, slice j holding rows [cuts[j],
// cuts[j + 1]), each slice about total / slices of the work `load` spreads
// over the rows (even cuts without work).
inline std::vector<int32_t> CutsFromLoad(const std::vector<double>& load, double total, int32_t height, int32_t slices) {
    std::vector<int32_t> cuts(size_t(slices) + 1, height);
    cuts[0] = 0;
    if (total == 0) {
        for (int32_t j = 1; j < slices; ++j) cuts[size_t(j)] = int32_t(int64_t(height) * j / slices);
        return cuts;
    }
    double perRow = 0, sum = 0;
    int32_t j = 1;
    for (int32_t y = 0; y < height && j < slices; ++y) {
        perRow += load[size_t(y)];
        sum += perRow;
        while (j < slices && sum >= total * j / slices) cuts[size_t(j++)] = y + 1;
    }
    return cuts;
}

// Items 0 .. count - 1 of a seeded stream, made in the pool's jobs and
// gathered in order into `out`: next(random, item) makes an item from the
// stream, taking exactly `draws` draws whatever becomes of it, and answers
// whether the item is kept (so item i starts the stream draws i draws in).
// The host is asked whether to stop after item i when (i + 1) & askMask is
// 0; false when it asked.
template <class Item, class Next>
bool StreamInJobs(Host* host, XGWorld& world, int32_t bandCount, size_t count, uint32_t seedState, uint64_t draws,
                  size_t askMask, Next&& next, std::vector<Item>& out) {
    out.clear();
    std::vector<Item> slots(count);
    std::vector<uint8_t> kept(count, 0);
    class Pass final : public BaseGenericXYPass {
    public:
        Pass(Host* h, XGWorld& w, std::vector<Item>& s, std::vector<uint8_t>& k, uint32_t seed, uint64_t d,
             size_t mask, Next& n)
            : BaseGenericXYPass(h, nullptr, &w), fSlots(s), fKept(k), fSeed(seed), fDraws(d), fMask(mask), fNext(n),
              fHeight(w.GetHeight()) {}
        void RenderRect(const Rect& rect, int32_t) override {
            const size_t n = fSlots.size();
            const size_t first = n * size_t(rect.top) / size_t(fHeight), last = n * size_t(rect.bottom) / size_t(fHeight);
            ParticleRandom random{fSeed};
            random.Skip(fDraws * first);
            for (size_t i = first; i < last; ++i) {
                fKept[i] = fNext(random, fSlots[i]) ? 1 : 0;
                if (((i + 1) & fMask) == 0 && HostStops(GetHost())) {
                    fStopped.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        }
        bool Stopped() const { return fStopped.load(std::memory_order_relaxed); }

    private:
        std::vector<Item>& fSlots;
        std::vector<uint8_t>& fKept;
        uint32_t fSeed;
        uint64_t fDraws;
        size_t fMask;
        Next& fNext;
        int32_t fHeight;
        std::atomic<bool> fStopped{false};
    };
    Pass pass(host, world, slots, kept, seedState, draws, askMask, next);
    GenericXYProcess process(host, nullptr, &world, false, bandCount);
    process.Process(&pass, kXYRowRects);
    if (process.IsAborted() || pass.Stopped()) return false;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (kept[i]) out.push_back(slots[i]);
    return true;
}

// Row cuts that share the records' work out evenly: `slices` + 1 rows from 0
// to height, slice j holding rows [cuts[j], cuts[j + 1]), each slice about the
// same work, a record's work (cost(record), 1 by default) spread evenly over
// the rows it reaches.  With `spans`, every record's rows are listed there
// too, list by list.
template <class Record, class Cost = CountEach>
std::vector<int32_t> BalancedRowCuts(const RecordLists<Record>& lists, int32_t height, int32_t slices,
                                     Cost&& cost = Cost{}, RecordLists<RecordSpan>* spans = nullptr) {
    std::vector<double> load(size_t(height) + 1, 0.0);
    double total = 0;
    if (spans) ResetLists(*spans, lists.size());
    for (size_t l = 0; l < lists.size(); ++l) AddRowLoad(lists[l], height, cost, load, total, spans ? &(*spans)[l] : nullptr);
    return CutsFromLoad(load, total, height, slices);
}

// The same for one list.
template <class Record, class Cost = CountEach>
std::vector<int32_t> ListRowCuts(const std::vector<Record>& list, int32_t height, int32_t slices,
                                     Cost&& cost = Cost{}) {
    std::vector<double> load(size_t(height) + 1, 0.0);
    double total = 0;
    AddRowLoad(list, height, cost, load, total, nullptr);
    return CutsFromLoad(load, total, height, slices);
}

// The work per row of records summed by the jobs of a pool cycle, each job
// into its own rows (band b of the process into slot b), and the records'
// rows listed in `spans`, list by list; Cuts adds the jobs' sums up.
template <class Record, class Cost>
class BandRowLoads {
public:
    BandRowLoads(int32_t height, Cost& cost, RecordLists<RecordSpan>& spans, size_t lists)
        : fHeight(height), fCost(cost), fSpans(spans), fLoads(size_t(kMaxBands)), fTotals(size_t(kMaxBands), 0.0) {
        ResetLists(fSpans, lists);
    }
    // List l, made or read by band `band` (the spans, too, listed through a
    // vector of the band's own).
    void Add(int32_t band, size_t l, const std::vector<Record>& list) {
        std::vector<double>& load = fLoads[size_t(band)];
        if (load.empty()) load.assign(size_t(fHeight) + 1, 0.0);
        std::vector<RecordSpan> own;
        own.swap(fSpans[l]);
        AddRowLoad(list, fHeight, fCost, load, fTotals[size_t(band)], &own);
        own.swap(fSpans[l]);
    }
    std::vector<int32_t> Cuts(int32_t slices) const {
        std::vector<double> load(size_t(fHeight) + 1, 0.0);
        double total = 0;
        for (size_t b = 0; b < fLoads.size(); ++b) {
            if (fLoads[b].empty()) continue;
            for (size_t y = 0; y < load.size(); ++y) load[y] += fLoads[b][y];
            total += fTotals[b];
        }
        return CutsFromLoad(load, total, fHeight, slices);
    }

private:
    int32_t fHeight;
    Cost& fCost;
    RecordLists<RecordSpan>& fSpans;
    std::vector<std::vector<double>> fLoads;
    std::vector<double> fTotals;
};

// BalancedRowCuts with the records' rows listed in `spans`, the lists handed
// out to the pool's jobs.
template <class Record, class Cost>
std::vector<int32_t> BalancedRowCutsInJobs(Host* host, XGWorld& output, const RecordLists<Record>& lists,
                                           int32_t bandCount, int32_t slices, Cost& cost,
                                           RecordLists<RecordSpan>& spans) {
    BandRowLoads<Record, Cost> loads(output.GetHeight(), cost, spans, lists.size());
    class Pass final : public BaseGenericXYPass {
    public:
        Pass(Host* h, XGWorld& out, const RecordLists<Record>& l, BandRowLoads<Record, Cost>& s)
            : BaseGenericXYPass(h, nullptr, &out), fLists(l), fLoads(s), fQueue(int64_t(l.size())) {}
        void RenderRect(const Rect&, int32_t band) override {
            int64_t l;
            while (fQueue.Take(l)) fLoads.Add(band, size_t(l), fLists[size_t(l)]);
        }

    private:
        const RecordLists<Record>& fLists;
        BandRowLoads<Record, Cost>& fLoads;
        ItemQueue fQueue;
    };
    Pass pass(host, output, lists, loads);
    GenericXYProcess process(host, nullptr, &output, false, bandCount);
    process.Process(&pass, kXYRowRects);
    return loads.Cuts(slices);
}

// The rows of the slices that band `rect` of a process names: bands share
// out `slices` slices by their rows, slice j holding rows [cuts[j],
// cuts[j + 1]).  Empty (top >= bottom) when the band gets no slice.
inline Rect SliceRows(const Rect& rect, int32_t height, int32_t width, const std::vector<int32_t>& cuts) {
    const int64_t slices = int64_t(cuts.size()) - 1;
    const int64_t first = slices * rect.top / height, last = slices * rect.bottom / height;
    return Rect{int16_t(cuts[size_t(first)]), 0, int16_t(cuts[size_t(last)]), int16_t(width)};
}

// The slices (or bands) a frame's drawing is cut into: with `bandCount` 0,
// two for every thread that runs a cycle of the pool (its workers and the
// waiting thread).  A whole number of slices a thread lets every thread end
// at about the same time (16 slices on 9 threads leave 2 threads idle for
// the second half of the frame); two a thread let the others take over
// from a thread the system holds back, while few slices cut few lines (each
// piece of a line is set up and walked on its own).
inline int32_t DrawSliceCount(int32_t bandCount) {
    return std::clamp(bandCount > 0 ? bandCount : 2 * (GetProcessorCount() + 1), 1, kMaxBands);
}

// The jobs of a drawing cycle of `slices` slices: one for every thread that
// runs a cycle of the pool (its workers and the waiting thread), since each
// job takes slices until none is left, and a job more than the threads only
// finds the slices gone (a cycle's every job is queued, taken and reported
// back, a few microseconds of a frame of a few hundred).
inline int32_t DrawJobCount(int32_t slices) {
    return std::clamp(GetProcessorCount() + 1, 1, std::clamp(slices, 1, kMaxBands));
}

// The ends of the slices of a frame's drawing, as fractions of its work in
// ascending order (the last slice ends at the whole), for `threads` threads
// that take the slices one after another from the top: each slice about
// 1 / (2 threads) of the work still left, and none less than 1 / (16
// threads) of the whole.  The first slices are large (few lines cut, few
// records set up twice); the last ones small, so that when the rows run out
// every thread is at most a small slice from its end, however the slices'
// real cost strays from their estimate.
inline std::vector<double> ShrinkingSliceEnds(int32_t threads) {
    const double n = double(std::max(threads, 1));
    const double least = 1 / (16 * n);
    std::vector<double> ends;
    // About 2 n ln 8 slices down to the least, then 2 n of the least.
    ends.reserve(size_t(7 * n) + 4);
    for (double done = 0;;) {
        done += std::max((1 - done) / (2 * n), least);
        if (done >= 1 - least / 2) break;
        ends.push_back(done);
    }
    return ends;
}

// Below this many records the rows are cut on the calling thread: summing
// them costs less than a cycle of the pool.
constexpr size_t kCutInJobsRecords = 8192;

// The indices of the records that reach a slice, kept by each thread from
// frame to frame (up to kKeptSliceHits of them): memory handed out afresh
// for every frame and given back at its end cost the frame's own thread more
// than starting the drawing.
constexpr size_t kKeptSliceHits = size_t(1) << 20;
inline std::vector<uint32_t>& ThreadSliceHits() {
    thread_local std::vector<uint32_t> hits;
    return hits;
}

// draw(clip, point, record) draws one record inside the clip; point samples
// `source`.  With the pool, the jobs (one a thread, DrawJobCount) take the
// `slices` slices (slice j rows [cuts[j], cuts[j + 1])) one at a time, so
// that a job that starts late leaves the slices to threads that are free
// (there may be more slices than a process has bands); without the pool
// the whole frame is one clip.  spans lists the rows of every record of
// `lists`, list by list.  Every job first runs phase.Run(), after which the
// lists, spans and cuts are complete (a phase that fails draws nothing and
// its error is thrown here).  False when the process was stopped.
template <class Record, class Phase, class Draw>
bool DrawSlicesAfter(Host* host, XGWorld& output, const XGWorld& source, const RecordLists<Record>& lists,
                     const RecordLists<RecordSpan>& spans, const std::vector<int32_t>& cuts, int32_t slices,
                     Phase& phase, Draw&& draw) {
    class Pass final : public BaseGenericXYPass {
    public:
        Pass(Host* h, XGWorld& out, const XGWorld& src, const RecordLists<Record>& l, const RecordLists<RecordSpan>& s,
             const std::vector<int32_t>& c, int32_t count, bool whole, Phase& ph, Draw& d)
            : BaseGenericXYPass(h, nullptr, &out), fSource(src), fLists(l), fSpans(s), fCuts(c), fPhase(ph),
              fDraw(d), fWidth(out.GetWidth()), fHeight(out.GetHeight()), fQueue(whole ? 1 : count), fWhole(whole) {}
        void RenderRect(const Rect&, int32_t band) override {
            if (!fPhase.Run(std::clamp(band, 0, kMaxBands - 1))) return;
            const WorldSampler point(fSource, 0);
            std::vector<uint32_t>& hits = ThreadSliceHits();
            int64_t j;
            while (fQueue.Take(j)) {
                const int32_t top = fWhole ? 0 : fCuts[size_t(j)];
                const int32_t bottom = fWhole ? fHeight : fCuts[size_t(j) + 1];
                if (top < bottom && !DrawRows(Rect{int16_t(top), 0, int16_t(bottom), int16_t(fWidth)}, point, hits)) {
                    fStopped.store(true, std::memory_order_relaxed);
                    return;
                }
            }
            if (hits.capacity() > kKeptSliceHits) std::vector<uint32_t>().swap(hits);
        }
        bool Stopped() const { return fStopped.load(std::memory_order_relaxed); }

    private:
        // False when the host stopped.  A list's records that reach the
        // rows are found first, then drawn in their order, each record's
        // memory asked for a few records ahead: the records were made on
        // other threads, and waiting for each one's first bytes cost more
        // than drawing a short line.
        bool DrawRows(const Rect& clip, const WorldSampler& point, std::vector<uint32_t>& hits) {
            constexpr size_t kAhead = 4;
            for (size_t l = 0; l < fLists.size(); ++l) {
                if (HostStops(GetHost())) return false;
                const std::vector<Record>& list = fLists[l];
                const std::vector<RecordSpan>& spans = fSpans[l];
                const size_t count = std::min(list.size(), spans.size());  // all of them unless stopped
                // Every index is written and the count moves on only for a
                // record that reaches the rows: no branch to mispredict.
                if (hits.size() < count) hits.resize(count);
                uint32_t* const found = hits.data();
                size_t n = 0;
                const int32_t top = clip.top, bottom = clip.bottom;
                for (size_t i = 0; i < count; ++i) {
                    found[n] = uint32_t(i);
                    n += size_t((spans[i].bottom > top) & (spans[i].top < bottom));
                }
                for (size_t m = 0; m < std::min(kAhead, n); ++m) Prefetch(list[found[m]]);
                for (size_t m = 0; m < n; ++m) {
                    if (m + kAhead < n) Prefetch(list[found[m + kAhead]]);
                    fDraw(clip, point, list[found[m]]);
                }
            }
            return true;
        }
        static void Prefetch(const Record& r) {
            const char* const first = reinterpret_cast<const char*>(&r);
            for (size_t at = 0; at < sizeof(Record); at += 64) __builtin_prefetch(first + at);
            __builtin_prefetch(first + sizeof(Record) - 1);
        }

        const XGWorld& fSource;
        const RecordLists<Record>& fLists;
        const RecordLists<RecordSpan>& fSpans;
        const std::vector<int32_t>& fCuts;
        Phase& fPhase;
        Draw& fDraw;
        int32_t fWidth, fHeight;
        ItemQueue fQueue;
        bool fWhole;
        std::atomic<bool> fStopped{false};
    };
    slices = std::max<int32_t>(slices, 1);
    GenericXYProcess process(host, nullptr, &output, false, DrawJobCount(slices));
    const bool whole = !process.UsesPool() || slices <= 1;
    Pass pass(host, output, source, lists, spans, cuts, slices, whole, phase, draw);
    process.Process(&pass, kXYRowRects);
    phase.Rethrow();
    // A slice that stopped leaves the rest undrawn, and a process stopped
    // before its jobs ran drew (and made) nothing.
    return !process.IsAborted() && !pass.Stopped() && !HostStops(host);
}

// DrawSlicesAfter without a first phase, the cuts made.
template <class Record, class Draw>
bool DrawSlices(Host* host, XGWorld& output, const XGWorld& source, const RecordLists<Record>& lists,
                const RecordLists<RecordSpan>& spans, const std::vector<int32_t>& cuts, Draw&& draw) {
    NoSharedPhase none;
    return DrawSlicesAfter(host, output, source, lists, spans, cuts, int32_t(cuts.size()) - 1, none, draw);
}

// draw(clip, point, record) draws one record inside the clip; point samples
// `source`.  The rows are shared out by BalancedRowCuts (with `cost`, the
// work of a record), so crowded rows spread over several slices.  False when
// the host stopped.
template <class Record, class Draw, class Cost = CountEach>
bool DrawInBands(Host* host, XGWorld& output, const XGWorld& source, const RecordLists<Record>& lists,
                 int32_t bandCount, Draw&& draw, Cost&& cost = Cost{}) {
    RecordLists<RecordSpan>& spans = ThreadLists<RecordSpan>();
    size_t records = 0;
    for (const auto& list : lists) records += list.size();
    const int32_t slices = DrawSliceCount(bandCount);
    const std::vector<int32_t> cuts =
        records < kCutInJobsRecords ? BalancedRowCuts(lists, output.GetHeight(), slices, cost, &spans)
                                    : BalancedRowCutsInJobs(host, output, lists, bandCount, slices, cost, spans);
    const bool drawn = DrawSlices(host, output, source, lists, spans, cuts, draw);
    TrimLists(spans);
    return drawn;
}

// The work of one list's records by groups of rows, summed while the records
// are made: each job adds the records it made into sums of its own (whole
// cache lines, which no other job writes), and the job that ends the phase
// adds up the few jobs' sums, not the records, whose memory the other jobs
// wrote.  A record's work (cost(record)) is spread evenly over the rows it
// reaches, and evenly over the rows of each group in the cuts.
template <class Record, class Cost>
class GroupedRowLoads {
public:
    GroupedRowLoads(int32_t height, Cost& cost)
        : fHeight(std::max(height, 0)), fRows(std::max<int32_t>((fHeight + kGroups - 1) / kGroups, 1)), fCost(cost) {}
    // Record r, made by the job of band `band` (0 .. kMaxBands - 1).
    void Add(int32_t band, const Record& r) {
        const int32_t top = std::max(r.top, 0), bottom = std::min(r.bottom, fHeight);
        if (top >= bottom) return;
        double work = fCost(r);
        if (!(work > 0) || !(work < 1e12)) work = 1;
        const uint64_t bit = uint64_t(1) << band;
        Sums& sums = fSums[size_t(band)];
        if (!(fUsed.load(std::memory_order_relaxed) & bit)) {
            std::fill(std::begin(sums.work), std::end(sums.work), 0.0);
            fUsed.fetch_or(bit, std::memory_order_relaxed);
        }
        const double perRow = work / double(bottom - top);
        for (int32_t g = top / fRows; g * fRows < bottom; ++g) {
            const int32_t rows = std::min(bottom, (g + 1) * fRows) - std::max(top, g * fRows);
            sums.work[g] += perRow * double(rows);
        }
    }
    // `slices` + 1 rows from 0 to the height, slice j holding rows [cuts[j],
    // cuts[j + 1]), each slice about the same work: the jobs' sums (complete
    // once the phase has ended), a group's work spread evenly over its rows
    // (even cuts without work).
    std::vector<int32_t> Cuts(int32_t slices) const {
        return CutsAt(
            slices, [slices](double total, int32_t j) { return total * j / slices; },
            [this, slices](int32_t j) { return int32_t(int64_t(fHeight) * j / slices); });
    }
    // The same with slice j ending where the work from the top reaches
    // ends[j] of the whole (ShrinkingSliceEnds): ends.size() + 2 rows.
    std::vector<int32_t> Cuts(const std::vector<double>& ends) const {
        return CutsAt(
            int32_t(ends.size()) + 1, [&ends](double total, int32_t j) { return total * ends[size_t(j - 1)]; },
            [this, &ends](int32_t j) { return int32_t(double(fHeight) * ends[size_t(j - 1)]); });
    }

private:
    // Slice j (1 .. slices - 1) ends at the first row where the work from the
    // top reaches reach(total, j); at even(j) when there is no work.
    template <class Reach, class Even>
    std::vector<int32_t> CutsAt(int32_t slices, Reach&& reach, Even&& even) const {
        std::vector<int32_t> cuts(size_t(slices) + 1, fHeight);
        cuts[0] = 0;
        double group[kGroups] = {};
        double total = 0;
        const uint64_t used = fUsed.load(std::memory_order_relaxed);
        for (int32_t b = 0; b < kMaxBands; ++b)
            if (used & (uint64_t(1) << b))
                for (int32_t g = 0; g < kGroups; ++g) group[g] += fSums[size_t(b)].work[g];
        for (int32_t g = 0; g < kGroups; ++g) total += group[g];
        if (!(total > 0)) {
            for (int32_t j = 1; j < slices; ++j) cuts[size_t(j)] = even(j);
            return cuts;
        }
        double before = 0;
        int32_t j = 1;
        for (int32_t g = 0; g < kGroups && g * fRows < fHeight && j < slices; ++g) {
            const int32_t top = g * fRows, rows = std::min(fHeight, top + fRows) - top;
            const double w = group[g];
            while (j < slices && before + w >= reach(total, j)) {
                const double rowsNeeded = std::ceil((reach(total, j) - before) / (w / double(rows)));
                const int32_t n = rowsNeeded >= 1 ? int32_t(std::min(rowsNeeded, double(rows))) : 1;
                cuts[size_t(j++)] = top + n;
            }
            before += w;
        }
        return cuts;
    }

    static constexpr int32_t kGroups = 64;
    // Left unset: each job clears its own sums before its first record.
    struct alignas(64) Sums {
        double work[kGroups];
    };
    int32_t fHeight, fRows;
    Cost& fCost;
    std::atomic<uint64_t> fUsed{0};
    std::unique_ptr<Sums[]> fSums{new Sums[size_t(kMaxBands)]};
};

// DrawInBands of one list whose records are made in the drawing's own pool
// cycle (a cycle fewer than making them in one of their own): make(first,
// last) fills records [first, last) of `list` (sized already), the ranges of
// `perRange` records handed out one at a time to the cycle's jobs; each job
// lists the rows of the records it made and sums their work by groups of
// rows (GroupedRowLoads), the job that ends the last range cuts the rows
// from those sums while the others wait for it, then every job draws
// slices: `bandCount` slices of about the same work (DrawSliceCount), or
// with `bandCount` 0 slices that shrink as the rows run out
// (ShrinkingSliceEnds for the threads of a cycle).  Whatever is made first,
// the records and the picture are those of making every record, then
// DrawInBands.  False when the host stopped.
template <class Record, class Make, class Draw, class Cost = CountEach>
bool MakeAndDrawInBands(Host* host, XGWorld& output, const XGWorld& source, RecordLists<Record>& lists,
                        size_t perRange, int32_t bandCount, Make&& make, Draw&& draw, Cost&& cost = Cost{}) {
    RecordLists<RecordSpan>& spans = ThreadLists<RecordSpan>();
    // The shrinking ends are the same for every frame on as many threads.
    thread_local std::pair<int32_t, std::vector<double>> shrinking{0, {}};
    const int32_t threads = GetProcessorCount() + 1;
    if (bandCount <= 0 && shrinking.first != threads) shrinking = {threads, ShrinkingSliceEnds(threads)};
    const std::vector<double> ends = bandCount > 0 ? std::vector<double>() : shrinking.second;
    const int32_t slices = bandCount > 0 ? DrawSliceCount(bandCount) : int32_t(ends.size()) + 1;
    const size_t records = lists.size() == 1 ? lists[0].size() : 0;
    perRange = std::max<size_t>(perRange, 1);
    // Every span of one list is written by the job that makes its record
    // (the spans of the last frame are kept until then: clearing them here
    // would fetch the memory that other threads wrote).
    spans.resize(lists.size());
    if (lists.size() == 1) spans[0].resize(records);
    std::vector<int32_t> cuts;
    GroupedRowLoads<Record, Cost> loads(output.GetHeight(), cost);
    auto work = [&](int64_t k, int32_t band) {
        const size_t first = size_t(k) * perRange, last = std::min(first + perRange, records);
        make(first, last);
        const std::vector<Record>& list = lists[0];
        for (size_t i = first; i < last; ++i) {
            spans[0][i] = RecordSpan{list[i].top, list[i].bottom};
            loads.Add(band, list[i]);
        }
    };
    auto cut = [&] {
        if (lists.size() != 1) {
            cuts = BalancedRowCuts(lists, output.GetHeight(), slices, cost, &spans);
        } else {
            cuts = ends.empty() ? loads.Cuts(slices) : loads.Cuts(ends);
        }
    };
    SharedPhase<decltype(work), decltype(cut)> phase(lists.size() == 1 ? int64_t((records + perRange - 1) / perRange) : 0,
                                                     work, cut);
    const bool drawn = DrawSlicesAfter(host, output, source, lists, spans, cuts, slices, phase, draw);
    TrimLists(spans);
    return drawn;
}

// The emitter renderers' frame: generate(k, list) makes the records of
// cohort k into lists[k] in the pool's jobs, which also sum the rows the
// records reach (`cost`, the work of a record); then the records are drawn
// by draw(clip, point, record) as DrawInBands draws them.  False when the
// host stopped.
template <class Record, class Generate, class Draw, class Cost>
bool GenerateAndDraw(Host* host, XGWorld& output, const XGWorld& source, RecordLists<Record>& lists,
                     int32_t bandCount, Generate&& generate, Draw&& draw, Cost&& cost) {
    RecordLists<RecordSpan>& spans = ThreadLists<RecordSpan>();
    BandRowLoads<Record, Cost> loads(output.GetHeight(), cost, spans, lists.size());
    const bool generated =
        GenerateInJobs(host, output, lists, bandCount, generate,
                       [&loads](int32_t band, size_t k, const std::vector<Record>& list) { loads.Add(band, k, list); });
    if (!generated) return false;
    const bool drawn = DrawSlices(host, output, source, lists, spans, loads.Cuts(DrawSliceCount(bandCount)), draw);
    TrimLists(spans);
    return drawn;
}

}  // namespace kivparticle
KIV_END_DEPTH
