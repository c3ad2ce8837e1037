#include "effects/blur/ZoomBlur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/MultiProcessing/SharedRanges.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/KeptWorld.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/blur/TapCascade.h"
#include "effects/blur/TapLanes.h"
#include "effects/framework/KeptEffectWorld.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "BackEnd/HostServices/Host.h"
#include "shell/registry/EffectCatalogue.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH
namespace ZoomBlurFilterNS {

using namespace kivblur;

// A pass's taps cut to fixed-point columns before the rows: a tap's column
// depends on the column alone (x), so every row shares them.
struct ZoomColumns {
    int32_t width = 0;
    std::vector<int32_t> ix;     // tap j's column of pixel x at j * width + x (FixedColumns)
    std::vector<uint8_t> shape;  // TapShapeOf the lanes x .. x + 7, for the groups' first columns
};

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kLn2 = 0.6931472f;
constexpr float kMinNormal = 1.1754944e-38f;
constexpr float kMaxFloat = 3.4028235e38f;

// Pixels from..width - 1 of one row of a pass.
template <bool Bilinear, bool Premultiplied>
void ZoomRowFrom(const ZoomBlurParams& p, const WorldSampler& sampler, Pixel* out, int32_t width, int32_t height,
                 int32_t y, int32_t from) {
    const float xs = 1.0f / p.xScaleInverse, ys = 1.0f / p.yScaleInverse;
    const float halfW = float(width) * 0.5f, halfH = float(height) * 0.5f;
    const float cx = xs * p.centerX + halfW, cy = ys * p.centerY + halfH;
    const float dy = (float(y) - halfH) * p.yScaleInverse - p.centerY;
    for (int32_t x = from; x < width; ++x) {
        const float dx = (float(x) - halfW) * p.xScaleInverse - p.centerX;
        TapSums sums;
        for (int32_t j = 0; j < p.tapCount; ++j) {
            const float px = p.scales[j] * dx * xs + cx, py = p.scales[j] * dy * ys + cy;
            const Pixel s = SampleTap<Bilinear, Premultiplied>(sampler, px, py, width, height);
            if constexpr (Premultiplied) sums.AddPremultiplied(s, p.weights[j]);
            else sums.AddStraight(s, p.weights[j]);
        }
        out[x] = Premultiplied ? sums.FinishPremultiplied() : sums.FinishStraight();
    }
}

template <bool Bilinear, bool Premultiplied>
void ZoomRow(const ZoomBlurParams& p, const WorldSampler& sampler, Pixel* out, int32_t width, int32_t height,
             int32_t y) {
    ZoomRowFrom<Bilinear, Premultiplied>(p, sampler, out, width, height, y, 0);
}

// A number of the calling thread of its own, the same for as long as the
// thread lives.
int32_t ThreadNumber() {
    static std::atomic<int32_t> next{0};
    thread_local const int32_t number = next.fetch_add(1, std::memory_order_relaxed);
    return number;
}

// row(y, out) for every row y the two worlds have (out: output's row y), on
// the pool: the rows cut into one band a thread, each thread starting on the
// band of its own number (so the same thread takes the same rows pass after
// pass, and reads mostly what it wrote the pass before), slices taken from
// its front, and a thread whose band is done taking the back half of the
// largest one left (SharedRanges).
template <class RowFn>
void RunRowsInOwnBands(Host* host, XGWorld& output, int32_t height, const RowFn& row) {
    if (height <= 0) return;
    const int32_t threads = std::clamp(RenderThreadsForBands(), 1, 64);
    int32_t starts[65];
    for (int32_t k = 0; k <= threads; ++k) starts[k] = int32_t(int64_t(height) * k / threads);
    SharedRanges ranges;
    ranges.Plan(starts, threads, 4);
    std::atomic<bool> owned[64];
    for (int32_t k = 0; k < threads; ++k) owned[k].store(false, std::memory_order_relaxed);
    const int32_t piece = std::max(1, height / (threads * 8));
    uint8_t* const base = reinterpret_cast<uint8_t*>(output.GetRow(0).row);
    const ptrdiff_t step = output.GetRow(0).step;
    ForEachRowBand(host, height, [&](int32_t, int32_t) {
        // The thread's own band, else any band no job holds yet.
        int32_t k = ThreadNumber() % threads;
        for (int32_t tries = 0; owned[k].exchange(true, std::memory_order_relaxed); ++tries) {
            if (tries == threads) return;
            k = (k + 1) % threads;
        }
        for (int32_t first = 0, end = 0; ranges.Next(k, piece, first, end);)
            for (int32_t y = first; y < end; ++y) row(y, reinterpret_cast<Pixel*>(base + step * y));
    });
}

#if KIV_HAVE_AVX2_PATH

// The shape of sixteen lanes (the AVX-512 rows' groups, at columns that are
// multiples of 16): kWideNear where every lane's left neighbour lies within
// the 31 pixels from lane 0's on and the 32 pixels from lane 0's on end
// within the row, kWideConsecutive where they are consecutive pixels.
enum : uint8_t { kWideNear = 4, kWideConsecutive = 8 };

inline uint8_t WideShapeOf(const int32_t* ix, int32_t width) {
    const int32_t first = ix[0] >> 8;
    bool near = first + 32 <= width, consecutive = true;
    for (int32_t i = 1; i < 16; ++i) {
        const int32_t offset = (ix[i] >> 8) - first;
        near = near && offset >= 0 && offset <= 30;
        consecutive = consecutive && offset == i;
    }
    return uint8_t((near ? kWideNear : 0) | (consecutive ? kWideConsecutive : 0));
}

// Columns for a pass of `taps` taps over rows of `width` pixels, not cut yet.
// Columns kept from a pass over rows of the same width keep their memory:
// cutting a tap writes every column and the same shapes whatever the pass,
// so the shapes it leaves alone stay zero as they were made.
void SizeZoomColumns(int32_t taps, int32_t width, ZoomColumns& columns) {
    if (columns.width != width) {
        columns.ix.clear();
        columns.shape.clear();
    }
    columns.width = width;
    columns.ix.resize(size_t(taps) * size_t(width));
    columns.shape.resize(size_t(taps) * size_t(width));
}

// The columns of a cascade's passes, kept from one frame to the next (sized
// again for each): every frame of a render cuts as many of the same size.
Kept<std::vector<ZoomColumns>>& KeptCascadeColumns() {
    // Never destroyed: renders may end during static destruction.
    static auto* const kept = new Kept<std::vector<ZoomColumns>>;
    return *kept;
}

// Fills tap j's columns (sized for the pass) over rows of `width` pixels (8
// or more): the positions the rows' lanes take (ZoomRowFrom's operations),
// lane by lane.  Taps' columns do not overlap: taps may be cut at once.
KIV_TARGET_AVX2 void CutZoomTap(const ZoomBlurParams& p, const TapGrid& grid, int32_t width, int32_t j,
                                ZoomColumns& columns) {
    const float xs = 1.0f / p.xScaleInverse;
    const float halfW = float(width) * 0.5f;
    const float cx = xs * p.centerX + halfW;
    const __m256 half = _mm256_set1_ps(halfW), inverse = _mm256_set1_ps(p.xScaleInverse);
    const __m256 centre = _mm256_set1_ps(p.centerX), xsv = _mm256_set1_ps(xs), cxv = _mm256_set1_ps(cx);
    const __m256 scale = _mm256_set1_ps(p.scales[j]);
    int32_t* ix = columns.ix.data() + size_t(j) * size_t(width);
    uint8_t* shape = columns.shape.data() + size_t(j) * size_t(width);
    for (int32_t x = 0;; x = std::min(x + 8, width - 8)) {
        const __m256 dx = _mm256_sub_ps(_mm256_mul_ps(_mm256_sub_ps(LaneColumns(x), half), inverse), centre);
        const __m256 px = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(scale, dx), xsv), cxv);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ix + x), tap_lanes_detail::FixedColumns(grid, px));
        shape[x] = TapShapeOf(ix + x);
        if (x == width - 8) break;
    }
    for (int32_t x = 0; x + 16 <= width; x += 16) shape[x] |= WideShapeOf(ix + x, width);
}

