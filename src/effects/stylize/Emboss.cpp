#include "effects/stylize/Emboss.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Blend/TransferModes.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/distort/DistortFrame.h"
#include "effects/stylize/StylizeSupport.h"
#include "imaging/world/PixmapApply.h"
#include "overlays/ContainerOverlay.h"
#include "platform/KernelPath.h"
#include "params/FrameworkIds.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH
namespace EmbossFilterNS {

namespace {

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kChannelsId, "Channels", "RGB (Obsolete)|RGB|Red|Green|Blue|Off (Obsolete)", kRGB),
    kivdistort::Angle(kDirectionId, "Direction", 45.0f),
    kivparams::Slider(kReliefId, "Relief", {0, 10}, {0, 10}, 1.0f, 2),
    kivparams::Slider(kContrastId, "Contrast", {0, 32767}, {0, 500}, 100.0f, 1),
    kivparams::Popup(kBackgroundId, "Background", "Color|Layer|Transparent", kBackgroundColor),
    kivparams::Colour(kBackgroundColorId, "Background Color", 0xFF7F7F7Fu),
    kivparams::Layer(kBackgroundLayerId, "Background Layer", -1),
    kivparams::Checkbox(kRoughLookId, "Rough Look", "", false),
    kivparams::Popup(kivstylize::kApplyModeId, "Apply Mode", kivcolor::kApplyModeItems, 0),
    kivparams::Slider(kivstylize::kApplyMixId, "Apply Mix", {0, 100}, {0, 100}, 100.0f, 1),
};

const kivparams::ParamDecl kAfterMix[] = {
    kivparams::Popup(kApplyChooserId, "Apply PixelChooser", "Blend|Relief|Relief and Blend", kBlend),
    kivparams::Slider(kChooserReliefId, "PC Relief Amount", {-100, 100}, {-100, 100}, 75.0f, 1),
};

const int32_t kCompactView[] = {kChannelsId,       kDirectionId,      kReliefId,    kContrastId,
                                kBackgroundId,     kBackgroundColorId, kBackgroundLayerId, kRoughLookId,
                                kivstylize::kApplyModeId, kivstylize::kApplyMixId, kMixWithOriginalId, -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.compare = true;
    t.clearsOutput = false;
    t.premultipliedMix = true;
    return t;
}

// Round half away from zero.
inline int32_t RoundAway(float v) { return int32_t(v > 0 ? v + 0.5f : v - 0.5f); }

inline int32_t Sign(float v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

constexpr float kInvWhite = 1.0f / float(kWhite);

}  // namespace

EmbossRenderer::EmbossRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                               ChannelProcessMap* map, XGWorld* background)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, map), fBackgroundWorld(background) {
    fAngle = float((90.0 - double(Param(kDirectionId))) * kDegrees);
    fRelief = Param(kReliefId);
    fContrast = Param(kContrastId) * 0.01f;
    fMix = Param(kMixWithOriginalId) * 0.01f;
    fChannels = keyFrame ? keyFrame->GetInt(kChannelsId) : kRGB;
    if (fMix == 1.0f || fChannels == kOffObsolete) {
        fCopyOnly = true;
        return;
    }
    // "Relief" is in full-size square pixels: the offset in rendered pixels.
    fDx = fRelief * std::cos(fAngle) * kivstylize::WorldScaleX(fHost);
    fDy = fRelief * std::sin(fAngle) * kivstylize::WorldScaleY(fHost);
    const uint32_t argb = keyFrame ? uint32_t(keyFrame->GetInt(kBackgroundColorId)) : 0xFF7F7F7Fu;
    fBackground[0] = float((argb >> 16) & 0xFF) / 255.0f;
    fBackground[1] = float((argb >> 8) & 0xFF) / 255.0f;
    fBackground[2] = float(argb & 0xFF) / 255.0f;
    fRough = keyFrame && keyFrame->GetInt(kRoughLookId) != 0;
    fChooserRelief = float(double(Param(kChooserReliefId)) * 0.01);
    fBackgroundMode = keyFrame ? keyFrame->GetInt(kBackgroundId) : kBackgroundColor;
    if (fBackgroundMode == kBackgroundTransparent) {
        fTransparentAlpha = true;
        fBackground[0] = fBackground[1] = fBackground[2] = 0.0f;
    }
    if (fBackgroundMode != kBackgroundLayer) fBackgroundWorld = nullptr;
}

EmbossRenderer::~EmbossRenderer() = default;

float EmbossRenderer::ChooserFactor(int32_t weight) const {
    const float k = fChooserRelief;
    const float g = k >= 0 ? k * (1.0f - float(weight) * (1.0f / 1024.0f)) : -k * float(weight) * (1.0f / 1024.0f);
    if (g == 0) return 1.0f;
    if (g == 1) return 0.0f;
    return 1.0f - g;
}

