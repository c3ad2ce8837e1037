// The small bases effect renderers are built on.
//
//   BaseRenderer         a renderer tied to the host and the key frame it reads
//   BaseGenericXYParams  the render-space scales of the current frame
//   BaseGenericXYPass    how to render one row, one column or one rectangle
//   GenericXYProcess     runs a pass over bands (GenericXYSequence jobs) on the
//                        shared pool, or inline without one
//   BaseMatrixRenderer / BaseShapeRenderer
//                        bases of the transform renderers: crop and
//                        drop-shadow geometry
//
// A pass is called from several workers at once for different bands: it may
// only write its band of the world and must treat its params record as
// read-only.
//
//     MyPass pass(host, &params, &world);
//     GenericXYProcess process(host, &params, &world, false, 0);
//     process.Process(&pass, kXYRowRects);
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

#include "BackEnd/MultiProcessing/Job.h"
#include "BackEnd/MultiProcessing/LineGroup.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "BackEnd/HostServices/HostDependent.h"
#include "BackEnd/Utilities/Matrix4.h"

KIV_BEGIN_DEPTH

class Host;
class KeyFrame;
class MultiProcessor;
class XGWorld;

// The pool a render process of this family runs on: none when the host
// refuses multi-processing, else the host's pool (the shared pool without a
// host).  Null on a one-processor machine.
MultiProcessor* RenderPoolFor(Host* host);
// Bands a process of this family asks for: 1 without a pool; with one,
// min(processors, 64) with cpuBandsOnly, else 2 x processors when that is
// at most 64, else min(processors, 64).
int32_t RenderBandsWanted(bool usePool, bool cpuBandsOnly);
// Bands for a pass whose pixels do not depend on how its rows are cut: three
// for each thread that runs them (the pool's workers and the thread that
// waits, which runs bands too), at most 64, so that a thread that starts
// late or is held back leaves a small share to the others.
int32_t RenderBandsForEveryThread();
// The threads that run a pool's bands: its workers and the thread that
// waits for them (which runs bands too), at most 64.
int32_t RenderThreadsForBands();
// The band count a caller fixed, or for 0 (the default split) three bands
// for each thread: for passes whose pixels do not depend on the cut.
inline int32_t BandsOrEveryThread(int32_t bands) { return bands > 0 ? bands : RenderBandsForEveryThread(); }

// The rows of one pass shared out in slices among its jobs: each job calls
// Run, which takes slices of about an eighth of a thread's share from a
// counter the jobs share until none is left, so that a thread that starts
// late or is held back leaves its rows to the others.  Once fewer rows are
// left than a slice for every thread, a slice is the rows left shared by
// the threads (down to a quarter of the first slices' rows), so that the
// jobs run out of rows nearly together and the pass waits for its last
// thread only a small slice, with few more slices than fixed ones.
// Slices, and the rows in them, go in memory order (the last rows first
// where the world's rows run upwards): ascending addresses stream fastest.
// For rows that are independent.
class RowSlices {
public:
    // height rows for `threads` threads.
    void Plan(int32_t height, int32_t threads) {
        const int32_t slice = std::max<int32_t>(1, height / (std::max<int32_t>(threads, 1) * kSlicesPerThread));
        Plan(height, threads, slice, slice / 4);
    }
    // height rows for `threads` threads in slices of at most `most` rows,
    // shrinking to `least` (both at least 1, least at most `most`).
    void Plan(int32_t height, int32_t threads, int32_t most, int32_t least) {
        fHeight = height;
        fThreads = std::max<int32_t>(threads, 1);
        fSliceRows = std::max<int32_t>(1, most);
        fLeastRows = std::clamp<int32_t>(least, 1, fSliceRows);
    }
    bool Planned() const { return fSliceRows > 0; }
    // Rows of the slice that starts `first` rows into the pass.
    int32_t SliceRowsAt(int32_t first) const {
        return std::clamp((fHeight - first) / fThreads, fLeastRows, fSliceRows);
    }
    // The next slice, rows [first, end) in the order of the pass; false when
    // none is left (or before Plan).
    bool Take(int32_t& first, int32_t& end) {
        if (fSliceRows <= 0) return false;
        int32_t next = fNextRow.load(std::memory_order_relaxed);
        for (;;) {
            if (next >= fHeight) return false;
            const int32_t stop = std::min(next + SliceRowsAt(next), fHeight);
            if (fNextRow.compare_exchange_weak(next, stop, std::memory_order_relaxed)) {
                first = next;
                end = stop;
                return true;
            }
        }
    }
    // Runs row(y) on slices until none is left (nothing before Plan).
    template <class RowFn>
    void Run(bool upwards, RowFn&& row) {
        int32_t first = 0, end = 0;
        while (Take(first, end)) {
            if (upwards)
                for (int32_t i = first; i < end; ++i) row(fHeight - 1 - i);
            else
                for (int32_t y = first; y < end; ++y) row(y);
        }
    }

private:
    static constexpr int32_t kSlicesPerThread = 8;
    int32_t fHeight = 0;
    int32_t fThreads = 1;
    int32_t fSliceRows = 0;
    int32_t fLeastRows = 1;
    // On a cache line of its own: every slice taken writes it, and the
    // fields above are read by every job.
    alignas(64) std::atomic<int32_t> fNextRow{0};
};

