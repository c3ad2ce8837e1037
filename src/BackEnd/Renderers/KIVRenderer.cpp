/*
 * Captures what per-pixel effects share, such as sizes, centre point, quality and resamplers, and
 * drives the drawing hooks over the rows in bands. A process object splits the lines once, fills
 * one job per band on the calling thread, then runs the jobs on the pool or in order on that
 * thread. Each job calls back into its renderer's virtual hooks, so the renderer must outlive the
 * run and stay unchanged during it. Time renderers carry their own runner and build new jobs for
 * each run. Lines that need no band state can instead be handed out in slices. Cancelling works by
 * polling the host's progress call.
 */
#include "BackEnd/Renderers/KIVRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <optional>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/LException.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {
// Called from the first base initialiser, so the null test runs before the later initialisers
// dereference host and source.
Host* RequireHost(Host* host, XGWorld* source, XGWorld* destination) {
    if (!host || !source || !destination) ThrowLException(kNilPointerErr);
    return host;
}

// A world without pixels counts as 0 by 0, which the zero guards on the derived values and in the
// row getters rely on.
int32_t WidthOf(const XGWorld* w) { return w->HasPixels() ? w->GetWidth() : 0; }
int32_t HeightOf(const XGWorld* w) { return w->HasPixels() ? w->GetHeight() : 0; }

constexpr Pixel kClear{0, 0, 0, 0};

// Submits every job and waits, or runs them in order on this thread.  The
// renderer's key frame resolves every value it fetches lazily first and stays
// read-only while the bands run, so no band reaches the host through it.
template <class JobAt>
void RunJobs(MultiProcessor* pool, int32_t count, Host* host, KeyFrame* keyFrame, JobAt jobAt) {
    // Held as an optional so that one scope covers both the pooled and the inline branch. It ends
    // when the function returns or throws, and the key frame is left alone when there is none.
    std::optional<KeyFrameRenderScope> readOnly;
    if (keyFrame) readOnly.emplace(*keyFrame);
    if (pool) {
        pool->RunCycleOrThrow(count, jobAt, host);
    } else {
        // An exception from one inline job leaves the loop at once, so the bands after it do not
        // run.
        for (int32_t i = 0; i < count; ++i) jobAt(i)->Run();
    }
}
}  // namespace

// ---------------------------------------------------------------- renderer

BaseKIVRenderer::BaseKIVRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                 bool bandOverSource)
    : BaseRenderer(RequireHost(host, source, destination), keyFrame),
      BaseGenericXYParams(*host),
      fSource(source),
      fDestination(destination),
      fSourceSampler(*source, 0),
      fBandOverSource(bandOverSource) {
    // The source size has to be set before the centre, which is a fraction of it.
    fSourceHeight = HeightOf(source);
    fSourceWidth = WidthOf(source);
    // The product is truncated, then narrowed to 16 bits: a height of 1081 with a value of 0.5
    // gives 540.5 and so row 540. Without a key frame the centre is row 0, column 0.
    fCenterV = int16_t(int32_t(float(fSourceHeight) * Param(kCenterYId)));
    fCenterH = int16_t(int32_t(float(fSourceWidth) * Param(kCenterXId)));
    fDestHeight = HeightOf(destination);
    fDestWidth = WidthOf(destination);
    fDestLastColumn = fDestWidth - 1;
    fDestRowBytes = fDestWidth * int32_t(sizeof(Pixel));
    fRenderingFields = host->IsRenderingFields();
    fHighQuality = host->GetQuality() == 2;
    fPixelAspect = host->GetPixelAspect();
    fHostDownsampleX = host->GetDownsampleX();
    fHostDownsampleY = host->GetDownsampleY();
    fHostInvPixelAspect = fPixelAspect != 0.0f ? 1.0f / fPixelAspect : 1.0f;
    fSourceResample = std::make_unique<AreaResample>(host, source, true);
    fUndistort = Param(kUndistortId) * 0.01f;
    fHalfWidth = fHalfWidth2 = float(fDestWidth) * 0.5f;
    fHalfHeight = fHalfHeight2 = float(fDestHeight) * 0.5f;
    // An empty destination gives 0 here instead of a division by zero.
    fInvWidth = fDestWidth > 0 ? 1.0f / float(fDestWidth) : 0.0f;
    fInvHeight = fDestHeight > 0 ? 1.0f / float(fDestHeight) : 0.0f;
    fMirrorHeight = fSourceHeight;
    fMirrorWidth = fSourceWidth;
    fMirrorLastRow = fSourceHeight - 1;
    // Subtracting a row past the end from this span reflects it without repeating the edge row.
    // With 5 rows the span is 8, so row 5 reads row 3 and row 6 reads row 2.
    fMirrorRowSpan = 2 * fSourceHeight - 2;
    fMirrorLastColumn = fSourceWidth - 1;
    fMirrorColumnSpan = 2 * fSourceWidth - 2;
}

