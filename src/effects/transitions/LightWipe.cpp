#include "effects/transitions/LightWipe.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/MultiProcessing/SharedPhase.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/PixelOps.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/distort/DistortFrame.h"
#include "effects/framework/RowRunner.h"
#include "effects/light/LightEffectSupport.h"
#include "helpers/BaseWipeFilter.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "platform/KernelPath.h"
#include "shell/AEHost.h"

#if KIV_HAVE_AVX2_PATH
KIV_BEGIN_AVX512_CODE
#include "effects/transitions/PatternWipeLanes512.h"
KIV_END_TARGET_CODE
// The sixteen-lane rows: the AVX-512 path's instruction sets and the byte
// and word operations (taken only where the processor has them).
#if defined(__clang__)
#define KIV_BEGIN_LIGHT_ROWS512_CODE \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,avx512f,avx512dq,avx512vl,avx512bw\"))), apply_to = function)")
#else
#define KIV_BEGIN_LIGHT_ROWS512_CODE \
    _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,avx512f,avx512dq,avx512vl,avx512bw\")")
#endif
#endif

KIV_BEGIN_DEPTH
namespace LightWipeFilterNS {

namespace {

const EffectParamTable& Table() {
    using namespace kivparams;
    using namespace kivtrans;
    static const EffectParamTable kTable = [] {
        Decls animation = AnimationRows(kLightWipeAnimationItems, true);
        animation.front() = Popup(kAnimationModeId, "Animation", kLightWipeAnimationItems, kAuto);
        const ParamDecl own[] = {
            kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
            Slider(kSizeId, "Size", {0, 10000}, {0, 300}, 35, 1),
            Popup(kShapeId, "Shape", "Doors|Radial|Rectangular", kRadial),
            kivdistort::Angle(kOrientationId, "Orientation", 0.0f),
            Slider(kIntensityId, "Intensity", {0, 4}, {0, 2}, 1, 3),
            Checkbox(kColorFromSourceId, "Color from Source", "", false),
            Colour(kColorId, "Color", 0xFFFFFFFFu),
            Checkbox(kReverseTransitionId, "Reverse Transition", "", false),
        };
        const Decls shadow = DropShadowRows();
        return kivrows::ParamTableBuilder(CatalogueRowOf(kLightWipeFilterId).effectName, false)
            .Add(animation.data(), animation.size())
            .Add(own)
            .Add(shadow.data(), shadow.size())
            .Tracker()
            .Build();
    }();
    return kTable;
}

// The 0..255 scale of the light arithmetic, and back.
inline float To255(Channel c) {
    if constexpr (kIs16Bit) return float(c) * (255.0f / float(kWhite));
    else return float(c);
}
inline Channel From255(int32_t v) {
    if constexpr (kIs16Bit) return Channel(std::clamp((v * int32_t(kWhite) + 127) / 255, 0, int32_t(kWhite)));
    else return Channel(std::clamp(v, 0, 255));
}
inline Channel FromFloat255(float v) {
    if constexpr (kIs16Bit) return Channel(std::clamp(int32_t(v * (float(kWhite) / 255.0f) + 0.5f), 0, int32_t(kWhite)));
    else return Channel(std::clamp(int32_t(v + 0.5f), 0, 255));
}

// The pixel nearest to (x, y): (floor(x + 0.5), floor(y + 0.5)); clear
// outside the picture or for a position that is not a number.
inline Pixel SampleNearest(const WorldSampler& s, float x, float y) {
    const float fx = std::floor(x + 0.5f), fy = std::floor(y + 0.5f);
    if (!(fx >= 0.0f && fy >= 0.0f && fx < float(s.GetWidth()) && fy < float(s.GetHeight()))) return Pixel{0, 0, 0, 0};
    return s.Row(int32_t(fy))[int32_t(fx)];
}

// The light's alpha A of strength `strength` as the rows find it: held to
// 1e6, 0 when not finite, then to 0..255.
inline int32_t LightAlpha(float strength) {
    strength = std::min(strength, 1.0e6f);
    return std::clamp(std::isfinite(strength) ? int32_t(strength) : 0, 0, 255);
}

// A of the steps at s, walked from `from` (the answer near an earlier s).
inline int32_t StepAlpha(const RadialLightSteps& steps, float s, int32_t from) {
    int32_t a = std::clamp(from, 0, steps.top);
    while (a < steps.top && s <= steps.below[size_t(a + 1)]) ++a;
    while (a > 0 && !(s <= steps.below[size_t(a)])) --a;
    return a;
}

// Whether the nearest samples of row y's pixels beyond a radial front's rim
// lie inside the picture's rows (height rows), as the rows find them: their
// front factors k lie between 0 and steps.factorAtRim, and the sample's row
// moves steadily with k.
inline bool SamplesInsideRows(const LightWipeParams& p, const LightWipeFront& f, int32_t height, int32_t y) {
    const float dy = float(y) * p.sy - p.centerY;
    for (const float k : {0.0f, f.steps.factorAtRim}) {
        const float row = std::floor((k * dy + p.centerY) * p.fy + 0.5f);
        if (!(row >= 0.0f && row < float(height))) return false;
    }
    return true;
}

// The light's sample at (sampleX, sampleY) for a pixel at distance h: an
// area average (high-quality doors), a bilinear read (high-quality radial
// and rectangular shapes) or the nearest pixel.
template <int32_t Shape>
inline Pixel LightSample(const LightWipeParams& p, const LightWipeFront& f, const WorldSampler& sampler,
                         const AreaResample* area, float sampleX, float sampleY, float h) {
    Pixel sample;
    if (p.highQuality && Shape == kDoors && area) {
        float radius = float((double(sampleY) * -f.s + double(sampleX) * f.c) * (1.0 / double(h)) * 0.5);
        radius = radius > 10.0f ? 10.0f : std::fabs(radius);
        radius += 0.5f;
        area->SampleBox(sampleX * p.fx + 0.5f, sampleY * p.fy + 0.5f, radius, radius, sample);
    } else if (p.highQuality && Shape != kDoors) {
        sample = sampler.SampleBilinearF(sampleX * p.fx, sampleY * p.fy);
    } else {
        sample = SampleNearest(sampler, sampleX * p.fx, sampleY * p.fy);
    }
    return sample;
}

// Columns x0 .. width - 1 of row y.
template <int32_t Shape, bool Reverse>
void RowFrom(const LightWipeParams& p, const LightWipeFront& f, const WorldSampler& sampler, const AreaResample* area,
             const Pixel* in, Pixel* out, int32_t x0, int32_t width, int32_t y) {
    const float R = f.R;
    const float dy = float(y) * p.sy - p.centerY;
    for (int32_t x = x0; x < width; ++x) {
        const Pixel src = in[x];
        const float dx = float(x) * p.sx - p.centerX;
        const float u = float(double(dx) * f.s + double(dy) * f.c);
        float h;
        if constexpr (Shape == kDoors) {
            h = float(double(std::fabs(u)) + 0.001);
        } else if constexpr (Shape == kRadial) {
            h = RadialLightDistance(dx * dx + dy * dy);
        } else {
            // The centre pixel would otherwise have h = 0 and a front
            // factor R / h that is not finite.
            const float v = float(double(dx) * f.c - double(dy) * f.s);
            h = float(double(std::max(std::fabs(u), std::fabs(v))) + 0.001);
        }
        if (h < R - 1.5f) {
            out[x] = src;
            if constexpr (!Reverse) out[x].a = 0;
            continue;
        }
        // The light of the front's point on the pixel's ray.
        float k = R / h;
        if constexpr (Shape == kDoors) k = std::min(k, 1.0f);
        const float sampleX = k * dx + p.centerX, sampleY = k * dy + p.centerY;
        const Pixel sample = LightSample<Shape>(p, f, sampler, area, sampleX, sampleY, h);
        const float strength = std::min(To255(sample.a) * p.intensity * k, 1.0e6f);
        const int32_t L = std::isfinite(strength) ? int32_t(strength) : 0;
        const bool lit = sample.a != 0 && L != 0;
        Pixel light = p.colorFromSource ? sample : p.color;
        const int32_t A = std::clamp(L, 0, 255);
        Pixel result = src;
        if constexpr (!Reverse) {
            if (lit) result = CombineLight(light, float(A), src);
            if (h < R) result.a = Channel(std::max(0, int32_t((1.0f - (R - h) * 0.6666667f) * float(result.a) + 0.5f)));
        } else {
            if (h >= R + 1.0f) {
                result.a = 0;
            } else {
                const double keep = std::clamp((double(R) + 1.0 - double(h)) * 0.6666667, 0.0, 1.0);
                result.a = Channel(int32_t(double(src.a) * keep + 0.5));
            }
            if (lit) {
                int32_t a = A;
                if (h < R) a = std::max(0, int32_t((1.0f - (R - h) * 0.6666667f) * float(A) + 0.5f));
                light.a = From255(a);
                CompositeOver(result, light);
            }
        }
        out[x] = result;
    }
}

template <int32_t Shape, bool Reverse>
void Row(const LightWipeParams& p, const LightWipeFront& f, const WorldSampler& sampler, const AreaResample* area,
         const Pixel* in, Pixel* out, int32_t width, int32_t y) {
    RowFrom<Shape, Reverse>(p, f, sampler, area, in, out, 0, width, y);
}

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
// An 8-bit pixel as the word it is in memory.
inline uint32_t PackedPixel(const Pixel& q) {
    return uint32_t(q.b) | uint32_t(q.g) << 8 | uint32_t(q.r) << 16 | uint32_t(q.a) << 24;
}

// The sampler's first row and the byte step from row to row: the base and
// the row stride of the rows' gathers.
inline const Pixel* GatherBase(const WorldSampler& sampler, int32_t& step) {
    const Pixel* const row0 = sampler.GetHeight() > 0 ? sampler.Row(0) : nullptr;
    step = sampler.GetHeight() > 1
               ? int32_t(reinterpret_cast<const uint8_t*>(sampler.Row(1)) - reinterpret_cast<const uint8_t*>(row0))
               : 0;
    return row0;
}

KIV_TARGET_AVX2 inline __m256 ToFloatLanes(__m256d lo, __m256d hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
}

// float(double(v) + c) of eight values.
KIV_TARGET_AVX2 inline __m256 AddInDouble(__m256 v, __m256d c) {
    return ToFloatLanes(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), c),
                        _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), c));
}

