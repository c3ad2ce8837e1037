/*
 * Pulls the pixels of a destination image back toward a source image wherever they stray beyond a
 * tolerance. MixPixMaps screens out unusable input, then builds a renderer whose constructor turns
 * the float settings into one integer tolerance and limit for the whole frame. RenderLine hands
 * one row at a time to LimitRowOn, which picks the vector row or the plain one. The vector row
 * leaves its last few pixels to the plain row, so a change to the arithmetic of one has to be made
 * in the other too.
 */
#include "BackEnd/Blend/LimitedDifference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "XPlatform/Classes/XGWorld.h"

#include <cstring>
#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH

int32_t LimitChannel(int32_t d, int32_t s, int32_t tolerance, int32_t limit) {
    const int32_t f = std::abs(d - s);
    if (d == s || uint32_t(f) <= uint32_t(tolerance)) return d;
    if (f >= limit) return s;
    // The pull falls in a straight line from the tolerance at f = tolerance to 0 at f = limit, so
    // the result has no jump at either end. With s 100, d 120, tolerance 10 and limit 30, f is 20,
    // the pull is 10 * 10 / 20 = 5 and the result is 105.
    const float pull = float(tolerance) * float(limit - f) / float(limit - tolerance);
    return int32_t(d > s ? float(s) + pull : float(s) - pull);
}

void LimitPixelSum(Pixel& d, const Pixel& s, int32_t tolerance, int32_t limit) {
    const int32_t f = std::abs(int32_t(d.r) - int32_t(s.r)) + std::abs(int32_t(d.g) - int32_t(s.g)) +
                      std::abs(int32_t(d.b) - int32_t(s.b));
    if (f <= tolerance) return;
    if (f >= limit) {
        // The alpha is copied along with the colours. LimitRowFrom's later alpha mix then changes
        // nothing, because the colours already equal the source's.
        d = s;
        return;
    }
    // One factor in 256ths serves all three colours, so they shrink in proportion. With tolerance
    // 30, limit 90 and f 60 it is 0.5 * 0.5 * 256 = 64, and a red difference of 40 becomes 40 * 64
    // >> 8 = 10. Dividing by f is possible because f is above the tolerance here.
    const float ratio = (float(limit - f) / float(limit - tolerance)) * (float(tolerance) / float(f)) * 256.0f + 0.5f;
    const int32_t h = int32_t(std::floor(double(ratio)));
    d.r = Channel(s.r + (((int32_t(d.r) - int32_t(s.r)) * h) >> 8));
    d.g = Channel(s.g + (((int32_t(d.g) - int32_t(s.g)) * h) >> 8));
    d.b = Channel(s.b + (((int32_t(d.b) - int32_t(s.b)) * h) >> 8));
}

MixPixMapsTDSRenderer::MixPixMapsTDSRenderer(const XGWorld& source, XGWorld& dst, float tolerance, float softness,
                                             bool sumMode, Host* host)
    : MixPixMapsTDSRenderer(source, dst, dst, tolerance, softness, sumMode, host) {}

MixPixMapsTDSRenderer::MixPixMapsTDSRenderer(const XGWorld& source, const XGWorld& base, XGWorld& dst,
                                             float tolerance, float softness, bool sumMode, Host* host)
    : SimpleMPRenderer(std::min({source.GetWidth(), base.GetWidth(), dst.GetWidth()}),
                       std::min({source.GetHeight(), base.GetHeight(), dst.GetHeight()}), host, false, nullptr, &dst),
      fSource(source),
      fBase(base),
      fDestination(dst),
      fSumMode(sumMode),
      fPath(kivsimd::ActiveKernelPath()) {
    // Fills fTolerance and fLimit through the reference parameters; the row code reads both.
    LimitedDifferenceBounds(tolerance, softness, sumMode, fTolerance, fLimit);
}

