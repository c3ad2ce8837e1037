#include "effects/image/MinMaxRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <memory>
#include <vector>

#include "platform/KernelPath.h"

#include <emmintrin.h>
#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

#include "effects/color/ColorEffectSupport.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "effects/framework/RowRunner.h"
#include "XPlatform/Classes/PadRowEdges.h"
#include "XPlatform/Classes/PixWorld.h"

KIV_BEGIN_DEPTH
namespace kivminmax {

namespace {

bool Stops(Host* host) { return host && host->ReportProgress(0, 0, false); }

// ---- rectangle extremes on vector lanes ----

struct Lanes128 {
    using V = __m128i;
    static constexpr size_t kChannels = 16 / sizeof(Channel);
    static V Load(const Channel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(Channel* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    template <bool Maximum>
    static V Extreme(V x, V y) {
        if constexpr (kIs16Bit) {
            // Unsigned 16-bit extremes from saturating differences.
            const __m128i d = _mm_subs_epu16(x, y);
            return Maximum ? _mm_add_epi16(d, y) : _mm_sub_epi16(x, d);
        } else {
            return Maximum ? _mm_max_epu8(x, y) : _mm_min_epu8(x, y);
        }
    }
    // mask ? a : b, bit by bit.
    static V Select(V mask, V a, V b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
};

#if KIV_HAVE_AVX2_PATH
struct Lanes256 {
    using V = __m256i;
    static constexpr size_t kChannels = 32 / sizeof(Channel);
    KIV_TARGET_AVX2 static V Load(const Channel* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    KIV_TARGET_AVX2 static void Store(Channel* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    template <bool Maximum>
    KIV_TARGET_AVX2 static V Extreme(V x, V y) {
        if constexpr (kIs16Bit) return Maximum ? _mm256_max_epu16(x, y) : _mm256_min_epu16(x, y);
        else return Maximum ? _mm256_max_epu8(x, y) : _mm256_min_epu8(x, y);
    }
    KIV_TARGET_AVX2 static V Select(V mask, V a, V b) {
        return _mm256_or_si256(_mm256_and_si256(mask, a), _mm256_andnot_si256(mask, b));
    }
};
#endif

template <bool Maximum>
inline Channel ExtremeChannel(Channel a, Channel b) {
    return Maximum ? std::max(a, b) : std::min(a, b);
}

// The row kernels of one lane width, compiled for its instruction set; n
// counts channels and every line starts on a pixel.
//   Pair     out = extreme(a, b)                 (out may be a or b)
//   Span     out[i] = extreme of in[i + k*step], k < taps
//   SpanMerged  Span, the channels outside mask from source
//   Rows     out = extreme of rows[0..count)
//   Advance  out = extreme(s, p), next = extreme(p, row)  (next may be p)
//   Merge    out keeps the channels of mask, the others come from source
#define KIV_MINMAX_KERNELS(ATTR, L, SUFFIX)                                                                  \
    template <bool Maximum>                                                                                  \
    ATTR void Pair##SUFFIX(const Channel* a, const Channel* b, Channel* out, size_t n) {                      \
        size_t i = 0;                                                                                        \
        for (; i + L::kChannels <= n; i += L::kChannels)                                                     \
            L::Store(out + i, L::template Extreme<Maximum>(L::Load(a + i), L::Load(b + i)));                 \
        for (; i < n; ++i) out[i] = ExtremeChannel<Maximum>(a[i], b[i]);                                     \
    }                                                                                                        \
    template <bool Maximum>                                                                                  \
    ATTR void Span##SUFFIX(const Channel* in, int32_t taps, size_t step, Channel* out, size_t n) {           \
        size_t i = 0;                                                                                        \
        for (; i + L::kChannels <= n; i += L::kChannels) {                                                   \
            L::V e = L::Load(in + i);                                                                        \
            for (int32_t k = 1; k < taps; ++k) e = L::template Extreme<Maximum>(e, L::Load(in + i + k * step)); \
            L::Store(out + i, e);                                                                            \
        }                                                                                                    \
        for (; i < n; ++i) {                                                                                 \
            Channel e = in[i];                                                                               \
            for (int32_t k = 1; k < taps; ++k) e = ExtremeChannel<Maximum>(e, in[i + k * step]);             \
            out[i] = e;                                                                                      \
        }                                                                                                    \
    }                                                                                                        \
    template <bool Maximum>                                                                                  \
    ATTR void SpanMerged##SUFFIX(const Channel* in, int32_t taps, size_t step, Channel* out, size_t n,      \
                                 const Channel* source, const Channel* mask) {                               \
        size_t i = 0;                                                                                        \
        const L::V m = L::Load(mask);                                                                        \
        for (; i + L::kChannels <= n; i += L::kChannels) {                                                   \
            L::V e = L::Load(in + i);                                                                        \
            for (int32_t k = 1; k < taps; ++k) e = L::template Extreme<Maximum>(e, L::Load(in + i + k * step)); \
            L::Store(out + i, L::Select(m, e, L::Load(source + i)));                                         \
        }                                                                                                    \
        for (; i < n; ++i) {                                                                                 \
            Channel e = in[i];                                                                               \
            for (int32_t k = 1; k < taps; ++k) e = ExtremeChannel<Maximum>(e, in[i + k * step]);             \
            out[i] = mask[i % 4] ? e : source[i];                                                            \
        }                                                                                                    \
    }                                                                                                        \
    template <bool Maximum>                                                                                  \
    ATTR void Rows##SUFFIX(const Channel* const* rows, int32_t count, Channel* out, size_t n) {               \
        size_t i = 0;                                                                                        \
        for (; i + L::kChannels <= n; i += L::kChannels) {                                                   \
            L::V e = L::Load(rows[0] + i);                                                                   \
            for (int32_t k = 1; k < count; ++k) e = L::template Extreme<Maximum>(e, L::Load(rows[k] + i));   \
            L::Store(out + i, e);                                                                            \
        }                                                                                                    \
        for (; i < n; ++i) {                                                                                 \
            Channel e = rows[0][i];                                                                          \
            for (int32_t k = 1; k < count; ++k) e = ExtremeChannel<Maximum>(e, rows[k][i]);                  \
            out[i] = e;                                                                                      \
        }                                                                                                    \
    }                                                                                                        \
    template <bool Maximum>                                                                                  \
    ATTR void Advance##SUFFIX(const Channel* s, const Channel* p, const Channel* row, Channel* out,           \
                              Channel* next, size_t n) {                                                     \
        size_t i = 0;                                                                                        \
        for (; i + L::kChannels <= n; i += L::kChannels) {                                                   \
            const L::V q = L::Load(p + i);                                                                   \
            L::Store(out + i, L::template Extreme<Maximum>(L::Load(s + i), q));                              \
            L::Store(next + i, L::template Extreme<Maximum>(q, L::Load(row + i)));                           \
        }                                                                                                    \
        for (; i < n; ++i) {                                                                                 \
            const Channel q = p[i];                                                                          \
            out[i] = ExtremeChannel<Maximum>(s[i], q);                                                       \
            next[i] = ExtremeChannel<Maximum>(q, row[i]);                                                    \
        }                                                                                                    \
    }                                                                                                        \
    ATTR void Merge##SUFFIX(const Channel* source, const Channel* mask, Channel* out, size_t n) {             \
        size_t i = 0;                                                                                        \
        const L::V m = L::Load(mask);                                                                        \
        for (; i + L::kChannels <= n; i += L::kChannels)                                                     \
            L::Store(out + i, L::Select(m, L::Load(out + i), L::Load(source + i)));                          \
        for (; i < n; ++i) out[i] = mask[i % 4] ? out[i] : source[i];                                        \
    }

KIV_MINMAX_KERNELS(, Lanes128, 128)
#if KIV_HAVE_AVX2_PATH
KIV_MINMAX_KERNELS(KIV_TARGET_AVX2, Lanes256, 256)
#endif
#undef KIV_MINMAX_KERNELS

// out = small + (factor x (large - small)) >> 10 for n channels: the blend
// of two windows' extremes by the interpolation's fraction (factor 0..1024).
void BlendPlain(const Channel* small, const Channel* large, int32_t factor, Channel* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = Channel(int32_t(small[i]) + ((factor * (int32_t(large[i]) - int32_t(small[i]))) >> 10));
}

#if KIV_HAVE_AVX2_PATH
// BlendPlain eight channels a step in 32-bit lanes (the shift of a negative
// difference rounds down in both).
KIV_TARGET_AVX2 void BlendAVX2(const Channel* small, const Channel* large, int32_t factor, Channel* out, size_t n) {
    const __m256i f = _mm256_set1_epi32(factor);
    // The low byte (8 bits) or the low two bytes (16 bits) of each lane,
    // gathered into the first eight channels.
    const __m256i pick = kIs16Bit ? _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4,
                                                     5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1)
                                  : _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4,
                                                     8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, kIs16Bit ? 1 : 4, kIs16Bit ? 4 : 1, 5, 2, 3, 6, 7);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i s, l;
        if constexpr (kIs16Bit) {
            s = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(small + i)));
            l = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(large + i)));
        } else {
            s = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(small + i)));
            l = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(large + i)));
        }
        const __m256i r = _mm256_add_epi32(s, _mm256_srai_epi32(_mm256_mullo_epi32(f, _mm256_sub_epi32(l, s)), 10));
        const __m128i packed = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(r, pick), join));
        if constexpr (kIs16Bit) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
        else _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), packed);
    }
    BlendPlain(small + i, large + i, factor, out + i, n - i);
}
#endif

