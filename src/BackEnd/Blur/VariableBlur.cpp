#include "BackEnd/Blur/VariableBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <sys/mman.h>

#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include "BackEnd/Blur/BlurKernels.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/XGWorld.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

namespace {

constexpr int32_t kMemFull = -108;
// Budget of 255 * maxRx * maxRy; beyond it both radii shrink.
constexpr double kRadiusBudget = 4166118276.15;
// Whole radii beyond this are taken as this (the tables would not fit).
constexpr int32_t kMaxWholeRadius = 65535;

inline Channel Rounded(double v) {
    const double t = v + 0.5;
    if (!(t > 0.0)) return 0;
    if (t >= double(kWhite)) return Channel(kWhite);
    return Channel(int32_t(t));
}

// A frame's tables take tens of megabytes, written once per pass: in large
// pages the first writes fault a few dozen times instead of tens of
// thousands, which cost more than the sums themselves.
template <class T>
T* AllocateTable(size_t entries) {
    constexpr size_t kLargePage = size_t(2) << 20;
    if (entries > (SIZE_MAX - kLargePage) / sizeof(T)) return nullptr;
    const size_t bytes = std::max<size_t>(entries, 1) * sizeof(T);
    if (bytes < kLargePage) return static_cast<T*>(std::malloc(bytes));
    const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* p = std::aligned_alloc(kLargePage, rounded);
    if (p) (void)::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without large pages it works as before
    return static_cast<T*>(p);
}

// The rounded quotient of a whole packed sum by the query's weight, as the
// double tables' Rounded(sum / area) gives it.
inline int32_t RoundedWord(uint32_t sum, double area) { return Rounded(double(sum) / area); }

// The packed box sum of (2u + 1) x (2v + 1) around table position (Y, X).
inline void PackedBox(const VariablePWBlur::PackedView& view, int32_t X, int32_t Y, int32_t u, int32_t v,
                      uint32_t sum[4]) {
    const uint32_t* hi = view.table + view.RowOffset(Y + v);
    const uint32_t* lo = view.table + view.RowOffset(Y - v - 1);
    const size_t right = 4 * size_t(X + u), left = 4 * size_t(X - u - 1);
    for (int k = 0; k < 4; ++k) sum[k] = hi[right + k] - hi[left + k] - lo[right + k] + lo[left + k];
}

// The packed tent sum (second difference over +-l, +-m) around (f, e).
inline void PackedTent(const VariablePWBlur::PackedView& view, int32_t e, int32_t f, int32_t l, int32_t m,
                       uint32_t sum[4]) {
    const uint32_t* rows[3] = {view.table + view.RowOffset(f - m), view.table + view.RowOffset(f),
                               view.table + view.RowOffset(f + m)};
    const size_t cols[3] = {4 * size_t(e - l), 4 * size_t(e), 4 * size_t(e + l)};
    const uint32_t w[3] = {1u, uint32_t(-2), 1u};
    for (int k = 0; k < 4; ++k) {
        uint32_t s = 0;
        for (int b = 0; b < 3; ++b)
            for (int a = 0; a < 3; ++a) s += w[a] * w[b] * rows[b][cols[a] + k];
        sum[k] = s;
    }
}

// The rounded averages (b, g, r, a) of one query on packed tables.
inline void PackedQuery(const VariablePWBlur::PackedView& v, int32_t x, int32_t y, int32_t rx, int32_t ry,
                        int32_t out[4]) {
    x = std::clamp(x, 0, std::max(v.width - 1, 0));
    y = std::clamp(y, 0, std::max(v.height - 1, 0));
    uint32_t sum[4];
    double area;
    if (v.triangle) {
        const int32_t l = std::clamp(rx + 1, 1, v.padX - 1), m = std::clamp(ry + 1, 1, v.padY - 1);
        PackedTent(v, x + v.padX - 1 - v.colBase, y + v.padY - 1, l, m, sum);
        area = double(l) * double(l) * double(m) * double(m);
    } else {
        const int32_t u = std::clamp(rx, 0, v.padX - 1), w = std::clamp(ry, 0, v.padY - 1);
        PackedBox(v, x + v.padX - v.colBase, y + v.padY, u, w, sum);
        area = double(2 * u + 1) * double(2 * w + 1);
    }
    for (int k = 0; k < 4; ++k) out[k] = RoundedWord(sum[k], area);
}

// Sample's interpolation between the whole radii, before the division by
// the alpha: four words (b, g, r, a).
inline void PackedLerped(const VariablePWBlur::PackedView& v, int32_t x, int32_t y, int32_t rx16, int32_t ry16,
                         int32_t out[4]) {
    const int64_t d = std::min<int64_t>(2 * v.limitX, std::max(rx16, 0));
    const int64_t e = std::min<int64_t>(2 * v.limitY, std::max(ry16, 0));
    int32_t a[4], b[4];
    PackedQuery(v, x, y, int32_t(d >> 16), int32_t(e >> 16), a);
    PackedQuery(v, x, y, int32_t(d >> 16) + 1, int32_t(e >> 16) + 1, b);
    const int64_t t = ((d & 0xFFFF) + (e & 0xFFFF)) >> 1;
    for (int k = 0; k < 4; ++k) out[k] = int32_t(a[k] + ((t * (b[k] - a[k])) >> 16));
}

// The straight pixel of Sample from its lerped premultiplied words.
inline Pixel FinishSample(const int32_t* w) {
    const int32_t h = w[3];
    if (h <= 0) return Pixel{0, 0, 0, 0};
    return Pixel{blur::DivideBack(w[0], h), blur::DivideBack(w[1], h), blur::DivideBack(w[2], h), Channel(h)};
}

// The row steps of the packed build, four words (b, g, r, a) a position,
// all sums modulo 2^32.  PackedRun: out[j] = run (+ above[j]) for a run
// of n positions that all add the same four words; PackedPrefix:
// out[j] = row[0] + ... + row[j] (+ above[j]), out may be row; PackedAdd:
// row[j] += add[j].
#if defined(__SSE4_1__)
inline __m128i LoadWords(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreWords(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The premultiplied channels of p as four words, as blur::Premultiplied.
inline __m128i PremultipliedWords(const Pixel& p) {
    __m128i x;
    if constexpr (kIs16Bit) {
        x = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p)));
        const __m128i t = _mm_add_epi32(_mm_mullo_epi32(x, _mm_shuffle_epi32(x, 0xFF)), _mm_set1_epi32(0x4000));
        return _mm_blend_epi16(_mm_srli_epi32(t, 15), x, 0xC0);
    } else {
        uint32_t bits;
        std::memcpy(&bits, &p, sizeof bits);
        x = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int32_t(bits)));
        const __m128i t = _mm_add_epi32(_mm_mullo_epi32(x, _mm_shuffle_epi32(x, 0xFF)), _mm_set1_epi32(128));
        return _mm_blend_epi16(_mm_srli_epi32(_mm_add_epi32(_mm_srli_epi32(t, 8), t), 8), x, 0xC0);
    }
}

