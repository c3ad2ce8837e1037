// Blurs whose radius varies from pixel to pixel: after one Build over the
// source, Sample answers the blurred pixel at (x, y) for any radius up to the
// maximum given at construction, at a constant cost.  The box form keeps
// summed-area tables of the premultiplied source (four entries per query);
// the triangle form integrates them once more, so that a separable tent is
// read from nine entries.  Fractional radii interpolate between the results
// of two whole radii.  After Build the tables are read-only, so the bands of
// a caller's pass may sample one object at the same time.
//
// Where every box or tent sum a query can ask for fits in 32 bits, the
// tables hold the four channels of a position side by side in 32-bit words,
// summed modulo 2^32: the difference of the corners is then the exact sum,
// the same whole number the double tables give, so both forms answer the
// same bytes.  Such tables take half the memory, are built on the pool in
// both passes (the triangle's second integration too), and whole rows are
// sampled on vector lanes (SampleRow).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class ProgressCounter;
class XGWorld;

class VariablePWBlur {
public:
    // The table form: packed where the sums allow it, or the double tables
    // always (the reference the packed form is compared with).
    enum class Tables { kFastest, kDouble };

    // maxRx, maxRy: the largest whole radii that will be asked for; both
    // shrink by the same factor when 255 * maxRx * maxRy exceeds the table
    // budget.  transparentOutside: pixels beyond the source read as clear
    // (otherwise as the nearest edge pixel).  progress may be null.
    VariablePWBlur(ProgressCounter* progress, const XGWorld& source, int32_t maxRx, int32_t maxRy,
                   bool transparentOutside);
    VariablePWBlur(const VariablePWBlur&) = delete;
    VariablePWBlur& operator=(const VariablePWBlur&) = delete;
    virtual ~VariablePWBlur();

    // The host whose pool builds the tables (none: on the calling thread).
    void SetHost(Host* host) { fHost = host; }
    // Fills the tables from the source; once, before any query.
    virtual void Build() = 0;
    // The straight pixel at (x, y) for radii in 16.16 fixed point.
    virtual void Sample(Pixel& out, int32_t x, int32_t y, int32_t rx16, int32_t ry16) const;
    // The premultiplied average at (x, y) for whole radii.  Positions outside
    // the source are taken at the nearest source pixel; radii are limited to
    // the table margin.
    virtual void Query(Pixel& out, int32_t x, int32_t y, int32_t rx, int32_t ry) const = 0;
    // Sample for n pixels of row y: out[k] at (xs[k], y) with the radii
    // rx16[k], ry16[k].  The same bytes as n calls of Sample.
    void SampleRow(Pixel* out, int32_t y, const int32_t* xs, const int32_t* rx16, const int32_t* ry16,
                   int32_t n) const;
    // Whether the single-float quotient of the lanes, fl(fl(fl(s) fl(1 /
    // area)) + 0.5) truncated, is the rounded average floor(s / area + 1/2)
    // for every box sum s of 0 .. white * area with no correction by the
    // remainder.  Both are steps that never go down as s grows, so they
    // agree throughout where they agree on each side of each step of the
    // rounded average: the sums (2k - 1) area / 2 rounded up, and the one
    // below, for k = 1 .. white.
    static bool RoundsWithoutCorrection(int32_t area);
    // Whether the tables are the packed 32-bit form (else four double tables).
    bool IsPacked() const { return fPackedForm; }

    int32_t GetPadX() const { return fPadX; }
    int32_t GetPadY() const { return fPadY; }
    int32_t GetTableWidth() const { return fTableWidth; }
    int32_t GetTableHeight() const { return fTableHeight; }