// The kernels of one extreme on the active kernel path.
struct RectangleKernels {
    void (*pair)(const Channel*, const Channel*, Channel*, size_t);
    void (*span)(const Channel*, int32_t, size_t, Channel*, size_t);
    void (*spanMerged)(const Channel*, int32_t, size_t, Channel*, size_t, const Channel*, const Channel*);
    void (*rows)(const Channel* const*, int32_t, Channel*, size_t);
    void (*advance)(const Channel*, const Channel*, const Channel*, Channel*, Channel*, size_t);
    void (*merge)(const Channel*, const Channel*, Channel*, size_t);
    void (*blend)(const Channel*, const Channel*, int32_t, Channel*, size_t);
};

template <bool Maximum>
RectangleKernels KernelsOf(bool wide) {
#if KIV_HAVE_AVX2_PATH
    if (wide)
        return {&Pair256<Maximum>,    &Span256<Maximum>, &SpanMerged256<Maximum>, &Rows256<Maximum>,
                &Advance256<Maximum>, &Merge256,         &BlendAVX2};
#else
    (void)wide;
#endif
    return {&Pair128<Maximum>,    &Span128<Maximum>, &SpanMerged128<Maximum>, &Rows128<Maximum>,
            &Advance128<Maximum>, &Merge128,         &BlendPlain};
}

