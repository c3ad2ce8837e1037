#include "BackEnd/Sampling/WorldSampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "BackEnd/Blend/BlendOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Classes/DivisionTable.h"
#include "platform/KernelPath.h"

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH

// The four neighbours' steps written out, so that their registers are not
// kept in arrays on the stack.
#define KIV_UNROLL_4 _Pragma("GCC unroll 4")

namespace {
constexpr Pixel kClear{0, 0, 0, 0};

// Coordinates further out than this are far outside any world, and their
// 24.8 form still fits 32 bits.
constexpr float kFarAway = 4.0e6f;

bool Representable(float x, float y) { return std::fabs(x) < kFarAway && std::fabs(y) < kFarAway; }

struct Bilinear {
    int32_t X, Y;
    int32_t w[4];  // (X, Y), (X + 1, Y), (X, Y + 1), (X + 1, Y + 1)
};

Bilinear Split(int64_t position) {
    const int32_t x = int32_t(uint64_t(position) >> 32);
    const int32_t y = int32_t(uint32_t(uint64_t(position)));
    Bilinear b;
    b.X = x >> 8;
    b.Y = y >> 8;
    const int32_t fx = x & 255, fy = y & 255;
    const int32_t w11 = (fx * fy) >> 8;
    b.w[0] = 256 - fx - fy + w11;
    b.w[1] = fx - w11;
    b.w[2] = fy - w11;
    b.w[3] = w11;
    return b;
}
}  // namespace

WorldSampler::WorldSampler(const XGWorld& world, uint8_t flag) : fFlag(flag) {
    if (!world.HasPixels()) return;
    fWidth = world.GetWidth();
    fHeight = world.GetHeight();
    fLastRow = fHeight - 1;
    if (fWidth > 0 && fHeight > 0) {
        const PixelRowRef top = world.GetRow(0);
        fRow0 = reinterpret_cast<const uint8_t*>(top.row);
        fStep = top.step;
    }
}

namespace {
// The four neighbours, clear outside the world.
template <class Sampler>
void Neighbours(const Sampler& s, const Bilinear& b, Pixel out[4], bool inside[4]) {
    const uint32_t w = uint32_t(s.GetWidth()), h = uint32_t(s.GetHeight());
    const bool x0 = uint32_t(b.X) < w, x1 = uint32_t(b.X + 1) < w;
    const bool y0 = uint32_t(b.Y) < h, y1 = uint32_t(b.Y + 1) < h;
    inside[0] = x0 && y0;
    inside[1] = x1 && y0;
    inside[2] = x0 && y1;
    inside[3] = x1 && y1;
    out[0] = inside[0] ? s.Row(b.Y)[b.X] : kClear;
    out[1] = inside[1] ? s.Row(b.Y)[b.X + 1] : kClear;
    out[2] = inside[2] ? s.Row(b.Y + 1)[b.X] : kClear;
    out[3] = inside[3] ? s.Row(b.Y + 1)[b.X + 1] : kClear;
}

int32_t Premultiplied(int32_t c, int32_t a) {
    return a >= kWhite ? c : blend_detail::Premultiplied(c, a);
}

// A premultiplied channel back to straight colour (8 bits: the shared
// division table).
Channel Divide(int32_t c, int32_t a) {
    if constexpr (kIs16Bit)
        return blend_detail::DivideByAlpha(c, a);
    else
        return gDivisionTable[size_t((c << 8) | a)];
}
}  // namespace

Pixel WorldSampler::SampleBilinear(int64_t position) const {
    const Bilinear b = Split(position);
    Pixel p[4];
    bool inside[4];
    Neighbours(*this, b, p, inside);
    int32_t sa = 0, sb = 0, sg = 0, sr = 0;
    for (int i = 0; i < 4; ++i) {
        const int32_t a = p[i].a;
        if (a == 0) continue;
        sa += b.w[i] * a;
        sb += b.w[i] * Premultiplied(p[i].b, a);
        sg += b.w[i] * Premultiplied(p[i].g, a);
        sr += b.w[i] * Premultiplied(p[i].r, a);
    }
    const int32_t alpha = (sa + 128) >> 8;
    if (alpha == 0) return kClear;
    if (alpha >= kWhite)
        return Pixel{Channel((sb + 128) >> 8), Channel((sg + 128) >> 8), Channel((sr + 128) >> 8), Channel(kWhite)};
    return Pixel{Divide((sb + 128) >> 8, alpha),
                 Divide((sg + 128) >> 8, alpha),
                 Divide((sr + 128) >> 8, alpha), Channel(alpha)};
}

Pixel WorldSampler::SampleBilinearF(float x, float y) const {
    if (!Representable(x, y)) return kClear;
    return SampleBilinear(PackPosition(int32_t(x * 256.0f), int32_t(y * 256.0f)));
}

void WorldSampler::SampleBilinearRowF(const float* x, const float* y, int32_t n, Pixel* out) const {
    int32_t i = 0;
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
    const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
    const bool wide = path >= kivsimd::KernelPath::kAVX512;
    // A row of a few reads takes one group on sixteen lanes (a group of
    // eight costs about as much as reading them one by one).
    if (n >= (wide ? 2 : 8) && fRow0 && kivsimd::UsesAVX2(path) &&
        std::abs(ptrdiff_t(fStep)) * ptrdiff_t(fHeight) + ptrdiff_t(fWidth) * 4 < (ptrdiff_t(1) << 31)) {
        if (wide)
            for (; i + 16 <= n; i += 16) BilinearLanes16(x + i, y + i, out + i);
        else
            for (; i + 8 <= n; i += 8) BilinearLanes(x + i, y + i, out + i);
        // The last few reads as one group, its other lanes reading the
        // last position again (each lane's answer is its own position's,
        // and the repeats touch no other pixel), keeping the real lanes.
        if (i < n) {
            const int32_t lanes = wide ? 16 : 8;
            alignas(64) float px[16], py[16];
            alignas(64) Pixel got[16];
            for (int32_t k = 0; k < lanes; ++k) {
                px[k] = x[std::min(i + k, n - 1)];
                py[k] = y[std::min(i + k, n - 1)];
            }
            if (wide) BilinearLanes16(px, py, got);
            else BilinearLanes(px, py, got);
            std::copy(got, got + (n - i), out + i);
            i = n;
        }
    }
#endif
    for (; i < n; ++i) out[i] = SampleBilinearF(x[i], y[i]);
}

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
namespace {

// 0 <= v < size in each lane.
KIV_TARGET_AVX2 inline __m256i WithinLanes(__m256i v, __m256i size) {
    return _mm256_and_si256(_mm256_cmpgt_epi32(v, _mm256_set1_epi32(-1)), _mm256_cmpgt_epi32(size, v));
}

// Premultiplied(channel at shift, a) x weight of eight pixels.
KIV_TARGET_AVX2 inline __m256i WeightedPremultiplied(__m256i p, __m256i a, __m256i opaque, __m256i w, int shift) {
    const __m256i c = _mm256_and_si256(_mm256_srli_epi32(p, shift), _mm256_set1_epi32(255));
    const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(c, a), _mm256_set1_epi32(128));
    const __m256i m = _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(t, 8), t), 8);
    return _mm256_mullo_epi32(w, _mm256_blendv_epi8(m, c, opaque));
}

// min(255, 255 c / a) in whole numbers (the division table's entry) of
// eight premultiplied channels c and alphas 1 <= a <= 254: the float
// quotient, moved by one where it rounded across a whole number.
KIV_TARGET_AVX2 inline __m256i DivideLanes(__m256i c, __m256i a) {
    const __m256i n = _mm256_mullo_epi32(c, _mm256_set1_epi32(255));
    __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(a)));
    const __m256i one = _mm256_set1_epi32(1);
    q = _mm256_sub_epi32(q, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_mullo_epi32(q, a), n), one));
    q = _mm256_add_epi32(q, _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_mullo_epi32(_mm256_add_epi32(q, one), a), n),
                                                one));
    return _mm256_min_epi32(q, _mm256_set1_epi32(255));
}