BaseKIVRenderer::~BaseKIVRenderer() {
    fSourceResample.reset();
    fReflectionResample.reset();
}

void BaseKIVRenderer::RenderLineFull(int32_t, int32_t, int32_t, KIVRenderLineSequence*) {}
void BaseKIVRenderer::RenderLineWithArg(int32_t, int32_t) {}
void BaseKIVRenderer::RenderLine(int32_t, int32_t) {}
void BaseKIVRenderer::RenderRect(const Rect&, int32_t, KIVRenderLineSequence*) {}
void BaseKIVRenderer::RenderIndex(int32_t, int32_t, int32_t, int32_t, KIVRenderLineSequence*) {}
// Answering false leaves both outputs untouched, so the band keeps its own line range.
bool BaseKIVRenderer::PrepareBand(int32_t, int32_t, int32_t&, int32_t&) { return false; }
void BaseKIVRenderer::BandStarting(int32_t) {}

float BaseKIVRenderer::Param(uint32_t id) const { return fKeyFrame ? fKeyFrame->GetFloat(id) : 0.0f; }

Pixel* BaseKIVRenderer::GetSourceRowMirrored(int32_t row) const {
    if (fSourceHeight <= 0) return nullptr;
    int32_t r = row;
    if (r < 0)
        r = -r;
    else if (r >= fMirrorHeight)
        r = fMirrorRowSpan - r;
    // Rows are reflected once, not repeatedly, and whatever still falls outside reads row 0. With
    // 5 rows, row 9 becomes -1 and row -5 becomes 5, so both end at 0. This also covers a
    // single-row source, where the span is 0.
    if (r < 0 || r >= fMirrorHeight) r = 0;
    return fSource->GetRow(r).row;
}

Pixel* BaseKIVRenderer::GetSourceRowClamped(int32_t row) const {
    // Without this test an empty source would reach the clamp with a last row of -1, and
    // std::clamp is undefined when its upper bound is below its lower one.
    if (fSourceHeight <= 0) return nullptr;
    return fSource->GetRow(std::clamp(row, 0, fMirrorLastRow)).row;
}

void BaseKIVRenderer::GetPointParam(uint32_t id, float& x, float& y, bool centred) const {
    x = float(fDestWidth) * Param(id);
    y = float(fDestHeight) * Param(id + 1);
    // With a destination 200 wide and a value of 0.25, x is 50, or -50 once centred.
    if (centred) {
        x -= fHalfWidth;
        y -= fHalfHeight;
    }
}

// The world is kept as a plain pointer, so the caller must keep it alive while it is set. Set the
// map before the band jobs are set up, because each job copies the resampler's raw pointer and a
// later change would leave it pointing at a destroyed object.
void BaseKIVRenderer::SetReflectionMap(XGWorld* world) {
    fReflectionResample.reset();
    fReflectionMap = world;
    if (world) fReflectionResample = std::make_unique<AreaResample>(fHost, world, true);
}

void BaseKIVRenderer::Nearest(const XGWorld* world, float x, float y, Pixel& out) {
    out = kClear;
    if (!world || !world->HasPixels()) return;
    // Comparisons with a value that is not a number fail: it reads as outside.
    if (!(x >= 0.0f && y >= 0.0f && x < float(world->GetWidth()) && y < float(world->GetHeight()))) return;
    // The range test has to come before these casts: converting a float outside the integer range
    // is undefined, and truncation would turn -0.5 into column 0 instead of outside. Inside the
    // world, 3.9 reads column 3.
    out = world->GetRow(int32_t(y)).row[int32_t(x)];
}