void LimitedDifferenceBounds(float tolerance, float softness, bool sumMode, int32_t& toleranceOut,
                             int32_t& limitOut) {
    double t = tolerance;
    if constexpr (kIs16Bit) t = t * double(kWhite) / 255.0;
    const double sigma = softness;
    // A smaller softness gives a smaller tangent and so a wider soft zone. At 0.5 the tangent is 1
    // and the limit is twice the tolerance: 10 gives 20, or 30 and 60 in sum mode.
    double l = sigma < 1.0 ? t + t / std::tan(sigma * (3.14159265358979323846 / 2.0)) : t;
    if (sumMode) {
        t *= 3.0;
        l *= 3.0;
    }
    toleranceOut = int32_t(std::floor(t + 0.5));
    // A softness near 0 can push the limit past the int32_t range, so it saturates before the
    // cast.
    limitOut = l >= 2147483648.0 ? 2147483647 : int32_t(l);
    // Keeps the limit at least one above the tolerance, because the pulls divide by their
    // difference. Tolerance 10 with softness 1 gives 10 and 11.
    if (uint32_t(limitOut) < uint32_t(toleranceOut) + 1u) limitOut = toleranceOut + 1;
}

namespace {

// Pixels from x on of the plain row.
void LimitRowFrom(const Pixel* src, const Pixel* in, Pixel* out, int32_t x, int32_t width, int32_t tol, int32_t lim,
                  bool sumMode) {
    for (int32_t i = x; i < width; ++i) {
        Pixel& d = out[i];
        const Pixel s = src[i];
        // The destination pixel is loaded into out first and then worked on in place, which also
        // holds when in and out are the same row.
        d = in[i];
        if (d.a == 0) {
            d = s;
            continue;
        }
        if (sumMode) {
            LimitPixelSum(d, s, tol, lim);
        } else {
            d.r = Channel(LimitChannel(d.r, s.r, tol, lim));
            d.g = Channel(LimitChannel(d.g, s.g, tol, lim));
            d.b = Channel(LimitChannel(d.b, s.b, tol, lim));
        }
        // Full alpha has to skip this mix: at 8 bits the shift divides by 256, so a difference of
        // 10 at alpha 255 would shrink to 9. At alpha 128 it becomes 5.
        if (d.a < kWhite) {
            const int32_t a = d.a;
            d.r = Channel(s.r + (((int32_t(d.r) - int32_t(s.r)) * a) >> kProductShift));
            d.g = Channel(s.g + (((int32_t(d.g) - int32_t(s.g)) * a) >> kProductShift));
            d.b = Channel(s.b + (((int32_t(d.b) - int32_t(s.b)) * a) >> kProductShift));
        }
        // Comes last because the mix above still needs the destination's own alpha.
        d.a = s.a;
    }
}

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH != 16
// The row on eight 32-bit lanes, a pixel a lane, each case of the plain
// form worked out and chosen per lane.  The pulls are the plain form's
// single-precision operations in its order (converted, divided, multiplied
// and rounded alike), so each lane gives its bytes.
typedef int32_t LimitInts __attribute__((vector_size(32)));
typedef uint32_t LimitWords __attribute__((vector_size(32)));
typedef float LimitFloats __attribute__((vector_size(32)));

KIV_TARGET_AVX2 __attribute__((always_inline)) inline LimitFloats ToFloats(LimitInts v) {
    return __builtin_convertvector(v, LimitFloats);
}
KIV_TARGET_AVX2 __attribute__((always_inline)) inline LimitInts AbsLanes(LimitInts v) { return v < 0 ? -v : v; }

KIV_TARGET_AVX2 void LimitRowAVX2(const Pixel* src, const Pixel* in, Pixel* out, int32_t width, int32_t tol,
                                  int32_t lim, bool sumMode) {
    using V = LimitInts;
    using U = LimitWords;
    using F = LimitFloats;
    const V byte = V{} + 0xFF, white = V{} + 255, zero = V{};
    const V tolV = V{} + tol, limV = V{} + lim;
    const F tolF = F{} + float(tol), spanF = F{} + float(lim - tol);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        U du, su;
        // Both rows are loaded before anything is stored, so in and out may be the same row.
        std::memcpy(&du, in + x, 32);
        std::memcpy(&su, src + x, 32);
        V dc[3], sc[3];
#pragma GCC unroll 3
        for (int32_t c = 0; c < 3; ++c) {
            dc[c] = V(du >> (8 * c)) & byte;
            sc[c] = V(su >> (8 * c)) & byte;
        }
        V lc[3];
        if (sumMode) {
            const V f = AbsLanes(dc[0] - sc[0]) + AbsLanes(dc[1] - sc[1]) + AbsLanes(dc[2] - sc[2]);
            const V soft = (f > tolV) & (f < limV);
            // Lanes outside the soft band divide by 1 instead of f, which can be 0 there.
            const V safeF = soft ? f : V{} + 1;
            const F ratio = ((ToFloats(limV - f) / spanF) * (tolF / ToFloats(safeF))) * 256.0f + 0.5f;
            // Lanes outside the soft band keep a pull of 0: their ratio can
            // be far out of range, and their product is not used.
            const V h = soft ? V(_mm256_cvttps_epi32(_mm256_floor_ps(__m256(ratio)))) : zero;
#pragma GCC unroll 3
            for (int32_t c = 0; c < 3; ++c) {
                const V pulled = (sc[c] + (((dc[c] - sc[c]) * h) >> 8)) & byte;
                lc[c] = f <= tolV ? dc[c] : (f >= limV ? sc[c] : pulled);
            }
        } else {
#pragma GCC unroll 3
            for (int32_t c = 0; c < 3; ++c) {
                const V f = AbsLanes(dc[c] - sc[c]);
                const F pull = (tolF * ToFloats(limV - f)) / spanF;
                const F sF = ToFloats(sc[c]);
                // The conversion truncates toward zero, as the plain form's int32_t cast does.
                // Lanes outside the band may hold meaningless values here, but the choice below
                // drops them.
                const V towardUp = V(_mm256_cvttps_epi32(__m256(sF + pull)));
                const V towardDown = V(_mm256_cvttps_epi32(__m256(sF - pull)));
                const V pulled = (dc[c] > sc[c] ? towardUp : towardDown) & byte;
                // The unsigned compare copies LimitChannel's. Its separate test for d == s needs
                // no counterpart, since a difference of 0 passes for every tolerance.
                const V keep = U(f) <= U(tolV);
                lc[c] = keep ? dc[c] : (f >= limV ? sc[c] : pulled);
            }
        }
        // Partial alpha: back toward the source by the destination's alpha;
        // the source's alpha; a clear destination takes the source whole.
        const V da = V(du >> 24);
        const V partial = da < white;
        U o = su & 0xFF000000u;
#pragma GCC unroll 3
        for (int32_t c = 0; c < 3; ++c) {
            const V mixed = (sc[c] + (((lc[c] - sc[c]) * da) >> 8)) & byte;
            o |= U(partial ? mixed : lc[c]) << (8 * c);
        }
        // The choice for a clear destination comes after the mixing, so it overrides whatever
        // those lanes worked out.
        o = da == zero ? su : o;
        std::memcpy(out + x, &o, 32);
    }
    // The plain tail runs SSE code: the vector registers' upper halves are
    // cleared first.
    _mm256_zeroupper();
    LimitRowFrom(src, in, out, x, width, tol, lim, sumMode);
}
#endif

}  // namespace