inline __m128i ToWords(const uint32_t (&w)[4]) { return LoadWords(w); }
inline void FromWords(__m128i v, uint32_t (&w)[4]) { StoreWords(w, v); }

inline void PackedRun(uint32_t* out, const uint32_t* above, int32_t n, const Pixel& value, uint32_t (&running)[4]) {
    const __m128i v = PremultipliedWords(value);
    __m128i run = ToWords(running);
    if (above) {
        for (int32_t j = 0; j < n; ++j) {
            run = _mm_add_epi32(run, v);
            StoreWords(out + 4 * size_t(j), _mm_add_epi32(run, LoadWords(above + 4 * size_t(j))));
        }
    } else {
        for (int32_t j = 0; j < n; ++j) {
            run = _mm_add_epi32(run, v);
            StoreWords(out + 4 * size_t(j), run);
        }
    }
    FromWords(run, running);
}

inline void PackedSourceRun(uint32_t* out, const uint32_t* above, const Pixel* src, int32_t n, uint32_t (&running)[4]) {
    __m128i run = ToWords(running);
    for (int32_t j = 0; j < n; ++j) {
        run = _mm_add_epi32(run, PremultipliedWords(src[j]));
        const __m128i e = above ? _mm_add_epi32(run, LoadWords(above + 4 * size_t(j))) : run;
        StoreWords(out + 4 * size_t(j), e);
    }
    FromWords(run, running);
}

inline void PackedPrefix(uint32_t* out, const uint32_t* row, const uint32_t* above, int32_t n) {
    __m128i run = _mm_setzero_si128();
    for (int32_t j = 0; j < n; ++j) {
        run = _mm_add_epi32(run, LoadWords(row + 4 * size_t(j)));
        StoreWords(out + 4 * size_t(j), above ? _mm_add_epi32(run, LoadWords(above + 4 * size_t(j))) : run);
    }
}

inline void PackedAdd(uint32_t* row, const uint32_t* add, int32_t n) {
    for (int32_t j = 0; j < n; ++j)
        StoreWords(row + 4 * size_t(j), _mm_add_epi32(LoadWords(row + 4 * size_t(j)), LoadWords(add + 4 * size_t(j))));
}
#else
inline void PackedRun(uint32_t* out, const uint32_t* above, int32_t n, const Pixel& value, uint32_t (&running)[4]) {
    const Pixel p = blur::Premultiplied(value);
    const uint32_t v[4] = {uint32_t(p.b), uint32_t(p.g), uint32_t(p.r), uint32_t(p.a)};
    for (int32_t j = 0; j < n; ++j)
        for (int c = 0; c < 4; ++c) {
            running[c] += v[c];
            out[4 * size_t(j) + size_t(c)] = running[c] + (above ? above[4 * size_t(j) + size_t(c)] : 0u);
        }
}

inline void PackedSourceRun(uint32_t* out, const uint32_t* above, const Pixel* src, int32_t n, uint32_t (&running)[4]) {
    for (int32_t j = 0; j < n; ++j) {
        const Pixel p = blur::Premultiplied(src[j]);
        const uint32_t v[4] = {uint32_t(p.b), uint32_t(p.g), uint32_t(p.r), uint32_t(p.a)};
        for (int c = 0; c < 4; ++c) {
            running[c] += v[c];
            out[4 * size_t(j) + size_t(c)] = running[c] + (above ? above[4 * size_t(j) + size_t(c)] : 0u);
        }
    }
}

inline void PackedPrefix(uint32_t* out, const uint32_t* row, const uint32_t* above, int32_t n) {
    uint32_t run[4] = {0, 0, 0, 0};
    for (int32_t j = 0; j < n; ++j)
        for (int c = 0; c < 4; ++c) {
            run[c] += row[4 * size_t(j) + size_t(c)];
            out[4 * size_t(j) + size_t(c)] = run[c] + (above ? above[4 * size_t(j) + size_t(c)] : 0u);
        }
}

inline void PackedAdd(uint32_t* row, const uint32_t* add, int32_t n) {
    for (size_t k = 0; k < 4 * size_t(n); ++k) row[k] += add[k];
}
#endif

constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo53 = 9007199254740992.0;

// Asks for the lines of p + from .. p + bytes - 1 and for its last byte.
[[gnu::always_inline]] inline void AskForBytes(const char* p, size_t from, size_t bytes) {
    for (size_t at = from; at < bytes; at += 64) __builtin_prefetch(p + at);
    if (bytes > 0) __builtin_prefetch(p + bytes - 1);
}

}  // namespace

void VariablePWBlur::TableFree::operator()(double* p) const { std::free(p); }
void VariablePWBlur::PackedFree::operator()(uint32_t* p) const {
    blur::GiveBlurMemory(std::unique_ptr<uint8_t[]>(reinterpret_cast<uint8_t*>(p)), bytes);
}

