// The two passes of the emitter renderers: the particles of every cohort (or
// generation) are made once a frame, the cohorts shared out over the pool's
// jobs, each into its own list; then every row band draws, in list order and
// in each list's order, the records whose rows [top, bottom) reach it,
// clipped to its rows (the bands' rows cut so that each band gets about the
// same drawing work).  Every band draws the same records in the same order,
// so any cut into bands gives the same picture.
#pragma once
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/particle/ParticleFrame.h"

KIV_BEGIN_DEPTH
namespace kivparticle {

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

// generate(k, list) appends the records of cohort k (0-based) to its list.
// False when the host stopped.
template <class Record, class Generate>
bool GenerateInJobs(Host* host, XGWorld& output, RecordLists<Record>& lists, int32_t bandCount, Generate&& generate) {
    class Pass final : public BaseGenericXYPass {
    public:
        Pass(Host* h, XGWorld& out, RecordLists<Record>& l, Generate& g)
            : BaseGenericXYPass(h, nullptr, &out), fLists(l), fGenerate(g), fHeight(out.GetHeight()) {}
        void RenderRect(const Rect& rect, int32_t) override {
            const int64_t n = int64_t(fLists.size());
            const int64_t first = n * rect.top / fHeight, last = n * rect.bottom / fHeight;
            for (int64_t k = first; k < last; ++k) {
                if (HostStops(GetHost())) return;
                fGenerate(int32_t(k), fLists[size_t(k)]);
            }
        }

    private:
        RecordLists<Record>& fLists;
        Generate& fGenerate;
        int32_t fHeight;
    };
    Pass pass(host, output, lists, generate);
    GenericXYProcess process(host, nullptr, &output, false, bandCount);
    process.Process(&pass, kXYRowRects);
    return !process.IsAborted() && !HostStops(host);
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

// BalancedRowCuts with the records' rows listed in `spans`, the lists shared
// out over the pool's jobs (each job sums the work of its lists, the sums
// then added up).
template <class Record, class Cost>
std::vector<int32_t> BalancedRowCutsInJobs(Host* host, XGWorld& output, const RecordLists<Record>& lists,
                                           int32_t bandCount, int32_t slices, Cost& cost,
                                           RecordLists<RecordSpan>& spans) {
    const int32_t height = output.GetHeight();
    ResetLists(spans, lists.size());
    class Pass final : public BaseGenericXYPass {
    public:
        Pass(Host* h, XGWorld& out, const RecordLists<Record>& l, RecordLists<RecordSpan>& s, Cost& c)
            : BaseGenericXYPass(h, nullptr, &out), fLists(l), fSpans(s), fCost(c), fHeight(out.GetHeight()),
              fLoads(kMaxBands), fTotals(kMaxBands, 0.0) {}
        void RenderRect(const Rect& rect, int32_t band) override {
            std::vector<double>& load = fLoads[size_t(band)];
            load.assign(size_t(fHeight) + 1, 0.0);
            const size_t n = fLists.size();
            for (size_t l = n * size_t(rect.top) / size_t(fHeight); l < n * size_t(rect.bottom) / size_t(fHeight); ++l)
                AddRowLoad(fLists[l], fHeight, fCost, load, fTotals[size_t(band)], &fSpans[l]);
        }
        const RecordLists<Record>& fLists;
        RecordLists<RecordSpan>& fSpans;
        Cost& fCost;
        int32_t fHeight;
        std::vector<std::vector<double>> fLoads;
        std::vector<double> fTotals;
    };
    Pass pass(host, output, lists, spans, cost);
    GenericXYProcess process(host, nullptr, &output, false, bandCount);
    process.Process(&pass, kXYRowRects);
    std::vector<double> load(size_t(height) + 1, 0.0);
    double total = 0;
    for (size_t b = 0; b < pass.fLoads.size(); ++b) {
        if (pass.fLoads[b].empty()) continue;
        for (size_t y = 0; y < load.size(); ++y) load[y] += pass.fLoads[b][y];
        total += pass.fTotals[b];
    }
    return CutsFromLoad(load, total, height, slices);
}

// The rows of the slices that band `rect` of a process names: bands share
// out `slices` slices by their rows, slice j holding rows [cuts[j],
// cuts[j + 1]).  Empty (top >= bottom) when the band gets no slice.
inline Rect SliceRows(const Rect& rect, int32_t height, int32_t width, const std::vector<int32_t>& cuts) {
    const int64_t slices = int64_t(cuts.size()) - 1;
    const int64_t first = slices * rect.top / height, last = slices * rect.bottom / height;
    return Rect{int16_t(cuts[size_t(first)]), 0, int16_t(cuts[size_t(last)]), int16_t(width)};
}

// draw(clip, point, record) draws one record inside the band's clip; point
// samples `source`.  The rows are shared out by BalancedRowCuts (with `cost`,
// the work of a record): band b of the process draws the rows of the slices
// its rows name, so crowded rows spread over several bands.  False when the
// host stopped.
template <class Record, class Draw, class Cost = CountEach>
bool DrawInBands(Host* host, XGWorld& output, const XGWorld& source, const RecordLists<Record>& lists,
                 int32_t bandCount, Draw&& draw, Cost&& cost = Cost{}) {
    constexpr int32_t kSlices = 64;
    RecordLists<RecordSpan>& spans = ThreadLists<RecordSpan>();
    const std::vector<int32_t> cuts = BalancedRowCutsInJobs(host, output, lists, bandCount, kSlices, cost, spans);
    class Pass final : public BaseGenericXYPass {
    public:
        Pass(Host* h, XGWorld& out, const XGWorld& src, const RecordLists<Record>& l, const RecordLists<RecordSpan>& s,
             const std::vector<int32_t>& c, Draw& d)
            : BaseGenericXYPass(h, nullptr, &out), fSource(src), fLists(l), fSpans(s), fCuts(c), fDraw(d),
              fWidth(out.GetWidth()), fHeight(out.GetHeight()) {}
        void RenderRect(const Rect& rect, int32_t) override {
            const Rect clip = SliceRows(rect, fHeight, fWidth, fCuts);
            if (clip.top >= clip.bottom) return;
            const WorldSampler point(fSource, 0);
            for (size_t l = 0; l < fLists.size(); ++l) {
                if (HostStops(GetHost())) return;
                const std::vector<Record>& list = fLists[l];
                const std::vector<RecordSpan>& spans = fSpans[l];
                const size_t count = std::min(list.size(), spans.size());  // all of them unless stopped
                for (size_t i = 0; i < count; ++i)
                    if (spans[i].bottom > clip.top && spans[i].top < clip.bottom) fDraw(clip, point, list[i]);
            }
        }

    private:
        const XGWorld& fSource;
        const RecordLists<Record>& fLists;
        const RecordLists<RecordSpan>& fSpans;
        const std::vector<int32_t>& fCuts;
        Draw& fDraw;
        int32_t fWidth, fHeight;
    };
    Pass pass(host, output, source, lists, spans, cuts, draw);
    GenericXYProcess process(host, nullptr, &output, false, bandCount);
    process.Process(&pass, kXYRowRects);
    TrimLists(spans);
    return !process.IsAborted();
}

}  // namespace kivparticle
KIV_END_DEPTH