// The added half moves from a pixel's index to its centre. Draft quality ignores rx and ry and
// reads a single pixel.
void BaseKIVRenderer::SampleArea(float x, float y, float rx, float ry, Pixel& out) const {
    if (fHighQuality)
        fSourceResample->SampleBox(x + 0.5f, y + 0.5f, rx, ry, out);
    else
        Nearest(fSource, x, y, out);
}

void BaseKIVRenderer::SamplePixel(float x, float y, Pixel& out) const {
    if (fHighQuality)
        fSourceResample->SampleBox(x + 0.5f, y + 0.5f, 0.5f, 0.5f, out);
    else
        Nearest(fSource, x, y, out);
}

void BaseKIVRenderer::SampleReflectionMap(float x, float y, float rx, float ry, Pixel& out) const {
    // The map and its resampler are set and removed together, so this one test also covers the
    // draft branch, which reads the map directly.
    if (!fReflectionResample) {
        out = kClear;
        return;
    }
    if (fHighQuality)
        fReflectionResample->SampleBox(x + 0.5f, y + 0.5f, rx, ry, out);
    else
        Nearest(fReflectionMap, x, y, out);
}

// ---------------------------------------------------------------- band job

KIVRenderLineSequence::~KIVRenderLineSequence() = default;

// Jobs can be reused between runs, so the per-run fields are all written again here, including the
// abort flag. The full-band state is cleared too, so SetFullBand must come after this call. The
// random state is left as it was.
void KIVRenderLineSequence::Setup(int32_t first, int32_t last, BaseKIVRenderer* renderer, bool usePool,
                                  int32_t arg, int32_t band, bool perIndex, int32_t mode) {
    SetLines(first, last);
    BaseKIVRenderer& r = *renderer;
    fSource = r.GetSource();
    fDestination = r.GetDestination();
    fDestHeight = r.GetDestinationHeight();
    fDestWidth = r.GetDestinationWidth();
    fDestRowBytes = fDestWidth * int32_t(sizeof(Pixel));
    fRenderingFields = r.IsRenderingFields();
    fHighQuality = r.IsHighQuality();
    fHost = r.GetHost();
    fPixelAspect = fHost->GetPixelAspect();
    fInvPixelAspect = fPixelAspect != 0.0f ? 1.0f / fPixelAspect : 1.0f;
    fDownsampleX = fHost->GetDownsampleX();
    fDownsampleY = fHost->GetDownsampleY();
    fSourceResample = r.GetSourceResample();
    fReflectionResample = r.GetReflectionResample();
    fUndistort = r.GetUndistort();
    const float frameWidth = fHost->GetFrameWidth();
    // A destination 960 wide for a frame width of 1920 gives 0.5; a frame width of 0 falls back to
    // 1.
    fHorizontalScale = frameWidth != 0.0f ? float(fDestWidth) / frameWidth : 1.0f;
    fAborted = false;
    fUsePool = usePool;
    fRenderer = renderer;
    fArg = arg;
    fBandIndex = band;
    fFullBand = false;
    fReplaceFirst = fReplaceLast = -1;
    fBandRect = MakeRect(int16_t(first), 0, int16_t(last + 1), int16_t(fDestWidth));
    fPerIndex = perIndex;
    fMode = mode;
}

