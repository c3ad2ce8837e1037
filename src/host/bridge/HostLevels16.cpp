// Level conversion between the host's 16-bit frames and the 16-bit library's
// worlds (see the header for the scales).
#include "host/bridge/HostLevels16.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "XPlatform/Classes/XGWorld.h"
#include "platform/KernelPath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && KIV_HAVE_AVX2_PATH
#include <immintrin.h>
// Both conditions are tested because the AVX2 forms hand an odd last pair to the SSE2 forms and
// cannot be built without them.
#define KIV_HOST_LEVELS_AVX2 1
#else
#define KIV_HOST_LEVELS_AVX2 0
#endif

KIV_BEGIN_DEPTH

namespace {

// The two scales, in single precision.
constexpr float kIntoLibrary = 1.7175466f;
// One less than black because IntoLibrary adds 1 after rounding: a host 0 becomes 2055, then the
// stored 2056.
constexpr float kLibraryBlackMinusOne = 2055.0f;
constexpr float kLibraryBlack = 2056.0f;
// The inverse of kIntoLibrary to single precision. Rounding into the library shifts a level by at
// most half a step, about 0.3 of a host step, so the way back restores host colours from -1197 to
// 17881 exactly.
constexpr float kIntoHost = 0.58222586f;

// A stored word as the passes read it: up to 32768 as it is, above as
// negative (0x8000 is +32768, 0x8001 is -32767).
inline int32_t SignedReading(uint16_t w) { return w <= 32768 ? int32_t(w) : int32_t(w) - 65536; }

// Rounds half to even (the default rounding mode, as the vector conversion).
inline int32_t RoundEven(float v) { return int32_t(std::nearbyint(v)); }

// The limits sit one below the stored range, so the final + 1 yields 0..32768. Adding it after the
// rounding matters for ties: 0.5 rounds to 0 and is stored as 1, while 1.5 would round to 2.
inline uint16_t IntoLibrary(float v) { return uint16_t(RoundEven(std::clamp(v, -1.0f, 32767.0f)) + 1); }

inline int16_t IntoHost(float v, float lo, float hi) {
    const int32_t r = RoundEven(std::clamp(v, lo, hi));
    return int16_t(std::clamp(r, -32768, 32767));
}

// One pixel, the channels given as (blue, green, red, alpha) words.
inline void PixelFromHost(const uint16_t in[4], uint16_t out[4]) {
    for (int c = 0; c < 3; ++c) out[c] = HostColourToLibrary16(in[c]);
    out[3] = HostAlphaToLibrary16(in[3]);
}

inline void PixelToHost(const uint16_t in[4], int16_t out[4], bool clamp) {
    for (int c = 0; c < 3; ++c) out[c] = LibraryColourToHost16(in[c], clamp);
    out[3] = LibraryAlphaToHost16(in[3], clamp);
}

// Packs the four positions, each 0..3, two bits apiece in the form a word shuffle takes. BGRA
// gives 0 | 1 << 2 | 2 << 4 | 3 << 6 = 0xE4, RGBA gives 0xC6 and ARGB 0x1B.
int32_t OrderCode(HostChannelOrder o) { return o.b | o.g << 2 | o.r << 4 | o.a << 6; }

#if defined(__SSE2__)

// The words of a pair of pixels in a register, reordered: word i of each
// pixel takes word ((kImm >> 2i) & 3) of that pixel.
template <int kImm>
inline __m128i Reorder(__m128i v) {
    // One pixel fills each 64-bit half, so a low and a high word shuffle with the same immediate
    // reorder both. With 0x1B the words A, R, G, B come out as B, G, R, A.
    if constexpr (kImm == 0xE4) return v;  // identity
    else return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, kImm), kImm);
}

// Eight words read with the signed reading, as two groups of four floats.
inline void SignedFloats(__m128i words, __m128& lo, __m128& hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi32(32768);
    const __m128i wrap = _mm_set1_epi32(65536);
    // Words are widened with zeros, not sign-extended, because 0x8000 must stay +32768. Only what
    // exceeds the limit has 65536 taken off: 0x8001 becomes 32769 - 65536 = -32767.
    __m128i a = _mm_unpacklo_epi16(words, zero);
    __m128i b = _mm_unpackhi_epi16(words, zero);
    a = _mm_sub_epi32(a, _mm_and_si128(_mm_cmpgt_epi32(a, limit), wrap));
    b = _mm_sub_epi32(b, _mm_and_si128(_mm_cmpgt_epi32(b, limit), wrap));
    lo = _mm_cvtepi32_ps(a);
    hi = _mm_cvtepi32_ps(b);
}

