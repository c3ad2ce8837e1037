/*
 * Draws a picture twisting about an axis: strips across the axis turn by up to half a turn,
 * showing the source on their front and a second picture, or nothing, on their back. RenderEffect
 * gathers the parameters and calls RenderTwister, which measures the frame along and across the
 * axis, then fills it row by row. A pixel's distance along the axis gives its turn, the turn a
 * stretch U, and U the position to read and the shade. The plain loop and both vector forms hold
 * the same formulas, so a change to one belongs in all three.
 */
#include "effects/transitions/Twister.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/distort/DistortFrame.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "platform/KernelPath.h"
#include "shell/registry/EffectCatalogue.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH
namespace TwisterFilterNS {

namespace {

constexpr float kPi = 3.14159265358979f;

// The face shading: the front darkens toward black by f, the back lightens
// toward white by g.
inline void Darken(Pixel& p, float f) {
    // A negative shade gives a factor above 1, which leaves the pixel alone, so the front never
    // brightens. Alpha is untouched in every case.
    if (f >= 1.0f) return;
    if (f <= 0.0f) {
        p.r = p.g = p.b = 0;
        return;
    }
    // Adding 0.5 before the truncating cast rounds to nearest: 101 at f = 0.5 becomes 51.
    p.r = Channel(int32_t(float(p.r) * f + 0.5f));
    p.g = Channel(int32_t(float(p.g) * f + 0.5f));
    p.b = Channel(int32_t(float(p.b) * f + 0.5f));
}

inline void Lighten(Pixel& p, float g) {
    if (g <= 0.0f) return;
    // White is held as a signed integer so that the room left above a channel is plain signed
    // arithmetic. With white at 255, a channel of 200 at g = 0.5 gains int(55 * 0.5 + 0.5) = 28
    // and becomes 228.
    const int32_t white = int32_t(kWhite);
    if (g >= 1.0f) {
        p.r = p.g = p.b = Channel(white);
        return;
    }
    p.r = Channel(int32_t(p.r) + int32_t(float(white - int32_t(p.r)) * g + 0.5f));
    p.g = Channel(int32_t(p.g) + int32_t(float(white - int32_t(p.g)) * g + 0.5f));
    p.b = Channel(int32_t(p.b) + int32_t(float(white - int32_t(p.b)) * g + 0.5f));
}

// What a pixel of the twist shows, and where its face is read.
enum TwistKind : int32_t { kTwistCopy = 0, kTwistClear = 1, kTwistFront = 2, kTwistBack = 3 };

// The frame's twist for the rows of a render.
struct TwistGeometry {
    // fx and fy are pixels per full-resolution unit. The centre, qMin, shift, K and the back's
    // offset ox, oy are in full-resolution units, and positions are scaled back to pixels only at
    // the end. K is the frame's length along the axis, and A turns a distance across it into a
    // fraction of half the frame's extent.
    float fx, fy, cx, cy, ct, st, qMin, shift, K, A, ox, oy;
    bool shading, back;
};

#if KIV_HAVE_AVX2_PATH
// The kinds, read positions and shades of the n pixels (a multiple of 8) from
// column j0 of the row at dy, with the plain loop's float operations in its
// order: the strips' angles first, eight columns a step, then their cosines
// one by one as the plain loop takes them, then the rest eight a step.
KIV_TARGET_AVX2 void TwistPlacesAVX2(const TwistGeometry& g, float dy, int32_t j0, int32_t n, float* X, float* Y,
                                     float* shade, int32_t* kind) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 fx = _mm256_set1_ps(g.fx), cx = _mm256_set1_ps(g.cx), ct = _mm256_set1_ps(g.ct),
                 st = _mm256_set1_ps(g.st), dyv = _mm256_set1_ps(dy), K = _mm256_set1_ps(g.K);
    const __m256 zero = _mm256_setzero_ps();
    // Their cosines where a strip has turned (0 < r < K), held in `shade`.
    for (int32_t k = 0; k < n; k += 8) {
        const __m256 dx = _mm256_sub_ps(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(j0 + k), lane)), fx), cx);
        const __m256 q = _mm256_sub_ps(_mm256_mul_ps(dyv, ct), _mm256_mul_ps(dx, st));
        const __m256 r = _mm256_add_ps(_mm256_sub_ps(q, _mm256_set1_ps(g.qMin)), _mm256_set1_ps(g.shift));
        _mm256_storeu_ps(X + k, r);
        _mm256_storeu_ps(shade + k, _mm256_div_ps(_mm256_mul_ps(_mm256_set1_ps(kPi), r), K));
    }
    // The upper register halves are cleared before the scalar cosine calls, which avoids the cost
    // of mixing AVX and SSE code. Vector constants needed afterwards are set up again or reloaded
    // by the compiler.
    _mm256_zeroupper();
    // Strips outside 0 < r < K get a placeholder 0. It does no harm: for r <= 0 the second pass
    // takes U = -1 whatever the cosine, and for r >= K the copy kind wins.
    for (int32_t k = 0; k < n; ++k) shade[k] = X[k] > 0.0f && X[k] < g.K ? std::cos(shade[k]) : 0.0f;
    const __m256 one = _mm256_set1_ps(1.0f), tiny = _mm256_set1_ps(0.001f), signBit = _mm256_set1_ps(-0.0f);
    const __m256 cy = _mm256_set1_ps(g.cy), fy = _mm256_set1_ps(g.fy), a = _mm256_set1_ps(g.A);
    const __m256 ox = _mm256_set1_ps(g.ox), oy = _mm256_set1_ps(g.oy);
    for (int32_t k = 0; k < n; k += 8) {
        const __m256 dx = _mm256_sub_ps(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(j0 + k), lane)), fx), cx);
        const __m256 s = _mm256_add_ps(_mm256_mul_ps(dx, ct), _mm256_mul_ps(dyv, st));
        const __m256 q = _mm256_sub_ps(_mm256_mul_ps(dyv, ct), _mm256_mul_ps(dx, st));
        const __m256 r = _mm256_loadu_ps(X + k), c = _mm256_loadu_ps(shade + k);
        const __m256 turned = _mm256_cmp_ps(r, zero, _CMP_GT_OQ);
        // Flipping the sign bit gives -c. Cosines smaller than 0.001 in size are replaced by
        // +0.001, which bounds U at about 1000 and counts an edge-on strip as front.
        const __m256 w = _mm256_blendv_ps(tiny, _mm256_xor_ps(c, signBit),
                                          _mm256_cmp_ps(_mm256_andnot_ps(signBit, c), tiny, _CMP_GE_OQ));
        __m256 U = _mm256_blendv_ps(_mm256_set1_ps(-1.0f), _mm256_div_ps(one, w), turned);
        const __m256 copy = _mm256_or_ps(_mm256_cmp_ps(r, K, _CMP_GE_OQ),
                                         _mm256_and_ps(turned, _mm256_cmp_ps(U, one, _CMP_EQ_OQ)));
        const __m256 front = _mm256_cmp_ps(U, zero, _CMP_GT_OQ);
        // U becomes positive for the back as well, so front has to be taken from its sign before
        // this step.
        U = _mm256_blendv_ps(_mm256_xor_ps(U, signBit), U, front);
        const __m256 us = _mm256_mul_ps(U, s);
        __m256 x = _mm256_add_ps(_mm256_sub_ps(cx, _mm256_mul_ps(q, st)), _mm256_mul_ps(us, ct));
        __m256 y = _mm256_add_ps(_mm256_add_ps(cy, _mm256_mul_ps(q, ct)), _mm256_mul_ps(us, st));
        x = _mm256_blendv_ps(_mm256_add_ps(x, ox), x, front);
        y = _mm256_blendv_ps(_mm256_add_ps(y, oy), y, front);
        _mm256_storeu_ps(X + k, _mm256_mul_ps(x, fx));
        _mm256_storeu_ps(Y + k, _mm256_mul_ps(y, fy));
        // Copied and cleared pixels get a position and a shade too, but the caller looks at the
        // kind first and ignores them.
        const __m256 sh = _mm256_mul_ps(
            _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(one, _mm256_div_ps(one, U)), s), a), _mm256_set1_ps(3.0f));
        _mm256_storeu_ps(shade + k, g.shading ? sh : zero);
        // Copy, else front, else back (clear without a backside).
        __m256i what = _mm256_set1_epi32(g.back ? kTwistBack : kTwistClear);
        what = _mm256_blendv_epi8(what, _mm256_set1_epi32(kTwistFront), _mm256_castps_si256(front));
        // Copy is blended last because a lane with r >= K also passes the front test: its
        // placeholder cosine gives U = 1000.
        what = _mm256_blendv_epi8(what, _mm256_set1_epi32(kTwistCopy), _mm256_castps_si256(copy));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(kind + k), what);
    }
    _mm256_zeroupper();
}
}  // namespace
KIV_BEGIN_AVX512_CODE
namespace {

// TwistPlacesAVX2 sixteen pixels a step (a last step of eight under a lane
// mask), every operation the same and in the same order.
void TwistPlacesAVX512(const TwistGeometry& g, float dy, int32_t j0, int32_t n, float* X, float* Y, float* shade,
                       int32_t* kind) {
    constexpr __mmask16 kAll = 0xFFFF;
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512 fx = _mm512_set1_ps(g.fx), cx = _mm512_set1_ps(g.cx), ct = _mm512_set1_ps(g.ct),
                 st = _mm512_set1_ps(g.st), dyv = _mm512_set1_ps(dy), K = _mm512_set1_ps(g.K);
    const __m512 zero = _mm512_setzero_ps();
    const auto columns = [&](int32_t k) {
        return _mm512_sub_ps(
            _mm512_div_ps(_mm512_maskz_cvtepi32_ps(kAll, _mm512_add_epi32(_mm512_set1_epi32(j0 + k), lane)), fx), cx);
    };
    // n is a multiple of 8, so a step has either sixteen pixels left or exactly eight. For n = 24
    // the second step uses the low eight lanes, and the masked loads and stores keep it from
    // touching elements past n.
    const auto lanes = [n](int32_t k) { return n - k >= 16 ? kAll : __mmask16(0x00FF); };
    for (int32_t k = 0; k < n; k += 16) {
        const __mmask16 m = lanes(k);
        const __m512 dx = columns(k);
        const __m512 q = _mm512_sub_ps(_mm512_mul_ps(dyv, ct), _mm512_mul_ps(dx, st));
        const __m512 r = _mm512_add_ps(_mm512_sub_ps(q, _mm512_set1_ps(g.qMin)), _mm512_set1_ps(g.shift));
        _mm512_mask_storeu_ps(X + k, m, r);
        _mm512_mask_storeu_ps(shade + k, m, _mm512_div_ps(_mm512_mul_ps(_mm512_set1_ps(kPi), r), K));
    }
    _mm256_zeroupper();
    for (int32_t k = 0; k < n; ++k) shade[k] = X[k] > 0.0f && X[k] < g.K ? std::cos(shade[k]) : 0.0f;
    const __m512 one = _mm512_set1_ps(1.0f), tiny = _mm512_set1_ps(0.001f), minusOne = _mm512_set1_ps(-1.0f);
    const __m512 cy = _mm512_set1_ps(g.cy), fy = _mm512_set1_ps(g.fy), a = _mm512_set1_ps(g.A);
    const __m512 ox = _mm512_set1_ps(g.ox), oy = _mm512_set1_ps(g.oy);
    const __m512i absMask = _mm512_set1_epi32(0x7FFFFFFF);
    for (int32_t k = 0; k < n; k += 16) {
        const __mmask16 m = lanes(k);
        const __m512 dx = columns(k);
        const __m512 s = _mm512_add_ps(_mm512_mul_ps(dx, ct), _mm512_mul_ps(dyv, st));
        const __m512 q = _mm512_sub_ps(_mm512_mul_ps(dyv, ct), _mm512_mul_ps(dx, st));
        const __m512 r = _mm512_maskz_loadu_ps(m, X + k), c = _mm512_maskz_loadu_ps(m, shade + k);
        const __mmask16 turned = _mm512_cmp_ps_mask(r, zero, _CMP_GT_OQ);
        const __m512 size = _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(c), absMask));
        // Subtracting from zero under the mask gives -c for cosines of usable size; the other
        // lanes keep 0.001.
        const __m512 w = _mm512_mask_sub_ps(tiny, _mm512_cmp_ps_mask(size, tiny, _CMP_GE_OQ), zero, c);
        __m512 U = _mm512_mask_div_ps(minusOne, turned, one, w);
        const __mmask16 copy = _mm512_cmp_ps_mask(r, K, _CMP_GE_OQ) | (turned & _mm512_cmp_ps_mask(U, one, _CMP_EQ_OQ));
        const __mmask16 front = _mm512_cmp_ps_mask(U, zero, _CMP_GT_OQ);
        // Only back lanes are negated, leaving U positive everywhere, as the plain loop does with
        // U = -U.
        U = _mm512_mask_sub_ps(U, __mmask16(~front), zero, U);
        const __m512 us = _mm512_mul_ps(U, s);
        __m512 x = _mm512_add_ps(_mm512_sub_ps(cx, _mm512_mul_ps(q, st)), _mm512_mul_ps(us, ct));
        __m512 y = _mm512_add_ps(_mm512_add_ps(cy, _mm512_mul_ps(q, ct)), _mm512_mul_ps(us, st));
        x = _mm512_mask_add_ps(x, __mmask16(~front), x, ox);
        y = _mm512_mask_add_ps(y, __mmask16(~front), y, oy);
        _mm512_mask_storeu_ps(X + k, m, _mm512_mul_ps(x, fx));
        _mm512_mask_storeu_ps(Y + k, m, _mm512_mul_ps(y, fy));
        const __m512 sh = _mm512_mul_ps(
            _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(one, _mm512_div_ps(one, U)), s), a), _mm512_set1_ps(3.0f));
        _mm512_mask_storeu_ps(shade + k, m, g.shading ? sh : zero);
        // Copy, else front, else back (clear without a backside).
        __m512i what = _mm512_set1_epi32(g.back ? kTwistBack : kTwistClear);
        what = _mm512_mask_mov_epi32(what, front, _mm512_set1_epi32(kTwistFront));
        what = _mm512_mask_mov_epi32(what, copy, _mm512_set1_epi32(kTwistCopy));
        _mm512_mask_storeu_epi32(kind + k, m, what);
    }
    _mm256_zeroupper();
}

}  // namespace
KIV_END_TARGET_CODE
namespace {

#if KIV_DEPTH == 8
// Darken (the front, by 1 - shade) or Lighten (the back, by -shade) of the
// n pixels of a run in place, eight at a time with the plain forms' float
// operations; the pixels left over are returned.
KIV_TARGET_AVX2 int32_t ShadeRunAVX2(Pixel* pixels, const float* shade, int32_t n, bool front) {
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f);
    // The pixel is treated as one 32-bit word with alpha in the top byte and the three colour
    // channels below it, so this form fits 8-bit pixels only.
    const __m256i byte = _mm256_set1_epi32(255), alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
        const __m256 sh = _mm256_loadu_ps(shade + i);
        // f for the front, g for the back; keep leaves the pixel, full sends
        // its colour to black (front) or white (back).
        const __m256 k = front ? _mm256_sub_ps(one, sh) : _mm256_xor_ps(sh, _mm256_set1_ps(-0.0f));
        const __m256 keep = front ? _mm256_cmp_ps(k, one, _CMP_GE_OQ) : _mm256_cmp_ps(k, zero, _CMP_LE_OQ);
        const __m256 full = front ? _mm256_cmp_ps(k, zero, _CMP_LE_OQ) : _mm256_cmp_ps(k, one, _CMP_GE_OQ);
        __m256i colour = _mm256_setzero_si256();
        for (int c = 0; c < 3; ++c) {
            const __m256i v = _mm256_and_si256(_mm256_srli_epi32(p, 8 * c), byte);
            __m256i m;
            if (front) {
                m = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(v), k), half));
            } else {
                const __m256 room = _mm256_cvtepi32_ps(_mm256_sub_epi32(byte, v));
                m = _mm256_add_epi32(v, _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(room, k), half)));
            }
            // Lanes with k outside 0 to 1 can give values beyond a byte. The mask stops them
            // spilling into the neighbouring channel before full or keep replaces them.
            colour = _mm256_or_si256(colour, _mm256_slli_epi32(_mm256_and_si256(m, byte), 8 * c));
        }
        colour = _mm256_blendv_epi8(colour, front ? _mm256_setzero_si256() : _mm256_set1_epi32(0x00FFFFFF),
                                    _mm256_castps_si256(full));
        const __m256i shaded = _mm256_or_si256(colour, _mm256_and_si256(p, alpha));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i),
                            _mm256_blendv_epi8(shaded, p, _mm256_castps_si256(keep)));
    }
    _mm256_zeroupper();
    return i;
}
#endif
#endif

}  // namespace