VariablePWBlur::VariablePWBlur(ProgressCounter* progress, const XGWorld& source, int32_t maxRx, int32_t maxRy,
                               bool transparentOutside)
    : fSampler(source, 0),
      fWidth(source.HasPixels() ? source.GetWidth() : 0),
      fHeight(source.HasPixels() ? source.GetHeight() : 0),
      fProgress(progress),
      fTransparentOutside(transparentOutside) {
    int32_t mx = std::clamp(maxRx, 0, kMaxWholeRadius);
    int32_t my = std::clamp(maxRy, 0, kMaxWholeRadius);
    const double product = 255.0 * double(mx) * double(my);
    if (product > kRadiusBudget) {
        const double k = std::sqrt(kRadiusBudget / product);
        mx = int32_t(double(mx) * k);
        my = int32_t(double(my) * k);
    }
    fPadX = mx + 1;
    fPadY = my + 1;
    fTableWidth = fWidth + 2 * fPadX;
    fTableHeight = fHeight + 2 * fPadY;
    fLimitX = (int64_t(fPadX) * 65536) / 2;
    fLimitY = (int64_t(fPadY) * 65536) / 2;
}

// Packed when the largest sum a query reads is below 2^32 (so the modular
// difference is the sum itself) and the double tables would be exact (so
// both forms give the same bytes): the double tables' entries are whole
// numbers, and every partial sum of a build or a query, at most 4 (box) or
// 16 (tent) times the largest entry, stays below 2^53.
void VariablePWBlur::AllocateTables(bool triangle, Tables form) {
    fTriangle = triangle;
    const double white = double(kWhite);
    const double lx = double(fPadX - 1), ly = double(fPadY - 1);
    const double largestSum = triangle ? white * lx * lx * ly * ly : white * (2.0 * lx + 1.0) * (2.0 * ly + 1.0);
    const double tw = double(fTableWidth), th = double(fTableHeight);
    const double largestEntry = triangle ? white * (tw * (tw + 1.0) * 0.5) * (th * (th + 1.0) * 0.5) : white * tw * th;
    const bool packed = form == Tables::kFastest && largestSum < kTwo32 && (triangle ? 16.0 : 4.0) * largestEntry <= kTwo53;
    const size_t entries = size_t(fTableWidth) * size_t(fTableHeight);
    if (packed) {
        // The tables themselves come with Build (a pass may take windows
        // instead).
        if (entries > SIZE_MAX / (4 * sizeof(uint32_t))) throw int32_t(kMemFull);
        fPackedForm = true;
        fPackedRow = &PackedRowPortable;
        fPackedRows = &PackedRowsPortable;
#if KIV_HAVE_AVX2_PATH
        const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
        if (kivsimd::UsesAVX2(path)) {
            fSourceRun = &PackedSourceRunAVX2;
            fPrefix = &PackedPrefixAVX2;
        }
        if (path >= kivsimd::KernelPath::kAVX512) {
            fPackedRow = &PackedRowAVX512;
            fPackedRows = &PackedRowsAVX512;
            fFinishRow = &FinishRowAVX512;
        } else if (kivsimd::UsesAVX2(path)) {
            fPackedRow = &PackedRowAVX2;
            fPackedRows = &PackedRowsAVX2;
            fFinishRow = &FinishRowAVX2;
        }
#endif
        return;
    }
    for (auto& table : fTables) {
        table.reset(AllocateTable<double>(entries));
        if (!table) throw int32_t(kMemFull);
    }
}

// From the blurs' memory cache: the next frame of the same size finds its
// pages mapped, where fresh tables fault every page in.
VariablePWBlur::PackedWords VariablePWBlur::TakePackedWords(size_t words) {
    if (words > SIZE_MAX / sizeof(uint32_t)) throw int32_t(kMemFull);
    const size_t bytes = words * sizeof(uint32_t);
    std::unique_ptr<uint8_t[]> memory = blur::TakeBlurMemory(bytes);
    if (!memory) throw int32_t(kMemFull);
    return PackedWords(reinterpret_cast<uint32_t*>(memory.release()), PackedFree(bytes));
}

VariablePWBlur::PackedView VariablePWBlur::View() const {
    return PackedView{fPacked.get(), fWidth,  fHeight, fPadX,    fPadY,
                      fTableWidth,   fLimitX, fLimitY, fTriangle};
}

// The table values of row i, as TableSource gives them, from one source row
// (the margins hold the edge pixel, or clear): add(j, value) left to right.
template <class Add>
void VariablePWBlur::TableRowValues(int32_t i, const Add& add) const {
    const int32_t y = i - fPadY;
    const bool inside = y >= 0 && y < fHeight;
    if (fWidth <= 0 || fHeight <= 0 || (fTransparentOutside && !inside)) {
        for (int32_t j = 0; j < fTableWidth; ++j) add(j, Pixel{0, 0, 0, 0});
        return;
    }
    const Pixel* src = fSampler.Row(std::clamp(y, 0, fHeight - 1));
    const Pixel left = fTransparentOutside ? Pixel{0, 0, 0, 0} : blur::Premultiplied(src[0]);
    const Pixel right = fTransparentOutside ? Pixel{0, 0, 0, 0} : blur::Premultiplied(src[fWidth - 1]);
    int32_t j = 0;
    for (; j < fPadX; ++j) add(j, left);
    for (int32_t x = 0; x < fWidth; ++x, ++j) add(j, blur::Premultiplied(src[x]));
    for (; j < fTableWidth; ++j) add(j, right);
}

// The table values of row i as TableRowValues gives them: the margins hold
// the edge pixel (or clear), rows outside the source the nearest row (or
// clear).
void VariablePWBlur::PackedTableRow(int32_t i, uint32_t* row, const uint32_t* above) const {
    PackedTableRow(i, row, above, 0, fTableWidth);
}