// The bilinear read of eight pixels whose four neighbours are all opaque.
// Premultiplying and dividing back leave opaque colours as they are, the
// weights add to 256 and the alpha comes out 255, so each channel is the
// rounded weighted sum (sum + 128) >> 8.  Two channels share a lane a
// word each: a weighted channel is at most 255 x 256 and the four add to at
// most 255 x 256 too, so with the 128 of the rounding neither word carries
// into the next.  As no word carries, each word's product is the low word
// of a word product by the weight held in both words of its lane.
KIV_TARGET_AVX2 inline __m256i OpaqueBilinear(const __m256i p[4], const __m256i w[4]) {
    const __m256i words = _mm256_set1_epi32(0x00FF00FF);
    __m256i even = _mm256_set1_epi32(0x00800080), odd = even;  // blue and red; green and alpha
    KIV_UNROLL_4 for (int k = 0; k < 4; ++k) {
        const __m256i weight = _mm256_or_si256(w[k], _mm256_slli_epi32(w[k], 16));
        even = _mm256_add_epi32(even, _mm256_mullo_epi16(_mm256_and_si256(p[k], words), weight));
        odd = _mm256_add_epi32(odd, _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(p[k], 8), words), weight));
    }
    return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(even, 8), words),
                           _mm256_andnot_si256(words, odd));
}

// Each lane's pixels at column and right (0 .. 15) of the sixteen from
// `at`, loaded where low and high (the first and the second eight) are set;
// leftHigh and rightHigh: where column and right are past 7.
KIV_TARGET_AVX2 inline void PickNeighbours8(const int* at, __m256i low, __m256i high, __m256i column, __m256i right,
                                            __m256i leftHigh, __m256i rightHigh, __m256i& left, __m256i& rightOne) {
    const __m256i a = _mm256_maskload_epi32(at, low), b = _mm256_maskload_epi32(at + 8, high);
    left = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(a, column), _mm256_permutevar8x32_epi32(b, column), leftHigh);
    rightOne = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(a, right), _mm256_permutevar8x32_epi32(b, right), rightHigh);
}

// StretchNeighbours16 (below) of eight reads: their columns within 14 of
// the smaller of the first and the last lane's, their rows within one; the
// rows loaded 16 pixels at a time.
KIV_TARGET_AVX2 bool StretchNeighbours8(const uint8_t* row0, int32_t step, int32_t width, __m256i X, __m256i Y,
                                        __m256i p[4]) {
    alignas(32) int32_t columns[8], rows[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(columns), X);
    _mm256_store_si256(reinterpret_cast<__m256i*>(rows), Y);
    const int32_t x0 = std::min(columns[0], columns[7]), y0 = std::min(rows[0], rows[7]);
    const __m256i none = _mm256_set1_epi32(-1), one = _mm256_set1_epi32(1), seven = _mm256_set1_epi32(7);
    const __m256i column = _mm256_sub_epi32(X, _mm256_set1_epi32(x0)), row = _mm256_sub_epi32(Y, _mm256_set1_epi32(y0));
    const __m256i within =
        _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(column, none), _mm256_cmpgt_epi32(_mm256_set1_epi32(15), column)),
                         _mm256_and_si256(_mm256_cmpgt_epi32(row, none), _mm256_cmpgt_epi32(_mm256_set1_epi32(2), row)));
    if (_mm256_movemask_epi8(within) != -1) return false;
    const int32_t room = width - x0;  // at least 2: x0 + 1 is some lane's right neighbour
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i low = _mm256_cmpgt_epi32(_mm256_set1_epi32(room), lane);
    const __m256i high = _mm256_cmpgt_epi32(_mm256_set1_epi32(room - 8), lane);
    const __m256i right = _mm256_add_epi32(column, one);
    const __m256i leftHigh = _mm256_cmpgt_epi32(column, seven), rightHigh = _mm256_cmpgt_epi32(right, seven);
    // The left and right neighbours in row y0 + r of each lane.
    const auto rowAt = [&](int32_t r) { return reinterpret_cast<const int*>(row0 + ptrdiff_t(y0 + r) * step) + x0; };
    PickNeighbours8(rowAt(0), low, high, column, right, leftHigh, rightHigh, p[0], p[1]);
    PickNeighbours8(rowAt(1), low, high, column, right, leftHigh, rightHigh, p[2], p[3]);
    const __m256i lower = _mm256_cmpeq_epi32(row, one);  // the lanes a row further down
    if (_mm256_movemask_epi8(lower) != 0) {
        __m256i left2, right2;
        PickNeighbours8(rowAt(2), low, high, column, right, leftHigh, rightHigh, left2, right2);
        p[0] = _mm256_blendv_epi8(p[0], p[2], lower);
        p[1] = _mm256_blendv_epi8(p[1], p[3], lower);
        p[2] = _mm256_blendv_epi8(p[2], left2, lower);
        p[3] = _mm256_blendv_epi8(p[3], right2, lower);
    }
    return true;
}

}  // namespace