void RenderTwister(Host* host, const XGWorld& source, XGWorld& target, const TwisterSettings& t) {
    // At p near 0 each strip is still flat on its front, so the source is copied without any
    // sampling.
    if (t.p < 0.00001f) {
        source.CopyTo(target);
        return;
    }
    // A layer without pixels counts as no backside, and the turned strips then come out clear.
    const XGWorld* back = t.backside && t.backside->HasPixels() ? t.backside : nullptr;
    // At full turn the back lies flat and can be copied, but only when its size matches the
    // target. Otherwise the general path below centres it.
    if (t.p > 0.99999f && back && back->GetWidth() == target.GetWidth() && back->GetHeight() == target.GetHeight()) {
        back->CopyTo(target);
        return;
    }
    const float ct = std::cos(t.theta), st = std::sin(t.theta);
    // The frame in full-resolution units and its extent across (s) and
    // along (q) the axis.
    const float W = float(int32_t(float(source.GetWidth()) / t.fx)), H = float(int32_t(float(source.GetHeight()) / t.fy));
    // The extents are measured from the twist centre, so they follow it when it moves. For a 1000
    // by 500 frame centred at (500, 250) with theta 0, s runs from -500 to 500 and q from -250 to
    // 250, giving K = 500 and A = 0.002.
    float sMin = 0, sMax = 0, qMin = 0, qMax = 0;
    bool first = true;
    for (const float x : {0.0f, W})
        for (const float y : {0.0f, H}) {
            const float dx = x - t.cx, dy = y - t.cy;
            const float s = dx * ct + dy * st, q = dy * ct - dx * st;
            sMin = first ? s : std::min(sMin, s);
            sMax = first ? s : std::max(sMax, s);
            qMin = first ? q : std::min(qMin, q);
            qMax = first ? q : std::max(qMax, q);
            first = false;
        }
    const float A = 2.0f / (sMax - sMin), K = qMax - qMin;
    float ox = 0.0f, oy = 0.0f;
    if (back) {
        // Centres a back of another size on the frame. With a scale of 1, a back 1200 wide behind
        // a source 1000 wide gives ox = 100, so frame position 500 reads column 600 of the back.
        ox = (float(back->GetWidth()) / t.fx - W) * 0.5f;
        oy = (float(back->GetHeight()) / t.fy - H) * 0.5f;
    }
    const WorldSampler frontSampler(source, 0);
    // Stays default-constructed without a back. It is not read then, because such pixels are
    // cleared before they could join the back's run.
    WorldSampler backSampler;
    if (back) backSampler = WorldSampler(*back, 0);
    std::unique_ptr<AreaResample> frontArea, backArea;
    if (t.highQuality) {
        frontArea = std::make_unique<AreaResample>(host, &source, true);
        if (back) backArea = std::make_unique<AreaResample>(host, back, true);
    }
    // Slides the half turn along the axis: shift goes from K at p = 0, where r >= K everywhere, to
    // -K at p = 1, where r <= 0 everywhere. With K = 500, qMin = -250 and p = 0.25 it is 250, so
    // at theta 0 row 0 has r = 250 and is edge-on, while rows from 250 down are still flat.
    const float shift = K * (1.0f - 2.0f * t.p);
    const Pixel clear{0, 0, 0, 0};
    // Without high quality, on the vector paths, the bilinear reads go in
    // runs through the samplers' row form, a run for each face, and the
    // shading follows; the portable path reads them one by one.
    const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
    const bool inRuns = !t.highQuality && kivsimd::UsesAVX2(path);
#if KIV_HAVE_AVX2_PATH
    const bool widest = path >= kivsimd::KernelPath::kAVX512;
#endif
    const TwistGeometry geometry{t.fx, t.fy, t.cx, t.cy, ct, st, qMin, shift, K, A, ox, oy, t.shading, back != nullptr};
    RunRows(host, source, target, [&](const Pixel* in, Pixel* out, int32_t width, int32_t i) {
        const float dy = float(i) / t.fy - t.cy;
        // Sizes both the chunks of places and the runs. It must be a multiple of 8, since full
        // chunks of this length go to the vector forms.
        constexpr int32_t kRun = 64;
        struct Run {
            float x[kRun], y[kRun], shade[kRun];
            int32_t column[kRun];
            int32_t count = 0;
        } runs[2];
        // One buffer serves both faces because flush writes its pixels out before it returns.
        Pixel sampled[kRun];
        const auto flush = [&](int32_t face) {
            Run& r = runs[face];
            (face == 0 ? frontSampler : backSampler).SampleBilinearRowF(r.x, r.y, r.count, sampled);
            int32_t n = 0;
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
            if (t.shading) n = ShadeRunAVX2(sampled, r.shade, r.count, face == 0);
            // A run gathers pixels of one face from scattered columns, so each result goes back
            // through its recorded column.
            for (int32_t k = 0; k < n; ++k) out[r.column[k]] = sampled[k];
#endif
            for (; n < r.count; ++n) {
                Pixel q = sampled[n];
                if (t.shading) {
                    if (face == 0)
                        Darken(q, 1.0f - r.shade[n]);
                    else
                        Lighten(q, -r.shade[n]);
                }
                out[r.column[n]] = q;
            }
            // Emptying the run here lets the caller go on filling it from index 0.
            r.count = 0;
        };
        int32_t j = 0;
#if KIV_HAVE_AVX2_PATH
        if (inRuns) {
            // The places of the row in chunks, then each pixel copied, cleared or
            // read in its face's run.
            float X[kRun], Y[kRun], shade[kRun];
            int32_t kind[kRun];
            for (; j + 8 <= width; j += kRun) {
                // The chunk is cut to a multiple of 8. A row of 150 takes chunks of 64, 64 and 16,
                // and the last 6 pixels go to the plain loop.
                const int32_t n = std::min(kRun, (width - j) & ~7);
                if (widest)
                    TwistPlacesAVX512(geometry, dy, j, n, X, Y, shade, kind);
                else
                    TwistPlacesAVX2(geometry, dy, j, n, X, Y, shade, kind);
                for (int32_t k = 0; k < n; ++k) {
                    const int32_t column = j + k;
                    if (kind[k] == kTwistCopy || kind[k] == kTwistClear) {
                        out[column] = kind[k] == kTwistCopy ? in[column] : clear;
                        continue;
                    }
                    const int32_t face = kind[k] == kTwistFront ? 0 : 1;
                    Run& r = runs[face];
                    r.x[r.count] = X[k];
                    r.y[r.count] = Y[k];
                    r.shade[r.count] = shade[k];
                    r.column[r.count] = column;
                    // Flushing as soon as a run is full keeps the next write inside its arrays.
                    if (++r.count == kRun) flush(face);
                }
                if (n < kRun) {
                    j += n;
                    break;
                }
            }
        }
#endif
        // Does the whole row on the portable path and with high quality; otherwise it does only
        // the columns left after the chunks, adding them to the same runs.
        for (; j < width; ++j) {
            const float dx = float(j) / t.fx - t.cx;
            const float s = dx * ct + dy * st, q = dy * ct - dx * st;
            const float r = q - qMin + shift;
            if (r >= K) {
                out[j] = in[j];
                continue;
            }
            // Strips with r <= 0 have finished their half turn and keep U = -1, the back lying
            // flat.
            float U = -1.0f;
            if (r > 0.0f) {
                // The angle goes from 0 at r = 0 to pi at r = K. At r = 2K/3 the cosine is -0.5,
                // so U = 2 and the front looks half as wide; at r = K/3 it is 0.5, so U = -2 and
                // the back shows at the same width.
                const float c = std::cos(kPi * r / K);
                const float w = std::fabs(c) >= 0.001f ? -c : 0.001f;
                U = 1.0f / w;
                // Close to r = K the cosine rounds to -1. The strip is then flat and its shade
                // zero, so the pixel can be copied instead of sampled.
                if (U == 1.0f) {
                    out[j] = in[j];
                    continue;
                }
            }
            const bool front = U > 0.0f;
            if (!front) {
                if (!back) {
                    out[j] = clear;
                    continue;
                }
                // Dropping the sign keeps the back from reading mirrored across the axis; from
                // here on only front tells the faces apart.
                U = -U;
            }
            // Only the distance across the axis is stretched. With U = 1 this gives back the
            // pixel's own position; with theta 0, cx = 500 and U = 2, position 600 reads 700 from
            // the same row.
            float X = t.cx - q * st + U * s * ct, Y = t.cy + q * ct + U * s * st;
            if (!front) {
                X += ox;
                Y += oy;
            }
            X *= t.fx;
            Y *= t.fy;
            if (inRuns) {
                Run& r = runs[front ? 0 : 1];
                r.x[r.count] = X;
                r.y[r.count] = Y;
                r.shade[r.count] = t.shading ? (1.0f - 1.0f / U) * s * A * 3.0f : 0.0f;
                r.column[r.count] = j;
                if (++r.count == kRun) flush(front ? 0 : 1);
                continue;
            }
            Pixel p;
            if (t.highQuality) {
                // The box grows with the stretch, as one output pixel then covers more of the
                // picture: U = 3 with ct = 1 gives a radius of 2.5. The limit of 64 bounds the
                // work near edge-on strips, where U reaches about 1000.
                const float rx = std::min(std::fabs((1.0f - U) * ct) + 0.5f, 64.0f);
                const float ry = std::min(std::fabs((1.0f - U) * st) + 0.5f, 64.0f);
                (front ? frontArea : backArea)->SampleBox(X + 0.5f, Y + 0.5f, rx, ry, p);
            } else {
                p = (front ? frontSampler : backSampler).SampleBilinearF(X, Y);
            }
            if (t.shading) {
                // The shade is zero on a flat strip and changes sign across the axis, so the front
                // darkens where s is positive and the back lightens where s is negative. At U = 2
                // and s * A = 0.5 it is 0.5 * 0.5 * 3 = 0.75, which leaves the front a quarter of
                // its brightness.
                const float shade = (1.0f - 1.0f / U) * s * A * 3.0f;
                if (front)
                    Darken(p, 1.0f - shade);
                else
                    Lighten(p, -shade);
            }
            out[j] = p;
        }
        // The runs belong to this row alone, so part-filled ones must be emptied here or their
        // pixels would stay unwritten.
        for (int32_t face = 0; face < 2; ++face)
            if (runs[face].count > 0) flush(face);
    });
}