namespace {

// The two samples' colour sums (red, green, blue, in channel units) at one
// pixel, for offsets (dx, dy), every index reflected once.
struct SamplePair {
    float p[3], n[3];
};

inline void AddWeighted(float sum[3], const Pixel& q, float w) {
    sum[0] += w * float(q.r);
    sum[1] += w * float(q.g);
    sum[2] += w * float(q.b);
}

// Nearest samples at whole-pixel offsets.
inline void NearestPair(const XGWorld& src, int32_t x, int32_t y, int32_t ix, int32_t iy, int32_t w, int32_t h,
                        SamplePair& s) {
    const Pixel& p = src.GetRow(ReflectOnce(y - iy, h)).row[ReflectOnce(x - ix, w)];
    const Pixel& n = src.GetRow(ReflectOnce(y + iy, h)).row[ReflectOnce(x + ix, w)];
    s.p[0] = p.r, s.p[1] = p.g, s.p[2] = p.b;
    s.n[0] = n.r, s.n[1] = n.g, s.n[2] = n.b;
}

// Bilinear samples: whole steps n and fractions f along the signs s.
inline void BilinearPair(const XGWorld& src, int32_t x, int32_t y, float dx, float dy, int32_t w, int32_t h,
                         SamplePair& s) {
    const int32_t sgx = Sign(dx), sgy = Sign(dy);
    const float ax = std::fabs(dx), ay = std::fabs(dy);
    const float tx = std::trunc(ax), ty = std::trunc(ay);
    const int32_t nx = sgx * int32_t(tx), ny = sgy * int32_t(ty);
    const float fx = ax - tx, fy = ay - ty;
    const float w00 = (1 - fy) * (1 - fx), w10 = fy * (1 - fx), w01 = (1 - fy) * fx, w11 = fy * fx;
    const Pixel* pr0 = src.GetRow(ReflectOnce(y - ny, h)).row;
    const Pixel* pr1 = src.GetRow(ReflectOnce(y - ny - sgy, h)).row;
    const Pixel* nr0 = src.GetRow(ReflectOnce(y + ny, h)).row;
    const Pixel* nr1 = src.GetRow(ReflectOnce(y + ny + sgy, h)).row;
    const int32_t pc0 = ReflectOnce(x - nx, w), pc1 = ReflectOnce(x - nx - sgx, w);
    const int32_t nc0 = ReflectOnce(x + nx, w), nc1 = ReflectOnce(x + nx + sgx, w);
    s = SamplePair{{0, 0, 0}, {0, 0, 0}};
    AddWeighted(s.p, pr0[pc0], w00);
    AddWeighted(s.p, pr1[pc0], w10);
    AddWeighted(s.p, pr0[pc1], w01);
    AddWeighted(s.p, pr1[pc1], w11);
    AddWeighted(s.n, nr0[nc0], w00);
    AddWeighted(s.n, nr1[nc0], w10);
    AddWeighted(s.n, nr0[nc1], w01);
    AddWeighted(s.n, nr1[nc1], w11);
}

inline Channel ToChannel(float v) {
    v = v > 0 ? (v < 1 ? v : 1.0f) : 0.0f;
    return Channel(std::floor(v * float(kWhite) + 0.5f));
}

}  // namespace

namespace {

// The interior of a row without the chooser: every sample column lies
// inside the row, so the colour channels run as one flat loop over the
// row's values (alpha computed too, then taken from the source row s).
// The sample rows come as floats (each source row converted once a band)
// or, for the AVX-512 lanes, as the source's own rows (Value = Channel);
// oP0..oN1: the sample columns' offsets in values.
template <bool kBilinear, class Value>
inline float EmbossValue(const Value* p0, const Value* p1, const Value* n0, const Value* n1, int32_t i, int32_t oP0,
                         int32_t oP1, int32_t oN0, int32_t oN1, float w00, float w10, float w01, float w11) {
    if constexpr (kBilinear) {
        const float p = w00 * float(p0[i + oP0]) + w10 * float(p1[i + oP0]) + w01 * float(p0[i + oP1]) +
                        w11 * float(p1[i + oP1]);
        const float n = w00 * float(n0[i + oN0]) + w10 * float(n1[i + oN0]) + w01 * float(n0[i + oN1]) +
                        w11 * float(n1[i + oN1]);
        return p - n;
    } else {
        return float(p0[i + oP0]) - float(n0[i + oN0]);
    }
}

// Held to 0..white after the scaling (the same as before it, as integers).
inline Channel EmbossChannel(float d, float k, float bg) {
    const float v = d * k + bg;
    const int32_t q = int32_t(v * float(kWhite) + 0.5f);
    return Channel(q < 0 ? 0 : (q > kWhite ? kWhite : q));
}

template <bool kBilinear>
__attribute__((optimize("tree-vectorize"))) void EmbossSpanPortable(
    const float* p0, const float* p1, const float* n0, const float* n1, int32_t oP0, int32_t oP1, int32_t oN0,
    int32_t oN1, float w00, float w10, float w01, float w11, float k, const float bg[4], const Channel* s,
    Channel* __restrict out, int32_t count) {
    /* Four values a pixel (b, g, r, a): the inner loop of four unrolls into lanes. */
    for (int32_t j = 0; j < count; j += 4) {
        _Pragma("GCC unroll 4") for (int32_t c = 0; c < 4; ++c) {
            const int32_t i = j + c;
            out[i] = EmbossChannel(EmbossValue<kBilinear>(p0, p1, n0, n1, i, oP0, oP1, oN0, oN1, w00, w10, w01, w11),
                                   k, bg[c]);
        }
    }
    for (int32_t j = 3; j < count; j += 4) out[j] = s[j];
}

// The side of the second sample columns: 1, a pixel left of P's first and
// right of N's (oP1 = oP0 - 4, oN1 = oN0 + 4), -1 the other way round, 0
// for none (nearest samples, or no fraction across).
inline int32_t EmbossSecondSide(bool bilinear, int32_t oP0, int32_t oP1, int32_t oN0, int32_t oN1) {
    if (!bilinear) return 0;
    if (oP1 == oP0 - 4 && oN1 == oN0 + 4) return 1;
    if (oP1 == oP0 + 4 && oN1 == oN0 - 4) return -1;
    return 0;
}

#if KIV_HAVE_AVX2_PATH
// The lanes do the plain loop's arithmetic in its order (no contraction):
// eight values (two pixels) at a time, the pattern of the background
// repeating every four.  kShared: the first samples of both sums are the
// same value (offsets under a pixel), multiplied once.
struct EmbossLanes {
    const float *p0, *p1, *n0, *n1;
    const char* ahead;  // the source row the next row converts: fetched early
    int32_t oP0, oP1, oN0, oN1;
    __m256 w00, w10, w01, w11, k, bg, white, half;
};

template <bool kBilinear, bool kShared>
KIV_TARGET_AVX2 inline __m256i EmbossEight(const EmbossLanes& l, int32_t i) {
    __m256 d;
    if constexpr (kBilinear) {
        const __m256 first = _mm256_mul_ps(l.w00, _mm256_loadu_ps(l.p0 + i + l.oP0));
        __m256 p = _mm256_add_ps(first, _mm256_mul_ps(l.w10, _mm256_loadu_ps(l.p1 + i + l.oP0)));
        p = _mm256_add_ps(p, _mm256_mul_ps(l.w01, _mm256_loadu_ps(l.p0 + i + l.oP1)));
        p = _mm256_add_ps(p, _mm256_mul_ps(l.w11, _mm256_loadu_ps(l.p1 + i + l.oP1)));
        __m256 n = kShared ? first : _mm256_mul_ps(l.w00, _mm256_loadu_ps(l.n0 + i + l.oN0));
        n = _mm256_add_ps(n, _mm256_mul_ps(l.w10, _mm256_loadu_ps(l.n1 + i + l.oN0)));
        n = _mm256_add_ps(n, _mm256_mul_ps(l.w01, _mm256_loadu_ps(l.n0 + i + l.oN1)));
        n = _mm256_add_ps(n, _mm256_mul_ps(l.w11, _mm256_loadu_ps(l.n1 + i + l.oN1)));
        d = _mm256_sub_ps(p, n);
    } else {
        d = _mm256_sub_ps(_mm256_loadu_ps(l.p0 + i + l.oP0), _mm256_loadu_ps(l.n0 + i + l.oN0));
    }
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(d, l.k), l.bg);
    // Held to 0..white by the packs' saturation (and a minimum at 16 bits).
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, l.white), l.half));
}