KIV_TARGET_AVX2 void WorldSampler::BilinearLanes(const float* xs, const float* ys, Pixel* out) const {
    const __m256 x = _mm256_loadu_ps(xs), y = _mm256_loadu_ps(ys);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)), far = _mm256_set1_ps(kFarAway);
    const __m256i near = _mm256_castps_si256(_mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(x, absMask), far, _CMP_LT_OQ),
                                                           _mm256_cmp_ps(_mm256_and_ps(y, absMask), far, _CMP_LT_OQ)));
    const __m256 scale = _mm256_set1_ps(256.0f);
    const __m256i xi = _mm256_cvttps_epi32(_mm256_mul_ps(x, scale)), yi = _mm256_cvttps_epi32(_mm256_mul_ps(y, scale));
    const __m256i byte = _mm256_set1_epi32(255), one = _mm256_set1_epi32(1), none = _mm256_set1_epi32(-1);
    const __m256i X = _mm256_srai_epi32(xi, 8), Y = _mm256_srai_epi32(yi, 8);
    const __m256i fx = _mm256_and_si256(xi, byte), fy = _mm256_and_si256(yi, byte);
    const __m256i w11 = _mm256_srli_epi32(_mm256_mullo_epi32(fx, fy), 8);
    const __m256i w[4] = {
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_set1_epi32(256), fx), fy), w11),
        _mm256_sub_epi32(fx, w11), _mm256_sub_epi32(fy, w11), w11};
    const __m256i width = _mm256_set1_epi32(fWidth), height = _mm256_set1_epi32(fHeight);
    const __m256i x0 = WithinLanes(X, width), x1 = WithinLanes(_mm256_add_epi32(X, one), width);
    const __m256i y0 = _mm256_and_si256(WithinLanes(Y, height), near);
    const __m256i y1 = _mm256_and_si256(WithinLanes(_mm256_add_epi32(Y, one), height), near);
    const __m256i take[4] = {_mm256_and_si256(x0, y0), _mm256_and_si256(x1, y0), _mm256_and_si256(x0, y1),
                             _mm256_and_si256(x1, y1)};
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(Y, _mm256_set1_epi32(fStep)), _mm256_slli_epi32(X, 2));
    const int* const base[4] = {reinterpret_cast<const int*>(fRow0), reinterpret_cast<const int*>(fRow0 + 4),
                                reinterpret_cast<const int*>(fRow0 + fStep),
                                reinterpret_cast<const int*>(fRow0 + fStep + 4)};
    __m256i p[4];
    if (_mm256_movemask_epi8(_mm256_and_si256(take[0], take[3])) != -1 ||
        !StretchNeighbours8(fRow0, fStep, fWidth, X, Y, p))
        KIV_UNROLL_4 for (int k = 0; k < 4; ++k)
            p[k] = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base[k], _mm256_and_si256(at, take[k]), take[k], 1);
    // Lanes that are not taken read as clear, so an opaque AND of the four
    // has every neighbour of every lane inside and opaque.
    const __m256i allAlpha = _mm256_and_si256(_mm256_and_si256(p[0], p[1]), _mm256_and_si256(p[2], p[3]));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(allAlpha, 24), byte)) == -1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), OpaqueBilinear(p, w));
        _mm256_zeroupper();
        return;
    }
    __m256i sa = _mm256_setzero_si256(), sb = sa, sg = sa, sr = sa;
    KIV_UNROLL_4 for (int k = 0; k < 4; ++k) {
        const __m256i a = _mm256_srli_epi32(p[k], 24);
        const __m256i opaque = _mm256_cmpeq_epi32(a, byte);
        sa = _mm256_add_epi32(sa, _mm256_mullo_epi32(w[k], a));
        sb = _mm256_add_epi32(sb, WeightedPremultiplied(p[k], a, opaque, w[k], 0));
        sg = _mm256_add_epi32(sg, WeightedPremultiplied(p[k], a, opaque, w[k], 8));
        sr = _mm256_add_epi32(sr, WeightedPremultiplied(p[k], a, opaque, w[k], 16));
    }
    const __m256i half = _mm256_set1_epi32(128);
    const __m256i alpha = _mm256_srai_epi32(_mm256_add_epi32(sa, half), 8);
    const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(sb, half), 8);
    const __m256i g = _mm256_srai_epi32(_mm256_add_epi32(sg, half), 8);
    const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(sr, half), 8);
    const __m256i full = _mm256_cmpgt_epi32(alpha, _mm256_set1_epi32(254));
    // Below full alpha the colours are divided back; 1 stands in for a clear
    // lane's alpha, whose answer is the clear pixel.
    const __m256i clear = _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256());
    const __m256i divisor = _mm256_blendv_epi8(alpha, one, _mm256_or_si256(clear, full));
    const __m256i db = _mm256_blendv_epi8(DivideLanes(b, divisor), b, full);
    const __m256i dg = _mm256_blendv_epi8(DivideLanes(g, divisor), g, full);
    const __m256i dr = _mm256_blendv_epi8(DivideLanes(r, divisor), r, full);
    const __m256i da = _mm256_blendv_epi8(alpha, byte, full);
    __m256i packed = _mm256_or_si256(_mm256_or_si256(db, _mm256_slli_epi32(dg, 8)),
                                     _mm256_or_si256(_mm256_slli_epi32(dr, 16), _mm256_slli_epi32(da, 24)));
    packed = _mm256_andnot_si256(_mm256_or_si256(clear, _mm256_xor_si256(near, none)), packed);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
    _mm256_zeroupper();
}
#endif

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
KIV_BEGIN_AVX512_CODE
#include "BackEnd/Sampling/BilinearLanes512.h"
namespace {
using kivbilinear::EightPairs;
using kivbilinear::OpaqueBilinear16;

// Zero-masked forms under a full mask (GCC 12 reports the plain forms'
// pass-through operand as uninitialised).
constexpr __mmask16 kAll16 = 0xFFFF;

// 0 <= v < size in each lane.
inline __mmask16 WithinLanes16(__m512i v, __m512i size) {
    return _mm512_cmpgt_epi32_mask(v, _mm512_set1_epi32(-1)) & _mm512_cmpgt_epi32_mask(size, v);
}

// WeightedPremultiplied of sixteen pixels.
inline __m512i WeightedPremultiplied16(__m512i p, __m512i a, __mmask16 opaque, __m512i w, unsigned shift) {
    const __m512i c = _mm512_and_si512(_mm512_maskz_srli_epi32(kAll16, p, shift), _mm512_set1_epi32(255));
    const __m512i t = _mm512_add_epi32(_mm512_mullo_epi32(c, a), _mm512_set1_epi32(128));
    const __m512i m = _mm512_maskz_srli_epi32(kAll16, _mm512_add_epi32(_mm512_maskz_srli_epi32(kAll16, t, 8), t), 8);
    return _mm512_mullo_epi32(w, _mm512_mask_blend_epi32(opaque, m, c));
}

// DivideLanes of sixteen channels.
inline __m512i DivideLanes16(__m512i c, __m512i a) {
    const __m512i n = _mm512_mullo_epi32(c, _mm512_set1_epi32(255));
    __m512i q = _mm512_maskz_cvttps_epi32(
        kAll16, _mm512_div_ps(_mm512_maskz_cvtepi32_ps(kAll16, n), _mm512_maskz_cvtepi32_ps(kAll16, a)));
    const __m512i one = _mm512_set1_epi32(1);
    q = _mm512_mask_sub_epi32(q, _mm512_cmpgt_epi32_mask(_mm512_mullo_epi32(q, a), n), q, one);
    q = _mm512_mask_add_epi32(q, _mm512_cmple_epi32_mask(_mm512_mullo_epi32(_mm512_add_epi32(q, one), a), n), q, one);
    return _mm512_maskz_min_epi32(kAll16, q, _mm512_set1_epi32(255));
}

// Reads along a row of the output mostly come from one or two neighbouring
// rows of the picture and a short stretch of columns.  When the sixteen
// reads' columns X lie within 31 of the smaller of the first and the last
// lane's, and their rows Y within one of the smaller one's, the rows from
// there are loaded 32 pixels at a time (no column past the picture's last
// is touched) and each lane's four neighbours picked out of them, in place
// of the gathered loads.  Every neighbour is inside the picture (the caller
// checks): the rows loaded, up to Y + 1 of each lane, all exist.  With
// oneRow (no lane's lower neighbours weigh anything) only the lanes' own
// rows are read, up to Y of each lane, and the lower neighbours are given
// as the upper ones.  row0, step and width: the sampler's picture.
bool StretchNeighbours16(const uint8_t* row0, int32_t step, int32_t width, __m512i X, __m512i Y, bool oneRow,
                         __m512i p[4]) {
    const auto outerLanes = [](__m512i v) {
        alignas(64) int32_t lanes[16];
        _mm512_store_si512(lanes, v);
        return std::min(lanes[0], lanes[15]);
    };
    const int32_t x0 = outerLanes(X), y0 = outerLanes(Y);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i column = _mm512_sub_epi32(X, _mm512_set1_epi32(x0)), row = _mm512_sub_epi32(Y, _mm512_set1_epi32(y0));
    if ((_mm512_cmple_epu32_mask(column, _mm512_set1_epi32(30)) & _mm512_cmple_epu32_mask(row, one)) != kAll16)
        return false;
    const int32_t room = width - x0;  // at least 2: x0 + 1 is some lane's right neighbour
    const __mmask16 low = room >= 16 ? kAll16 : __mmask16((1u << room) - 1u);
    const __mmask16 high = room >= 32 ? kAll16 : room > 16 ? __mmask16((1u << (room - 16)) - 1u) : __mmask16(0);
    const __m512i right = _mm512_add_epi32(column, one);
    // The left and right neighbours in row y0 + r of each lane.
    const auto pick = [&](int32_t r, __m512i& left, __m512i& rightOne) {
        const auto* at = reinterpret_cast<const int32_t*>(row0 + ptrdiff_t(y0 + r) * step) + x0;
        const __m512i a = _mm512_maskz_loadu_epi32(low, at), b = _mm512_maskz_loadu_epi32(high, at + 16);
        left = _mm512_maskz_permutex2var_epi32(kAll16, a, column, b);
        rightOne = _mm512_maskz_permutex2var_epi32(kAll16, a, right, b);
    };
    const __mmask16 lower = _mm512_cmpeq_epi32_mask(row, one);  // the lanes a row further down
    pick(0, p[0], p[1]);
    if (oneRow) {
        if (lower) {
            __m512i left1, right1;
            pick(1, left1, right1);
            p[0] = _mm512_mask_blend_epi32(lower, p[0], left1);
            p[1] = _mm512_mask_blend_epi32(lower, p[1], right1);
        }
        p[2] = p[0];
        p[3] = p[1];
        return true;
    }
    pick(1, p[2], p[3]);
    if (lower) {
        __m512i left2, right2;
        pick(2, left2, right2);
        p[0] = _mm512_mask_blend_epi32(lower, p[0], p[2]);
        p[1] = _mm512_mask_blend_epi32(lower, p[1], p[3]);
        p[2] = _mm512_mask_blend_epi32(lower, p[2], left2);
        p[3] = _mm512_mask_blend_epi32(lower, p[3], right2);
    }
    return true;
}

}  // namespace

