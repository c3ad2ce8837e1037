// The two passes of the emitter renderers: the particles of every cohort (or
// generation) are made once a frame, the cohorts shared out over the pool's
// jobs, each into its own list; then every row band draws, in list order and
// in each list's order, the records whose rows [top, bottom) reach it,
// clipped to its rows.  Every band draws the same records in the same order,
// so any cut into bands gives the same picture.
#pragma once
#include <cstdint>
#include <vector>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH
namespace kivparticle {

inline bool HostStops(Host* host) { return host && host->ReportProgress(0, 0, false); }

template <class Record>
using RecordLists = std::vector<std::vector<Record>>;

// Empties the lists, their memory kept, and makes `count` of them.  An
// effect keeps its lists from frame to frame: a frame's particles then take
// no fresh memory (fresh pages cost more than making the particles).
template <class Record>
void ResetLists(RecordLists<Record>& lists, size_t count) {
    for (auto& list : lists) list.clear();
    lists.resize(count);
}

// Gives the lists' memory back when it passes `limit` bytes.
template <class Record>
void TrimLists(RecordLists<Record>& lists, size_t limit = size_t(64) << 20) {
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

// draw(clip, point, record) draws one record inside the band's clip; point
// samples `source`.  False when the host stopped.
template <class Record, class Draw>
bool DrawInBands(Host* host, XGWorld& output, const XGWorld& source, const RecordLists<Record>& lists,
                 int32_t bandCount, Draw&& draw) {
    class Pass final : public BaseGenericXYPass {
    public:
        Pass(Host* h, XGWorld& out, const XGWorld& src, const RecordLists<Record>& l, Draw& d)
            : BaseGenericXYPass(h, nullptr, &out), fSource(src), fLists(l), fDraw(d), fWidth(out.GetWidth()) {}
        void RenderRect(const Rect& rect, int32_t) override {
            const Rect clip{rect.top, 0, rect.bottom, int16_t(fWidth)};
            const WorldSampler point(fSource, 0);
            for (const auto& list : fLists) {
                if (HostStops(GetHost())) return;
                for (const Record& r : list)
                    if (r.bottom > clip.top && r.top < clip.bottom) fDraw(clip, point, r);
            }
        }

    private:
        const XGWorld& fSource;
        const RecordLists<Record>& fLists;
        Draw& fDraw;
        int32_t fWidth;
    };
    Pass pass(host, output, source, lists, draw);
    GenericXYProcess process(host, nullptr, &output, false, bandCount);
    process.Process(&pass, kXYRowRects);
    return !process.IsAborted();
}

}  // namespace kivparticle
KIV_END_DEPTH