template <bool kBilinear, bool kShared>
KIV_TARGET_AVX2 void EmbossLanesSpan(const EmbossLanes& l, const float bg[4], const Channel* s,
                                     Channel* __restrict out, int32_t count) {
    auto eight = [&l](int32_t i) KIV_TARGET_AVX2 { return EmbossEight<kBilinear, kShared>(l, i); };
    int32_t j = 0;
    if constexpr (kIs16Bit) {
        const __m256i alpha = _mm256_set1_epi64x(int64_t(0xFFFF000000000000ull));
        const __m256i top = _mm256_set1_epi16(int16_t(kWhite));
        for (; j + 16 <= count; j += 16) {
            if (l.ahead && (j & 16) == 0) _mm_prefetch(l.ahead + 2 * j, _MM_HINT_T0);
            // 16-bit pairs in lane order a0-3 b0-3 | a4-7 b4-7, put in sequence.
            const __m256i packed = _mm256_permute4x64_epi64(
                _mm256_min_epu16(_mm256_packus_epi32(eight(j), eight(j + 8)), top), 0xD8);
            const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + j));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_blendv_epi8(packed, src, alpha));
        }
    } else {
        const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        for (; j + 32 <= count; j += 32) {
            if (l.ahead) _mm_prefetch(l.ahead + j, _MM_HINT_T0);
            // Signed words first: a value past the words' range must stay
            // above white, not wrap below black, for the bytes' pack.
            const __m256i ab = _mm256_packs_epi32(eight(j), eight(j + 8));
            const __m256i cd = _mm256_packs_epi32(eight(j + 16), eight(j + 24));
            // Bytes in dword order a0-3 b0-3 c0-3 d0-3 | a4-7 ..., put in sequence.
            const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
            const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + j));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_blendv_epi8(packed, src, alpha));
        }
    }
    float w[4];
    _mm_storeu_ps(w, _mm_setr_ps(_mm256_cvtss_f32(l.w00), _mm256_cvtss_f32(l.w10), _mm256_cvtss_f32(l.w01),
                                 _mm256_cvtss_f32(l.w11)));
    const float k = _mm256_cvtss_f32(l.k);
    for (; j < count; j += 4) {
        for (int32_t c = 0; c < 3; ++c)
            out[j + c] = EmbossChannel(EmbossValue<kBilinear>(l.p0, l.p1, l.n0, l.n1, j + c, l.oP0, l.oP1, l.oN0,
                                                              l.oN1, w[0], w[1], w[2], w[3]),
                                       k, bg[c]);
        out[j + 3] = s[j + 3];
    }
}

template <bool kBilinear>
KIV_TARGET_AVX2 void EmbossSpanAVX2(const float* p0, const float* p1, const float* n0, const float* n1, int32_t oP0,
                                    int32_t oP1, int32_t oN0, int32_t oN1, float w00, float w10, float w01,
                                    float w11, float k, const float bg[4], const Channel* s, Channel* __restrict out,
                                    int32_t count, const Channel* ahead) {
    const EmbossLanes l{p0,
                        p1,
                        n0,
                        n1,
                        reinterpret_cast<const char*>(ahead),
                        oP0,
                        oP1,
                        oN0,
                        oN1,
                        _mm256_set1_ps(w00),
                        _mm256_set1_ps(w10),
                        _mm256_set1_ps(w01),
                        _mm256_set1_ps(w11),
                        _mm256_set1_ps(k),
                        _mm256_setr_ps(bg[0], bg[1], bg[2], bg[3], bg[0], bg[1], bg[2], bg[3]),
                        _mm256_set1_ps(float(kWhite)),
                        _mm256_set1_ps(0.5f)};
    if (p0 + oP0 == n0 + oN0) EmbossLanesSpan<kBilinear, true>(l, bg, s, out, count);
    else EmbossLanesSpan<kBilinear, false>(l, bg, s, out, count);
}
#endif

