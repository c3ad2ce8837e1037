// Band-parallel rendering.
//
// A SimpleMPRenderer knows how to render one row (RenderLine) or one rectangle
// (RenderRect) of its destination.  A SimpleRenderProcess splits the
// renderer's rows (or columns) into bands, makes one SimpleRenderLineSequence
// job per band and runs the jobs on the shared pool, or one after another on
// the calling thread when there is no pool; the picture is the same.
//
// Jobs of one run execute at the same time on different workers: RenderLine
// and RenderRect may only write the rows (or columns) of their band and must
// treat the renderer's shared state as read-only.  Per-band state belongs in
// PrepareBand, which runs on the calling thread for every band before any job.
//
//     class Invert : public SimpleMPRenderer {
//         void RenderRect(const BandRect& r, int32_t, SimpleRenderLineSequence*) override;
//     };
//     Invert renderer(width, height, host, false, nullptr, &world);
//     SimpleRenderProcess process(host, &renderer, false, false, 1, false);
//     process.Run(0, kRenderRects);
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/MultiProcessing/Job.h"
#include "BackEnd/MultiProcessing/LineGroup.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "BackEnd/HostServices/HostDependent.h"

KIV_BEGIN_DEPTH

class Host;
class MultiProcessor;
class XGWorld;
class SimpleRenderLineSequence;

// Run modes of SimpleRenderProcess::Run.
enum : int32_t {
    kRenderLines = 0,    // RenderLine per row (abort check every 32 rows)
    kPrepareOnly = 1,    // only the PrepareBand calls
    kRenderRects = 2,    // one RenderRect per band
};

// Rows top..bottom-1, columns left..right-1.
struct BandRect {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
};

class SimpleMPRenderer {
public:
    SimpleMPRenderer(int32_t width, int32_t height, Host* host, bool noMultiProcessing,
                     void* userData, XGWorld* world);
    // Width and height from the world (0 x 0 without one).
    SimpleMPRenderer(void* userData, XGWorld* world, Host* host, bool noMultiProcessing);
    SimpleMPRenderer(const SimpleMPRenderer&) = delete;
    SimpleMPRenderer& operator=(const SimpleMPRenderer&) = delete;

    virtual ~SimpleMPRenderer();
    // Row renderers: RenderLineWithArg is called when the run's arg is not 0.
    virtual void RenderLineWithArg(int32_t line, int32_t arg);
    virtual void RenderLine(int32_t line, int32_t arg = 0);
    // Rectangle renderer: one call per band.
    virtual void RenderRect(const BandRect& rect, int32_t arg, SimpleRenderLineSequence* job);
    // Called on the calling thread for every band, in order, before any job.
    virtual void PrepareBand(int32_t band);

    // The pool to run on: none with the no-MP flag or when the host refuses
    // multi-processing; otherwise the host's pool (the shared pool without a
    // host).
    MultiProcessor* GetPool() const;

    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    Host* GetHost() const { return fHost; }
    XGWorld* GetWorld() const { return fWorld; }
    void* GetUserData() const { return fUserData; }
    bool IsNoMultiProcessing() const { return fNoMultiProcessing; }
    // A renderer whose abort flag is set is not run.
    bool IsAborted() const { return fAbort; }
    void SetAbort(bool abort) { fAbort = abort; }

protected:
    bool fNoMultiProcessing;
    bool fAbort = false;
    void* fUserData;
    XGWorld* fWorld;
    Host* fHost;
    int32_t fHeight;
    int32_t fWidth;
};

// One band job of a SimpleRenderProcess.
class SimpleRenderLineSequence : public LineSequence, public Job {
public:
    SimpleRenderLineSequence() = default;
    void Run() override;

    // Everything the job needs for one run.
    void Setup(int32_t first, int32_t last, SimpleMPRenderer* renderer, bool usePool, Host* host,
               int32_t arg, int32_t band, bool splitColumns, int32_t mode);

    int32_t GetBandIndex() const { return fBandIndex; }
    int32_t GetArg() const { return fArg; }
    bool IsAborted() const { return fAborted; }
    bool UsesPool() const { return fUsePool; }
    Host* GetHost() const { return fHost; }

private:
    bool fAborted = false;
    SimpleMPRenderer* fRenderer = nullptr;
    bool fUsePool = false;
    Host* fHost = nullptr;
    int32_t fArg = 0;
    int32_t fBandIndex = -1;
    bool fSplitColumns = false;
    int32_t fMode = kRenderRects;
};

class SimpleRenderProcess : public HostDependent, public LineGroup {
public:
    // Bands: 1 without a pool; with one, min(processors, 64) when cpuBandsOnly,
    // else factor x processors up to 64 (min(processors, 64) beyond).  The
    // renderer's height (or width with splitColumns) is split unevenly from 0.
    SimpleRenderProcess(Host* host, SimpleMPRenderer* renderer, bool cpuBandsOnly,
                        bool splitColumns, int32_t factor, bool noMultiProcessing);
    ~SimpleRenderProcess() override;

    // Runs every band: kRenderLines, kRenderRects or kPrepareOnly; arg is
    // passed to the renderer.  Returns at once when the host reports a cancel.
    // An exception of an inline band, or a failed pool cycle (as its int32_t
    // error code), propagates; an exception inside a pooled band is kept in
    // its job.
    virtual void Run(int32_t arg, int32_t mode);
    void Run() { Run(0, 0); }

    bool UsesPool() const { return fUsePool; }
    bool SplitsColumns() const { return fSplitColumns; }
    SimpleMPRenderer* GetRenderer() const { return fRenderer; }
    // The band jobs of the last run (null before the first run).
    SimpleRenderLineSequence* GetJob(int32_t band) const;
    uint8_t GetStatus() const { return fStatus; }

private:
    SimpleMPRenderer* fRenderer;
    uint8_t fStatus = 0;
    bool fUsePool;
    bool fSplitColumns;
    std::unique_ptr<SimpleRenderLineSequence[]> fJobs;
};

// Bands a process asks for: see SimpleRenderProcess.
int32_t WantedBandCount(bool usePool, bool cpuBandsOnly, int32_t factor, int32_t processors);

// Calls fn(top, bottom) for bands of rows 0..rows on the host's pool (inline
// without a pool, or when the host allows no multi-processing).  fn writes
// only its own rows and does not throw.
template <class BandFn>
void ForEachRowBand(Host* host, int32_t rows, const BandFn& fn) {
    class Pass final : public SimpleMPRenderer {
    public:
        Pass(int32_t height, Host* h, const BandFn& f) : SimpleMPRenderer(1, height, h, false, nullptr, nullptr), fFn(f) {}
        void RenderRect(const BandRect& rect, int32_t, SimpleRenderLineSequence*) override { fFn(rect.top, rect.bottom); }

    private:
        const BandFn& fFn;
    };
    if (rows <= 0) return;
    Pass pass(rows, host, fn);
    SimpleRenderProcess process(host, &pass, false, false, 1, false);
    process.Run(0, kRenderRects);
}

// Periodic progress and cancel for long loops inside a band or pass: every
// interval-th Step asks the owner's host; a cancel throws 517.
class ProgressCounter {
public:
    ProgressCounter(HostDependent* owner, float start, float end, int32_t interval);
    // Reports done / total of the sub-range subStart..subEnd of start..end as
    // a position out of 10000; total 0 only polls for a cancel.
    void Step(int32_t done, int32_t total, float subStart = 0.0f, float subEnd = 1.0f);

private:
    float fStart;
    float fEnd;
    int32_t fInterval;
    int32_t fCountdown;
    HostDependent* fOwner;
};

KIV_END_DEPTH
