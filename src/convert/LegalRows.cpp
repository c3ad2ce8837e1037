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
// The answers from the bytewise minimum and maximum of a run of pixels
// (16-byte lanes of four pixels each): every alpha byte of the minimum is
// 255 exactly when every alpha is, and a colour byte lies outside 16..235
// exactly when the minimum's is below 16 or the maximum's above 235.
LegalRowScan FromExtremes(const uint8_t (&lowest)[16], const uint8_t (&highest)[16]) {
    LegalRowScan r;
    for (int i = 0; i < 16; i += 4) {
        if (lowest[i + 3] != 255) r.opaque = false;
        for (int c = 0; c < 3; ++c)
            if (lowest[i + c] < 16 || highest[i + c] > 235) r.outside = true;
    }
    return r;
}

LegalRowScan ScanPortable(const uint8_t* row, int32_t pixels) {
    int32_t x = 0;
    bool outside = false;
#if defined(__SSE2__)
    // A row's pixels folded into their bytewise minimum and maximum (no
    // compare a pixel); transparency ends the scan at the end of a run of
    // sixteen pixels.
    constexpr int32_t kRun = 16;
    if (pixels >= kRun) {
        const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
        __m128i lowest = _mm_set1_epi8(char(0xFF)), highest = _mm_setzero_si128();
        for (; x + kRun <= pixels; x += kRun) {
            const auto* p = reinterpret_cast<const __m128i*>(row + size_t(x) * 4);
            const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
            const __m128i c = _mm_loadu_si128(p + 2), d = _mm_loadu_si128(p + 3);
            lowest = _mm_min_epu8(lowest, _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d)));
            highest = _mm_max_epu8(highest, _mm_max_epu8(_mm_max_epu8(a, b), _mm_max_epu8(c, d)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(lowest, alpha), alpha)) != 0xFFFF) return {false, false};
        }
        alignas(16) uint8_t lo[16], hi[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lo), lowest);
        _mm_store_si128(reinterpret_cast<__m128i*>(hi), highest);
        outside = FromExtremes(lo, hi).outside;
    }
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
    // As the portable scan: the bytewise minimum and maximum of runs of 32
    // pixels, transparency tested once a run.
    constexpr int32_t kRun = 32;
    int32_t x = 0;
    bool outside = false;
    if (pixels >= kRun) {
        const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
        __m256i lowest = _mm256_set1_epi8(char(0xFF)), highest = _mm256_setzero_si256();
        for (; x + kRun <= pixels; x += kRun) {
            const auto* p = reinterpret_cast<const __m256i*>(row + size_t(x) * 4);
            const __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(p + 1);
            const __m256i c = _mm256_loadu_si256(p + 2), d = _mm256_loadu_si256(p + 3);
            lowest = _mm256_min_epu8(lowest, _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, d)));
            highest = _mm256_max_epu8(highest, _mm256_max_epu8(_mm256_max_epu8(a, b), _mm256_max_epu8(c, d)));
            if (!_mm256_testc_si256(lowest, alpha)) {
                _mm256_zeroupper();
                return {false, false};
            }
        }
        const __m128i lo128 = _mm_min_epu8(_mm256_castsi256_si128(lowest), _mm256_extracti128_si256(lowest, 1));
        const __m128i hi128 = _mm_max_epu8(_mm256_castsi256_si128(highest), _mm256_extracti128_si256(highest, 1));
        alignas(16) uint8_t lo[16], hi[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lo), lo128);
        _mm_store_si128(reinterpret_cast<__m128i*>(hi), hi128);
        // The tail is plain code, reached by a jump that leaves the vector
        // registers' upper halves set (every SSE instruction after would be slow).
        _mm256_zeroupper();
        outside = FromExtremes(lo, hi).outside;
    }
    return ScanTail(row, x, pixels, outside);
}

KIV_TARGET_AVX2 void LimitAVX2(uint8_t* row, int32_t pixels) {
    const __m256i low = _mm256_set1_epi32(int32_t(kLow));
    const __m256i high = _mm256_set1_epi32(int32_t(kHigh));
    int32_t x = 0;
    for (; x + 32 <= pixels; x += 32) {
        auto* at = reinterpret_cast<__m256i*>(row + size_t(x) * 4);
        const __m256i a = _mm256_loadu_si256(at), b = _mm256_loadu_si256(at + 1);
        const __m256i c = _mm256_loadu_si256(at + 2), d = _mm256_loadu_si256(at + 3);
        _mm256_storeu_si256(at, _mm256_max_epu8(_mm256_min_epu8(a, high), low));
        _mm256_storeu_si256(at + 1, _mm256_max_epu8(_mm256_min_epu8(b, high), low));
        _mm256_storeu_si256(at + 2, _mm256_max_epu8(_mm256_min_epu8(c, high), low));
        _mm256_storeu_si256(at + 3, _mm256_max_epu8(_mm256_min_epu8(d, high), low));
    }
    for (; x + 8 <= pixels; x += 8) {
        auto* at = reinterpret_cast<__m256i*>(row + size_t(x) * 4);
        const __m256i v = _mm256_loadu_si256(at);
        _mm256_storeu_si256(at, _mm256_max_epu8(_mm256_min_epu8(v, high), low));
    }
    _mm256_zeroupper();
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