    // What the lane forms work out of 64 pixels to sample before they read
    // the tables, none of it depending on the row: the whole radii (entry
    // k + 1 is pixel k's) and interpolation steps as the limits leave them,
    // which pixels continue a run of the same whole radii, and the
    // reciprocals of the runs' weights and whether their quotients need no
    // correction, in order.  A band whose next row samples the same pixels
    // (columns and radii) reads them again.
    static constexpr int32_t kPlanPixels = 64;
    // The largest box weight whose quotients are checked (see
    // RoundsWithoutCorrection; beyond it the check fails anyway).
    static constexpr int32_t kLargestExactArea = 1 << 14;
    struct PlanChunk {
        alignas(32) int32_t rx[kPlanPixels + 8];
        alignas(32) int32_t ry[kPlanPixels + 8];
        alignas(32) int32_t t[kPlanPixels];
        uint64_t same;
        float inverse[kPlanPixels][2];
        bool exact[kPlanPixels];  // the runs' RunCorners::exact in order
    };

    // For the lane forms of SampleRow: the packed tables and their geometry.
    struct PackedView {
        const uint32_t* table;  // four words (b, g, r, a) a position
        int32_t width, height;  // of the source
        int32_t padX, padY, tableWidth;
        int64_t limitX, limitY;
        bool triangle;
        // A window of ringRows table rows held in turn (0: the whole
        // tables): row ringRow is at place ringSlot, the next ones after
        // it, wrapping round.
        int32_t ringRows = 0, ringRow = 0, ringSlot = 0;
        // The first table column held (a window of columns: tableWidth is
        // then the number held, the stride of the rows).
        int32_t colBase = 0;
        // Where a form that keeps a plan (see PlanChunk) writes it, or
        // reads it again (reusePlan: the pixels are those it was made of).
        PlanChunk* plan = nullptr;
        bool reusePlan = false;
        // What RoundsWithoutCorrection answered for box weights 0 ..
        // exactAreas - 1, asked once each (0: not yet, 1: yes, 2: no);
        // null: the corrected quotient always.
        uint8_t* exact = nullptr;
        int32_t exactAreas = 0;
        // The word offset of table row i (in a window, one of the rows
        // ringRow .. ringRow + ringRows - 1).
        size_t RowOffset(int32_t i) const {
            if (ringRows > 0) {
                i += ringSlot - ringRow;
                if (i >= ringRows) i -= ringRows;
            }
            return size_t(i) * 4 * size_t(tableWidth);
        }
    };
    // The lerped premultiplied channels (b, g, r, a) of Sample, four words a
    // pixel, for n pixels of row y; one form a kernel path.
    using PackedRowFn = void (*)(const PackedView& view, int32_t y, const int32_t* xs, const int32_t* rx16,
                                 const int32_t* ry16, int32_t n, int32_t* lerped);
    static void PackedRowPortable(const PackedView& view, int32_t y, const int32_t* xs, const int32_t* rx16,
                                  const int32_t* ry16, int32_t n, int32_t* lerped);
    static void PackedRowAVX2(const PackedView& view, int32_t y, const int32_t* xs, const int32_t* rx16,
                              const int32_t* ry16, int32_t n, int32_t* lerped);
    static void PackedRowAVX512(const PackedView& view, int32_t y, const int32_t* xs, const int32_t* rx16,
                                const int32_t* ry16, int32_t n, int32_t* lerped);
    // The same for rows y .. y + rows - 1 of a window's view (row y's) that
    // sample the same pixels, row y + r into lerped[r].
    using PackedRowsFn = void (*)(const PackedView& view, int32_t y, int32_t rows, const int32_t* xs,
                                  const int32_t* rx16, const int32_t* ry16, int32_t n, int32_t* const* lerped);
    static void PackedRowsPortable(const PackedView& view, int32_t y, int32_t rows, const int32_t* xs,
                                   const int32_t* rx16, const int32_t* ry16, int32_t n, int32_t* const* lerped);
    static void PackedRowsAVX2(const PackedView& view, int32_t y, int32_t rows, const int32_t* xs, const int32_t* rx16,
                               const int32_t* ry16, int32_t n, int32_t* const* lerped);
    static void PackedRowsAVX512(const PackedView& view, int32_t y, int32_t rows, const int32_t* xs,
                                 const int32_t* rx16, const int32_t* ry16, int32_t n, int32_t* const* lerped);
    // The straight pixels of n lerped words as Sample finishes them, on
    // lanes: answers how many it did from the first (the rest are Sample's
    // pixel form).  Portable: none.
    using FinishRowFn = int32_t (*)(const int32_t* lerped, int32_t n, Pixel* out);
    // A table row's stretch over source pixels: out[j] = running (+
    // above[j]) after running += the premultiplied words of src[j]; one form
    // a kernel path.
    using SourceRunFn = void (*)(uint32_t* out, const uint32_t* above, const Pixel* src, int32_t n,
                                 uint32_t (&running)[4]);
    static void PackedSourceRunPortable(uint32_t* out, const uint32_t* above, const Pixel* src, int32_t n,
                                        uint32_t (&running)[4]);
    static void PackedSourceRunAVX2(uint32_t* out, const uint32_t* above, const Pixel* src, int32_t n,
                                    uint32_t (&running)[4]);
    // A table row summed along itself: out[j] = row[0] + ... + row[j] (+
    // above[j]), four words a position; out may be row.  One form a kernel
    // path.
    using PrefixFn = void (*)(uint32_t* out, const uint32_t* row, const uint32_t* above, int32_t n);
    static void PackedPrefixPortable(uint32_t* out, const uint32_t* row, const uint32_t* above, int32_t n);
    static void PackedPrefixAVX2(uint32_t* out, const uint32_t* row, const uint32_t* above, int32_t n);
    static int32_t FinishRowAVX2(const int32_t* lerped, int32_t n, Pixel* out);
    static int32_t FinishRowAVX512(const int32_t* lerped, int32_t n, Pixel* out);

private:
    struct PackedFree {
        PackedFree() noexcept : bytes(0) {}
        explicit PackedFree(size_t b) noexcept : bytes(b) {}
        size_t bytes;  // handed back to the blurs' memory cache
        void operator()(uint32_t* p) const;
    };
    using PackedWords = std::unique_ptr<uint32_t[], PackedFree>;
    static PackedWords TakePackedWords(size_t words);

public:
    // The rows of the packed tables that a band of a pass reads, worked out
    // as the band goes down, without Build: a window holds the rows of one
    // row's queries, which stay in the cache, where whole tables would go
    // through memory twice.  The sums start from the window's first row:
    // every query is a difference of rows (the tent's a second difference),
    // in which what the rows above would add cancels, so the answers are
    // the whole tables' bytes.  Rows are asked for from the top down (a
    // row above the window starts it again).  One window a thread.
    class RowWindow {
    public:
        // SampleRow of the blur for row y, on the rows of this window.
        void SampleRow(Pixel* out, int32_t y, const int32_t* xs, const int32_t* rx16, const int32_t* ry16, int32_t n);
        // A row's calls of SampleRow follow.  samePixels: they sample the
        // same pixels (xs, rx16, ry16 and n, call by call) as those of the
        // row before, which told StartRow too, so the plans of those calls
        // serve again.  Without StartRow no plan is kept; once it has been
        // called (since the window started), every row's calls follow one.
        // The same for the calls of SampleRows that follow (a plan made by
        // either serves both).
        void StartRow(bool samePixels);
        // SampleRow for rows y .. y + rows - 1 (inside the source, at most
        // RowsAtOnce() of them) that sample the same pixels, row y + r into
        // outs[r]: the same bytes as a call of SampleRow a row.  A chunk of
        // pixels goes down all the rows before the next one starts: a
        // query's upper rows of one row are the lower query's of the row
        // below (and its lower ones the upper query's of the row above), so
        // the rows' queries share most of their lines while they are near.
        void SampleRows(Pixel* const* outs, int32_t y, int32_t rows, const int32_t* xs, const int32_t* rx16,
                        const int32_t* ry16, int32_t n);
        // The most rows SampleRows takes at once (1: SampleRow only).
        int32_t RowsAtOnce() const { return fRows - fQueryRows + 1; }
        // From now on the window holds only the table columns that pixels
        // first..end - 1 of the source read (every later xs lies there):
        // its rows are that much shorter, so a band's window fits a faster
        // cache.  The sums start from the first column held, which cancels
        // in the differences as the rows above do.  Starts the window
        // again.  The whole width: first 0, end the source's width.
        void SetColumns(int32_t first, int32_t end);
        // Bytes the caller writes next (its next row's pixels): the next
        // call of SampleRow asks for them along with the next table row's
        // source pixels, piece by piece as it works out its table row (at
        // its end where it works out none).
        void AskAlong(const void* p, size_t bytes) {
            fAlong = static_cast<const char*>(p);
            fAlongBytes = bytes;
        }

