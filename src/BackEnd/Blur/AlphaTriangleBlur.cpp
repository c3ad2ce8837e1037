#include "BackEnd/Blur/AlphaTriangleBlur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "BackEnd/Blur/BlurKernels.h"
#include "XPlatform/Classes/XGWorld.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

namespace {

constexpr int32_t kMemFull = -108;

// One pass's terms, as the fixed-point premultiplied triangle routine takes
// them: radius R, the outer taps' fraction G (2.30), the reciprocal N
// (2.30) of the weight sum in white units, and the mix with the unblurred
// sample (16.16) of radii below 1.
struct AlphaPass {
    bool blurs = false;
    int32_t R = 0;
    int64_t G = 0, N = 0, blend = 65536;
    uint32_t gHigh = 0, gLow = 0;  // G split for 32-bit fraction products

    explicit AlphaPass(float radius) {
        blurs = blur::PassBlurs(radius);
        if (!blurs) return;
        const blur::TriangleTerms t = blur::TriangleTermsOf(blur::LimitRadius(radius));
        R = t.R;
        G = t.G;
        N = t.N;
        blend = t.blend;
        gHigh = uint32_t(G >> 15);
        gLow = uint32_t(G & 0x7FFF);
    }

    // (G v + 2^29) >> 30 for samples below 2^16, in two 32-bit products.
    uint32_t Fraction(uint32_t v) const { return (gHigh * v + ((gLow * v + (1u << 29)) >> 15)) >> 15; }
};

// The outputs of one pass from the exact window sums s[0..n) and the pass's
// source samples in[0..n): the weighted mean, clamped to white, mixed with
// the source below radius 1.
inline void FinishAlpha(const AlphaPass& p, const uint32_t* __restrict s, const Channel* __restrict in,
                        Channel* __restrict out, int32_t n) {
    const uint32_t N = uint32_t(p.N);  // below 2^30: the weight sum is at least 1
    const uint32_t white = uint32_t(kWhite);
    if (p.blend < 65536) {
        const int32_t b = int32_t(p.blend);
        for (int32_t x = 0; x < n; ++x) {
            const uint32_t m = uint32_t((uint64_t(N) * s[x] + (uint64_t(1) << 29)) >> 30);
            const int32_t a = int32_t(m < white ? m : white);
            const int32_t from = in[x];
            out[x] = Channel(from + ((b * (a - from)) >> 16));
        }
    } else {
        for (int32_t x = 0; x < n; ++x) {
            const uint32_t m = uint32_t((uint64_t(N) * s[x] + (uint64_t(1) << 29)) >> 30);
            out[x] = Channel(m < white ? m : white);
        }
    }
}

template <bool Mirror>
inline int32_t EdgeIndex(int32_t i, int32_t n) {
    return uint32_t(i) < uint32_t(n) ? i : (Mirror ? blur::MirrorIndex(i, n) : blur::ClampIndex(i, n));
}

// Radii up to this sum the taps directly, a tap at a time across the whole
// row (vector lanes along the row); wider ones move the tent along.
constexpr int32_t kDirectRadius = 6;

// Window sums of a padded row p (indexes -R .. n + R - 1):
//   s[x] = sum_{k=-R..R} (R + 1 - |k|) p[x+k] - sum_{k=-R..R} d[x+k],
// d the fractions of p (unused when G is 0).  The sums are exact integers,
// so the order they are taken in does not change them.
void RowSums(const AlphaPass& pass, const uint32_t* __restrict p, const uint32_t* __restrict d,
             uint32_t* __restrict s, int32_t n) {
    const int32_t R = pass.R;
    const bool frac = pass.G != 0;
    if (R <= kDirectRadius) {
        const uint32_t wc = uint32_t(R + 1);
        for (int32_t x = 0; x < n; ++x) s[x] = wc * p[x];
        for (int32_t k = 1; k <= R; ++k) {
            const uint32_t w = uint32_t(R + 1 - k);
            for (int32_t x = 0; x < n; ++x) s[x] += w * (p[x - k] + p[x + k]);
        }
        if (frac)
            for (int32_t k = -R; k <= R; ++k)
                for (int32_t x = 0; x < n; ++x) s[x] -= d[x + k];
        return;
    }
    uint32_t a = 0, b = 0, tent = 0, cut = 0;
    for (int32_t k = -R; k <= R; ++k) {
        tent += uint32_t(R + 1 - (k < 0 ? -k : k)) * p[k];
        if (frac) cut += d[k];
        if (k >= 0) a += p[k];
        else b += p[k];
    }
    for (int32_t x = 0;;) {
        s[x] = tent - cut;
        if (++x >= n) break;
        const uint32_t enter = p[x + R], centre = p[x - 1], leave = p[x - R - 1];
        a += enter - centre;
        tent += a - (b + centre);
        b += centre - leave;
        if (frac) cut += d[x + R] - d[x - R - 1];
    }
}

// A thread's rows (kept from run to run): the padded samples, their
// fractions and the sums.
struct AlphaScratch {
    std::vector<uint32_t> p, d, s;
    std::vector<Channel> in;
    void Size(int32_t n, int32_t R) {
        const size_t padded = size_t(n) + 2 * size_t(R);
        if (p.size() < padded) p.resize(padded);
        if (d.size() < padded) d.resize(padded);
        if (s.size() < size_t(n)) s.resize(size_t(n));
        if (in.size() < size_t(n)) in.resize(size_t(n));
    }
};

// Rows first <= y < end of the world's alpha blurred along the rows into
// the same rows of plane (width samples a row).
template <bool Mirror>
void AlphaRows(const AlphaPass& pass, const XGWorld& world, Channel* plane, int32_t width, int32_t first,
               int32_t end) {
    const int32_t R = pass.R;
    static thread_local AlphaScratch t;
    t.Size(width, R);
    uint32_t* const p = t.p.data() + R;
    uint32_t* const d = t.d.data() + R;
    for (int32_t y = first; y < end; ++y) {
        const Pixel* __restrict const row = world.GetRow(y).row;
        Channel* __restrict const out = plane + ptrdiff_t(y) * width;
        Channel* __restrict const in = t.in.data();
        if (!pass.blurs) {
            for (int32_t x = 0; x < width; ++x) out[x] = row[x].a;
            continue;
        }
        for (int32_t x = 0; x < width; ++x) {
            p[x] = row[x].a;
            in[x] = row[x].a;
        }
        for (int32_t i = -R; i < 0; ++i) p[i] = p[EdgeIndex<Mirror>(i, width)];
        for (int32_t i = width; i < width + R; ++i) p[i] = p[EdgeIndex<Mirror>(i, width)];
        if (pass.G != 0)
            for (int32_t i = -R; i < width + R; ++i) d[i] = pass.Fraction(p[i]);
        RowSums(pass, p, d, t.s.data(), width);
        FinishAlpha(pass, t.s.data(), in, out, width);
    }
}

// Rows first <= y < end of the world's alpha: plane blurred down its
// columns.  Each row's sums are taken tap by tap from whole plane rows.
template <bool Mirror>
void AlphaColumns(const AlphaPass& pass, const Channel* plane, XGWorld& world, int32_t width, int32_t height,
                  int32_t first, int32_t end) {
    const int32_t R = pass.R;
    static thread_local AlphaScratch t;
    t.Size(width, 0);
    uint32_t* __restrict const s = t.s.data();
    Channel* __restrict const v = t.in.data();
    const auto line = [&](int32_t y) { return plane + ptrdiff_t(EdgeIndex<Mirror>(y, height)) * width; };
    const bool frac = pass.G != 0;
    const uint32_t gHigh = pass.gHigh, gLow = pass.gLow;
    const auto fraction = [gHigh, gLow](uint32_t u) { return (gHigh * u + ((gLow * u + (1u << 29)) >> 15)) >> 15; };
    for (int32_t y = first; y < end; ++y) {
        Pixel* __restrict const row = world.GetRow(y).row;
        const Channel* __restrict const centre = line(y);
        if (!pass.blurs) {
            for (int32_t x = 0; x < width; ++x) row[x].a = centre[x];
            continue;
        }
        const uint32_t wc = uint32_t(R + 1);
        if (frac)
            for (int32_t x = 0; x < width; ++x) s[x] = wc * centre[x] - fraction(centre[x]);
        else
            for (int32_t x = 0; x < width; ++x) s[x] = wc * centre[x];
        for (int32_t k = 1; k <= R; ++k) {
            const uint32_t w = uint32_t(R + 1 - k);
            const Channel* __restrict const above = line(y - k);
            const Channel* __restrict const below = line(y + k);
            if (frac)
                for (int32_t x = 0; x < width; ++x) {
                    const uint32_t u = above[x], l = below[x];
                    s[x] += w * (u + l) - fraction(u) - fraction(l);
                }
            else
                for (int32_t x = 0; x < width; ++x) s[x] += w * (uint32_t(above[x]) + below[x]);
        }
        FinishAlpha(pass, s, centre, v, width);
        for (int32_t x = 0; x < width; ++x) row[x].a = v[x];
    }
}

// body() compiled for a kernel path: the passes' loops over a row vectorise
// to the width of its registers.  They are integer operations only, the
// same on every path.
template <class Body>
__attribute__((flatten)) void OnPortable(const Body& body) {
    body();
}
#if KIV_HAVE_AVX2_PATH
template <class Body>
KIV_TARGET_AVX2 __attribute__((flatten)) void OnAVX2(const Body& body) {
    body();
}
template <class Body>
__attribute__((target("avx2,avx512f,avx512dq,avx512vl"), flatten)) void OnAVX512(const Body& body) {
    body();
}
#endif
template <class Body>
void OnPath(kivsimd::KernelPath path, const Body& body) {
#if KIV_HAVE_AVX2_PATH
    if (path >= kivsimd::KernelPath::kAVX512) return OnAVX512(body);
    if (kivsimd::UsesAVX2(path)) return OnAVX2(body);
#endif
    (void)path;
    OnPortable(body);
}

}  // namespace