RectangleKernels FindRectangleKernels(bool maximum) {
#if KIV_HAVE_AVX2_PATH
    const bool wide = kivsimd::UsesAVX2(kivsimd::ActiveKernelPath());
#else
    const bool wide = false;
#endif
    return maximum ? KernelsOf<true>(wide) : KernelsOf<false>(wide);
}

// The extreme of every window of `window` samples of `lanes` channels: in
// holds count + window - 1 samples and is destroyed.  After pass k every
// sample holds the extreme of the next 2^k samples; two of those cover the
// window.
void Slide(const RectangleKernels& k, Channel* in, int32_t count, int32_t window, int32_t lanes, Channel* out) {
    const size_t l = size_t(lanes);
    if (window <= 1) {
        std::memcpy(out, in, size_t(count) * l * sizeof(Channel));
        return;
    }
    const int32_t length = count + window - 1;
    int32_t p = 1;
    // Ascending, a sample reads the one p ahead before that one is changed.
    for (; 2 * p <= window; p *= 2) k.pair(in, in + size_t(p) * l, in, size_t(length - 2 * p + 1) * l);
    k.pair(in, in + size_t(window - p) * l, out, size_t(count) * l);
}

// A work line of a band, kept by the thread that runs the band and grown as
// needed: fresh lines of a column band (a strip of the whole height) in
// every band and frame cost page faults, clears and address-space changes
// that every thread waits for, more than the lines' work.  Left uncleared:
// every sample is written before it is read.
struct WorkLine {
    std::unique_ptr<Channel[]> samples;
    size_t count = 0, capacity = 0;
    void resize(size_t n) {
        if (n > capacity) {
            samples = std::make_unique_for_overwrite<Channel[]>(n);
            capacity = n;
        }
        count = n;
    }
    Channel* data() { return samples.get(); }
    size_t size() const { return count; }
};