// Every tap's columns of a pass, one tap after another.
void CutZoomColumns(const ZoomBlurParams& p, const TapGrid& grid, int32_t width, ZoomColumns& columns) {
    SizeZoomColumns(p.tapCount, width, columns);
    for (int32_t j = 0; j < p.tapCount; ++j) CutZoomTap(p, grid, width, j, columns);
}

// One row's taps for groups of eight pixels (TapLanes) at the pass's cut
// columns: the same operations in the same order as ZoomRowFrom.
// PremultipliedOut: the row is stored premultiplied for the next pass
// (FinishLanes).  Wide: the taps' AVX-512 forms (AddTapLanesAt).
template <bool Premultiplied, bool PremultipliedSource, bool PremultipliedOut, bool Wide>
struct ZoomGroups {
    const ZoomBlurParams& p;
    const ZoomColumns& columns;
    Pixel* out;
    TapGrid grid;
    __m256 weight[10];
    TapRow py[10];

    template <int Count>
    KIV_TARGET_AVX2 __attribute__((always_inline)) void Run(int32_t x) const {
        LaneSums sums[Count];
        for (int g = 0; g < Count; ++g) StartLaneSums(sums[g]);
        const size_t width = size_t(columns.width);
        for (int32_t j = 0; j < p.tapCount; ++j)
#pragma GCC unroll 2
            for (int g = 0; g < Count; ++g) {
                const size_t at = size_t(j) * width + size_t(x + 8 * g);
                const int32_t* ix = columns.ix.data() + at;
                AddTapLanesAt<Premultiplied, PremultipliedSource, Wide>(
                    grid, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ix)), ix[0] >> 8,
                    columns.shape[at], py[j], weight[j], sums[g]);
            }
        for (int g = 0; g < Count; ++g) FinishLanes<Premultiplied, PremultipliedOut>(sums[g], out + x + 8 * g);
    }
};