// Beyond this radius the triangle blur's passes run in floating point
// (PixWorldBlur's triangle radius limit).
constexpr float kFixedLimit = 180.0f;

struct AlphaTriangleBlurSteps::Passes {
    Passes(float rx, float ry) : across(rx), down(ry) {}
    AlphaPass across, down;
};

AlphaTriangleBlurSteps::AlphaTriangleBlurSteps(XGWorld& world, float rx, float ry, bool mirror, Host* host)
    : fWorld(world), fMirror(mirror), fHost(host), fPath(kivsimd::ActiveKernelPath()) {
    if (rx > kFixedLimit || ry > kFixedLimit) return;
    fTaken = true;
    if (!world.HasPixels()) return;
    fWidth = world.GetWidth();
    fHeight = world.GetHeight();
    if (fWidth <= 0 || fHeight <= 0) return;
    fPasses = std::make_unique<Passes>(rx, ry);
    if (!fPasses->across.blurs && !fPasses->down.blurs) {
        fPasses.reset();
        return;
    }
    try {
        fPlane.resize(size_t(fWidth) * size_t(fHeight));
    } catch (const std::bad_alloc&) {
        throw int32_t(kMemFull);
    }
}

AlphaTriangleBlurSteps::~AlphaTriangleBlurSteps() = default;