#if KIV_HAVE_AVX2_PATH
KIV_BEGIN_AVX512_CODE
// The AVX-512 form: the lanes' arithmetic as EmbossEight's, sixteen values
// (four pixels) at a time, each group narrowed to its channels on its own
// (the masked forms with every lane on: the plain ones' undefined pass-through
// values draw warnings).
constexpr __mmask16 kAll16 = 0xFFFF;

// Sixteen channel values as floats (exact at both depths).
inline __m512 SixteenValues(const Channel* v) {
    if constexpr (kIs16Bit)
        return _mm512_maskz_cvtepi32_ps(
            kAll16, _mm512_maskz_cvtepu16_epi32(kAll16, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v))));
    else
        return _mm512_maskz_cvtepi32_ps(
            kAll16, _mm512_maskz_cvtepu8_epi32(kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(v))));
}

// The channel levels of sixteen reliefs, held to 0..white (the conversion
// to bytes saturates at the top at 8 bits).
inline __m512i EmbossLevels(__m512 d, __m512 k, __m512 bg, __m512 white, __m512 half) {
    const __m512 v = _mm512_add_ps(_mm512_mul_ps(d, k), bg);
    const __m512i q = _mm512_maskz_cvttps_epi32(kAll16, _mm512_add_ps(_mm512_mul_ps(v, white), half));
    if constexpr (kIs16Bit) return _mm512_maskz_min_epi32(kAll16, _mm512_maskz_max_epi32(kAll16, q, _mm512_setzero_si512()),
                                                            _mm512_set1_epi32(kWhite));
    else return _mm512_maskz_max_epi32(kAll16, q, _mm512_setzero_si512());
}

template <bool kBilinear, bool kShared>
inline __m512i EmbossSixteen(const Channel* p0, const Channel* p1, const Channel* n0, const Channel* n1, int32_t oP0,
                             int32_t oP1, int32_t oN0, int32_t oN1, __m512 w00, __m512 w10, __m512 w01, __m512 w11,
                             __m512 k, __m512 bg, __m512 white, __m512 half, int32_t i) {
    __m512 d;
    if constexpr (kBilinear) {
        const __m512 first = _mm512_mul_ps(w00, SixteenValues(p0 + i + oP0));
        __m512 p = _mm512_add_ps(first, _mm512_mul_ps(w10, SixteenValues(p1 + i + oP0)));
        p = _mm512_add_ps(p, _mm512_mul_ps(w01, SixteenValues(p0 + i + oP1)));
        p = _mm512_add_ps(p, _mm512_mul_ps(w11, SixteenValues(p1 + i + oP1)));
        __m512 n = kShared ? first : _mm512_mul_ps(w00, SixteenValues(n0 + i + oN0));
        n = _mm512_add_ps(n, _mm512_mul_ps(w10, SixteenValues(n1 + i + oN0)));
        n = _mm512_add_ps(n, _mm512_mul_ps(w01, SixteenValues(n0 + i + oN1)));
        n = _mm512_add_ps(n, _mm512_mul_ps(w11, SixteenValues(n1 + i + oN1)));
        d = _mm512_sub_ps(p, n);
    } else {
        d = _mm512_sub_ps(SixteenValues(p0 + i + oP0), SixteenValues(n0 + i + oN0));
    }
    return EmbossLevels(d, k, bg, white, half);
}

// The sample rows' products with the weights for one group of sixteen
// values: a, c (w00, w10) at the first sample column, b, d (w01, w11) the
// ones the second column takes, a pixel over, from this group and the next
// or the last.  One product of a value serves both of its columns.
struct EmbossProducts {
    __m512 ap, cp, bp, dp, an, cn, bn, dn;
};

// Group a's values a pixel (four values) to the left, l the group before.
inline __m512 PixelBefore(__m512 l, __m512 a) {
    return _mm512_castsi512_ps(_mm512_maskz_alignr_epi32(kAll16, _mm512_castps_si512(a), _mm512_castps_si512(l), 12));
}

// Group a's values a pixel to the right, n the group after.
inline __m512 PixelAfter(__m512 a, __m512 n) {
    return _mm512_castsi512_ps(_mm512_maskz_alignr_epi32(kAll16, _mm512_castps_si512(n), _mm512_castps_si512(a), 4));
}

// The relief from the products (kSx, the side of the second columns: 1,
// P's a pixel left and N's a pixel right, or -1), in EmbossSixteen's order.
template <int32_t kSx>
inline __m512 EmbossDifference(const EmbossProducts& last, const EmbossProducts& at, const EmbossProducts& next) {
    constexpr auto before = PixelBefore;
    constexpr auto after = PixelAfter;
    const __m512 bp = kSx > 0 ? before(last.bp, at.bp) : after(at.bp, next.bp);
    const __m512 dp = kSx > 0 ? before(last.dp, at.dp) : after(at.dp, next.dp);
    const __m512 bn = kSx > 0 ? after(at.bn, next.bn) : before(last.bn, at.bn);
    const __m512 dn = kSx > 0 ? after(at.dn, next.dn) : before(last.dn, at.dn);
    const __m512 p = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(at.ap, at.cp), bp), dp);
    const __m512 n = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(at.an, at.cn), bn), dn);
    return _mm512_sub_ps(p, n);
}

