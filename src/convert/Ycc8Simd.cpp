/*
 * Converts rows between 8-bit YCbCr 4:2:2 and 8-bit BGRA with SSE4.1 or AVX2 registers, several
 * pixels a step. The Find functions choose a run by sample order and kernel path, and the caller
 * invokes it on a row through the returned pointer. A run works whole blocks from the start of the
 * row and answers how many groups or pairs it did, so the caller has to finish the remainder
 * itself. Where no vector code applies, the pointer leads to a run that does nothing and answers
 * 0, so it is never null. The runs keep no state between calls.
 */
#include "convert/Ycc8Simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kivconvert::detail {

namespace {

// Byte positions of Cb, Y0, Cr and Y1 in a group.
template <YccOrder O> struct Slots {
    // These must agree with YccGroup, which the scalar loop uses for the rest of the same row.
    // They are char because they go straight into byte shuffle masks.
    static constexpr char kCb = O == YccOrder::UYVY ? 0 : 1;
    static constexpr char kY0 = O == YccOrder::UYVY ? 1 : 0;
    static constexpr char kCr = O == YccOrder::UYVY ? 2 : 3;
    static constexpr char kY1 = O == YccOrder::UYVY ? 3 : 2;
};

// Answering 0 leaves the whole row to the caller's scalar loop.
[[maybe_unused]] int32_t NoRun(const uint8_t*, uint8_t*, int32_t, const Ycc8Coefficients&) { return 0; }

#if defined(__SSE4_1__)

// One byte of each of the four groups of a 16-byte block, widened to 32 bits.
inline __m128i Spread(__m128i v, char slot) {
    // A mask byte of -1 has its top bit set, which makes the shuffle write zero, so each sample is
    // zero-extended to 32 bits. Slot 1 picks bytes 1, 5, 9 and 13, one from each group.
    return _mm_shuffle_epi8(v, _mm_setr_epi8(slot, -1, -1, -1, char(slot + 4), -1, -1, -1, char(slot + 8), -1, -1,
                                             -1, char(slot + 12), -1, -1, -1));
}

// Four pixels' blue, green and red sums (>> 15 done) into four BGRA pixels;
// the saturating packs are exactly the clamp to 0..255.
inline __m128i Pack4(__m128i b, __m128i g, __m128i r) {
    // Clamping happens in two steps: to signed 16 bits here, then to unsigned 8 bits below. A sum
    // of 70000 becomes 32767 and then 255, and -5 stays -5 and then becomes 0. The constant 255
    // passes through both steps and makes the pixels opaque.
    const __m128i bg = _mm_packs_epi32(b, g);
    const __m128i ra = _mm_packs_epi32(r, _mm_set1_epi32(255));
    const __m128i planar = _mm_packus_epi16(bg, ra);
    // The packed bytes lie as four blues, four greens, four reds and four alphas; the mask gathers
    // bytes 0, 4, 8 and 12 into the first pixel, and so on.
    return _mm_shuffle_epi8(planar, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}

// Converts four groups, or eight pixels, a step and answers a multiple of four. Up to three groups
// stay undone, because a further step would read and write past the groups it was given.
template <YccOrder O>
int32_t RunSSE41(const uint8_t* s, uint8_t* d, int32_t groups, const Ycc8Coefficients& c) {
    using S = Slots<O>;
    const __m128i luma = _mm_set1_epi32(c.luma);
    __m128i kcb[3], kcr[3], kk[3];
    for (int i = 0; i < 3; ++i) {
        kcb[i] = _mm_set1_epi32(c.cb[i]);
        kcr[i] = _mm_set1_epi32(c.cr[i]);
        kk[i] = _mm_set1_epi32(c.k[i]);
    }
    int32_t g = 0;
    for (; g + 4 <= groups; g += 4, s += 16, d += 32) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i cb = Spread(v, S::kCb), cr = Spread(v, S::kCr);
        const __m128i l0 = _mm_mullo_epi32(Spread(v, S::kY0), luma);
        const __m128i l1 = _mm_mullo_epi32(Spread(v, S::kY1), luma);
        __m128i p0[3], p1[3];
        for (int i = 0; i < 3; ++i) {
            // The chroma half and the constant are the same for both pixels of a group, so they
            // are summed once per channel and added to each luma below.
            const __m128i t = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(cb, kcb[i]), _mm_mullo_epi32(cr, kcr[i])), kk[i]);
            // The shift has to be arithmetic: a negative sum must stay negative for Pack4 to clamp
            // it to 0. A logical shift would turn it into a large positive value that clamps to
            // 255.
            p0[i] = _mm_srai_epi32(_mm_add_epi32(l0, t), 15);
            p1[i] = _mm_srai_epi32(_mm_add_epi32(l1, t), 15);
        }
        // The first vector holds pixels 0, 2, 4 and 6 and the second 1, 3, 5 and 7; the unpacks
        // interleave them back into row order.
        const __m128i even = Pack4(p0[0], p0[1], p0[2]);
        const __m128i odd = Pack4(p1[0], p1[1], p1[2]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi32(even, odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi32(even, odd));
    }
    return g;
}