// BilinearLanes sixteen positions at a time, every step the same.
void WorldSampler::BilinearLanes16(const float* xs, const float* ys, Pixel* out) const {
    const __m512 x = _mm512_loadu_ps(xs), y = _mm512_loadu_ps(ys);
    const __m512 far = _mm512_set1_ps(kFarAway);
    const __m512i absMask = _mm512_set1_epi32(0x7FFFFFFF);
    const __mmask16 near =
        _mm512_cmp_ps_mask(_mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(x), absMask)), far, _CMP_LT_OQ) &
        _mm512_cmp_ps_mask(_mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(y), absMask)), far, _CMP_LT_OQ);
    const __m512 scale = _mm512_set1_ps(256.0f);
    const __m512i xi = _mm512_maskz_cvttps_epi32(kAll16, _mm512_mul_ps(x, scale));
    const __m512i yi = _mm512_maskz_cvttps_epi32(kAll16, _mm512_mul_ps(y, scale));
    const __m512i byte = _mm512_set1_epi32(255), one = _mm512_set1_epi32(1);
    const __m512i X = _mm512_maskz_srai_epi32(kAll16, xi, 8), Y = _mm512_maskz_srai_epi32(kAll16, yi, 8);
    const __m512i fx = _mm512_and_si512(xi, byte), fy = _mm512_and_si512(yi, byte);
    const __m512i w11 = _mm512_maskz_srli_epi32(kAll16, _mm512_mullo_epi32(fx, fy), 8);
    const __m512i w[4] = {
        _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(_mm512_set1_epi32(256), fx), fy), w11),
        _mm512_sub_epi32(fx, w11), _mm512_sub_epi32(fy, w11), w11};
    const __m512i width = _mm512_set1_epi32(fWidth), height = _mm512_set1_epi32(fHeight);
    const __mmask16 x0 = WithinLanes16(X, width), x1 = WithinLanes16(_mm512_add_epi32(X, one), width);
    const __mmask16 y0 = WithinLanes16(Y, height) & near;
    const __mmask16 y1 = WithinLanes16(_mm512_add_epi32(Y, one), height) & near;
    const __mmask16 take[4] = {__mmask16(x0 & y0), __mmask16(x1 & y0), __mmask16(x0 & y1), __mmask16(x1 & y1)};
    const __m512i at =
        _mm512_add_epi32(_mm512_mullo_epi32(Y, _mm512_set1_epi32(fStep)), _mm512_maskz_slli_epi32(kAll16, X, 2));
    const void* const base[4] = {fRow0, fRow0 + 4, fRow0 + fStep, fRow0 + fStep + 4};
    __m512i p[4];
    // Reads on whole rows (every fraction fy 0) give their lower neighbours
    // no weight: those are not read but given as the upper ones, which
    // leaves every sum as it is (and the opaque form's test, over the
    // neighbours that weigh, too).
    const bool oneRow = _mm512_test_epi32_mask(fy, fy) == 0;
    const bool allInside = (take[0] & take[oneRow ? 1 : 3]) == kAll16;
    if (allInside && StretchNeighbours16(fRow0, fStep, fWidth, X, Y, oneRow, p)) {
        // Every neighbour inside and picked out of the rows' stretch.
    } else if (allInside) {
        // Every neighbour inside: each row's two neighbours read as one
        // eight-byte pair, by plain loads (faster than gathering them here).
        alignas(64) int32_t offsets[16];
        _mm512_store_si512(offsets, at);
        const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i odd = _mm512_add_epi32(even, one);
        const auto rowPairs = [&](int row) {
            const auto* const pairs = static_cast<const uint8_t*>(base[2 * row]);
            const __m512i low = EightPairs(pairs, offsets), high = EightPairs(pairs, offsets + 8);
            p[2 * row] = _mm512_maskz_permutex2var_epi32(kAll16, low, even, high);
            p[2 * row + 1] = _mm512_maskz_permutex2var_epi32(kAll16, low, odd, high);
        };
        rowPairs(0);
        if (!oneRow) rowPairs(1);
    } else {
        const auto gather = [&](int k) {
            p[k] = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), take[k], _mm512_maskz_mov_epi32(take[k], at),
                                               base[k], 1);
        };
        gather(0);
        gather(1);
        if (!oneRow) {
            gather(2);
            gather(3);
        }
    }
    if (oneRow) {
        p[2] = p[0];
        p[3] = p[1];
    }
    // OpaqueBilinear where every neighbour of every lane is inside and
    // opaque (lanes not taken read as clear).
    const __m512i allAlpha = _mm512_and_si512(_mm512_and_si512(p[0], p[1]), _mm512_and_si512(p[2], p[3]));
    if (_mm512_cmpge_epu32_mask(allAlpha, _mm512_set1_epi32(int32_t(0xFF000000u))) == kAll16) {
        _mm512_storeu_si512(out, OpaqueBilinear16(p, w));
        _mm256_zeroupper();
        return;
    }
    __m512i sa = _mm512_setzero_si512(), sb = sa, sg = sa, sr = sa;
    KIV_UNROLL_4 for (int k = 0; k < 4; ++k) {
        const __m512i a = _mm512_maskz_srli_epi32(kAll16, p[k], 24);
        const __mmask16 opaque = _mm512_cmpeq_epi32_mask(a, byte);
        sa = _mm512_add_epi32(sa, _mm512_mullo_epi32(w[k], a));
        sb = _mm512_add_epi32(sb, WeightedPremultiplied16(p[k], a, opaque, w[k], 0));
        sg = _mm512_add_epi32(sg, WeightedPremultiplied16(p[k], a, opaque, w[k], 8));
        sr = _mm512_add_epi32(sr, WeightedPremultiplied16(p[k], a, opaque, w[k], 16));
    }
    const __m512i half = _mm512_set1_epi32(128);
    const __m512i alpha = _mm512_maskz_srai_epi32(kAll16, _mm512_add_epi32(sa, half), 8);
    const __m512i b = _mm512_maskz_srai_epi32(kAll16, _mm512_add_epi32(sb, half), 8);
    const __m512i g = _mm512_maskz_srai_epi32(kAll16, _mm512_add_epi32(sg, half), 8);
    const __m512i r = _mm512_maskz_srai_epi32(kAll16, _mm512_add_epi32(sr, half), 8);
    const __mmask16 full = _mm512_cmpgt_epi32_mask(alpha, _mm512_set1_epi32(254));
    // Below full alpha the colours are divided back; 1 stands in for a clear
    // lane's alpha, whose answer is the clear pixel.
    const __mmask16 clear = _mm512_cmpeq_epi32_mask(alpha, _mm512_setzero_si512());
    const __m512i divisor = _mm512_mask_blend_epi32(clear | full, alpha, one);
    const __m512i db = _mm512_mask_blend_epi32(full, DivideLanes16(b, divisor), b);
    const __m512i dg = _mm512_mask_blend_epi32(full, DivideLanes16(g, divisor), g);
    const __m512i dr = _mm512_mask_blend_epi32(full, DivideLanes16(r, divisor), r);
    const __m512i da = _mm512_mask_blend_epi32(full, alpha, byte);
    const __m512i packed =
        _mm512_or_si512(_mm512_or_si512(db, _mm512_maskz_slli_epi32(kAll16, dg, 8)),
                        _mm512_or_si512(_mm512_maskz_slli_epi32(kAll16, dr, 16), _mm512_maskz_slli_epi32(kAll16, da, 24)));
    _mm512_storeu_si512(out, _mm512_maskz_mov_epi32(__mmask16(near & ~clear), packed));
    _mm256_zeroupper();
}
KIV_END_TARGET_CODE
#endif

