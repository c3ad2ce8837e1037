// The separable channel blur engine: blurs one plane of samples (an 8-bit
// channel, a 32-bit integer plane or a float plane) with a box or triangle
// kernel of fractional radius, independently along x and y.
//
// Blur runs two passes with running sums: the first filters the rows of the
// source into an intermediate plane of the same shape, the second filters
// that plane's columns, a strip of neighbouring columns at a time (one row
// of sums per strip, moved down the plane row by row), into the destination.
// Neither pass stores transposed, except for float triangle blurs on the
// pool, whose passes both write rows into the columns of the next plane (the
// same samples; whole rows read in bands scale better across threads than
// column strips); BlurInBands runs bands of rows through both passes at
// once instead, where the column sums are exact (so that a band may start
// its sums at its own first row).  On one thread without progress, a float
// triangle blur
// runs both passes in one sweep down the plane, each group of rows blurred
// into a ring of rows just before the column sums pass it (the same
// samples, read back from the cache).  The source is read only by the first
// pass and the destination written only by the second, so they may be the
// same plane.
// BlurRows and BlurPass keep the transposing row form (one pass of rows
// written into the columns of another plane) for callers that want it; both
// forms give the same samples.
//
//     ChannelBuffer<unsigned char> plane(width, height);
//     ProgressCounter progress(&owner, 0.0f, 1.0f, 16);
//     ChannelTriangleBlur<unsigned char> blur(&plane, &plane, &progress, host, kChannelBlurMirror);
//     blur.Blur(4.5f, 4.5f);
//
// Row routines by plane and kernel:
//   8-/16-bit box    fixed-point sums (2.30 weights, one product of two
//                    unsigned 32-bit numbers per output, or two 32-bit
//                    products for byte windows up to radius 127); reports
//                    progress
//   float box        single-precision sums, outputs clamped to 0..1
//   8-/16-/32-bit triangle  fixed point below radius 180 (and while
//                    maxValue * r * r <= 2^31), double-precision sums beyond;
//                    radii below 1 mix the radius-1 tent with the source
//                    (16-bit planes with a 15-bit weight)
// 16-bit planes hold 0..0x8000 and take the 8-bit arithmetic with that
// white in place of 255.
//   float triangle   double-precision sums, outputs not clamped
// Triangle routines report progress.  Progress is stepped once per row of
// the row pass and once per column of the column pass, and only when the
// passes run on the calling thread; a cancel throws the integer 517 out of
// Blur.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "XPlatform/Classes/ChannelBuffer.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class ProgressCounter;

// Edge modes: samples beyond a row's ends repeat the end sample (clamp) or
// are reflected without repeating it (mirror).
enum : int32_t {
    kChannelBlurClamp = 0,
    kChannelBlurMirror = 1,
};

namespace blur {
// Where a pass reads its lines and writes its outputs: rows written into the
// columns of the destination, rows into rows, or columns into columns.
enum class PassLayout : int32_t { kTransposed, kRows, kColumns };
}  // namespace blur

// A channel plane whose value range can be set: the intermediate plane of a
// blur takes the destination's range, and callers that blur byte values held
// in floats mark their planes with the range they use.
template <class T>
class BlurPlane : public ChannelBuffer<T> {
public:
    using ChannelBuffer<T>::ChannelBuffer;
    void SetMaxValue(int32_t value) { this->fMaxValue = value; }
    void SetMinValue(int32_t value) { this->fMinValue = value; }
};

template <class T>
class ChannelBlur {
    static_assert(std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short> ||
                      std::is_same_v<T, int32_t> || std::is_same_v<T, float>,
                  "the blur engine works on byte, 16-bit, 32-bit integer and float planes");

public:
    // The intermediate plane gets the source's size; it throws
    // -108 when that memory is not available.  progress may be null (no
    // progress, no cancel); host may be null (no pool).
    ChannelBlur(ChannelBuffer<T>* source, ChannelBuffer<T>* destination, ProgressCounter* progress, Host* host,
                int32_t edgeMode);
    ChannelBlur(const ChannelBlur&) = delete;
    ChannelBlur& operator=(const ChannelBlur&) = delete;
    virtual ~ChannelBlur();