// Eight pixels a step: the channels of four pixels per 32-bit lane vector,
// one luma and one chroma sum per pixel (the chroma coefficients alternate
// Cb, Cr lane by lane), the saturating packs as the clamp to 0..255, and the
// chroma and luma bytes interleaved in the frame's order.
template <YccOrder O, bool kLegal>
int32_t ToYccSSE41(const uint8_t* s, uint8_t* d, int32_t pairs, const Rgb8ToYccCoefficients& c) {
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i lo = _mm_set1_epi32(16), hi = _mm_set1_epi32(235);
    const __m128i yr = _mm_set1_epi32(c.y.r), yg = _mm_set1_epi32(c.y.g), yb = _mm_set1_epi32(c.y.b);
    const __m128i yo = _mm_set1_epi32(c.y.offset);
    // Lanes 0 and 2 carry the Cb coefficients and lanes 1 and 3 the Cr ones, so an even pixel
    // yields Cb and an odd one Cr. This holds because each load starts on an even pixel.
    const __m128i cr = _mm_setr_epi32(c.cb.r, c.cr.r, c.cb.r, c.cr.r);
    const __m128i cg = _mm_setr_epi32(c.cb.g, c.cr.g, c.cb.g, c.cr.g);
    const __m128i cb = _mm_setr_epi32(c.cb.b, c.cr.b, c.cb.b, c.cr.b);
    const __m128i co = _mm_setr_epi32(c.cb.offset, c.cr.offset, c.cb.offset, c.cr.offset);
    auto sums = [&](__m128i v, __m128i& luma, __m128i& chroma) {
        // A BGRA pixel read as a little-endian 32-bit lane has blue in its lowest byte, then green
        // and red. Alpha is dropped.
        __m128i b = _mm_and_si128(v, byteMask);
        __m128i g = _mm_and_si128(_mm_srli_epi32(v, 8), byteMask);
        __m128i r = _mm_and_si128(_mm_srli_epi32(v, 16), byteMask);
        // The clamp applies to the colour channels before the matrix, not to the resulting
        // samples, and it is settled at compile time so the loop carries no test for it.
        if constexpr (kLegal) {
            b = _mm_min_epi32(_mm_max_epi32(b, lo), hi);
            g = _mm_min_epi32(_mm_max_epi32(g, lo), hi);
            r = _mm_min_epi32(_mm_max_epi32(r, lo), hi);
        }
        luma = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(r, yr), _mm_mullo_epi32(g, yg)),
                                                          _mm_mullo_epi32(b, yb)), yo), 15);
        chroma = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(r, cr), _mm_mullo_epi32(g, cg)),
                                                            _mm_mullo_epi32(b, cb)), co), 15);
    };
    int32_t p = 0;
    // Four pairs are eight pixels: 32 bytes read and 16 written.
    for (; p + 4 <= pairs; p += 4, s += 32, d += 16) {
        __m128i l0, c0, l1, c1;
        sums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), l0, c0);
        sums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), l1, c1);
        // Only the low eight bytes matter, holding the lumas of pixels 0 to 7 in order; the zero
        // half is ignored by the low unpack below.
        const __m128i luma = _mm_packus_epi16(_mm_packs_epi32(l0, l1), _mm_setzero_si128());
        const __m128i chroma = _mm_packus_epi16(_mm_packs_epi32(c0, c1), _mm_setzero_si128());
        // For UYVY the chroma byte leads, giving Cb0 Y0 Cr1 Y1; for YUY2 the luma leads, giving Y0
        // Cb0 Y1 Cr1.
        const __m128i out = O == YccOrder::UYVY ? _mm_unpacklo_epi8(chroma, luma) : _mm_unpacklo_epi8(luma, chroma);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
    }
    return p;
}

#endif

#if KIV_HAVE_AVX2_PATH

// The AVX2 byte shuffle cannot cross between 128-bit halves, so the same mask is repeated in both
// and each half spreads its own four groups.
KIV_TARGET_AVX2 inline __m256i Spread256(__m256i v, char slot) {
    const __m128i m = _mm_setr_epi8(slot, -1, -1, -1, char(slot + 4), -1, -1, -1, char(slot + 8), -1, -1, -1,
                                    char(slot + 12), -1, -1, -1);
    return _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(m));
}

// The packs also stay within their halves, so each half ends up with four finished pixels, laid
// out as Pack4 leaves them.
KIV_TARGET_AVX2 inline __m256i Pack8(__m256i b, __m256i g, __m256i r) {
    const __m256i bg = _mm256_packs_epi32(b, g);
    const __m256i ra = _mm256_packs_epi32(r, _mm256_set1_epi32(255));
    const __m256i planar = _mm256_packus_epi16(bg, ra);
    const __m128i m = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(planar, _mm256_broadcastsi128_si256(m));
}

