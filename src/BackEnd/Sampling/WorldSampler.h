// Samplers that read a source world at fractional positions.
//
// WorldSampler: a flat descriptor of a world for fast bilinear and nearest
// reads.  Positions are 24.8 fixed point (the low 8 bits are the fraction of
// a pixel); the bilinear reads take x and y packed into one 64-bit value, x
// in the high 32 bits and y in the low 32 bits (PackPosition).  Neighbours
// outside the world read as the clear pixel.
//
// AreaResample: the average of the source over a box of up to 8 pixels
// radius with exact fractional coverage (high-quality renders).  It is the
// distortion-map resampler with one sub-frame over the whole world
// (MultiPlaneResample), whose source rectangle and edge-clipping box walk
// it uses.  Boxes that cross the source's edge count the part outside as
// clear.
//
// Both only read the source; one sampler may serve every band at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "BackEnd/Sampling/MotionBlurResample.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

// x and y (24.8) packed for the bilinear reads.
constexpr int64_t PackPosition(int32_t x, int32_t y) {
    return int64_t((uint64_t(uint32_t(x)) << 32) | uint64_t(uint32_t(y)));
}

class WorldSampler {
public:
    WorldSampler() = default;
    WorldSampler(const XGWorld& world, uint8_t flag);

    // Alpha-weighted bilinear read: neighbours are premultiplied, summed and
    // divided back by the alpha.
    Pixel SampleBilinear(int64_t position) const;
    // The same at float coordinates (truncated x 256); positions that are not
    // numbers or lie millions of pixels away read as the clear pixel.
    Pixel SampleBilinearF(float x, float y) const;
    // SampleBilinearF(x[i], y[i]) into out[i] for the n positions, to the
    // bit; eight at a time on the AVX2 path (8-bit, rows at one step within
    // 2^31 bytes).
    void SampleBilinearRowF(const float* x, const float* y, int32_t n, Pixel* out) const;
    // Only the neighbours inside the world take part, renormalised by their
    // share of the weights, which is reported as coverage 0..1.
    Pixel SampleBilinearCoverage(int64_t position, float& coverage) const;
    // Each channel interpolated on its own, without alpha weighting.
    Pixel SampleBilinearStraight(int64_t position) const;
    Pixel SampleBilinearStraightF(float x, float y) const;
    // A world whose rows hold 32-bit floats: the value at (floor(x + 0.5),
    // floor(y + 0.5)); 0 outside.
    float SampleFloatNearest(float x, float y) const;

    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    uint8_t GetFlag() const { return fFlag; }
    // Row r of the picture (0 = top); no bounds check.
    const Pixel* Row(int32_t r) const {
        return reinterpret_cast<const Pixel*>(fRow0 + ptrdiff_t(r) * fStep);
    }

private:
    // Eight positions of SampleBilinearRowF on AVX2 lanes.
    void BilinearLanes(const float* x, const float* y, Pixel* out) const;
    // Sixteen on AVX-512 lanes.
    void BilinearLanes16(const float* x, const float* y, Pixel* out) const;

    int32_t fWidth = 0;
    int32_t fHeight = 0;
    const uint8_t* fRow0 = nullptr;  // the top row of the picture
    int32_t fStep = 0;               // signed bytes to the row below
    uint8_t fFlag = 0;
    int32_t fLastRow = -1;
};

// Modes of AreaResample.
enum : int32_t {
    kAreaPlain = 0,
    kAreaAlphaAware = 2,  // boxes whose corners and centre are all clear answer clear
};

class AreaResample : public MultiPlaneResample {
public:
    // plain: mode 0; otherwise mode 2 when at least 20 % of the world is
    // transparent (estimated from 500 samples), else mode 0.
    AreaResample(Host* host, const XGWorld* world, bool plain);
    ~AreaResample() override;

    // Average over the box x +- rx, y +- ry (source pixels; each radius
    // capped at 8, a negative one counts as 0).  The clear pixel for a box
    // outside the source or a position that is not a number.
    void SampleBox(float x, float y, float rx, float ry, Pixel& out) const;
    // Whether SampleBox gives the clear pixel for the box because it lies
    // wholly outside the source (or its position is not a number): a
    // caller may then write that pixel without sampling.
    bool BoxOutside(float x, float y, float rx, float ry) const;
    // The columns c of 0 .. width - 1 whose boxes (x(c), y, rx, ry) are not
    // BoxOutside, for a position x(c) that never falls as c grows: the
    // boxes left of the source (or at positions that are not numbers) form a
    // run at the start, those right of it one at the end, so the others are
    // one run [first, last), found by halving; first = last = width when
    // there is none.
    template <class X>
    void InsideColumns(X x, float y, float rx, float ry, int32_t width, int32_t& first, int32_t& last) const {
        first = last = width;
        if (BoxRowOutside(y, ry)) return;
        int32_t lo = 0, hi = width;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (BoxLeftOf(x(mid), rx)) lo = mid + 1;
            else hi = mid;
        }
        const int32_t start = lo;
        hi = width;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (BoxRightOf(x(mid), rx)) hi = mid;
            else lo = mid + 1;
        }
        if (start < lo) first = start, last = lo;
    }

    // SampleBox(x[i], y[i], rx[i], ry[i], out[i]) for the n boxes, to the
    // bit; on the AVX2 path (8-bit, plain mode) eight boxes of up to 3 x 3
    // pixels inside the source at a time, one box a lane (sixteen on the
    // AVX-512 path), and the boxes of up to 8 x 8 pixels among them
    // collected and taken eight (sixteen) at a time.
    void SampleBoxes(const float* x, const float* y, const float* rx, const float* ry, int32_t n, Pixel* out) const;

    int32_t GetMode() const { return fMode; }

    // Sums the whole-pixel contributions of the source over every rectangle
    // from the top left corner (six sums a pixel: about 50 MB for a 1080p
    // 8-bit frame), so that the whole pixels of a large box are added by
    // four reads instead of one by one.  The averages stay the same to the
    // bit: the sums are integers, and integer sums do not depend on their
    // order.  For callers that sample many large boxes; call before
    // sampling, not while another thread samples.
    void PrepareBoxSums();
    bool HasBoxSums() const { return !fSums.empty(); }

    // Boxes inside the source are summed by a walk without branches on the
    // pixels (with the sums prepared: only boxes of up to four columns), on
    // the AVX2 kernel path (8-bit, as it stood at construction) in vector
    // lanes; off: every box takes the general walk (for comparing the forms,
    // which give the same bits).
    void SetSmallBoxWalk(bool on) { fSmallBoxWalk = on; }