// Pass 0 for `pairs` pixel pairs; the source's channels lie as kImm says.
template <int kImm>
void PairsFromHost(const uint8_t* src, uint8_t* dst, int32_t pairs) {
    // Lane 3 is alpha, since the words are put into BGRA order before they are widened;
    // _mm_setr_ps lists its lanes from the lowest.
    const __m128 scale = _mm_setr_ps(kIntoLibrary, kIntoLibrary, kIntoLibrary, 2.0f);
    const __m128 offset = _mm_setr_ps(kLibraryBlackMinusOne, kLibraryBlackMinusOne, kLibraryBlackMinusOne, -1.0f);
    const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(32767.0f);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    for (int32_t i = 0; i < pairs; ++i) {
        const __m128i words = Reorder<kImm>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * i)));
        __m128 f0, f1;
        SignedFloats(words, f0, f1);
        f0 = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(f0, scale), offset), lo), hi);
        f1 = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(f1, scale), offset), lo), hi);
        // 0..32768, packed through the signed range and shifted back.
        const __m128i i0 = _mm_sub_epi32(_mm_add_epi32(_mm_cvtps_epi32(f0), one), bias);
        const __m128i i1 = _mm_sub_epi32(_mm_add_epi32(_mm_cvtps_epi32(f1), one), bias);
        // SSE2 packs 32-bit values to 16 bits with signed saturation only, so 32768 would come out
        // as 32767. Taking off 32768 first makes it 0, and flipping the top bit then gives 0x8000;
        // likewise 0 goes through -32768 back to 0.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * i), _mm_xor_si128(_mm_packs_epi32(i0, i1), flip));
    }
}

// Pass 1 for `pairs` pixel pairs; the destination's channels lie as kImm
// says (the reordering is its own inverse for the three host orders).
template <int kImm>
void PairsToHost(const uint8_t* src, uint8_t* dst, int32_t pairs, bool clamp) {
    const __m128 offset = _mm_setr_ps(kLibraryBlack, kLibraryBlack, kLibraryBlack, 0.0f);
    const __m128 scale = _mm_setr_ps(kIntoHost, kIntoHost, kIntoHost, 0.5f);
    // Alpha keeps the limits 0 and 16384 whether clamp is set or not, matching
    // LibraryAlphaToHost16; the flag changes the colour lanes only.
    const __m128 lo = clamp ? _mm_setzero_ps() : _mm_setr_ps(-32768.0f, -32768.0f, -32768.0f, 0.0f);
    const __m128 hi = clamp ? _mm_set1_ps(16384.0f) : _mm_setr_ps(65535.0f, 65535.0f, 65535.0f, 16384.0f);
    for (int32_t i = 0; i < pairs; ++i) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * i));
        __m128 f0, f1;
        SignedFloats(words, f0, f1);
        f0 = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_sub_ps(f0, offset), scale), lo), hi);
        f1 = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_sub_ps(f1, offset), scale), lo), hi);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(f0), _mm_cvtps_epi32(f1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * i), Reorder<kImm>(packed));
    }
}

#if KIV_HOST_LEVELS_AVX2
// The AVX2 forms: two pairs a step, each 128-bit half of a register holding
// a pair as the SSE2 forms hold it (the shuffles, unpacks and packs work
// within each half), so every pixel takes the same operations.
template <int kImm>
KIV_TARGET_AVX2 inline __m256i Reorder2(__m256i v) {
    if constexpr (kImm == 0xE4) return v;
    else return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, kImm), kImm);
}

// The unpacks work within 128-bit halves, so lo receives the first pixel of each pair and hi the
// second. The later pack joins them by halves in the same way, which restores the pixel order
// without a permute.
KIV_TARGET_AVX2 inline void SignedFloats2(__m256i words, __m256& lo, __m256& hi) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i limit = _mm256_set1_epi32(32768);
    const __m256i wrap = _mm256_set1_epi32(65536);
    __m256i a = _mm256_unpacklo_epi16(words, zero);
    __m256i b = _mm256_unpackhi_epi16(words, zero);
    a = _mm256_sub_epi32(a, _mm256_and_si256(_mm256_cmpgt_epi32(a, limit), wrap));
    b = _mm256_sub_epi32(b, _mm256_and_si256(_mm256_cmpgt_epi32(b, limit), wrap));
    lo = _mm256_cvtepi32_ps(a);
    hi = _mm256_cvtepi32_ps(b);
}