void VariablePWBlur::PackedTableRow(int32_t i, uint32_t* row, const uint32_t* above, int32_t c0, int32_t c1,
                                    int32_t aheadRows, const char* more, size_t moreBytes) const {
    // The bytes of more not asked for along the row, at its end.
    const auto rest = [&](size_t from) { AskForBytes(more, from, moreBytes); };
    uint32_t run[4] = {0, 0, 0, 0};
    const int32_t y = i - fPadY;
    const bool inside = y >= 0 && y < fHeight;
    const Pixel clear{0, 0, 0, 0};
    if (fWidth <= 0 || fHeight <= 0 || (fTransparentOutside && !inside)) {
        PackedRun(row, above, c1 - c0, clear, run);
        rest(0);
        return;
    }
    const Pixel* src = fSampler.Row(std::clamp(y, 0, fHeight - 1));
    // The left margin, the source's columns, the right margin, each as far
    // as it lies in c0 .. c1 - 1.
    const int32_t a = std::clamp(fPadX, c0, c1), b = std::clamp(fPadX + fWidth, c0, c1);
    // (An edge pixel is read only where its margin lies in the columns: a
    // window of columns away from an edge would wait for its line for
    // nothing, row after row.)
    const auto at = [c0](int32_t j) { return 4 * size_t(j - c0); };
    if (a > c0) PackedRun(row, above, a - c0, fTransparentOutside ? clear : src[0], run);
    const int32_t next = y + 1;  // the source row of table row i + 1
    const int32_t aheadEnd = std::min(next + aheadRows, fHeight);  // the rows asked for: next .. aheadEnd - 1
    if (b > a && next >= 0 && next < aheadEnd) {
        // Pieces of 64 pixels (four lines of each next row); the sums go on
        // from piece to piece, the same words as in one call.
        constexpr int32_t kPiece = 64;
        const auto ahead = [&](int32_t r) { return reinterpret_cast<const char*>(fSampler.Row(r) + (a - fPadX)); };
        // more's share: its first lines (at 64-byte steps from its start)
        // up to the share of the row done.
        size_t moreAt = 0;
        const double moreEach = double(moreBytes) / double(b - a);
        for (int32_t p = a; p < b; p += kPiece) {
            const int32_t e = std::min(b, p + kPiece);
            fSourceRun(row + at(p), above ? above + at(p) : nullptr, src + (p - fPadX), e - p, run);
            for (int32_t r = next; r < aheadEnd; ++r) {
                const char* from = ahead(r) + size_t(p - a) * sizeof(Pixel);
                const char* to = ahead(r) + size_t(e - a) * sizeof(Pixel);
                for (; from < to; from += 64) __builtin_prefetch(from);
            }
            const size_t moreTo = e == b ? moreBytes : size_t(moreEach * double(e - a));
            for (; moreAt < moreTo; moreAt += 64) __builtin_prefetch(more + moreAt);
        }
        for (int32_t r = next; r < aheadEnd; ++r) __builtin_prefetch(ahead(r) + size_t(b - a) * sizeof(Pixel) - 1);
        rest(moreAt);
    } else {
        if (b > a) fSourceRun(row + at(a), above ? above + at(a) : nullptr, src + (a - fPadX), b - a, run);
        rest(0);
    }
    if (c1 > b)
        PackedRun(row + at(b), above ? above + at(b) : nullptr, c1 - b, fTransparentOutside ? clear : src[fWidth - 1],
                  run);
}

// Sums modulo 2^32 are exact in any order.  One integration: in bands of
// rows on the host's pool, each row is summed along itself and, below a
// band's first row, the row above is added at once (the row is still in
// the cache, where a pass of its own read the whole table again); then each
// band but the first adds the last rows of the bands above it, which one
// thread works out band after band.  On one band that second pass is
// empty.  The tent integrates the result once more the same way.
void VariablePWBlur::BuildPacked(bool triangle) {
    if (!fPacked) fPacked = TakePackedWords(4 * size_t(fTableWidth) * size_t(fTableHeight));
    uint32_t* t = fPacked.get();
    const size_t rowWords = 4 * size_t(fTableWidth);
    const int32_t steps = triangle ? 4 : 2;
    // The band bookkeeping, its memory failing as the tables' does.
    std::vector<uint8_t> starts;
    std::vector<int32_t> bandStarts;
    std::vector<uint32_t> carries;
    try {
        starts.resize(size_t(fTableHeight));
        bandStarts.reserve(size_t(fTableHeight));
    } catch (const std::bad_alloc&) {
        throw int32_t(kMemFull);
    }
    // sumRow(i, row, above): row i's sums along itself, plus the row above
    // where above is not null.
    const auto integrate = [&](const auto& sumRow) {
        std::fill(starts.begin(), starts.end(), uint8_t(0));
        ForEachRowBand(fHost, fTableHeight, [&](int32_t top, int32_t bottom) {
            starts[size_t(top)] = 1;  // each band its own entry
            for (int32_t i = top; i < bottom; ++i) {
                uint32_t* row = t + size_t(i) * rowWords;
                sumRow(i, row, i == top ? nullptr : row - rowWords);
            }
        });
        bandStarts.clear();
        for (int32_t i = 1; i < fTableHeight; ++i)
            if (starts[size_t(i)]) bandStarts.push_back(i);
        if (bandStarts.empty()) return;
        // carries[b]: the sum of the last rows of the bands above band b + 1.
        try {
            carries.resize(bandStarts.size() * rowWords);
        } catch (const std::bad_alloc&) {
            throw int32_t(kMemFull);
        }
        for (size_t b = 0; b < bandStarts.size(); ++b) {
            const uint32_t* last = t + size_t(bandStarts[b] - 1) * rowWords;
            uint32_t* carry = carries.data() + b * rowWords;
            std::copy(last, last + rowWords, carry);
            if (b > 0) PackedAdd(carry, carry - rowWords, fTableWidth);
        }
        const int32_t first = bandStarts[0];
        ForEachRowBand(fHost, fTableHeight - first, [&](int32_t top, int32_t bottom) {
            for (int32_t i = top + first; i < bottom + first; ++i) {
                const size_t b = size_t(std::upper_bound(bandStarts.begin(), bandStarts.end(), i) - bandStarts.begin()) - 1;
                PackedAdd(t + size_t(i) * rowWords, carries.data() + b * rowWords, fTableWidth);
            }
        });
    };
    if (fProgress) fProgress->Step(0, steps);
    integrate([&](int32_t i, uint32_t* row, const uint32_t* above) { PackedTableRow(i, row, above); });
    if (fProgress) fProgress->Step(1, steps);
    if (!triangle) return;
    if (fProgress) fProgress->Step(2, steps);
    integrate([&](int32_t, uint32_t* row, const uint32_t* above) { fPrefix(row, row, above, fTableWidth); });
    if (fProgress) fProgress->Step(3, steps);
}