Pixel WorldSampler::SampleBilinearCoverage(int64_t position, float& coverage) const {
    const Bilinear b = Split(position);
    Pixel p[4];
    bool inside[4];
    Neighbours(*this, b, p, inside);
    int32_t weights = 0, sa = 0, sb = 0, sg = 0, sr = 0;
    for (int i = 0; i < 4; ++i) {
        if (!inside[i]) continue;
        weights += b.w[i];
        const int32_t a = p[i].a;
        if (a == 0) continue;
        sa += b.w[i] * a;
        sb += b.w[i] * Premultiplied(p[i].b, a);
        sg += b.w[i] * Premultiplied(p[i].g, a);
        sr += b.w[i] * Premultiplied(p[i].r, a);
    }
    coverage = float(weights) / 256.0f;
    if (coverage == 0.0f) return kClear;
    if (std::fabs(coverage - 1.0f) >= 1e-5f) {
        sa = int32_t(float(sa) / coverage) + 128;
        sb = int32_t(float(sb) / coverage) + 128;
        sg = int32_t(float(sg) / coverage) + 128;
        sr = int32_t(float(sr) / coverage) + 128;
    } else {
        sa += 128;
        sb += 128;
        sg += 128;
        sr += 128;
        coverage = 1.0f;
    }
    const int32_t alpha = std::min<int32_t>(sa >> 8, kWhite);
    if (alpha == 0) return kClear;
    if (alpha >= kWhite) return Pixel{Channel(sb >> 8), Channel(sg >> 8), Channel(sr >> 8), Channel(kWhite)};
    return Pixel{Divide(sb >> 8, alpha), Divide(sg >> 8, alpha),
                 Divide(sr >> 8, alpha), Channel(alpha)};
}

Pixel WorldSampler::SampleBilinearStraight(int64_t position) const {
    const Bilinear b = Split(position);
    Pixel p[4];
    bool inside[4];
    Neighbours(*this, b, p, inside);
    int32_t sa = 128, sb = 128, sg = 128, sr = 128;
    for (int i = 0; i < 4; ++i) {
        sa += b.w[i] * p[i].a;
        sb += b.w[i] * p[i].b;
        sg += b.w[i] * p[i].g;
        sr += b.w[i] * p[i].r;
    }
    return Pixel{Channel(sb >> 8), Channel(sg >> 8), Channel(sr >> 8), Channel(sa >> 8)};
}

Pixel WorldSampler::SampleBilinearStraightF(float x, float y) const {
    if (!Representable(x, y)) return kClear;
    return SampleBilinearStraight(PackPosition(int32_t(x * 256.0f), int32_t(y * 256.0f)));
}

float WorldSampler::SampleFloatNearest(float x, float y) const {
    if (!Representable(x, y)) return 0.0f;
    const int32_t cx = int32_t(std::floor(x + 0.5f));
    const int32_t cy = int32_t(std::floor(y + 0.5f));
    if (cx < 0 || cy < 0 || cx >= fWidth || cy >= fHeight) return 0.0f;
    return reinterpret_cast<const float*>(fRow0 + ptrdiff_t(cy) * fStep)[cx];
}

// ---------------------------------------------------------------- area resampler

namespace {

kivgeom::QuadRect WholeWorld(const XGWorld* world) {
    if (!world || !world->HasPixels()) return {};
    return kivgeom::QuadRect{0.0f, 0.0f, float(world->GetWidth()), float(world->GetHeight())};
}

}  // namespace

AreaResample::AreaResample(Host* host, const XGWorld* world, bool plain)
    : MultiPlaneResample(host, world, 0, WholeWorld(world), 0) {
    if (!plain && world && fWidth > 0 && fHeight > 0 && PercentTransparent(*world, 500) >= 20.0f)
        fMode = kAreaAlphaAware;
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
    fLanes = kivsimd::UsesAVX2(kivsimd::ActiveKernelPath());
    fWideLanes = kivsimd::ActiveKernelPath() >= kivsimd::KernelPath::kAVX512;
    if (fLanes && fHeight > 0 && fWidth > 0) {
        const auto* first = reinterpret_cast<const uint8_t*>(fRows[0]);
        const ptrdiff_t step = fHeight > 1 ? reinterpret_cast<const uint8_t*>(fRows[1]) - first : 0;
        const ptrdiff_t reach = std::abs(step) * ptrdiff_t(fHeight - 1) + ptrdiff_t(fWidth) * ptrdiff_t(sizeof(Pixel));
        bool even = reach < (ptrdiff_t(1) << 31);
        for (int32_t r = 1; r < fHeight && even; ++r)
            even = reinterpret_cast<const uint8_t*>(fRows[size_t(r)]) - first == step * r;
        fGatherRows = even;
        fRowStep = even ? int32_t(step) : 0;
    }
#endif
}

void AreaResample::SampleBoxes(const float* x, const float* y, const float* rx, const float* ry, int32_t n,
                               Pixel* out) const {
    int32_t i = 0;
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
    if (fGatherRows && fSmallBoxWalk && fMode == kAreaPlain && !HasBoxSums()) {
        if (fWideLanes) BoxRunsLanes(x, y, rx, ry, n, out, 16, i);
        BoxRunsLanes(x, y, rx, ry, n, out, 8, i);
    }
#endif
    for (; i < n; ++i) SampleBox(x[i], y[i], rx[i], ry[i], out[i]);
}

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
void AreaResample::BoxRunsLanes(const float* x, const float* y, const float* rx, const float* ry, int32_t n,
                                Pixel* out, int32_t lanes, int32_t& done) const {
    // Up to kRun boxes a run; the run's medium boxes are copied to these
    // rows in the order of their shapes (padded to whole steps with the last
    // one).
    constexpr int32_t kRun = 512, kShapes = kMediumBoxCells * kMediumBoxCells;
    static_assert(kMediumBoxCells == 8, "shapes are last column x 8 + last row");
    alignas(64) float mx[kRun + 16], my[kRun + 16], mrx[kRun + 16], mry[kRun + 16];
    Pixel got[kRun + 16];
    int32_t where[kRun], order[kRun];
    uint8_t shapes[kRun + 16];
    int32_t i = done;
    while (i + lanes <= n) {
        const int32_t start = i, end = i + std::min(kRun, (n - i) / lanes * lanes);
        int32_t count = 0;
        if (lanes == 16) SixteenBoxStepsLanes(x, y, rx, ry, start, end, out, shapes, where, count);
        else EightBoxStepsLanes(x, y, rx, ry, start, end, out, shapes, where, count);
        i = end;
        if (count == 0) continue;
        // A counting sort of the boxes by shape.
        int32_t first[kShapes + 1] = {};
        for (int32_t k = 0; k < count; ++k) ++first[shapes[where[k] - start] + 1];
        for (int32_t s = 0; s < kShapes; ++s) first[s + 1] += first[s];
        for (int32_t k = 0; k < count; ++k) order[first[shapes[where[k] - start]]++] = where[k];
        for (int32_t k = 0; k < count; ++k) {
            const int32_t b = order[k];
            mx[k] = x[b], my[k] = y[b], mrx[k] = rx[b], mry[k] = ry[b];
        }
        const int32_t padded = (count + lanes - 1) / lanes * lanes;
        for (int32_t k = count; k < padded; ++k)
            mx[k] = mx[count - 1], my[k] = my[count - 1], mrx[k] = mrx[count - 1], mry[k] = mry[count - 1];
        for (int32_t k = 0; k < padded; k += lanes) {
            if (lanes == 16)
                SixteenMediumBoxesLanes(mx + k, my + k, mrx + k, mry + k, got + k);
            else
                EightMediumBoxesLanes(mx + k, my + k, mrx + k, mry + k, got + k);
        }
        for (int32_t k = 0; k < count; ++k) out[order[k]] = got[k];
    }
    done = i;
}
#endif

AreaResample::~AreaResample() = default;

