// The effect renderer family.
//
// BaseKIVRenderer is a renderer with a source and a destination world that
// caches what a per-pixel loop needs (sizes, centre point, host scales,
// quality, the source sampler and area resampler) and offers several per-line
// hooks.  KIVRenderProcess cuts its rows into bands, runs one
// KIVRenderLineSequence job per band on the shared pool (each with its own
// random seed) and picks the hook per band:
//
//   mode 0  RenderLine / RenderLineWithArg per row, or RenderLineFull over the
//           replacement range of a band whose PrepareBand answered true
//   mode 1  RenderIndex for every index 0..width (per-index runs only)
//   mode 2  one RenderRect per band
//
// Jobs of one run execute at once: hooks may only write the rows of their
// band (RenderIndex only what the index owns) and must treat the renderer's
// cached state as read-only.
//
// BaseKIVDistortionRenderer adds the undistort amount and an optional channel
// process map; BaseKIVTimeRenderer and BaseKIVMPTimeRenderer add a time
// record and a built-in band runner whose jobs carry per-band row buffers.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>

#include "BackEnd/MultiProcessing/Job.h"
#include "BackEnd/MultiProcessing/LineGroup.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "BackEnd/HostServices/HostDependent.h"

KIV_BEGIN_DEPTH

class AreaResample;
class ChannelProcessMap;
class FilterShell;
class Host;
class KeyFrame;
class KIVRenderLineSequence;
class XGWorld;

// Key-frame ids the family reads.
enum : uint32_t {
    kCenterXId = 565,           // centre point, fraction of the source width
    kCenterYId = 566,           // ... of the source height
    kUndistortId = 0x7A0008,    // "Undistort", percent
    kTimeSingleBandId = 0x7A0020,
};

// Modes of KIVRenderProcess::RunBands.
enum : int32_t {
    kKIVRenderLines = 0,
    kKIVRenderIndices = 1,
    kKIVRenderRects = 2,
};

// The band's random state, read and advanced by the effects' own draws.
class KIVRandomNumbers {
public:
    uint32_t GetRandomSeed() const { return fRandomState; }
    void SetRandomSeed(uint32_t seed) { fRandomState = seed; }

protected:
    uint32_t fRandomState = 0;
};