class BaseRenderer : public HostDependent {
public:
    BaseRenderer(Host* host, KeyFrame* keyFrame) : HostDependent(host), fKeyFrame(keyFrame) {}
    ~BaseRenderer() override;

    KeyFrame* GetKeyFrame() const { return fKeyFrame; }

protected:
    KeyFrame* fKeyFrame;  // parameter source; not owned
};

class BaseGenericXYParams {
public:
    // Every scale 1.
    BaseGenericXYParams();
    // From the values the effect shell reads for the render: the downsample
    // fractions (a fraction with a zero or negative term counts as 1), the
    // frame's pixel aspect ratio (1 when it is not a positive number) and the
    // field scale (0.5 while one field of an interlaced frame renders, else 1).
    BaseGenericXYParams(int32_t xNumerator, int32_t xDenominator, int32_t yNumerator, int32_t yDenominator,
                        float pixelAspect, float fieldScale);
    // The same values asked from the host (its downsample fractions when it
    // has them, else its downsample factors).
    explicit BaseGenericXYParams(Host& host);
    virtual ~BaseGenericXYParams();

    void SetScales(float downsampleX, float downsampleY, float pixelAspect, float fieldScale);
    void SetScalesFromHost(Host& host);

    float fDownsampleX;       // x numerator / x denominator
    float fDownsampleY;       // y numerator / y denominator
    float fInvPixelAspect;    // 1 / pixel aspect ratio
    float fFieldScale;        // 0.5 while a field renders, else 1
    float fScaleX;            // fInvPixelAspect x fDownsampleX
    float fScaleY;            // fFieldScale x fDownsampleY
    float fInvScaleX;         // 1 / fScaleX
    float fInvScaleY;         // 1 / fScaleY
};

// Modes of GenericXYProcess::Process.
enum : int32_t {
    kXYRows = 0,         // RenderRow for every row
    kXYColumns = 1,      // RenderColumn for every column
    kXYRowRects = 2,     // one RenderRect per band of rows
    kXYColumnRects = 3,  // one RenderRect per band of columns
};

class BaseGenericXYPass {
public:
    BaseGenericXYPass(Host* host, const BaseGenericXYParams* params, XGWorld* world)
        : fParams(params), fWorld(world), fHost(host) {}
    BaseGenericXYPass(const BaseGenericXYPass&) = delete;
    BaseGenericXYPass& operator=(const BaseGenericXYPass&) = delete;

    virtual ~BaseGenericXYPass();
    virtual void RenderRow(int32_t row, int32_t band);
    virtual void RenderColumn(int32_t column, int32_t band);
    // Rows top..bottom-1, columns left..right-1 of the band.
    virtual void RenderRect(const Rect& rect, int32_t band);

    const BaseGenericXYParams* GetParams() const { return fParams; }
    XGWorld* GetWorld() const { return fWorld; }
    Host* GetHost() const { return fHost; }
    // True for a pass whose rows do not depend on each other (kXYRows): the
    // band job then calls RenderRow in the memory order of the world, from
    // the band's last row to its first on a bottom-up world.  Descending
    // addresses defeat the processor's prefetcher: a streaming pass over a
    // bottom-up frame in picture order runs at half the speed.
    bool RowsInAnyOrder() const { return fRowsInAnyOrder; }

protected:
    // A pass whose RenderRow reads and writes only its own row calls this
    // in its constructor.
    void SetRowsInAnyOrder() { fRowsInAnyOrder = true; }

