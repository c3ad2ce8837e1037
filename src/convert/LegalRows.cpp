#include "convert/LegalRows.h"

#include <algorithm>
#include <cstring>

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivconvert {
namespace {

// Byte i of a BGRA pixel: 0 blue, 1 green, 2 red, 3 alpha.
constexpr uint32_t kLow = 0x00101010u;   // 16 for colour, 0 for alpha
constexpr uint32_t kHigh = 0xFFEBEBEBu;  // 235 for colour, 255 for alpha

inline bool ByteOutside(uint8_t c) { return c < 16 || c > 235; }
inline bool PixelOutside(const uint8_t* p) { return ByteOutside(p[0]) || ByteOutside(p[1]) || ByteOutside(p[2]); }

inline void LimitPixel(uint8_t* p) {
    for (int i = 0; i < 3; ++i) p[i] = std::clamp<uint8_t>(p[i], 16, 235);
}

// The tail of a row, a pixel at a time, after `x` pixels found opaque with
// `outside` as far as they go.
LegalRowScan ScanTail(const uint8_t* row, int32_t x, int32_t pixels, bool outside) {
    LegalRowScan r;
    for (; x < pixels; ++x) {
        const uint8_t* p = row + size_t(x) * 4;
        if (p[3] != 255) {
            r.opaque = false;
            return r;
        }
        outside = outside || PixelOutside(p);
    }
    r.outside = outside;
    return r;
}

// The baseline's 16-byte vectors where it has them (four pixels a step).
LegalRowScan ScanPortable(const uint8_t* row, int32_t pixels) {
    int32_t x = 0;
    bool outside = false;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(int32_t(kLow));
    const __m128i high = _mm_set1_epi32(int32_t(kHigh));
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    __m128i changed = _mm_setzero_si128();
    for (; x + 4 <= pixels; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + size_t(x) * 4));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, alpha), alpha)) != 0xFFFF) return {false, false};
        changed = _mm_or_si128(changed, _mm_xor_si128(v, _mm_max_epu8(_mm_min_epu8(v, high), low)));
    }
    outside = _mm_movemask_epi8(_mm_cmpeq_epi8(changed, _mm_setzero_si128())) != 0xFFFF;
#endif
    return ScanTail(row, x, pixels, outside);
}

void LimitPortable(uint8_t* row, int32_t pixels) {
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(int32_t(kLow));
    const __m128i high = _mm_set1_epi32(int32_t(kHigh));
    for (; x + 4 <= pixels; x += 4) {
        auto* at = reinterpret_cast<__m128i*>(row + size_t(x) * 4);
        _mm_storeu_si128(at, _mm_max_epu8(_mm_min_epu8(_mm_loadu_si128(at), high), low));
    }
#endif
    for (; x < pixels; ++x) LimitPixel(row + size_t(x) * 4);
}

#if KIV_HAVE_AVX2_PATH
KIV_TARGET_AVX2 LegalRowScan ScanAVX2(const uint8_t* row, int32_t pixels) {
    const __m256i low = _mm256_set1_epi32(int32_t(kLow));
    const __m256i high = _mm256_set1_epi32(int32_t(kHigh));
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    __m256i changed = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 8 <= pixels; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + size_t(x) * 4));
        if (!_mm256_testc_si256(v, alpha)) return {false, false};
        const __m256i c = _mm256_max_epu8(_mm256_min_epu8(v, high), low);
        changed = _mm256_or_si256(changed, _mm256_xor_si256(v, c));
    }
    const bool outside = !_mm256_testz_si256(changed, changed);
    // The tail is plain code, reached by a jump that leaves the vector
    // registers' upper halves set (every SSE instruction after would be slow).
    _mm256_zeroupper();
    return ScanTail(row, x, pixels, outside);
}

KIV_TARGET_AVX2 void LimitAVX2(uint8_t* row, int32_t pixels) {
    const __m256i low = _mm256_set1_epi32(int32_t(kLow));
    const __m256i high = _mm256_set1_epi32(int32_t(kHigh));
    int32_t x = 0;
    for (; x + 8 <= pixels; x += 8) {
        auto* at = reinterpret_cast<__m256i*>(row + size_t(x) * 4);
        const __m256i v = _mm256_loadu_si256(at);
        _mm256_storeu_si256(at, _mm256_max_epu8(_mm256_min_epu8(v, high), low));
    }
    for (; x < pixels; ++x) LimitPixel(row + size_t(x) * 4);
}
#endif

}  // namespace

LegalRowScanFunction FindLegalRowScan(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) return &ScanAVX2;
#endif
    (void)path;
    return &ScanPortable;
}

LegalRowLimitFunction FindLegalRowLimit(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) return &LimitAVX2;
#endif
    (void)path;
    return &LimitPortable;
}

LegalRowScan ScanLegalRow(const uint8_t* row, int32_t pixels) {
    return FindLegalRowScan(kivsimd::ActiveKernelPath())(row, pixels);
}

void LimitRowToLegal(uint8_t* row, int32_t pixels) { FindLegalRowLimit(kivsimd::ActiveKernelPath())(row, pixels); }

}  // namespace kivconvert
