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
#include <cstdint>
#include <memory>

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
    // Whether the tables are the packed 32-bit form (else four double tables).
    bool IsPacked() const { return fPacked != nullptr; }

    int32_t GetPadX() const { return fPadX; }
    int32_t GetPadY() const { return fPadY; }
    int32_t GetTableWidth() const { return fTableWidth; }
    int32_t GetTableHeight() const { return fTableHeight; }

    // For the lane forms of SampleRow: the packed tables and their geometry.
    struct PackedView {
        const uint32_t* table;  // four words (b, g, r, a) a position
        int32_t width, height;  // of the source
        int32_t padX, padY, tableWidth;
        int64_t limitX, limitY;
        bool triangle;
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
    // The straight pixels of n lerped words as Sample finishes them, on
    // lanes: answers how many it did from the first (the rest are Sample's
    // pixel form).  Portable: none.
    using FinishRowFn = int32_t (*)(const int32_t* lerped, int32_t n, Pixel* out);
    static int32_t FinishRowAVX2(const int32_t* lerped, int32_t n, Pixel* out);
    static int32_t FinishRowAVX512(const int32_t* lerped, int32_t n, Pixel* out);

protected:
    // The tables of a box (triangle false) or tent blur: packed where every
    // sum fits, else the four double tables.  Called by the constructors.
    void AllocateTables(bool triangle, Tables form);
    // Build of the packed tables: sums of the rows then of the columns,
    // twice for the tent, on the pool.
    void BuildPacked(bool triangle);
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
    struct PackedFree {
        PackedFree() noexcept : bytes(0) {}
        explicit PackedFree(size_t b) noexcept : bytes(b) {}
        size_t bytes;  // handed back to the blurs' memory cache
        void operator()(uint32_t* p) const;
    };
    std::unique_ptr<uint32_t[], PackedFree> fPacked;  // or this, four words a position
    PackedRowFn fPackedRow = nullptr;
    FinishRowFn fFinishRow = nullptr;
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