TwisterFilter::TwisterFilter() : WipeFilter(CatalogueRowOf(kTwisterFilterId)) { DescribeClassOnce(); }

const EffectParamTable& TwisterFilter::GetEffectTable() {
    using namespace kivparams;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const EffectParamTable kTable = [] {
        kivtrans::Decls rows = kivtrans::AnimationRows();
        // "Percent Done" holds a fraction here.
        rows.back() = kivdistort::SliderVariant(kPercentDoneId, "Percent Done", {0, 1}, {0, 1}, 0.0f, 2);
        rows.back().row.flags = kRowHostFlag800;
        kivparams::ParamDecl backside = kivtrans::RevealRow(kBacksideId);
        backside.row.name = "Backside";
        const kivtrans::Decls own = {backside,
                                     Checkbox(kShadingId, "Shading", "", true),
                                     kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
                                     kivdistort::Angle(kAxisId, "Axis", -120.0f),
                                     Checkbox(kUseBackgroundId, "Use Colored Background", "", true),
                                     Colour(kBackgroundColorId, "Background Color", 0xFF7F7F7Fu)},
                              shadow = kivtrans::DropShadowRows();
        return kivtrans::WipeTable(CatalogueRowOf(kTwisterFilterId).effectName, {&rows, &own, &shadow});
    }();
    return kTable;
}