// The bilinear row on lanes; a row shorter than 8 pixels goes through
// ZoomRowFrom (never with PremultipliedOut, which only rows of 8 or more
// pixels take).
template <bool Premultiplied, bool PremultipliedSource, bool PremultipliedOut, bool Wide = false>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline void ZoomRowLanesBody(const ZoomBlurParams& p,
                                                                          const ZoomColumns& columns,
                                                                          const WorldSampler& sampler, Pixel* out,
                                                                          int32_t width, int32_t height, int32_t y) {
    static_assert(!PremultipliedOut || (Premultiplied && PremultipliedSource));
    if (kIs16Bit || width < 8) {
        ZoomRowFrom<true, Premultiplied>(p, sampler, out, width, height, y, 0);
        return;
    }
    const float ys = 1.0f / p.yScaleInverse;
    const float halfH = float(height) * 0.5f;
    const float cy = ys * p.centerY + halfH;
    const float dy = (float(y) - halfH) * p.yScaleInverse - p.centerY;
    ZoomGroups<Premultiplied, PremultipliedSource, PremultipliedOut, Wide> groups{
        p, columns, out, MakeTapGrid(sampler, width, height), {}, {}};
    for (int32_t j = 0; j < p.tapCount; ++j) {
        groups.weight[j] = _mm256_set1_ps(p.weights[j]);
        groups.py[j] = MakeTapRow(groups.grid, p.scales[j] * dy * ys + cy);
    }
    ForEachLaneGroup(groups, width);
}

template <bool Premultiplied, bool PremultipliedSource, bool PremultipliedOut = false>
KIV_TARGET_AVX2 void ZoomRowLanes(const ZoomBlurParams& p, const ZoomColumns& columns, const WorldSampler& sampler,
                                  Pixel* out, int32_t width, int32_t height, int32_t y) {
    ZoomRowLanesBody<Premultiplied, PremultipliedSource, PremultipliedOut>(p, columns, sampler, out, width, height, y);
}

KIV_BEGIN_AVX512_CODE
// The same row built for the AVX-512 path with the taps' AVX-512 forms (the
// same bytes), and twice the vector registers to keep two groups' sums and
// each tap's factors in registers.  Flattened, so that those forms are
// inlined into the taps.
template <bool Premultiplied, bool PremultipliedSource, bool PremultipliedOut = false>
__attribute__((flatten)) void ZoomRowLanesWide(const ZoomBlurParams& p, const ZoomColumns& columns,
                                               const WorldSampler& sampler, Pixel* out, int32_t width, int32_t height,
                                               int32_t y) {
    ZoomRowLanesBody<Premultiplied, PremultipliedSource, PremultipliedOut, true>(p, columns, sampler, out, width,
                                                                               height, y);
}
KIV_END_TARGET_CODE

// Rows of sixteen lanes a step on the AVX-512 path where the processor has
// its 16-bit lane instructions (AVX-512BW), for premultiplied sums from a
// premultiplied source: each tap's neighbours weighted in words 32 at a time
// and its round trip and sums on sixteen floats, the same operations lane
// by lane as AddTapLanesAt and FinishLanes.
// GCC 12's AVX-512 headers start the lanes an instruction leaves alone as
// uninitialized on purpose (_mm512_undefined_epi32), which its
// uninitialized-use analysis reports once these forms are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif


// Sixteen lanes' bilinear samples from the left (p0, q0) and right (p1, q1)
// neighbours of the upper (p) and lower (q) rows: the words of SampleConsecutive
// (every lane's own column fraction from fx, the row's fraction fy), packed.
KIV_TARGET_AVX512BW __attribute__((always_inline)) inline __m512i WeighWide(__m512i p0, __m512i p1, __m512i q0,
                                                                           __m512i q1, __m512i fx, int32_t fy) {
    const __m512i y = _mm512_set1_epi16(int16_t(fy));
    // Bytes to words a quarter at a time: the low half of each quarter
    // (lanes 0 1, 4 5, 8 9, 12 13), then the high half (2 3, 6 7, ...);
    // packed back, the lanes are in order again.
    const __m512i lanes[2] = {_mm512_setr_epi32(0, 0, 1, 1, 4, 4, 5, 5, 8, 8, 9, 9, 12, 12, 13, 13),
                              _mm512_setr_epi32(2, 2, 3, 3, 6, 6, 7, 7, 10, 10, 11, 11, 14, 14, 15, 15)};
    const __m512i zero = _mm512_setzero_si512();
    __m512i sum[2];
    for (int half = 0; half < 2; ++half) {
        const __m512i d = _mm512_permutexvar_epi32(lanes[half], fx);
        const __m512i x = _mm512_or_si512(d, _mm512_slli_epi32(d, 16));
        const __m512i w11 = _mm512_srli_epi16(_mm512_mullo_epi16(x, y), 8);
        const __m512i w0 = _mm512_sub_epi16(_mm512_add_epi16(_mm512_set1_epi16(256), w11), _mm512_add_epi16(x, y));
        const __m512i w1 = _mm512_sub_epi16(x, w11), w2 = _mm512_sub_epi16(y, w11);
        const __m512i a = half ? _mm512_unpackhi_epi8(p0, zero) : _mm512_unpacklo_epi8(p0, zero);
        const __m512i b = half ? _mm512_unpackhi_epi8(p1, zero) : _mm512_unpacklo_epi8(p1, zero);
        const __m512i c = half ? _mm512_unpackhi_epi8(q0, zero) : _mm512_unpacklo_epi8(q0, zero);
        const __m512i e = half ? _mm512_unpackhi_epi8(q1, zero) : _mm512_unpacklo_epi8(q1, zero);
        const __m512i s = _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(a, w0), _mm512_mullo_epi16(b, w1)),
                                           _mm512_add_epi16(_mm512_mullo_epi16(c, w2), _mm512_mullo_epi16(e, w11)));
        sum[half] = _mm512_srli_epi16(_mm512_add_epi16(s, _mm512_set1_epi16(128)), 8);
    }
    return _mm512_packus_epi16(sum[0], sum[1]);
}