    private:
        friend class VariablePWBlur;
        // plans: room for the plans of a row's calls (see StartRow).
        RowWindow(const VariablePWBlur& blur, uint32_t* ring, uint32_t* running, bool plans, int32_t rows);
        // The tables' rows for the queries of rows y .. y + rows - 1 worked
        // out, and the view of row y on them (its plans taken).
        PackedView Prepare(int32_t y, int32_t rows, int32_t n);
        const VariablePWBlur* fBlur;
        int32_t fQueryRows;  // the rows one row's queries read
        int32_t fRows;       // held in turn (fQueryRows and more for SampleRows)
        int32_t fBase = 0;  // the first row of the sums
        int32_t fNext = 0;  // the next row to work out (fBase: none yet)
        int32_t fCol0 = 0;  // the table columns held: fCol0 .. fCol0 + fCols - 1
        int32_t fCols = 0;
        uint32_t* fRing;
        uint32_t* fRunning;  // tent: the first integration of the last row
        // The plans of a row's calls, chunk after chunk (see StartRow).
        std::vector<PlanChunk> fPlans;
        // PackedView::exact of the box weights that may be asked for.
        std::vector<uint8_t> fExact;
        int32_t fPlanNext = 0;      // the next chunk of this row
        bool fPlanning = false;     // StartRow was called since the window started
        bool fPlanReuse = false;    // this row reads the plans again
        const char* fAlong = nullptr;  // AskAlong's bytes, until the next SampleRow
        size_t fAlongBytes = 0;
        void StopPlans() { fPlanning = fPlanReuse = false; }
    };
    // Windows for the bands of a pass, count of them in one block of memory
    // (packed tables only); a band takes one and gives it back.  plans: the
    // windows keep the plans of rows that may repeat (RowWindow::StartRow).
    // rowsAtOnce: the windows hold the rows of that many rows' queries
    // (RowWindow::SampleRows).
    class RowWindows {
    public:
        RowWindows(const VariablePWBlur& blur, int32_t count, bool plans = false, int32_t rowsAtOnce = 1);
        RowWindows(const RowWindows&) = delete;
        RowWindows& operator=(const RowWindows&) = delete;
        ~RowWindows();
        // A window of its own for the band (from the block while one is
        // free, else from memory of its own), started afresh.
        class Lease {
        public:
            Lease(RowWindows& windows);
            Lease(const Lease&) = delete;
            Lease& operator=(const Lease&) = delete;
            ~Lease();
            RowWindow& operator*() { return *fWindow; }
            RowWindow* operator->() { return fWindow; }