void VariablePWBlur::PackedRowPortable(const PackedView& view, int32_t y, const int32_t* xs, const int32_t* rx16,
                                       const int32_t* ry16, int32_t n, int32_t* lerped) {
    for (int32_t k = 0; k < n; ++k) PackedLerped(view, xs[k], y, rx16[k], ry16[k], lerped + 4 * size_t(k));
}

void VariablePWBlur::PackedRowsPortable(const PackedView& view, int32_t y, int32_t rows, const int32_t* xs,
                                        const int32_t* rx16, const int32_t* ry16, int32_t n, int32_t* const* lerped) {
    for (int32_t r = 0; r < rows; ++r) PackedRowPortable(view, y + r, xs, rx16, ry16, n, lerped[r]);
}

void VariablePWBlur::PackedSourceRunPortable(uint32_t* out, const uint32_t* above, const Pixel* src, int32_t n,
                                             uint32_t (&running)[4]) {
    PackedSourceRun(out, above, src, n, running);
}

void VariablePWBlur::PackedPrefixPortable(uint32_t* out, const uint32_t* row, const uint32_t* above, int32_t n) {
    PackedPrefix(out, row, above, n);
}

#if !KIV_HAVE_AVX2_PATH
void VariablePWBlur::PackedSourceRunAVX2(uint32_t* out, const uint32_t* above, const Pixel* src, int32_t n,
                                         uint32_t (&running)[4]) {
    PackedSourceRun(out, above, src, n, running);
}
void VariablePWBlur::PackedPrefixAVX2(uint32_t* out, const uint32_t* row, const uint32_t* above, int32_t n) {
    PackedPrefix(out, row, above, n);
}
void VariablePWBlur::PackedRowAVX2(const PackedView& view, int32_t y, const int32_t* xs, const int32_t* rx16,
                                   const int32_t* ry16, int32_t n, int32_t* lerped) {
    PackedRowPortable(view, y, xs, rx16, ry16, n, lerped);
}
void VariablePWBlur::PackedRowAVX512(const PackedView& view, int32_t y, const int32_t* xs, const int32_t* rx16,
                                     const int32_t* ry16, int32_t n, int32_t* lerped) {
    PackedRowPortable(view, y, xs, rx16, ry16, n, lerped);
}
void VariablePWBlur::PackedRowsAVX2(const PackedView& view, int32_t y, int32_t rows, const int32_t* xs,
                                    const int32_t* rx16, const int32_t* ry16, int32_t n, int32_t* const* lerped) {
    PackedRowsPortable(view, y, rows, xs, rx16, ry16, n, lerped);
}
void VariablePWBlur::PackedRowsAVX512(const PackedView& view, int32_t y, int32_t rows, const int32_t* xs,
                                      const int32_t* rx16, const int32_t* ry16, int32_t n, int32_t* const* lerped) {
    PackedRowsPortable(view, y, rows, xs, rx16, ry16, n, lerped);
}
int32_t VariablePWBlur::FinishRowAVX2(const int32_t*, int32_t, Pixel*) { return 0; }
int32_t VariablePWBlur::FinishRowAVX512(const int32_t*, int32_t, Pixel*) { return 0; }
#endif

void VariablePWBlur::SampleRow(Pixel* out, int32_t y, const int32_t* xs, const int32_t* rx16, const int32_t* ry16,
                               int32_t n) const {
    if (!fPackedForm) {
        for (int32_t k = 0; k < n; ++k) Sample(out[k], xs[k], y, rx16[k], ry16[k]);
        return;
    }
    PackedSampleRow(View(), out, y, xs, rx16, ry16, n);
}

void VariablePWBlur::PackedSampleRow(const PackedView& view, Pixel* out, int32_t y, const int32_t* xs,
                                     const int32_t* rx16, const int32_t* ry16, int32_t n) const {
    PackedSampleRows(view, &out, y, 1, xs, rx16, ry16, n);
}

void VariablePWBlur::PackedSampleRows(const PackedView& view, Pixel* const* outs, int32_t y, int32_t rows,
                                      const int32_t* xs, const int32_t* rx16, const int32_t* ry16, int32_t n) const {
    // Four plan chunks a call of the row form (as PackedSampleRow's), whose
    // runs go on from one chunk into the next.
    constexpr int32_t kChunk = 4 * kPlanPixels, kMostRows = 4;
    if (rows > kMostRows) {
        PackedView part = view;
        for (int32_t r = 0; r < rows; r += kMostRows) {
            PackedSampleRows(part, outs + r, y + r, std::min(kMostRows, rows - r), xs, rx16, ry16, n);
            part.reusePlan = part.plan != nullptr;
        }
        return;
    }
    alignas(32) int32_t lerped[kMostRows][4 * kChunk];
    int32_t* const lerpedRows[kMostRows] = {lerped[0], lerped[1], lerped[2], lerped[3]};
    PackedView chunk = view;
    for (int32_t k = 0; k < n; k += kChunk) {
        const int32_t m = std::min(kChunk, n - k);
        fPackedRows(chunk, y, rows, xs + k, rx16 + k, ry16 + k, m, lerpedRows);
        for (int32_t r = 0; r < rows; ++r) {
            Pixel* out = outs[r] + k;
            const int32_t done = fFinishRow ? fFinishRow(lerpedRows[r], m, out) : 0;
            for (int32_t q = done; q < m; ++q) out[q] = FinishSample(lerpedRows[r] + 4 * q);
        }
        if (chunk.plan) chunk.plan += (m + kPlanPixels - 1) / kPlanPixels;
    }
}