// The sampled pixels of sixteen lanes at the cut columns ix (lanes x ..
// x + 15 of tap j: shape the columns' shapes from x on), in lane order:
// four loads where the lanes' neighbours are consecutive, four loads and
// four permutes where they lie near, else the eight-lane samples.
KIV_TARGET_AVX512BW __attribute__((always_inline)) inline __m512i SampleWide(const TapGrid& g, __m512i ix,
                                                                            const int32_t* columns,
                                                                            const uint8_t* shape, const TapRow& row) {
    const __m512i fx = _mm512_and_si512(ix, _mm512_set1_epi32(255));
    const int32_t first = row.at + (columns[0] >> 8);
    const int32_t* top = reinterpret_cast<const int32_t*>(g.base) + first;
    const int32_t* bottom = top + g.stepPixels;
    if (shape[0] & kWideConsecutive)
        return WeighWide(_mm512_loadu_si512(top), _mm512_loadu_si512(top + 1), _mm512_loadu_si512(bottom),
                         _mm512_loadu_si512(bottom + 1), fx, row.fraction);
    if (shape[0] & kWideNear) {
        const __m512i offset = _mm512_sub_epi32(_mm512_srai_epi32(ix, 8), _mm512_set1_epi32(columns[0] >> 8));
        const __m512i right = _mm512_add_epi32(offset, _mm512_set1_epi32(1));
        const __m512i t0 = _mm512_loadu_si512(top), t1 = _mm512_loadu_si512(top + 16);
        const __m512i b0 = _mm512_loadu_si512(bottom), b1 = _mm512_loadu_si512(bottom + 16);
        return WeighWide(_mm512_permutex2var_epi32(t0, offset, t1), _mm512_permutex2var_epi32(t0, right, t1),
                         _mm512_permutex2var_epi32(b0, offset, b1), _mm512_permutex2var_epi32(b0, right, b1), fx,
                         row.fraction);
    }
    using namespace tap_lanes_detail;
    const __m256i atY = _mm256_set1_epi32(row.at), fy = _mm256_set1_epi32(row.fraction);
    __m256i half[2];
    for (int h = 0; h < 2; ++h) {
        const uint8_t s = shape[8 * h];
        half[h] = SampleAt<false, true>(g, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + 8 * h)), atY,
                                        fy, row.at + (columns[8 * h] >> 8), (s & kTapConsecutive) != 0,
                                        (s & kTapEvenColumns) != 0);
    }
    return _mm512_inserti64x4(_mm512_zextsi256_si512(half[0]), half[1], 1);
}

// A colour's round trip on sixteen lanes (DividedAndPremultipliedMasked).
KIV_TARGET_AVX512BW __attribute__((always_inline)) inline __m512 RoundTripWide(__m512i v, __m512 raised, __m512 half) {
    const __m512 c = _mm512_cvtepi32_ps(v);
    const __m512 part = _mm512_reduce_ps(_mm512_mul_ps(c, raised), _MM_FROUND_TO_NEG_INF);
    return _mm512_mask_sub_ps(c, _mm512_cmp_ps_mask(part, half, _CMP_GE_OQ), c, _mm512_set1_ps(1.0f));
}

// AddSampled on sixteen lanes (premultiplied, the AVX-512 round trip).
KIV_TARGET_AVX512BW __attribute__((always_inline)) inline void AddSampledWide(__m512i pixels, __m512 w, __m512* sums) {
    const __m512i low8 = _mm512_set1_epi32(255);
    const __m512i b = _mm512_and_si512(pixels, low8);
    const __m512i g = _mm512_and_si512(_mm512_srli_epi32(pixels, 8), low8);
    const __m512i r = _mm512_and_si512(_mm512_srli_epi32(pixels, 16), low8);
    const __m512i a = _mm512_srli_epi32(pixels, 24);
    if (_mm512_cmpneq_epi32_mask(a, low8) != 0) {
        const __m512 k = _mm512_div_ps(_mm512_set1_ps(255.0f), _mm512_max_ps(_mm512_cvtepi32_ps(a), _mm512_set1_ps(1.0f)));
        const __m512 half = _mm512_mul_ps(k, _mm512_set1_ps(0.5f));
        const __m512 raised = _mm512_castsi512_ps(_mm512_add_epi32(_mm512_castps_si512(k), _mm512_set1_epi32(2)));
        sums[2] = _mm512_add_ps(sums[2], _mm512_mul_ps(RoundTripWide(r, raised, half), w));
        sums[1] = _mm512_add_ps(sums[1], _mm512_mul_ps(RoundTripWide(g, raised, half), w));
        sums[0] = _mm512_add_ps(sums[0], _mm512_mul_ps(RoundTripWide(b, raised, half), w));
    } else {
        sums[2] = _mm512_add_ps(sums[2], _mm512_mul_ps(_mm512_cvtepi32_ps(r), w));
        sums[1] = _mm512_add_ps(sums[1], _mm512_mul_ps(_mm512_cvtepi32_ps(g), w));
        sums[0] = _mm512_add_ps(sums[0], _mm512_mul_ps(_mm512_cvtepi32_ps(b), w));
    }
    sums[3] = _mm512_add_ps(sums[3], _mm512_mul_ps(_mm512_cvtepi32_ps(a), w));
}