// The work lines of one band.
struct LineBuffers {
    WorkLine padded, scratch, large, small;
    void Size(size_t paddedChannels, size_t lineChannels) {
        padded.resize(paddedChannels);
        scratch.resize(paddedChannels);
        large.resize(lineChannels);
        small.resize(lineChannels);
    }
};

class MinMaxPass final : public BaseGenericXYPass {
public:
    MinMaxPass(Host* host, const XGWorld& from, XGWorld& to, bool vertical, const int32_t* extremes, int32_t count,
               const MinMaxWindow& window)
        : BaseGenericXYPass(host, nullptr, &to),
          fFrom(from),
          fTo(to),
          fVertical(vertical),
          fExtremes(extremes),
          fCount(count),
          fWindow(window),
          fPad(std::max(window.size / 2, window.interpSize / 2)),
          fWidth(std::min(from.GetWidth(), to.GetWidth())),
          fHeight(std::min(from.GetHeight(), to.GetHeight())),
          fMinimum(FindRectangleKernels(false)),
          fMaximum(FindRectangleKernels(true)) {}

    void RenderRect(const Rect& rect, int32_t) override {
        thread_local LineBuffers b;
        if (!fVertical) {
            const size_t lanes = 4;
            b.Size(size_t(fWidth + 2 * fPad) * lanes, size_t(fWidth) * lanes);
            for (int32_t y = std::max<int32_t>(rect.top, 0); y < std::min<int32_t>(rect.bottom, fHeight); ++y) {
                if (y % 32 == 0 && Stops(fHost)) return;
                PadRowEdges(fWidth, fFrom.GetRow(y).row, fPad, reinterpret_cast<Pixel*>(b.padded.data()), kPadReplicate,
                            Pixel{});
                Line(b, fWidth, 4, reinterpret_cast<Channel*>(fTo.GetRow(y).row));
            }
            return;
        }
        const int32_t left = std::max<int32_t>(rect.left, 0), right = std::min<int32_t>(rect.right, fWidth);
        if (right <= left || fHeight <= 0) return;
        // Strips of at most kStrip columns keep a strip's rows in the cache.
        constexpr int32_t kStrip = 64;
        const size_t most = size_t(std::min(kStrip, right - left)) * 4;
        b.Size(size_t(fHeight + 2 * fPad) * most, size_t(fHeight) * most);
        thread_local WorkLine out;
        out.resize(size_t(fHeight) * most);
        for (int32_t x0 = left; x0 < right; x0 += kStrip) {
            if (Stops(fHost)) return;
            const size_t lanes = size_t(std::min(kStrip, right - x0)) * 4;
            for (int32_t i = 0; i < fHeight + 2 * fPad; ++i) {
                const int32_t y = std::clamp(i - fPad, 0, fHeight - 1);
                std::memcpy(b.padded.data() + size_t(i) * lanes, fFrom.GetRow(y).row + x0, lanes * sizeof(Channel));
            }
            Line(b, fHeight, int32_t(lanes), out.data());
            for (int32_t y = 0; y < fHeight; ++y)
                std::memcpy(fTo.GetRow(y).row + x0, out.data() + size_t(y) * lanes, lanes * sizeof(Channel));
        }
    }

private:
    // The extreme of windows of `size` from the padded line (margin fPad)
    // into out; the padded line is kept.
    void Extreme(LineBuffers& b, int32_t n, int32_t lanes, int32_t size, bool maximum, Channel* out) {
        const size_t l = size_t(lanes);
        const Channel* from = b.padded.data() + size_t(fPad - size / 2) * l;
        std::memcpy(b.scratch.data(), from, size_t(n + size - 1) * l * sizeof(Channel));
        Slide(maximum ? fMaximum : fMinimum, b.scratch.data(), n, size, lanes, out);
    }

    // Re-pads a line of n samples into the padded buffer (edge samples
    // repeated).
    void Repad(LineBuffers& b, const Channel* line, int32_t n, int32_t lanes) {
        const size_t l = size_t(lanes);
        Channel* p = b.padded.data();
        std::memmove(p + size_t(fPad) * l, line, size_t(n) * l * sizeof(Channel));
        for (int32_t i = 0; i < fPad; ++i) {
            std::memcpy(p + size_t(i) * l, line, l * sizeof(Channel));
            std::memcpy(p + size_t(fPad + n + i) * l, line + size_t(n - 1) * l, l * sizeof(Channel));
        }
    }