// Eight groups a step: each 128-bit half works as the SSE step on its own
// four groups, and the halves are put back in pixel order at the end.
template <YccOrder O>
KIV_TARGET_AVX2 int32_t RunAVX2(const uint8_t* s, uint8_t* d, int32_t groups, const Ycc8Coefficients& c) {
    using S = Slots<O>;
    const __m256i luma = _mm256_set1_epi32(c.luma);
    __m256i kcb[3], kcr[3], kk[3];
    for (int i = 0; i < 3; ++i) {
        kcb[i] = _mm256_set1_epi32(c.cb[i]);
        kcr[i] = _mm256_set1_epi32(c.cr[i]);
        kk[i] = _mm256_set1_epi32(c.k[i]);
    }
    int32_t g = 0;
    for (; g + 8 <= groups; g += 8, s += 32, d += 64) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i cb = Spread256(v, S::kCb), cr = Spread256(v, S::kCr);
        const __m256i l0 = _mm256_mullo_epi32(Spread256(v, S::kY0), luma);
        const __m256i l1 = _mm256_mullo_epi32(Spread256(v, S::kY1), luma);
        __m256i p0[3], p1[3];
        for (int i = 0; i < 3; ++i) {
            const __m256i t = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_mullo_epi32(cb, kcb[i]), _mm256_mullo_epi32(cr, kcr[i])), kk[i]);
            p0[i] = _mm256_srai_epi32(_mm256_add_epi32(l0, t), 15);
            p1[i] = _mm256_srai_epi32(_mm256_add_epi32(l1, t), 15);
        }
        const __m256i even = Pack8(p0[0], p0[1], p0[2]);
        const __m256i odd = Pack8(p1[0], p1[1], p1[2]);
        const __m256i lo = _mm256_unpacklo_epi32(even, odd);  // pixels 0-3 | 8-11
        const __m256i hi = _mm256_unpackhi_epi32(even, odd);  // pixels 4-7 | 12-15
        // Selector 0x20 joins the two low halves, pixels 0-3 and 4-7; 0x31 joins the high halves,
        // pixels 8-11 and 12-15. Storing lo and hi directly would put pixels 8-11 in the place of
        // 4-7.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    // The baseline code after this must not run with the upper halves in
    // use (each of its instructions would pay for them).
    _mm256_zeroupper();
#if defined(__SSE4_1__)
    // The pointers have already moved past the finished groups, so the SSE run continues from
    // there. Of 15 groups, 8 are done above and 4 here, and the answer 12 leaves 3 to the caller.
    g += RunSSE41<O>(s, d, groups - g, c);
#endif
    return g;
}

#endif

}  // namespace

// A request for AVX2 on a machine or build that cannot run it falls through to the SSE4.1 run, or
// to NoRun, instead of failing.
Ycc8Run FindYcc8Run(YccOrder order, kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path))
        return order == YccOrder::UYVY ? &RunAVX2<YccOrder::UYVY> : &RunAVX2<YccOrder::YUY2>;
#endif
    (void)path;
#if defined(__SSE4_1__)
    return order == YccOrder::UYVY ? &RunSSE41<YccOrder::UYVY> : &RunSSE41<YccOrder::YUY2>;
#else
    (void)order;
    return &NoRun;
#endif
}

Ycc8Run FindYcc8Run(YccOrder order) { return FindYcc8Run(order, kivsimd::ActiveKernelPath()); }

// Counterpart of NoRun for the BGRA to YCbCr direction: no pairs done, so the caller converts them
// all.
[[maybe_unused]] static int32_t NoToYccRun(const uint8_t*, uint8_t*, int32_t, const Rgb8ToYccCoefficients&) {
    return 0;
}

Rgb8ToYccRun FindRgb8ToYccRun(YccOrder order, bool legalClamp, kivsimd::KernelPath path) {
    // The four-pixel lanes leave AVX2 little to add here: both paths share
    // the run.
    (void)path;
#if defined(__SSE4_1__)
    // Order and clamp are template arguments, so the choice among the four instances is made here
    // and not per pixel.
    if (order == YccOrder::UYVY)
        return legalClamp ? &ToYccSSE41<YccOrder::UYVY, true> : &ToYccSSE41<YccOrder::UYVY, false>;
    return legalClamp ? &ToYccSSE41<YccOrder::YUY2, true> : &ToYccSSE41<YccOrder::YUY2, false>;
#else
    (void)order;
    (void)legalClamp;
    return &NoToYccRun;
#endif
}

Rgb8ToYccRun FindRgb8ToYccRun(YccOrder order, bool legalClamp) {
    return FindRgb8ToYccRun(order, legalClamp, kivsimd::ActiveKernelPath());
}

}  // namespace kivconvert::detail