bool AreaResample::IsClearBox(int32_t x0, int32_t x1, int32_t y0, int32_t y1) const {
    const int32_t xs[3] = {x0 >> 8, x1 >> 8, ((x0 >> 1) + (x1 >> 1)) >> 8};
    const int32_t ys[3] = {y0 >> 8, y1 >> 8, ((y0 >> 1) + (y1 >> 1)) >> 8};
    // The four corners, then the centre.
    static constexpr int kPoints[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}};
    for (const auto& pt : kPoints) {
        const int32_t c = xs[pt[0]], r = ys[pt[1]];
        if (c < 0 || r < 0 || c >= fWidth || r >= fHeight) continue;
        if (SourceRow(r)[c].a != 0) return false;
    }
    return true;
}

namespace {

constexpr size_t kSumCount = 6;

inline void AddRecord(ColorAccumulator::Sum* to, const ColorAccumulator& a) {
    to[0] += a.red;
    to[1] += a.green;
    to[2] += a.blue;
    to[3] += a.weightedAlpha;
    to[4] += a.coverage;
    to[5] += a.alphaWeight;
}

}  // namespace

void AreaResample::PrepareBoxSums() {
    if (!HasBoxSums() && fWidth > 0 && fHeight > 0) {
        const size_t stride = (size_t(fWidth) + 1) * kSumCount;
        fSums.assign(stride * (size_t(fHeight) + 1), 0);
        for (int32_t r = 0; r < fHeight; ++r) {
            const Pixel* row = SourceRow(r);
            ColorAccumulator running;
            const ColorAccumulator::Sum* above = fSums.data() + size_t(r) * stride;
            ColorAccumulator::Sum* here = fSums.data() + size_t(r + 1) * stride;
            for (int32_t c = 0; c < fWidth; ++c) {
                running.AddPixel(row[c]);
                ColorAccumulator::Sum* cell = here + (size_t(c) + 1) * kSumCount;
                const ColorAccumulator::Sum* over = above + (size_t(c) + 1) * kSumCount;
                for (size_t k = 0; k < kSumCount; ++k) cell[k] = over[k];
                AddRecord(cell, running);
            }
        }
    }
}

void AreaResample::AddSummedRect(int32_t r0, int32_t r1, int32_t c0, int32_t c1, ColorAccumulator& acc) const {
    const size_t stride = (size_t(fWidth) + 1) * kSumCount;
    const ColorAccumulator::Sum* top = fSums.data() + size_t(r0) * stride;
    const ColorAccumulator::Sum* bottom = fSums.data() + size_t(r1 + 1) * stride;
    const size_t left = size_t(c0) * kSumCount, right = (size_t(c1) + 1) * kSumCount;
    ColorAccumulator::Sum s[kSumCount];
    // Modular arithmetic: the rectangle's sum comes out exact even where the
    // running sums wrapped.
    for (size_t k = 0; k < kSumCount; ++k) s[k] = bottom[right + k] - bottom[left + k] - top[right + k] + top[left + k];
    acc.red += s[0];
    acc.green += s[1];
    acc.blue += s[2];
    acc.weightedAlpha += s[3];
    acc.coverage += s[4];
    acc.alphaWeight += s[5];
}

namespace {

// The coverage (1/256 of a pixel) of cell i of the cells i0..i1 that the
// 24.8 span [v0, v1] touches.
inline uint32_t SpanWeight(int32_t i, int32_t i0, int32_t i1, int32_t v0, int32_t v1) {
    if (i0 == i1) return uint32_t(v1 - v0);
    if (i == i0) return 256u - uint32_t(v0 & 255);
    if (i == i1) return uint32_t(v1 & 255);
    return 256u;
}

}  // namespace

// The box pixel by pixel, without branches on the pixels: each pixel adds
// what ColorAccumulator::AddPixel (whole pixels) or AddPixelWeighted adds,
// term for term, and integer sums do not depend on their order.
void AreaResample::AddSmallBox(int32_t x0, int32_t x1, int32_t y0, int32_t y1, ColorAccumulator& acc) const {
    const int32_t r0 = y0 >> 8, r1 = y1 >> 8;
    const int32_t c0 = x0 >> 8, c1 = x1 >> 8;
    uint32_t wx[kSmallBoxCells];
    for (int32_t c = c0; c <= c1; ++c) wx[c - c0] = SpanWeight(c, c0, c1, x0, x1);
    ColorAccumulator box;
    auto& [red, green, blue, weightedAlpha, coverage, alphaWeight] = box;
    for (int32_t r = r0; r <= r1; ++r) {
        const uint32_t wy = SpanWeight(r, r0, r1, y0, y1);
        const Pixel* row = SourceRow(r) + c0;
        for (int32_t i = 0; i <= c1 - c0; ++i) {
            const uint32_t w = wx[i] * wy;
            const Pixel p = row[i];
            if constexpr (kIs16Bit) {
                // A whole pixel adds what a pixel of weight 65536 adds.
                box.AddPixelWeighted(p, w);
            } else {
                // A clear pixel adds nothing but coverage: every term below is 0.
                const uint32_t a = p.a;
                coverage += w;
                const bool opaque = a == 255;
                const uint32_t part = w == 65536u ? (a * 65794u) >> 8 : (a * w * 257u) >> 16;
                const uint32_t k = opaque ? w : (a * w) >> 8;
                weightedAlpha += opaque ? w : part;
                alphaWeight += k;
                blue += (k * p.b * 257u) >> 16;
                green += (k * p.g * 257u) >> 16;
                red += (k * p.r * 257u) >> 16;
            }
        }
    }
    acc.Add(box);
}

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
// AddSmallBox and GetAverage on eight pixels of a box row at a time: each
// lane adds one pixel's terms as AddSmallBox forms them (unsigned 32-bit
// products, so the same wraps), the sums are added up across lanes (integer
// sums do not depend on their order), and the quotients of the average are
// taken in four double lanes, exact below 2^53 (ExactQuotient).  Boxes whose
// coverage reaches 2^24 take GetAverage's rescaled form.
namespace {

// The six sums of a box in eight lanes.
struct BoxLanes {
    __m256i coverage, weightedAlpha, alphaWeight, blue, green, red;
};

// SpanWeight of the columns c0 + g + lane of a box of `columns` columns from
// x0 to x1; 0 past the box.
KIV_TARGET_AVX2 inline __m256i ColumnWeights(int32_t x0, int32_t x1, int32_t columns, int32_t g, __m256i take) {
    const __m256i column = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(g));
    const __m256i first = _mm256_cmpeq_epi32(column, _mm256_setzero_si256());
    __m256i weights = _mm256_blendv_epi8(_mm256_set1_epi32(256), _mm256_set1_epi32(x1 & 255),
                                         _mm256_cmpeq_epi32(column, _mm256_set1_epi32(columns - 1)));
    weights = _mm256_blendv_epi8(weights, _mm256_set1_epi32(columns == 1 ? x1 - x0 : 256 - (x0 & 255)), first);
    return _mm256_and_si256(weights, take);
}

// Pixels p of weights w (a weight of 0 adds nothing), as AddSmallBox adds them.
KIV_TARGET_AVX2 inline void AddBoxTermsLanes(__m256i p, __m256i w, BoxLanes& s) {
    const __m256i byte = _mm256_set1_epi32(255), k257 = _mm256_set1_epi32(257);
    const __m256i a = _mm256_srli_epi32(p, 24);
    const __m256i opaque = _mm256_cmpeq_epi32(a, byte);
    const __m256i aw = _mm256_mullo_epi32(a, w);
    const __m256i part = _mm256_blendv_epi8(_mm256_srli_epi32(_mm256_mullo_epi32(aw, k257), 16),
                                            _mm256_srli_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(65794)), 8),
                                            _mm256_cmpeq_epi32(w, _mm256_set1_epi32(65536)));
    const __m256i k = _mm256_blendv_epi8(_mm256_srli_epi32(aw, 8), w, opaque);
    s.coverage = _mm256_add_epi32(s.coverage, w);
    s.weightedAlpha = _mm256_add_epi32(s.weightedAlpha, _mm256_blendv_epi8(part, w, opaque));
    s.alphaWeight = _mm256_add_epi32(s.alphaWeight, k);
    const __m256i kk = _mm256_mullo_epi32(k, k257);
    s.blue = _mm256_add_epi32(s.blue, _mm256_srli_epi32(_mm256_mullo_epi32(kk, _mm256_and_si256(p, byte)), 16));
    s.green = _mm256_add_epi32(
        s.green, _mm256_srli_epi32(_mm256_mullo_epi32(kk, _mm256_and_si256(_mm256_srli_epi32(p, 8), byte)), 16));
    s.red = _mm256_add_epi32(
        s.red, _mm256_srli_epi32(_mm256_mullo_epi32(kk, _mm256_and_si256(_mm256_srli_epi32(p, 16), byte)), 16));
}

