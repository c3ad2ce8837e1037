#include "effects/time/WideTime.h"
#include "platform/KernelPath.h"

#if defined(__SSE4_1__) || KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

#include <algorithm>
#include <stdexcept>
#include <cmath>
#include <cstring>
#include <new>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/stylize/StylizeSupport.h"
#include "helpers/ParticleGeometry.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace WideTimeFilterNS {

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Slider(kForwardStepsId, "Forward Steps", {0, 127}, {0, 16}, 1.0f, 0),
    kivparams::Slider(kBackwardStepsId, "Backward Steps", {0, 126}, {0, 16}, 1.0f, 0),
    kivparams::Popup(kFrameRateId, "Frame Rate", "25|29.97|30|(-|Other", 2),
};

const int32_t kCompactView[] = {kForwardStepsId, kBackwardStepsId, kFrameRateId, -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.chooserOptions = 0;
    t.outFlags = 0x80002;
    t.clearsOutput = false;
    t.geometrics = false;
    t.premultipliedMix = true;
    return t;
}

// Channel values on the 0..255 scale the sums keep at either depth.
constexpr float kToByte = 255.0f / float(kWhite);
constexpr float kFromByte = float(kWhite) / 255.0f;

inline int32_t Level(float v) {
    const int32_t i = int32_t(v + 0.5f);
    return i < 0 ? 0 : i > 255 ? 255 : i;
}

inline Channel ToChannel(float byteValue) {
    if constexpr (kIs16Bit) return Channel(std::clamp(int32_t(byteValue * kFromByte + 0.5f), 0, int32_t(kWhite)));
    else return Channel(Level(byteValue));
}

}  // namespace

std::vector<float> TentWeights(int32_t count) {
    std::vector<double> tent(size_t(std::max(count, 0)));
    float total = 0.0f;
    for (int32_t i = 1; i <= count; ++i) {
        const double u = 2.0 * i / (count + 1);
        tent[size_t(i - 1)] = u <= 1.0 ? u : 2.0 - u;
        total += float(tent[size_t(i - 1)] * 0.00784313725490196 * 255.0);
    }
    const float scale = float(count) / total;
    std::vector<float> weights;
    for (double t : tent) weights.push_back(float(t) * scale * 0.007843138f);
    return weights;
}

TimeBlurRenderer::TimeBlurRenderer(Host* host, XGWorld* source, XGWorld* destination, TimeBlurParams& params)
    : BaseKIVRenderer(host, nullptr, source, destination, false), fParams(params) {}

void TimeBlurRenderer::Run() {
    if (fParams.phase == 3 && (fParams.frames.size() > size_t(kOnePassFrames) ||
                               fParams.weights.size() < fParams.frames.size()))
        throw std::length_error("Wide Time: one pass takes at most 16 frames, each with its weight");
    if (fDestWidth <= 0 || fDestHeight <= 0) return;
    fPlainWeights = true;
    if (fParams.phase == 3)
        for (size_t j = 0; j < fParams.frames.size(); ++j)
            if (!(std::isfinite(fParams.weights[j]) && fParams.weights[j] >= 0.0f)) fPlainWeights = false;
    // The rows' pixels do not depend on the bands.
    KIVRenderProcess process(fHost, this, false, RenderBandsForEveryThread());
    process.Run();
}

