/*
 * Computes the median of a rectangular window around each pixel. Render hands rows to MedianPass,
 * which calls FilterRow, and FilterRow keeps its working state in locals so that rows do not
 * depend on one another. A sliding histogram handles windows of all sizes, with colours weighted
 * by alpha; vector selection networks take over for small windows whose pixels are all opaque.
 * Both ways agree there because equal weights turn the weighted median into the plain one.
 * MedianWindow prepares the sizes that the rest relies on, above all that both sides are odd.
 */
#include "effects/image/MedianRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/KernelPath.h"

#include <emmintrin.h>
#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

#include "effects/color/ColorEffectSupport.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/image/MedianNetwork.h"

KIV_BEGIN_DEPTH
namespace kivmedian {

namespace {

// The fine and coarse bins of one channel.
struct Histogram {
    int32_t fine[256];
    // Each coarse bin is the sum of the 16 fine bins it spans, which lets Median skip whole
    // groups. Add updates both arrays to keep this true.
    int32_t coarse[16];

    // The arrays start out uninitialised, so this has to run before the first Add.
    void Clear() {
        std::memset(fine, 0, sizeof fine);
        std::memset(coarse, 0, sizeof coarse);
    }
    // Takes a bin of 0..255. A negative weight takes back an earlier Add, which is how a column
    // leaves the window.
    void Add(int32_t bin, int32_t w) {
        fine[bin] += w;
        coarse[bin >> 4] += w;
    }
    // The smallest bin whose cumulative weight reaches half.
    int32_t Median(int32_t half) const {
        // Finds the group of 16 first and then the bin inside it. With weight 4 in bin 10, weight
        // 5 in bin 40 and a half of 5, groups 0 and 1 are passed with a sum of 4, group 2 reaches
        // 9, and the fine scan from 32 stops at 40.
        int32_t sum = 0, k = 0;
        while (k < 15 && sum + coarse[k] < half) sum += coarse[k++];
        int32_t j = k * 16;
        // Both scans stop one short of their end, so a half above the total gives 255 instead of
        // running past the array. A half of 0 gives bin 0.
        const int32_t end = j + 15;
        while (j < end && sum + fine[j] < half) sum += fine[j++];
        return j;
    }
};

// ---- selection networks on vector lanes (8-bit pixels) ----
// Each lane is one channel of one pixel; a window is all opaque when every
// alpha lane of its vectors is full.

struct Lanes128 {
    using V = __m128i;
    static constexpr int32_t kPixels = 4;
    // Unaligned on purpose: a window may start at any pixel.
    static V Load(const Pixel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(Pixel* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static V Min(V a, V b) { return _mm_min_epu8(a, b); }
    static V Max(V a, V b) { return _mm_max_epu8(a, b); }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    // The comparison gives one mask bit a byte. Alpha is the fourth byte of a pixel, so bits 3, 7,
    // 11 and 15 must be set, which is 0x8888. Fed with the AND of a whole window, it tests every
    // pixel at once, since an AND of alphas is 255 only when each of them is.
    static bool Opaque(V v) { return (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-1))) & 0x8888) == 0x8888; }
};

#if KIV_HAVE_AVX2_PATH
// The eight-pixel twin of Lanes128. Its functions carry the AVX2 target attribute so that they can
// use these intrinsics, and they may run only after FindNetworkRow has seen that the active path
// has AVX2.
struct Lanes256 {
    using V = __m256i;
    static constexpr int32_t kPixels = 8;
    KIV_TARGET_AVX2 static V Load(const Pixel* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    KIV_TARGET_AVX2 static void Store(Pixel* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    KIV_TARGET_AVX2 static V Min(V a, V b) { return _mm256_min_epu8(a, b); }
    KIV_TARGET_AVX2 static V Max(V a, V b) { return _mm256_max_epu8(a, b); }
    KIV_TARGET_AVX2 static V And(V a, V b) { return _mm256_and_si256(a, b); }
    KIV_TARGET_AVX2 static bool Opaque(V v) {
        return (uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(-1)))) & 0x88888888u) ==
               0x88888888u;
    }
};
#endif