void KIVRenderLineSequence::Run() {
    if (!fRenderer) return;
    auto cancelled = [this](int32_t i) {
        // Polls the host when the index is a multiple of 32, to keep the cost per line low. The
        // test uses the line number itself, so a short band such as 33 to 60 does not poll at all.
        if ((i & 31) == 0 && fHost && fHost->ReportProgress(0, 0, false)) {
            fAborted = true;
            return true;
        }
        return false;
    };
    if (fMode == kKIVRenderIndices) {
        if (!fPerIndex) return;
        // The upper bound is inclusive: a width of 4 gives indices 0 to 4, so RenderIndex must
        // accept an index equal to the width. Each band's job walks all the indices with its own
        // line range.
        for (int32_t j = 0; j <= fDestWidth; ++j) {
            if (cancelled(j)) return;
            fRenderer->RenderIndex(j, fFirstLine, fLastLine, fArg, this);
        }
        return;
    }
    // Per-index runs draw only in index mode, and index mode draws only in per-index runs; other
    // combinations do nothing.
    if (fPerIndex) return;
    if (fMode == kKIVRenderRects) {
        fRenderer->RenderRect(MakeRect(int16_t(fFirstLine), 0, int16_t(fLastLine + 1), int16_t(fDestWidth)), fArg,
                              this);
        return;
    }
    // A non-zero argument takes precedence over RenderLineFull, but the replacement range still
    // applies, because the range below depends on fFullBand alone. Such a band calls
    // RenderLineWithArg over the replacement lines.
    const bool full = fFullBand && fArg == 0;
    const int32_t first = fFullBand ? fReplaceFirst : fFirstLine;
    const int32_t last = fFullBand ? fReplaceLast : fLastLine;
    for (int32_t line = first; line <= last; ++line) {
        if (cancelled(line)) return;
        if (full)
            fRenderer->RenderLineFull(line, fFirstLine, fLastLine, this);
        else if (fArg != 0)
            fRenderer->RenderLineWithArg(line, fArg);
        else
            fRenderer->RenderLine(line, 0);
    }
}

// ---------------------------------------------------------------- process

void BandSeeds(int32_t seed, int32_t count, uint32_t* out) {
    uint32_t state = uint32_t(seed);
    for (int32_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, which the generator depends on. Seed 1 gives
        // state 1103527590 and a first band seed of 16838. A band's seed depends on the process
        // seed and its index, not on how many bands there are.
        state = state * 1103515245u + 12345u;
        out[i] = (state >> 16) & 0x7FFFu;
    }
}

KIVRenderProcess::KIVRenderProcess(Host* host, BaseKIVRenderer* renderer, bool cpuBandsOnly, int32_t bandCount)
    : HostDependent(host), fRenderer(renderer) {
    fUsePool = RenderPoolFor(host) != nullptr;
    // A null renderer gives no lines, and RunBands then returns before touching it.
    const int32_t lines = !renderer                      ? 0
                          : renderer->BandsOverSource() ? renderer->GetSourceHeight()
                                                        : renderer->GetDestinationHeight();
    // A requested count is honoured only with a pool and is capped at kMaxBands, which is also the
    // size of the seed array in RunBands.
    const int32_t wanted = fUsePool && bandCount > 0 ? std::min(bandCount, kMaxBands)
                                                     : RenderBandsWanted(fUsePool, cpuBandsOnly);
    SplitLines(lines, wanted, 0, false);
}

KIVRenderProcess::~KIVRenderProcess() = default;

// The pointer stays valid until the process is destroyed or a run throws, since a throw drops the
// jobs.
KIVRenderLineSequence* KIVRenderProcess::GetJob(int32_t band) const {
    if (!fJobs || band < 0 || band >= fBandCount) return nullptr;
    return &fJobs[size_t(band)];
}

void KIVRenderProcess::RunBands(int32_t arg, bool perIndex, int32_t mode) {
    if (fHost && fHost->ReportProgress(0, 0, false)) return;
    fAborted = false;
    if (!fRenderer || fBandCount <= 0) return;
    MultiProcessor* pool = PoolForBands(fUsePool ? RenderPoolFor(fHost) : nullptr, fBandCount);
    try {
        // Jobs are allocated on the first run and reused by later ones.
        if (!fJobs) fJobs = std::make_unique<KIVRenderLineSequence[]>(size_t(fBandCount));
        for (int32_t i = 0; i < fBandCount; ++i) {
            KIVRenderLineSequence& job = fJobs[size_t(i)];
            job.Setup(fFirstLine[i], fLastLine[i], fRenderer, pool != nullptr, arg, i, perIndex, mode);
            // These stay -1 unless PrepareBand writes them. A hook that answers true must set
            // both, or the job would draw line -1. To draw nothing it can return a first line
            // above the last.
            int32_t first = -1, last = -1;
            const bool full = fRenderer->PrepareBand(fFirstLine[i], fLastLine[i], first, last);
            job.SetFullBand(full, first, last);
            // PrepareBand and BandStarting have been called for all bands before the first job
            // runs, so these hooks may still write renderer state that the drawing hooks then
            // read.
            fRenderer->BandStarting(i);
        }
        // Drawing advances the random state in the reused jobs, so it is set again here; repeated
        // runs with one seed start from the same numbers.
        if (fSeedSet) {
            uint32_t seeds[kMaxBands];
            BandSeeds(fSeed, fBandCount, seeds);
            for (int32_t i = 0; i < fBandCount; ++i) fJobs[size_t(i)].SetRandomSeed(seeds[i]);
        }
        RunJobs(pool, fBandCount, fHost, fRenderer->GetKeyFrame(), [this](int32_t i) { return &fJobs[size_t(i)]; });
    } catch (...) {
        // Dropping the jobs makes the next run start from newly built ones instead of a
        // half-prepared set.
        fJobs.reset();
        throw;
    }
    fAborted = fJobs[0].IsAborted();
    if (fHost) fHost->ReportProgress(0, 0, false);
}