namespace {

// The result pixel of the four sums (blue, green, red weighted by alpha, and
// alpha) of `count` frames.
inline Pixel AveragedPixel(const float* sum, float invCount) {
    const float a = sum[3];
    if (!(a > 0.0f)) return Pixel{0, 0, 0, 0};
    const float k = 255.0f / a;
    return Pixel{ToChannel(k * sum[0]), ToChannel(k * sum[1]), ToChannel(k * sum[2]), ToChannel(a * invCount)};
}

// Adds one frame's pixel to the sums: the first frame sets them.
inline void AddPixel(float* sum, const Pixel& p, float weight, bool first) {
    const float d = float(p.a) * kToByte * weight;
    if (first) {
        if (d > 0.0f) {
            sum[0] = float(p.b) * kToByte * d;
            sum[1] = float(p.g) * kToByte * d;
            sum[2] = float(p.r) * kToByte * d;
            sum[3] = d * 255.0f;
        } else {
            sum[0] = sum[1] = sum[2] = sum[3] = 0.0f;
        }
    } else if (p.a != 0) {
        sum[0] += float(p.b) * kToByte * d;
        sum[1] += float(p.g) * kToByte * d;
        sum[2] += float(p.r) * kToByte * d;
        sum[3] += d * 255.0f;
    }
}

// A row of one frame added into its row of sums (AddPixel for each pixel).
// With SSE4.1 the four sums of a pixel are one vector: blue, green and red
// times kToByte, alpha's lane set to 255, all times d: the same products in
// the same order (no fused multiply-add in this build), so the same sums.
void AddRow(float* sums, const Pixel* in, int32_t width, float weight, bool first) {
#if defined(__SSE4_1__)
    const __m128 toByte = _mm_set1_ps(kToByte);
    const __m128 full = _mm_set1_ps(255.0f);
    for (int32_t x = 0; x < width; ++x, sums += 4) {
        const Pixel p = in[x];
        const float d = float(p.a) * kToByte * weight;
        __m128i wide;
        if constexpr (kIs16Bit) {
            uint64_t bits;
            std::memcpy(&bits, &p, sizeof bits);
            wide = _mm_cvtepu16_epi32(_mm_cvtsi64_si128(int64_t(bits)));
        } else {
            uint32_t bits;
            std::memcpy(&bits, &p, sizeof bits);
            wide = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int32_t(bits)));
        }
        const __m128 scaled = _mm_blend_ps(_mm_mul_ps(_mm_cvtepi32_ps(wide), toByte), full, 8);
        const __m128 v = _mm_mul_ps(scaled, _mm_set1_ps(d));
        if (first) {
            _mm_storeu_ps(sums, d > 0.0f ? v : _mm_setzero_ps());
        } else if (p.a != 0) {
            _mm_storeu_ps(sums, _mm_add_ps(_mm_loadu_ps(sums), v));
        }
    }
#else
    for (int32_t x = 0; x < width; ++x, sums += 4) AddPixel(sums, in[x], weight, first);
#endif
}

// The result row of a row of sums (AveragedPixel for each pixel).  With
// SSE4.1 a pixel is one vector: the three colour sums times 255 / alpha and
// the alpha sum times 1 / count, then each to its channel as ToChannel does
// (times the level scale at 16 bits, plus 0.5, truncated, clamped).
void AverageRow(const float* sums, Pixel* out, int32_t width, float invCount) {
#if defined(__SSE4_1__)
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi32(kIs16Bit ? int32_t(kWhite) : 255);
    for (int32_t x = 0; x < width; ++x, sums += 4) {
        const float a = sums[3];
        if (!(a > 0.0f)) {
            out[x] = Pixel{0, 0, 0, 0};
            continue;
        }
        const float k = 255.0f / a;
        __m128 v = _mm_mul_ps(_mm_loadu_ps(sums), _mm_setr_ps(k, k, k, invCount));
        if constexpr (kIs16Bit) v = _mm_mul_ps(v, _mm_set1_ps(kFromByte));
        const __m128i levels = _mm_min_epi32(_mm_max_epi32(_mm_cvttps_epi32(_mm_add_ps(v, half)), zero), top);
        if constexpr (kIs16Bit) {
            const uint64_t bits = uint64_t(_mm_cvtsi128_si64(_mm_packus_epi32(levels, levels)));
            std::memcpy(&out[x], &bits, sizeof bits);
        } else {
            const __m128i words = _mm_packus_epi32(levels, levels);
            const uint32_t bits = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
            std::memcpy(&out[x], &bits, sizeof bits);
        }
    }
#else
    for (int32_t x = 0; x < width; ++x, sums += 4) out[x] = AveragedPixel(sums, invCount);
#endif
}