// float(double(a) x m + add) of eight values.
KIV_TARGET_AVX2 inline __m256 MulAddInDouble(__m256 a, __m256d m, __m256d add) {
    return ToFloatLanes(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(a)), m), add),
                        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)), m), add));
}

// Channel `shift` of eight pixels as floats.
KIV_TARGET_AVX2 inline __m256 ChannelLanes(__m256i p, int shift) {
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, shift), _mm256_set1_epi32(255)));
}

// One colour channel (at `shift`) of the light of alpha a laid into pixels
// of alpha b, t the combined alpha: (light a + pixel b) / t, rounded and
// held to a byte, back at its place.
KIV_TARGET_AVX2 inline __m256i MixLightLanes(__m256i light, __m256i pixel, __m256 a, __m256 b, __m256 t, int shift) {
    const __m256 v = _mm256_add_ps(
        _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(ChannelLanes(light, shift), a), _mm256_mul_ps(ChannelLanes(pixel, shift), b)),
                      t),
        _mm256_set1_ps(0.5f));
    const __m256i byte = _mm256_set1_epi32(255);
    return _mm256_slli_epi32(_mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(v), _mm256_setzero_si256()), byte),
                             shift);
}

// The light of the light's own colour, of alpha A (whole, 0..255), laid into
// eight opaque pixels: each colour channel plus round(light x A / 255), held
// to 255, and the alpha stays 255.  For an opaque pixel the combined alpha
// lies within 0.0001 of 255, and the mix (light A + pixel 255) / t + 0.5
// then truncates to that sum for every light, alpha and pixel value (a test
// goes through them all).  lightEven holds the light's blue and red a word
// each, lightGreen its green.
KIV_TARGET_AVX2 inline __m256i QuotientsBy255(__m256i t) {
    // (t + (t >> 8)) >> 8 in each word of t = light x A + 128: the rounded
    // quotient by 255 (no word carries into the next).
    const __m256i words = _mm256_set1_epi32(0x00FF00FF);
    return _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(t, _mm256_and_si256(_mm256_srli_epi32(t, 8), words)), 8),
                            words);
}

KIV_TARGET_AVX2 inline __m256i OpaqueLightLanes(__m256i src, __m256i A, __m256i lightEven, __m256i lightGreen) {
    const __m256i rounding = _mm256_set1_epi32(0x00800080);
    const __m256i even = QuotientsBy255(_mm256_add_epi32(_mm256_mullo_epi32(A, lightEven), rounding));
    const __m256i green = QuotientsBy255(_mm256_add_epi32(_mm256_mullo_epi32(A, lightGreen), rounding));
    return _mm256_adds_epu8(src, _mm256_or_si256(even, _mm256_slli_epi32(green, 8)));
}

// The light's blue and red a word each, and its green, for OpaqueLightLanes.
inline void LightWords(const Pixel& light, int32_t& even, int32_t& green) {
    even = int32_t(light.b) | int32_t(light.r) << 16;
    green = int32_t(light.g);
}

// The eighth lane.
KIV_TARGET_AVX2 inline float LastLane(__m256 v) {
    return _mm_cvtss_f32(_mm_permute_ps(_mm256_extractf128_ps(v, 1), 0xFF));
}

// The group of eight at x by a radial front's steps, into out, when its
// pixels are all cleared, or all opaque and beyond the rim with their A
// within a few steps of each other; false, writing nothing, otherwise (the
// sixteen-lane rows' Steps on eight lanes).  dx: the group's offsets from
// the centre; the caller checks that the row's samples fall inside the
// picture's rows.  `from`: A near the last group's, kept along the row.
KIV_TARGET_AVX2 inline bool RadialStepsAVX2(const RadialLightSteps& steps, __m256 dx, __m256 dy, __m256i src,
                                            Pixel* out, int32_t& from) {
    const __m256 s = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
    if (_mm256_movemask_ps(_mm256_cmp_ps(s, _mm256_set1_ps(steps.inner), _CMP_LT_OQ)) == 0xFF) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_and_si256(src, _mm256_set1_epi32(0x00FFFFFF)));
        return true;
    }
    const __m256 beyond = _mm256_and_ps(_mm256_cmp_ps(s, _mm256_set1_ps(steps.rim), _CMP_GE_OQ),
                                        _mm256_cmp_ps(s, _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
    const __m256i opaque = _mm256_cmpeq_epi32(_mm256_srli_epi32(src, 24), _mm256_set1_epi32(255));
    if (_mm256_movemask_ps(beyond) != 0xFF || _mm256_movemask_epi8(opaque) != -1) return false;
    // s falls, then grows along the row (with |dx|): its largest is at an
    // end of the group, and so is its least unless dx changes sign.
    const float first = _mm256_cvtss_f32(s), final = LastLane(s);
    const float most = std::max(first, final);
    const bool across = _mm256_cvtss_f32(dx) < 0.0f && LastLane(dx) > 0.0f;
    const int32_t fewest = StepAlpha(steps, most, from);
    const int32_t highest = across ? steps.top : StepAlpha(steps, std::min(first, final), fewest);
    from = fewest;
    if (highest - fewest > 7) return false;
    // Each lane's A above the fewest, and the light it adds.
    __m256i above = _mm256_setzero_si256();
    for (int32_t n = fewest + 1; n <= highest; ++n)
        above = _mm256_sub_epi32(
            above, _mm256_castps_si256(_mm256_cmp_ps(s, _mm256_set1_ps(steps.below[size_t(n)]), _CMP_LE_OQ)));
    const __m256i added = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps.added.data() + fewest)), above);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_adds_epu8(src, added));
    return true;
}

