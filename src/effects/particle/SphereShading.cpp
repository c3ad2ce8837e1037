#include "effects/particle/SphereShading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "helpers/LightShading.h"

KIV_BEGIN_DEPTH

float FoldSphereCoordinate(float u, float margin, int32_t last) {
    const float period = float(last) - 2 * margin;
    if (!(period >= 1)) return std::clamp(u == u ? u : 0.0f, 0.0f, float(std::max(last, 0)));
    // Inside the first period nothing folds (n = 0, an even count).
    if (!(u < 0) && !(u > period)) return u + margin;
    double n = 0;
    if (u < 0) {
        n = std::trunc(double(u / period) - 1);
    } else if (u > period) {
        n = std::trunc(double(u / period));
    }
    float v = float(double(u) - n * period) + margin;
    if (std::fmod(std::fabs(n), 2.0) == 1.0) v = float(last) - v;
    return v;
}

namespace {

int32_t ToInt(double v) { return int32_t(std::clamp(v, -1e9, 1e9)); }

// The source's rows as the nearest-pixel reads reach them: no world call a
// pixel.
struct SourceRows {
    PixelRowRef top;
    int32_t width = 0, height = 0;
    explicit SourceRows(const XGWorld& source) : width(source.GetWidth()), height(source.GetHeight()) {
        if (width > 0 && height > 0) top = source.GetRow(0);
        else width = height = 0;
    }
};

[[gnu::always_inline]] inline Pixel Nearest(const SourceRows& source, float u, float v) {
    const int32_t x = ToInt(u + 0.5f), y = ToInt(v + 0.5f);
    if (x < 0 || y < 0 || x >= source.width || y >= source.height) return Pixel{0, 0, 0, 0};
    return source.top.Below(y)[x];
}

int32_t FadeAmount(float v) { return int32_t(std::clamp(v, -1e6f, 1e6f)); }

// FoldSphereCoordinate with its commonest case, a coordinate inside the
// first period, answered in the pixel loop.
[[gnu::always_inline]] inline float Fold(float u, float margin, int32_t last) {
    const float period = float(last) - 2 * margin;
    if (period >= 1 && !(u < 0) && !(u > period)) return u + margin;
    return FoldSphereCoordinate(u, margin, last);
}

}  // namespace