#if KIV_HAVE_AVX2_PATH
// The one pass over eight pixels at a time with AVX2, the sums held in
// registers, one register a channel: frame after frame as AddPixel adds them
// and then the result as AveragedPixel forms it.  Every lane computes the
// products of the scalar form in the same order (no fused multiply-add), and
// the branches become lane masks: the same sums, so the same pixels.

// Eight pixels as four channel registers.  At 16 bits the pixels come in the
// order 0 1 4 5 2 3 6 7, which Store8 puts back.
KIV_TARGET_AVX2 inline void Load8(const Pixel* p, __m256 channel[4]) {
    if constexpr (kIs16Bit) {
        const __m256 first = _mm256_loadu_ps(reinterpret_cast<const float*>(p));
        const __m256 second = _mm256_loadu_ps(reinterpret_cast<const float*>(p + 4));
        const __m256i low = _mm256_castps_si256(_mm256_shuffle_ps(first, second, 0x88));   // blue, green
        const __m256i high = _mm256_castps_si256(_mm256_shuffle_ps(first, second, 0xDD));  // red, alpha
        const __m256i mask = _mm256_set1_epi32(0xFFFF);
        channel[0] = _mm256_cvtepi32_ps(_mm256_and_si256(low, mask));
        channel[1] = _mm256_cvtepi32_ps(_mm256_srli_epi32(low, 16));
        channel[2] = _mm256_cvtepi32_ps(_mm256_and_si256(high, mask));
        channel[3] = _mm256_cvtepi32_ps(_mm256_srli_epi32(high, 16));
    } else {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i mask = _mm256_set1_epi32(0xFF);
        channel[0] = _mm256_cvtepi32_ps(_mm256_and_si256(v, mask));
        channel[1] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), mask));
        channel[2] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16), mask));
        channel[3] = _mm256_cvtepi32_ps(_mm256_srli_epi32(v, 24));
    }
}

// Four channel registers of levels (0..white) as eight pixels.
KIV_TARGET_AVX2 inline void Store8(Pixel* p, const __m256i level[4]) {
    if constexpr (kIs16Bit) {
        const __m256i low = _mm256_or_si256(level[0], _mm256_slli_epi32(level[1], 16));
        const __m256i high = _mm256_or_si256(level[2], _mm256_slli_epi32(level[3], 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_unpacklo_epi32(low, high));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 4), _mm256_unpackhi_epi32(low, high));
    } else {
        const __m256i v = _mm256_or_si256(_mm256_or_si256(level[0], _mm256_slli_epi32(level[1], 8)),
                                          _mm256_or_si256(_mm256_slli_epi32(level[2], 16), _mm256_slli_epi32(level[3], 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
}

// From pixel x on; returns the end of the pixels it wrote (x plus a
// multiple of eight, at most width).
// Masked false, only for weights that are all finite and not negative: the
// lane masks are left out, which changes no bit.  Then d is +0 exactly where
// alpha is 0, so each product with it is +0; the first frame's sums are
// those products either way, and a later frame adds +0 to sums that are
// never -0 (every term is +0 or more).  A result whose alpha sum is 0 has
// colour sums 0 as well: 255 / 0 times 0 is NaN, which converts to the
// lowest integer and clamps to 0, and the alpha to 0.5 truncated, 0, as the
// masked form gives.
template <bool Masked>
KIV_TARGET_AVX2 int32_t OnePassAVX2(const Pixel* const* rows, const float* weights, int32_t frames, Pixel* out,
                                    int32_t x, int32_t width, float invCount) {
    const __m256 toByte = _mm256_set1_ps(kToByte), full = _mm256_set1_ps(255.0f), zero = _mm256_setzero_ps();
    const __m256 half = _mm256_set1_ps(0.5f), fromByte = _mm256_set1_ps(kFromByte), inverse = _mm256_set1_ps(invCount);
    const __m256i top = _mm256_set1_epi32(kIs16Bit ? int32_t(kWhite) : 255), none = _mm256_setzero_si256();
    for (; x + 8 <= width; x += 8) {
        __m256 sum[4] = {zero, zero, zero, zero};
        for (int32_t j = 0; j < frames; ++j) {
            __m256 c[4];
            Load8(rows[j] + x, c);
            const __m256 d = _mm256_mul_ps(_mm256_mul_ps(c[3], toByte), _mm256_set1_ps(weights[j]));
            __m256 v[4];
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k) v[k] = _mm256_mul_ps(_mm256_mul_ps(c[k], toByte), d);
            v[3] = _mm256_mul_ps(d, full);
            if (!Masked) {
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) sum[k] = j == 0 ? v[k] : _mm256_add_ps(sum[k], v[k]);
            } else if (j == 0) {
                const __m256 set = _mm256_cmp_ps(d, zero, _CMP_GT_OQ);
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) sum[k] = _mm256_and_ps(v[k], set);
            } else {
                const __m256 adds = _mm256_cmp_ps(c[3], zero, _CMP_NEQ_UQ);
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) sum[k] = _mm256_blendv_ps(sum[k], _mm256_add_ps(sum[k], v[k]), adds);
            }
        }
        const __m256 seen = _mm256_cmp_ps(sum[3], zero, _CMP_GT_OQ);
        const __m256 scale = _mm256_div_ps(full, sum[3]);
        __m256i level[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            __m256 v = k < 3 ? _mm256_mul_ps(scale, sum[k]) : _mm256_mul_ps(sum[3], inverse);
            if constexpr (kIs16Bit) v = _mm256_mul_ps(v, fromByte);
            const __m256i l = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(_mm256_add_ps(v, half)), none), top);
            level[k] = Masked ? _mm256_and_si256(l, _mm256_castps_si256(seen)) : l;
        }
        Store8(out + x, level);
    }
    _mm256_zeroupper();
    return x;
}