// ZoomGroups for groups of sixteen pixels (premultiplied sums from a
// premultiplied source).
template <bool PremultipliedOut>
struct ZoomWideGroups {
    const ZoomBlurParams& p;
    const ZoomColumns& columns;
    Pixel* out;
    TapGrid grid;
    __m512 weight[10];
    TapRow py[10];

    template <int Count>
    KIV_TARGET_AVX512BW __attribute__((always_inline)) void Run(int32_t x) const {
        __m512 sums[Count][4];
        for (int g = 0; g < Count; ++g)
            for (__m512& v : sums[g]) v = _mm512_set1_ps(0.5f);
        const size_t width = size_t(columns.width);
        // Each tap's samples are taken before the tap before it is weighted
        // in, so that the loads and words of the next tap stand ready while
        // the round trip of this one waits on its division.
        const auto sample = [&](int32_t j, int g) KIV_TARGET_AVX512BW __attribute__((always_inline)) {
            const size_t at = size_t(j) * width + size_t(x + 16 * g);
            const int32_t* ix = columns.ix.data() + at;
            return SampleWide(grid, _mm512_loadu_si512(ix), ix, columns.shape.data() + at, py[j]);
        };
        __m512i next[Count];
#pragma GCC unroll 2
        for (int g = 0; g < Count; ++g) next[g] = sample(0, g);
        for (int32_t j = 0; j < p.tapCount; ++j) {
            __m512i taken[Count];
#pragma GCC unroll 2
            for (int g = 0; g < Count; ++g) taken[g] = next[g];
            if (j + 1 < p.tapCount)
#pragma GCC unroll 2
                for (int g = 0; g < Count; ++g) next[g] = sample(j + 1, g);
#pragma GCC unroll 2
            for (int g = 0; g < Count; ++g) AddSampledWide(taken[g], weight[j], sums[g]);
        }
        for (int g = 0; g < Count; ++g) {
            alignas(64) float lanes[4][16];
            LaneSums low, high;
            for (int i = 0; i < 4; ++i) {
                _mm512_store_ps(lanes[i], sums[g][i]);
                low.c[i] = _mm256_load_ps(lanes[i]);
                high.c[i] = _mm256_load_ps(lanes[i] + 8);
            }
            FinishLanes<true, PremultipliedOut>(low, out + x + 16 * g);
            FinishLanes<true, PremultipliedOut>(high, out + x + 16 * g + 8);
        }
    }
};

// The row of premultiplied sums from a premultiplied source, 16 pixels wide
// or more: 32 and 16 pixels a step, the last pixels (under 16) by groups of
// eight, the last ending on the row's end.
template <bool PremultipliedOut>
KIV_TARGET_AVX512BW __attribute__((flatten)) void ZoomRowLanesWide16(const ZoomBlurParams& p,
                                                                    const ZoomColumns& columns,
                                                                    const WorldSampler& sampler, Pixel* out,
                                                                    int32_t width, int32_t height, int32_t y) {
    const float ys = 1.0f / p.yScaleInverse;
    const float halfH = float(height) * 0.5f;
    const float cy = ys * p.centerY + halfH;
    const float dy = (float(y) - halfH) * p.yScaleInverse - p.centerY;
    ZoomWideGroups<PremultipliedOut> groups{p, columns, out, MakeTapGrid(sampler, width, height), {}, {}};
    ZoomGroups<true, true, PremultipliedOut, true> tail{p, columns, out, groups.grid, {}, {}};
    for (int32_t j = 0; j < p.tapCount; ++j) {
        groups.weight[j] = _mm512_set1_ps(p.weights[j]);
        tail.weight[j] = _mm256_set1_ps(p.weights[j]);
        groups.py[j] = tail.py[j] = MakeTapRow(groups.grid, p.scales[j] * dy * ys + cy);
    }
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) groups.template Run<2>(x);
    if (x + 16 <= width) {
        groups.template Run<1>(x);
        x += 16;
    }
    if (x == width) return;
    for (int32_t at = std::min(x, width - 8);; at = std::min(at + 8, width - 8)) {
        tail.template Run<1>(at);
        if (at == width - 8) break;
    }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The tap scales of a pass of the cascade.
void SetPassScales(ZoomBlurParams& p, const CascadePass& pass) {
    const int32_t g = pass.taps;
    const float f = pass.step;
    const float q = std::exp(-f);
    p.scales[0] = p.decay <= 0.0f ? std::exp(float(g - 1) * f * 0.5f) : 1.0f;
    for (int32_t k = 1; k < g; ++k) p.scales[k] = p.scales[k - 1] * q;
}

}  // namespace