// PairsFromHost two pairs a step; the pairs left over, the SSE2 form.
template <int kImm>
KIV_TARGET_AVX2 void PairsFromHostAVX2(const uint8_t* src, uint8_t* dst, int32_t pairs) {
    const float k = kIntoLibrary, b = kLibraryBlackMinusOne;
    const __m256 scale = _mm256_setr_ps(k, k, k, 2.0f, k, k, k, 2.0f);
    const __m256 offset = _mm256_setr_ps(b, b, b, -1.0f, b, b, b, -1.0f);
    const __m256 lo = _mm256_set1_ps(-1.0f), hi = _mm256_set1_ps(32767.0f);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i bias = _mm256_set1_epi32(32768);
    const __m256i flip = _mm256_set1_epi16(int16_t(0x8000));
    int32_t i = 0;
    // Two pairs fill a register. With 7 pairs the loop ends at i = 6 and the SSE2 form takes the
    // last one.
    for (; i + 2 <= pairs; i += 2) {
        const __m256i words = Reorder2<kImm>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 16 * i)));
        __m256 f0, f1;
        SignedFloats2(words, f0, f1);
        f0 = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(f0, scale), offset), lo), hi);
        f1 = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(f1, scale), offset), lo), hi);
        const __m256i i0 = _mm256_sub_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(f0), one), bias);
        const __m256i i1 = _mm256_sub_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(f1), one), bias);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 16 * i), _mm256_xor_si256(_mm256_packs_epi32(i0, i1), flip));
    }
    // Clears the upper register halves before SSE2 code runs, avoiding the cost some processors
    // put on mixing the two encodings.
    _mm256_zeroupper();
    PairsFromHost<kImm>(src + 16 * i, dst + 16 * i, pairs - i);
}

// PairsToHost two pairs a step; the pairs left over, the SSE2 form.
template <int kImm>
KIV_TARGET_AVX2 void PairsToHostAVX2(const uint8_t* src, uint8_t* dst, int32_t pairs, bool clamp) {
    const float k = kIntoHost, b = kLibraryBlack, m = -32768.0f, w = 65535.0f;
    const __m256 offset = _mm256_setr_ps(b, b, b, 0.0f, b, b, b, 0.0f);
    const __m256 scale = _mm256_setr_ps(k, k, k, 0.5f, k, k, k, 0.5f);
    const __m256 lo = clamp ? _mm256_setzero_ps() : _mm256_setr_ps(m, m, m, 0.0f, m, m, m, 0.0f);
    // These limits must stay equal to those of PairsToHost and the scalar functions, or pixels
    // would differ with the path taken.
    const __m256 hi = clamp ? _mm256_set1_ps(16384.0f) : _mm256_setr_ps(w, w, w, 16384.0f, w, w, w, 16384.0f);
    int32_t i = 0;
    for (; i + 2 <= pairs; i += 2) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 16 * i));
        __m256 f0, f1;
        SignedFloats2(words, f0, f1);
        f0 = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(f0, offset), scale), lo), hi);
        f1 = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(f1, offset), scale), lo), hi);
        const __m256i packed = _mm256_packs_epi32(_mm256_cvtps_epi32(f0), _mm256_cvtps_epi32(f1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 16 * i), Reorder2<kImm>(packed));
    }
    _mm256_zeroupper();
    PairsToHost<kImm>(src + 16 * i, dst + 16 * i, pairs - i, clamp);
}
#endif

// Whether the rows take the AVX2 forms.
bool PairsInAVX2() {
#if KIV_HOST_LEVELS_AVX2
    return kivsimd::UsesAVX2(kivsimd::ActiveKernelPath());
#else
    return false;
#endif
}

template <int kImm>
void PairsFromHostOn(bool avx2, const uint8_t* src, uint8_t* dst, int32_t pairs) {
#if KIV_HOST_LEVELS_AVX2
    if (avx2) return PairsFromHostAVX2<kImm>(src, dst, pairs);
#endif
    (void)avx2;
    PairsFromHost<kImm>(src, dst, pairs);
}

template <int kImm>
void PairsToHostOn(bool avx2, const uint8_t* src, uint8_t* dst, int32_t pairs, bool clamp) {
#if KIV_HOST_LEVELS_AVX2
    if (avx2) return PairsToHostAVX2<kImm>(src, dst, pairs, clamp);
#endif
    (void)avx2;
    PairsToHost<kImm>(src, dst, pairs, clamp);
}

// Runs `pairs` pixel pairs of a row with the vector form of the order (the
// AVX2 one where avx2 says); false for an order without one.
bool VectorPairsFromHost(HostChannelOrder order, const uint8_t* src, uint8_t* dst, int32_t pairs, bool avx2) {
    // Turns the run-time order into a template instance, as the shuffles need a compile-time
    // immediate. Another order writes nothing and returns false, and the caller then converts the
    // row pixel by pixel.
    switch (OrderCode(order)) {
    case 0xE4: PairsFromHostOn<0xE4>(avx2, src, dst, pairs); return true;
    case 0xC6: PairsFromHostOn<0xC6>(avx2, src, dst, pairs); return true;
    case 0x1B: PairsFromHostOn<0x1B>(avx2, src, dst, pairs); return true;
    default: return false;
    }
}