// The forward pass eight pixels at a time, every step in the scalar row's
// order and precision (the double steps in double lanes, the divisions
// and the square root exact in float lanes); the nearest pixel gathered
// from the source, the high-quality samples read one by one.
template <int32_t Shape>
KIV_TARGET_AVX2 void ForwardRowAVX2(const LightWipeParams& p, const LightWipeFront& f, const WorldSampler& sampler,
                                    const AreaResample* area, const Pixel* in, Pixel* out, int32_t width, int32_t y) {
    const float R = f.R;
    const float dyValue = float(y) * p.sy - p.centerY;
    const __m256 dy = _mm256_set1_ps(dyValue), sx = _mm256_set1_ps(p.sx), cx = _mm256_set1_ps(p.centerX);
    const __m256 cy = _mm256_set1_ps(p.centerY), fx = _mm256_set1_ps(p.fx), fy = _mm256_set1_ps(p.fy);
    const __m256d s = _mm256_set1_pd(f.s), c = _mm256_set1_pd(f.c);
    const __m256d dyc = _mm256_set1_pd(double(dyValue) * f.c), dysNeg = _mm256_set1_pd(-(double(dyValue) * f.s));
    const __m256d thousandth = _mm256_set1_pd(0.001);
    const __m256 front = _mm256_set1_ps(R - 1.5f), radius = _mm256_set1_ps(R), one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps(), cap = _mm256_set1_ps(1.0e6f);
    const __m256 intensity = _mm256_set1_ps(p.intensity), twoThirds = _mm256_set1_ps(0.6666667f);
    const __m256 inv255 = _mm256_set1_ps(0.00392157f), infinity = _mm256_set1_ps(INFINITY);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 frameW = _mm256_set1_ps(float(sampler.GetWidth())), frameH = _mm256_set1_ps(float(sampler.GetHeight()));
    const __m256i byte = _mm256_set1_epi32(255), colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i lightColour = _mm256_set1_epi32(int32_t(PackedPixel(p.color)));
    // Opaque pixels under the light's own colour take OpaqueLightLanes.
    const bool opaqueLight = !p.colorFromSource;
    int32_t evenWords = 0, greenWord = 0;
    LightWords(p.color, evenWords, greenWord);
    const __m256i lightEven = _mm256_set1_epi32(evenWords), lightGreen = _mm256_set1_epi32(greenWord);
    int32_t step = 0;
    const Pixel* const row0 = GatherBase(sampler, step);
    const __m256i stepLanes = _mm256_set1_epi32(step);
    const __m256 iota = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    alignas(32) float hs[8], xs[8], ys[8];
    alignas(32) uint32_t samples[8];
    int32_t x = 0;
    const bool bySteps = Shape == kRadial && f.steps.usable && SamplesInsideRows(p, f, sampler.GetHeight(), y);
    int32_t from = f.steps.top;
    for (; x + 8 <= width; x += 8) {
        const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        const __m256 dx = _mm256_sub_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(float(x)), iota), sx), cx);
        if (bySteps && RadialStepsAVX2(f.steps, dx, dy, src, out + x, from)) continue;
        __m256 h;
        if constexpr (Shape == kRadial) {
            h = AddInDouble(_mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy))), thousandth);
        } else {
            const __m256 u = _mm256_and_ps(MulAddInDouble(dx, s, dyc), absMask);
            if constexpr (Shape == kDoors) {
                h = AddInDouble(u, thousandth);
            } else {
                const __m256 v = _mm256_and_ps(MulAddInDouble(dx, c, dysNeg), absMask);
                h = AddInDouble(_mm256_blendv_ps(u, v, _mm256_cmp_ps(u, v, _CMP_LT_OQ)), thousandth);
            }
        }
        const __m256 inner = _mm256_cmp_ps(h, front, _CMP_LT_OQ);
        if (_mm256_movemask_ps(inner) == 0xFF) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_and_si256(src, colour));
            continue;
        }
        __m256 k = _mm256_div_ps(radius, h);
        if constexpr (Shape == kDoors) k = _mm256_blendv_ps(k, one, _mm256_cmp_ps(one, k, _CMP_LT_OQ));
        const __m256 sampleX = _mm256_add_ps(_mm256_mul_ps(k, dx), cx);
        const __m256 sampleY = _mm256_add_ps(_mm256_mul_ps(k, dy), cy);
        __m256i sample;
        if (p.highQuality) {
            _mm256_store_ps(hs, h);
            _mm256_store_ps(xs, sampleX);
            _mm256_store_ps(ys, sampleY);
            const int outside = ~_mm256_movemask_ps(inner);
            for (int32_t l = 0; l < 8; ++l) {
                samples[l] = 0;
                if (outside & (1 << l)) {
                    const Pixel q = LightSample<Shape>(p, f, sampler, area, xs[l], ys[l], hs[l]);
                    samples[l] = PackedPixel(q);
                }
            }
            sample = _mm256_load_si256(reinterpret_cast<const __m256i*>(samples));
        } else {
            const __m256 nx = _mm256_floor_ps(_mm256_add_ps(_mm256_mul_ps(sampleX, fx), half));
            const __m256 ny = _mm256_floor_ps(_mm256_add_ps(_mm256_mul_ps(sampleY, fy), half));
            const __m256 within =
                _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(nx, zero, _CMP_GE_OQ), _mm256_cmp_ps(ny, zero, _CMP_GE_OQ)),
                              _mm256_and_ps(_mm256_cmp_ps(nx, frameW, _CMP_LT_OQ), _mm256_cmp_ps(ny, frameH, _CMP_LT_OQ)));
            const __m256i take = _mm256_castps_si256(_mm256_andnot_ps(inner, within));
            if (f.opaqueFront) {
                sample = _mm256_and_si256(take, _mm256_set1_epi32(int32_t(0xFF000000u)));
            } else {
                const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(ny), stepLanes),
                                                    _mm256_slli_epi32(_mm256_cvttps_epi32(nx), 2));
                sample = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(row0),
                                                     _mm256_and_si256(at, take), take, 1);
            }
        }
        const __m256 sampleAlpha = ChannelLanes(sample, 24);
        __m256 strength = _mm256_mul_ps(_mm256_mul_ps(sampleAlpha, intensity), k);
        strength = _mm256_blendv_ps(strength, cap, _mm256_cmp_ps(cap, strength, _CMP_LT_OQ));
        const __m256i finite = _mm256_castps_si256(_mm256_cmp_ps(_mm256_and_ps(strength, absMask), infinity, _CMP_LT_OQ));
        const __m256i L = _mm256_and_si256(_mm256_cvttps_epi32(strength), finite);
        const __m256i lit = _mm256_andnot_si256(
            _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(sample, 24), _mm256_setzero_si256()),
                            _mm256_cmpeq_epi32(L, _mm256_setzero_si256())),
            _mm256_set1_epi32(-1));
        const __m256i A = _mm256_min_epi32(_mm256_max_epi32(L, _mm256_setzero_si256()), byte);
        __m256i result;
        if (opaqueLight && _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(src, 24), byte)) == -1) {
            // Lanes without light have A = 0 and keep their pixel.
            result = OpaqueLightLanes(src, A, lightEven, lightGreen);
        } else {
            const __m256 a = _mm256_cvtepi32_ps(A);
            const __m256i light = p.colorFromSource ? sample : lightColour;
            // The light laid into the pixel (CombineLight).
            const __m256 b = ChannelLanes(src, 24);
            const __m256 t = _mm256_sub_ps(_mm256_add_ps(a, b), _mm256_mul_ps(_mm256_mul_ps(a, b), inv255));
            const __m256i mixedAlpha =
                _mm256_slli_epi32(_mm256_min_epi32(_mm256_cvttps_epi32(_mm256_add_ps(t, half)), byte), 24);
            __m256i combined = _mm256_or_si256(
                _mm256_or_si256(MixLightLanes(light, src, a, b, t, 0), MixLightLanes(light, src, a, b, t, 8)),
                _mm256_or_si256(MixLightLanes(light, src, a, b, t, 16), mixedAlpha));
            // A clear pixel takes the light with the light's alpha.
            const __m256i clearPixel = _mm256_cmpeq_epi32(_mm256_srli_epi32(src, 24), _mm256_setzero_si256());
            const __m256i lightAlpha = _mm256_slli_epi32(
                _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(_mm256_add_ps(a, half)), _mm256_setzero_si256()),
                                 byte),
                24);
            combined = _mm256_blendv_epi8(combined, _mm256_or_si256(_mm256_and_si256(light, colour), lightAlpha),
                                          clearPixel);
            // No light at all leaves the pixel.
            const __m256i noLight = _mm256_castps_si256(_mm256_cmp_ps(a, zero, _CMP_EQ_OQ));
            combined = _mm256_blendv_epi8(combined, src, noLight);
            result = _mm256_blendv_epi8(src, combined, lit);
        }
        // Inside the front's rim the alpha fades.
        const __m256 rim = _mm256_cmp_ps(h, radius, _CMP_LT_OQ);
        const __m256 fade = _mm256_add_ps(
            _mm256_mul_ps(_mm256_sub_ps(one, _mm256_mul_ps(_mm256_sub_ps(radius, h), twoThirds)), ChannelLanes(result, 24)),
            half);
        const __m256i faded = _mm256_or_si256(
            _mm256_and_si256(result, colour),
            _mm256_slli_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(fade), _mm256_setzero_si256()), 24));
        result = _mm256_blendv_epi8(result, faded, _mm256_castps_si256(rim));
        result = _mm256_blendv_epi8(result, _mm256_and_si256(src, colour), _mm256_castps_si256(inner));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), result);
    }
    _mm256_zeroupper();
    RowFrom<Shape, false>(p, f, sampler, area, in, out, x, width, y);
}

}  // namespace
KIV_BEGIN_LIGHT_ROWS512_CODE
namespace {

namespace lanes = kivwipelanes;
using lanes::kAll;

// float(double(v) + c) of sixteen values.
inline __m512 AddInDouble16(__m512 v, __m512d c) {
    __m512d lo, hi;
    lanes::ToDouble(v, lo, hi);
    return lanes::ToFloat(_mm512_add_pd(lo, c), _mm512_add_pd(hi, c));
}

// float(double(a) x m + add) of sixteen values.
inline __m512 MulAddInDouble16(__m512 a, __m512d m, __m512d add) {
    __m512d lo, hi;
    lanes::ToDouble(a, lo, hi);
    return lanes::MulAddInDouble(lo, hi, m, add);
}

// Channel `shift` of sixteen pixels as floats.
inline __m512 ChannelLanes16(__m512i p, unsigned shift) {
    return lanes::ToFloatLanes(_mm512_and_si512(_mm512_maskz_srli_epi32(kAll, p, shift), _mm512_set1_epi32(255)));
}

inline __m512i ClampToByte16(__m512i v) {
    return _mm512_maskz_min_epi32(kAll, _mm512_maskz_max_epi32(kAll, v, _mm512_setzero_si512()), _mm512_set1_epi32(255));
}

// MixLightLanes of sixteen pixels, the light's channel given as floats.
inline __m512i MixLightLanes16(__m512 light, __m512i pixel, __m512 a, __m512 b, __m512 t, unsigned shift) {
    const __m512 v = _mm512_add_ps(
        _mm512_div_ps(_mm512_add_ps(_mm512_mul_ps(light, a), _mm512_mul_ps(ChannelLanes16(pixel, shift), b)), t),
        _mm512_set1_ps(0.5f));
    return _mm512_maskz_slli_epi32(kAll, ClampToByte16(lanes::Truncate(v)), shift);
}

// OpaqueLightLanes of sixteen pixels (the saturating sums on two halves).
inline __m512i QuotientsBy255x16(__m512i t) {
    const __m512i words = _mm512_set1_epi32(0x00FF00FF);
    return _mm512_and_si512(
        _mm512_maskz_srli_epi32(kAll, _mm512_add_epi32(t, _mm512_and_si512(_mm512_maskz_srli_epi32(kAll, t, 8), words)), 8),
        words);
}

// The bytes of a and b added, held to 255.
inline __m512i SaturatingSum16(__m512i a, __m512i b) { return _mm512_maskz_adds_epu8(~__mmask64(0), a, b); }

inline __m512i OpaqueLightLanes16(__m512i src, __m512i A, __m512i lightEven, __m512i lightGreen) {
    const __m512i rounding = _mm512_set1_epi32(0x00800080);
    const __m512i even = QuotientsBy255x16(_mm512_add_epi32(_mm512_mullo_epi32(A, lightEven), rounding));
    const __m512i green = QuotientsBy255x16(_mm512_add_epi32(_mm512_mullo_epi32(A, lightGreen), rounding));
    return SaturatingSum16(src, _mm512_or_si512(even, _mm512_maskz_slli_epi32(kAll, green, 8)));
}

// ForwardRowAVX2 sixteen pixels at a time: every step the same, lane masks
// in mask registers.  Places gives a group's distances, read positions and
// samples; Light lays the light into the group's pixels.
template <int32_t Shape>
class ForwardLanes16 {
public:
    struct Group {  // sixteen pixels: their source, distance, front factor, samples
        __m512i src;
        __m512 h, k;
        __mmask16 inner;
        __m512i sample;
    };

    ForwardLanes16(const LightWipeParams& p, const LightWipeFront& f, const WorldSampler& sampler,
                   const AreaResample* area, const Pixel* in, int32_t y)
        : fP(p), fF(f), fSampler(sampler), fArea(area), fIn(in) {
        const float dyValue = float(y) * p.sy - p.centerY;
        fDy = _mm512_set1_ps(dyValue);
        fDyc = _mm512_set1_pd(double(dyValue) * f.c);
        fDysNeg = _mm512_set1_pd(-(double(dyValue) * f.s));
        fRow0 = GatherBase(sampler, fStep);
        const Pixel light = p.color;
        fLight[0] = _mm512_set1_ps(float(light.b));
        fLight[1] = _mm512_set1_ps(float(light.g));
        fLight[2] = _mm512_set1_ps(float(light.r));
        int32_t even = 0, green = 0;
        LightWords(light, even, green);
        fLightEven = _mm512_set1_epi32(even);
        fLightGreen = _mm512_set1_epi32(green);
        fGuessScale = _mm512_set1_ps(255.0f * p.intensity * f.R);
        fGuessThousandth = _mm512_set1_ps(255.0f * p.intensity * f.R * 0.001f);
        fDyDy = _mm512_mul_ps(fDy, fDy);
    }