    // The whole blur; a radius below 0.05 leaves that direction unblurred.
    // The destination must be at least as large as the source.
    virtual void Blur(float horizontalRadius, float verticalRadius) = 0;
    // Rows firstRow <= y < endRow of src blurred and written to column y of dst.
    virtual void BlurRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t firstRow,
                          int32_t endRow) = 0;

    // Every row of src blurred and written transposed into dst (at least
    // src.height wide and src.width high), in bands on the pool when the
    // blur multi-processes; the same result either way.
    void BlurPass(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius);
    // dst(x, y) = src(y, x) for x < src.width, y < src.height.
    static void TransposeCopy(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src);

    ChannelBuffer<T>* GetSource() const { return fSource; }
    ChannelBuffer<T>* GetDestination() const { return fDestination; }
    BlurPlane<T>& GetIntermediate() { return fIntermediate; }
    bool IsMultiProcessing() const { return fMultiProcessing; }
    // prepare(first, end, rows) writes rows first <= y < end of the source
    // into rows[y - first] (each the source's width), just before Blur's row
    // pass takes them, by the thread that blurs them, so that they are still
    // in its cache (the source needs no whole pass of its own).  The rows
    // given are the source's own, or, where the row pass's results go to
    // the intermediate plane transposed (float planes on the pool), rows the
    // thread keeps for the group it blurs: the source then keeps what it
    // held until the second pass writes it, if it is the destination.
    // Every row is written into the source before Blur when it does not blur
    // along the rows.  Null: the source is ready.  The values are those of
    // filling the source first.
    using Preparation = std::function<void(int32_t first, int32_t end, T* const* rows)>;
    void SetSourcePreparation(const Preparation* prepare) { fPrepare = prepare; }
    int32_t GetEdgeMode() const { return fEdgeMode; }
    bool MirrorsEdges() const { return fEdgeMode == kChannelBlurMirror; }

protected:
    // Both passes of Blur(h, v).
    void RunPasses(float horizontalRadius, float verticalRadius);
    // Lines firstLine <= i < endLine of src blurred as the layout says (rows
    // or columns of src; for columns, i is the column).
    virtual void BlurLines(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t firstLine,
                           int32_t endLine, blur::PassLayout layout) = 0;
    // Every row (kRows) or column (kColumns) of src blurred into dst, in
    // bands on the pool when the blur multi-processes.
    void LinePass(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, blur::PassLayout layout);

    // Progress before line y of a single-threaded pass (a row of the row
    // pass, a column of the column pass).
    void StepRow(int32_t y, int32_t rows);

    ChannelBuffer<T>* fSource;
    ChannelBuffer<T>* fDestination;
    // The intermediate plane's memory: handed on to the next blur of the
    // same plane size when this one ends, so blurs built per channel and per
    // frame do not pay for fresh memory each time.  fIntermediateBytes
    // bytes from fIntermediateStart, the first whole cache line of it.
    size_t fIntermediateBytes;
    std::unique_ptr<uint8_t[]> fIntermediateMemory;
    uint8_t* fIntermediateStart;
    BlurPlane<T> fIntermediate;
    ProgressCounter* fProgress;
    Host* fHost;
    bool fMultiProcessing;
    int32_t fEdgeMode;
    // Rows first <= y < end prepared into the source's own rows.
    void PrepareSourceRows(int32_t first, int32_t end);

    const Preparation* fPrepare = nullptr;
};

// Box kernel: weight 1 inside the radius and the covered fraction at the two
// ends; the weights add up to 2r + 1.  Built for byte, 16-bit and float
// planes.
template <class T>
class ChannelBoxBlur : public ChannelBlur<T> {
    static_assert(!std::is_same_v<T, int32_t>, "the box kernel is built for byte, 16-bit and float planes");

public:
    using ChannelBlur<T>::ChannelBlur;
    ~ChannelBoxBlur() override;