bool VectorPairsToHost(HostChannelOrder order, const uint8_t* src, uint8_t* dst, int32_t pairs, bool clamp,
                       bool avx2) {
    switch (OrderCode(order)) {
    case 0xE4: PairsToHostOn<0xE4>(avx2, src, dst, pairs, clamp); return true;
    case 0xC6: PairsToHostOn<0xC6>(avx2, src, dst, pairs, clamp); return true;
    case 0x1B: PairsToHostOn<0x1B>(avx2, src, dst, pairs, clamp); return true;
    default: return false;
    }
}

#else

// Without SSE2 the pair functions decline each row, so the scalar loops of MPConvert start at x =
// 0 and do all the columns.
bool PairsInAVX2() { return false; }
bool VectorPairsFromHost(HostChannelOrder, const uint8_t*, uint8_t*, int32_t, bool) { return false; }
bool VectorPairsToHost(HostChannelOrder, const uint8_t*, uint8_t*, int32_t, bool, bool) { return false; }

#endif

void RunPass(XIImage& source, XIImage& destination, bool clamp, HostChannelOrder order, int32_t pass) {
    // The renderer refers to both images rather than copying them, and process is given its
    // address; declared second, process is destroyed first.
    MPConvert renderer(source, destination, clamp, order);
    SimpleRenderProcess process(nullptr, &renderer, false, false, 1, false);
    process.Run(pass, kRenderRects);
}

}  // namespace

bool HostChannelOrderOf(int32_t colorSpace, HostChannelOrder& order) {
    switch (colorSpace) {
    case kColorSpaceBGRA: order = kHostOrderBGRA; return true;
    case kColorSpaceRGBA: order = kHostOrderRGBA; return true;
    case kColorSpaceARGB: order = kHostOrderARGB; return true;
    default: return false;
    }
}

bool IsHostLevels16(const XIImage& image) {
    HostChannelOrder order;
    // White tells host frames from library worlds of the same depth: an XIImageLibraryLevels view
    // answers 0x8000 and is turned down.
    return image.GetBitDepth() == 64 && image.GetWhiteLevel() == 0x4000 &&
           HostChannelOrderOf(image.GetColorSpace(), order);
}

uint16_t HostColourToLibrary16(uint16_t word) {
    // Host white 16384 gives 28140.28 + 2055 = 30195.28, rounded to 30195 and stored as 30196. The
    // word 64339 reads as -1197, gives about -0.9, rounds to -1 and is stored as 0; lower levels
    // also end at 0.
    return IntoLibrary(float(SignedReading(word)) * kIntoLibrary + kLibraryBlackMinusOne);
}

// A host alpha of 16384 gives 32767 and is stored as 32768. From 0 to 16384 the stored result is
// exactly 2x, so LibraryAlphaToHost16 restores it without loss.
uint16_t HostAlphaToLibrary16(uint16_t word) { return IntoLibrary(float(SignedReading(word)) * 2.0f - 1.0f); }

int16_t LibraryColourToHost16(uint16_t word, bool clamp) {
    const float v = (float(SignedReading(word)) - kLibraryBlack) * kIntoHost;
    // Library 0 gives -1197 unclamped and 0 clamped; 30196 gives 16383.84, which rounds to 16384
    // in both cases. No word reaches the wide limits: the extreme readings -32767 and 32768 give
    // -20275 and 17881.
    return clamp ? IntoHost(v, 0.0f, 16384.0f) : IntoHost(v, -32768.0f, 65535.0f);
}

int16_t LibraryAlphaToHost16(uint16_t word, bool clamp) {
    (void)clamp;  // alpha is limited to the host's range either way
    // Odd values fall on a half and go to the even neighbour: 1 gives 0, 3 gives 2, 5 gives 2.
    // Words above 0x8000 read as negative and give 0.
    return IntoHost(float(SignedReading(word)) * 0.5f, 0.0f, 16384.0f);
}

// ---------------------------------------------------------------- MPConvert

MPConvert::MPConvert(XIImage& source, XIImage& destination, bool clamp, HostChannelOrder hostOrder)
    : SimpleMPRenderer(std::max(destination.GetWidth(), 0),
                       std::max(std::min(source.GetHeight(), destination.GetHeight()), 0), nullptr, false, nullptr,
                       nullptr),
      fSource(source), fDestination(destination), fClamp(clamp), fHostOrder(hostOrder),
      fColumns(std::max(std::min(source.GetWidth(), destination.GetWidth()), 0)) {}