    [[gnu::always_inline]] Group Places(int32_t x) const {
        Group g;
        g.src = _mm512_loadu_si512(fIn + x);
        const __m512 dx = Offsets(x);
        const __m512d thousandth = _mm512_set1_pd(0.001);
        if constexpr (Shape == kRadial) {
            g.h = AddInDouble16(
                _mm512_maskz_sqrt_ps(kAll, _mm512_add_ps(_mm512_mul_ps(dx, dx), _mm512_mul_ps(fDy, fDy))),
                thousandth);
        } else {
            const __m512 u = lanes::Abs(MulAddInDouble16(dx, _mm512_set1_pd(fF.s), fDyc));
            if constexpr (Shape == kDoors) {
                g.h = AddInDouble16(u, thousandth);
            } else {
                const __m512 v = lanes::Abs(MulAddInDouble16(dx, _mm512_set1_pd(fF.c), fDysNeg));
                g.h = AddInDouble16(_mm512_mask_blend_ps(_mm512_cmp_ps_mask(u, v, _CMP_LT_OQ), u, v), thousandth);
            }
        }
        g.inner = _mm512_cmp_ps_mask(g.h, _mm512_set1_ps(fF.R - 1.5f), _CMP_LT_OQ);
        g.k = _mm512_setzero_ps();
        g.sample = _mm512_setzero_si512();
        if (g.inner == kAll) return g;
        const __m512 one = _mm512_set1_ps(1.0f);
        g.k = _mm512_div_ps(_mm512_set1_ps(fF.R), g.h);
        if constexpr (Shape == kDoors) g.k = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(one, g.k, _CMP_LT_OQ), g.k, one);
        const __m512 sampleX = _mm512_add_ps(_mm512_mul_ps(g.k, dx), _mm512_set1_ps(fP.centerX));
        const __m512 sampleY = _mm512_add_ps(_mm512_mul_ps(g.k, fDy), _mm512_set1_ps(fP.centerY));
        if (fP.highQuality) {
            alignas(64) float hs[16], xs[16], ys[16];
            alignas(64) uint32_t samples[16];
            _mm512_store_ps(hs, g.h);
            _mm512_store_ps(xs, sampleX);
            _mm512_store_ps(ys, sampleY);
            const uint32_t outside = uint32_t(__mmask16(~g.inner));
            for (int32_t l = 0; l < 16; ++l) {
                samples[l] = 0;
                if (outside & (1u << l)) {
                    const Pixel q = LightSample<Shape>(fP, fF, fSampler, fArea, xs[l], ys[l], hs[l]);
                    samples[l] = PackedPixel(q);
                }
            }
            g.sample = _mm512_load_si512(samples);
        } else {
            const __m512 half = _mm512_set1_ps(0.5f), zero = _mm512_setzero_ps();
            const __m512 nx = _mm512_maskz_roundscale_ps(
                kAll, _mm512_add_ps(_mm512_mul_ps(sampleX, _mm512_set1_ps(fP.fx)), half),
                _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
            const __m512 ny = _mm512_maskz_roundscale_ps(
                kAll, _mm512_add_ps(_mm512_mul_ps(sampleY, _mm512_set1_ps(fP.fy)), half),
                _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
            const __mmask16 within =
                _mm512_cmp_ps_mask(nx, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(ny, zero, _CMP_GE_OQ) &
                _mm512_cmp_ps_mask(nx, _mm512_set1_ps(float(fSampler.GetWidth())), _CMP_LT_OQ) &
                _mm512_cmp_ps_mask(ny, _mm512_set1_ps(float(fSampler.GetHeight())), _CMP_LT_OQ);
            const __mmask16 take = __mmask16(~g.inner) & within;
            if (fF.opaqueFront) {
                g.sample = _mm512_maskz_mov_epi32(take, _mm512_set1_epi32(int32_t(0xFF000000u)));
                return g;
            }
            const __m512i at = _mm512_add_epi32(_mm512_mullo_epi32(lanes::Truncate(ny), _mm512_set1_epi32(fStep)),
                                                _mm512_maskz_slli_epi32(kAll, lanes::Truncate(nx), 2));
            g.sample = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), take, _mm512_maskz_mov_epi32(take, at),
                                                   fRow0, 1);
        }
        return g;
    }

    // The guess of the steps' A at s (beyond the rim, so finite and
    // positive), not yet truncated: C / (sqrt(s) + 0.001) with
    // C = 255 x intensity x R, by the reciprocal square root, one Newton step
    // and C y (1 - 0.001 y), so that it misses the rows' answer only next to
    // a step's bound.
    __m512 NearAlpha(__m512 s) const {
        const __m512 y0 = _mm512_maskz_rsqrt14_ps(kAll, s);
        const __m512 y = _mm512_mul_ps(
            y0, _mm512_fnmadd_ps(_mm512_mul_ps(_mm512_mul_ps(s, _mm512_set1_ps(0.5f)), y0), y0, _mm512_set1_ps(1.5f)));
        return _mm512_mul_ps(y, _mm512_fnmadd_ps(fGuessThousandth, y, fGuessScale));
    }
    // The guess truncated and held to top.
    __m512i Guess(__m512 near) const {
        return _mm512_maskz_min_epi32(kAll, lanes::Truncate(near), _mm512_set1_epi32(fF.steps.top));
    }

    // What the row's groups need of the steps, sixteen groups at a time:
    // where each one's window of steps starts, the coefficients of its
    // guess along the group, and which groups lie wholly beyond the rim and
    // which wholly inside the front.
    struct GroupPlan {
        alignas(64) int32_t base[16];
        alignas(64) float mid[16], slope[16], bend[16];
        __mmask16 beyond = 0, cleared = 0;
    };

    // Which of the count groups from column x on (at most 16) lie wholly
    // beyond the rim and which wholly inside the front.  A group's s falls
    // and then grows along it (with |dx|), so its largest is at one of its
    // ends, and so is its least unless dx changes sign within it.
    void Plan(int32_t x, int32_t count, GroupPlan& plan) const {
        const __m512 iota = _mm512_setr_ps(0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240);
        const __m512 first = _mm512_add_ps(_mm512_set1_ps(float(x)), iota);
        const __m512 sx = _mm512_set1_ps(fP.sx), cx = _mm512_set1_ps(fP.centerX);
        const auto offset = [&](__m512 column) { return _mm512_sub_ps(_mm512_mul_ps(column, sx), cx); };
        const auto square = [&](__m512 d) { return _mm512_add_ps(_mm512_mul_ps(d, d), fDyDy); };
        const __m512 dFirst = offset(first), dLast = offset(_mm512_add_ps(first, _mm512_set1_ps(15.0f)));
        const __m512 sFirst = square(dFirst), sLast = square(dLast);
        const __m512 most = _mm512_maskz_max_ps(kAll, sFirst, sLast), least = _mm512_maskz_min_ps(kAll, sFirst, sLast);
        const __mmask16 across = _mm512_cmp_ps_mask(dFirst, _mm512_setzero_ps(), _CMP_LT_OQ) &
                                 _mm512_cmp_ps_mask(dLast, _mm512_setzero_ps(), _CMP_GT_OQ);
        const __mmask16 beyond = _mm512_cmp_ps_mask(least, _mm512_set1_ps(fF.steps.rim), _CMP_GE_OQ) &
                                 _mm512_cmp_ps_mask(most, _mm512_set1_ps(INFINITY), _CMP_LT_OQ) & __mmask16(~across);
        const __mmask16 stored = __mmask16((1u << count) - 1u);
        plan.beyond = beyond & stored;
        plan.cleared = _mm512_cmp_ps_mask(most, _mm512_set1_ps(fF.steps.inner), _CMP_LT_OQ) & stored;
    }

    // The guesses of the plan of the groups from column x on, made only for
    // a block where a group is lit by the steps: a group's window starts one
    // below the guess at the end where s is largest, held to 0 .. top - 1
    // (where s is not a number or short of the rim any start will do); the
    // guess along the group is the parabola through the guesses at its ends
    // and its middle.
    void Guesses(int32_t x, GroupPlan& plan) const {
        const __m512 iota = _mm512_setr_ps(0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240);
        const __m512 first = _mm512_add_ps(_mm512_set1_ps(float(x)), iota);
        const __m512 sx = _mm512_set1_ps(fP.sx), cx = _mm512_set1_ps(fP.centerX);
        const auto offset = [&](__m512 column) { return _mm512_sub_ps(_mm512_mul_ps(column, sx), cx); };
        const auto square = [&](__m512 d) { return _mm512_add_ps(_mm512_mul_ps(d, d), fDyDy); };
        const __m512 sFirst = square(offset(first)), sLast = square(offset(_mm512_add_ps(first, _mm512_set1_ps(15.0f))));
        const __m512 sMid = square(offset(_mm512_add_ps(first, _mm512_set1_ps(7.5f))));
        const __m512 most = _mm512_maskz_max_ps(kAll, sFirst, sLast);
        const __m512i one = _mm512_set1_epi32(1);
        _mm512_store_si512(plan.base, _mm512_sub_epi32(_mm512_maskz_max_epi32(kAll, Guess(NearAlpha(most)), one), one));
        const __m512 gFirst = NearAlpha(sFirst), gLast = NearAlpha(sLast), gMid = NearAlpha(sMid);
        _mm512_store_ps(plan.mid, gMid);
        _mm512_store_ps(plan.slope, _mm512_mul_ps(_mm512_sub_ps(gLast, gFirst), _mm512_set1_ps(1.0f / 15.0f)));
        _mm512_store_ps(plan.bend,
                        _mm512_mul_ps(_mm512_sub_ps(_mm512_mul_ps(_mm512_add_ps(gFirst, gLast), _mm512_set1_ps(0.5f)), gMid),
                                      _mm512_set1_ps(1.0f / 56.25f)));
    }

    // A group whose pixels all lie inside the front: cleared.
    void Clear(int32_t x, Pixel* out) const {
        _mm512_storeu_si512(out, _mm512_and_si512(_mm512_loadu_si512(fIn + x), _mm512_set1_epi32(0x00FFFFFF)));
    }
    // count such groups from x on.
    void ClearGroups(int32_t x, int32_t count, Pixel* out) const {
        const __m512i colour = _mm512_set1_epi32(0x00FFFFFF);
        for (int32_t g = 0; g < count; ++g)
            _mm512_storeu_si512(out + 16 * g, _mm512_and_si512(_mm512_loadu_si512(fIn + x + 16 * g), colour));
    }

    // The steps' A of the group's lanes, from base, checked: true when
    // every lane holds below[base + m] >= s > below[base + m + 1] with m its
    // place modulo 32, that is when base + m is the one A that the steps
    // give at s.  The guess comes first; a lane that misses moves by one
    // either way by the two steps around it, and is checked again.
    bool StepsAt(__m512 s, __m512i guess, int32_t base, __m512i& m) const {
        const float* const below = fF.steps.below.data() + base;
        const __m512 low = _mm512_loadu_ps(below), high = _mm512_loadu_ps(below + 16);
        const __m512 lowNext = _mm512_loadu_ps(below + 1), highNext = _mm512_loadu_ps(below + 17);
        const __m512i at = _mm512_sub_epi32(guess, _mm512_set1_epi32(base));
        const __mmask16 past = _mm512_cmp_ps_mask(s, _mm512_permutex2var_ps(low, at, high), _CMP_NLE_UQ);
        const __mmask16 within = _mm512_cmp_ps_mask(s, _mm512_permutex2var_ps(lowNext, at, highNext), _CMP_LE_OQ);
        m = at;
        if ((past | within) == 0) return true;
        const __m512i one = _mm512_set1_epi32(1);
        m = _mm512_mask_add_epi32(_mm512_mask_sub_epi32(at, past, at, one), within, _mm512_mask_sub_epi32(at, past, at, one),
                                  one);
        return (_mm512_cmp_ps_mask(s, _mm512_permutex2var_ps(low, m, high), _CMP_LE_OQ) &
                _mm512_cmp_ps_mask(s, _mm512_permutex2var_ps(lowNext, m, highNext), _CMP_NLE_UQ)) == kAll;
    }