    void Blur(float horizontalRadius, float verticalRadius) override;
    void BlurRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t firstRow,
                  int32_t endRow) override;
    // Byte and 16-bit planes always use fixed point, float planes floating
    // point.
    bool UseFloatMath(const ChannelBuffer<T>& src, float radius) const;

    void BlurRowsFixed(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t firstRow,
                       int32_t endRow)
        requires(!std::is_same_v<T, float>);
    void BlurRowsFixedMirrored(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t firstRow,
                               int32_t endRow)
        requires(!std::is_same_v<T, float>);
    void BlurRowsFloat(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t firstRow,
                       int32_t endRow)
        requires std::is_same_v<T, float>;
    void BlurRowsFloatMirrored(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t firstRow,
                               int32_t endRow)
        requires std::is_same_v<T, float>;

protected:
    void BlurLines(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t first, int32_t end,
                   blur::PassLayout layout) override;

private:
    template <bool Mirror>
    void FixedRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t first, int32_t end,
                   blur::PassLayout layout);
    template <bool Mirror>
    void FloatRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t first, int32_t end,
                   blur::PassLayout layout);
};

// Triangle (tent) kernel: weights r + 1 - |k|, adding up to
// (R + 1)^2 - (2R + 1)(R - r).  Two triangle passes approximate a Gaussian.
template <class T>
class ChannelTriangleBlur : public ChannelBlur<T> {
public:
    using ChannelBlur<T>::ChannelBlur;
    ~ChannelTriangleBlur() override;

    void Blur(float horizontalRadius, float verticalRadius) override;
    void BlurRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t firstRow,
                  int32_t endRow) override;
    // Rows firstRow <= y < endRow of src blurred as BlurRows blurs them, of
    // which only the samples at the count columns listed (ascending, each
    // inside src) are written: sample columns[k] of row y to row k, column
    // y of dst (at least count high and endRow wide).  Float planes.
    void BlurRowsAtColumns(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t firstRow,
                           int32_t endRow, const int32_t* columns, int32_t count)
        requires std::is_same_v<T, float>;
    // Float planes on the pool: Blur(h, v) twice, the second blur taking
    // the first one's result, in one pool cycle in place of four passes over
    // whole planes: each job takes bands of rows and carries them through
    // the four passes in rows of its own (a band's edges read a few rows
    // more), writing only the destination's rows.  A band's column sums
    // start at its own first row; they equal the sums run down from the
    // plane's top because every sum is exact (see the definition), which
    // each job checks on the values its column sums read.  False: not taken
    // or not exact, the destination's values then undefined (the source is
    // kept), to be blurred the plain way.  The source is read (or prepared)
    // only, so it may be the destination only with a preparation.  finish
    // (may be null) is called with first, end on each run of destination
    // rows first <= y < end as soon as they are written, by the thread that
    // wrote them (on a false answer, for none or some of the rows).
    // withoutPool: with no pool (or no multiprocessing), one band of the
    // whole plane on the calling thread, its sums run down from the top as
    // the plain passes run them, so exact whatever the values (the same
    // sweep as two streamed blurs, the first one's rows kept in the cache
    // for the second and for finish).
    bool BlurTwiceInBands(float horizontalRadius, float verticalRadius,
                          const std::function<void(int32_t, int32_t)>* finish = nullptr, bool withoutPool = false)
        requires std::is_same_v<T, float>;
    // Rows of the second blur handed over: take(first, end, rows, stride)
    // with row y at rows + (y - first) * stride, valid during the call only.
    using TakeRows = std::function<void(int32_t first, int32_t end, const T* rows, ptrdiff_t stride)>;
    // BlurTwiceInBands (the same answer, conditions and values) for a caller
    // that only reads each row once: the destination is not written; each
    // run of its rows is made into rows of the job's own and handed to take
    // there, by the thread that made it (on a false answer, for none or
    // some of the rows).  The source may be the destination's plane even
    // without a preparation.
    bool BlurTwiceInBandsTaking(float horizontalRadius, float verticalRadius, const TakeRows& take,
                                bool withoutPool = false)
        requires std::is_same_v<T, float>;
    // Float planes on the pool: Blur(h, v) in one pool cycle of bands of
    // rows, each job carrying its rows through both passes in rows of its
    // own (a band's first rows read R rows above it made again), as the
    // one-thread sweep does; the same exactness rule and check as
    // BlurTwiceInBands, and the same answer and conditions.  With kept
    // (count columns, ascending, each inside the source), the blurred rows
    // are not written to the destination: each is blurred along once more
    // (radius h), and only the samples at the listed columns are written,
    // as BlurRowsAtColumns writes them into keptLines (at least count high
    // and the source's height wide).  Blur itself keeps the transposed
    // passes on the pool: a band's first rows made again cost more than the
    // one cycle saves once the radius is a good part of a band.
    bool BlurInBands(float horizontalRadius, float verticalRadius, ChannelBuffer<T>* keptLines = nullptr,
                     const int32_t* kept = nullptr, int32_t count = 0)
        requires std::is_same_v<T, float>;
    // Integer planes: floating point from radius 180 on, or once
    // src.maxValue * r * r exceeds 2^31; float planes always.
    bool UseFloatMath(const ChannelBuffer<T>& src, float radius) const;

    void BlurRowsFloat(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t firstRow,
                       int32_t endRow);
    void BlurRowsFloatMirrored(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t firstRow,
                               int32_t endRow);
    void BlurRowsFixed(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t firstRow,
                       int32_t endRow)
        requires(!std::is_same_v<T, float>);
    void BlurRowsFixedMirrored(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t firstRow,
                               int32_t endRow)
        requires(!std::is_same_v<T, float>);