const int32_t* TwisterFilter::GetCompactViewParamIds() {
    // The list ends with -1. It leaves out the two background parameters, which therefore have to
    // be reached elsewhere.
    static const int32_t kIds[] = {kAnimationModeId, kPercentDoneId, kBacksideId, kShadingId, kCenterId, kAxisId,
                                   kAnimationTuningId, kHoldInId, kHoldOutId, kEaseInId, kEaseOutId, kViewEaseCurveId,
                                   kAnimationTuningEndId, kDropShadowOnId, kDropShadowGroupId, kDropShadowColorId,
                                   kDropShadowStrengthId, kDropShadowDirectionId, kDropShadowDistanceId,
                                   kDropShadowSoftnessId, kDropShadowGroupEndId, -1};
    return kIds;
}

int32_t TwisterFilter::HandleUserChangedSupervisorParameter() {
    if (const int32_t error = PrepareParamUpdate(); error != 0) return error;
    // Mode 1 is the one where the user sets the percentage by hand, so the percent row and the
    // automatic animation controls are enabled in opposition.
    const bool pctDone = GetPopup(kAnimationModeId) == 1;
    SetParamEnabled(kPercentDoneId, "Percent Done", pctDone, true);
    SetParamEnabled(kBackgroundColorId, "Background Color", GetCheckbox(kUseBackgroundId), false);
    fWipe.AutoAnimationHelper::EnableControls(!pctDone, false);
    fWipe.DropShadowHelper::EnableControls(GetCheckbox(kDropShadowOnId));
    // With two inputs the layer choice is disabled, as the picture behind comes from the incoming
    // clip.
    SetParamEnabled(kBacksideId, "Layer to Reveal", !HasTwoInputs(), true);
    return 0;
}