    // The steps' light added to the group's opaque pixels, into out; the
    // light also into kept (when there is one) at the group's columns.
    void AddSteps(__m512i src, int32_t base, __m512i m, Pixel* out, uint32_t* kept) const {
        const uint32_t* const added = fF.steps.added.data() + base;
        const __m512i light = _mm512_permutex2var_epi32(_mm512_loadu_si512(added), m, _mm512_loadu_si512(added + 16));
        if (kept) _mm512_store_si512(kept, light);
        _mm512_storeu_si512(out, SaturatingSum16(src, light));
    }

    // The group at x, whose mirror columns m - x - 15 .. m - x (in reverse
    // order) hold the same offsets dx but for their sign, and so the same s:
    // the light kept there added to its pixels, into out, when they are all
    // opaque; false, writing nothing, otherwise.
    bool Mirrored(int32_t x, const uint32_t* keptAt, Pixel* out) const {
        const __m512i src = _mm512_loadu_si512(fIn + x);
        if (_mm512_cmplt_epu32_mask(src, _mm512_set1_epi32(int32_t(0xFF000000u))) != 0) return false;
        const __m512i reverse = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        _mm512_storeu_si512(out, SaturatingSum16(src, _mm512_maskz_permutexvar_epi32(kAll, reverse, _mm512_loadu_si512(keptAt))));
        return true;
    }

    // Group g of the plan, at x, wholly beyond the rim, into out when its
    // pixels are all opaque and their A is found by the plan's guess; false,
    // writing nothing, otherwise.
    [[gnu::always_inline]] bool StepsBeyond(int32_t x, const GroupPlan& plan, int32_t g, Pixel* out,
                                            uint32_t* kept) const {
        const __m512i src = _mm512_loadu_si512(fIn + x);
        if (_mm512_cmplt_epu32_mask(src, _mm512_set1_epi32(int32_t(0xFF000000u))) != 0) return false;
        const __m512 dx = Offsets(x);
        const __m512 s = _mm512_add_ps(_mm512_mul_ps(dx, dx), fDyDy);
        const __m512 u = _mm512_setr_ps(-7.5f, -6.5f, -5.5f, -4.5f, -3.5f, -2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f, 3.5f,
                                        4.5f, 5.5f, 6.5f, 7.5f);
        const __m512 near = _mm512_fmadd_ps(
            u, _mm512_fmadd_ps(u, _mm512_set1_ps(plan.bend[g]), _mm512_set1_ps(plan.slope[g])), _mm512_set1_ps(plan.mid[g]));
        const int32_t base = plan.base[g];
        const __m512i guess = Guess(near);
        __m512i m;
        if (NarrowStepsAt(s, guess, base, m)) {
            NarrowAddSteps(src, base, m, out, kept);
            return true;
        }
        if (!StepsAt(s, guess, base, m) && !StepsAt(s, Guess(NearAlpha(s)), base, m)) return false;
        AddSteps(src, base, m, out, kept);
        return true;
    }

    // StepsAt in a window of sixteen steps from base: true when every lane
    // holds below[base + m] >= s > below[base + m + 1] with m its guess less
    // base, modulo 16 (as StepsAt, that is the one A the steps give at s).
    bool NarrowStepsAt(__m512 s, __m512i guess, int32_t base, __m512i& m) const {
        const float* const below = fF.steps.below.data() + base;
        m = _mm512_sub_epi32(guess, _mm512_set1_epi32(base));
        const __m512 bound = _mm512_maskz_permutexvar_ps(kAll, m, _mm512_loadu_ps(below));
        const __m512 next = _mm512_maskz_permutexvar_ps(kAll, m, _mm512_loadu_ps(below + 1));
        return (_mm512_cmp_ps_mask(s, bound, _CMP_NLE_UQ) | _mm512_cmp_ps_mask(s, next, _CMP_LE_OQ)) == 0;
    }
    // AddSteps of the light of NarrowStepsAt's m.
    void NarrowAddSteps(__m512i src, int32_t base, __m512i m, Pixel* out, uint32_t* kept) const {
        const __m512i light = _mm512_maskz_permutexvar_epi32(kAll, m, _mm512_loadu_si512(fF.steps.added.data() + base));
        if (kept) _mm512_store_si512(kept, light);
        _mm512_storeu_si512(out, SaturatingSum16(src, light));
    }

    // The group at x by the front's steps (a radial front), into out, when
    // its pixels are all cleared, or all opaque and beyond the rim; false,
    // writing nothing, otherwise.  Each lane's A is its guess, checked
    // (StepsAt) in a window of steps from `base`; whatever the guess and the
    // window, a group either has its exact A or takes the full form.  The
    // caller checks that the row's samples fall inside the picture's rows.
    bool Steps(int32_t x, int32_t base, Pixel* out, uint32_t*& kept) const {
        const RadialLightSteps& steps = fF.steps;
        const __m512i src = _mm512_loadu_si512(fIn + x);
        const __m512 dx = Offsets(x);
        const __m512 s = _mm512_add_ps(_mm512_mul_ps(dx, dx), fDyDy);
        if (_mm512_cmp_ps_mask(s, _mm512_set1_ps(steps.inner), _CMP_LT_OQ) == kAll) {
            _mm512_storeu_si512(out, _mm512_and_si512(src, _mm512_set1_epi32(0x00FFFFFF)));
            kept = nullptr;  // nothing kept
            return true;
        }
        const __mmask16 beyond = _mm512_cmp_ps_mask(s, _mm512_set1_ps(steps.rim), _CMP_GE_OQ) &
                                 _mm512_cmp_ps_mask(s, _mm512_set1_ps(INFINITY), _CMP_LT_OQ);
        if (beyond != kAll || _mm512_cmplt_epu32_mask(src, _mm512_set1_epi32(int32_t(0xFF000000u))) != 0) return false;
        __m512i m;
        if (!StepsAt(s, Guess(NearAlpha(s)), base, m)) return false;
        AddSteps(src, base, m, out, kept);
        return true;
    }

    // The offsets dx of the group's sixteen pixels from the centre.
    __m512 Offsets(int32_t x) const {
        const __m512 iota = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        return _mm512_sub_ps(_mm512_mul_ps(_mm512_add_ps(_mm512_set1_ps(float(x)), iota), _mm512_set1_ps(fP.sx)),
                             _mm512_set1_ps(fP.centerX));
    }

    // The group's light, into out.
    [[gnu::always_inline]] void Light(const Group& g, Pixel* out) const {
        const __m512i colour = _mm512_set1_epi32(0x00FFFFFF);
        const __m512i cleared = _mm512_and_si512(g.src, colour);
        if (g.inner == kAll) {
            _mm512_storeu_si512(out, cleared);
            return;
        }
        const __m512 half = _mm512_set1_ps(0.5f), zero = _mm512_setzero_ps(), cap = _mm512_set1_ps(1.0e6f);
        const __m512i zeroI = _mm512_setzero_si512(), alphaBits = _mm512_set1_epi32(int32_t(0xFF000000u));
        const __m512 sampleAlpha = ChannelLanes16(g.sample, 24);
        __m512 strength = _mm512_mul_ps(_mm512_mul_ps(sampleAlpha, _mm512_set1_ps(fP.intensity)), g.k);
        strength = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(cap, strength, _CMP_LT_OQ), strength, cap);
        const __mmask16 finite = _mm512_cmp_ps_mask(lanes::Abs(strength), _mm512_set1_ps(INFINITY), _CMP_LT_OQ);
        const __m512i L = _mm512_maskz_mov_epi32(finite, lanes::Truncate(strength));
        const __m512i A = ClampToByte16(L);
        __m512i result;
        if (!fP.colorFromSource && _mm512_cmplt_epu32_mask(g.src, alphaBits) == 0) {
            // Lanes without light have A = 0 and keep their pixel.
            result = OpaqueLightLanes16(g.src, A, fLightEven, fLightGreen);
        } else {
            const __mmask16 lit = _mm512_test_epi32_mask(g.sample, alphaBits) & _mm512_test_epi32_mask(L, L);
            const __m512 a = lanes::ToFloatLanes(A);
            const __m512i light = fP.colorFromSource ? g.sample : _mm512_set1_epi32(int32_t(PackedPixel(fP.color)));
            // The light laid into the pixel (CombineLight); the light's own
            // colour is the same in every lane.
            const __m512 b = ChannelLanes16(g.src, 24);
            const __m512 t = _mm512_sub_ps(_mm512_add_ps(a, b), _mm512_mul_ps(_mm512_mul_ps(a, b), _mm512_set1_ps(0.00392157f)));
            const __m512i mixedAlpha = _mm512_maskz_slli_epi32(
                kAll, _mm512_maskz_min_epi32(kAll, lanes::Truncate(_mm512_add_ps(t, half)), _mm512_set1_epi32(255)), 24);
            __m512i mixed = mixedAlpha;
            for (int32_t channel = 0; channel < 3; ++channel) {
                const unsigned shift = unsigned(8 * channel);
                const __m512 lc = fP.colorFromSource ? ChannelLanes16(light, shift) : fLight[channel];
                mixed = _mm512_or_si512(mixed, MixLightLanes16(lc, g.src, a, b, t, shift));
            }
            // A clear pixel takes the light with the light's alpha.
            const __mmask16 clearPixel = _mm512_testn_epi32_mask(g.src, alphaBits);
            if (clearPixel) {
                const __m512i lightAlpha =
                    _mm512_maskz_slli_epi32(kAll, ClampToByte16(lanes::Truncate(_mm512_add_ps(a, half))), 24);
                mixed = _mm512_mask_blend_epi32(clearPixel, mixed, _mm512_or_si512(_mm512_and_si512(light, colour), lightAlpha));
            }
            // No light at all leaves the pixel.
            mixed = _mm512_mask_blend_epi32(_mm512_cmp_ps_mask(a, zero, _CMP_EQ_OQ), mixed, g.src);
            result = _mm512_mask_blend_epi32(lit, g.src, mixed);
        }
        // Inside the front's rim the alpha fades.
        const __m512 radius = _mm512_set1_ps(fF.R);
        const __mmask16 rim = _mm512_cmp_ps_mask(g.h, radius, _CMP_LT_OQ);
        if (rim) {
            const __m512 fade = _mm512_add_ps(
                _mm512_mul_ps(_mm512_sub_ps(_mm512_set1_ps(1.0f), _mm512_mul_ps(_mm512_sub_ps(radius, g.h),
                                                                               _mm512_set1_ps(0.6666667f))),
                              ChannelLanes16(result, 24)),
                half);
            const __m512i faded = _mm512_or_si512(
                _mm512_and_si512(result, colour),
                _mm512_maskz_slli_epi32(kAll, _mm512_maskz_max_epi32(kAll, lanes::Truncate(fade), zeroI), 24));
            result = _mm512_mask_blend_epi32(rim, result, faded);
        }
        result = _mm512_mask_blend_epi32(g.inner, result, cleared);
        _mm512_storeu_si512(out, result);
    }

private:
    const LightWipeParams& fP;
    const LightWipeFront& fF;
    const WorldSampler& fSampler;
    const AreaResample* fArea;
    const Pixel* fIn;
    __m512 fDy;
    __m512d fDyc, fDysNeg;
    int32_t fStep = 0;
    const Pixel* fRow0 = nullptr;
    __m512 fLight[3];  // the light's own blue, green and red
    __m512i fLightEven, fLightGreen;  // and as OpaqueLightLanes takes them
    __m512 fGuessScale, fGuessThousandth;  // C of the steps' guess, and C / 1000
    __m512 fDyDy;                          // dy dy of the row
};