namespace {

// What every pixel of one sphere's drawing shares.
struct SphereSetup {
    const SphereDrawRequest* q = nullptr;
    SourceRows source;
    float sx = 1, sy = 1;
    bool unitX = true, unitY = true;
    float pcx = 0, pcy = 0;
    float refCx = 0, refCy = 0, sign = 1;
    int32_t wm1 = 0, hm1 = 0;
    float r = 0, r2 = 0, e2 = 0;
    int32_t opInt = 0;
    float k256 = 0, w = 0;
    uint32_t mode = kSharpMirror;
    const LightShader* shader = nullptr;
    explicit SphereSetup(const XGWorld& s) : source(s) {}
};

// One pixel of the sphere's disc (dy the row's offset from the centre).
[[gnu::always_inline]] inline void ShadeSpherePixel(const SphereSetup& s, Pixel* row, int32_t x, int32_t y, float dy,
                                                    LightGrain& grain) {
    const SphereDrawRequest& q = *s.q;
    const float sx = s.sx, sy = s.sy, r = s.r, r2 = s.r2;
    const float dx = s.unitX ? s.pcx - float(x) : (s.pcx - float(x)) / sx;
    const float d2 = dx * dx + dy * dy;
    if (d2 >= r2) return;
    Pixel colour;
    if (s.mode == kFlatColor) {
        colour = q.flatColor;
    } else {
        const float k = 1 + q.reflectionFactor * d2 / r2;
        float u = (s.sign * k * dx + s.refCx) * sx, v = (s.sign * k * dy + s.refCy) * sy;
        if (s.mode == kSoftMirror) {
            const float bx = std::min(sx * d2 / (24 * r) + 0.5f, 64 * sx);
            const float by = std::min(sy * d2 / (24 * r) + 0.5f, 64 * sy);
            u = Fold(u, bx, s.wm1);
            v = Fold(v, by, s.hm1);
            if (q.highQuality && q.boxSampler) {
                q.boxSampler->SampleBox(u + 0.5f, v + 0.5f, bx, by, colour);
            } else {
                colour = Nearest(s.source, u, v);
            }
        } else {
            u = Fold(u, 0, s.wm1);
            v = Fold(v, 0, s.hm1);
            if (q.highQuality && q.pointSampler) {
                colour = q.pointSampler->SampleBilinear(PackPosition(ToInt(u * 256), ToInt(v * 256)));
            } else {
                colour = Nearest(s.source, u, v);
            }
        }
    }
    const float E = d2 / r2;
    int32_t a = colour.a;
    switch (q.transparencyMap) {
        case 1: a = int32_t(E * float(a)); break;
        case 2: a = int32_t(E * E * float(a)); break;
        case 3: a = int32_t((1 - E) * float(a)); break;
        case 4: a = int32_t((1 - E) * (1 - E) * float(a)); break;
        default: break;
    }
    colour.a = Channel(a);
    if (q.shadingType == 1) {
        colour = FadePixelToWhite(colour, FadeAmount(d2 * s.k256));
    } else if (q.shadingType == 2) {
        colour = FadePixelToBlack(colour, FadeAmount(d2 * s.k256));
    } else if (s.shader) {
        float n[3] = {-dx / r, -dy / r, std::sqrt(std::max(0.0f, 1 - E))};
        NormalizeVector(n);
        if (q.transparencyMap == 1 || q.transparencyMap == 2) {
            s.shader->ShadeSphere(colour, n, x, y, q.invScaleX, q.invScaleY, s.w, grain);
        } else {
            const LightProperties& p = s.shader->Properties();
            s.shader->ShadePixel(colour, n, x, y, q.invScaleX, q.invScaleY, p.ambientFixed, p.diffuse * s.w,
                                 p.specular * s.w, grain);
        }
    }
    // Scene lights (type 4): the host delivers none, so the colour stays.
    a = (int32_t(colour.a) * s.opInt) >> 8;
    if (d2 > s.e2) a = int32_t((r2 - d2) * float(a) / (r2 - s.e2));
    colour.a = Channel(std::clamp<int32_t>(a, 0, kWhite));
    if (q.over) {
        CompositeOver(row[x], colour);
    } else {
        CompositeOver(colour, row[x]);
        row[x] = colour;
    }
}

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
// Whether a sphere's pixels can take the eight-lane form: nearest reads or a
// flat colour, no light shader, an opacity whose product with an alpha
// stays small, and every source pixel's byte offset within 32 bits.
bool LanesFit(const SphereSetup& s) {
    const SphereDrawRequest& q = *s.q;
    if (!q.lanes || s.shader) return false;
    if (q.highQuality && ((s.mode == kSoftMirror && q.boxSampler) || (s.mode == kSharpMirror && q.pointSampler)))
        return false;
    if (s.opInt < 0 || s.opInt > (1 << 20)) return false;
    const int64_t span = int64_t(std::abs(s.source.top.step)) * (int64_t(s.source.height) + 1) +
                         4 * int64_t(s.source.width);
    return span < (int64_t(1) << 31);
}

KIV_BEGIN_AVX2_CODE

// FoldSphereCoordinate of eight coordinates u with their margins and
// periods (last - 2 margin), `first` the lanes inside the first period
// (the period at least 1): those only add the margin, the others fold by
// the same float and double steps.  False when a lane of `lanes` outside the
// first period has a period below 1, a coordinate that is not finite or a
// turn count past the int32 range: the pixel form draws such a block.
// 65536 / s for the alpha sums s of the over step (0 for 0).
constexpr auto kOverReciprocalTable = [] {
    std::array<uint32_t, 256> k{};
    for (uint32_t s = 1; s < 256; ++s) k[s] = 65536u / s;
    return k;
}();
const uint32_t* const kOverReciprocals = kOverReciprocalTable.data();

[[gnu::always_inline]] inline bool FoldLanes(__m256& u, __m256 margin, __m256 period, __m256 last, __m256 first, int lanes) {
    const int inFirst = _mm256_movemask_ps(first) & lanes;
    if (inFirst == lanes) {
        u = _mm256_add_ps(u, margin);
        return true;
    }
    const __m256 one = _mm256_set1_ps(1.0f);
    // Lanes that fold need a period of at least 1 (else the coordinate is
    // held, not folded).
    if ((_mm256_movemask_ps(_mm256_cmp_ps(period, one, _CMP_GE_OQ)) & lanes) != lanes) return false;
    const __m256 q = _mm256_div_ps(u, period);
    const __m256d dZero = _mm256_setzero_pd(), dOne = _mm256_set1_pd(1.0), limit = _mm256_set1_pd(2147483648.0);
    const __m256d signBits = _mm256_set1_pd(-0.0);
    // Four lanes: n = trunc(double(u / period) - 1) below 0, else
    // trunc(double(u / period)); v = float(double(u) - n period); odd n
    // mirrored.
    auto half = [&](__m128 uh, __m128 qh, __m128 ph, __m128i& odd, __m128& folded, int& finite) {
        const __m256d ud = _mm256_cvtps_pd(uh), qd = _mm256_cvtps_pd(qh);
        const __m256d below = _mm256_cmp_pd(ud, dZero, _CMP_LT_OQ);
        const __m256d n =
            _mm256_round_pd(_mm256_blendv_pd(qd, _mm256_sub_pd(qd, dOne), below), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        finite = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_andnot_pd(signBits, n), limit, _CMP_LT_OQ));
        folded = _mm256_cvtpd_ps(_mm256_sub_pd(ud, _mm256_mul_pd(n, _mm256_cvtps_pd(ph))));
        odd = _mm_and_si128(_mm256_cvttpd_epi32(n), _mm_set1_epi32(1));
    };
    __m128i oddLo, oddHi;
    __m128 foldLo, foldHi;
    int finiteLo, finiteHi;
    half(_mm256_castps256_ps128(u), _mm256_castps256_ps128(q), _mm256_castps256_ps128(period), oddLo, foldLo,
         finiteLo);
    half(_mm256_extractf128_ps(u, 1), _mm256_extractf128_ps(q, 1), _mm256_extractf128_ps(period, 1), oddHi, foldHi,
         finiteHi);
    const int folding = lanes & ~inFirst;
    if (((finiteLo | (finiteHi << 4)) & folding) != folding) return false;
    __m256 v = _mm256_add_ps(_mm256_set_m128(foldHi, foldLo), margin);
    const __m256i odd = _mm256_cmpeq_epi32(_mm256_set_m128i(oddHi, oddLo), _mm256_set1_epi32(1));
    v = _mm256_blendv_ps(v, _mm256_sub_ps(last, v), _mm256_castsi256_ps(odd));
    u = _mm256_blendv_ps(v, _mm256_add_ps(u, margin), first);
    return true;
}