// The lanes `take` of a box row from `row`, each pixel with weight
// weights x wy.
KIV_TARGET_AVX2 inline void AddBoxRowLanes(const Pixel* row, __m256i weights, uint32_t wy, __m256i take, BoxLanes& s) {
    const __m256i w = _mm256_mullo_epi32(weights, _mm256_set1_epi32(int32_t(wy)));
    AddBoxTermsLanes(_mm256_maskload_epi32(reinterpret_cast<const int*>(row), take), w, s);
}

}  // namespace

KIV_TARGET_AVX2 void AreaResample::SmallBoxLanes(int32_t x0, int32_t x1, int32_t y0, int32_t y1, Pixel& out) const {
    const int32_t r0 = y0 >> 8, r1 = y1 >> 8;
    const int32_t c0 = x0 >> 8, c1 = x1 >> 8;
    const int32_t columns = c1 - c0 + 1;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    BoxLanes box;
    box.coverage = box.weightedAlpha = box.alphaWeight = box.blue = box.green = box.red = _mm256_setzero_si256();
    if (columns <= 8 && r1 - r0 <= 2) {
        // Boxes of up to three rows without a branch on their height: rows
        // past the box repeat its last row with weight 0.
        const __m256i take = _mm256_cmpgt_epi32(_mm256_set1_epi32(columns), lane);
        const __m256i weights = ColumnWeights(x0, x1, columns, 0, take);
        const int32_t last = r1 - r0;
        const uint32_t wy0 = last == 0 ? uint32_t(y1 - y0) : 256u - uint32_t(y0 & 255);
        const uint32_t wy1 = last == 1 ? uint32_t(y1 & 255) : last == 2 ? 256u : 0u;
        const uint32_t wy2 = last == 2 ? uint32_t(y1 & 255) : 0u;
        AddBoxRowLanes(SourceRow(r0) + c0, weights, wy0, take, box);
        AddBoxRowLanes(SourceRow(r0 + std::min(last, 1)) + c0, weights, wy1, take, box);
        AddBoxRowLanes(SourceRow(r1) + c0, weights, wy2, take, box);
    } else if (fGatherRows && columns >= 3 && r1 - r0 >= 2) {
        // The rim (first and last rows, first and last columns) pixel by
        // pixel; the whole pixels inside it, when all are opaque, add 65536
        // to each weight and 257 x their channel: their channels are only
        // summed.
        for (int32_t g = 0; g < columns; g += 8) {
            const __m256i take = _mm256_cmpgt_epi32(_mm256_set1_epi32(columns - g), lane);
            const __m256i weights = ColumnWeights(x0, x1, columns, g, take);
            AddBoxRowLanes(SourceRow(r0) + c0 + g, weights, SpanWeight(r0, r0, r1, y0, y1), take, box);
            AddBoxRowLanes(SourceRow(r1) + c0 + g, weights, SpanWeight(r1, r0, r1, y0, y1), take, box);
        }
        const int32_t inner = columns - 2, ir0 = r0 + 1, ir1 = r1 - 1;
        const __m256i leftWeight = _mm256_set1_epi32(int32_t(256u * SpanWeight(c0, c0, c1, x0, x1)));
        const __m256i rightWeight = _mm256_set1_epi32(int32_t(256u * SpanWeight(c1, c0, c1, x0, x1)));
        // The edge columns of the inner rows (at most kSmallBoxCells - 2)
        // copied out one pixel a row, then added eight rows at a time.
        alignas(32) uint32_t lefts[kSmallBoxCells], rights[kSmallBoxCells];
        for (int32_t r = ir0; r <= ir1; ++r) {
            const Pixel* row = SourceRow(r);
            std::memcpy(lefts + (r - ir0), row + c0, sizeof(uint32_t));
            std::memcpy(rights + (r - ir0), row + c1, sizeof(uint32_t));
        }
        for (int32_t r = ir0; r <= ir1; r += 8) {
            const __m256i take = _mm256_cmpgt_epi32(_mm256_set1_epi32(ir1 - r + 1), lane);
            const auto* left = reinterpret_cast<const int*>(lefts + (r - ir0));
            const auto* right = reinterpret_cast<const int*>(rights + (r - ir0));
            AddBoxTermsLanes(_mm256_maskload_epi32(left, take), _mm256_and_si256(leftWeight, take), box);
            AddBoxTermsLanes(_mm256_maskload_epi32(right, take), _mm256_and_si256(rightWeight, take), box);
        }
        // At most 15 columns in two groups; 16-bit lanes hold 15 rows of
        // 255.
        const __m256i take0 = _mm256_cmpgt_epi32(_mm256_set1_epi32(inner), lane);
        const __m256i take1 = _mm256_cmpgt_epi32(_mm256_set1_epi32(inner - 8), lane);
        const __m256i pairs = _mm256_set1_epi32(0x00FF00FF);
        __m256i br = _mm256_setzero_si256(), ga = _mm256_setzero_si256();
        __m256i alphas = _mm256_set1_epi32(-1);
        for (int32_t r = ir0; r <= ir1; ++r) {
            const auto* row = reinterpret_cast<const int*>(SourceRow(r) + c0 + 1);
            const __m256i p0 = _mm256_maskload_epi32(row, take0), p1 = _mm256_maskload_epi32(row + 8, take1);
            alphas = _mm256_and_si256(alphas, _mm256_or_si256(p0, _mm256_andnot_si256(take0, alphas)));
            alphas = _mm256_and_si256(alphas, _mm256_or_si256(p1, _mm256_andnot_si256(take1, alphas)));
            br = _mm256_add_epi16(br, _mm256_add_epi16(_mm256_and_si256(p0, pairs), _mm256_and_si256(p1, pairs)));
            ga = _mm256_add_epi16(ga, _mm256_add_epi16(_mm256_and_si256(_mm256_srli_epi32(p0, 8), pairs),
                                                       _mm256_and_si256(_mm256_srli_epi32(p1, 8), pairs)));
        }
        const __m256i alphaBits = _mm256_set1_epi32(int32_t(0xFF000000u));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(alphas, alphaBits), alphaBits)) == -1) {
            const __m256i low = _mm256_set1_epi32(0xFFFF), k257 = _mm256_set1_epi32(257);
            const __m256i first = _mm256_setr_epi32(-1, 0, 0, 0, 0, 0, 0, 0);
            const uint32_t whole = uint32_t(inner) * uint32_t(ir1 - ir0 + 1) * 65536u;
            const __m256i count = _mm256_and_si256(_mm256_set1_epi32(int32_t(whole)), first);
            box.coverage = _mm256_add_epi32(box.coverage, count);
            box.weightedAlpha = _mm256_add_epi32(box.weightedAlpha, count);
            box.alphaWeight = _mm256_add_epi32(box.alphaWeight, count);
            box.blue = _mm256_add_epi32(box.blue, _mm256_mullo_epi32(_mm256_and_si256(br, low), k257));
            box.red = _mm256_add_epi32(box.red, _mm256_mullo_epi32(_mm256_srli_epi32(br, 16), k257));
            box.green = _mm256_add_epi32(box.green, _mm256_mullo_epi32(_mm256_and_si256(ga, low), k257));
        } else {
            for (int32_t g = 0; g < inner; g += 8) {
                const __m256i take = _mm256_cmpgt_epi32(_mm256_set1_epi32(inner - g), lane);
                const __m256i weights = _mm256_and_si256(_mm256_set1_epi32(256), take);
                for (int32_t r = ir0; r <= ir1; ++r)
                    AddBoxRowLanes(SourceRow(r) + c0 + 1 + g, weights, 256u, take, box);
            }
        }
    } else {
        for (int32_t g = 0; g < columns; g += 8) {
            const __m256i take = _mm256_cmpgt_epi32(_mm256_set1_epi32(columns - g), lane);
            const __m256i weights = ColumnWeights(x0, x1, columns, g, take);
            for (int32_t r = r0; r <= r1; ++r)
                AddBoxRowLanes(SourceRow(r) + c0 + g, weights, SpanWeight(r, r0, r1, y0, y1), take, box);
        }
    }
    const __m256i coverage = box.coverage, weightedAlpha = box.weightedAlpha, alphaWeight = box.alphaWeight,
                  blue = box.blue, green = box.green, red = box.red;
    // [blue, green, red, weighted alpha] and [coverage, alpha weight, ...].
    const __m256i bgra = _mm256_hadd_epi32(_mm256_hadd_epi32(blue, green), _mm256_hadd_epi32(red, weightedAlpha));
    const __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(bgra), _mm256_extracti128_si256(bgra, 1));
    const __m256i cw = _mm256_hadd_epi32(_mm256_hadd_epi32(coverage, alphaWeight), _mm256_setzero_si256());
    const __m128i weightsSum = _mm_add_epi32(_mm256_castsi256_si128(cw), _mm256_extracti128_si256(cw, 1));
    const uint32_t cov = uint32_t(_mm_cvtsi128_si32(weightsSum));
    const uint32_t weight = uint32_t(_mm_extract_epi32(weightsSum, 1));
    if (weight == 0 || cov == 0) {
        out = Pixel{0, 0, 0, 0};
        return;
    }
    if (cov >= (1u << 24)) {
        ColorAccumulator acc;
        acc.blue = uint32_t(_mm_cvtsi128_si32(sums));
        acc.green = uint32_t(_mm_extract_epi32(sums, 1));
        acc.red = uint32_t(_mm_extract_epi32(sums, 2));
        acc.weightedAlpha = uint32_t(_mm_extract_epi32(sums, 3));
        acc.coverage = cov;
        acc.alphaWeight = weight;
        acc.GetAverage(out);
        return;
    }
    // Below 2^24 of coverage every sum is below 2^31: exact as signed lanes.
    const __m256d numerator =
        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(sums), _mm256_set1_pd(255.0)),
                      _mm256_setr_pd(double(weight - 1), double(weight - 1), double(weight - 1), double(cov / 2)));
    const __m256d denominator = _mm256_setr_pd(double(weight), double(weight), double(weight), double(cov));
    const __m256d quotient = _mm256_min_pd(_mm256_div_pd(numerator, denominator), _mm256_set1_pd(255.0));
    const __m128i channels = _mm256_cvttpd_epi32(quotient);
    const uint32_t packed = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(channels, channels), channels)));
    std::memcpy(&out, &packed, sizeof(packed));
}
#endif