    // The line's extremes in turn into out (n samples of `lanes`), blended
    // between the two windows when interpolating.
    void Line(LineBuffers& b, int32_t n, int32_t lanes, Channel* out) {
        const size_t total = size_t(n) * size_t(lanes);
        if (!fWindow.interpolate) {
            for (int32_t k = 0; k < fCount; ++k) {
                Channel* dst = k + 1 == fCount ? out : b.large.data();
                Extreme(b, n, lanes, fWindow.size, fExtremes[k] == kMaximum, dst);
                if (k + 1 < fCount) Repad(b, dst, n, lanes);
            }
            return;
        }
        // Both windows from the same padded line; a second extreme re-pads
        // each result in turn.
        Extreme(b, n, lanes, fWindow.interpSize, fExtremes[0] == kMaximum, b.large.data());
        Extreme(b, n, lanes, fWindow.size, fExtremes[0] == kMaximum, b.small.data());
        for (int32_t k = 1; k < fCount; ++k) {
            Repad(b, b.large.data(), n, lanes);
            Extreme(b, n, lanes, fWindow.interpSize, fExtremes[k] == kMaximum, b.large.data());
            Repad(b, b.small.data(), n, lanes);
            Extreme(b, n, lanes, fWindow.size, fExtremes[k] == kMaximum, b.small.data());
        }
        // (Either extreme's kernels hold the same blend.)
        fMaximum.blend(b.small.data(), b.large.data(), int32_t(fWindow.fraction * 1024.0f), out, total);
    }

    const XGWorld& fFrom;
    XGWorld& fTo;
    bool fVertical;
    const int32_t* fExtremes;
    int32_t fCount;
    MinMaxWindow fWindow;
    int32_t fPad;
    int32_t fWidth, fHeight;
    const RectangleKernels fMinimum, fMaximum;
};

// Asks for the n channels at p ahead of their use: the rows a pass reads
// next are not in the order the processor's own prefetch expects (a new row
// beside rows in use, or rows going up).
inline void Prefetch(const Channel* p, size_t n) {
    const char* b = reinterpret_cast<const char*>(p);
    for (size_t i = 0; i < n * sizeof(Channel); i += 64) _mm_prefetch(b + i, _MM_HINT_T0);
}

// Windows up to this many samples are searched directly; longer ones take
// running extremes down the rows and doubling along them.
constexpr int32_t kDirectRows = 7;
constexpr int32_t kDirectTaps = 5;
// The block tails of the running extremes take at most about this many bytes
// (a band works through its rows in strips of columns narrow enough).
constexpr size_t kTailBytes = size_t(256) << 10;

// One extreme over the rectangle of wh x wv pixels (odd sides) around every
// pixel, edge pixels repeated, from `from` into `to` (same size, different
// worlds); with a mask, the channels outside it come from `restore`.
class RectanglePass final : public BaseGenericXYPass {
public:
    RectanglePass(Host* host, const XGWorld& from, XGWorld& to, bool maximum, int32_t wh, int32_t wv,
                  const XGWorld* restore, const Channel* mask)
        : BaseGenericXYPass(host, nullptr, &to),
          fFrom(from),
          fTo(to),
          fRestore(restore),
          fMask(mask),
          fKernels(FindRectangleKernels(maximum)),
          fWh(wh),
          fWv(wv),
          fWidth(to.GetWidth()),
          fHeight(to.GetHeight()) {}

    void RenderRect(const Rect& rect, int32_t) override {
        const int32_t y0 = std::max<int32_t>(rect.top, 0), y1 = std::min<int32_t>(rect.bottom, fHeight);
        if (y1 <= y0 || fWidth <= 0) return;
        const int32_t rh = fWh / 2;
        thread_local Work work;
        work.line.resize(size_t(fWidth + 2 * rh) * 4);
        if (fWh > kDirectTaps) work.scratch.resize(work.line.size());
        if (fWv > kDirectRows) {
            RunningRows(work, y0, y1);
            return;
        }
        std::vector<const Channel*> rows(static_cast<size_t>(fWv));
        Channel* mid = work.line.data() + size_t(rh) * 4;
        for (int32_t y = y0; y < y1; ++y) {
            if ((y - y0) % 32 == 0 && Stops(fHost)) return;
            if (fWv == 1) {
                Finish(work, y, Row(fFrom, y));
                continue;
            }
            for (int32_t k = 0; k < fWv; ++k)
                rows[size_t(k)] = Row(fFrom, std::clamp(y - fWv / 2 + k, 0, fHeight - 1));
            Channel* v = rh ? mid : Row(fTo, y);
            if (y + fWv / 2 + 1 < fHeight) Prefetch(Row(fFrom, y + fWv / 2 + 1), size_t(fWidth) * 4);
            fKernels.rows(rows.data(), fWv, v, size_t(fWidth) * 4);
            Finish(work, y, v);
        }
    }

private:
    // The work lines of one band.
    struct Work {
        WorkLine line, scratch, tails, head;
    };