bool RenderLinesInSlices(Host* host, BaseKIVRenderer& renderer, int32_t arg) {
    XGWorld* const world = renderer.GetDestination();
    const int32_t lines = renderer.GetDestinationHeight();
    // Having nothing to draw counts as success, not as a cancel.
    if (!world || lines <= 0) return true;
    if (host && host->ReportProgress(0, 0, false)) return false;
    const int32_t threads = RenderPoolFor(host) ? RenderThreadsForBands() : 1;
    const bool upwards = world->GetRow(0).step < 0;
    // Shared by the threads as a plain stop flag. It publishes no other data, so relaxed ordering
    // is enough. Once it is set, remaining lines are still handed out but return undrawn.
    std::atomic<bool> cancelled{false};
    RunJobsOnRowSlices(host, nullptr, *world, lines, threads, [&](RowSlices& slices) {
        int32_t done = 0;
        slices.Run(upwards, [&](int32_t line) {
            if (cancelled.load(std::memory_order_relaxed)) return;
            // Counts the lines this job has taken, not line numbers, since the slices a thread
            // gets may miss multiples of 32. The host is asked on the job's first line, its 33rd
            // and so on.
            if ((done++ & 31) == 0 && host && host->ReportProgress(0, 0, false)) {
                cancelled.store(true, std::memory_order_relaxed);
                return;
            }
            if (arg != 0)
                renderer.RenderLineWithArg(line, arg);
            else
                renderer.RenderLine(line, 0);
        });
    });
    // The host is asked once more when no job saw a cancel, so one that arrives after the last
    // poll also answers false, even though the lines were drawn.
    return !cancelled.load(std::memory_order_relaxed) && !(host && host->ReportProgress(0, 0, false));
}

// ---------------------------------------------------------------- distortion

BaseKIVDistortionRenderer::BaseKIVDistortionRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source,
                                                     XGWorld* destination, ChannelProcessMap* map)
    : BaseKIVRenderer(host, keyFrame, source, destination, false), fProcessMap(map) {
    // The map's weights scale the distortion from full (weight 0) to none
    // (weight 1024).
    if (map) map->SetWeightRamp(1.0f, 0.0f);
    // Fixed at construction. The undistort amount is the key frame's percentage times 0.01, so 25
    // is held as 0.25.
    fDistorting = map != nullptr || fUndistort != 0.0f;
}

BaseKIVDistortionRenderer::~BaseKIVDistortionRenderer() = default;

// ---------------------------------------------------------------- time renderers

BaseKIVTimeRenderer::BaseKIVTimeRenderer(Host* host, KeyFrame* keyFrame, FilterShell* filter, int32_t* counters,
                                         XGWorld* source, XGWorld* destination, const KIVTimeRecord& record,
                                         float value)
    : BaseKIVRenderer(host, keyFrame, source, destination, false),
      fFilter(filter),
      fCounters(counters),
      fRecord(record) {
    fTime.timeStep = record.timeStep;
    fTime.frameStart = record.frameStart;
    fTime.currentTime = record.currentTime;
    // The fraction and the shutter are narrowed from double to float here; fRecord keeps the
    // full-precision values.
    fTime.fraction = float(record.fraction);
    fTime.timeScale = record.timeScale;
    fTime.spare = record.spare;
    fTime.shutter = float(record.shutter);
    fTime.value = value;
}

BaseKIVTimeRenderer::~BaseKIVTimeRenderer() = default;

BaseKIVTimeRendererLineSequence::~BaseKIVTimeRendererLineSequence() = default;

