/*
 * Splits the rows or columns of a picture into bands and renders each band as a job of its own, on
 * a pool or inline. The process fixes its bands when it is built. Each run then refills the jobs,
 * lets the renderer prepare every band on the calling thread and starts the jobs, which call back
 * into the renderer. Jobs hold plain pointers to renderer and host, so both must outlive the run.
 * A progress counter for long loops turns a cancel from the host into an exception.
 */
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"

#include <algorithm>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- band split

LineGroup::LineGroup() {
    // Last lines are inclusive, so 0 to -1 is an empty band and a loop over it does nothing.
    std::fill(std::begin(fFirstLine), std::end(fFirstLine), 0);
    std::fill(std::begin(fLastLine), std::end(fLastLine), -1);
}

// Even mode spreads the remainder over the first bands: 10 lines in 4 bands give 3, 3, 2, 2. The
// other mode rounds the band size up and leaves the last band short. A wanted count of zero or
// less still gives one band, but no lines give none.
void LineGroup::SplitLines(int32_t lineCount, int32_t wantedBands, int32_t firstLine, bool even) {
    const int32_t lines = std::max(lineCount, 0);
    int32_t count = std::clamp(std::min(wantedBands, lines), 1, kMaxBands);
    fLineCount = lines;
    fSplitDone = true;
    if (lines == 0) {
        fBandCount = 0;
        return;
    }
    if (even) {
        const int32_t size = lines / count;
        int32_t remainder = lines % count;
        int32_t start = 0;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t n = size + (remainder > 0 ? 1 : 0);
            if (remainder > 0) --remainder;
            fFirstLine[i] = start;
            fLastLine[i] = start + n - 1;
            start += n;
        }
        fBandCount = count;
        return;
    }
    int32_t size = (lines + count - 1) / count;
    // Bands of under 4 lines are widened and their number cut to match: 10 lines for 4 bands start
    // at size 3, become size 4 and end as bands of 4, 4 and 2.
    if (size < 4) {
        size = std::min(lines, 4);
        count = std::clamp((lines + size - 1) / size, 1, kMaxBands);
    }
    const int64_t end = int64_t(firstLine) + lines;
    int32_t made = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t start = int64_t(firstLine) + int64_t(i) * size;
        // Rounding the size up can use up the lines early: 50 lines for 12 bands give size 5, and
        // 10 bands cover them all. Only the bands made are counted.
        if (start >= end) break;
        fFirstLine[i] = int32_t(start);
        fLastLine[i] = int32_t(std::min<int64_t>(start + size, end) - 1);
        ++made;
    }
    fBandCount = made;
}

// ---------------------------------------------------------------- renderer

SimpleMPRenderer::SimpleMPRenderer(int32_t width, int32_t height, Host* host, bool noMultiProcessing,
                                   void* userData, XGWorld* world)
    : fNoMultiProcessing(noMultiProcessing),
      fUserData(userData),
      fWorld(world),
      fHost(host),
      fHeight(height),
      fWidth(width) {}

SimpleMPRenderer::SimpleMPRenderer(void* userData, XGWorld* world, Host* host, bool noMultiProcessing)
    : fNoMultiProcessing(noMultiProcessing),
      fUserData(userData),
      fWorld(world),
      fHost(host),
      fHeight(world ? world->GetHeight() : 0),
      fWidth(world ? world->GetWidth() : 0) {}

SimpleMPRenderer::~SimpleMPRenderer() = default;
// The defaults do nothing, so a subclass overrides just the calls its run mode makes.
void SimpleMPRenderer::RenderLineWithArg(int32_t, int32_t) {}
void SimpleMPRenderer::RenderLine(int32_t, int32_t) {}
void SimpleMPRenderer::RenderRect(const BandRect&, int32_t, SimpleRenderLineSequence*) {}
void SimpleMPRenderer::PrepareBand(int32_t) {}

MultiProcessor* SimpleMPRenderer::GetPool() const {
    if (fNoMultiProcessing) return nullptr;
    if (fHost) {
        if (!fHost->IsMultiProcessingAllowed()) return nullptr;
        // Through the host, so that it knows a pool wait may be in progress.
        return fHost->GetPool();
    }
    return GetSharedMPPool();
}

// ---------------------------------------------------------------- band job

void SimpleRenderLineSequence::Setup(int32_t first, int32_t last, SimpleMPRenderer* renderer, bool usePool,
                                     Host* host, int32_t arg, int32_t band, bool splitColumns, int32_t mode) {
    SetLines(first, last);
    // Jobs are reused from run to run, so an abort of the last run must be cleared here.
    fAborted = false;
    fRenderer = renderer;
    fUsePool = usePool;
    fHost = host;
    fArg = arg;
    fBandIndex = band;
    fSplitColumns = splitColumns;
    fMode = mode;
}