void ReadZoomParams(ZoomBlurParams& p, const ZoomBlurInputs& in, int32_t width, int32_t height, bool highQuality,
                    bool lightMode, float scaleLimit) {
    float base = in.zoom * 0.01f;
    if (base == 0.0f) base = 1e-5f;
    float decay = in.falloff;
    p.kind = in.kind;
    float cx = float(width) * in.centerX, cy = float(height) * in.centerY;
    p.bilinear = highQuality && in.sampling == 1;
    p.strength = in.strengthX4 ? in.strength * 4.0f : in.strength;
    p.colorize = in.colorize == 1;
    const float R = std::max(std::max(cy, float(height) - cy) * p.yScaleInverse,
                             std::max(cx, float(width) - cx) * p.xScaleInverse);
    p.centerX = float((double(cx) - double(width) * 0.5) * double(p.xScaleInverse));
    p.centerY = float((double(cy) - double(height) * 0.5) * double(p.yScaleInverse));
    base = p.kind == kKindSmear ? std::pow(2.0f, base) : std::pow(2.0f, std::fabs(base));
    p.minStepRatio = base < 1.0f ? 1.0 / (double(base) / double(R) + 1.0) : 1.0 / (double(base) * double(R)) + 1.0;
    if (p.kind == kKindBlur) {
        decay = 0.0f;
    } else if (lightMode) {
        if (decay > 0.001f) decay = std::pow(base, 200.0f / decay - 2.0f);
        else decay = base < 1.0f ? 1e-5f : 1.7014117e38f;
        decay = p.colorize ? (decay + 3.0f) * 0.25f : (decay + 2.0f) * 0.33333334f;
        decay = std::clamp(decay, kMinNormal, kMaxFloat);
        base = std::min(base, 2.0f * scaleLimit);
    } else {
        decay = decay * 0.01f;
        if (base < 1.0f) {
            if (decay == 0.0f) decay = kMinNormal;
            if (decay == 1.0f) decay = 0.99999f;
        } else {
            decay = decay == 0.0f ? kMaxFloat : 1.0f / decay;
            if (decay == 1.0f) decay = 1.00001f;
        }
        decay = std::clamp(decay, kMinNormal, kMaxFloat);
    }
    p.baseScale = base;
    p.decay = decay;
}

int32_t ZoomTapRequest(const ZoomBlurParams& p) {
    const double n = std::log(double(p.baseScale)) / std::log(p.minStepRatio);
    return std::isfinite(n) && std::fabs(n) < 2e9 ? int32_t(n) : 0;
}

bool ZoomPassBlurs(const ZoomBlurParams& p, int32_t taps, float stepRatio) {
    const float a = p.decay > 0.0f ? std::log(p.decay) : -1e8f;
    return !(taps <= 0 || std::fabs(stepRatio - 1.0f) < 1e-4f || std::fabs(a) < 0.001f);
}

bool ZoomPassWeights(ZoomBlurParams& p) {
    const int32_t n = p.tapCount;
    if (!ZoomPassBlurs(p, n, p.stepRatio)) return false;
    if (p.decay <= 0.0f) {
        for (int32_t i = 0; i < n; ++i) p.weights[i] = (1.0f / (float(n) + kEpsilon)) * p.gain;
        return true;
    }
    const float a = p.decay > 0.0f ? std::log(p.decay) : -1e8f;
    const float c = 1.0f / (a + kEpsilon);
    const float lr = std::log(p.stepRatio);
    float e[10];
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        e[i] = std::exp(float(-i) * lr * c * kLn2);
        sum += e[i];
    }
    for (int32_t i = 0; i < n; ++i) p.weights[i] = e[i] * p.gain * (1.0f / (sum + kEpsilon));
    return true;
}

ZoomBlurRenderer::ZoomBlurRenderer(Host* host, const ZoomBlurInputs& inputs, ZoomBlurParams& params)
    : HostDependent(host), fInputs(inputs), fParams(params) {
    if (host) {
        const BaseGenericXYParams scales(*host);
        params.xScaleInverse = scales.fInvScaleX;
        params.yScaleInverse = scales.fInvScaleY;
    }
}

ZoomBlurRenderer::~ZoomBlurRenderer() = default;

void ZoomBlurRenderer::Render(XGWorld& source, XGWorld& destination, bool premultiplied, bool lightMode,
                              float scaleLimit) {
    if (&Cascade(nullptr, source, destination, premultiplied, lightMode, scaleLimit) != &destination)
        CopyRowsInBands(GetHost(), source, destination);
}

void ZoomBlurRenderer::Render(const XGWorld& original, XGWorld& scratch, XGWorld& destination, bool premultiplied,
                              bool lightMode, float scaleLimit) {
    if (&Cascade(&original, scratch, destination, premultiplied, lightMode, scaleLimit) != &destination)
        CopyRowsInBands(GetHost(), scratch, destination);
}

XGWorld& ZoomBlurRenderer::Cascade(XGWorld& source, XGWorld& destination, bool premultiplied, bool lightMode,
                                   float scaleLimit) {
    return Cascade(nullptr, source, destination, premultiplied, lightMode, scaleLimit);
}