void TwisterFilter::AddWipeHandles(ContainerOverlay& overlay) {
    // The percent slider handle is offered only in the mode where that parameter can be edited;
    // the axis handle is added in every mode.
    if (GetPopup(kAnimationModeId) == 1)
        overlay.AddSliderHandle(kPercentDoneId, kivtrans::kHandleRed, 0.0f, -1, kFrameCentre);
    overlay.AddRotationHandle(kAxisId, 0.0f, kivtrans::kHandleBlue, 0, -1);
}

int32_t TwisterFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    ComputeWipePercentDone(true, false, true, false, true);
    // Lives until the function returns, and so outlasts every use of t.backside.
    const RevealScope scope{*this};
    TwisterSettings t;
    Host* host = GetCurrentHost();
    const BaseGenericXYParams scales = host ? BaseGenericXYParams(*host) : BaseGenericXYParams();
    // A scale that is not positive falls back to 1, because the positions are divided by it.
    t.fx = scales.fScaleX > 0.0f ? scales.fScaleX : 1.0f;
    t.fy = scales.fScaleY > 0.0f ? scales.fScaleY : 1.0f;
    t.shading = GetParamValue(kShadingId) != 0;
    // The centre is stored as fractions of the frame, with y under the id after x, so kCenterId +
    // 1 must stay reserved for it. A fraction of 0.5 on an output 960 wide at fx = 0.5 gives 960
    // full-resolution units.
    t.cx = ReadParamFloat(kCenterId) * float(output->GetWidth()) / t.fx;
    t.cy = ReadParamFloat(kCenterId + 1) * float(output->GetHeight()) / t.fy;
    // The stored angle is turned by half a circle before use: the default of -120 degrees becomes
    // 60.
    t.theta = (ReadParamFloat(kAxisId) + 180.0f) * kPi / 180.0f;
    // p runs against the percentage: a value of 100 gives p = 0, the plain source, and 0 gives p =
    // 1, the back.
    t.p = 1.0f - ReadParamFloat(kPercentDoneId) * 0.01f;
    t.highQuality = host && host->GetQuality() == 2;
    // The backside: the incoming clip, or the "Backside" layer at the
    // source's size.
    t.backside = ObtainReveal(*source);
    // The twist is drawn into the target that fWipe holds, so this has to come before GetTarget,
    // and the shadow step has to wait until the drawing is done.
    fWipe.PrepareTarget(*output);
    RenderTwister(host, *source, *fWipe.GetTarget(), t);
    if (ShellStatus() != 0) return ShellStatus();
    fWipe.RenderShadow();
    if (HostWantsStop()) return kShellErrCancelled;
    if (GetParamValue(kUseBackgroundId) != 0) FlattenOnColor(*output, GetParamValue(kBackgroundColorId));
    // Drawn after the flattening, so the background colour step cannot alter the curve.
    if (GetParamValue(kAnimationModeId) == 0) fWipe.DrawEaseCurve(*output);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(TwisterFilter, kTwisterFilterId);

}  // namespace TwisterFilterNS
KIV_END_DEPTH