// Columns x0 .. x1 of one row of the sphere, eight at a time: each lane
// makes the per-pixel operations of ShadeSpherePixel in their order (the
// same float operations, the same truncations), so every byte is the one
// the pixel form writes; coordinates past the first period fold in the
// lanes (FoldLanes).  A block with a coordinate that is held rather than
// folded or past FoldLanes' range, or a non-finite distance, is drawn by the
// pixel form; so is a lane whose over step mixes two partly transparent
// pixels.
void ShadeSphereRowAVX2(const SphereSetup& s, Pixel* row, int32_t y, float dy, int32_t x0, int32_t x1) {
    const SphereDrawRequest& q = *s.q;
    LightGrain noGrain{};
    const __m256 pcx = _mm256_set1_ps(s.pcx), sxv = _mm256_set1_ps(s.sx), syv = _mm256_set1_ps(s.sy);
    const __m256 dyv = _mm256_set1_ps(dy), dy2 = _mm256_set1_ps(dy * dy), r2 = _mm256_set1_ps(s.r2);
    const __m256 rf = _mm256_set1_ps(q.reflectionFactor), one = _mm256_set1_ps(1.0f);
    const __m256 sign = _mm256_set1_ps(s.sign), refCx = _mm256_set1_ps(s.refCx), refCy = _mm256_set1_ps(s.refCy);
    const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps();
    const __m256 r24 = _mm256_set1_ps(24 * s.r), bxMax = _mm256_set1_ps(64 * s.sx), byMax = _mm256_set1_ps(64 * s.sy);
    const __m256 lastX = _mm256_set1_ps(float(s.wm1)), lastY = _mm256_set1_ps(float(s.hm1));
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 big = _mm256_set1_ps(1e9f), nbig = _mm256_set1_ps(-1e9f);
    const __m256 fadeMax = _mm256_set1_ps(1e6f), fadeMin = _mm256_set1_ps(-1e6f), k256 = _mm256_set1_ps(s.k256);
    const __m256 e2 = _mm256_set1_ps(s.e2), edgeSpan = _mm256_set1_ps(s.r2 - s.e2);
    const __m256i width = _mm256_set1_epi32(s.source.width), height = _mm256_set1_epi32(s.source.height);
    const __m256i step = _mm256_set1_epi32(s.source.top.step), minus1 = _mm256_set1_epi32(-1);
    const __m256i ff = _mm256_set1_epi32(0xFF), rgbMask = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i white = _mm256_set1_epi32(kWhite), izero = _mm256_setzero_si256();
    const __m256i opInt = _mm256_set1_epi32(s.opInt), i256 = _mm256_set1_epi32(256), i1 = _mm256_set1_epi32(1);
    int32_t flatWord;
    std::memcpy(&flatWord, &q.flatColor, 4);
    const __m256i flat = _mm256_set1_epi32(flatWord);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const int* base = reinterpret_cast<const int*>(s.source.top.row);
    const bool soft = s.mode == kSoftMirror, flatMode = s.mode == kFlatColor;
    // The sharp mirror's fold has no margin: its period is the last column
    // (row) itself.
    const __m256 sharpPeriodX = lastX, sharpPeriodY = lastY;
    alignas(32) uint32_t colours[8];
    int32_t x = x0;
    for (; x + 7 <= x1; x += 8) {
        const __m256 xf = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), lane));
        __m256 dx = _mm256_sub_ps(pcx, xf);
        if (!s.unitX) dx = _mm256_div_ps(dx, sxv);
        const __m256 d2 = _mm256_add_ps(_mm256_mul_ps(dx, dx), dy2);
        if (_mm256_movemask_ps(_mm256_cmp_ps(d2, d2, _CMP_UNORD_Q))) {
            for (int32_t i = 0; i < 8; ++i) ShadeSpherePixel(s, row, x + i, y, dy, noGrain);
            continue;
        }
        const __m256 inside = _mm256_cmp_ps(d2, r2, _CMP_LT_OQ);
        const int insideBits = _mm256_movemask_ps(inside);
        if (!insideBits) continue;
        __m256i colour;
        if (flatMode) {
            colour = flat;
        } else {
            const __m256 k = _mm256_add_ps(one, _mm256_div_ps(_mm256_mul_ps(rf, d2), r2));
            const __m256 sk = _mm256_mul_ps(sign, k);
            __m256 u = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(sk, dx), refCx), sxv);
            __m256 v = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(sk, dyv), refCy), syv);
            __m256 bx = zero, by = zero, px = sharpPeriodX, py = sharpPeriodY;
            if (soft) {
                bx = _mm256_min_ps(bxMax, _mm256_add_ps(_mm256_div_ps(_mm256_mul_ps(sxv, d2), r24), half));
                by = _mm256_min_ps(byMax, _mm256_add_ps(_mm256_div_ps(_mm256_mul_ps(syv, d2), r24), half));
                px = _mm256_sub_ps(lastX, _mm256_mul_ps(two, bx));
                py = _mm256_sub_ps(lastY, _mm256_mul_ps(two, by));
            }
            // Inside the first period the fold only adds the margin.
            const __m256 inX = _mm256_and_ps(_mm256_cmp_ps(px, one, _CMP_GE_OQ),
                                             _mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_NLT_UQ),
                                                           _mm256_cmp_ps(u, px, _CMP_NGT_UQ)));
            const __m256 inY = _mm256_and_ps(_mm256_cmp_ps(py, one, _CMP_GE_OQ),
                                             _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_NLT_UQ),
                                                           _mm256_cmp_ps(v, py, _CMP_NGT_UQ)));
            // Past the first period the lanes fold as the pixel form does.
            if (!FoldLanes(u, bx, px, lastX, inX, insideBits) || !FoldLanes(v, by, py, lastY, inY, insideBits)) {
                for (int32_t i = 0; i < 8; ++i) ShadeSpherePixel(s, row, x + i, y, dy, noGrain);
                continue;
            }
            const __m256i ix = _mm256_cvttps_epi32(_mm256_max_ps(_mm256_min_ps(_mm256_add_ps(u, half), big), nbig));
            const __m256i iy = _mm256_cvttps_epi32(_mm256_max_ps(_mm256_min_ps(_mm256_add_ps(v, half), big), nbig));
            const __m256i inSource = _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpgt_epi32(ix, minus1), _mm256_cmpgt_epi32(width, ix)),
                _mm256_and_si256(_mm256_cmpgt_epi32(iy, minus1), _mm256_cmpgt_epi32(height, iy)));
            const __m256i read = _mm256_and_si256(inSource, _mm256_castps_si256(inside));
            const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(iy, step), _mm256_slli_epi32(ix, 2));
            colour = _mm256_mask_i32gather_epi32(izero, base, _mm256_and_si256(offset, read), read, 1);
        }
        const __m256 E = _mm256_div_ps(d2, r2);
        __m256i a = _mm256_srli_epi32(colour, 24);
        const __m256 af = _mm256_cvtepi32_ps(a);
        const __m256 F = _mm256_sub_ps(one, E);
        switch (q.transparencyMap) {
            case 1: a = _mm256_cvttps_epi32(_mm256_mul_ps(E, af)); break;
            case 2: a = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_mul_ps(E, E), af)); break;
            case 3: a = _mm256_cvttps_epi32(_mm256_mul_ps(F, af)); break;
            case 4: a = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_mul_ps(F, F), af)); break;
            default: break;
        }
        a = _mm256_and_si256(a, ff);
        if (q.shadingType == 1 || q.shadingType == 2) {
            const __m256i amount = _mm256_cvttps_epi32(
                _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(d2, k256), fadeMin), fadeMax));
            const bool toWhite = q.shadingType == 1;
            const __m256i keepW = _mm256_sub_epi32(i256, amount);
            const __m256i add = toWhite ? _mm256_sub_epi32(amount, i1) : izero;
            auto fade = [&](int shift) {
                const __m256i c = _mm256_and_si256(_mm256_srli_epi32(colour, shift), ff);
                return _mm256_and_si256(_mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(c, keepW), 8), add), ff);
            };
            __m256i faded = _mm256_or_si256(_mm256_or_si256(fade(0), _mm256_slli_epi32(fade(8), 8)),
                                            _mm256_slli_epi32(fade(16), 16));
            const __m256i full = _mm256_cmpgt_epi32(amount, _mm256_set1_epi32(255));
            faded = _mm256_blendv_epi8(faded, toWhite ? rgbMask : izero, full);
            const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(2), amount);
            colour = _mm256_blendv_epi8(faded, colour, keep);
        }
        a = _mm256_srai_epi32(_mm256_mullo_epi32(a, opInt), 8);
        const __m256i edged = _mm256_cvttps_epi32(
            _mm256_div_ps(_mm256_mul_ps(_mm256_sub_ps(r2, d2), _mm256_cvtepi32_ps(a)), edgeSpan));
        a = _mm256_blendv_epi8(a, edged, _mm256_castps_si256(_mm256_cmp_ps(d2, e2, _CMP_GT_OQ)));
        a = _mm256_min_epi32(_mm256_max_epi32(a, izero), white);
        colour = _mm256_or_si256(_mm256_and_si256(colour, rgbMask), _mm256_slli_epi32(a, 24));
        if (!q.over) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(colours), colour);
            for (int32_t i = 0; i < 8; ++i) {
                if (!(insideBits >> i & 1)) continue;
                Pixel c;
                std::memcpy(&c, &colours[i], 4);
                CompositeOver(c, row[x + i]);
                row[x + i] = c;
            }
            continue;
        }
        // The over step: a clear sphere pixel keeps the destination, an
        // opaque one (or a clear destination) replaces it, an opaque
        // destination mixes by the sphere's alpha; the rest by the pixel form.
        Pixel* out = row + x;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
        const __m256i b = _mm256_srli_epi32(d, 24);
        const __m256i in = _mm256_castps_si256(inside);
        const __m256i clear = _mm256_or_si256(_mm256_cmpeq_epi32(a, izero), _mm256_xor_si256(in, minus1));
        const __m256i replace = _mm256_or_si256(_mm256_cmpeq_epi32(a, white), _mm256_cmpeq_epi32(b, izero));
        const __m256i opaqueUnder = _mm256_cmpeq_epi32(b, white);
        auto mixChannel = [&](int shift) {
            const __m256i dc = _mm256_and_si256(_mm256_srli_epi32(d, shift), ff);
            const __m256i sc = _mm256_and_si256(_mm256_srli_epi32(colour, shift), ff);
            return _mm256_and_si256(
                _mm256_add_epi32(dc, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(sc, dc), a), 8)), ff);
        };
        const __m256i mixed = _mm256_or_si256(
            _mm256_or_si256(mixChannel(0), _mm256_slli_epi32(mixChannel(8), 8)),
            _mm256_or_si256(_mm256_slli_epi32(mixChannel(16), 16), _mm256_slli_epi32(white, 24)));
        __m256i result = _mm256_blendv_epi8(d, mixed, opaqueUnder);
        result = _mm256_blendv_epi8(result, colour, replace);
        result = _mm256_blendv_epi8(result, d, clear);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
        const __m256i restLanes =
            _mm256_xor_si256(_mm256_or_si256(_mm256_or_si256(clear, replace), opaqueUnder), minus1);
        if (!_mm256_testz_si256(restLanes, restLanes)) {
            // The rest mix two partly clear pixels as CompositeOver does: the
            // destination's share t = rounded (white - a) b / white, the
            // channels (65536 / (a + t)) (t d + a s) >> 16, alpha a + t.
            const __m256i p = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(white, a), b), _mm256_set1_epi32(128));
            const __m256i t = _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(p, 8), p), 8);
            const __m256i sum = _mm256_add_epi32(a, t);
            const __m256i k = _mm256_mask_i32gather_epi32(izero, reinterpret_cast<const int*>(kOverReciprocals), sum,
                                                          restLanes, 4);
            auto over = [&](int shift) {
                const __m256i dc = _mm256_and_si256(_mm256_srli_epi32(d, shift), ff);
                const __m256i sc = _mm256_and_si256(_mm256_srli_epi32(colour, shift), ff);
                const __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(t, dc), _mm256_mullo_epi32(a, sc));
                return _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(k, v), 16), ff);
            };
            const __m256i overs = _mm256_or_si256(_mm256_or_si256(over(0), _mm256_slli_epi32(over(8), 8)),
                                                  _mm256_or_si256(_mm256_slli_epi32(over(16), 16),
                                                                  _mm256_slli_epi32(sum, 24)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(result, overs, restLanes));
        }
    }
    _mm256_zeroupper();
    for (; x <= x1; ++x) ShadeSpherePixel(s, row, x, y, dy, noGrain);
}