// GCC 12's AVX-512 headers start the lanes an instruction leaves alone as
// uninitialized on purpose (_mm512_undefined_epi32), which its
// uninitialized-use analysis reports once these forms are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Sixteen pixels as four channel registers, and back: Load8 and Store8 in
// each 128-bit lane (the same pixel order at 16 bits).
KIV_TARGET_AVX512F inline void Load16(const Pixel* p, __m512 channel[4]) {
    if constexpr (kIs16Bit) {
        const __m512 first = _mm512_loadu_ps(reinterpret_cast<const float*>(p));
        const __m512 second = _mm512_loadu_ps(reinterpret_cast<const float*>(p + 8));
        const __m512i low = _mm512_castps_si512(_mm512_shuffle_ps(first, second, 0x88));   // blue, green
        const __m512i high = _mm512_castps_si512(_mm512_shuffle_ps(first, second, 0xDD));  // red, alpha
        const __m512i mask = _mm512_set1_epi32(0xFFFF);
        channel[0] = _mm512_cvtepi32_ps(_mm512_and_si512(low, mask));
        channel[1] = _mm512_cvtepi32_ps(_mm512_srli_epi32(low, 16));
        channel[2] = _mm512_cvtepi32_ps(_mm512_and_si512(high, mask));
        channel[3] = _mm512_cvtepi32_ps(_mm512_srli_epi32(high, 16));
    } else {
        const __m512i v = _mm512_loadu_si512(p);
        const __m512i mask = _mm512_set1_epi32(0xFF);
        channel[0] = _mm512_cvtepi32_ps(_mm512_and_si512(v, mask));
        channel[1] = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(v, 8), mask));
        channel[2] = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(v, 16), mask));
        channel[3] = _mm512_cvtepi32_ps(_mm512_srli_epi32(v, 24));
    }
}

KIV_TARGET_AVX512F inline void Store16(Pixel* p, const __m512i level[4]) {
    if constexpr (kIs16Bit) {
        const __m512i low = _mm512_or_si512(level[0], _mm512_slli_epi32(level[1], 16));
        const __m512i high = _mm512_or_si512(level[2], _mm512_slli_epi32(level[3], 16));
        _mm512_storeu_si512(p, _mm512_unpacklo_epi32(low, high));
        _mm512_storeu_si512(p + 8, _mm512_unpackhi_epi32(low, high));
    } else {
        const __m512i v = _mm512_or_si512(_mm512_or_si512(level[0], _mm512_slli_epi32(level[1], 8)),
                                          _mm512_or_si512(_mm512_slli_epi32(level[2], 16), _mm512_slli_epi32(level[3], 24)));
        _mm512_storeu_si512(p, v);
    }
}