void MPConvert::RenderRect(const BandRect& rect, int32_t pass, SimpleRenderLineSequence*) {
    // Only the rows of the rectangle are used and each call does the full common width, so no row
    // may be handed out twice in a run: a second swap would undo the first, and a second
    // conversion in place would scale the levels again.
    if (pass == 0) ConvertFromHost(rect.top, rect.bottom);
    else if (pass == 1) ConvertToHost(rect.top, rect.bottom);
    else if (pass == 2) SwapRedBlue(rect.top, rect.bottom);
}

void MPConvert::SwapRedBlue(int32_t top, int32_t bottom) {
    if (fColumns <= 0 || !fDestination.GetBaseAddress()) return;
    for (int32_t y = top; y < bottom; ++y) {
        uint16_t* p = reinterpret_cast<uint16_t*>(ImageRow(fDestination, y));
        for (int32_t x = 0; x < fColumns; ++x, p += 4) std::swap(p[0], p[2]);
    }
}

void MPConvert::ConvertFromHost(int32_t top, int32_t bottom) {
    if (fColumns <= 0 || fDestination.GetHeight() <= 0) return;
    // An image without memory leaves the destination untouched, with no error reported.
    if (!fSource.GetBaseAddress() || !fDestination.GetBaseAddress()) return;
    const HostChannelOrder o = fHostOrder;
    // An odd width leaves one pixel for the scalar loop: 7 columns make 3 pairs and x starts at 6.
    const int32_t pairs = fColumns / 2;
    const bool avx2 = PairsInAVX2();
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* src = ImageRow(fSource, y);
        uint8_t* dst = ImageRow(fDestination, y);
        int32_t x = 0;
        if (VectorPairsFromHost(o, src, dst, pairs, avx2)) x = 2 * pairs;
        for (; x < fColumns; ++x) {
            uint16_t host[4], in[4], out[4];
            // The local copy takes the full pixel before dst is written, as working in place
            // requires, and memcpy asks no alignment of the row.
            std::memcpy(host, src + 8 * size_t(x), 8);
            in[0] = host[o.b], in[1] = host[o.g], in[2] = host[o.r], in[3] = host[o.a];
            PixelFromHost(in, out);
            std::memcpy(dst + 8 * size_t(x), out, 8);
        }
    }
}

void MPConvert::ConvertToHost(int32_t top, int32_t bottom) {
    if (fColumns <= 0 || fDestination.GetHeight() <= 0) return;
    if (!fSource.GetBaseAddress() || !fDestination.GetBaseAddress()) return;
    const HostChannelOrder o = fHostOrder;
    const int32_t pairs = fColumns / 2;
    const bool avx2 = PairsInAVX2();
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* src = ImageRow(fSource, y);
        uint8_t* dst = ImageRow(fDestination, y);
        int32_t x = 0;
        if (VectorPairsToHost(o, src, dst, pairs, fClamp, avx2)) x = 2 * pairs;
        for (; x < fColumns; ++x) {
            uint16_t in[4];
            int16_t out[4], host[4];
            std::memcpy(in, src + 8 * size_t(x), 8);
            PixelToHost(in, out, fClamp);
            // The reverse of the gathering in ConvertFromHost: results held as B, G, R, A are
            // scattered to the host's positions, so for RGBA red goes to host[0].
            host[o.b] = out[0], host[o.g] = out[1], host[o.r] = out[2], host[o.a] = out[3];
            std::memcpy(dst + 8 * size_t(x), host, 8);
        }
    }
}

void ConvertHostToImage16(XIImage& destination, XIImage* source, HostChannelOrder sourceOrder) {
    // A null source makes both references the same image. Pass 0 does not read the clamp flag. It
    // steps 8 bytes a pixel without asking the depth, so both images must hold four 16-bit
    // channels.
    RunPass(source ? *source : destination, destination, false, sourceOrder, 0);
}

void ConvertImageToHost16(XIImage& destination, XIImage* source, bool clamp, HostChannelOrder destinationOrder) {
    RunPass(source ? *source : destination, destination, clamp, destinationOrder, 1);
}

void SwapRedBlue16(XIImage& image) {
    // At another depth the pass's step of 8 bytes a pixel would not fit the rows, so the image is
    // left as it is.
    if (image.GetBitDepth() != 64) return;
    RunPass(image, image, false, kHostOrderBGRA, 2);
}

KIV_END_DEPTH