private:
    // BoxOutside(x, y, rx, ry) is BoxRowOutside(y, ry) || BoxLeftOf(x, rx)
    // || BoxRightOf(x, rx): outside by its rows alone, or left or right of
    // the source (the position not a number counting as left).
    bool BoxRowOutside(float y, float ry) const;
    bool BoxLeftOf(float x, float rx) const;
    bool BoxRightOf(float x, float rx) const;
    bool IsClearBox(int32_t x0, int32_t x1, int32_t y0, int32_t y1) const;
    void AddInsideBox(int32_t x0, int32_t x1, int32_t y0, int32_t y1, ColorAccumulator& acc) const;
    void AddSmallBox(int32_t x0, int32_t x1, int32_t y0, int32_t y1, ColorAccumulator& acc) const;
    // The average of a small box inside the source, on AVX2 lanes (8-bit).
    void SmallBoxLanes(int32_t x0, int32_t x1, int32_t y0, int32_t y1, Pixel& out) const;
    // Boxes of SampleBoxes on vector lanes (8-bit, AreaBoxLanes.h): eight
    // on AVX2, sixteen on AVX-512.  The plain forms take the steps of boxes
    // from..end - 1 (a whole number of steps) in one loop; they leave the
    // boxes inside the source of 4 to kMediumBoxCells cells a side unwritten
    // for the medium forms, listed in where[count++] in order, with their
    // shapes (last column x 8 + last row) at shapes[i - from].
    void EightBoxStepsLanes(const float* x, const float* y, const float* rx, const float* ry, int32_t from,
                            int32_t end, Pixel* out, uint8_t* shapes, int32_t* where, int32_t& count) const;
    void SixteenBoxStepsLanes(const float* x, const float* y, const float* rx, const float* ry, int32_t from,
                              int32_t end, Pixel* out, uint8_t* shapes, int32_t* where, int32_t& count) const;
    template <class L>
    void BoxStepsLanes(const float* x, const float* y, const float* rx, const float* ry, int32_t from, int32_t end,
                       Pixel* out, uint8_t* shapes, int32_t* where, int32_t& count) const;
    void EightMediumBoxesLanes(const float* x, const float* y, const float* rx, const float* ry, Pixel* out) const;
    void SixteenMediumBoxesLanes(const float* x, const float* y, const float* rx, const float* ry,
                                 Pixel* out) const;
    template <class L, bool kMedium>
    uint32_t BoxesLanes(const float* x, const float* y, const float* rx, const float* ry, Pixel* out,
                        uint8_t* shapes) const;
    // Runs of boxes of one lane width: the boxes the plain form leaves are
    // collected, ordered by shape (so a step's boxes need about as many
    // cells as each other) and taken by the medium form.
    void BoxRunsLanes(const float* x, const float* y, const float* rx, const float* ry, int32_t n, Pixel* out,
                      int32_t lanes, int32_t& done) const;
    // The sums over rows r0..r1 and columns c0..c1 (whole pixels).
    void AddSummedRect(int32_t r0, int32_t r1, int32_t c0, int32_t c1, ColorAccumulator& acc) const;

    static constexpr int32_t kSmallBoxCells = 18;  // a radius of 8 with the widening
    static constexpr int32_t kMediumBoxCells = 8;  // the medium lanes' boxes, cells a side
    int32_t fMode = kAreaPlain;
    bool fSmallBoxWalk = true;
    bool fLanes = false;      // the AVX2 kernel path at construction
    bool fWideLanes = false;  // the AVX-512 kernel path at construction
    // Rows at one byte step from the first (fRowStep), the whole picture
    // within 2^31 bytes of it: the boxes of eight lanes are gathered.
    bool fGatherRows = false;
    int32_t fRowStep = 0;
    // (height + 1) x (width + 1) records of six sums: red, green, blue,
    // weighted alpha, coverage, alpha weight.
    std::vector<ColorAccumulator::Sum> fSums;
};

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
// The box lanes' colour quotient for tests: out[i] = min((255 sums[i] +
// weights[i] - 1) / weights[i], 255) rounded down, for colour sums below
// their weights (below 2^22), in steps of eight lanes (the AVX2 path) or
// sixteen (the AVX-512 path); n is a whole number of steps.  Defined on the
// 8-bit build where the vector paths are compiled.
void EightLaneColourQuotients(const uint32_t* sums, const uint32_t* weights, int32_t n, uint32_t* out);
void SixteenLaneColourQuotients(const uint32_t* sums, const uint32_t* weights, int32_t n, uint32_t* out);
#endif

KIV_END_DEPTH