// A window holds the rows of one row's queries: box rows y .. y + 2 padY - 1
// of the tables, tent rows y .. y + 2 padY - 2 (y limited to the source);
// the tent also keeps its first integration of the last row.
VariablePWBlur::RowWindow::RowWindow(const VariablePWBlur& blur, uint32_t* ring, uint32_t* running, bool plans,
                                     int32_t rows)
    : fBlur(&blur), fQueryRows(std::max(2 * blur.fPadY, 1)), fRows(rows), fCols(blur.fTableWidth), fRing(ring),
      fRunning(running) {
    // A row's calls sample stretches of at least kPlanPixels pixels on
    // average (or one call), each starting a chunk of its own: twice the
    // chunks of a whole row, and two more.
    if (plans) fPlans.resize(2 * size_t((blur.fWidth + kPlanPixels - 1) / kPlanPixels) + 2);
    // Box weights (2u + 1)(2w + 1) with u, w below the margins; past
    // kLargestExactArea the single-float quotient misses steps anyway.  At
    // 16 bits the steps are too many to check for each weight.
    if (!blur.fTriangle && !kIs16Bit) {
        const int64_t largest = int64_t(2 * blur.fPadX - 1) * int64_t(2 * blur.fPadY - 1);
        fExact.assign(size_t(std::min<int64_t>(largest, kLargestExactArea) + 1), 0);
    }
}

bool VariablePWBlur::RoundsWithoutCorrection(int32_t area) {
    if (area <= 0) return false;
    const float inverse = 1.0f / float(area);
    const auto quotient = [inverse](int64_t sum) { return int64_t(float(sum) * inverse + 0.5f); };
    if (quotient(0) != 0) return false;
    for (int64_t k = 1; k <= kWhite; ++k) {
        const int64_t step = ((2 * k - 1) * int64_t(area) + 1) / 2;  // the first sum whose average rounds to k
        if (quotient(step - 1) != k - 1 || quotient(step) != k) return false;
    }
    return quotient(int64_t(kWhite) * area) == kWhite;
}

// A pixel x reads table columns x .. x + 2 padX - 1 (box; the tent one
// fewer).
void VariablePWBlur::RowWindow::SetColumns(int32_t first, int32_t end) {
    const VariablePWBlur& b = *fBlur;
    const int32_t last = std::max(b.fWidth - 1, 0);
    const int32_t x0 = std::clamp(first, 0, last), x1 = std::clamp(end, x0 + 1, last + 1);
    fCol0 = x0;
    fCols = std::min(x1 + 2 * b.fPadX - 1, b.fTableWidth) - x0;
    fBase = fNext = 0;
    StopPlans();
}

void VariablePWBlur::RowWindow::StartRow(bool samePixels) {
    fPlanReuse = samePixels && fPlanning;
    fPlanning = true;
    fPlanNext = 0;
}

VariablePWBlur::RowWindows::RowWindows(const VariablePWBlur& blur, int32_t count, bool plans, int32_t rowsAtOnce)
    : fBlur(blur), fPlans(plans),
      fRowsHeld(std::max(2 * blur.fPadY, 1) + std::clamp(rowsAtOnce, 1, std::max(blur.fHeight, 1)) - 1) {
    const size_t rowWords = 4 * size_t(blur.fTableWidth);
    const size_t rows = size_t(fRowsHeld) + (blur.fTriangle ? 1 : 0);
    if (rows > SIZE_MAX / 4 / std::max<size_t>(rowWords, 1) / size_t(std::max(count, 1))) throw int32_t(kMemFull);
    fWordsEach = rows * rowWords;
    count = std::max(count, 1);
    fBlock = TakePackedWords(fWordsEach * size_t(count));
    try {
        fWindows.reserve(size_t(count));
        fTaken = std::make_unique<std::atomic<bool>[]>(size_t(count));
        for (int32_t k = 0; k < count; ++k) {
            uint32_t* ring = fBlock.get() + size_t(k) * fWordsEach;
            fWindows.push_back(
                RowWindow(blur, ring, blur.fTriangle ? ring + (rows - 1) * rowWords : nullptr, plans, fRowsHeld));
            fTaken[size_t(k)].store(false, std::memory_order_relaxed);
        }
    } catch (const std::bad_alloc&) {
        throw int32_t(kMemFull);
    }
}

VariablePWBlur::RowWindows::~RowWindows() = default;

VariablePWBlur::RowWindows::Lease::Lease(RowWindows& windows) : fWindows(windows) {
    for (size_t k = 0; k < windows.fWindows.size(); ++k)
        if (!windows.fTaken[k].exchange(true, std::memory_order_acquire)) {
            fIndex = int32_t(k);
            fWindow = &windows.fWindows[k];
            break;
        }
    if (!fWindow) {
        fOwn = TakePackedWords(windows.fWordsEach);
        const size_t rowWords = 4 * size_t(windows.fBlur.fTableWidth);
        uint32_t* running = windows.fBlur.fTriangle ? fOwn.get() + windows.fWordsEach - rowWords : nullptr;
        try {
            fOwnWindow.reset(new RowWindow(windows.fBlur, fOwn.get(), running, windows.fPlans, windows.fRowsHeld));
        } catch (const std::bad_alloc&) {
            throw int32_t(kMemFull);
        }
        fWindow = fOwnWindow.get();
    }
    fWindow->fBase = fWindow->fNext = 0;  // nothing held
    fWindow->fCol0 = 0;
    fWindow->fCols = windows.fBlur.fTableWidth;
    fWindow->StopPlans();
}

VariablePWBlur::RowWindows::Lease::~Lease() {
    if (fIndex >= 0) fWindows.fTaken[size_t(fIndex)].store(false, std::memory_order_release);
}

void VariablePWBlur::RowWindow::SampleRow(Pixel* out, int32_t y, const int32_t* xs, const int32_t* rx16,
                                          const int32_t* ry16, int32_t n) {
    fBlur->PackedSampleRow(Prepare(y, 1, n), out, y, xs, rx16, ry16, n);
}

