#include "BackEnd/Blur/ColourMap8.h"

#include <cstddef>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH

namespace blur {

namespace {

void MapColours8Plain(const uint8_t* map, const Pixel32* in, Pixel32* out, int32_t n) {
    MapColoursPlain(map, in, out, n);
}

#if KIV_HAVE_AVX2_PATH
#define KIV_TARGET_AVX512VBMI __attribute__((target("avx2,avx512f,avx512dq,avx512vl,avx512bw,avx512vbmi")))

static_assert(offsetof(Pixel32, a) == 3 && sizeof(Pixel32) == 4);

KIV_TARGET_AVX512VBMI void MapColours8VBMI(const uint8_t* map, const Pixel32* in, Pixel32* out, int32_t n) {
    // Entries 0..127 and 128..255, each over two registers.
    const __m512i t0 = _mm512_loadu_si512(map), t1 = _mm512_loadu_si512(map + 64);
    const __m512i t2 = _mm512_loadu_si512(map + 128), t3 = _mm512_loadu_si512(map + 192);
    const __mmask64 alpha = 0x8888888888888888ull;  // byte 3 of every pixel
    for (int32_t x = 0; x < n; x += 16) {
        // The last step loads and stores only the pixels that are left.
        const __mmask16 m = n - x >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - x)) - 1u);
        const __m512i v = _mm512_maskz_loadu_epi32(m, in + x);
        const __m512i low = _mm512_permutex2var_epi8(t0, v, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, v, t3);
        const __m512i mapped = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
        _mm512_mask_storeu_epi32(out + x, m, _mm512_mask_blend_epi8(alpha, mapped, v));
    }
}

bool HasAVX512VBMI() {
    static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return has;
}
#endif

}  // namespace

MapColours8Fn MapColours8For(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    if (path >= kivsimd::KernelPath::kAVX512 && HasAVX512VBMI()) return &MapColours8VBMI;
#endif
    (void)path;
    return &MapColours8Plain;
}

MapColours8Fn ActiveMapColours8() { return MapColours8For(kivsimd::ActiveKernelPath()); }

}  // namespace blur

KIV_END_DEPTH