template <class Body>
void AlphaTriangleBlurSteps::Guarded(const Body& body) {
    // A run that gets no row memory leaves its rows and fails the blur once
    // every run has ended.
    if (fShort.load(std::memory_order_relaxed)) return;
    try {
        OnPath(fPath, body);
    } catch (const std::bad_alloc&) {
        fShort.store(true, std::memory_order_relaxed);
    }
}

void AlphaTriangleBlurSteps::AlongRows(int32_t first, int32_t end) {
    if (!fPasses) return;
    first = std::max(first, 0);
    end = std::min(end, fHeight);
    if (first >= end) return;
    // The opaque passes write white alpha: a picture opaque in every row
    // keeps its alpha.
    if (!fTransparent.load(std::memory_order_relaxed) && !fWorld.IsOpaqueRows(first, 0, end, fWidth))
        fTransparent.store(true, std::memory_order_relaxed);
    Guarded([&] {
        if (fMirror) AlphaRows<true>(fPasses->across, fWorld, fPlane.data(), fWidth, first, end);
        else AlphaRows<false>(fPasses->across, fWorld, fPlane.data(), fWidth, first, end);
    });
}

void AlphaTriangleBlurSteps::DownColumns() {
    if (!fPasses) return;
    if (fShort.load()) throw int32_t(kMemFull);
    if (!fTransparent.load()) return;
    blur::BlurPassProcess process(fHost);
    process.Run(fHeight, [&](int32_t first, int32_t end) {
        Guarded([&] {
            if (fMirror) AlphaColumns<true>(fPasses->down, fPlane.data(), fWorld, fWidth, fHeight, first, end);
            else AlphaColumns<false>(fPasses->down, fPlane.data(), fWorld, fWidth, fHeight, first, end);
        });
    });
    if (fShort.load()) throw int32_t(kMemFull);
}

bool TriangleBlurAlphaInPlace(XGWorld& world, float rx, float ry, bool mirror, Host* host) {
    if (rx > kFixedLimit || ry > kFixedLimit) return false;
    if (!world.HasPixels() || world.GetWidth() <= 0 || world.GetHeight() <= 0) return true;
    // The opaque passes write white alpha: nothing changes.
    if ((blur::PassBlurs(rx) || blur::PassBlurs(ry)) && world.IsOpaque()) return true;
    AlphaTriangleBlurSteps steps(world, rx, ry, mirror, host);
    steps.SetTransparent();
    blur::BlurPassProcess process(host);
    process.Run(world.GetHeight(), [&](int32_t first, int32_t end) { steps.AlongRows(first, end); });
    steps.DownColumns();
    return true;
}

KIV_END_DEPTH
