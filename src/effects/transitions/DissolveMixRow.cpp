#include "effects/transitions/DissolveMixRow.h"

#if defined(__SSE2__) || KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

#include "XPlatform/Classes/CompositeOverWithOpacity.h"

KIV_BEGIN_DEPTH
namespace kivtrans {

namespace {

// One pixel: the faded pixel laid over with the frame's over.
inline void FadeOverPixel(const Pixel& s, const Pixel& u, Pixel& o, int32_t factor) {
    Pixel faded = s;
    faded.a = Channel((int32_t(s.a) * factor) >> 8);
    o = u;
    CompositeOverWithOpacity(o, faded, faded.a);
}

void ScalarRow(const Pixel* in, const Pixel* under, Pixel* out, int32_t from, int32_t width, int32_t factor) {
    for (int32_t x = from; x < width; ++x) FadeOverPixel(in[x], under[x], out[x], factor);
}

#if KIV_DEPTH != 16 && (defined(__SSE2__) || KIV_HAVE_AVX2_PATH)
#define KIV_FADE_OVER_LANES 1
// Both pixels opaque: out = (u (256 - k) + s k) >> 8 per byte, which is the
// over's u + ((s - u) k >> 8) and keeps alpha at 255 (k < 255 here).
inline __m128i OpaqueBlend4(__m128i s, __m128i u, __m128i ws, __m128i wu) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), ws),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(u, zero), wu)),
                                      8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), ws),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(u, zero), wu)),
                                      8);
    return _mm_packus_epi16(lo, hi);
}

// Whether the four pixels of both vectors are opaque.
inline bool Opaque4(__m128i s, __m128i u) {
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i both = _mm_and_si128(_mm_and_si128(s, u), alpha);
    return (_mm_movemask_epi8(_mm_cmpeq_epi8(both, alpha)) & 0x8888) == 0x8888;
}

void PortableRow(const Pixel* in, const Pixel* under, Pixel* out, int32_t width, int32_t factor) {
    const int32_t k = (int32_t(kWhite) * factor) >> 8;
    if (k <= 0 || k >= kWhite) {
        ScalarRow(in, under, out, 0, width, factor);
        return;
    }
    const __m128i ws = _mm_set1_epi16(int16_t(k)), wu = _mm_set1_epi16(int16_t(256 - k));
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + x));
        if (Opaque4(s, u))
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), OpaqueBlend4(s, u, ws, wu));
        else
            ScalarRow(in, under, out, x, x + 4, factor);
    }
    ScalarRow(in, under, out, x, width, factor);
}

#if KIV_HAVE_AVX2_PATH
// A channel of eight pixels as 16-bit pairs: the source byte in the low
// half, the one below in the high half.
KIV_TARGET_AVX2 inline __m256i ChannelPair(__m256i s, __m256i u, int32_t shift) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(s, shift), byte),
                           _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(u, shift), byte), 16));
}

// Eight pixels of any alpha, one per 32-bit lane: the cases of the frame's
// over, each computed only where a lane needs it and the one that applies
// kept.  Products of two bytes run as 16-bit multiplies and pairs of them as
// one multiply-add (k s + d u, or (s - u) k).
KIV_TARGET_AVX2 inline __m256i GeneralOver8(__m256i s, __m256i u, __m256i factor) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i white = _mm256_set1_epi32(255);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sa = _mm256_srli_epi32(s, 24), ua = _mm256_srli_epi32(u, 24);
    // k = (a x factor) >> 8 and d = ((255 - k) x below) >> 8 stay within 16 bits.
    const __m256i k = _mm256_srli_epi32(_mm256_mullo_epi16(sa, factor), 8);
    const __m256i d = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_sub_epi32(white, k), ua), 8);
    // The cases in the order the over tries them, the first that holds
    // winning: nothing to lay (k 0), the faded pixel whole (k full, or
    // nothing below), an opaque pixel below, the general mean.
    const __m256i none = _mm256_cmpeq_epi32(k, zero);
    const __m256i whole = _mm256_or_si256(_mm256_cmpeq_epi32(ua, zero), _mm256_cmpgt_epi32(k, _mm256_set1_epi32(254)));
    const __m256i opaqueBelow = _mm256_cmpeq_epi32(ua, white);
    const __m256i settled = _mm256_or_si256(none, whole);
    const bool anyGeneral = _mm256_movemask_epi8(_mm256_or_si256(settled, opaqueBelow)) != -1;
    const bool anyOpaque = _mm256_movemask_epi8(_mm256_andnot_si256(settled, opaqueBelow)) != 0;
    __m256i result = zero;
    if (anyGeneral) {
        // f = 0x800000 / n through doubles: 2^23 / n lies at least 1/255
        // below the next integer, far beyond the double's rounding, so
        // truncation gives the integer quotient.  (Lanes with n = 0 are not
        // kept.)
        const __m256i n = _mm256_add_epi32(k, d);
        const __m256d top = _mm256_set1_pd(8388608.0);
        const __m128i f0 = _mm256_cvttpd_epi32(_mm256_div_pd(top, _mm256_cvtepi32_pd(_mm256_castsi256_si128(n))));
        const __m128i f1 =
            _mm256_cvttpd_epi32(_mm256_div_pd(top, _mm256_cvtepi32_pd(_mm256_extracti128_si256(n, 1))));
        const __m256i f = _mm256_set_m128i(f1, f0);
        const __m256i rest = _mm256_sub_epi32(_mm256_set1_epi32(0x800000), _mm256_mullo_epi32(f, n));
        const __m256i r = _mm256_sub_epi32(_mm256_slli_epi32(rest, 8), rest);  // x 255
        const __m256i weights = _mm256_or_si256(k, _mm256_slli_epi32(d, 16));
        result = _mm256_slli_epi32(n, 24);
        for (int32_t shift = 0; shift < 24; shift += 8) {
            const __m256i w = _mm256_madd_epi16(ChannelPair(s, u, shift), weights);
            const __m256i g = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(f, w), r), 23);
            result = _mm256_or_si256(result, _mm256_slli_epi32(_mm256_and_si256(g, byte), shift));
        }
    }
    if (anyOpaque) {
        const __m256i weights = _mm256_or_si256(k, _mm256_slli_epi32(_mm256_sub_epi32(zero, k), 16));
        __m256i opaque = _mm256_set1_epi32(int32_t(0xFF000000u));
        for (int32_t shift = 0; shift < 24; shift += 8) {
            const __m256i uc = _mm256_and_si256(_mm256_srli_epi32(u, shift), byte);
            const __m256i o = _mm256_add_epi32(uc, _mm256_srai_epi32(_mm256_madd_epi16(ChannelPair(s, u, shift), weights), 8));
            opaque = _mm256_or_si256(opaque, _mm256_slli_epi32(_mm256_and_si256(o, byte), shift));
        }
        result = _mm256_blendv_epi8(result, opaque, opaqueBelow);
    }
    const __m256i faded = _mm256_or_si256(_mm256_and_si256(s, _mm256_set1_epi32(0xFFFFFF)), _mm256_slli_epi32(k, 24));
    result = _mm256_blendv_epi8(result, faded, whole);
    return _mm256_blendv_epi8(result, u, none);
}