    static const Channel* Row(const XGWorld& w, int32_t y) { return reinterpret_cast<const Channel*>(w.GetRow(y).row); }
    static Channel* Row(XGWorld& w, int32_t y) { return reinterpret_cast<Channel*>(w.GetRow(y).row); }

    // Row y's extreme down the rows is v (the middle of the line buffer, a
    // row of `from`, or row y of `to`): along the row into `to`, then the
    // channels outside the mask back from the source.
    void Finish(Work& work, int32_t y, const Channel* v) {
        const size_t n = size_t(fWidth) * 4;
        Channel* out = Row(fTo, y);
        const int32_t rh = fWh / 2;
        if (rh == 0) {
            if (v != out) std::memcpy(out, v, n * sizeof(Channel));
        } else {
            Channel* line = work.line.data();
            Channel* mid = line + size_t(rh) * 4;
            if (v != mid) std::memcpy(mid, v, n * sizeof(Channel));
            for (int32_t i = 0; i < rh; ++i) {
                std::memcpy(line + size_t(i) * 4, mid, 4 * sizeof(Channel));
                std::memcpy(mid + n + size_t(i) * 4, mid + n - 4, 4 * sizeof(Channel));
            }
            if (fWh <= kDirectTaps) {
                if (!fMask) {
                    fKernels.span(line, fWh, 4, out, n);
                } else {
                    fKernels.spanMerged(line, fWh, 4, out, n, Row(*fRestore, y), fMask);
                    return;
                }
            } else {
                std::memcpy(work.scratch.data(), line, work.line.size() * sizeof(Channel));
                Slide(fKernels, work.scratch.data(), fWidth, fWh, 4, out);
            }
        }
        if (fMask) fKernels.merge(Row(*fRestore, y), fMask, out, n);
    }

    // Rows y0..y1-1 down the rows in blocks of the window's length w: a
    // window starting at offset o of a block is the block's tail from o
    // (found once a block, from its end backwards) beside the head of the
    // next block up to o - 1 (grown a row at a time).  The extremes go into
    // `to`, and each finished block along its rows.
    void RunningRows(Work& work, int32_t y0, int32_t y1) {
        const int32_t w = fWv, rv = w / 2;
        const size_t perPixel = size_t(w) * 4 * sizeof(Channel);
        int32_t strip = int32_t(std::min<size_t>(size_t(fWidth), std::max<size_t>(16, kTailBytes / perPixel)));
        if (strip < fWidth) strip -= strip % 16;
        const size_t stripChannels = size_t(strip) * 4;
        work.tails.resize(size_t(w) * stripChannels);
        work.head.resize(stripChannels);
        std::vector<const Channel*> tail(static_cast<size_t>(w));
        for (int32_t k0 = 0; k0 < y1 - y0; k0 += w) {
            if (Stops(fHost)) return;
            const int32_t base = y0 - rv + k0;  // the block's first row
            const int32_t outs = std::min(w, y1 - y0 - k0);
            for (int32_t x0 = 0; x0 < fWidth; x0 += strip) {
                const size_t at = size_t(x0) * 4, n = size_t(std::min(strip, fWidth - x0)) * 4;
                const auto in = [&](int32_t y) { return Row(fFrom, std::clamp(y, 0, fHeight - 1)) + at; };
                tail[size_t(w - 1)] = in(base + w - 1);
                for (int32_t o = w - 2; o >= 0; --o) {
                    if (o > 0) Prefetch(in(base + o - 1), n);
                    Channel* t = work.tails.data() + size_t(o) * stripChannels;
                    fKernels.pair(in(base + o), tail[size_t(o + 1)], t, n);
                    tail[size_t(o)] = t;
                }
                std::memcpy(Row(fTo, y0 + k0) + at, tail[0], n * sizeof(Channel));
                const Channel* head = in(base + w);
                for (int32_t o = 1; o < outs; ++o) {
                    Channel* out = Row(fTo, y0 + k0 + o) + at;
                    if (o + 2 < outs) Prefetch(in(base + w + o + 1), n);
                    if (o + 1 < outs) {
                        fKernels.advance(tail[size_t(o)], head, in(base + w + o), out, work.head.data(), n);
                        head = work.head.data();
                    } else {
                        fKernels.pair(tail[size_t(o)], head, out, n);
                    }
                }
            }
            for (int32_t o = 0; o < outs; ++o) Finish(work, y0 + k0 + o, Row(fTo, y0 + k0 + o));
        }
    }