        private:
            RowWindows& fWindows;
            int32_t fIndex = -1;  // in the block, or -1
            RowWindow* fWindow = nullptr;
            PackedWords fOwn;
            std::unique_ptr<RowWindow> fOwnWindow;
        };

    private:
        const VariablePWBlur& fBlur;
        bool fPlans;
        int32_t fRowsHeld;  // by each window
        size_t fWordsEach;
        PackedWords fBlock;
        std::vector<RowWindow> fWindows;
        std::unique_ptr<std::atomic<bool>[]> fTaken;
    };

protected:
    // The tables of a box (triangle false) or tent blur: packed where every
    // sum fits, else the four double tables.  Called by the constructors.
    void AllocateTables(bool triangle, Tables form);
    // Build of the packed tables: sums of the rows then of the columns,
    // twice for the tent, on the pool.
    void BuildPacked(bool triangle);
    // Table row i's sums along itself (the first integration), plus the
    // row above where above is not null; row may be above.
    void PackedTableRow(int32_t i, uint32_t* row, const uint32_t* above) const;
    // The same for table columns c0 .. c1 - 1 only, the sums starting at c0
    // (row[0] is column c0's).  aheadRows: the source pixels of table rows
    // i + 1 .. i + aheadRows in those columns are asked for along the way
    // (the next rows of queries work them out), a few lines after
    // each piece of the row, so that they arrive while the rows and queries
    // that follow run (a burst of them all at once would wait for its lines
    // with nothing else to do); and so are the bytes more .. more +
    // moreBytes - 1 (a caller's next row), a share of them after each piece.
    void PackedTableRow(int32_t i, uint32_t* row, const uint32_t* above, int32_t c0, int32_t c1,
                        int32_t aheadRows = 0, const char* more = nullptr, size_t moreBytes = 0) const;
    // SampleRow on the packed tables of view (view.plan: the first of the
    // plans of its chunks, one a chunk of kPlanPixels).
    void PackedSampleRow(const PackedView& view, Pixel* out, int32_t y, const int32_t* xs, const int32_t* rx16,
                         const int32_t* ry16, int32_t n) const;
    // The same for rows y .. y + rows - 1 of a window (view is row y's), row
    // y + r into outs[r], a chunk of kPlanPixels at a time down all of them.
    void PackedSampleRows(const PackedView& view, Pixel* const* outs, int32_t y, int32_t rows, const int32_t* xs,
                          const int32_t* rx16, const int32_t* ry16, int32_t n) const;
    PackedView View() const;
    template <class Add>
    void TableRowValues(int32_t i, const Add& add) const;
    // The table values (premultiplied blue, green, red, alpha) of the source
    // pixel at table position (i, j).
    Pixel TableSource(int32_t i, int32_t j) const;
    // First pass of Build: summed-area tables, progress over sub..subEnd.
    void BuildSums(float subStart, float subEnd);
    // In place: a second integration of the tables.
    void IntegrateSums(float subStart, float subEnd);
    size_t Index(int32_t i, int32_t j) const { return size_t(i) * size_t(fTableWidth) + size_t(j); }