void BaseKIVTimeRendererLineSequence::SetupTime(int32_t first, int32_t last, BaseKIVTimeRenderer* renderer,
                                                bool usePool) {
    // Argument 0 and line mode make the inherited Run call RenderLine(line, 0) over the band's own
    // lines, since Setup has cleared any replacement range.
    Setup(first, last, renderer, usePool, 0, -1, false, kKIVRenderLines);
    const int32_t width = renderer->BandsOverSource() ? renderer->GetSourceWidth() : renderer->GetDestinationWidth();
    fBufferRows = last - first + 3;
    // Widened before multiplying so that a large band cannot overflow 32 bits.
    fBufferSize = int64_t(fBufferRows) * width;
    // The non-throwing form lets a failure be reported as kMemFullErr. At least one element is
    // requested, even for a width of 0. The elements start uninitialised, so an effect must write
    // a row before reading it.
    fRowBuffer.reset(new (std::nothrow) int32_t[size_t(std::max<int64_t>(fBufferSize, 1))]);
    if (!fRowBuffer) {
        fFirstRow = nullptr;
        ThrowLException(kMemFullErr);
    }
    // Skips the spare row, so fFirstRow minus one width is still inside the buffer.
    fFirstRow = fRowBuffer.get() + width;
    fTime = renderer->GetTimeValues();
    fCounters = renderer->GetCounters();
}

BaseKIVMPTimeRenderer::BaseKIVMPTimeRenderer(Host* host, KeyFrame* keyFrame, FilterShell* filter,
                                             int32_t* counters, XGWorld* source, XGWorld* destination,
                                             const KIVTimeRecord& record, float value, bool cpuBandsOnly)
    : BaseKIVTimeRenderer(host, keyFrame, filter, counters, source, destination, record, value), fRunner(host) {
    // A non-zero key-frame value turns the pool off for this renderer, and its bands then run on
    // the calling thread.
    fRunner.usePool = RenderPoolFor(host) != nullptr && Param(kTimeSingleBandId) == 0.0f;
    fRunner.SplitLines(fDestHeight, RenderBandsWanted(fRunner.usePool, cpuBandsOnly), 0, false);
}

BaseKIVMPTimeRenderer::~BaseKIVMPTimeRenderer() { fRunner.jobs.reset(); }

std::unique_ptr<BaseKIVTimeRendererLineSequence> BaseKIVMPTimeRenderer::NewTimeJob() {
    return std::make_unique<BaseKIVTimeRendererLineSequence>();
}

// The next Run destroys these jobs first, so do not keep the pointer across runs.
BaseKIVTimeRendererLineSequence* BaseKIVMPTimeRenderer::GetTimeJob(int32_t band) const {
    if (!fRunner.jobs || band < 0 || band >= fRunner.GetBandCount()) return nullptr;
    return fRunner.jobs[size_t(band)].get();
}

void BaseKIVMPTimeRenderer::Run() {
    const int32_t count = fRunner.GetBandCount();
    MultiProcessor* pool = PoolForBands(fRunner.usePool ? RenderPoolFor(fHost) : nullptr, count);
    fRunner.aborted = false;
    // Dropped before the count is tested, so after a run without bands GetTimeJob answers null
    // instead of an old job.
    fRunner.jobs.reset();
    if (count <= 0) return;
    try {
        // An array of pointers, not of jobs, because NewTimeJob may return a derived type of
        // another size.
        fRunner.jobs = std::make_unique<std::unique_ptr<BaseKIVTimeRendererLineSequence>[]>(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            fRunner.jobs[size_t(i)] = NewTimeJob();
            fRunner.jobs[size_t(i)]->SetupTime(fRunner.GetFirstLine(i), fRunner.GetLastLine(i), this,
                                               pool != nullptr);
        }
        RunJobs(pool, count, fHost, GetKeyFrame(), [this](int32_t i) { return fRunner.jobs[size_t(i)].get(); });
    } catch (...) {
        // Reached when building a job, allocating its buffer or running it throws; the partly
        // filled set is released before the exception goes on.
        fRunner.jobs.reset();
        throw;
    }
    fRunner.aborted = fRunner.jobs[0]->IsAborted();
}

KIV_END_DEPTH