// kSx: 0, the groups one by one; 1 or -1 (bilinear, a second column a
// pixel over), the groups between the first and the last from products
// found once a value (EmbossDifference).
template <bool kBilinear, bool kShared, int32_t kSx>
void EmbossSpanAVX512(const Channel* p0, const Channel* p1, const Channel* n0, const Channel* n1, int32_t oP0, int32_t oP1,
                      int32_t oN0, int32_t oN1, float w00f, float w10f, float w01f, float w11f, float kf,
                      const float bg[4], const Channel* s, Channel* __restrict out, int32_t count,
                      const Channel* ahead) {
    const __m512 w00 = _mm512_set1_ps(w00f), w10 = _mm512_set1_ps(w10f), w01 = _mm512_set1_ps(w01f),
                 w11 = _mm512_set1_ps(w11f), k = _mm512_set1_ps(kf);
    const __m512 bgv = _mm512_castsi512_ps(_mm512_maskz_broadcast_i32x4(kAll16, _mm_castps_si128(_mm_loadu_ps(bg))));
    const __m512 white = _mm512_set1_ps(float(kWhite)), half = _mm512_set1_ps(0.5f);
    const char* const aheadBytes = reinterpret_cast<const char*>(ahead);
    auto sixteen = [&](int32_t i) {
        return EmbossSixteen<kBilinear, kShared>(p0, p1, n0, n1, oP0, oP1, oN0, oN1, w00, w10, w01, w11, k, bgv,
                                                 white, half, i);
    };
    auto put = [&](int32_t j, const __m512i& levels) {
        if constexpr (kIs16Bit) {
            if (aheadBytes && (j & 16) == 0) _mm_prefetch(aheadBytes + 2 * j, _MM_HINT_T0);
            const __m256i alpha = _mm256_set1_epi64x(int64_t(0xFFFF000000000000ull));
            const __m256i words = _mm512_maskz_cvtepi32_epi16(kAll16, levels);
            const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + j));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_blendv_epi8(words, src, alpha));
        } else {
            if (aheadBytes && (j & 48) == 0) _mm_prefetch(aheadBytes + j, _MM_HINT_T0);
            const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
            const __m128i bytes = _mm512_maskz_cvtusepi32_epi8(kAll16, levels);
            const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_blendv_epi8(bytes, src, alpha));
        }
    };
    int32_t j = 0;
    if constexpr (kBilinear && kSx != 0) {
        // The products of group i (values i + oP0 / i + oN0 on).
        auto products = [&](int32_t i, EmbossProducts& r) {
            const __m512 vp0 = SixteenValues(p0 + i + oP0), vp1 = SixteenValues(p1 + i + oP0);
            const __m512 vn0 = kShared ? vp0 : SixteenValues(n0 + i + oN0), vn1 = SixteenValues(n1 + i + oN0);
            r.ap = _mm512_mul_ps(w00, vp0), r.cp = _mm512_mul_ps(w10, vp1);
            r.bp = _mm512_mul_ps(w01, vp0), r.dp = _mm512_mul_ps(w11, vp1);
            r.an = kShared ? r.ap : _mm512_mul_ps(w00, vn0), r.cn = _mm512_mul_ps(w10, vn1);
            r.bn = kShared ? r.bp : _mm512_mul_ps(w01, vn0), r.dn = _mm512_mul_ps(w11, vn1);
        };
        // The first group's second columns lie partly before the groups'
        // products, the last one's partly after: those two run on their own.
        if (count >= 48) {
            put(0, sixteen(0));
            EmbossProducts last, at, next;
            products(0, last), products(16, at);
            for (j = 16; j + 32 <= count; j += 16) {
                products(j + 16, next);
                put(j, EmbossLevels(EmbossDifference<kSx>(last, at, next), k, bgv, white, half));
                last = at, at = next;
            }
        }
    }
    for (; j + 16 <= count; j += 16) put(j, sixteen(j));
    for (; j < count; j += 4) {
        for (int32_t c = 0; c < 3; ++c)
            out[j + c] = EmbossChannel(
                EmbossValue<kBilinear>(p0, p1, n0, n1, j + c, oP0, oP1, oN0, oN1, w00f, w10f, w01f, w11f), kf, bg[c]);
        out[j + 3] = s[j + 3];
    }
}
KIV_END_TARGET_CODE
#endif

// The AVX-512 lanes read the source rows' values themselves (the sliding
// products need the values of each row once a group); the other forms take
// the rows converted to floats.
inline bool EmbossReadsSourceRows() {
#if KIV_HAVE_AVX2_PATH
    return kivsimd::ActiveKernelPath() >= kivsimd::KernelPath::kAVX512;
#else
    return false;
#endif
}

#if KIV_HAVE_AVX2_PATH
template <bool kBilinear>
void EmbossSourceSpan(const Channel* p0, const Channel* p1, const Channel* n0, const Channel* n1, int32_t oP0,
                      int32_t oP1, int32_t oN0, int32_t oN1, float w00, float w10, float w01, float w11, float k,
                      const float bg[4], const Channel* s, Channel* out, int32_t count, const Channel* ahead) {
    auto span = [&]<bool kShared, int32_t kSx>() {
        EmbossSpanAVX512<kBilinear, kShared, kSx>(p0, p1, n0, n1, oP0, oP1, oN0, oN1, w00, w10, w01, w11, k, bg, s,
                                                  out, count, ahead);
    };
    const bool shared = p0 + oP0 == n0 + oN0;
    const int32_t sx = EmbossSecondSide(kBilinear, oP0, oP1, oN0, oN1);
    if (sx > 0) shared ? span.template operator()<true, 1>() : span.template operator()<false, 1>();
    else if (sx < 0) shared ? span.template operator()<true, -1>() : span.template operator()<false, -1>();
    else shared ? span.template operator()<true, 0>() : span.template operator()<false, 0>();
}
#endif