class BaseKIVRenderer : public BaseRenderer, public BaseGenericXYParams {
public:
    // host, source and destination are required ('nilP' otherwise); without a
    // key frame the parameters read as 0.
    BaseKIVRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                    bool bandOverSource);
    ~BaseKIVRenderer() override;

    // Per-line hooks, all empty here.
    virtual void RenderLineFull(int32_t line, int32_t bandFirst, int32_t bandLast, KIVRenderLineSequence* job);
    virtual void RenderLineWithArg(int32_t line, int32_t arg);
    virtual void RenderLine(int32_t line, int32_t arg = 0);
    virtual void RenderRect(const Rect& rect, int32_t arg, KIVRenderLineSequence* job);
    virtual void RenderIndex(int32_t index, int32_t bandFirst, int32_t bandLast, int32_t arg,
                             KIVRenderLineSequence* job);
    // Called on the calling thread for every band before the jobs run; true
    // renders the band line by line with RenderLineFull over the range it
    // writes to outFirst..outLast.
    virtual bool PrepareBand(int32_t bandFirst, int32_t bandLast, int32_t& outFirst, int32_t& outLast);
    virtual void BandStarting(int32_t band);

    // Source rows with mirrored (-1 reads 1, H reads H - 2) or clamped
    // indices; null for a source without rows.
    Pixel* GetSourceRowMirrored(int32_t row) const;
    Pixel* GetSourceRowClamped(int32_t row) const;
    // x = destination width x value(id), y = destination height x
    // value(id + 1); centred subtracts half the width and height.
    void GetPointParam(uint32_t id, float& x, float& y, bool centred) const;
    // Makes a plain-mode area resampler over the world and keeps both for
    // SampleReflectionMap (null removes the map).
    void SetReflectionMap(XGWorld* world);

    // High quality: the area average of the box centred on (x + 0.5, y + 0.5)
    // of the source; otherwise the nearest pixel (truncated coordinates;
    // clear outside).
    void SampleArea(float x, float y, float rx, float ry, Pixel& out) const;
    void SamplePixel(float x, float y, Pixel& out) const;
    // The same over the reflection map; clear without one.
    void SampleReflectionMap(float x, float y, float rx, float ry, Pixel& out) const;

    // SampleArea and SamplePixel for the pixels of one output row, to the
    // bit: at high quality the boxes are kept and sampled in runs through
    // the resampler's row form (eight boxes at a time on vector lanes), and
    // each sampled pixel passes through finish(column, pixel) before it is
    // written to its column of out.  Flush samples what is kept; call it at
    // the end of the row, before the row is read.  Without high quality the
    // nearest pixel is written at once (and finish still applies).  One per
    // row, on the stack of the band's job.
    struct KeepSample {
        void operator()(int32_t, Pixel&) const {}
    };
    template <class Finish = KeepSample>
    class AreaRow {
    public:
        AreaRow(const BaseKIVRenderer& renderer, Pixel* out, Finish finish = Finish())
            : fRenderer(renderer), fArea(renderer.fHighQuality ? renderer.fSourceResample.get() : nullptr),
              fOut(out), fFinish(finish) {}
        AreaRow(const AreaRow&) = delete;
        AreaRow& operator=(const AreaRow&) = delete;

        void Area(int32_t c, float x, float y, float rx, float ry) {
            if (!fArea) {
                Nearest(fRenderer.fSource, x, y, fOut[c]);
                fFinish(c, fOut[c]);
                return;
            }
            // SampleArea's box about the pixel centre.
            fX[fCount] = x + 0.5f;
            fY[fCount] = y + 0.5f;
            fRx[fCount] = rx;
            fRy[fCount] = ry;
            fColumn[fCount] = c;
            if (++fCount == kRun) Flush();
        }
        void Point(int32_t c, float x, float y) { Area(c, x, y, 0.5f, 0.5f); }
        // Point(c + j, x[j], y[j]) for j = 0 .. n - 1, in that order: the
        // same runs, each kept box written in one sweep of the lists.
        void Points(int32_t c, const float* x, const float* y, int32_t n) {
            if (!fArea) {
                for (int32_t j = 0; j < n; ++j) Point(c + j, x[j], y[j]);
                return;
            }
            for (int32_t j = 0; j < n;) {
                const int32_t take = std::min(n - j, kRun - fCount);
                float* const xs = fX + fCount;
                float* const ys = fY + fCount;
                float* const rxs = fRx + fCount;
                float* const rys = fRy + fCount;
                int32_t* const columns = fColumn + fCount;
                for (int32_t k = 0; k < take; ++k) {
                    xs[k] = x[j + k] + 0.5f;
                    ys[k] = y[j + k] + 0.5f;
                    rxs[k] = 0.5f;
                    rys[k] = 0.5f;
                    columns[k] = c + j + k;
                }
                j += take;
                fCount += take;
                if (fCount == kRun) Flush();
            }
        }
        // Whether Area(c, x, y, rx, ry) would give the clear pixel for a box
        // wholly outside the source (high quality only: false in draft).
        bool Outside(float x, float y, float rx, float ry) const {
            return fArea && fArea->BoxOutside(x + 0.5f, y + 0.5f, rx, ry);
        }
        // The columns c of 0 .. width - 1 whose boxes at (x(c), y) are not
        // Outside, for an x(c) that never falls as c grows, as the run
        // [first, last) (first = last = width when there is none; the whole
        // row in draft).
        template <class X>
        void InsideRun(X x, float y, float rx, float ry, int32_t width, int32_t& first, int32_t& last) const {
            first = 0;
            last = width;
            if (fArea)
                fArea->InsideColumns([&x](int32_t c) { return x(c) + 0.5f; }, y + 0.5f, rx, ry, width, first, last);
        }
        void Flush() {
            if (fCount == 0) return;
            Pixel sampled[kRun];
            fArea->SampleBoxes(fX, fY, fRx, fRy, fCount, sampled);
            for (int32_t k = 0; k < fCount; ++k) {
                fFinish(fColumn[k], sampled[k]);
                fOut[fColumn[k]] = sampled[k];
            }
            fCount = 0;
        }

    private:
        static constexpr int32_t kRun = 64;
        const BaseKIVRenderer& fRenderer;
        const AreaResample* fArea;
        Pixel* fOut;
        Finish fFinish;
        int32_t fCount = 0;
        float fX[kRun], fY[kRun], fRx[kRun], fRy[kRun];
        int32_t fColumn[kRun];
    };

    XGWorld* GetSource() const { return fSource; }
    XGWorld* GetDestination() const { return fDestination; }
    const WorldSampler& GetSourceSampler() const { return fSourceSampler; }
    AreaResample* GetSourceResample() const { return fSourceResample.get(); }
    AreaResample* GetReflectionResample() const { return fReflectionResample.get(); }
    XGWorld* GetReflectionMap() const { return fReflectionMap; }
    int32_t GetDestinationWidth() const { return fDestWidth; }
    int32_t GetDestinationHeight() const { return fDestHeight; }
    int32_t GetSourceWidth() const { return fSourceWidth; }
    int32_t GetSourceHeight() const { return fSourceHeight; }
    int16_t GetCenterV() const { return fCenterV; }
    int16_t GetCenterH() const { return fCenterH; }
    bool IsHighQuality() const { return fHighQuality; }
    bool IsRenderingFields() const { return fRenderingFields; }
    bool BandsOverSource() const { return fBandOverSource; }
    float GetUndistort() const { return fUndistort; }