void SimpleRenderLineSequence::Run() {
    if (fMode == kPrepareOnly || !fRenderer) return;
    if (fMode == kRenderRects) {
        // Band ends are inclusive and rectangle ends exclusive, hence the + 1: rows 4 to 7 of a
        // picture 100 wide become top 4, left 0, bottom 8, right 100.
        const BandRect rect = fSplitColumns ? BandRect{0, fFirstLine, fRenderer->GetHeight(), fLastLine + 1}
                                            : BandRect{fFirstLine, 0, fLastLine + 1, fRenderer->GetWidth()};
        fRenderer->RenderRect(rect, fArg, this);
        return;
    }
    for (int32_t line = fFirstLine; line <= fLastLine; ++line) {
        if ((line & 31) == 0 && fHost && fHost->ReportProgress(0, 0, false)) {
            fAborted = true;
            return;
        }
        if (fSplitColumns) continue;
        if (fArg != 0)
            fRenderer->RenderLineWithArg(line, fArg);
        else
            fRenderer->RenderLine(line, 0);
    }
}

// ---------------------------------------------------------------- process

int32_t WantedBandCount(bool usePool, bool cpuBandsOnly, int32_t factor, int32_t processors) {
    if (!usePool) return 1;
    const int32_t perProcessor = std::clamp(processors, 1, kMaxBands);
    if (cpuBandsOnly) return perProcessor;
    // A factor that asks for no band at all still gets one from the split.
    const int64_t wanted = int64_t(factor) * processors;
    // Factor 4 on 8 processors gives 32 bands. Factor 10 would give 80, over the limit, and falls
    // back to one per processor, 8, rather than to the limit.
    return wanted <= kMaxBands ? int32_t(std::max<int64_t>(wanted, 1)) : perProcessor;
}

SimpleRenderProcess::SimpleRenderProcess(Host* host, SimpleMPRenderer* renderer, bool cpuBandsOnly,
                                         bool splitColumns, int32_t factor, bool noMultiProcessing)
    : HostDependent(host), fRenderer(renderer), fSplitColumns(splitColumns) {
    // Settled before the split, because without a pool a single band is wanted.
    fUsePool = !noMultiProcessing && renderer && renderer->GetPool() != nullptr;
    const int32_t wanted = WantedBandCount(fUsePool, cpuBandsOnly, factor, GetProcessorCount());
    const int32_t lines = !renderer ? 0 : splitColumns ? renderer->GetWidth() : renderer->GetHeight();
    SplitLines(lines, wanted, 0, false);
}

SimpleRenderProcess::~SimpleRenderProcess() = default;

// Null also after a run that threw, since Run then drops its jobs.
SimpleRenderLineSequence* SimpleRenderProcess::GetJob(int32_t band) const {
    if (!fJobs || band < 0 || band >= fBandCount) return nullptr;
    return &fJobs[size_t(band)];
}

void SimpleRenderProcess::Run(int32_t arg, int32_t mode) {
    if (fHost && fHost->ReportProgress(0, 0, false)) return;
    if (!fRenderer || fBandCount <= 0) return;
    MultiProcessor* pool = PoolForBands(fUsePool ? fRenderer->GetPool() : nullptr, fBandCount);
    const bool usePool = pool != nullptr;
    fStatus = 0;
    try {
        // Made on the first run with one entry per band and kept, so the band count must not grow
        // while the array lives.
        if (!fJobs) fJobs = std::make_unique<SimpleRenderLineSequence[]>(size_t(fBandCount));
        for (int32_t i = 0; i < fBandCount; ++i)
            fJobs[size_t(i)].Setup(fFirstLine[i], fLastLine[i], fRenderer, usePool, fHost, arg, i, fSplitColumns,
                                   mode);
        // An aborted renderer gets neither PrepareBand calls nor jobs.
        if (fRenderer->IsAborted()) return;
        // All bands are prepared before the first job starts, so this needs no locking. In
        // kPrepareOnly mode the jobs are still run below, but each returns at once.
        for (int32_t i = 0; i < fBandCount; ++i) fRenderer->PrepareBand(i);
        if (usePool) {
            pool->RunCycleOrThrow(fBandCount, [this](int32_t i) { return &fJobs[size_t(i)]; }, fRenderer->GetHost());
        } else {
            for (int32_t i = 0; i < fBandCount; ++i) fJobs[size_t(i)].Run();
        }
    } catch (...) {
        // Dropping the jobs makes the next run start with new ones.
        fJobs.reset();
        throw;
    }
}

// ---------------------------------------------------------------- progress

ProgressCounter::ProgressCounter(HostDependent* owner, float start, float end, int32_t interval)
    : fStart(start), fEnd(end), fInterval(interval), fCountdown(interval), fOwner(owner) {}

void ProgressCounter::Step(int32_t done, int32_t total, float subStart, float subEnd) {
    if (!fOwner) return;
    // With interval 3 the calls 3, 6, 9 get through; an interval of 1 or less lets every call
    // through.
    if (--fCountdown > 0) return;
    fCountdown = fInterval;
    Host* host = fOwner->GetHost();
    if (!host) return;
    bool cancel;
    if (total == 0) {
        cancel = host->ReportProgress(0, 0, false);
    } else {
        // Maps the sub-range into the counter's own range: 0.5 to 1 of 0.2 to 0.6 is 0.4 to 0.6,
        // so 50 of 100 done reports 5000.
        const float lo = fStart + (fEnd - fStart) * subStart;
        const float hi = fEnd - (1.0f - subEnd) * (fEnd - fStart);
        const float position = (hi - lo) * 10000.0f / float(total) * float(done) + lo * 10000.0f;
        cancel = host->ReportProgress(int32_t(position), 10000, false);
    }
    if (cancel) throw int32_t(kMPCancel);
}

KIV_END_DEPTH