    const XGWorld& fFrom;
    XGWorld& fTo;
    const XGWorld* fRestore;
    const Channel* fMask;
    const RectangleKernels fKernels;
    int32_t fWh, fWv;
    int32_t fWidth, fHeight;
};

}  // namespace

void SlidingExtreme(Channel* in, int32_t count, int32_t window, int32_t lanes, bool maximum, Channel* out) {
    Slide(FindRectangleKernels(maximum), in, count, window, lanes, out);
}

MinMaxWindow SetUpWindow(float radius, int32_t length, bool smoother) {
    MinMaxWindow w;
    w.interpolate = smoother && std::fabs(radius - std::floor(radius + 0.5f)) >= 0.0001f;
    const int32_t r = w.interpolate ? int32_t(radius) : int32_t(radius + 0.5f);
    int32_t size = std::max(1, std::min(length, 2 * r + 1));
    if (size % 2 == 0) ++size;
    w.size = size;
    w.interpSize = size;
    if (w.interpolate) {
        w.fraction = radius - float(r);
        if (size + 2 > length) w.interpolate = false;
        else w.interpSize = size + 2;
    }
    return w;
}

MinMaxRenderer::MinMaxRenderer(Host* host, const XGWorld& source, XGWorld& destination,
                               const MinMaxSettings& settings, int32_t bands)
    : HostDependent(host), fSource(source), fDestination(destination), fSettings(settings), fBands(bands) {}

MinMaxRenderer::~MinMaxRenderer() = default;

void MinMaxRenderer::RunPass(const XGWorld& from, XGWorld& to, bool vertical, const int32_t* extremes, int32_t count,
                             const MinMaxWindow& window) {
    if (Stops(GetHost())) return;
    MinMaxPass pass(GetHost(), from, to, vertical, extremes, count, window);
    GenericXYProcess process(GetHost(), nullptr, &to, false, BandsOrEveryThread(fBands));
    process.Process(&pass, vertical ? kXYColumnRects : kXYRowRects);
}

void MinMaxRenderer::RunOpenClose(XGWorld& to, const MinMaxWindow& horizontal) {
    const bool opening = fSettings.operation == kMinimumThenMaximum;
    const int32_t first = opening ? kMinimum : kMaximum;
    const int32_t both[2] = {first, opening ? kMaximum : kMinimum};
    RunPass(fSource, to, false, &both[0], 1, horizontal);
    RunPass(to, to, true, both, 2, fSettings.vertical);
    RunPass(to, to, false, &both[1], 1, horizontal);
}

// The channels a choice changes, as a repeated pixel pattern the width of
// the widest vector; null for all four.
const Channel* ChannelMask(int32_t channel) {
    static const auto kMasks = [] {
        std::array<std::array<Channel, 32>, 6> m{};
        // Blue, green, red, alpha in memory order.
        const bool keeps[6][4] = {{true, true, true, false},   {true, true, true, true},
                                  {false, false, true, false}, {false, true, false, false},
                                  {true, false, false, false}, {false, false, false, true}};
        for (size_t c = 0; c < 6; ++c)
            for (size_t i = 0; i < 32; ++i) m[c][i] = keeps[c][i % 4] ? Channel(~Channel(0)) : Channel(0);
        return m;
    }();
    if (channel < 0 || channel > kChannelAlpha || channel == kChannelRGBA) return nullptr;
    return kMasks[size_t(channel)].data();
}