template <bool kBilinear>
void EmbossSpan(const float* p0, const float* p1, const float* n0, const float* n1, int32_t oP0, int32_t oP1,
                int32_t oN0, int32_t oN1, float w00, float w10, float w01, float w11, float k, const float bg[4],
                const Channel* s, Channel* out, int32_t count, const Channel* ahead) {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) {
        EmbossSpanAVX2<kBilinear>(p0, p1, n0, n1, oP0, oP1, oN0, oN1, w00, w10, w01, w11, k, bg, s, out, count,
                                  ahead);
        return;
    }
#else
    (void)ahead;
#endif
    EmbossSpanPortable<kBilinear>(p0, p1, n0, n1, oP0, oP1, oN0, oN1, w00, w10, w01, w11, k, bg, s, out, count);
}

__attribute__((optimize("tree-vectorize"))) void ValuesToFloatsPortable(const Channel* in, float* __restrict out,
                                                                        int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = float(in[i]);
}

#if KIV_HAVE_AVX2_PATH
KIV_TARGET_AVX2 void ValuesToFloatsAVX2(const Channel* in, float* __restrict out, int32_t count) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i v;
        if constexpr (kIs16Bit) v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        else v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i)));
        _mm256_storeu_ps(out + i, _mm256_cvtepi32_ps(v));
    }
    for (; i < count; ++i) out[i] = float(in[i]);
}
#endif


// Channel values as floats (exact at both depths).
void ValuesToFloats(const Channel* in, float* out, int32_t count) {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) {
        ValuesToFloatsAVX2(in, out, count);
        return;
    }
#endif
    ValuesToFloatsPortable(in, out, count);
}

}  // namespace

// A thread's source rows as floats: a few slots, each source row converted
// once while the rows the thread renders in a run use it.  The slots are the
// thread's, kept from render to render (a fresh block for every slice of
// every frame cost page faults and the returns of the memory); the first row
// of another render on the thread starts them empty.
struct EmbossRenderer::RowCache {
    static constexpr int32_t kSlots = 6;
    uint64_t owner = 0;  // the render whose rows the slots hold
    int32_t rows[kSlots] = {-1, -1, -1, -1, -1, -1};
    size_t stride = 0, capacity = 0;
    std::unique_ptr<float[]> values;

    void Claim(uint64_t key, size_t rowStride) {
        if (owner == key) return;
        owner = key;
        stride = rowStride;
        std::fill(rows, rows + kSlots, -1);
        if (capacity < size_t(kSlots) * stride) {
            capacity = size_t(kSlots) * stride;
            values.reset(new float[capacity]);
        }
    }

    // Row r (the rows in need stay), converted on first use.
    const float* Get(const XGWorld& source, int32_t r, const int32_t need[4], int32_t width) {
        int32_t slot = -1;
        for (int32_t i = 0; i < kSlots; ++i)
            if (rows[i] == r) return &values[size_t(i) * stride];
        for (int32_t i = 0; i < kSlots && slot < 0; ++i)
            if (rows[i] != need[0] && rows[i] != need[1] && rows[i] != need[2] && rows[i] != need[3]) slot = i;
        float* v = &values[size_t(slot) * stride];
        ValuesToFloats(&source.GetRow(r).row[0].b, v, 4 * width);
        rows[slot] = r;
        return v;
    }
};