// The rows of one output row's window (edge rows repeated), blocks of
// kPixels output pixels from x0 whose windows lie inside the row; ok[i]
// tells whether block i was written (its window was all opaque).
using NetworkRowFn = void (*)(const Pixel* const* rows, int32_t x0, int32_t blocks, Pixel* out, uint8_t* ok);

// The three pixels a, b, c of a column sorted channel by channel into
// lo <= mid <= hi.
inline void SortColumn(const Pixel& a, const Pixel& b, const Pixel& c, Pixel& lo, Pixel& mid, Pixel& hi) {
    // Three compare steps sort the values. For 7, 2, 5 the first gives 2 and 7, the second splits
    // 2 and 5 into the lowest and a candidate, the third orders 7 and 5, leaving 2, 5, 7.
    // NetworkRow33 does the same on vectors and calls this for the last two columns, so both must
    // give equal results.
    const auto sort = [](Channel x, Channel y, Channel z, Channel& l, Channel& m, Channel& h) {
        const Channel a0 = std::min(x, y), b0 = std::max(x, y);
        l = std::min(a0, z);
        const Channel c0 = std::max(a0, z);
        m = std::min(b0, c0);
        h = std::max(b0, c0);
    };
    sort(a.b, b.b, c.b, lo.b, mid.b, hi.b);
    sort(a.g, b.g, c.g, lo.g, mid.g, hi.g);
    sort(a.r, b.r, c.r, lo.r, mid.r, hi.r);
    sort(a.a, b.a, c.a, lo.a, mid.a, hi.a);
}