KIV_END_TARGET_CODE
#endif

}  // namespace

void DrawReflectiveSphere(const SphereDrawRequest& q) {
    const float r = q.radius;
    if (!(r >= 0.01f) || !q.band || !q.source || !q.destination || !q.destination->HasPixels()) return;
    if (!std::isfinite(q.centreX) || !std::isfinite(q.centreY) || !std::isfinite(r)) return;
    const Rect& band = *q.band;
    if (band.IsEmpty()) return;
    SphereSetup s(*q.source);
    s.q = &q;
    const float sx = q.scaleX, sy = q.scaleY;
    s.sx = sx, s.sy = sy;
    s.unitX = sx == 1.0f, s.unitY = sy == 1.0f;
    const float R1 = std::trunc(r + 1);
    s.pcx = q.centreX * sx, s.pcy = q.centreY * sy;
    const int32_t left = ToInt(s.pcx - R1 * sx), right = ToInt(s.pcx + R1 * sx);
    const int32_t top = ToInt(s.pcy - R1 * sy), bottom = ToInt(s.pcy + R1 * sy);
    if (bottom < band.top || right < band.left || top >= band.bottom || left >= band.right) return;
    const int32_t x0 = left < band.left ? band.left : std::min<int32_t>(left, band.right - 1);
    const int32_t x1 = std::min<int32_t>(right, band.right - 1);
    const int32_t y0 = top < band.top ? band.top : std::min<int32_t>(top, band.bottom - 1);
    const int32_t y1 = std::min<int32_t>(bottom, band.bottom - 1);

    const float ps = q.pinStrength;
    s.refCx = ps * q.pinX + (1 - ps) * q.centreX, s.refCy = ps * q.pinY + (1 - ps) * q.centreY;
    s.sign = q.invert ? -1.0f : 1.0f;
    s.wm1 = q.source->GetWidth() - 1, s.hm1 = q.source->GetHeight() - 1;
    const float e = r - 0.625f * (q.invScaleX + q.invScaleY);
    s.r = r;
    s.e2 = e < 0 ? -(e * e) : e * e;
    s.r2 = r * r;
    s.opInt = int32_t(q.opacity * 256 + 0.5f);
    s.k256 = q.shadingAmount / s.r2 * 256;
    s.w = 2 * q.shadingAmount;
    s.mode = q.reflectionMode == kSoftMirror || q.reflectionMode == kFlatColor ? q.reflectionMode
                                                                               : uint32_t(kSharpMirror);
    s.shader = q.shadingType == 3 ? q.shader : nullptr;
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
    const bool lanes = LanesFit(s);
#endif

    // The rows as steps from the first one: no world call a row.
    const PixelRowRef firstRow = y0 <= y1 ? q.destination->GetRow(y0) : PixelRowRef{};
    for (int32_t y = y0; y <= y1; ++y) {
        Pixel* row = firstRow.Below(y - y0);
        // A quotient by 1 is its dividend: full-resolution frames skip the
        // division.
        const float dy = s.unitY ? s.pcy - float(y) : (s.pcy - float(y)) / sy;
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
        if (lanes) {
            ShadeSphereRowAVX2(s, row, y, dy, x0, x1);
            continue;
        }
#endif
        LightGrain grain = s.shader ? s.shader->GrainForRow(y) : LightGrain{};
        for (int32_t x = x0; x <= x1; ++x) ShadeSpherePixel(s, row, x, y, dy, grain);
    }
}

KIV_END_DEPTH