// OnePassAVX2 sixteen pixels at a time, its lane masks as mask registers;
// returns how many pixels it wrote (a multiple of sixteen, at most width).
template <bool Masked>
KIV_TARGET_AVX512F int32_t OnePassAVX512(const Pixel* const* rows, const float* weights, int32_t frames, Pixel* out,
                                         int32_t width, float invCount) {
    const __m512 toByte = _mm512_set1_ps(kToByte), full = _mm512_set1_ps(255.0f), zero = _mm512_setzero_ps();
    const __m512 half = _mm512_set1_ps(0.5f), fromByte = _mm512_set1_ps(kFromByte), inverse = _mm512_set1_ps(invCount);
    const __m512i top = _mm512_set1_epi32(kIs16Bit ? int32_t(kWhite) : 255), none = _mm512_setzero_si512();
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m512 sum[4] = {zero, zero, zero, zero};
        for (int32_t j = 0; j < frames; ++j) {
            __m512 c[4];
            Load16(rows[j] + x, c);
            const __m512 d = _mm512_mul_ps(_mm512_mul_ps(c[3], toByte), _mm512_set1_ps(weights[j]));
            __m512 v[4];
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k) v[k] = _mm512_mul_ps(_mm512_mul_ps(c[k], toByte), d);
            v[3] = _mm512_mul_ps(d, full);
            if (!Masked) {
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) sum[k] = j == 0 ? v[k] : _mm512_add_ps(sum[k], v[k]);
            } else if (j == 0) {
                const __mmask16 set = _mm512_cmp_ps_mask(d, zero, _CMP_GT_OQ);
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) sum[k] = _mm512_maskz_mov_ps(set, v[k]);
            } else {
                const __mmask16 adds = _mm512_cmp_ps_mask(c[3], zero, _CMP_NEQ_UQ);
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) sum[k] = _mm512_mask_add_ps(sum[k], adds, sum[k], v[k]);
            }
        }
        const __mmask16 seen = _mm512_cmp_ps_mask(sum[3], zero, _CMP_GT_OQ);
        const __m512 scale = _mm512_div_ps(full, sum[3]);
        __m512i level[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            __m512 v = k < 3 ? _mm512_mul_ps(scale, sum[k]) : _mm512_mul_ps(sum[3], inverse);
            if constexpr (kIs16Bit) v = _mm512_mul_ps(v, fromByte);
            const __m512i l = _mm512_min_epi32(_mm512_max_epi32(_mm512_cvttps_epi32(_mm512_add_ps(v, half)), none), top);
            level[k] = Masked ? _mm512_maskz_mov_epi32(seen, l) : l;
        }
        Store16(out + x, level);
    }
    return x;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

void TimeBlurRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    const float invCount = 1.0f / float(fParams.count);
    if (fParams.phase == 3) {
        // Every frame's row added into sums of this row alone (kept by the
        // band's thread, so they stay in cache), then the result; a frame
        // narrower than the output adds nothing past its width, as a pass of
        // its own would.
        // The pixels that every frame covers go through the register form
        // where the processor has one; the rest through a row of sums.
        Pixel* out = fDestination->GetRow(line).row;
        const Pixel* rows[kOnePassFrames];
        int32_t covered = fDestWidth;
        const int32_t frames = int32_t(fParams.frames.size());
        for (int32_t j = 0; j < frames; ++j) {
            rows[j] = fParams.frames[size_t(j)]->GetRow(line).row;
            covered = std::min(covered, fParams.frames[size_t(j)]->GetWidth());
        }
        int32_t done = 0;
#if KIV_HAVE_AVX2_PATH
        const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
        const float* const w = fParams.weights.data();
        if (frames > 0 && path >= kivsimd::KernelPath::kAVX512)
            done = fPlainWeights ? OnePassAVX512<false>(rows, w, frames, out, covered, invCount)
                                 : OnePassAVX512<true>(rows, w, frames, out, covered, invCount);
        if (frames > 0 && kivsimd::UsesAVX2(path))
            done = fPlainWeights ? OnePassAVX2<false>(rows, w, frames, out, done, covered, invCount)
                                 : OnePassAVX2<true>(rows, w, frames, out, done, covered, invCount);
#endif
        if (done == fDestWidth) return;
        const int32_t rest = fDestWidth - done;
        thread_local std::vector<float> rowSums;
        if (rowSums.size() < size_t(rest) * 4) rowSums.resize(size_t(rest) * 4);
        float* sums = rowSums.data();
        std::fill(sums, sums + size_t(rest) * 4, 0.0f);
        for (int32_t j = 0; j < frames; ++j) {
            const int32_t width = std::min(fDestWidth, fParams.frames[size_t(j)]->GetWidth()) - done;
            if (width > 0) AddRow(sums, rows[j] + done, width, fParams.weights[size_t(j)], j == 0);
        }
        AverageRow(sums, out + done, rest, invCount);
        return;
    }
    float* sum = fParams.sums.data() + size_t(line) * size_t(fDestWidth) * 4;
    if (fParams.phase == 2) {
        Pixel* out = fDestination->GetRow(line).row;
        for (int32_t x = 0; x < fDestWidth; ++x, sum += 4) out[x] = AveragedPixel(sum, invCount);
        return;
    }
    const Pixel* in = fSource->GetRow(line).row;
    const float weight = fParams.weight;
    const int32_t width = std::min(fDestWidth, fSourceWidth);
    for (int32_t x = 0; x < width; ++x, sum += 4) AddPixel(sum, in[x], weight, fParams.phase == 0);
}

WideTimeFilter::WideTimeFilter() : KIVStylizeFilter(CatalogueRowOf(kWideTimeFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& WideTimeFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kWideTimeFilterId).effectName, false)
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(kivrows::ChooserRows::kPlain)
            .Describe(kMotionBlurModeId, ChoiceDescription(kSwitchedOff, kKindPopup))
            .Build();
    return kTable;
}

const int32_t* WideTimeFilter::GetCompactViewParamIds() { return kCompactView; }

void WideTimeFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kForwardStepsId, 0xFFE62020u, 15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kBackwardStepsId, 0xFF2020E6u, -15.0f, -1, kFrameCentre);
}

int32_t WideTimeFilter::CheckOutFrame(std::unique_ptr<LayerCheckout>& holder, int32_t time, const XGWorld& like,
                                      XGWorld*& world) {
    world = nullptr;
    // A host that checks no layers out has only the frame it gave: every
    // time is that frame, as for a still.
    const HostServiceTable* services = GetHostServices();
    const InData* in = GetInData();
    const bool canCheckOut = (services && services->checkoutParam) || (in && in->utils && in->utils->checkoutParam);
    if (!canCheckOut || HostIndexOfChecked(0) == -1) {
        world = fCurrentFrame;
        return world ? 0 : 4;
    }
    const int32_t step = GetTimeStep(true);
    holder = std::make_unique<LayerCheckout>(this, 0, like.GetHeight(), like.GetWidth(), step != 0 ? time / step : time,
                                             false, false, kLayerTimePlain);
    if (ShellStatus() != 0) return ShellStatus();
    // Nothing checked out: the out-of-memory code.
    if (!holder->IsCheckedOut() || !holder->GetWorld().HasPixels()) return 4;
    if (holder->GetWorld().GetWidth() != like.GetWidth() || holder->GetWorld().GetHeight() != like.GetHeight())
        return 512;
    world = &holder->GetWorld();
    return 0;
}