// The same block loop for each lane width, compiled for that width's
// instruction set.
#define KIV_MEDIAN_NETWORK_ROWS(ATTR, L, SUFFIX)                                                          \
    template <int N, size_t I>                                                                           \
    ATTR inline void Step##SUFFIX(L::V* v) {                                                             \
        constexpr NetworkStep s = MedianNetwork<N>::kPlan.steps[I];                                      \
        if constexpr (s.keep == 3) {                                                                     \
            const L::V lo = L::Min(v[s.a], v[s.b]);                                                      \
            v[s.b] = L::Max(v[s.a], v[s.b]);                                                             \
            v[s.a] = lo;                                                                                 \
        } else if constexpr (s.keep == 1) {                                                              \
            v[s.a] = L::Min(v[s.a], v[s.b]);                                                             \
        } else {                                                                                         \
            v[s.b] = L::Max(v[s.a], v[s.b]);                                                             \
        }                                                                                                \
    }                                                                                                    \
    template <int N, size_t... I>                                                                        \
    ATTR inline void Steps##SUFFIX(L::V* v, std::index_sequence<I...>) {                                 \
        (Step##SUFFIX<N, I>(v), ...);                                                                    \
    }                                                                                                    \
    template <int W, int H>                                                                              \
    ATTR void NetworkRow##SUFFIX(const Pixel* const* rows, int32_t x0, int32_t blocks, Pixel* out,       \
                                 uint8_t* ok) {                                                          \
        constexpr int N = W * H;                                                                         \
        for (int32_t b = 0; b < blocks; ++b) {                                                           \
            const int32_t x = x0 + b * L::kPixels;                                                       \
            L::V v[N];                                                                                   \
            for (int i = 0; i < H; ++i)                                                                  \
                for (int j = 0; j < W; ++j) v[i * W + j] = L::Load(rows[i] + x - W / 2 + j);             \
            L::V all = v[0];                                                                             \
            for (int i = 1; i < N; ++i) all = L::And(all, v[i]);                                         \
            if (!L::Opaque(all)) {                                                                       \
                ok[b] = 0;                                                                               \
                continue;                                                                                \
            }                                                                                            \
            Steps##SUFFIX<N>(v, std::make_index_sequence<size_t(MedianNetwork<N>::kPlan.count)>());      \
            L::Store(out + x, v[MedianNetwork<N>::kPlan.median]);                                        \
            ok[b] = 1;                                                                                   \
        }                                                                                                \
    }                                                                                                    \
    /* 3 x 3: each column sorted once into lo, mid and hi; the median is */                             \
    /* the middle of the largest lo, the middle mid and the smallest hi */                               \
    /* of the three columns.  The window is opaque when the three los are. */                           \
    ATTR inline L::V Middle##SUFFIX(L::V a, L::V b, L::V c) {                                            \
        return L::Max(L::Min(a, b), L::Min(L::Max(a, b), c));                                            \
    }                                                                                                    \
    ATTR void NetworkRow33##SUFFIX(const Pixel* const* rows, int32_t x0, int32_t blocks, Pixel* out,     \
                                   uint8_t* ok) {                                                        \
        constexpr int32_t P = L::kPixels, kChunk = 32;                                                   \
        Pixel lo[kChunk * P + 2], mid[kChunk * P + 2], hi[kChunk * P + 2];                               \
        for (int32_t c = 0; c < blocks; c += kChunk) {                                                   \
            const int32_t n = std::min(kChunk, blocks - c);                                              \
            const int32_t xs = x0 + c * P - 1;                                                           \
            for (int32_t k = 0; k < n; ++k) {                                                            \
                const int32_t x = xs + k * P;                                                            \
                const L::V a = L::Load(rows[0] + x), b = L::Load(rows[1] + x), d = L::Load(rows[2] + x); \
                const L::V a0 = L::Min(a, b), b0 = L::Max(a, b);                                         \
                const L::V c0 = L::Max(a0, d);                                                           \
                L::Store(lo + k * P, L::Min(a0, d));                                                     \
                L::Store(mid + k * P, L::Min(b0, c0));                                                   \
                L::Store(hi + k * P, L::Max(b0, c0));                                                    \
            }                                                                                            \
            for (int32_t k = n * P; k < n * P + 2; ++k)                                                  \
                SortColumn(rows[0][xs + k], rows[1][xs + k], rows[2][xs + k], lo[k], mid[k], hi[k]);     \
            for (int32_t k = 0; k < n; ++k) {                                                            \
                const int32_t i = k * P;                                                                 \
                const L::V l0 = L::Load(lo + i), l1 = L::Load(lo + i + 1), l2 = L::Load(lo + i + 2);     \
                if (!L::Opaque(L::And(L::And(l0, l1), l2))) {                                            \
                    ok[c + k] = 0;                                                                       \
                    continue;                                                                            \
                }                                                                                        \
                const L::V h0 = L::Load(hi + i), h1 = L::Load(hi + i + 1), h2 = L::Load(hi + i + 2);     \
                const L::V m = Middle##SUFFIX(L::Load(mid + i), L::Load(mid + i + 1), L::Load(mid + i + 2)); \
                const L::V low = L::Max(L::Max(l0, l1), l2), high = L::Min(L::Min(h0, h1), h2);         \
                L::Store(out + xs + 1 + i, Middle##SUFFIX(low, m, high));                                \
                ok[c + k] = 1;                                                                           \
            }                                                                                            \
        }                                                                                                \
    }

// Expands to the row functions for four-pixel blocks, which need no target attribute. NetworkRow
// loads one vector for each window position, shifted a pixel at a time, and leaves the output
// untouched where a block is not opaque. NetworkRow33 sorts each column once and shares it between
// neighbouring windows, in chunks of 32 blocks plus two columns. With columns 1 5 9, 2 3 4 and 6 7
// 8 the largest low is 6, the middle mid 5 and the smallest high 4; their middle, 5, is the median
// of all nine.
KIV_MEDIAN_NETWORK_ROWS(, Lanes128, 128)
#if KIV_HAVE_AVX2_PATH
KIV_MEDIAN_NETWORK_ROWS(KIV_TARGET_AVX2, Lanes256, 256)
#endif
#undef KIV_MEDIAN_NETWORK_ROWS

// The network row of a W x H window (odd sides up to 5, not 1 x 1) for the
// active kernel path, with its block width; null for other windows.
NetworkRowFn FindNetworkRow(int32_t w, int32_t h, int32_t& pixels) {
#if KIV_HAVE_AVX2_PATH
    // Decided at run time, because a build that contains the AVX2 functions may still run on a
    // processor without them.
    const bool wide = kivsimd::UsesAVX2(kivsimd::ActiveKernelPath());
#else
    const bool wide = false;
#endif
    // Must equal kPixels of the lanes behind the returned function, since FilterRow lays out its
    // blocks by it. It is set even when null is returned.
    pixels = wide ? 8 : 4;
// The window size is a template argument, so each supported size needs its own comparison and its
// own compiled function.
#define KIV_MEDIAN_WINDOW(W, H)                                                  \
    if (w == W && h == H) {                                                      \
        if (wide) return KIV_MEDIAN_WIDE(W, H);                                  \
        return &NetworkRow128<W, H>;                                             \
    }
#if KIV_HAVE_AVX2_PATH
#define KIV_MEDIAN_WIDE(W, H) &NetworkRow256<W, H>
#else
// Without the AVX2 build NetworkRow256 does not exist. The name still has to compile, although
// wide is then false and this branch is not taken.
#define KIV_MEDIAN_WIDE(W, H) &NetworkRow128<W, H>
#endif
    // 1 x 1 is left out because MedianNetwork needs at least three inputs and Render copies such
    // frames anyway.
    KIV_MEDIAN_WINDOW(1, 3)
    KIV_MEDIAN_WINDOW(3, 1)
    KIV_MEDIAN_WINDOW(1, 5)
    KIV_MEDIAN_WINDOW(5, 1)
    if (w == 3 && h == 3) {
#if KIV_HAVE_AVX2_PATH
        if (wide) return &NetworkRow33256;
#endif
        return &NetworkRow33128;
    }
    // Windows beyond 5 x 5 would need more than another line here: edgeBlock in FilterRow sizes
    // its buffers for five rows and a reach of two pixels a side.
    KIV_MEDIAN_WINDOW(3, 5)
    KIV_MEDIAN_WINDOW(5, 3)
    KIV_MEDIAN_WINDOW(5, 5)
#undef KIV_MEDIAN_WIDE
#undef KIV_MEDIAN_WINDOW
    return nullptr;
}

class MedianPass final : public BaseGenericXYPass {
public:
    // The base class gets no source world; the renderer reads its own source, as each row needs
    // its neighbours as well.
    MedianPass(Host* host, XGWorld& destination, MedianRenderer& renderer)
        : BaseGenericXYPass(host, nullptr, &destination), fRenderer(renderer) {
        // Rows may come in any order because FilterRow reads the source and writes just its own
        // output row. This relies on source and destination being separate frames, otherwise later
        // rows would read filtered pixels.
        SetRowsInAnyOrder();
    }
    void RenderRow(int32_t row, int32_t) override { fRenderer.FilterRow(row); }

private:
    MedianRenderer& fRenderer;
};

}  // namespace

