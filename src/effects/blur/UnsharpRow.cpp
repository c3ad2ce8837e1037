#include "effects/blur/UnsharpRow.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "effects/blur/UnsharpMask.h"

KIV_BEGIN_DEPTH
namespace KIVUnsharpMaskFilterNS {
namespace {

#if KIV_HAVE_AVX2_PATH
// Eight channels in 32-bit lanes: the difference, the threshold taken off
// its size, the single-precision product truncated toward zero (the
// conversion of the scalar cast) and the clamp, lane by lane.
KIV_TARGET_AVX2 inline __m256i CombineEight(__m256i o, __m256i b, __m256i t, __m256 amount, __m256i white) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i d = _mm256_sub_epi32(o, b);
    const __m256i less = _mm256_max_epi32(_mm256_sub_epi32(d, t), zero);
    const __m256i more = _mm256_min_epi32(_mm256_add_epi32(d, t), zero);
    const __m256i moved = _mm256_blendv_epi8(more, less, _mm256_cmpgt_epi32(d, zero));
    const __m256i v = _mm256_add_epi32(o, _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(moved), amount)));
    return _mm256_min_epi32(_mm256_max_epi32(v, zero), white);
}

// Sixteen channels (0..white) as 16-bit words in order.
KIV_TARGET_AVX2 inline __m256i Words(__m256i first, __m256i second) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), 0xD8);
}

// Eight channels of the source and blurred rows from `at` (a whole pixel)
// on, combined, the blurred value of each lane set in `keep` (all ones)
// replaced by the source's.
KIV_TARGET_AVX2 inline __m256i Eight(const Channel* s, const Channel* b, __m256i t, __m256 amount, __m256i white,
                                     __m256i keep, int32_t at) {
    __m256i o, c;
    if constexpr (!kIs16Bit) {
        o = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + at)));
        c = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + at)));
    } else {
        o = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)));
        c = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
    }
    return CombineEight(o, _mm256_blendv_epi8(c, o, keep), t, amount, white);
}

// The row as a run of channels (blue, green, red, alpha), each treated
// alike: 32 channels a step at 8 bits, 16 at 16 bits; the tail through
// UnsharpChannel.  Every step starts on a whole pixel, so lane k holds
// channel k % 4 of a pixel.
KIV_TARGET_AVX2 void CombineAVX2(const Pixel* source, Pixel* blurred, int32_t count, int32_t t, float amount,
                                 uint32_t kept) {
    const auto* s = reinterpret_cast<const Channel*>(source);
    auto* b = reinterpret_cast<Channel*>(blurred);
    const int32_t total = count * 4;
    const __m256i tv = _mm256_set1_epi32(t), white = _mm256_set1_epi32(int32_t(kWhite));
    const __m256 av = _mm256_set1_ps(amount);
    const auto lane = [kept](int32_t k) { return (kept >> k & 1u) != 0 ? -1 : 0; };
    const __m256i keep = _mm256_setr_epi32(lane(0), lane(1), lane(2), lane(3), lane(0), lane(1), lane(2), lane(3));
    int32_t i = 0;
    if constexpr (!kIs16Bit) {
        for (; i + 32 <= total; i += 32) {
            const __m256i low = Words(Eight(s, b, tv, av, white, keep, i), Eight(s, b, tv, av, white, keep, i + 8));
            const __m256i high =
                Words(Eight(s, b, tv, av, white, keep, i + 16), Eight(s, b, tv, av, white, keep, i + 24));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i),
                                _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8));
        }
    } else {
        for (; i + 16 <= total; i += 16)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i),
                                Words(Eight(s, b, tv, av, white, keep, i), Eight(s, b, tv, av, white, keep, i + 8)));
    }
    _mm256_zeroupper();
    for (; i < total; ++i) b[i] = UnsharpChannel(s[i], (kept >> (i & 3) & 1u) != 0 ? s[i] : b[i], t, amount);
}
#endif

}  // namespace

UnsharpRowFunction FindUnsharpRow(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) return &CombineAVX2;
#endif
    (void)path;
    return &UnsharpRow;
}

UnsharpRowFunction FindUnsharpRow() { return FindUnsharpRow(kivsimd::ActiveKernelPath()); }

}  // namespace KIVUnsharpMaskFilterNS
KIV_END_DEPTH