// The widest row whose steps' light is kept for its mirror columns.
constexpr int32_t kKeptColumns = 4096;

// m such that the offsets dx = x sx - cx of columns x and m - x are equal
// but for their sign, exactly, or -1: when sx is a power of two and
// 2 cx / sx a whole number m, x sx and cx are whole multiples of sx / 2, and
// so is their difference, (2 x - m) sx / 2, held exactly by a float for the
// widths kept.
int32_t MirrorColumn(const LightWipeParams& p, int32_t width) {
    if (width > kKeptColumns || !(p.sx > 0.0f) || !std::isfinite(p.sx)) return -1;
    int exponent = 0;
    if (std::frexp(p.sx, &exponent) != 0.5f) return -1;
    const double m = 2.0 * double(p.centerX) / double(p.sx);
    if (!(m >= 0.0 && m <= 2.0 * double(width)) || m != std::floor(m)) return -1;
    return int32_t(m);
}

template <int32_t Shape>
void ForwardRowAVX512(const LightWipeParams& p, const LightWipeFront& f, const WorldSampler& sampler,
                      const AreaResample* area, const Pixel* in, Pixel* out, int32_t width, int32_t y) {
    using Lanes = ForwardLanes16<Shape>;
    const Lanes lanes16(p, f, sampler, area, in, y);
    int32_t x = 0;
    if (Shape == kRadial && f.steps.usable && SamplesInsideRows(p, f, sampler.GetHeight(), y)) {
        // Sixteen groups at a time.  Where the row has mirror columns, the
        // blocks up to the centre's keep their steps' light (with a bit for
        // each group of sixteen columns kept), and the groups after them
        // take their mirror's where it was kept.
        const int32_t groupEnd = width / 16 * 16;
        const int32_t mirror = MirrorColumn(p, width);
        alignas(64) uint32_t kept[kKeptColumns];
        uint64_t keptGroups[kKeptColumns / 16 / 64] = {};
        const int32_t split = mirror >= 0 ? std::min((mirror / 2 / 256 + 1) * 256, groupEnd) : 0;
        typename Lanes::GroupPlan plan;
        const auto blocks = [&]<bool keeps, bool takes>(int32_t from, int32_t to) {
            for (int32_t b = from; b < to; b += 256) {
                const int32_t groups = std::min((groupEnd - b) / 16, 16);
                lanes16.Plan(b, groups, plan);
                if (plan.cleared == __mmask16((1u << groups) - 1u)) {
                    lanes16.ClearGroups(b, groups, out + b);
                    continue;
                }
                uint32_t keptHere = 0;  // the block's groups kept
                bool guessed = false;
                for (int32_t g = 0; g < groups; ++g) {
                    const int32_t at = b + 16 * g;
                    if ((plan.cleared >> g) & 1u) {
                        lanes16.Clear(at, out + at);
                        continue;
                    }
                    if constexpr (takes) {
                        const int32_t first = mirror - at - 15, last = mirror - at;
                        if (first >= 0 && last < split && (keptGroups[first >> 10] >> ((first >> 4) & 63)) & 1u &&
                            (keptGroups[last >> 10] >> ((last >> 4) & 63)) & 1u &&
                            lanes16.Mirrored(at, kept + first, out + at))
                            continue;
                    }
                    if (!guessed) {
                        lanes16.Guesses(b, plan);
                        guessed = true;
                    }
                    uint32_t* keep = keeps ? kept + at : nullptr;
                    const bool done = (plan.beyond >> g) & 1u ? lanes16.StepsBeyond(at, plan, g, out + at, keep)
                                                              : lanes16.Steps(at, plan.base[g], out + at, keep);
                    if (!done)
                        lanes16.Light(lanes16.Places(at), out + at);
                    else if (keeps && keep)
                        keptHere |= 1u << g;
                }
                if constexpr (keeps) keptGroups[b >> 10] |= uint64_t(keptHere) << ((b >> 4) & 63);
            }
        };
        if (mirror >= 0) {
            blocks.template operator()<true, false>(0, split);
            blocks.template operator()<false, true>(split, groupEnd);
        } else {
            blocks.template operator()<false, false>(0, groupEnd);
        }
        x = groupEnd;
    }
    for (; x + 16 <= width; x += 16) lanes16.Light(lanes16.Places(x), out + x);
    _mm256_zeroupper();
    RowFrom<Shape, false>(p, f, sampler, area, in, out, x, width, y);
}

}  // namespace
KIV_END_TARGET_CODE
namespace {

// Rows that every lane can gather from: the whole picture within 2^31
// bytes of its top row (rows at one step, up or down).
bool GathersRows(const WorldSampler& sampler) {
    const int32_t height = sampler.GetHeight();
    if (height <= 0 || sampler.GetWidth() <= 0) return false;
    const auto* first = reinterpret_cast<const uint8_t*>(sampler.Row(0));
    const ptrdiff_t step = height > 1 ? reinterpret_cast<const uint8_t*>(sampler.Row(1)) - first : 0;
    return std::abs(step) * ptrdiff_t(height) + ptrdiff_t(sampler.GetWidth()) * 4 < (ptrdiff_t(1) << 31);
}
#endif

using RowFn = void (*)(const LightWipeParams&, const LightWipeFront&, const WorldSampler&, const AreaResample*,
                       const Pixel*, Pixel*, int32_t, int32_t);

RowFn ChooseRow(int32_t shape, bool reverse, const WorldSampler& sampler) {
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
    const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
    const bool bytes512 = kivsimd::ProcessorHasAVX512BW();
    if (!reverse && path >= kivsimd::KernelPath::kAVX512 && bytes512 && GathersRows(sampler)) {
        switch (shape) {
        case kRadial: return ForwardRowAVX512<kRadial>;
        case kRectangular: return ForwardRowAVX512<kRectangular>;
        default: return ForwardRowAVX512<kDoors>;
        }
    }
    if (!reverse && kivsimd::UsesAVX2(path) && GathersRows(sampler)) {
        switch (shape) {
        case kRadial: return ForwardRowAVX2<kRadial>;
        case kRectangular: return ForwardRowAVX2<kRectangular>;
        default: return ForwardRowAVX2<kDoors>;
        }
    }
#else
    (void)sampler;
#endif
    switch (shape) {
    case kRadial: return reverse ? Row<kRadial, true> : Row<kRadial, false>;
    case kRectangular: return reverse ? Row<kRectangular, true> : Row<kRectangular, false>;
    default: return reverse ? Row<kDoors, true> : Row<kDoors, false>;
    }
}

}  // namespace

Pixel CombineLight(const Pixel& light, float a, const Pixel& pixel) {
    const float b = To255(pixel.a);
    if (a == 0.0f) return pixel;
    if (pixel.a == 0) {
        Pixel l = light;
        l.a = FromFloat255(a);
        return l;
    }
    const float t = a + b - a * b * 0.00392157f;
    Pixel r;
    const auto mix = [&](Channel lc, Channel pc) {
        const float v = (float(lc) * a + float(pc) * b) / t + 0.5f;
        return Channel(std::clamp(int32_t(v), 0, int32_t(kWhite)));
    };
    r.b = mix(light.b, pixel.b);
    r.g = mix(light.g, pixel.g);
    r.r = mix(light.r, pixel.r);
    if constexpr (kIs16Bit) r.a = FromFloat255(t);
    else r.a = Channel(std::min(255, int32_t(t + 0.5f)));
    return r;
}

LightWipeFront PrepareLightWipeFront(const LightWipeParams& p, int32_t sourceWidth, int32_t sourceHeight) {
    LightWipeFront f;
    f.frameW = float(sourceWidth) * p.sx;
    f.frameH = float(sourceHeight) * p.sy;
    f.c = double(std::cos(p.angle));
    f.s = double(std::sin(p.angle));
    f.extent = 1.0f;
    const float corners[4][2] = {{0, 0}, {f.frameW, 0}, {0, f.frameH}, {f.frameW, f.frameH}};
    for (const auto& c : corners) {
        const float dx = c[0] - p.centerX, dy = c[1] - p.centerY;
        const float e = p.shape == kRadial || p.shape == kRectangular
                            ? std::sqrt(dx * dx + dy * dy)
                            : std::fabs(float(double(dx) * f.s + double(dy) * f.c));
        if (e > f.extent) f.extent = e;
    }
    const float m = p.reverse ? 1.0f - p.progress : p.progress;
    f.R = p.mode == kManual ? p.size * p.sx * float(sourceWidth) * 0.008f : m * f.extent;
    return f;
}