XGWorld& ZoomBlurRenderer::Cascade(const XGWorld* original, XGWorld& source, XGWorld& destination, bool premultiplied,
                                   bool lightMode, float scaleLimit) {
    Host* host = GetHost();
    ReadZoomParams(fParams, fInputs, destination.GetWidth(), destination.GetHeight(),
                   host && host->GetQuality() == 2, lightMode, scaleLimit);
    fParams.premultiplied = premultiplied;
    CascadePass passes[64];
    const float span = std::log(fParams.baseScale);
    const int32_t count = PlanCascade(ZoomTapRequest(fParams), span, passes, 64);
    const float gain = std::exp(std::log(fParams.strength) / float(count));
    XGWorld* from = &source;
    XGWorld* to = &destination;
    // A pass whose successor reads its source premultiplied on the lanes
    // stores its pixels premultiplied already: one pass over the frame less.
    // So does the copy of the original for a first pass that reads it so.
    bool premultipliedSource = false;
    if (original)
        premultipliedSource = count > 0 && ReadsPremultipliedLanes(source, destination) &&
                              ZoomPassBlurs(fParams, passes[0].taps, std::exp(passes[0].step));
    bool copied = false;
    // The lanes' columns of every pass cut at once on the pool, in place of
    // each pass cutting its own on the calling thread between the passes:
    // by the copy's jobs before their rows where there is a copy (one pool
    // cycle for both).
    std::vector<ZoomColumns>* cut = nullptr;
#if KIV_HAVE_AVX2_PATH
    const int32_t width = std::min(source.GetWidth(), destination.GetWidth());
    const int32_t height = std::min(source.GetHeight(), destination.GetHeight());
    const bool fits[2] = {width >= 8 && source.HasPixels() && TapLanesFit(WorldSampler(source, 0), width, height),
                          width >= 8 && destination.HasPixels() &&
                              TapLanesFit(WorldSampler(destination, 0), width, height)};
    std::optional<Kept<std::vector<ZoomColumns>>::Lease> lease;
    if (count > 1 && fParams.bilinear && (fits[0] || fits[1])) {
        lease.emplace(KeptCascadeColumns().Take([](const std::vector<ZoomColumns>&) { return true; },
                                                [] { return std::make_unique<std::vector<ZoomColumns>>(); }));
        cut = &lease->Get();
        cut->resize(size_t(count));
        std::vector<ZoomBlurParams> params(size_t(count), fParams);
        std::vector<std::pair<int32_t, int32_t>> taps;  // (pass, tap)
        for (int32_t i = 0; i < count; ++i) {
            ZoomBlurParams& p = params[size_t(i)];
            p.tapCount = passes[i].taps;
            SetPassScales(p, passes[i]);
            ZoomColumns& columns = (*cut)[size_t(i)];
            if (!fits[i % 2] || !ZoomPassBlurs(p, p.tapCount, std::exp(passes[i].step))) {
                // No columns: the pass cuts none or its own.
                columns.ix.clear();
                columns.shape.clear();
                continue;
            }
            SizeZoomColumns(p.tapCount, width, columns);
            for (int32_t j = 0; j < p.tapCount; ++j) taps.emplace_back(i, j);
        }
        const TapGrid grids[2] = {fits[0] ? MakeTapGrid(WorldSampler(source, 0), width, height) : TapGrid{},
                                  fits[1] ? MakeTapGrid(WorldSampler(destination, 0), width, height) : TapGrid{}};
        const auto cutTap = [&](int32_t k) {
            const auto [i, j] = taps[size_t(k)];
            CutZoomTap(params[size_t(i)], grids[i % 2], width, j, (*cut)[size_t(i)]);
        };
        if (original) {
            const int32_t total = int32_t(taps.size());
            std::atomic<int32_t> next{0};
            const auto cutLeft = [&] {
                for (int32_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < total;) cutTap(k);
            };
            // In the bands the passes' threads take, so that each thread's
            // first pass reads the rows it copied.
            if (original->HasPixels() && source.HasPixels()) {
                const int32_t w = std::min(original->GetWidth(), source.GetWidth());
                const uint8_t* const in = reinterpret_cast<const uint8_t*>(original->GetRow(0).row);
                const ptrdiff_t inStep = original->GetRow(0).step;
                RunRowsInOwnBands(host, source, std::min(original->GetHeight(), source.GetHeight()),
                                  [&](int32_t y, Pixel* out) {
                                      if (next.load(std::memory_order_relaxed) < total) cutLeft();
                                      CopyRowForLanes(reinterpret_cast<const Pixel*>(in + inStep * y), out, w,
                                                      premultipliedSource);
                                  });
            }
            cutLeft();  // whatever no row's job took (a stopped copy)
            copied = true;
        } else {
            ForEachRowBand(host, int32_t(taps.size()), [&](int32_t first, int32_t end) {
                for (int32_t k = first; k < end; ++k) cutTap(k);
            });
        }
    }
#endif
    if (original && !copied) CopyForLanes(host, *original, source, premultipliedSource);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t g = passes[i].taps;
        const float f = passes[i].step;
        SetPassScales(fParams, passes[i]);
        const bool premultiplyOut = i + 1 < count && ReadsPremultipliedLanes(*to, *from) &&
                                    ZoomPassBlurs(fParams, passes[i + 1].taps, std::exp(passes[i + 1].step));
        premultipliedSource = RunPass(*from, *to, g, std::exp(f), gain, premultipliedSource, premultiplyOut,
                                      cut ? &(*cut)[size_t(i)] : nullptr);
        std::swap(from, to);
    }
    return count % 2 == 0 ? source : destination;
}

bool ZoomBlurRenderer::ReadsPremultipliedLanes(const XGWorld& source, const XGWorld& destination) const {
    return fParams.bilinear && fParams.premultiplied && PremultipliedSourceLanesFit(source, destination);
}

void ZoomBlurRenderer::RunPass(XGWorld& source, XGWorld& destination, int32_t taps, float stepRatio,
                               float gain) {
    RunPass(source, destination, taps, stepRatio, gain, false, false);
}