protected:
    // The key frame's value of an id as a float (0 without a key frame).
    float Param(uint32_t id) const;
    static void Nearest(const XGWorld* world, float x, float y, Pixel& out);

    int16_t fCenterV;
    int16_t fCenterH;
    XGWorld* fSource;
    XGWorld* fDestination;
    WorldSampler fSourceSampler;
    int32_t fDestHeight;
    int32_t fDestWidth;
    int32_t fDestLastColumn;    // width - 1
    int32_t fDestRowBytes;      // width x pixel size
    int32_t fSourceHeight;
    int32_t fSourceWidth;
    int16_t fReserved1 = 0;
    int16_t fReserved2 = 0;
    bool fRenderingFields;
    bool fHighQuality;          // the host renders at quality 2
    float fPixelAspect;
    float fHostDownsampleX;
    float fHostDownsampleY;
    float fHostInvPixelAspect;
    std::unique_ptr<AreaResample> fSourceResample;      // plain mode
    std::unique_ptr<AreaResample> fReflectionResample;  // null unless set
    XGWorld* fReflectionMap = nullptr;
    float fUndistort;           // "Undistort" x 0.01
    float fHalfWidth;
    float fHalfHeight;
    float fHalfWidth2;
    float fHalfHeight2;
    float fInvWidth;
    float fInvHeight;
    int32_t fMirrorHeight;      // source height
    int32_t fMirrorWidth;       // source width
    int32_t fMirrorLastRow;     // height - 1
    int32_t fMirrorRowSpan;     // 2 x height - 2
    int32_t fMirrorLastColumn;  // width - 1
    int32_t fMirrorColumnSpan;  // 2 x width - 2
    int32_t fReservedWord = 0;
    bool fBandOverSource;       // bands split the source height
};

// One band job of a KIVRenderProcess (and the base of the time renderers'
// band jobs).
class KIVRenderLineSequence : public LineSequence, public Job, public KIVRandomNumbers {
public:
    KIVRenderLineSequence() = default;
    ~KIVRenderLineSequence() override;
    void Run() override;

    // Copies the renderer's state for one run.
    void Setup(int32_t first, int32_t last, BaseKIVRenderer* renderer, bool usePool, int32_t arg, int32_t band,
               bool perIndex, int32_t mode);
    void SetFullBand(bool full, int32_t first, int32_t last) {
        fFullBand = full;
        fReplaceFirst = first;
        fReplaceLast = last;
    }