MedianSettings MedianWindow(float horizontal, float vertical, bool lockVertical, float scaleX, float scaleY,
                            int32_t width, int32_t height) {
    // Turns slider sizes into an odd window in frame pixels. A horizontal size of 3 gives 7
    // pixels; at a scale of 0.5 that is 3.5, rounded to 4 and made 5, so the radius is 2.
    MedianSettings s;
    const int32_t h = int32_t(std::floor(horizontal + 0.5f));
    const int32_t v = int32_t(std::floor(vertical + 0.5f));
    const int32_t sizeX = 2 * h + 1;
    // When locked, the vertical slider is ignored before scaling. The two sides may still differ
    // afterwards if the scales or the frame limits do.
    const int32_t sizeY = lockVertical ? sizeX : 2 * v + 1;
    const int32_t w = int32_t(std::floor(float(sizeX) * scaleX + 0.5f));
    const int32_t hh = int32_t(std::floor(float(sizeY) * scaleY + 0.5f));
    // Setting the lowest bit makes the size odd, so that the window has a centre pixel. It comes
    // after the limit, so a frame 4 wide can get a window of 5, whose outer columns FilterRow
    // clamps. The outer maximum turns negative sizes into 1.
    s.windowWidth = std::max(1, std::min(width, w) | 1);
    s.windowHeight = std::max(1, std::min(height, hh) | 1);
    s.copyOnly = s.windowWidth == 1 && s.windowHeight == 1;
    s.radiusX = s.windowWidth / 2;
    s.radiusY = s.windowHeight / 2;
    // The product of two odd sides is odd, so the window has a true middle value; FilterRow takes
    // its alpha median from this count.
    s.area = s.windowWidth * s.windowHeight;
    return s;
}