bool ZoomBlurRenderer::RunPass(XGWorld& source, XGWorld& destination, int32_t taps, float stepRatio, float gain,
                               bool premultipliedSource, bool premultiplyOut, const ZoomColumns* cut) {
    Host* host = GetHost();
    if (HostStops(host)) return false;
    fParams.tapCount = taps;
    fParams.stepRatio = stepRatio;
    fParams.gain = gain;
    const ZoomBlurParams& p = fParams;
    if (!ZoomPassWeights(fParams)) {
        RunRows(host, source, destination, [&p](const Pixel* in, Pixel* out, int32_t w) { GainCopyRow(in, out, w, p.gain); });
        return false;
    }
    const WorldSampler sampler(source, 0);
    const int32_t width = std::min(source.GetWidth(), destination.GetWidth());
    const int32_t height = std::min(source.GetHeight(), destination.GetHeight());
    const auto run = [&](auto row) {
        RunRows(host, source, destination,
                [&](const Pixel*, Pixel* out, int32_t, int32_t y) { row(p, sampler, out, width, height, y); });
    };
#if KIV_HAVE_AVX2_PATH
    if (p.bilinear && TapLanesFit(sampler, width, height)) {
        const bool wide = kivsimd::ActiveKernelPath() >= kivsimd::KernelPath::kAVX512;
        ZoomColumns own;
        const bool whole = cut && width >= 8 && cut->width == width && cut->ix.size() == size_t(p.tapCount) * size_t(width) &&
                           cut->shape.size() == cut->ix.size();
        if (!whole && width >= 8) CutZoomColumns(p, MakeTapGrid(sampler, width, height), width, own);
        const ZoomColumns& columns = whole ? *cut : own;
        const auto runLanes = [&](auto row) {
            if (!source.HasPixels() || !destination.HasPixels() || width <= 0) return;
            RunRowsInOwnBands(host, destination, height,
                              [&](int32_t y, Pixel* out) { row(p, columns, sampler, out, width, height, y); });
        };
        if (!p.premultiplied) {
            runLanes(wide ? ZoomRowLanesWide<false, false> : ZoomRowLanes<false, false>);
        } else if (width >= 8) {
            if (!premultipliedSource) PremultiplyForLanes(host, source);
            const bool sixteen = wide && width >= 16 && kivsimd::ProcessorHasAVX512BW();
            if (premultiplyOut) {
                runLanes(sixteen ? ZoomRowLanesWide16<true>
                                 : wide ? ZoomRowLanesWide<true, true, true> : ZoomRowLanes<true, true, true>);
                return true;
            }
            runLanes(sixteen ? ZoomRowLanesWide16<false> : wide ? ZoomRowLanesWide<true, true> : ZoomRowLanes<true, true>);
        } else {
            runLanes(ZoomRowLanes<true, false>);
        }
        return false;
    }
#else
    (void)premultipliedSource;
    (void)premultiplyOut;
    (void)cut;
#endif
    if (p.bilinear) {
        if (p.premultiplied) run(ZoomRow<true, true>);
        else run(ZoomRow<true, false>);
    } else {
        if (p.premultiplied) run(ZoomRow<false, true>);
        else run(ZoomRow<false, false>);
    }
    return false;
}

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kKindId, "Kind", kKindItems, kKindBlur, kRowCollapsed | kRowSupervised),
    kivparams::Slider(kZoomId, "Zoom", {-1000, 1000}, {-300, 300}, 0.0f, 2),
    kivparams::Slider(kFalloffId, "Falloff", {0, 100}, {0, 100}, 50.0f, 1),
    kivparams::Point(kCenterId, "Center", 0.5f, 0.5f),
};

}  // namespace

ZoomBlurFilter::ZoomBlurFilter() : CentredBlurFilter(CatalogueRowOf(kZoomBlurFilterId)) { DescribeClassOnce(); }

const EffectParamTable& ZoomBlurFilter::GetEffectTable() {
    static const EffectParamTable kTable = BlurParamTable(kZoomBlurFilterId, kOwnParams, kivrows::ChooserRows::kWithCentre);
    return kTable;
}

const int32_t* ZoomBlurFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kKindId, kZoomId, kFalloffId, kCenterId, kMixWithOriginalId, -1};
    return kIds;
}

int32_t ZoomBlurFilter::Render(EffectFrame& frame) {
    // Kept from frame to frame: the copy below writes every pixel of it.
    const KeptWorld kept(frame.source.GetWidth(), frame.source.GetHeight());
    PixWorld& scratch = *kept;
    if (!scratch.HasPixels()) return kShellErrOutOfMemory;
    ZoomBlurInputs in;
    in.kind = frame.Int(kKindId);
    in.zoom = frame.Float(kZoomId);
    in.falloff = frame.Float(kFalloffId);
    in.centerX = frame.Float(kCenterId);
    in.centerY = frame.Float(kCenterId + 1);
    const LineBlurSwitches switches = ReadLineBlurSwitches(*this);
    in.sampling = switches.sampling;
    in.strength = switches.strength;
    in.strengthX4 = switches.strengthX4;
    in.colorize = HasParam(kColorizeId) ? int32_t(GetParamValue(kColorizeId)) : 0;
    ZoomBlurParams params;
    ZoomBlurRenderer renderer(frame.host, in, params);
    renderer.Render(frame.source, scratch, frame.output, true, false, 1.0f);
    return 0;
}

KIV_REGISTER_EFFECT(ZoomBlurFilter, kZoomBlurFilterId);

}  // namespace ZoomBlurFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace ZoomBlurFilterNS {

void ZoomBlurFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kZoomId, 0xFFE62020u, 15.0f, kCenterId, kFrameCentre);
    if (GetPopup(kKindId) == 1) c.AddSliderHandle(kFalloffId, 0xFF2020E6u, -15.0f, kCenterId, kFrameCentre);
}

}  // namespace ZoomBlurFilterNS
KIV_END_DEPTH