    bool IsAborted() const { return fAborted; }
    int32_t GetBandIndex() const { return fBandIndex; }
    int32_t GetArg() const { return fArg; }
    bool IsFullBand() const { return fFullBand; }
    int32_t GetReplacementFirst() const { return fReplaceFirst; }
    int32_t GetReplacementLast() const { return fReplaceLast; }
    const Rect& GetBandRect() const { return fBandRect; }
    BaseKIVRenderer* GetRenderer() const { return fRenderer; }
    Host* GetHost() const { return fHost; }
    float GetHorizontalScale() const { return fHorizontalScale; }

protected:
    XGWorld* fSource = nullptr;
    XGWorld* fDestination = nullptr;
    int32_t fDestHeight = 0;
    int32_t fDestWidth = 0;
    int32_t fDestRowBytes = 0;
    bool fRenderingFields = false;
    bool fHighQuality = false;
    float fPixelAspect = 1.0f;
    float fInvPixelAspect = 1.0f;
    float fDownsampleX = 1.0f;
    float fDownsampleY = 1.0f;
    Host* fHost = nullptr;
    AreaResample* fSourceResample = nullptr;
    AreaResample* fReflectionResample = nullptr;
    float fUndistort = 0.0f;
    float fHorizontalScale = 1.0f;  // destination width / frame width
    bool fAborted = false;
    bool fUsePool = false;
    BaseKIVRenderer* fRenderer = nullptr;
    int32_t fArg = -1;
    int32_t fBandIndex = -1;
    bool fFullBand = false;
    int32_t fReplaceFirst = -1;
    int32_t fReplaceLast = -1;
    Rect fBandRect;
    bool fPerIndex = false;
    int32_t fMode = kKIVRenderLines;
};

// Every line of the renderer's destination through RenderLine(line, 0),
// one job for each thread that runs bands, each taking slices of lines
// (RowSlices) until none is left, so that a thread that starts late or is
// held back leaves its lines to the others: for renderers whose lines are
// independent and keep no state of a band (no PrepareBand, BandStarting or
// band seeds).  A run argument other than 0 sends each line through
// RenderLineWithArg(line, arg), as the bands do.  A cancel stops the slices;
// answers false when the host reported one.
bool RenderLinesInSlices(Host* host, BaseKIVRenderer& renderer, int32_t arg = 0);

class KIVRenderProcess : public HostDependent, public LineGroup {
public:
    // bandCount: the bands to cut the lines into with the pool (at most
    // 64), or 0 for the default (RenderBandsWanted); without a pool there
    // is one band.
    KIVRenderProcess(Host* host, BaseKIVRenderer* renderer, bool cpuBandsOnly, int32_t bandCount = 0);
    ~KIVRenderProcess() override;

    // Seeds the bands from this seed on every run.
    void SetRandomSeed(int32_t seed) {
        fSeed = seed;
        fSeedSet = true;
    }
    void Run() { RunBands(0, false, kKIVRenderLines); }
    // Returns at once when the host reports a cancel.  An exception of an
    // inline band, or a failed pool cycle (as its int32_t error code),
    // propagates; one inside a pooled band is kept in its job.
    void RunBands(int32_t arg, bool perIndex, int32_t mode);

    bool IsAborted() const { return fAborted; }
    bool UsesPool() const { return fUsePool; }
    // The band jobs of the last run (null before the first run).
    KIVRenderLineSequence* GetJob(int32_t band) const;

private:
    BaseKIVRenderer* fRenderer;
    bool fAborted = false;
    bool fUsePool;
    bool fSeedSet = false;
    int32_t fSeed = -1;
    std::unique_ptr<KIVRenderLineSequence[]> fJobs;
};

// Seeds of n bands from a process seed: the top 15 bits of successive steps
// of state = state x 1103515245 + 12345.
void BandSeeds(int32_t seed, int32_t count, uint32_t* out);

class BaseKIVDistortionRenderer : public BaseKIVRenderer {
public:
    // The map is kept (not owned) for the distortion effects.
    BaseKIVDistortionRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                              ChannelProcessMap* map = nullptr);
    ~BaseKIVDistortionRenderer() override;

    ChannelProcessMap* GetProcessMap() const { return fProcessMap; }
    // True with a map or a non-zero undistort amount.
    bool IsDistorting() const { return fDistorting; }

protected:
    ChannelProcessMap* fProcessMap;
    bool fDistorting;
};