void VariablePWBlur::RowWindow::SampleRows(Pixel* const* outs, int32_t y, int32_t rows, const int32_t* xs,
                                           const int32_t* rx16, const int32_t* ry16, int32_t n) {
    if (y < 0 || rows < 1 || rows > RowsAtOnce() || y + rows > fBlur->fHeight) {
        // Rows the window cannot take at once: one at a time, with plans
        // of their own (the calls are not those of the row before).
        StopPlans();
        for (int32_t r = 0; r < rows; ++r) SampleRow(outs[r], y + r, xs, rx16, ry16, n);
        return;
    }
    fBlur->PackedSampleRows(Prepare(y, rows, n), outs, y, rows, xs, rx16, ry16, n);
}

VariablePWBlur::PackedView VariablePWBlur::RowWindow::Prepare(int32_t y, int32_t rows, int32_t n) {
    const VariablePWBlur& b = *fBlur;
    const int32_t yc = std::clamp(y, 0, std::max(b.fHeight - 1, 0));
    const int32_t last = std::min(yc + fQueryRows + rows - 2, b.fTableHeight - 1);
    // A row above the window, or none of its rows still held: start again.
    if (fNext == fBase || yc < fBase || yc < fNext - fRows || yc >= fNext) fBase = fNext = yc;
    const size_t rowWords = 4 * size_t(fCols);
    const int32_t c0 = fCol0, c1 = fCol0 + fCols;
    const auto at = [&](int32_t i) { return fRing + size_t((i - fBase) % fRows) * rowWords; };
    // The next row of the tables is worked out at the next row of queries:
    // the last row worked out now asks for its source pixels as it goes, so
    // that they arrive while this row's queries run (rows one after another
    // down a strip of columns are too far apart for the hardware to guess).
    const char* along = fAlong;
    const size_t alongBytes = fAlongBytes;
    fAlong = nullptr;
    fAlongBytes = 0;
    for (; fNext <= last; ++fNext) {
        uint32_t* row = at(fNext);
        const uint32_t* above = fNext == fBase ? nullptr : at(fNext - 1);
        if (!b.fTriangle) {
            if (fNext == last) b.PackedTableRow(fNext, row, above, c0, c1, rows, along, alongBytes), along = nullptr;
            else b.PackedTableRow(fNext, row, above, c0, c1);
            continue;
        }
        // The tent: the first integration goes on in its own row, the
        // second one into the window.
        uint32_t* running = fRunning;
        if (fNext == last) {
            b.PackedTableRow(fNext, running, fNext == fBase ? nullptr : running, c0, c1, rows, along, alongBytes);
            along = nullptr;
        } else {
            b.PackedTableRow(fNext, running, fNext == fBase ? nullptr : running, c0, c1);
        }
        b.fPrefix(row, running, above, fCols);
    }
    // No table row worked out: the caller's bytes at once.
    if (along) AskForBytes(along, 0, alongBytes);
    PackedView view = b.View();
    view.table = fRing;
    view.tableWidth = fCols;
    view.colBase = fCol0;
    view.ringRows = fRows;
    view.ringRow = yc;
    view.ringSlot = (yc - fBase) % fRows;
    view.exact = fExact.empty() ? nullptr : fExact.data();
    view.exactAreas = int32_t(fExact.size());
    if (fPlanning) {
        // This call's chunks of plans, after the row's calls before; where
        // they are lacking, none for the rest of the row (the next row of
        // the same calls stops at the same call).
        const int32_t chunks = (n + kPlanPixels - 1) / kPlanPixels;
        const int32_t room = int32_t(fPlans.size());
        if (fPlanNext + chunks <= room) {
            view.plan = fPlans.data() + fPlanNext;
            view.reusePlan = fPlanReuse;
            fPlanNext += chunks;
        } else {
            fPlanNext = room;
        }
    }
    return view;
}

VariablePWBlur::~VariablePWBlur() = default;

Pixel VariablePWBlur::TableSource(int32_t i, int32_t j) const {
    int32_t x = j - fPadX, y = i - fPadY;
    const bool inside = x >= 0 && x < fWidth && y >= 0 && y < fHeight;
    if (!inside) {
        if (fTransparentOutside || fWidth <= 0 || fHeight <= 0) return Pixel{0, 0, 0, 0};
        x = std::clamp(x, 0, fWidth - 1);
        y = std::clamp(y, 0, fHeight - 1);
    }
    return blur::Premultiplied(fSampler.Row(y)[x]);
}

// The sums of whole numbers stay whole and far below 2^53, so they are exact
// in any order: each row is summed along itself, then each column down the
// rows, both in bands on the host's pool.
void VariablePWBlur::BuildSums(float subStart, float subEnd) {
    double* t[4] = {fTables[0].get(), fTables[1].get(), fTables[2].get(), fTables[3].get()};
    if (fProgress) fProgress->Step(0, 2, subStart, subEnd);
    ForEachRowBand(fHost, fTableHeight, [&](int32_t top, int32_t bottom) {
        for (int32_t i = top; i < bottom; ++i) {
            double run[4] = {0.0, 0.0, 0.0, 0.0};
            double* row[4] = {t[0] + Index(i, 0), t[1] + Index(i, 0), t[2] + Index(i, 0), t[3] + Index(i, 0)};
            const auto add = [&](int32_t j, const Pixel& p) {
                row[0][j] = run[0] += double(p.b);
                row[1][j] = run[1] += double(p.g);
                row[2][j] = run[2] += double(p.r);
                row[3][j] = run[3] += double(p.a);
            };
            TableRowValues(i, add);
        }
    });
    if (fProgress) fProgress->Step(1, 2, subStart, subEnd);
    ForEachRowBand(fHost, fTableWidth, [&](int32_t left, int32_t right) {
        for (int32_t i = 1; i < fTableHeight; ++i)
            for (int c = 0; c < 4; ++c) {
                double* row = t[c] + Index(i, 0);
                const double* above = t[c] + Index(i - 1, 0);
                for (int32_t j = left; j < right; ++j) row[j] += above[j];
            }
    });
}