MedianRenderer::MedianRenderer(Host* host, const XGWorld& source, XGWorld& destination,
                               const MedianSettings& settings, const ChannelProcessMap* map, int32_t bands)
    : HostDependent(host), fSource(source), fDestination(destination), fSettings(settings), fMap(map),
      fBands(bands) {}

MedianRenderer::~MedianRenderer() = default;

void MedianRenderer::Render() {
    // A 1 x 1 median is the pixel itself whatever channels are chosen, so a plain copy gives the
    // same result.
    if (fSettings.copyOnly) {
        kivcolor::CopyFrame(GetHost(), fSource, fDestination);
        return;
    }
    if (!fSource.HasPixels() || !fDestination.HasPixels()) return;
    MedianPass pass(GetHost(), fDestination, *this);
    GenericXYProcess process(GetHost(), nullptr, &fDestination, false, fBands);
    // Calls RenderRow, and through it FilterRow, for the rows of the destination.
    process.Process(&pass, kXYRows);
}

void MedianRenderer::FilterRow(int32_t y) {
    // Works on the area both frames share; output pixels outside it are not written.
    const int32_t width = std::min(fSource.GetWidth(), fDestination.GetWidth());
    const int32_t height = std::min(fSource.GetHeight(), fDestination.GetHeight());
    if (y < 0 || y >= height || width <= 0) return;
    const int32_t rx = fSettings.radiusX, ry = fSettings.radiusY;
    const int32_t rows = 2 * ry + 1;
    // The window's source rows (clamped) and, when biasing, its map rows.
    const Pixel* src[256];
    const int32_t* weights[256];
    std::vector<const Pixel*> srcMore;
    std::vector<const int32_t*> weightsMore;
    const Pixel** srcRows = src;
    const int32_t** mapRows = weights;
    // Up to 256 rows the pointer lists stay on the stack. A vertical radius of 128 gives 257 rows
    // and moves them to the heap.
    if (rows > 256) {
        srcMore.resize(size_t(rows));
        weightsMore.resize(size_t(rows));
        srcRows = srcMore.data();
        mapRows = weightsMore.data();
    }
    // An empty map counts as no map, because the clamps below need at least one row and one
    // column.
    const bool bias = fSettings.bias && fMap && fMap->GetHeight() > 0 && fMap->GetWidth() > 0;
    for (int32_t i = 0; i < rows; ++i) {
        // Repeats the edge rows: for y = 0 and a radius of 2 the rows are 0, 0, 0, 1, 2.
        const int32_t sy = std::clamp(y - ry + i, 0, height - 1);
        srcRows[i] = fSource.GetRow(sy).row;
        // The map may have fewer rows than the frame, so the row already clamped to the frame is
        // clamped again to the map.
        if (bias) mapRows[i] = fMap->GetRow(std::clamp(sy, 0, fMap->GetHeight() - 1));
    }
    const int32_t mapWidth = bias ? fMap->GetWidth() : 0;
    const int32_t minimum = fSettings.minimumBias;

    // Cleared when first used (histogramPixel builds them).
    Histogram colour[3], alpha;
    // The sum of the weights in each colour histogram. All three get the same weight for a pixel,
    // so one total serves them.
    int32_t total = 0;
    // Adds (sign 1) or removes (-1) source column x over the window rows.
    const auto column = [&](int32_t x, int32_t sign) {
        // Clamped the same way for adding and removing, so an edge column counted several times is
        // taken out just as often.
        const int32_t cx = std::clamp(x, 0, width - 1);
        const int32_t mx = bias ? std::min(cx, mapWidth - 1) : 0;
        for (int32_t i = 0; i < rows; ++i) {
            const Pixel p = srcRows[i][cx];
            // Alpha counts each pixel once, without weight, because its median is taken over the
            // number of pixels and not over total.
            alpha.Add(MedianBin(p.a), sign);
            // Weighting by alpha keeps the hidden colours of transparent pixels out of the result.
            int32_t w = p.a;
            if (bias) {
                const int32_t m = mapRows[i][mx];
                if (m == 0) w = minimum;
                else if (m != 1024) w = std::max(minimum, (int32_t(p.a) * m) >> 10);
            }
            if (w == 0) continue;
            // The sign is applied after the floor; earlier, the maximum would swallow the negative
            // weights and columns would not leave the histograms.
            w *= sign;
            colour[0].Add(MedianBin(p.r), w);
            colour[1].Add(MedianBin(p.g), w);
            colour[2].Add(MedianBin(p.b), w);
            total += w;
        }
    };
    const Pixel* centre = fSource.GetRow(y).row;
    Pixel* out = fDestination.GetRow(y).row;
    // The rank of the middle pixel: 5 for an area of 9.
    const int32_t alphaHalf = (fSettings.area + 1) / 2;
    const int32_t channels = fSettings.channels;
    // The channels the choice does not filter stay the source's.
    const auto restore = [channels](Pixel m, const Pixel& s) {
        // Pixel is filled in the order blue, green, red, alpha. Each case takes the filtered value
        // for the chosen channels and the source's for the others; the default keeps all four
        // filtered.
        switch (channels) {
        case kChannelsRGB: m.a = s.a; break;
        case kChannelsRed: m = Pixel{s.b, s.g, m.r, s.a}; break;
        case kChannelsGreen: m = Pixel{s.b, m.g, s.r, s.a}; break;
        case kChannelsBlue: m = Pixel{m.b, s.g, s.r, s.a}; break;
        case kChannelsAlpha: m = Pixel{s.b, s.g, s.r, m.a}; break;
        default: break;
        }
        return m;
    };
    // The histogram holds the columns x - rx .. x + rx - 1 for x = next;
    // after a stretch the networks took, it is built again.
    int32_t next = INT32_MIN;
    const auto histogramPixel = [&](int32_t x) {
        // A call for the pixel right after the last one reuses the histograms, at the cost of one
        // column in and one out. Other calls start over. For x = 10 and rx = 2, columns 8 to 11
        // are held, 12 is added, the medians are read over 8 to 12 and 8 is removed, which leaves
        // 9 to 12 for x = 11.
        if (next != x) {
            for (Histogram& h : colour) h.Clear();
            alpha.Clear();
            total = 0;
            for (int32_t c = x - rx; c < x + rx; ++c) column(c, 1);
        }
        column(x + rx, 1);
        const Pixel s = centre[x];
        const Channel a = MedianValue(alpha.Median(alphaHalf));
        // Colours fall back to the source pixel when no pixel in the window has weight. A median
        // of empty histograms would give bin 0 instead.
        Pixel m{s.b, s.g, s.r, a};
        if (total > 0) {
            // Rounded up so that the middle value is reached and not the one below. Nine opaque
            // pixels weigh 2295 and half is 1148; four pixels reach 1020 and five 1275, so the
            // fifth value wins, the same one a network finds.
            const int32_t half = (total + 1) / 2;
            m = Pixel{MedianValue(colour[2].Median(half)), MedianValue(colour[1].Median(half)),
                      MedianValue(colour[0].Median(half)), a};
        }
        out[x] = restore(m, s);
        // Must use the same column and weight rule as the addition, or the counts would drift
        // along the row.
        column(x - rx, -1);
        next = x + 1;
    };
    // Opaque windows inside the row: selection networks, several pixels a
    // block (never with the chooser's bias, whose weights differ).
    int32_t pixels = 0;
    // The network's byte lanes fit 8-bit pixels only, and it counts all pixels equally, so it
    // cannot stand in for a biased median.
    const NetworkRowFn network = !kIs16Bit && fSettings.networks && !bias
                                     ? FindNetworkRow(fSettings.windowWidth, rows, pixels)
                                     : nullptr;
    if (!network) {
        for (int32_t x = 0; x < width; ++x) histogramPixel(x);
        return;
    }
    // Blocks whose windows lie inside the row, from x = pixels on; the
    // pixels before and after them go through edge blocks over copies of
    // the window rows with the edge pixels repeated.
    const int32_t blocks = std::max(0, (width - rx - pixels) / pixels);
    uint8_t okStack[512];
    std::vector<uint8_t> okMore;
    uint8_t* ok = okStack;
    if (blocks > 512) {
        okMore.resize(size_t(blocks));
        ok = okMore.data();
    }
    // Settles a block after its network ran. A block that was not opaque is redone pixel by pixel
    // with the histogram; one that was written has all four channels filtered, so the unchosen
    // ones are put back from the source.
    const auto finish = [&](int32_t x0, int32_t count, bool written) {
        if (!written) {
            for (int32_t x = x0; x < x0 + count; ++x) histogramPixel(x);
        } else if (channels != kChannelsRGBA) {
            for (int32_t x = x0; x < x0 + count; ++x) out[x] = restore(out[x], centre[x]);
        }
    };
    const auto edgeBlock = [&](int32_t x0) {
        constexpr int32_t kMaxSpan = 8 + 4;  // the widest block and window
        Pixel copies[5][kMaxSpan];
        const Pixel* copyRows[5];
        // The output pixels plus the window's reach on both sides, at most 8 + 4, which is why the
        // buffers are 12 wide.
        const int32_t span = pixels + 2 * rx;
        for (int32_t i = 0; i < rows; ++i) {
            // Column k of the copy stands for source column x0 - rx + k, so in the copy the block
            // itself starts at rx.
            for (int32_t k = 0; k < span; ++k) copies[i][k] = srcRows[i][std::clamp(x0 - rx + k, 0, width - 1)];
            copyRows[i] = copies[i];
        }
        Pixel result[kMaxSpan];
        uint8_t written = 0;
        network(copyRows, rx, 1, result, &written);
        // The last block may reach past the right edge; its surplus pixels are computed from
        // repeated columns and dropped here.
        const int32_t count = std::min(pixels, width - x0);
        if (written) std::copy(result + rx, result + rx + count, out + x0);
        finish(x0, count, written != 0);
    };
    edgeBlock(0);
    // Writes opaque blocks straight into the output and records in ok which ones they were; the
    // loop after it must follow, because it fills the blocks left out.
    if (blocks > 0) network(srcRows, pixels, blocks, out, ok);
    for (int32_t b = 0; b < blocks; ++b) finish(pixels + b * pixels, pixels, ok[b] != 0);
    // Fewer than pixels + rx pixels are left, so this takes at most two edge blocks. In the
    // example of width 100 one block at 96 writes 4 pixels. A row no wider than one block is
    // finished by edgeBlock(0) and skips this loop.
    for (int32_t x = pixels + blocks * pixels; x < width; x += pixels) edgeBlock(x);
}

}  // namespace kivmedian
KIV_END_DEPTH