KIV_TARGET_AVX2 void AVX2Row(const Pixel* in, const Pixel* under, Pixel* out, int32_t width, int32_t factor) {
    // The blend of opaque pairs needs a weight strictly between 0 and 255.
    const int32_t k = (int32_t(kWhite) * factor) >> 8;
    const bool blend = k > 0 && k < kWhite;
    const __m256i ws = _mm256_set1_epi16(int16_t(k)), wu = _mm256_set1_epi16(int16_t(256 - k));
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i factorLanes = _mm256_set1_epi32(factor);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + x));
        const __m256i both = _mm256_and_si256(_mm256_and_si256(s, u), alpha);
        if (!blend ||
            (uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(both, alpha))) & 0x88888888u) != 0x88888888u) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), GeneralOver8(s, u, factorLanes));
            continue;
        }
        const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), ws),
                                                              _mm256_mullo_epi16(_mm256_unpacklo_epi8(u, zero), wu)),
                                             8);
        const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), ws),
                                                              _mm256_mullo_epi16(_mm256_unpackhi_epi8(u, zero), wu)),
                                             8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(lo, hi));
    }
    ScalarRow(in, under, out, x, width, factor);
}
#endif

#else
#define KIV_FADE_OVER_LANES 0
// Both pixels opaque: the colours move by ((s - u) k) >> shift, a weight
// that holds along the row; the rest take the general over.
void PortableRow(const Pixel* in, const Pixel* under, Pixel* out, int32_t width, int32_t factor) {
    const int32_t k = (int32_t(kWhite) * factor) >> 8;
    if (k <= 0 || k >= kWhite) {
        ScalarRow(in, under, out, 0, width, factor);
        return;
    }
    for (int32_t x = 0; x < width; ++x) {
        const Pixel& s = in[x];
        const Pixel& u = under[x];
        if (s.a == kWhite && u.a == kWhite) {
            Pixel& o = out[x];
            o.b = Channel(u.b + (((int32_t(s.b) - int32_t(u.b)) * k) >> kProductShift));
            o.g = Channel(u.g + (((int32_t(s.g) - int32_t(u.g)) * k) >> kProductShift));
            o.r = Channel(u.r + (((int32_t(s.r) - int32_t(u.r)) * k) >> kProductShift));
            o.a = u.a;
        } else {
            FadeOverPixel(s, u, out[x], factor);
        }
    }
}
#endif

}  // namespace

void FadeOverRowReference(const Pixel* in, const Pixel* under, Pixel* out, int32_t width, int32_t factor) {
    ScalarRow(in, under, out, 0, width, factor);
}

void FadeOverRowOn(kivsimd::KernelPath path, const Pixel* in, const Pixel* under, Pixel* out, int32_t width,
                   int32_t factor) {
#if KIV_FADE_OVER_LANES && KIV_HAVE_AVX2_PATH
    if (path == kivsimd::KernelPath::kAVX2) {
        AVX2Row(in, under, out, width, factor);
        return;
    }
#endif
    (void)path;
    PortableRow(in, under, out, width, factor);
}

void FadeOverRow(const Pixel* in, const Pixel* under, Pixel* out, int32_t width, int32_t factor) {
    FadeOverRowOn(kivsimd::ActiveKernelPath(), in, under, out, width, factor);
}

}  // namespace kivtrans
KIV_END_DEPTH