void LimitRowOn(kivsimd::KernelPath path, const Pixel* src, const Pixel* in, Pixel* out, int32_t width,
                int32_t tolerance, int32_t limit, bool sumMode) {
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH != 16
    // The caller names the path, so it is also checked against what is available; otherwise the
    // plain row runs.
    if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) {
        LimitRowAVX2(src, in, out, width, tolerance, limit, sumMode);
        return;
    }
#endif
    (void)path;
    LimitRowFrom(src, in, out, 0, width, tolerance, limit, sumMode);
}

// Each call reads and writes just the rows numbered line and changes no member, so lines do not
// depend on one another.
void MixPixMapsTDSRenderer::RenderLine(int32_t line, int32_t) {
    LimitRowOn(fPath, fSource.GetRow(line).row, fBase.GetRow(line).row, fDestination.GetRow(line).row, fWidth,
               fTolerance, fLimit, fSumMode);
}

void MixPixMaps(const XGWorld& source, XGWorld& dst, float tolerance, float softness, bool sumMode, Host* host) {
    MixPixMaps(source, dst, dst, tolerance, softness, sumMode, host);
}

void MixPixMaps(const XGWorld& source, const XGWorld& base, XGWorld& dst, float tolerance, float softness,
                bool sumMode, Host* host) {
    if (!source.HasPixels() || !base.HasPixels() || !dst.HasPixels()) return;
    // Written as a negated comparison so that a NaN tolerance also takes the copy.
    if (!(tolerance >= 1e-5f)) {
        source.CopyTo(dst);
        return;
    }
    MixPixMapsTDSRenderer renderer(source, base, dst, tolerance, softness, sumMode, host);
    SimpleRenderProcess process(host, &renderer, true, false, 1, false);
    process.Run(0, kRenderLines);
}

KIV_END_DEPTH