    const BaseGenericXYParams* fParams;
    XGWorld* fWorld;  // the world the pass writes
    Host* fHost;

private:
    bool fRowsInAnyOrder = false;
};

// One band job of a GenericXYProcess.
class GenericXYSequence : public LineSequence, public Job {
public:
    GenericXYSequence() = default;
    void Setup(int32_t first, int32_t last, BaseGenericXYPass* pass, bool usePool, Host* host, int32_t mode,
               int32_t band, XGWorld* world);
    void Run() override;

    bool IsAborted() const { return fAborted; }
    int32_t GetBandIndex() const { return fBandIndex; }

private:
    bool fAborted = false;
    bool fUsePool = false;
    Host* fHost = nullptr;
    BaseGenericXYPass* fPass = nullptr;
    int32_t fMode = kXYRows;
    XGWorld* fWorld = nullptr;
    int32_t fBandIndex = -1;
};

class GenericXYProcess : public HostDependent, public LineGroup {
public:
    // bandCount: the bands to use with the pool, or 0 for the default
    // (RenderBandsWanted); without a pool there is one band.
    GenericXYProcess(Host* host, const BaseGenericXYParams* params, XGWorld* world, bool cpuBandsOnly,
                     int32_t bandCount);
    ~GenericXYProcess() override;

    // Stores the pass and mode and runs.
    virtual void Process(BaseGenericXYPass* pass, int32_t mode);
    // Splits the world's height (modes 0, 2) or width (1, 3) into bands and
    // runs one job per band.  Returns at once when the host reports a cancel.
    // An exception of an inline band, or a failed pool cycle (as its int32_t
    // error code), propagates; one inside a pooled band is kept in its job.
    virtual void Run();

    bool IsAborted() const { return fAborted; }
    bool UsesPool() const { return fUsePool; }
    int32_t GetWantedBands() const { return fWantedBands; }

private:
    BaseGenericXYPass* fPass = nullptr;
    int32_t fMode = kXYRows;
    XGWorld* fWorld;
    const BaseGenericXYParams* fParams;
    bool fUsePool;
    bool fAborted = false;
    int32_t fWantedBands;
    // The band jobs, made on the first run and kept for the next passes.
    std::unique_ptr<GenericXYSequence[]> fJobs;
    int32_t fJobCapacity = 0;
};

namespace row_slices_detail {

template <class JobFn>
class SlicedRowsPass final : public BaseGenericXYPass {
public:
    SlicedRowsPass(Host* host, const BaseGenericXYParams* params, XGWorld* output, JobFn& job, RowSlices& slices)
        : BaseGenericXYPass(host, params, output), fJob(job), fSlices(slices) {}
    void RenderRect(const Rect&, int32_t) override { fJob(fSlices); }

private:
    JobFn& fJob;
    RowSlices& fSlices;
};

}  // namespace row_slices_detail

// One pool cycle of `jobs` jobs over output (params may be null), each
// calling job(slices) once with a RowSlices planned for `rows` rows and the
// jobs, so that the jobs share the rows out as they go (RowSlices::Run or
// Take); a job keeps its own scratch for all the rows it takes.  True when
// the process was aborted.
template <class JobFn>
bool RunJobsOnRowSlices(Host* host, const BaseGenericXYParams* params, XGWorld& output, int32_t rows, int32_t jobs,
                        JobFn&& job) {
    RowSlices slices;
    slices.Plan(rows, jobs);
    row_slices_detail::SlicedRowsPass<std::remove_reference_t<JobFn>> pass(host, params, &output, job, slices);
    GenericXYProcess process(host, params, &output, false, jobs);
    process.Process(&pass, kXYRowRects);
    return process.IsAborted();
}

// XGWorld::Fill(colour) of the whole world, in slices of rows on the pool
// (host: the command's host, or null for the shared pool, which reports no
// progress, so a fill is never left half done by a cancel): the same bytes,
// off the calling thread.  Nothing for a world without pixels.
void FillRowsInBands(Host* host, XGWorld& world, uint32_t colour);

// ---------------------------------------------------------------- transform bases