    WorldSampler fSampler;
    int32_t fWidth;
    int32_t fHeight;
    int32_t fPadX = 1;
    int32_t fPadY = 1;
    int32_t fTableWidth = 0;
    int32_t fTableHeight = 0;
    int64_t fLimitX = 0;  // half the margin in 16.16
    int64_t fLimitY = 0;
    ProgressCounter* fProgress;
    Host* fHost = nullptr;
    bool fTransparentOutside;
    struct TableFree {
        void operator()(double* p) const;
    };
    std::unique_ptr<double[], TableFree> fTables[4];  // blue, green, red, alpha
    PackedWords fPacked;  // or this, four words a position (after Build)
    bool fPackedForm = false;
    PackedRowFn fPackedRow = nullptr;
    PackedRowsFn fPackedRows = nullptr;
    FinishRowFn fFinishRow = nullptr;
    SourceRunFn fSourceRun = &PackedSourceRunPortable;
    PrefixFn fPrefix = &PackedPrefixPortable;
    bool fTriangle = false;
};

class VariablePWBoxBlur : public VariablePWBlur {
public:
    VariablePWBoxBlur(ProgressCounter* progress, const XGWorld& source, int32_t maxRx, int32_t maxRy,
                      bool transparentOutside, Tables form = Tables::kFastest);
    ~VariablePWBoxBlur() override;
    void Build() override;
    void Query(Pixel& out, int32_t x, int32_t y, int32_t rx, int32_t ry) const override;
};

class VariablePWTriangleBlur : public VariablePWBlur {
public:
    VariablePWTriangleBlur(ProgressCounter* progress, const XGWorld& source, int32_t maxRx, int32_t maxRy,
                           bool transparentOutside, Tables form = Tables::kFastest);
    ~VariablePWTriangleBlur() override;
    void Build() override;
    void Query(Pixel& out, int32_t x, int32_t y, int32_t rx, int32_t ry) const override;
};

KIV_END_DEPTH