namespace {

// The offsets dx at which |dx a + b| <= r, as [from, to] (from > to: none).
void SlabOffsets(double a, double b, double r, double& from, double& to) {
    if (std::fabs(a) < 1e-9) {
        from = std::fabs(b) <= r ? -HUGE_VAL : 1.0;
        to = std::fabs(b) <= r ? HUGE_VAL : 0.0;
        return;
    }
    const double u = (-r - b) / a, v = (r - b) / a;
    from = std::min(u, v);
    to = std::max(u, v);
}

// The offsets dx of the row at offset dy whose distance from the centre in
// the shape's measure (the radius, the larger turned axis, the distance
// across the doors) is at most r.
void OffsetsWithin(int32_t shape, double dy, double r, const LightWipeFront& f, double& from, double& to) {
    from = 1.0;
    to = 0.0;
    if (!(r >= 0.0)) return;
    if (shape == kRadial) {
        if (dy * dy > r * r) return;
        to = std::sqrt(r * r - dy * dy);
        from = -to;
    } else if (shape == kRectangular) {
        double from2 = 0, to2 = 0;
        SlabOffsets(f.s, dy * f.c, r, from, to);
        SlabOffsets(f.c, -dy * f.s, r, from2, to2);
        from = std::max(from, from2);
        to = std::min(to, to2);
    } else {
        SlabOffsets(f.s, dy * f.c, r, from, to);
    }
}

}  // namespace

namespace {

// The least float s >= 0 at which `reaches` holds, given that it holds at
// every float above one where it holds, searched from `guess` outwards and
// then by halves over the floats' bit patterns (in the order of their
// values); not a number when it holds nowhere up to infinity.
template <class Reaches>
float LeastFloat(Reaches reaches, double guess) {
    constexpr uint32_t kInfinity = 0x7F800000u;
    const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    const auto at = [](uint32_t b) { return std::bit_cast<float>(b); };
    uint32_t lo = 0, hi = 0;  // reaches(at(hi)); not reaches(at(lo))
    uint32_t g = guess > 0.0 ? bits(float(std::min(guess, 3.0e38))) : 0u;
    if (reaches(at(g))) {
        hi = g;
        for (uint32_t step = 1;; step *= 2) {
            if (hi == 0) return 0.0f;
            const uint32_t c = hi > step ? hi - step : 0u;
            if (!reaches(at(c))) {
                lo = c;
                break;
            }
            hi = c;
        }
    } else {
        lo = g;
        for (uint32_t step = 1;; step *= 2) {
            const uint32_t c = kInfinity - lo > step ? lo + step : kInfinity;
            if (reaches(at(c))) {
                hi = c;
                break;
            }
            if (c == kInfinity) return std::nanf("");
            lo = c;
        }
    }
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        (reaches(at(mid)) ? hi : lo) = mid;
    }
    return at(hi);
}

// The front's steps (RadialLightSteps) for a radial front whose samples
// are opaque, on a picture `width` wide.  Usable when the centre lies
// within the picture's columns: a pixel beyond the rim (h >= R) has a front
// factor k = R / h of at most 1, so its sample, k of the way from the
// centre to the pixel, lies between the two, and so does its column (the
// roundings of the rows' steps keep it within far less than the half
// pixel that the nearest column allows).
RadialLightSteps FindRadialSteps(const LightWipeParams& p, const LightWipeFront& f, int32_t width) {
    RadialLightSteps steps;
    const float R = f.R, strength = 255.0f * p.intensity;  // the strength per unit of front factor
    if (!(R > 0.0f && R < 1.0e30f && strength >= 0.0f && std::isfinite(strength))) return steps;
    const double centre = double(p.centerX) * double(p.fx);
    if (!(centre >= 0.0 && centre <= double(width - 1) && width < (1 << 20) && p.fx > 0.0f && p.sx > 0.0f &&
          std::isfinite(p.fx) && std::isfinite(p.sx)))
        return steps;
    const auto alphaAt = [&](float s) { return LightAlpha(strength * (R / RadialLightDistance(s))); };
    const float frontEdge = R - 1.5f;
    steps.inner = LeastFloat([&](float s) { return RadialLightDistance(s) >= frontEdge; },
                             std::pow(std::max(double(frontEdge) - 0.001, 0.0), 2.0));
    steps.rim = LeastFloat([&](float s) { return RadialLightDistance(s) >= R; }, std::pow(double(R) - 0.001, 2.0));
    if (!(steps.inner >= 0.0f && steps.rim >= 0.0f)) return steps;
    steps.factorAtRim = R / RadialLightDistance(steps.rim);
    steps.top = alphaAt(steps.rim);
    // (t + (t >> 8)) >> 8 with t = light x A + 128 (OpaqueLightLanes).
    const auto added = [&](int32_t light, int32_t A) { return uint32_t((light * A + 128 + ((light * A + 128) >> 8)) >> 8); };
    for (int32_t A = 0; A < 256; ++A)
        steps.added[size_t(A)] = added(p.color.b, A) | added(p.color.g, A) << 8 | added(p.color.r, A) << 16;
    steps.below.fill(-1.0f);
    steps.below[0] = INFINITY;
    for (int32_t n = 1; n <= steps.top; ++n) {
        const double guess = std::pow(std::max(double(strength) * double(R) / double(n) - 0.001, 0.0), 2.0);
        const float fewer = LeastFloat([&](float s) { return alphaAt(s) < n; }, guess);
        if (!(fewer > 0.0f)) return steps;
        steps.below[size_t(n)] = std::bit_cast<float>(std::bit_cast<uint32_t>(fewer) - 1u);
    }
    steps.usable = true;
    return steps;
}

}  // namespace

int32_t RadialLightAlpha(const LightWipeParams& p, const LightWipeFront& front, float s) {
    return LightAlpha(255.0f * p.intensity * (front.R / RadialLightDistance(s)));
}

int32_t RadialStepAlpha(const RadialLightSteps& steps, float s) { return StepAlpha(steps, s, steps.top); }

namespace {

// The pixels of the picture that the light's nearest samples can read, row
// by row: a sample beyond the front lies on it, R from the centre in the
// shape's measure less R / h thousandths; a rim pixel of the doors
// (R - 1.5 <= h < R) reads itself.  Its pixel is the nearest, within half a
// pixel each way, and the measure moves no faster than the distance.  The
// bounds are widened far beyond the float steps' roundings.
class FrontRows {
public:
    FrontRows(const LightWipeParams& p, const WorldSampler& sampler, const LightWipeFront& f)
        : fP(p), fF(f), fSampler(sampler), fWidth(sampler.GetWidth()), fFx(p.fx), fFy(p.fy), fCx(p.centerX),
          fCy(p.centerY) {
        const double R = f.R;
        const double margin =
            0.5 * std::hypot(1.0 / fFx, 1.0 / fFy) + 0.01 +
            1e-4 * (std::fabs(R) + std::fabs(fCx) + std::fabs(fCy) + double(fWidth) / fFx +
                    double(sampler.GetHeight()) / fFy);
        fOuter = R + margin;
        fInner = R - 1.5 - margin;
    }

    // Whether every pixel of row y between the bounds is opaque (the
    // columns surely inside the inner bound are not read).
    bool Opaque(int32_t y) const {
        const double dy = double(y) / fFy - fCy;
        double from = 0, to = 0;
        OffsetsWithin(fP.shape, dy, fOuter, fF, from, to);
        if (from > to) return true;
        const int32_t first = std::max(Column(from) - 1, 0), last = std::min(Column(to) + 2, fWidth - 1);
        if (first > last) return true;
        double innerFrom = 0, innerTo = 0;
        OffsetsWithin(fP.shape, dy, fInner, fF, innerFrom, innerTo);
        const int32_t skipFrom = innerFrom <= innerTo ? Column(innerFrom) + 2 : fWidth;
        const int32_t skipTo = innerFrom <= innerTo ? Column(innerTo) - 2 : -1;
        const Pixel* row = fSampler.Row(y);
        // The rows are far apart in memory and rarely in the cache: the
        // front's pixels a few rows on (near these columns) are fetched
        // meanwhile.
        if (y + kAhead < fSampler.GetHeight()) {
            __builtin_prefetch(fSampler.Row(y + kAhead) + first);
            __builtin_prefetch(fSampler.Row(y + kAhead) + last);
        }
        const auto opaque = [row](int32_t a, int32_t b) {
            for (int32_t x = a; x <= b; ++x)
                if (row[x].a != kWhite) return false;
            return true;
        };
        if (skipFrom > skipTo || skipFrom > last || skipTo < first) return opaque(first, last);
        return opaque(first, skipFrom - 1) && opaque(skipTo + 1, last);
    }

private:
    static constexpr int32_t kAhead = 4;

    // The column at offset dx, held to -1 .. width.
    int32_t Column(double dx) const {
        return int32_t(std::clamp(std::floor((dx + fCx) * fFx), -1.0, double(fWidth)));
    }

    const LightWipeParams& fP;
    const LightWipeFront& fF;
    const WorldSampler& fSampler;
    int32_t fWidth;
    double fFx, fFy, fCx, fCy, fOuter = 0, fInner = 0;
};

// The opaque-front check of a frame, shared by the jobs that take part
// (SharedPhase): for a radial front its steps (they do not depend on the
// picture), then the picture's rows in slices, the slices left unread once
// a row has been found that is not opaque; the job that ends the last of
// them settles the front.  Join is what a job calls before it reads the
// front: at once when the front is settled, otherwise it takes its part of
// what is left and waits only for what running jobs hold, so the check can
// ride on the rows' own cycle of the pool.  Where the front cannot be
// opaque (or the vector rows are not used) the front starts settled.
class FrontCheck {
public:
    // threads: how many jobs may share it (the slices' size).
    FrontCheck(const LightWipeParams& p, const WorldSampler& sampler, LightWipeFront& f, int32_t threads)
        : fP(p), fF(f), fRows(p, sampler, f), fHeight(sampler.GetHeight()), fWidth(sampler.GetWidth()),
          fRadial(p.shape == kRadial),
          fSliceRows(std::max<int32_t>(1, fHeight / (std::max<int32_t>(threads, 1) * 8))),
          fItems(Checks(p, sampler, f) ? int64_t(fRadial) + (fHeight + fSliceRows - 1) / fSliceRows : 0),
          fPhase(fItems, fWork, fThen) {
        f.opaqueFront = false;
        f.steps = RadialLightSteps{};
        if (fItems == 0) fSettled.store(true, std::memory_order_relaxed);
    }