void VariablePWBlur::IntegrateSums(float subStart, float subEnd) {
    double* t[4] = {fTables[0].get(), fTables[1].get(), fTables[2].get(), fTables[3].get()};
    for (int32_t i = 0; i < fTableHeight; ++i) {
        if (fProgress) fProgress->Step(i, fTableHeight, subStart, subEnd);
        for (int32_t j = 0; j < fTableWidth; ++j)
            for (int c = 0; c < 4; ++c) {
                double s = t[c][Index(i, j)];
                if (j > 0) s += t[c][Index(i, j - 1)];
                if (i > 0) s += t[c][Index(i - 1, j)];
                if (i > 0 && j > 0) s -= t[c][Index(i - 1, j - 1)];
                t[c][Index(i, j)] = s;
            }
    }
}

void VariablePWBlur::Sample(Pixel& out, int32_t x, int32_t y, int32_t rx16, int32_t ry16) const {
    if (fPackedForm) {
        int32_t lerped[4];
        PackedLerped(View(), x, y, rx16, ry16, lerped);
        out = FinishSample(lerped);
        return;
    }
    const int64_t d = std::min<int64_t>(2 * fLimitX, std::max(rx16, 0));
    const int64_t e = std::min<int64_t>(2 * fLimitY, std::max(ry16, 0));
    Pixel a, b;
    Query(a, x, y, int32_t(d >> 16), int32_t(e >> 16));
    Query(b, x, y, int32_t(d >> 16) + 1, int32_t(e >> 16) + 1);
    const int64_t t = ((d & 0xFFFF) + (e & 0xFFFF)) >> 1;
    auto lerp = [t](int64_t from, int64_t to) { return int32_t(from + ((t * (to - from)) >> 16)); };
    const int32_t h = lerp(a.a, b.a);
    if (h <= 0) {
        out = Pixel{0, 0, 0, 0};
        return;
    }
    out = Pixel{blur::DivideBack(lerp(a.b, b.b), h), blur::DivideBack(lerp(a.g, b.g), h),
                blur::DivideBack(lerp(a.r, b.r), h), Channel(h)};
}

// ---------------------------------------------------------------- box

VariablePWBoxBlur::VariablePWBoxBlur(ProgressCounter* progress, const XGWorld& source, int32_t maxRx, int32_t maxRy,
                                     bool transparentOutside, Tables form)
    : VariablePWBlur(progress, source, maxRx, maxRy, transparentOutside) {
    AllocateTables(false, form);
}

VariablePWBoxBlur::~VariablePWBoxBlur() = default;

void VariablePWBoxBlur::Build() {
    if (fPackedForm) BuildPacked(false);
    else BuildSums(0.0f, 1.0f);
}

void VariablePWBoxBlur::Query(Pixel& out, int32_t x, int32_t y, int32_t rx, int32_t ry) const {
    if (fPackedForm) {
        int32_t w[4];
        PackedQuery(View(), x, y, rx, ry, w);
        out = Pixel{Channel(w[0]), Channel(w[1]), Channel(w[2]), Channel(w[3])};
        return;
    }
    x = std::clamp(x, 0, std::max(fWidth - 1, 0));
    y = std::clamp(y, 0, std::max(fHeight - 1, 0));
    const int32_t u = std::clamp(rx, 0, fPadX - 1), v = std::clamp(ry, 0, fPadY - 1);
    const int32_t X = x + fPadX, Y = y + fPadY;
    const double area = double(2 * u + 1) * double(2 * v + 1);
    Channel c[4];
    for (int k = 0; k < 4; ++k) {
        const double* s = fTables[k].get();
        const double sum = s[Index(Y + v, X + u)] - s[Index(Y + v, X - u - 1)] - s[Index(Y - v - 1, X + u)] +
                           s[Index(Y - v - 1, X - u - 1)];
        c[k] = Rounded(sum / area);
    }
    out = Pixel{c[0], c[1], c[2], c[3]};
}

// ---------------------------------------------------------------- triangle

VariablePWTriangleBlur::VariablePWTriangleBlur(ProgressCounter* progress, const XGWorld& source, int32_t maxRx,
                                               int32_t maxRy, bool transparentOutside, Tables form)
    : VariablePWBlur(progress, source, std::clamp(maxRx, 0, kMaxWholeRadius) + 2,
                     std::clamp(maxRy, 0, kMaxWholeRadius) + 2, transparentOutside) {
    AllocateTables(true, form);
}

VariablePWTriangleBlur::~VariablePWTriangleBlur() = default;

void VariablePWTriangleBlur::Build() {
    if (fPackedForm) {
        BuildPacked(true);
        return;
    }
    BuildSums(0.0f, 0.5f);
    IntegrateSums(0.5f, 1.0f);
}

// The second difference of the twice-integrated tables over +-l, +-m is the
// tent (l - |u|)(m - |v|) around (x, y), weight l^2 m^2 in all.
void VariablePWTriangleBlur::Query(Pixel& out, int32_t x, int32_t y, int32_t rx, int32_t ry) const {
    if (fPackedForm) {
        int32_t w[4];
        PackedQuery(View(), x, y, rx, ry, w);
        out = Pixel{Channel(w[0]), Channel(w[1]), Channel(w[2]), Channel(w[3])};
        return;
    }
    x = std::clamp(x, 0, std::max(fWidth - 1, 0));
    y = std::clamp(y, 0, std::max(fHeight - 1, 0));
    const int32_t l = std::clamp(rx + 1, 1, fPadX - 1), m = std::clamp(ry + 1, 1, fPadY - 1);
    const int32_t e = x + fPadX - 1, f = y + fPadY - 1;
    const int32_t dx[3] = {-l, 0, l}, dy[3] = {-m, 0, m};
    const double w[3] = {1.0, -2.0, 1.0};
    const double area = double(l) * double(l) * double(m) * double(m);
    Channel c[4];
    for (int k = 0; k < 4; ++k) {
        const double* s = fTables[k].get();
        double sum = 0.0;
        for (int b = 0; b < 3; ++b)
            for (int a = 0; a < 3; ++a) sum += w[a] * w[b] * s[Index(f + dy[b], e + dx[a])];
        c[k] = Rounded(sum / area);
    }
    out = Pixel{c[0], c[1], c[2], c[3]};
}

KIV_END_DEPTH