// The caller's time record.
struct KIVTimeRecord {
    int32_t currentTime;   // a
    int32_t frameStart;    // b
    int32_t reserved;      // not read
    int32_t timeScale;     // c
    int32_t timeStep;      // d
    double shutter;        // e
    double fraction;       // f
    int32_t spare;         // g
};

// The renderer's time members, in this order.
struct KIVTimeValues {
    int32_t timeStep = 0;
    int32_t frameStart = 0;
    int32_t currentTime = 0;
    float fraction = 0.0f;
    int32_t timeScale = 0;
    int32_t spare = 0;
    float shutter = 0.0f;
    float value = 0.0f;  // the constructor's own value, kept for the effect
};

class BaseKIVTimeRenderer : public BaseKIVRenderer {
public:
    BaseKIVTimeRenderer(Host* host, KeyFrame* keyFrame, FilterShell* filter, int32_t* counters, XGWorld* source,
                        XGWorld* destination, const KIVTimeRecord& record, float value);
    ~BaseKIVTimeRenderer() override;

    FilterShell* GetFilter() const { return fFilter; }
    int32_t* GetCounters() const { return fCounters; }
    const KIVTimeValues& GetTimeValues() const { return fTime; }
    const KIVTimeRecord& GetTimeRecord() const { return fRecord; }

protected:
    FilterShell* fFilter;   // not owned, not read here
    int32_t* fCounters;     // the caller's counters
    KIVTimeValues fTime;
    KIVTimeRecord fRecord;
};

// A band job of the time renderers: a row buffer of (last - first + 3) rows,
// whose second row is the band's first row.
class BaseKIVTimeRendererLineSequence : public KIVRenderLineSequence {
public:
    BaseKIVTimeRendererLineSequence() = default;
    ~BaseKIVTimeRendererLineSequence() override;

    // Copies the renderer's state (arg 0, band -1, mode 0), allocates the row
    // buffer (LException -108 when it cannot) and copies the time members.
    void SetupTime(int32_t first, int32_t last, BaseKIVTimeRenderer* renderer, bool usePool);

    int32_t* GetRowBuffer() const { return fRowBuffer.get(); }
    // One buffer row in: the band's first row.
    int32_t* GetFirstRow() const { return fFirstRow; }
    int32_t GetBufferRows() const { return fBufferRows; }
    int64_t GetBufferSize() const { return fBufferSize; }
    const KIVTimeValues& GetTimeValues() const { return fTime; }
    int32_t* GetCounters() const { return fCounters; }

protected:
    std::unique_ptr<int32_t[]> fRowBuffer;
    int32_t* fFirstRow = nullptr;
    int32_t fBufferRows = 0;
    int64_t fBufferSize = 0;  // elements
    KIVTimeValues fTime;
    int32_t* fCounters = nullptr;
};

class BaseKIVMPTimeRenderer : public BaseKIVTimeRenderer {
public:
    BaseKIVMPTimeRenderer(Host* host, KeyFrame* keyFrame, FilterShell* filter, int32_t* counters,
                          XGWorld* source, XGWorld* destination, const KIVTimeRecord& record, float value,
                          bool cpuBandsOnly);
    ~BaseKIVMPTimeRenderer() override;

    // Builds a fresh job per band (NewTimeJob, SetupTime) and runs them on
    // the pool, or inline without one.
    virtual void Run();

    bool IsAborted() const { return fRunner.aborted; }
    bool UsesPool() const { return fRunner.usePool; }
    const LineGroup& GetBands() const { return fRunner; }
    // The jobs of the last run (null before the first run).
    BaseKIVTimeRendererLineSequence* GetTimeJob(int32_t band) const;

protected:
    // The job of one band; effects return their own job type.
    virtual std::unique_ptr<BaseKIVTimeRendererLineSequence> NewTimeJob();

    struct BandRunner : public HostDependent, public LineGroup {
        explicit BandRunner(Host* host) : HostDependent(host) {}
        bool usePool = false;
        bool aborted = false;
        std::unique_ptr<std::unique_ptr<BaseKIVTimeRendererLineSequence>[]> jobs;
    };
    BandRunner fRunner;
};

KIV_END_DEPTH
