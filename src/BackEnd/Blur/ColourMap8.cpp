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
static_assert(offsetof(Pixel64, g) == 2 && offsetof(Pixel64, r) == 4 && sizeof(Pixel64) == 8);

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

// The window in 32-bit lanes, over values 0..65535: the difference from low
// (0 at or below it) held at the first one whose entry reaches white
// (`reach`), so that the product with the gain stays below 2^32 (it is below
// white * 256 + gain there), then the shift, white at most, and white above
// high.  Held differences give white as the whole ones do, the others the
// same sum.
struct WindowLanes {
    int32_t low, high, gain, white, reach;
    explicit WindowLanes(const WindowMap& m) : low(m.low), high(m.high), gain(m.gain), white(m.white) {
        // The least d >= 1 with d gain + 128 >= white * 256 (65536: none).
        const int64_t need = int64_t(m.white) * 256 - 128;
        const int64_t d = m.gain > 0 ? std::max<int64_t>(1, (need + m.gain - 1) / m.gain) : 65536;
        reach = int32_t(std::min<int64_t>(d, 65536));
    }
};

KIV_TARGET_AVX2 inline __m256i Window8(__m256i v, __m256i low, __m256i high, __m256i gain, __m256i white,
                                      __m256i reach) {
    const __m256i d = _mm256_min_epu32(_mm256_max_epi32(_mm256_sub_epi32(v, low), _mm256_setzero_si256()), reach);
    const __m256i t = _mm256_min_epu32(
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(d, gain), _mm256_set1_epi32(128)), 8), white);
    return _mm256_blendv_epi8(t, white, _mm256_cmpgt_epi32(v, high));
}

KIV_TARGET_AVX2 void MapWindow16AVX2(const WindowMap& map, const Pixel64* in, Pixel64* out, int32_t n) {
    const WindowLanes m(map);
    const __m256i low = _mm256_set1_epi32(m.low), high = _mm256_set1_epi32(m.high);
    const __m256i gain = _mm256_set1_epi32(m.gain), white = _mm256_set1_epi32(m.white);
    const __m256i reach = _mm256_set1_epi32(m.reach), word = _mm256_set1_epi32(0xFFFF);
    int32_t x = 0;
    // Four pixels a register: blue | green << 16 in the even lanes, red |
    // alpha << 16 in the odd ones.
    for (; x + 4 <= n; x += 4) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        const __m256i up = _mm256_srli_epi32(v, 16);
        const __m256i lo = Window8(_mm256_and_si256(v, word), low, high, gain, white, reach);
        const __m256i hi = _mm256_blend_epi32(Window8(up, low, high, gain, white, reach), up, 0xAA);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(lo, _mm256_slli_epi32(hi, 16)));
    }
    for (; x < n; ++x) {
        const Pixel64 p = in[x];
        out[x] = Pixel64{uint16_t(WindowMapValue(map, p.b)), uint16_t(WindowMapValue(map, p.g)),
                         uint16_t(WindowMapValue(map, p.r)), p.a};
    }
}

// GCC 12's AVX-512 headers start the lanes an instruction leaves alone as
// uninitialized on purpose (_mm512_undefined_epi32), which its
// uninitialized-use analysis reports once these forms are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

KIV_TARGET_AVX512F inline __m512i Window16(__m512i v, __m512i low, __m512i high, __m512i gain, __m512i white,
                                          __m512i reach) {
    const __m512i d = _mm512_min_epu32(_mm512_max_epi32(_mm512_sub_epi32(v, low), _mm512_setzero_si512()), reach);
    const __m512i t = _mm512_min_epu32(
        _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(d, gain), _mm512_set1_epi32(128)), 8), white);
    return _mm512_mask_mov_epi32(t, _mm512_cmpgt_epi32_mask(v, high), white);
}

KIV_TARGET_AVX512F void MapWindow16AVX512(const WindowMap& map, const Pixel64* in, Pixel64* out, int32_t n) {
    const WindowLanes m(map);
    const __m512i low = _mm512_set1_epi32(m.low), high = _mm512_set1_epi32(m.high);
    const __m512i gain = _mm512_set1_epi32(m.gain), white = _mm512_set1_epi32(m.white);
    const __m512i reach = _mm512_set1_epi32(m.reach), word = _mm512_set1_epi32(0xFFFF);
    // Eight pixels a register (lanes as in the AVX2 form); the last step
    // loads and stores only the pixels that are left.
    for (int32_t x = 0; x < n; x += 8) {
        const __mmask8 k = n - x >= 8 ? __mmask8(0xFF) : __mmask8((1u << (n - x)) - 1u);
        const __m512i v = _mm512_maskz_loadu_epi64(k, in + x);
        const __m512i up = _mm512_srli_epi32(v, 16);
        const __m512i lo = Window16(_mm512_and_si512(v, word), low, high, gain, white, reach);
        const __m512i hi = _mm512_mask_mov_epi32(Window16(up, low, high, gain, white, reach), 0xAAAA, up);
        _mm512_mask_storeu_epi64(out + x, k, _mm512_or_si512(lo, _mm512_slli_epi32(hi, 16)));
    }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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

MapWindow16Fn MapWindow16For(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    if (path >= kivsimd::KernelPath::kAVX512) return &MapWindow16AVX512;
    if (path >= kivsimd::KernelPath::kAVX2) return &MapWindow16AVX2;
#endif
    (void)path;
    return nullptr;
}

}  // namespace blur

KIV_END_DEPTH