    void Join() {
        if (fSettled.load(std::memory_order_acquire)) return;
        fPhase.Run(0);
        fSettled.store(true, std::memory_order_release);
    }
    // What the check threw, on the calling thread after the cycle.
    void Rethrow() const { fPhase.Rethrow(); }

private:
    // Whether the light takes its own colour from nearest samples (no high
    // quality, forward, at 8 bits) over a picture and front that can be
    // checked.
    static bool Checks(const LightWipeParams& p, const WorldSampler& sampler, const LightWipeFront& f) {
        if constexpr (kIs16Bit) return false;  // the vector rows are 8-bit
        if (p.colorFromSource || p.highQuality || p.reverse || sampler.GetWidth() <= 0 || sampler.GetHeight() <= 0)
            return false;
        return p.fx > 0.0f && p.fy > 0.0f && std::isfinite(p.fx) && std::isfinite(p.fy) && std::isfinite(p.centerX) &&
               std::isfinite(p.centerY) && std::isfinite(f.R) && std::isfinite(f.c) && std::isfinite(f.s);
    }

    void Item(int64_t item) {
        if (fRadial && item == 0) {
            fSteps = FindRadialSteps(fP, fF, fWidth);
            return;
        }
        if (fFound.load(std::memory_order_relaxed)) return;
        const int32_t first = int32_t(item - int64_t(fRadial)) * fSliceRows;
        for (int32_t y = first, end = std::min(first + fSliceRows, fHeight); y < end; ++y)
            if (!fRows.Opaque(y)) {
                fFound.store(true, std::memory_order_relaxed);
                return;
            }
    }

    void Settle() {
        if (fFound.load(std::memory_order_relaxed)) return;
        fF.opaqueFront = true;
        if (fRadial) fF.steps = fSteps;
    }

    struct Work {
        FrontCheck* check;
        void operator()(int64_t item, int32_t) const { check->Item(item); }
    };
    struct Then {
        FrontCheck* check;
        void operator()() const { check->Settle(); }
    };

    const LightWipeParams& fP;
    LightWipeFront& fF;
    const FrontRows fRows;
    int32_t fHeight, fWidth;
    bool fRadial;
    int32_t fSliceRows;
    int64_t fItems;
    RadialLightSteps fSteps;
    Work fWork{this};
    Then fThen{this};
    SharedPhase<Work, Then> fPhase;
    std::atomic<bool> fFound{false};  // a row that is not opaque
    alignas(64) std::atomic<bool> fSettled{false};
};

// A pass whose jobs only take part in a front check.
class FrontCheckPass final : public BaseGenericXYPass {
public:
    FrontCheckPass(Host* host, XGWorld* world, FrontCheck& check) : BaseGenericXYPass(host, nullptr, world), fCheck(check) {}
    void RenderRect(const Rect&, int32_t) override { fCheck.Join(); }

private:
    FrontCheck& fCheck;
};

}  // namespace

void FindOpaqueFront(const LightWipeParams& p, const WorldSampler& sampler, LightWipeFront& f, Host* host,
                     XGWorld* bands) {
    const int32_t threads = bands && bands->HasPixels() ? RenderThreadsForBands() : 1;
    FrontCheck check(p, sampler, f, threads);
    if (threads > 1) {
        FrontCheckPass pass(host, bands, check);
        GenericXYProcess process(host, nullptr, bands, false, threads);
        process.Process(&pass, kXYRowRects);
    }
    // Whatever the pool's jobs left (all of it when none ran).
    check.Join();
    check.Rethrow();
}

void LightWipeRow(const LightWipeParams& p, const LightWipeFront& front, const WorldSampler& sampler,
                  const AreaResample* area, const Pixel* in, Pixel* out, int32_t width, int32_t y) {
    ChooseRow(p.shape, p.reverse, sampler)(p, front, sampler, area, in, out, width, y);
}

LightWipeRun ChooseLightWipeRun(const LightWipeParams& p) {
    if (p.mode != kManual) {
        if (p.progress <= 0.00001f) return LightWipeRun::kCopy;
        if (p.progress >= 0.99999f) return LightWipeRun::kLeaveCleared;
    } else if (p.size < 0.00001f) {
        return p.reverse ? LightWipeRun::kLeaveCleared : LightWipeRun::kCopy;
    }
    return LightWipeRun::kPass;
}

void RenderLightWipe(Host* host, const LightWipeParams& p, const XGWorld& source, XGWorld& destination) {
    switch (ChooseLightWipeRun(p)) {
    case LightWipeRun::kCopy: kivcolor::CopyFrame(host, source, destination); return;
    case LightWipeRun::kLeaveCleared: return;
    case LightWipeRun::kPass: break;
    }
    LightWipeFront front = PrepareLightWipeFront(p, source.GetWidth(), source.GetHeight());
    const WorldSampler sampler(source, 0);
    // The opaque-front check rides on the rows' cycle of the pool: each job
    // takes its part of it before its first row, instead of a cycle of its
    // own before the rows.
    FrontCheck check(p, sampler, front, RenderThreadsForBands());
    std::unique_ptr<AreaResample> area;
    if (p.highQuality && p.shape == kDoors) area = std::make_unique<AreaResample>(host, &source, false);
    const RowFn row = ChooseRow(p.shape, p.reverse, sampler);
    const AreaResample* a = area.get();
    RunRows(host, source, destination, [&](const Pixel* in, Pixel* out, int32_t width, int32_t y) {
        check.Join();
        row(p, front, sampler, a, in, out, width, y);
    });
    check.Rethrow();
}

// ---------------------------------------------------------------- the effect

LightWipeFilter::LightWipeFilter() : TransitionFilter(CatalogueRowOf(kLightWipeFilterId)) { DescribeClassOnce(); }

const EffectParamTable& LightWipeFilter::GetEffectTable() { return Table(); }

bool LightWipeFilter::DescribeParams(ParamDescriptionTable& table) {
    DescribeIfAbsent(table, uint32_t(kivdistort::kHiddenShellCheckboxId), InitPopupDescription(1, kKindCheckbox, 1));
    return TransitionFilter::DescribeParams(table);
}

const int32_t* LightWipeFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {0x710038, 0x710039, 0x710001, 0x710003, 0x7100A4, 0x7100A3, 0x7100A5,
                                   0x7100A6, 0x7100A7, 0x71003A, 0x7100B0, 0x7100AB, 0x7100AC, 0x7100AD,
                                   0x7100AE, 0x7100AF, 0x7100B1, 0x8E00AD, 0x8E00AE, 0x8E008F, 0x8E0090,
                                   0x8E0091, 0x8E0092, 0x8E0093, 0x8E00AF, -1};
    return kIds;
}

int32_t LightWipeFilter::GetPopupText(std::string& text) {
    text = "None|PixelChooser|Center";
    return 3;
}

int32_t LightWipeFilter::GetTrackerParamId(int32_t track) {
    // "PixelChooser" names a point this effect does not have.
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    return GetPopup(kTrkApplyId + track) == 2 ? kCenterId : 0;
}

int32_t LightWipeFilter::HandleUserChangedSupervisorParameter() {
    const int32_t chooser = AEPixelChooserFilter::HandleUserChangedSupervisorParameter();
    if (chooser != 0) return chooser;
    if (!GetParamUtilsSuite()) {
        if (const int32_t error = PrepareParamUpdate(); error != 0) return error;
    }
    const int32_t mode = GetPopup(kAnimationModeId);
    SetParamEnabled(kOrientationId, "Orientation", GetPopup(kShapeId) != kRadial, true);
    SetParamEnabled(kSizeId, "Size", mode == kManual, true);
    SetParamEnabled(kPercentDoneId, "Percent Done", mode == kPctDone, true);
    SetParamEnabled(kColorId, "Color", GetParamValue(kColorFromSourceId) == 0, true);
    fWipe.AutoAnimationHelper::EnableControls(mode == kAuto, false);
    const bool reverse = GetParamValue(kReverseTransitionId) != 0;
    SetParamEnabled(kDropShadowOnId, "Drop Shadow On", !reverse, true);
    fWipe.DropShadowHelper::EnableControls(GetParamValue(kDropShadowOnId) != 0 && !reverse);
    return 0;
}

void LightWipeFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    auto& c = *static_cast<ContainerOverlay*>(overlay);
    const int32_t mode = GetPopup(kAnimationModeId);
    if (mode == kPctDone) c.AddSliderHandle(kPercentDoneId, 0xFFE62020u, 15.0f, kCenterId, kFrameCentre);
    if (mode == kManual) c.AddSliderHandle(kSizeId, 0xFF20C020u, 15.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kIntensityId, 0xFF2020E6u, -15.0f, kCenterId, kFrameCentre);
}

int32_t LightWipeFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    Host* host = GetCurrentHost();
    // The remaining part, 100 - the current percentage, as the wipe base
    // stores it.
    bool reverseEase = false;
    const float remaining = ComputeShellWipePercentDone(*this, fWipe, true, true, true, false, true, reverseEase);
    const int32_t mode = int32_t(GetParamValue(kAnimationModeId));

    const bool reverse = GetParamValue(kReverseTransitionId) != 0;
    if (reverse) SetParamValue(kDropShadowOnId, 0);
    fWipe.PrepareTarget(*output);

    LightWipeParams p;
    const BaseGenericXYParams scales = host ? BaseGenericXYParams(*host) : BaseGenericXYParams();
    p.sx = scales.fScaleX;
    p.sy = scales.fScaleY;
    p.fx = scales.fInvScaleX;
    p.fy = scales.fInvScaleY;
    p.centerX = float(output->GetWidth()) * p.sx * ReadParamFloat(kCenterId);
    p.centerY = float(output->GetHeight()) * p.sy * ReadParamFloat(kCenterId + 1);
    p.mode = mode;
    p.size = ReadParamFloat(kSizeId);
    p.intensity = ReadParamFloat(kIntensityId);
    p.angle = -ReadParamFloat(kOrientationId) * (3.14159265f * (1.0f / 180.0f));
    p.progress = 1.0f - remaining * 0.01f;
    p.color = kivlight::ColourPixel(GetParamValue(kColorId));
    p.colorFromSource = GetParamValue(kColorFromSourceId) != 0;
    p.reverse = reverse;
    const int32_t shape = int32_t(GetParamValue(kShapeId));
    p.shape = shape == kRadial || shape == kRectangular ? shape : kDoors;
    p.highQuality = GetQuality() == 2;
    RenderLightWipe(host, p, *source, *fWipe.GetTarget());
    if (ShellStatus() != 0) return ShellStatus();
    fWipe.RenderShadow();
    if (p.mode == kAuto) fWipe.DrawEaseCurve(*output);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(LightWipeFilter, kLightWipeFilterId);

}  // namespace LightWipeFilterNS
KIV_END_DEPTH