int32_t MinMaxRenderer::RenderRectangles() {
    const MinMaxSettings& s = fSettings;
    const Channel* mask = ChannelMask(s.channel);
    const auto run = [&](const XGWorld& from, XGWorld& to, int32_t extreme, const XGWorld* restore) {
        if (Stops(GetHost())) return;
        RectanglePass pass(GetHost(), from, to, extreme == kMaximum, s.horizontal.size, s.vertical.size, restore,
                           restore ? mask : nullptr);
        GenericXYProcess process(GetHost(), nullptr, &to, false, BandsOrEveryThread(fBands));
        process.Process(&pass, kXYRowRects);
    };
    const int32_t op = s.operation;
    if (op != kMinimumThenMaximum && op != kMaximumThenMinimum) {
        run(fSource, fDestination, op == kMaximum ? kMaximum : kMinimum, &fSource);
        return 0;
    }
    // The second extreme reads all of the first one's rectangles.
    PixWorld first(fDestination.GetWidth(), fDestination.GetHeight());
    if (!first.HasPixels()) return 4;
    run(fSource, first, op == kMinimumThenMaximum ? kMinimum : kMaximum, nullptr);
    run(first, fDestination, op == kMinimumThenMaximum ? kMaximum : kMinimum, &fSource);
    return 0;
}

int32_t MinMaxRenderer::Render() {
    const MinMaxSettings& s = fSettings;
    const bool across = s.horizontal.interpolate || s.horizontal.size != 1;
    const bool down = s.vertical.interpolate || s.vertical.size != 1;
    if (!across && !down) {
        kivcolor::CopyFrame(GetHost(), fSource, fDestination);
        return 0;
    }
    if (s.rectangles && !s.horizontal.interpolate && !s.vertical.interpolate &&
        fSource.GetWidth() == fDestination.GetWidth() && fSource.GetHeight() == fDestination.GetHeight())
        return RenderRectangles();
    const int32_t op = s.operation;
    if (op != kMinimumThenMaximum && op != kMaximumThenMinimum) {
        const int32_t extreme = op == kMaximum ? kMaximum : kMinimum;
        if (across) RunPass(fSource, fDestination, false, &extreme, 1, s.horizontal);
        if (down) RunPass(across ? fDestination : fSource, fDestination, true, &extreme, 1, s.vertical);
    } else if (!across || !down) {
        const int32_t both[2] = {op == kMinimumThenMaximum ? kMinimum : kMaximum,
                                 op == kMinimumThenMaximum ? kMaximum : kMinimum};
        RunPass(fSource, fDestination, down, both, 2, down ? s.vertical : s.horizontal);
    } else if (!s.horizontal.interpolate) {
        RunOpenClose(fDestination, s.horizontal);
    } else {
        // Rows do not interpolate inside the three passes: the whole
        // sequence runs with each window and the two frames are blended.
        const int32_t width = fDestination.GetWidth(), height = fDestination.GetHeight();
        PixWorld a(width, height), b(width, height);
        if (!a.HasPixels() || !b.HasPixels()) return 4;
        MinMaxWindow large = s.horizontal, small = s.horizontal;
        large.interpolate = small.interpolate = false;
        large.size = large.interpSize = s.horizontal.interpSize;
        small.interpSize = small.size;
        RunOpenClose(a, large);
        RunOpenClose(b, small);
        const int32_t factor = int32_t(s.horizontal.fraction * 1024.0f);
        const auto blend = FindRectangleKernels(true).blend;
        RunRows(GetHost(), b, fDestination, [&a, blend, factor](const Pixel* in, Pixel* out, int32_t w, int32_t y) {
            blend(reinterpret_cast<const Channel*>(in), reinterpret_cast<const Channel*>(a.GetRow(y).row), factor,
                  reinterpret_cast<Channel*>(out), size_t(w) * 4);
        });
    }
    RestoreChannels();
    return 0;
}

void MinMaxRenderer::RestoreChannels() {
    const Channel* mask = ChannelMask(fSettings.channel);
    if (!mask) return;
    const auto merge = FindRectangleKernels(true).merge;
    RunRows(GetHost(), fSource, fDestination, [mask, merge](const Pixel* in, Pixel* out, int32_t w) {
        merge(reinterpret_cast<const Channel*>(in), mask, reinterpret_cast<Channel*>(out), size_t(w) * 4);
    });
}

}  // namespace kivminmax
KIV_END_DEPTH