void AreaResample::AddInsideBox(int32_t x0, int32_t x1, int32_t y0, int32_t y1, ColorAccumulator& acc) const {
    const int32_t r0 = y0 >> 8, r1 = y1 >> 8;
    const int32_t c0 = x0 >> 8, c1 = x1 >> 8;
    if (fSmallBoxWalk && c1 - c0 < kSmallBoxCells && r1 - r0 < kSmallBoxCells && (!HasBoxSums() || c1 - c0 < 4)) {
        AddSmallBox(x0, x1, y0, y1, acc);
        return;
    }
    const auto weight = SpanWeight;
    // The block of whole pixels (whole rows by whole columns) from the sums;
    // the rim pixels one by one below.
    int32_t fullTop = 1, fullBottom = 0, fullLeft = 1, fullRight = 0;
    if (HasBoxSums() && r1 > r0 && c1 > c0) {
        fullTop = (y0 & 255) == 0 ? r0 : r0 + 1;
        fullBottom = r1 - 1;
        fullLeft = (x0 & 255) == 0 ? c0 : c0 + 1;
        fullRight = c1 - 1;
        if (fullTop <= fullBottom && fullLeft <= fullRight) AddSummedRect(fullTop, fullBottom, fullLeft, fullRight, acc);
        else fullTop = 1, fullBottom = 0;
    }
    for (int32_t r = r0; r <= r1; ++r) {
        const uint32_t wy = weight(r, r0, r1, y0, y1);
        if (wy == 0) continue;
        const Pixel* row = SourceRow(r);
        const bool summed = r >= fullTop && r <= fullBottom;
        for (int32_t c = c0; c <= c1; ++c) {
            if (summed && c == fullLeft) {
                c = fullRight;
                continue;
            }
            const uint32_t wx = weight(c, c0, c1, x0, x1);
            if (wx == 0) continue;
            if (wx == 256 && wy == 256)
                acc.AddPixel(row[c]);
            else
                acc.AddPixelWeighted(row[c], wx * wy);
        }
    }
}

namespace {

// A box's corners in 1/256 pixel, each radius capped at 8 (a negative one or
// one that is not a number counts as 0); the position must be representable.
struct BoxCorners {
    int32_t x0, x1, y0, y1;
};
// One side's ends v - r and v + r.
struct BoxEnds {
    int32_t from, to;
};
inline BoxEnds EndsOf(float v, float r) {
    r = r >= 0.0f ? std::min(r, 8.0f) : 0.0f;
    return {int32_t((v - r) * 256.0f), int32_t((v + r) * 256.0f)};
}
inline BoxCorners CornersOf(float x, float y, float rx, float ry) {
    const BoxEnds across = EndsOf(x, rx), down = EndsOf(y, ry);
    return {across.from, across.to, down.from, down.to};
}

}  // namespace

bool AreaResample::BoxOutside(float x, float y, float rx, float ry) const {
    if (!Representable(x, y)) return true;
    const BoxCorners b = CornersOf(x, y, rx, ry);
    return b.x1 < fMinX || b.x0 >= fMaxX || b.y1 < fMinY || b.y0 >= fMaxY;
}

bool AreaResample::BoxRowOutside(float y, float ry) const {
    if (!(std::fabs(y) < kFarAway)) return true;
    const BoxEnds down = EndsOf(y, ry);
    return down.to < fMinY || down.from >= fMaxY;
}

bool AreaResample::BoxLeftOf(float x, float rx) const {
    if (!(x > -kFarAway)) return true;
    return x < kFarAway && EndsOf(x, rx).to < fMinX;
}

bool AreaResample::BoxRightOf(float x, float rx) const {
    if (!(x < kFarAway)) return x >= kFarAway;
    return x > -kFarAway && EndsOf(x, rx).from >= fMaxX;
}

void AreaResample::SampleBox(float x, float y, float rx, float ry, Pixel& out) const {
    out = kClear;
    if (!Representable(x, y)) return;
    const BoxCorners corners = CornersOf(x, y, rx, ry);
    int32_t x0 = corners.x0, x1 = corners.x1, y0 = corners.y0, y1 = corners.y1;
    if (fMode == kAreaAlphaAware && IsClearBox(x0, x1, y0, y1)) return;
    const int32_t kind = ClassifyBox(x0, x1, y0, y1);
    if (kind == kBoxOutside) return;
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
    if (fLanes && kind == kBoxInside && fSmallBoxWalk && !HasBoxSums() && (x1 >> 8) - (x0 >> 8) < kSmallBoxCells &&
        (y1 >> 8) - (y0 >> 8) < kSmallBoxCells) {
        SmallBoxLanes(x0, x1, y0, y1, out);
        return;
    }
#endif
    ColorAccumulator acc;
    if (kind == kBoxInside)
        AddInsideBox(x0, x1, y0, y1, acc);
    else
        AddClippedBox(x0, x1 - x0, y0, y1 - y0, acc);
    acc.GetAverage(out);
}


#undef KIV_UNROLL_4

KIV_END_DEPTH