namespace {

// Every render's own number (never 0), for the slots' owners.
uint64_t NextRenderSerial() {
    static std::atomic<uint64_t> serial{0};
    return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

template <bool kBilinear, bool kChooser>
void EmbossRenderer::RenderRowOf(int32_t y, RowCache* cache) {
    const int32_t w = fSourceWidth, h = fSourceHeight;
    const int32_t width = std::min(fDestWidth, w);
    const Pixel* src = fSource->GetRow(y).row;
    Pixel* out = fDestination->GetRow(y).row;
    const Pixel* bgRow = nullptr;
    if (fBackgroundWorld && y < fBackgroundWorld->GetHeight() && fBackgroundWorld->HasPixels())
        bgRow = fBackgroundWorld->GetRow(y).row;
    const int32_t bgWidth = bgRow ? fBackgroundWorld->GetWidth() : 0;
    const int32_t* weights = kChooser ? fProcessMap->GetRow(y) : nullptr;
    const float k = fContrast * kInvWhite;
    // Rows of the samples without the chooser: the same offsets everywhere.
    const Pixel *pr0 = nullptr, *pr1 = nullptr, *nr0 = nullptr, *nr1 = nullptr;
    float w00 = 1, w10 = 0, w01 = 0, w11 = 0;
    if constexpr (!kChooser) {
        pr0 = fSource->GetRow(ReflectOnce(y - fNy, h)).row;
        pr1 = fSource->GetRow(ReflectOnce(y - fNy - fSy, h)).row;
        nr0 = fSource->GetRow(ReflectOnce(y + fNy, h)).row;
        nr1 = fSource->GetRow(ReflectOnce(y + fNy + fSy, h)).row;
        w00 = (1 - fFy) * (1 - fFx), w10 = fFy * (1 - fFx), w01 = (1 - fFy) * fFx, w11 = fFy * fFx;
    }
    // The relief of one pixel from its samples' sums.
    auto emboss = [&](int32_t x, const SamplePair& s) {
        float bg[3] = {fBackground[0], fBackground[1], fBackground[2]};
        if (bgRow && x < bgWidth) {
            bg[0] = float(bgRow[x].r) * kInvWhite;
            bg[1] = float(bgRow[x].g) * kInvWhite;
            bg[2] = float(bgRow[x].b) * kInvWhite;
        }
        Pixel o = src[x];
        o.r = ToChannel((s.p[0] - s.n[0]) * k + bg[0]);
        o.g = ToChannel((s.p[1] - s.n[1]) * k + bg[1]);
        o.b = ToChannel((s.p[2] - s.n[2]) * k + bg[2]);
        out[x] = o;
    };
    auto one = [&](int32_t x) {
        SamplePair s;
        if constexpr (kChooser) {
            const float f = ChooserFactor(weights[x]);
            const float dx = fDx * f, dy = fDy * f;
            if constexpr (kBilinear) BilinearPair(*fSource, x, y, dx, dy, w, h, s);
            else NearestPair(*fSource, x, y, RoundAway(dx), RoundAway(dy), w, h, s);
        } else if constexpr (kBilinear) {
            const int32_t c0 = fColP0[size_t(x)], c1 = fColP1[size_t(x)];
            const int32_t d0 = fColN0[size_t(x)], d1 = fColN1[size_t(x)];
            s = SamplePair{{0, 0, 0}, {0, 0, 0}};
            AddWeighted(s.p, pr0[c0], w00);
            AddWeighted(s.p, pr1[c0], w10);
            AddWeighted(s.p, pr0[c1], w01);
            AddWeighted(s.p, pr1[c1], w11);
            AddWeighted(s.n, nr0[d0], w00);
            AddWeighted(s.n, nr1[d0], w10);
            AddWeighted(s.n, nr0[d1], w01);
            AddWeighted(s.n, nr1[d1], w11);
        } else {
            const Pixel& p = pr0[fColP0[size_t(x)]];
            const Pixel& n = nr0[fColN0[size_t(x)]];
            s.p[0] = p.r, s.p[1] = p.g, s.p[2] = p.b;
            s.n[0] = n.r, s.n[1] = n.g, s.n[2] = n.b;
        }
        emboss(x, s);
    };
    int32_t x0 = 0, x1 = 0;
    if constexpr (!kChooser) {
        if (!bgRow && !fPixelForm) {
            const int32_t lo = std::max({0, fNx, fNx + fSx, -fNx, -fNx - fSx});
            x0 = std::min(lo, width);
            x1 = std::max(x0, width - lo);
        }
    }
    if (!cache && !EmbossReadsSourceRows()) x1 = x0;
    for (int32_t x = 0; x < x0; ++x) one(x);
    if (x1 > x0) {
        constexpr int32_t c = 4;  // values per pixel: b, g, r, a
        const float bg[4] = {fBackground[2], fBackground[1], fBackground[0], 0.0f};
        const int32_t need[4] = {ReflectOnce(y - fNy, h), ReflectOnce(y - fNy - fSy, h), ReflectOnce(y + fNy, h),
                                 ReflectOnce(y + fNy + fSy, h)};
        const Channel* ahead = y + 1 < h ? &fSource->GetRow(ReflectOnce(y + 1 + fNy + fSy, h)).row[x0].b : nullptr;
#if KIV_HAVE_AVX2_PATH
        if (EmbossReadsSourceRows()) {
            const Channel* r[4];
            for (int32_t i = 0; i < 4; ++i) r[i] = &fSource->GetRow(need[i]).row[x0].b;
            if constexpr (!kBilinear) r[1] = r[0], r[3] = r[2];
            EmbossSourceSpan<kBilinear>(r[0], r[1], r[2], r[3], -c * fNx, -c * (fNx + fSx), c * fNx, c * (fNx + fSx),
                                        w00, w10, w01, w11, k, bg, &src[x0].b, &out[x0].b, c * (x1 - x0), ahead);
        } else
#endif
        {
            const float* f[4];
            for (int32_t i = 0; i < (kBilinear ? 4 : 3); i += kBilinear ? 1 : 2)
                f[i] = cache->Get(*fSource, need[i], need, w) + c * x0;
            if constexpr (!kBilinear) f[1] = f[0], f[3] = f[2];
            EmbossSpan<kBilinear>(f[0], f[1], f[2], f[3], -c * fNx, -c * (fNx + fSx), c * fNx, c * (fNx + fSx), w00,
                                  w10, w01, w11, k, bg, &src[x0].b, &out[x0].b, c * (x1 - x0), ahead);
        }
    }
    for (int32_t x = x1; x < width; ++x) one(x);
    if (!fTransparentAlpha && fChannels != kRed && fChannels != kGreen && fChannels != kBlue) return;
    for (int32_t x = 0; x < width; ++x) {
        Pixel& o = out[x];
        const Pixel& in = src[x];
        if (fTransparentAlpha) {
            // 25 of 255 levels, four levels of alpha per level above it.
            const int32_t lum = (150 * int32_t(o.g) + 77 * int32_t(o.r) + 29 * int32_t(o.b)) >> 8;
            constexpr int32_t kFloor = kIs16Bit ? (25 * kWhite + 127) / 255 : 25;
            o.a = lum <= kFloor ? Channel(0) : Channel(std::min(kWhite, (lum - kFloor) * 4));
        }
        switch (fChannels) {
            case kRed: o.g = in.g, o.b = in.b; break;
            case kGreen: o.r = in.r, o.b = in.b; break;
            case kBlue: o.r = in.r, o.g = in.g; break;
            default: break;
        }
    }
}

void EmbossRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    if (line < 0 || line >= fDestHeight || line >= fSourceHeight) return;
    const bool bilinear = fHighQuality && !fRough;
    if (fProcessMap) {
        if (bilinear) RenderRowOf<true, true>(line, nullptr);
        else RenderRowOf<false, true>(line, nullptr);
        return;
    }
    if (fPixelForm || fRenderSerial == 0 || EmbossReadsSourceRows()) {
        if (bilinear) RenderRowOf<true, false>(line, nullptr);
        else RenderRowOf<false, false>(line, nullptr);
        return;
    }
    // Without the chooser (and the AVX-512 lanes, which read the source
    // rows) the rows a thread renders share their converted sample rows,
    // whichever rows it takes and in whatever order.
    thread_local RowCache cache;
    cache.Claim(fRenderSerial, size_t(4 * fSourceWidth + 8));
    if (bilinear) RenderRowOf<true, false>(line, &cache);
    else RenderRowOf<false, false>(line, &cache);
}

void EmbossRenderer::Render() {
    if (fCopyOnly) {
        kivstylize::CopyPixels(*fSource, *fDestination);
        return;
    }
    if (fDestWidth <= 0 || fDestHeight <= 0 || fSourceWidth <= 0 || fSourceHeight <= 0) return;
    // Without the chooser the offsets are the same for every pixel: the
    // sample columns are found once.
    const bool bilinear = fHighQuality && !fRough;
    if (bilinear) {
        fSx = Sign(fDx), fSy = Sign(fDy);
        const float ax = std::fabs(fDx), ay = std::fabs(fDy);
        fNx = fSx * int32_t(std::trunc(ax)), fNy = fSy * int32_t(std::trunc(ay));
        fFx = ax - std::trunc(ax), fFy = ay - std::trunc(ay);
    } else {
        fNx = RoundAway(fDx), fNy = RoundAway(fDy);
        fSx = fSy = 0;
        fFx = fFy = 0;
    }
    const int32_t w = fSourceWidth;
    fColP0.resize(size_t(w)), fColP1.resize(size_t(w)), fColN0.resize(size_t(w)), fColN1.resize(size_t(w));
    for (int32_t x = 0; x < w; ++x) {
        fColP0[size_t(x)] = ReflectOnce(x - fNx, w);
        fColP1[size_t(x)] = ReflectOnce(x - fNx - fSx, w);
        fColN0[size_t(x)] = ReflectOnce(x + fNx, w);
        fColN1[size_t(x)] = ReflectOnce(x + fNx + fSx, w);
    }
    fRenderSerial = NextRenderSerial();
    // Every row is independent of the others and of the cut: the threads
    // take slices of rows as they go, so that one held back leaves its rows
    // to the others.
    RenderLinesInSlices(fHost, *this);
}

// ---------------------------------------------------------------- the effect

EmbossFilter::EmbossFilter() : KIVStylizeFilter(CatalogueRowOf(kEmbossFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& EmbossFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivstylize::TableBuilder(CatalogueRowOf(kEmbossFilterId).effectName, true)
                                               .Add(kOwnParams)
                                               .Mix("Blend with Original")
                                               .Add(kAfterMix)
                                               .Tracker()
                                               .Chooser(kivrows::ChooserRows::kPlain)
                                               .Build();
    return kTable;
}

const int32_t* EmbossFilter::GetCompactViewParamIds() { return kCompactView; }

void EmbossFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kDirectionId, 0.0f, 0xFFE62020u, 0, -1);
    c.AddSliderHandle(kReliefId, 0xFF20C020u, 15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kContrastId, 0xFF2020E6u, -15.0f, -1, kFrameCentre);
}