int32_t WideTimeFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    if (RunPixelChooser(source, output)) return ShellStatus();
    if (HostWantsStop()) return kShellErrCancelled;
    const InData* in = GetInData();
    if (!in) return kShellErrInternal;
    fCurrentFrame = source;
    int32_t backward = int32_t(GetFloat(kBackwardStepsId) + 0.5f);
    const int32_t forward = int32_t(GetFloat(kForwardStepsId) + 0.5f);
    const int32_t rate = GetPopup(kFrameRateId);
    const int32_t mode = GetKeyFrame() ? GetKeyFrame()->GetInt(kMotionBlurModeId) : kSwitchedOff;
    ShutterInput shutterIn;
    shutterIn.currentTime = in->currentTime;
    shutterIn.timeStep = in->timeStep;
    shutterIn.timeScale = in->timeScale;
    ShutterTiming timing;
    ComputeShutterTiming(timing, shutterIn, GetLocalTimeStep(true));

    int32_t count = forward + backward + 1;
    double step = double(timing.duration);
    if (rate >= 0 && rate <= 2) {
        double fps = rate == 0 ? 25.0 : rate == 1 ? 29.97 : 30.0;
        if (timing.duration > 0 && double(timing.timeScale) / double(timing.duration) > 1.9 * fps) {
            count *= 2;
            backward *= 2;
            fps *= 2.0;
        }
        step = double(timing.timeScale) / fps;
    }
    if (mode == kCompensate && !(timing.shutter > 0.0)) {
        if (OutData* out = GetOutData()) {
            const size_t n = std::min<size_t>(std::strlen(kCompensateMessage), sizeof(out->returnMessage) - 1);
            out->returnMessage[0] = uint8_t(n);
            std::memcpy(out->returnMessage + 1, kCompensateMessage, n);
            out->outFlags |= kOutFlagDisplayMessage;
        }
        kivstylize::CopyPixels(*source, *output);
        return 0;
    }
    // (The span of each check-out, step / shutter or step, is not passed on:
    // the host's check-out takes a frame at one instant.)

    if (count <= 1 || step < 1.0) {
        std::unique_ptr<LayerCheckout> checkout;
        XGWorld* world = nullptr;
        if (const int32_t status = CheckOutFrame(checkout, in->currentTime, *output, world)) return status;
        kivstylize::CopyPixels(*world, *output);
        return 0;
    }

    const std::vector<float> weights = TentWeights(count);
    TimeBlurParams params;
    params.count = count;
    AEHost* host = GetCurrentHost();
    const auto timeOf = [&](int32_t j) {
        return std::max(0, int32_t(std::trunc(double(j - backward) * step + double(in->currentTime))));
    };
    if (count <= kOnePassFrames) {
        // Few frames: all checked out, then averaged in one pass.
        std::vector<std::unique_ptr<LayerCheckout>> checkouts(static_cast<size_t>(count));
        for (int32_t j = 0; j < count; ++j) {
            XGWorld* world = nullptr;
            if (const int32_t status = CheckOutFrame(checkouts[size_t(j)], timeOf(j), *output, world)) return status;
            params.frames.push_back(world);
            if (host && host->ReportProgress(j, count, false)) return kShellErrCancelled;
        }
        params.weights = weights;
        params.phase = 3;
        TimeBlurRenderer(host, source, output, params).Run();
        checkouts.clear();
        if (!HostWantsStop()) MixWithOriginal(*source, *output);
        return ShellStatus();
    }
    try {
        params.sums.assign(size_t(output->GetWidth()) * size_t(output->GetHeight()) * 4, 0.0f);
    } catch (const std::bad_alloc&) {
        return 4;
    }
    for (int32_t j = 0; j < count; ++j) {
        params.weight = weights[size_t(j)];
        std::unique_ptr<LayerCheckout> checkout;
        XGWorld* world = nullptr;
        if (const int32_t status = CheckOutFrame(checkout, timeOf(j), *output, world)) return status;
        params.phase = j == 0 ? 0 : 1;
        TimeBlurRenderer(host, world, output, params).Run();
        checkout.reset();
        if (host && host->ReportProgress(j, count, false)) return kShellErrCancelled;
    }
    params.phase = 2;
    TimeBlurRenderer(host, source, output, params).Run();
    if (!HostWantsStop()) MixWithOriginal(*source, *output);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(WideTimeFilter, kWideTimeFilterId);

}  // namespace WideTimeFilterNS
KIV_END_DEPTH