// A point of the transform renderers: vertical coordinate first.
struct ShapePoint {
    float v;
    float h;
};

// A rectangle of float edges.
struct ShapeRect {
    float left;
    float top;
    float right;
    float bottom;
};

// Crop options of BaseShapeRenderer::CornerPoints.
enum : int32_t {
    kCornerCrop = 1,            // apply the crop fractions
    kCornerFractionalCrop = 2,  // keep the crop amounts' fractions
};

// Key-frame ids the transform bases read (floats).
enum : uint32_t {
    kShapeShadowOpacityId = 14,
    kShapeShadowDistanceId = 15,
    kShapeShadowAngleId = 16,
    kShapeCropLeftId = 24,
    kShapeCropTopId = 25,
    kShapeCropRightId = 26,
    kShapeCropBottomId = 27,
    kShapeShadowOffId = 726,
    kShapeShadowEnableAId = 2094,
    kShapeShadowEnableBId = 2096,
};

class BaseMatrixRenderer : public HostDependent {
public:
    BaseMatrixRenderer(Host* host, KeyFrame* keyFrame) : HostDependent(host), fKeyFrame(keyFrame) {}
    // Keeps its own copy of the Geometrics transform.
    BaseMatrixRenderer(Host* host, KeyFrame* keyFrame, const Matrix4& matrix)
        : HostDependent(host), fKeyFrame(keyFrame), fMatrix(std::in_place, matrix) {}
    ~BaseMatrixRenderer() override;

    KeyFrame* GetKeyFrame() const { return fKeyFrame; }
    // The renderer's transform; null when it was built without one.
    Matrix4* GetMatrix4() { return fMatrix ? &*fMatrix : nullptr; }
    const Matrix4* GetMatrix4() const { return fMatrix ? &*fMatrix : nullptr; }

protected:
    // The key frame's value of an id as a float (0 without a key frame).
    float Param(uint32_t id) const;

    KeyFrame* fKeyFrame;
    std::optional<Matrix4> fMatrix;
};

// Corners are written top-left, top-right, bottom-right, bottom-left.
class BaseShapeRenderer : public BaseMatrixRenderer {
public:
    BaseShapeRenderer(Host* host, KeyFrame* keyFrame, XGWorld* world);
    BaseShapeRenderer(Host* host, KeyFrame* keyFrame, const Matrix4& matrix, XGWorld* world);
    ~BaseShapeRenderer() override;

    // Moves every point by the drop shadow's offset (angle id 16 in degrees,
    // distance id 15, times the horizontal downsample; the vertical offset
    // halved while fields render).
    virtual void OffsetPoints(ShapePoint* points, int32_t count);

    // False only when the corners are the rectangle itself: axis-aligned,
    // on whole pixels, of the same size.
    bool NeedsResampling(const ShapePoint corners[4], const ShapeRect& rect) const;
    bool HasShadow() const;
    // The rectangle cropped by ids 24..27, each amount truncated.
    Rect CropRect(const Rect& rect) const;
    // The rectangle cropped by ids 24..27, not truncated.
    void ApplyCrop(const Rect& rect, ShapeRect& out) const;
    // The destination rectangle centred on the source rectangle (heights
    // doubled while fields render), optionally cropped.
    void CornerPoints(ShapePoint out[4], const Rect& source, const Rect& destination, int32_t cropOptions) const;
    // The cropped rectangle's corners in the order of the orientation 0..5.
    void ShadowCorners(const Rect& rect, ShapePoint corners[4], int32_t orientation) const;
    void UpdateShadowExtent();
    // {0, 0, height + ceil(|vertical extent| + 0.001), width + ...}.
    Rect GetShadowBounds() const;

    float GetShadowExtentV() const { return fShadowV; }
    float GetShadowExtentH() const { return fShadowH; }
    int32_t GetShadowOffsetV() const { return fShadowOffsetV; }
    int32_t GetShadowOffsetH() const { return fShadowOffsetH; }

protected:
    float fShadowV = 0.0f;
    float fShadowH = 0.0f;
    int32_t fShadowOffsetV = 0;  // -ceil(extent) for a positive extent, else 0
    int32_t fShadowOffsetH = 0;
    bool fFlagA = false;
    bool fFlagB = false;
    XGWorld* fWorld;
};

KIV_END_DEPTH