void EmbossFilter::BuildControls() {
    KIVStylizeFilter::BuildControls();
    SuperviseParam(kBackgroundId);
    SuperviseParam(kApplyChooserId);
}

int32_t EmbossFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return result;
    const int32_t background = GetPopup(kBackgroundId);
    SetParamEnabled(kBackgroundColorId, "Background Color", background == kBackgroundColor, true);
    SetParamEnabled(kBackgroundLayerId, "Background Layer", background == kBackgroundLayer, true);
    const bool chooserOn = GetPopup(int32_t(kPCModeId)) != 0;
    const int32_t use = GetPopup(kApplyChooserId);
    SetParamEnabled(kChooserReliefId, "PC Relief Amount", chooserOn && (use == kRelief || use == kReliefAndBlend),
                    true);
    // The popup shows this name from the first update on.
    SetParamEnabled(kApplyChooserId, "Apply PixelChoser", chooserOn, true);
    return 0;
}

int32_t EmbossFilter::Render(EffectFrame& frame) {
    std::unique_ptr<LayerCheckout> layer;
    XGWorld* background = nullptr;
    if (frame.Int(kBackgroundId) == kBackgroundLayer) {
        background = CheckOutLayer(layer, kBackgroundLayerId, frame.source);
        if (!background) background = &frame.source;
    }
    const int32_t use = frame.Int(kApplyChooserId);
    ChannelProcessMap* map = use == kRelief || use == kReliefAndBlend ? GetChooserMixMap() : nullptr;
    EmbossRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, map, background);
    renderer.Render();
    return 0;
}

void EmbossFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    // The apply step runs for every mode: "Normal" at full opacity, or an
    // amount of 0, leaves the relief as it is.
    PixMapApply apply(source, output, MapApplyMode(GetPopup(kivstylize::kApplyModeId)),
                      int32_t(std::trunc(double(GetFloat(kivstylize::kApplyMixId)) * 2.56)), 256, 0);
    apply.Apply(false);
    const int32_t use = GetPopup(kApplyChooserId);
    const float b = GetFloat(kMixWithOriginalId) * 0.01f;
    ChannelProcessMap* map = GetChooserMixMap();
    if (map && (use == kBlend || use == kReliefAndBlend)) map->ApplyMixMP(source, output, int32_t(b * 256.0f));
    else if (b != 0.0f && !std::isnan(b)) BlendIntoPremultiplied(source, output, b * 256.0f);
}

KIV_REGISTER_EFFECT(EmbossFilter, kEmbossFilterId);

}  // namespace EmbossFilterNS
KIV_END_DEPTH
