// Row kernels shared by the channel blur engine and the pixel-world blurs.
//
// Every separable blur here filters one row at a time with running sums, so
// the cost per output is the same for any radius.  A kernel reads its row
// through a fetch functor that answers the lanes (one channel, or the four
// channels of a pixel) of the sample at any index, edge mapping included,
// and hands each output position's weighted sum to an emit functor, which
// normalises it and writes it (transposed) into the pass's destination.
//
// Radii: r is fractional, R = ceil(r) the reach of the window and
// w = R - r (0 <= w < 1) the part of the outermost taps the radius leaves
// out.  Box weights are 1 inside and 1 - w at |k| = R; triangle weights are
// r + 1 - |k| for |k| <= R.
//
// Internal to src/BackEnd/Blur; include it from .cpp files only.
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "BackEnd/MultiProcessing/Job.h"
#include "BackEnd/MultiProcessing/LineGroup.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/DivisionTable.h"
#include "BackEnd/HostServices/HostDependent.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

class Host;

namespace blur {

// Radii beyond this (and infinite ones) blur as this radius: a window many
// times wider than any world gives the same picture, and the seed of every
// row costs time in proportion to the radius.
constexpr float kMaxRadius = 100000.0f;

// Whether a pass with this radius blurs; smaller radii, and NaN, copy.
inline bool PassBlurs(float r) { return double(r) >= 0.05; }

inline float LimitRadius(float r) { return r > kMaxRadius ? kMaxRadius : r; }

// R = ceil(r): r truncated toward zero, plus one when r has a fraction and is
// not negative.
inline int32_t KernelRadius(float r) {
    const int32_t t = int32_t(r);
    return (float(t) != r && r >= 0.0f) ? t + 1 : t;
}

// The fixed-point terms of a triangle pass of radius r (already limited):
// the kernel radius R, the outer taps' fraction G (2.30), the reciprocal N
// (2.30) of the weight sum in white units, and the mix with the unblurred
// sample (16.16) of radii below 1, which blur as radius 1 (65536: none).
struct TriangleTerms {
    int32_t R = 0;
    int64_t G = 0, N = 0, blend = 65536;
};

inline TriangleTerms TriangleTermsOf(float r) {
    TriangleTerms t;
    if (r < 1.0f) {
        t.blend = std::max<int64_t>(int64_t(65536.0f * r + 0.5f), 0);
        r = 1.0f;
    }
    const int32_t R = KernelRadius(r);
    t.R = R;
    t.G = int64_t((float(R) - r) * 1073741824.0f + 0.5f);
    const int64_t D = int64_t(std::ceil(double(kWhite) * (double(R + 1) * double(R + 1) -
                                                         double(t.G) * (1.0 / 1073741824.0) * double(2 * R + 1))));
    t.N = (D / 2 + (int64_t(kWhite) << 30)) / D;
    return t;
}

inline int32_t ClampIndex(int32_t i, int32_t n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// Reflection without repeating the end samples: ..., p2, p1, p0, p1, p2, ...
// and ..., p[n-2], p[n-1], p[n-2], ...; the pattern repeats every 2(n - 1)
// samples however far the index lies.  A row of one sample reads that
// sample everywhere.
inline int32_t MirrorIndex(int32_t i, int32_t n) {
    if (uint32_t(i) < uint32_t(n)) return i;
    const int32_t p = n - 1;
    if (p <= 0) return 0;
    const int32_t period = 2 * p;
    int32_t m = i % period;
    if (m < 0) m += period;
    return m > p ? period - m : m;
}

// The lanes of one sample.
template <class S, int L>
struct Vec {
    S v[L];
};

// Row access with the edge mapping: get(i) is called with 0 <= i < n only.
template <bool Mirror, class Get>
struct EdgeFetch {
    Get get;
    int32_t n;
    auto operator()(int32_t i) const {
        if (uint32_t(i) < uint32_t(n)) return get(i);
        return get(Mirror ? MirrorIndex(i, n) : ClampIndex(i, n));
    }
};
template <bool Mirror, class Get>
EdgeFetch<Mirror, Get> MakeFetch(Get get, int32_t n) {
    return EdgeFetch<Mirror, Get>{get, n};
}

// A 2.30 fixed-point product taken to the nearest integer.
inline int64_t Fix30(int64_t k, int64_t s) { return (k * s + (int64_t(1) << 29)) >> 30; }

// Triangle, exact integers: emit(x, s) with
//   s[l] = sum_{k=-R..R} (R + 1 - |k|) p(x+k) - sum_{k=-R..R} Fix30(t, p(x+k)),
// t = w in 2.30.  A holds the centre and the R samples to its right, B the R
// samples to its left; the tent moves by A - B - (the sample passing the
// centre) per step.
template <int L, class Fetch, class Emit>
void TriangleRowInt(int32_t n, int32_t R, int64_t t, const Fetch& fetch, const Emit& emit) {
    if (n <= 0) return;
    int64_t a[L] = {}, b[L] = {}, tent[L] = {}, cut[L] = {};
    for (int32_t k = -R; k <= R; ++k) {
        const auto v = fetch(k);
        const int64_t weight = R + 1 - (k < 0 ? -k : k);
        for (int l = 0; l < L; ++l) {
            tent[l] += weight * v.v[l];
            cut[l] += Fix30(t, v.v[l]);
            if (k >= 0) a[l] += v.v[l];
            else b[l] += v.v[l];
        }
    }
    for (int32_t x = 0;;) {
        int64_t s[L];
        for (int l = 0; l < L; ++l) s[l] = tent[l] - cut[l];
        emit(x, s);
        if (++x >= n) break;
        const auto enter = fetch(x + R);
        const auto centre = fetch(x - 1);
        const auto leave = fetch(x - R - 1);
        for (int l = 0; l < L; ++l) {
            a[l] += enter.v[l] - centre.v[l];
            tent[l] += a[l] - (b[l] + centre.v[l]);
            b[l] += centre.v[l] - leave.v[l];
            cut[l] += Fix30(t, enter.v[l]) - Fix30(t, leave.v[l]);
        }
    }
}

// Triangle in floating point (F = float or double): emit(x, s) with
//   s[l] = sum_{k=-R..R} (R + 1 - |k| - w) p(x+k).
template <class F, int L, class Fetch, class Emit>
void TriangleRowFloat(int32_t n, int32_t R, F w, const Fetch& fetch, const Emit& emit) {
    if (n <= 0) return;
    F a[L] = {}, b[L] = {}, tent[L] = {}, window[L] = {};
    for (int32_t k = -R; k <= R; ++k) {
        const auto v = fetch(k);
        const F weight = F(R + 1 - (k < 0 ? -k : k));
        for (int l = 0; l < L; ++l) {
            const F s = F(v.v[l]);
            tent[l] += weight * s;
            window[l] += s;
            if (k >= 0) a[l] += s;
            else b[l] += s;
        }
    }
    for (int32_t x = 0;;) {
        F s[L];
        for (int l = 0; l < L; ++l) s[l] = tent[l] - w * window[l];
        emit(x, s);
        if (++x >= n) break;
        const auto enter = fetch(x + R);
        const auto centre = fetch(x - 1);
        const auto leave = fetch(x - R - 1);
        for (int l = 0; l < L; ++l) {
            const F in = F(enter.v[l]), mid = F(centre.v[l]), out = F(leave.v[l]);
            a[l] += in - mid;
            tent[l] += a[l] - (b[l] + mid);
            b[l] += mid - out;
            window[l] += in - out;
        }
    }
}

// Box in single precision: emit(x, s) with s[l] the weighted window sum.  A
// sum and a carry move the fractional end weights along: the carry adds back
// the part of the entering sample that was left out a step earlier and
// removes the part of the leaving one.
template <int L, class Fetch, class Emit>
void BoxRowFloat(int32_t n, int32_t R, float w, const Fetch& fetch, const Emit& emit) {
    if (n <= 0) return;
    float sum[L], carry[L];
    {
        const auto q = fetch(-2 * R);
        float seed[L] = {};
        for (int32_t k = -2 * R; k <= -1; ++k) {
            const auto v = fetch(k);
            for (int l = 0; l < L; ++l) seed[l] += float(v.v[l]);
        }
        for (int l = 0; l < L; ++l) {
            const float qv = float(q.v[l]);
            carry[l] = qv * w - (qv - qv * w);
            sum[l] = seed[l] - carry[l];
        }
    }
    for (int32_t x = -R; x < n; ++x) {
        const auto enter = fetch(x + R);
        const auto far = fetch(x - R);
        for (int l = 0; l < L; ++l) {
            const float in = float(enter.v[l]), out = float(far.v[l]);
            sum[l] = (in - in * w) + (sum[l] + carry[l]) - out * w;
            carry[l] = in * w - (out - out * w);
        }
        if (x >= 0) emit(x, sum);
    }
}

// ---------------------------------------------------------------- padded rows
//
// The fixed-point routines of the hot paths read a row once into a padded
// copy that holds the edge-mapped samples at indexes -pad .. n + pad - 1, so
// the running sums below index it without any edge test.  Lanes are 32-bit
// integers: a single sample, or the four channels of a pixel as a vector.
// Every sum these routines keep stays far inside 32 bits for the sample
// ranges and radius limits of their callers (8-bit samples at any radius,
// 16-bit samples up to radius 1000 for the box and 180 for the triangle).

using Lanes4 = int32_t __attribute__((vector_size(16)));

// Opaque pixels from the 32-bit lane sums of n pixels (0 <= s < 2^31,
// 0 <= N < 2^31): colour min((N s + 2^29) >> 30, white), alpha white.  The
// form a path runs (it must be available); 8-bit pixels have vector forms.
using OpaqueLanesOutFn = void (*)(const Lanes4* sums, Pixel* out, int32_t n, int64_t N);
OpaqueLanesOutFn OpaqueLanesOut8For(kivsimd::KernelPath path);

// Completes a padded row whose samples 0..n-1 are in place (row points at
// sample 0): the pad samples on both sides are copied from the mapped ones.
template <bool Mirror, class V>
void FillPads(V* row, int32_t n, int32_t pad) {
    for (int32_t i = -pad; i < 0; ++i) row[i] = row[Mirror ? MirrorIndex(i, n) : 0];
    for (int32_t i = n; i < n + pad; ++i) row[i] = row[Mirror ? MirrorIndex(i, n) : n - 1];
}

// Box over a padded row p (indexes -R .. n + R - 1): emit(x, m) with
//   m = sum_{k=-R..R} p[x+k] - d[x-R] - d[x+R]
// where d holds the rounded fractional parts of the samples (only read when
// Frac is set; without a fraction they are all zero).
template <bool Frac, class V, class Emit>
inline void BoxRowPadded(int32_t n, int32_t R, const V* p, const V* d, const Emit& emit) {
    if (n <= 0) return;
    V window{};
    for (int32_t k = -R; k <= R; ++k) window += p[k];
    for (int32_t x = 0;;) {
        if constexpr (Frac) emit(x, window - d[x - R] - d[x + R]);
        else emit(x, window);
        if (++x >= n) break;
        window += p[x + R] - p[x - R - 1];
    }
}

// Triangle over a padded row p (indexes -R .. n + R - 1): emit(x, s) with
//   s = sum_{k=-R..R} (R + 1 - |k|) p[x+k] - sum_{k=-R..R} d[x+k].
template <bool Frac, class V, class Emit>
inline void TriangleRowPadded(int32_t n, int32_t R, const V* p, const V* d, const Emit& emit) {
    if (n <= 0) return;
    V a{}, b{}, tent{}, cut{};
    for (int32_t k = -R; k <= R; ++k) {
        tent += (R + 1 - (k < 0 ? -k : k)) * p[k];
        if constexpr (Frac) cut += d[k];
        if (k >= 0) a += p[k];
        else b += p[k];
    }
    for (int32_t x = 0;;) {
        if constexpr (Frac) emit(x, tent - cut);
        else emit(x, tent);
        if (++x >= n) break;
        const V enter = p[x + R], centre = p[x - 1], leave = p[x - R - 1];
        a += enter - centre;
        tent += a - (b + centre);
        b += centre - leave;
        if constexpr (Frac) cut += d[x + R] - d[x - R - 1];
    }
}

// Writes `count` finished rows (row k at rows + k * n, n outputs each) into
// the destination columns y0 .. y0 + count - 1; rowAt(x) is the destination
// row x.  Each destination row receives one contiguous run per block
// instead of one scattered sample per source row.
template <class T, class RowAt>
void FlushTransposed(const T* rows, int32_t n, int32_t count, int32_t y0, const RowAt& rowAt) {
    for (int32_t x = 0; x < n; ++x) {
        T* out = rowAt(x) + y0;
        const T* in = rows + x;
        for (int32_t k = 0; k < count; ++k) out[k] = in[ptrdiff_t(k) * n];
    }
}

// Rows per transposed block: one cache line of destination per block row.
template <class T>
constexpr int32_t kBlockRows = int32_t(64 / sizeof(T)) < 4 ? 4 : int32_t(64 / sizeof(T));

// Runs one blur pass over its source rows on the host's pool:
// body(firstRow, endRow) for runs of rows that together cover each row once,
// taken by a job for every thread of the pool's cycle (no progress from the
// jobs; the waiting thread asks the host).  A job that failed makes the pass
// throw its error code after every job has finished.
class BlurPassProcess : public HostDependent {
public:
    explicit BlurPassProcess(Host* host) : HostDependent(host) {}
    ~BlurPassProcess() override;

    void Run(int32_t rows, const std::function<void(int32_t, int32_t)>& body);
};

// Working memory of channel blurs, kept for the next blur that asks for the
// same number of bytes (a process-wide cache of a few buffers).  Take answers
// null when the memory is not available; the contents are undefined.
std::unique_ptr<uint8_t[]> TakeBlurMemory(size_t bytes);
void GiveBlurMemory(std::unique_ptr<uint8_t[]> memory, size_t bytes);

// Whether a blur with this host runs its passes on the pool.
bool BlurUsesPool(Host* host);

// A pixel's colour premultiplied by its alpha (rounded c * a / white).
inline Pixel Premultiplied(const Pixel& p) {
    const int32_t a = p.a;
    return Pixel{Channel(pixel_detail::MulWhiteRounded(p.b, a)), Channel(pixel_detail::MulWhiteRounded(p.g, a)),
                 Channel(pixel_detail::MulWhiteRounded(p.r, a)), p.a};
}

// Premultiplied colour c back to straight colour for alpha a > 0: c * white
// / a truncated, white when c exceeds a (the division table at 8 bits).
inline Channel DivideBack(int32_t c, int32_t a) {
    if constexpr (kIs16Bit) return Channel(c >= a ? kWhite : int32_t(int64_t(c) * kWhite / a));
    else return gDivisionTable[size_t((c << 8) | a)];
}

}  // namespace blur

KIV_END_DEPTH