protected:
    void BlurLines(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t first, int32_t end,
                   blur::PassLayout layout) override;

private:
    template <bool Mirror>
    void FixedRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t first, int32_t end,
                   blur::PassLayout layout);
    // kept (count columns, ascending): only those samples of each row are
    // written, as BlurRowsAtColumns writes them.
    template <bool Mirror>
    void FloatRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t first, int32_t end,
                   blur::PassLayout layout, const int32_t* kept = nullptr, int32_t keptCount = 0);
    // Both radii blur, and the planes hold samples and fit each other.
    bool BlursBothWays(float horizontalRadius, float verticalRadius) const;
    // Float planes on the pool: both passes as rows written into columns
    // (false: not taken, nothing done).
    bool TransposedFloatPasses(float horizontalRadius, float verticalRadius);
    // Float planes on one thread: both passes in one sweep through a ring
    // of rows (false: not taken, nothing done).
    template <bool Mirror>
    bool StreamedFloatPasses(float horizontalRadius, float verticalRadius);
    // One blur (twice false) or two in bands; kept as in BlurInBands.
    // With take (two blurs only), the second blur's rows are handed over in
    // place of written.
    template <bool Mirror>
    bool BandedFloatPasses(float horizontalRadius, float verticalRadius, bool twice,
                           const std::function<void(int32_t, int32_t)>* finish, bool withoutPool,
                           ChannelBuffer<T>* keptLines, const int32_t* kept, int32_t keptCount,
                           const TakeRows* take = nullptr);
};

extern template class ChannelBlur<unsigned char>;
extern template class ChannelBlur<unsigned short>;
extern template class ChannelBlur<int32_t>;
extern template class ChannelBlur<float>;
extern template class ChannelBoxBlur<unsigned char>;
extern template class ChannelBoxBlur<unsigned short>;
extern template class ChannelBoxBlur<float>;
extern template class ChannelTriangleBlur<unsigned char>;
extern template class ChannelTriangleBlur<unsigned short>;
extern template class ChannelTriangleBlur<int32_t>;
extern template class ChannelTriangleBlur<float>;

KIV_END_DEPTH
