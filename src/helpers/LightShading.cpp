/*
 * Turns the light block's control values into shading weights and lights pixels with them: ambient
 * plus diffuse plus a highlight, with a random grain. EvaluateLightProperties makes the
 * LightProperties, and a LightShader built on them tabulates the highlight's power curve once and
 * then shades single pixels, whole rows or spheres. Colour sums are 15-bit fixed point, so a
 * weight of 1 is 32768. A row draws its grain first and is shaded afterwards, by vector lanes
 * where the processor and the depth allow it and by ShadeNormalWithGrain elsewhere, so those forms
 * must agree. LightSet prepares a scene's own lights in a similar way, as floats.
 */
#include "helpers/LightShading.h"

#include <algorithm>
#include <cmath>

#include "platform/KernelPath.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>

#include "helpers/LightLanes.h"
#endif

KIV_BEGIN_DEPTH

namespace {
constexpr float kDegree = 0.017453294f;  // the single-precision degree factor
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// A vector of length 0 fails the test and stays as it is, so nothing is divided by 0; callers can
// therefore get a zero vector back.
void NormalizeVector(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// Percentages become fractions here, and the light becomes either a unit direction or a position
// in full-size pixels. The scales must not be 0, because the point light's position is divided by
// them.
LightProperties EvaluateLightProperties(const LightBlockValues& v, int32_t width, int32_t height, float scaleX,
                                        float scaleY, bool rawUnits, int32_t time) {
    LightProperties p;
    p.enabled = v.enabled ? 1 : 0;
    const float e = rawUnits ? v.elevation : v.elevation * 0.01f;
    p.lightType = v.lightType != 0 ? 1 : 0;
    if (p.lightType == 0) {
        // Direction 0 gives theta = 180 degrees, so the light lies towards negative y; direction
        // 90 gives sin 1 and cos 0, towards positive x.
        const float theta = float(kPi) - v.direction * kDegree;
        // h is 1 - |e|, so the light sinks towards the plane as it leaves the axis. An elevation
        // of 65 gives e = 0.65 and h = 0.35, which normalizes to a z of about 0.88; 100 gives (0,
        // 0, 1) whatever the direction.
        const float h = e >= 0 ? 1 - e : 1 + e;
        p.light[0] = std::sin(theta) * h;
        p.light[1] = std::cos(theta) * h;
        p.light[2] = e;
        NormalizeVector(p.light);
    } else {
        // Dividing by the scale gives the full-size width, so a render at reduced size lights the
        // picture alike. The position stays unnormalized, since every pixel has yet to subtract
        // its own place from it.
        const float w = float(width) / scaleX;
        p.light[0] = w * v.positionX;
        p.light[1] = float(height) / scaleY * v.positionY;
        // The height goes by the width, not the layer's height: with w = 720 and e = 0.5 it is
        // 500.001. The added 0.001 keeps z off 0 at elevation 0, where the pixel right under the
        // light would otherwise have no direction.
        p.light[2] = w * (e * 1000.0f) * 0.0013888889f + 0.001f;
    }
    p.view[0] = 0, p.view[1] = 0, p.view[2] = 1;
    p.intensity = v.intensity * 0.01f;
    std::copy(v.color, v.color + 4, p.color);
    // Raw units touch only the elevation and these three weights; intensity, metallic and the rest
    // are read the same way in both modes.
    const float unit = rawUnits ? 1.0f : 0.01f;
    p.ambient = v.ambient * unit;
    p.diffuse = v.diffuse * unit;
    p.specular = v.specular * unit;
    // Ambient in 15-bit fixed point, the half rounding it to the nearest step: 0.25 becomes 8192.
    p.ambientFixed = int32_t(p.ambient * 32768.0f + 0.5f);
    // The spread must not be 0; ReadLightBlockValues keeps it above 0 for values from a key frame.
    p.specularPower = 1.0f / v.specularSpread;
    // The share of white in the highlight, in 256ths: metallic 0 gives 256, 50 gives 128, 100
    // gives 0. ShadeRow uses its lanes only while this stays within 0..256.
    p.metallicInverse = 256 - int32_t(v.metallic * 0.01f * 256.0f + 0.5f);
    // Scaled for draws of 0..32767: noise 100 with the largest draw adds about 0.08 to a weight.
    p.noiseAmount = v.noise * 3.051851e-7f * 0.08f;
    p.time = time;
    // Intensity goes into diffuse and specular only. Ambient and ambientFixed are already set and
    // stay independent of it.
    p.diffuse *= p.intensity;
    p.specular *= p.intensity;
    return p;
}

// Tabulates x^power only where it matters: start is the x whose power is 3.9215687e-5, a hundredth
// of an 8-bit step, and anything below counts as 0. Slots 0 to 3 hold start, step, 1 / step and
// the range covered, slots 4 to 104 the 101 samples. A power of 20 starts at about 0.602 with
// steps of about 0.00398.
void BuildSpecularCurve(SpecularCurve& t, float power) {
    const float start = std::pow(3.9215687e-5f, 1.0f / power);
    const float step = (1.0f - start) * 0.01f;
    t[0] = start;
    t[1] = step;
    t[2] = 1.0f / step;
    t[3] = step * 100.0f;
    for (int i = 0; i <= 100; ++i) t[size_t(4 + i)] = std::min(1.0f, std::pow(start + float(i) * step, power));
    // One slot past the last sample. The lanes read the neighbour of step 100 before they replace
    // the result, so the slot has to exist.
    t[105] = 1.0f;
}

// Linear interpolation between the samples of BuildSpecularCurve. With the table for power 20, x =
// 0.8 lands at position 49.7 or so, between samples 49 and 50.
float LookupSpecularCurve(const SpecularCurve& t, float x) {
    if (x <= t[0]) return 0.0f;
    // The cap holds x above 1 at the last sample. With the operands in this order a difference
    // that is not a number also yields t[3], and the lanes' blends copy that.
    const float position = std::min(t[3], x - t[0]) / t[1];
    const int32_t i = std::clamp(int32_t(position), 0, 100);
    // Returning here keeps step 100 from interpolating towards the extra slot.
    if (i >= 100) return t[104];
    const float f = position - float(i);
    return t[size_t(4 + i)] + (t[size_t(5 + i)] - t[size_t(4 + i)]) * f;
}

// Works in doubles and calls pow itself, without the curve. The weights come from the caller, so
// ShadeSurfacePixel can fade them pixel by pixel; a normal turned away from the light gets no
// diffuse part.
double PhongIntensity(const double n[3], const double l[3], double ambient, double diffuseWeight,
                      double specularWeight, double power) {
    const double d = std::max(0.0, n[0] * l[0] + n[1] * l[1] + n[2] * l[2]);
    const double k = -2.0 * l[2];
    const double r[3] = {k * n[0], k * n[1], k * n[2] + 1.0};
    const double b = -(l[0] * r[0] + l[1] * r[1] + l[2] * r[2]);
    // A negative base with a fractional power would give not-a-number, so such pixels get no
    // highlight.
    const double s = b >= 0 ? std::pow(b, power) : 0.0;
    return s * specularWeight + d * diffuseWeight + ambient;
}

// The shader keeps a pointer to props, which must outlive it. The curve is built here once, so a
// later change of specularPower would not reach it. The seed depends on the time, so the same
// moment gives the same grain again.
LightShader::LightShader(const LightProperties& props) : fProps(&props), fSeed(props.time + 16743) {
    BuildSpecularCurve(fCurve, props.specularPower);
}

// Only the first call counts; later ones change nothing. It has to come before GrainForRow, which
// reads the seed as it stands.
void LightShader::AddSeedOffset(int32_t n) {
    if (fSeeded) return;
    fSeed += n;
    fSeeded = true;
}

LightGrain LightShader::GrainForRow(int32_t row) const {
    // Rows start at well separated points of the generator's sequence.
    return LightGrain{int32_t(uint32_t(fSeed) + uint32_t(row) * 2654435761u)};
}

// Treats an intensity of 0.5 as neutral: above it the pixel fades to white, below it to black. t
// takes the surface out of the light: at 1 ambient is 0.5 and the other weights are 0, so the
// colour stays as it was. Alpha is never touched, and the result handed back is the value before
// the grain.
float LightShader::ShadeSurfacePixel(Pixel32& pixel, const double normal[3], double t, double x, double y,
                                     LightGrain& grain) const {
    const LightProperties& p = *fProps;
    double l[3] = {p.light[0], p.light[1], p.light[2]};
    if (p.lightType != 0) {
        l[0] -= x;
        l[1] -= y;
        float length = std::sqrt(float(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]));
        // A length of 0 means all three parts are 0, so they stay 0 after the division and only
        // ambient is left.
        if (length == 0) length = 1e-5f;
        for (double& c : l) c /= length;
    }
    const double w = 1.0 - t;
    const double intensity = PhongIntensity(normal, l, w * p.ambient + 0.5 * t, w * p.diffuse, w * p.specular,
                                            p.specularPower);
    const int32_t r = grain.Next();
    const float result = float(intensity) * 512.0f - 256.0f;
    // The grain spreads the value by -1..1 before it is cut to an integer, which breaks up bands.
    // Values between -2 and 2 leave the pixel alone, so the grain by itself does not alter a
    // neutral one.
    const float u = float(r) * 6.103702e-05f + result - 1.0f;
    const int32_t v = int32_t(u);
    if (u > 0) {
        if (v >= 256) {
            pixel.b = pixel.g = pixel.r = 255;
        } else if (v > 1) {
            // At v = 128 (intensity 0.75) a channel of 100 becomes 50 + 127 = 177. The sum reaches
            // 254 at most, so the byte cannot wrap.
            const auto fade = [v](uint8_t c) { return uint8_t(((int32_t(c) * (256 - v)) >> 8) + v - 1); };
            pixel.b = fade(pixel.b);
            pixel.g = fade(pixel.g);
            pixel.r = fade(pixel.r);
        }
    } else if (u < 0 && -v >= 2) {
        if (-v > 255) {
            pixel.b = pixel.g = pixel.r = 0;
        } else {
            // v is negative here, so 256 + v is the share that remains: -128 halves the channel.
            const auto dark = [v](uint8_t c) { return uint8_t((int32_t(c) * (256 + v)) >> 8); };
            pixel.b = dark(pixel.b);
            pixel.g = dark(pixel.g);
            pixel.r = dark(pixel.r);
        }
    }
    return result;
}

namespace {

// Lc x c / 255 to the nearest integer, Lc the light colour's byte.
inline int64_t Tint(int32_t lc, int32_t c) {
    if constexpr (kIs16Bit) {
        return (int64_t(lc) * c + 127) / 255;
    } else {
        // Rounded division by 255 without a divide, exact for products of two bytes: 128 x 200
        // gives 25728, then (25728 + 100) >> 8 = 100, and 25600 / 255 is 100.4.
        const int32_t m = lc * c + 128;
        return (m + (m >> 8)) >> 8;
    }
}

// White in the sums' fixed point: a full channel times a weight of 32768.
constexpr int64_t kSumLimit = int64_t(kWhite) << 15;

inline int64_t LimitSum(int64_t v) { return v < 0 ? 0 : v > kSumLimit ? kSumLimit : v; }

// Drops the 15 fraction bits without rounding and cuts to the depth's range, so negative sums give
// 0 and not a wrapped channel.
inline Channel SumToChannel(int64_t v) {
    const int64_t c = v < 0 ? 0 : v >> 15;
    return Channel(c > kWhite ? kWhite : c);
}

inline float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// The unweighted diffuse and highlight terms for one normal, which ShadeSphereNormal asks for
// twice. Both vectors must have unit length for the results to be cosines.
void LightShader::SphereTerms(const float n[3], const float l[3], float& diffuse, float& specular) const {
    const float d = Dot(n, l);
    diffuse = 0;
    specular = 0;
    // Written as a negation so that not-a-number also leaves both terms at 0.
    if (!(d >= 0)) return;
    diffuse = d;
    if (fProps->specular == 0) return;
    // The light mirrored about the normal, 2(n.l)n - l; its cosine with the view is what the curve
    // raises to the power.
    const float r[3] = {2 * d * n[0] - l[0], 2 * d * n[1] - l[1], 2 * d * n[2] - l[2]};
    const float s = Dot(r, fProps->view);
    specular = s >= 0 ? LookupSpecularCurve(fCurve, s) : 0.0f;
}

// Takes exactly one draw whatever the normal, so the grain of later pixels does not depend on how
// this one was lit.
Pixel LightShader::ShadeNormal(const float n[3], const float l[3], const Pixel& source, int32_t ambientFixed,
                               float diffuseWeight, float specularWeight, LightGrain& grain) const {
    return ShadeNormalWithGrain(n, l, source, ambientFixed, diffuseWeight, specularWeight,
                                float(grain.Next()) * fProps->noiseAmount);
}

// The reference for the lanes below: a change to its arithmetic or its order must be made in
// ShadeEightAVX2 and ShadeSixteenAVX512 too, or pixels of one row will differ by the path that
// shaded them. Alpha passes through unchanged.
Pixel LightShader::ShadeNormalWithGrain(const float n[3], const float l[3], const Pixel& source, int32_t ambientFixed,
                                        float diffuseWeight, float specularWeight, float g) const {
    const LightProperties& p = *fProps;
    float d = Dot(n, l);
    float sp = 0;
    if (!(d >= 0)) {
        d = 0;
    } else if (specularWeight != 0) {
        const float r[3] = {2 * d * n[0] - l[0], 2 * d * n[1] - l[1], 2 * d * n[2] - l[2]};
        const float s = Dot(r, p.view);
        sp = s < 0 ? 0.0f : LookupSpecularCurve(fCurve, s);
    }
    // The grain joins the diffuse, ambient and highlight weights separately, so a pixel turned
    // away from the light still gets it in the first two. With white light, a channel of 100, a
    // diffuse part of 0.5 and ambient 0.25 without grain give 100 x (16384 + 8192) >> 15 = 75.
    const int64_t df = int64_t((d * diffuseWeight + g) * 32768.0f);
    const float af = float(ambientFixed) + g * 32768.0f;
    // Blue first, so color[0] is the light's blue.
    const Channel c[3] = {source.b, source.g, source.r};
    int64_t acc[3];
    // The base is cut to 0..white before the highlight goes on; a negative base would otherwise
    // swallow part of the highlight.
    for (int i = 0; i < 3; ++i) acc[i] = LimitSum(Tint(p.color[i], c[i]) * df + int64_t(float(c[i]) * af));
    if (sp > 0) {
        const int64_t k = int64_t((sp * specularWeight + g) * 32768.0f);
        for (int i = 0; i < 3; ++i) {
            // Moves the surface colour towards white by metallicInverse / 256: at 128 a channel of
            // 100 becomes 100 + 77 = 177, at 0 it stays 100, so the highlight takes the surface's
            // own colour.
            const int32_t pulled = int32_t(c[i]) + (((kWhite - int32_t(c[i])) * p.metallicInverse) >> 8);
            acc[i] += Tint(p.color[i], pulled) * k;
        }
    }
    return Pixel{SumToChannel(acc[0]), SumToChannel(acc[1]), SumToChannel(acc[2]), source.a};
}

// x and y must be in the units of p.light, full-size pixels. A distant light ignores them and was
// normalized in advance.
void LightShader::LightVectorAt(float l[3], float x, float y) const {
    const LightProperties& p = *fProps;
    l[0] = p.light[0], l[1] = p.light[1], l[2] = p.light[2];
    if (p.lightType != 0) {
        l[0] -= x;
        l[1] -= y;
        NormalizeVector(l);
    }
}

// The scales multiply here, while EvaluateLightProperties divides by its own, so for a point light
// they must be the inverse ones: 2 for a render at half size. A disabled block returns before any
// grain is drawn.
void LightShader::ShadePixel(Pixel& pixel, const float n[3], int32_t x, int32_t y, float scaleX, float scaleY,
                             int32_t ambientFixed, float diffuseWeight, float specularWeight, LightGrain& grain) const {
    if (!fProps->enabled) return;
    float l[3];
    LightVectorAt(l, float(x) * scaleX, float(y) * scaleY);
    pixel = ShadeNormal(n, l, pixel, ambientFixed, diffuseWeight, specularWeight, grain);
}

#if KIV_HAVE_AVX2_PATH
namespace {

// The grain values of the first draws of a row (every pixel draws), eight
// draws a step: lane i steps the generator i + 1 times from the step's
// state at once (seed a_i + c_i, modulo 2^32), the same states as one draw
// after another.  Answers how many were drawn.
KIV_TARGET_AVX2 int32_t GrainRowAVX2(LightGrain& grain, float* g, int32_t n, float amount) {
    uint32_t a[9], c[9];
    a[0] = 1, c[0] = 0;
    // Folds i steps into one multiply and add: if i - 1 steps give seed x a + c, one more gives
    // the next pair. These constants must stay those of LightGrain::Next, which draws the rest of
    // the row.
    for (int i = 1; i <= 8; ++i) a[i] = a[i - 1] * 1103515245u, c[i] = c[i - 1] * 1103515245u + 12345u;
    const __m256i ak = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 1));
    const __m256i ck = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 1));
    const __m256 scale = _mm256_set1_ps(amount);
    int32_t i = 0;
    uint32_t seed = uint32_t(grain.seed);
    for (; i + 8 <= n; i += 8) {
        const __m256i states = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(int32_t(seed)), ak), ck);
        const __m256i values = _mm256_and_si256(_mm256_srli_epi32(states, 16), _mm256_set1_epi32(0x7fff));
        _mm256_storeu_ps(g + i, _mm256_mul_ps(_mm256_cvtepi32_ps(values), scale));
        // Moves on by eight draws, to the state the last lane has just reached.
        seed = seed * a[8] + c[8];
    }
    _mm256_zeroupper();
    // The state is written back so that the scalar draws continue from element i without a gap or
    // a repeat.
    grain.seed = int32_t(seed);
    return i;
}

}  // namespace
#endif

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
namespace {

// The row's values ShadeNormal reads, for the lanes.
struct LightRowLanes {
    const float* table;  // the specular curve
    float light[3], view[3];
    bool point;
    // y is already scaled, as it is the same for the whole row; x is scaled lane by lane.
    float scaleX, y;
    float diffuseWeight, specularWeight, ambient;
    int32_t metallicInverse;
    int32_t color[3];
};

// Lc x c / 255 to the nearest integer (8 bits), eight lanes.
KIV_TARGET_AVX2 inline __m256i TintLanes(__m256i lc, __m256i c) {
    const __m256i m = _mm256_add_epi32(_mm256_mullo_epi32(lc, c), _mm256_set1_epi32(128));
    return _mm256_srai_epi32(_mm256_add_epi32(m, _mm256_srai_epi32(m, 8)), 8);
}

// Whether |v| is below 2^22 (false for not-a-number): its truncation and the
// sums below fit 32-bit lanes.
KIV_TARGET_AVX2 inline __m256 SmallLanes(__m256 v) {
    return _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), v), _mm256_set1_ps(4194304.0f), _CMP_LT_OQ);
}

// Whether the light is white: Tint(255, c) is c for every c of 0..255 (the
// rounded c x 255 / 255), so its lanes take c as it is.
inline bool WhiteLight(const LightRowLanes& r) { return r.color[0] == 255 && r.color[1] == 255 && r.color[2] == 255; }

// ShadeNormalWithGrain for the eight pixels at i; answers the lanes whose
// values left the 32-bit range (left for the scalar form).  kWhiteLight:
// the light is white (WhiteLight).
template <bool kWhiteLight>
KIV_TARGET_AVX2 uint32_t ShadeEightAVX2(const LightRowLanes& r, Pixel* pixels, const float* n0p, const float* n1p,
                                       const float* n2p, const float* gp, const uint8_t* skip, int32_t i) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 n0 = _mm256_loadu_ps(n0p + i), n1 = _mm256_loadu_ps(n1p + i), n2 = _mm256_loadu_ps(n2p + i);
    __m256 l0 = _mm256_set1_ps(r.light[0]), l1 = _mm256_set1_ps(r.light[1]), l2 = _mm256_set1_ps(r.light[2]);
    if (r.point) {
        const __m256 x = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        l0 = _mm256_sub_ps(l0, _mm256_mul_ps(x, _mm256_set1_ps(r.scaleX)));
        l1 = _mm256_sub_ps(l1, _mm256_set1_ps(r.y));
        NormalizeVectorLanes(l0, l1, l2);
    }
    // Multiplies and adds stay separate and in the scalar order. Fused ones round once instead of
    // twice, and the last bits could then differ from ShadeNormalWithGrain.
    __m256 d = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n0, l0), _mm256_mul_ps(n1, l1)), _mm256_mul_ps(n2, l2));
    // An ordered comparison is false for not-a-number, which gives d = 0 just as the scalar test
    // does.
    const __m256 facing = _mm256_cmp_ps(d, zero, _CMP_GE_OQ);
    d = _mm256_and_ps(d, facing);
    __m256 sp = zero;
    if (r.specularWeight != 0) {
        const __m256 d2 = _mm256_mul_ps(_mm256_set1_ps(2.0f), d);
        const __m256 r0 = _mm256_sub_ps(_mm256_mul_ps(d2, n0), l0);
        const __m256 r1 = _mm256_sub_ps(_mm256_mul_ps(d2, n1), l1);
        const __m256 r2 = _mm256_sub_ps(_mm256_mul_ps(d2, n2), l2);
        const __m256 s = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(r0, _mm256_set1_ps(r.view[0])), _mm256_mul_ps(r1, _mm256_set1_ps(r.view[1]))),
            _mm256_mul_ps(r2, _mm256_set1_ps(r.view[2])));
        // LookupSpecularCurve(s) where s >= 0.
        const float* t = r.table;
        const __m256 t0 = _mm256_set1_ps(t[0]), t3 = _mm256_set1_ps(t[3]);
        const __m256 q = _mm256_sub_ps(s, t0);
        // Takes t3 unless q is below it, the same choice as std::min in LookupSpecularCurve,
        // not-a-number included.
        const __m256 position = _mm256_div_ps(_mm256_blendv_ps(t3, q, _mm256_cmp_ps(q, t3, _CMP_LT_OQ)),
                                              _mm256_set1_ps(t[1]));
        const __m256i index = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(position), _mm256_setzero_si256()),
                                               _mm256_set1_epi32(100));
        const __m256 f = _mm256_sub_ps(position, _mm256_cvtepi32_ps(index));
        // At index 100 the second gather reads t[105]; the blend below then puts t[104] in its
        // place.
        const __m256 a = _mm256_i32gather_ps(t + 4, index, 4), b = _mm256_i32gather_ps(t + 5, index, 4);
        __m256 curve = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), f));
        curve = _mm256_blendv_ps(curve, _mm256_set1_ps(t[104]),
                                 _mm256_castsi256_ps(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(99))));
        curve = _mm256_andnot_ps(_mm256_cmp_ps(s, t0, _CMP_LE_OQ), curve);
        // The unordered comparison lets not-a-number through, as the scalar "s < 0 ? 0 : lookup"
        // does. Lanes turned away from the light lose their highlight here.
        sp = _mm256_and_ps(_mm256_and_ps(curve, _mm256_cmp_ps(s, zero, _CMP_NLT_UQ)), facing);
    }
    const __m256 g = _mm256_loadu_ps(gp + i);
    const __m256 fixedOne = _mm256_set1_ps(32768.0f);
    const __m256 dfF = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(d, _mm256_set1_ps(r.diffuseWeight)), g), fixedOne);
    const __m256 af = _mm256_add_ps(_mm256_set1_ps(r.ambient), _mm256_mul_ps(g, fixedOne));
    const __m256 kF = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(sp, _mm256_set1_ps(r.specularWeight)), g), fixedOne);
    const __m256 highlight = _mm256_cmp_ps(sp, zero, _CMP_GT_OQ);
    // Below 2^22 a product with a byte is under 2^30, so diffuse plus ambient cannot leave 32
    // bits. In weights the bound is 128. kF counts only where there is a highlight, since
    // elsewhere its product is masked away.
    const __m256 fits = _mm256_and_ps(_mm256_and_ps(SmallLanes(dfF), SmallLanes(af)),
                                      _mm256_or_ps(SmallLanes(kF), _mm256_andnot_ps(highlight, _mm256_castsi256_ps(_mm256_set1_epi32(-1)))));
    const __m256i df = _mm256_cvttps_epi32(dfF), k = _mm256_cvttps_epi32(kF);
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
    const __m256i byte = _mm256_set1_epi32(255), limit = _mm256_set1_epi32(255 << 15);
    const __m256i high = _mm256_castps_si256(highlight);
    // Starts from the source's alpha in the top byte; the loop adds the three colour bytes, lowest
    // first.
    __m256i result = _mm256_and_si256(px, _mm256_set1_epi32(int32_t(0xFF000000u)));
    #pragma GCC unroll 3
    for (int ch = 0; ch < 3; ++ch) {
        const __m256i c = _mm256_and_si256(_mm256_srli_epi32(px, 8 * ch), byte);
        const __m256i lc = _mm256_set1_epi32(r.color[ch]);
        __m256i acc = _mm256_add_epi32(_mm256_mullo_epi32(kWhiteLight ? c : TintLanes(lc, c), df),
                                       _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(c), af)));
        // The same cut as LimitSum, which also leaves room in the lane for the highlight's
        // product.
        acc = _mm256_min_epi32(_mm256_max_epi32(acc, _mm256_setzero_si256()), limit);
        const __m256i pulled = _mm256_add_epi32(
            c, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(byte, c), _mm256_set1_epi32(r.metallicInverse)), 8));
        acc = _mm256_add_epi32(
            acc, _mm256_and_si256(_mm256_mullo_epi32(kWhiteLight ? pulled : TintLanes(lc, pulled), k), high));
        const __m256i channel = _mm256_min_epi32(_mm256_srai_epi32(_mm256_max_epi32(acc, _mm256_setzero_si256()), 15), byte);
        result = _mm256_or_si256(result, _mm256_slli_epi32(channel, 8 * ch));
    }
    // Skipped lanes and lanes out of range keep their pixel (the latter for
    // the scalar form).
    const __m256i skipped =
        skip ? _mm256_cmpgt_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(skip + i))),
                                  _mm256_setzero_si256())
             : _mm256_setzero_si256();
    // Lanes out of range must keep their source pixel: shadeOne reads it again, and a stored
    // result would be lit twice.
    const __m256i keep = _mm256_andnot_si256(skipped, _mm256_castps_si256(fits));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), _mm256_blendv_epi8(px, result, keep));
    // Skipped lanes are left out of the answer, so the caller does not shade them after all.
    const uint32_t rest = ~uint32_t(_mm256_movemask_ps(fits)) & ~uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(skipped))) & 0xFFu;
    _mm256_zeroupper();
    return rest;
}

}  // namespace

KIV_BEGIN_AVX512_CODE
namespace {

// ShadeEightAVX2 on sixteen lanes (the AVX-512 path): the same operations in
// the same order, masks in mask registers.  Shifts, conversions, minima and
// maxima are written as their zero-masked forms under a full mask (the same
// results, without the pass-through operand GCC 12 reports as
// uninitialised).
constexpr __mmask16 kAll16 = 0xFFFF;

// SmallLanes on sixteen lanes.
inline __mmask16 SmallLanes16(__m512 v) {
    // The sign is cleared with an integer AND, because the float form needs the AVX-512 DQ
    // instructions.
    const __m512 magnitude =
        _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(v), _mm512_set1_epi32(0x7FFFFFFF)));
    return _mm512_cmp_ps_mask(magnitude, _mm512_set1_ps(4194304.0f), _CMP_LT_OQ);
}

inline __m512i TintLanes16(__m512i lc, __m512i c) {
    const __m512i m = _mm512_add_epi32(_mm512_mullo_epi32(lc, c), _mm512_set1_epi32(128));
    return _mm512_maskz_srai_epi32(kAll16, _mm512_add_epi32(m, _mm512_maskz_srai_epi32(kAll16, m, 8)), 8);
}

// The specular curve's steps (table + 4, 101 values) and the differences
// of neighbouring steps (step i + 1 - step i, the float subtraction the
// lookup makes) in seven registers each: sixteen look-ups by permutes (a
// gather of sixteen lanes costs several times as much), the step and its
// difference picked by the same two bits of the index.
struct CurveSteps {
    __m512 part[7], rise[7];
    explicit CurveSteps(const float* table) {
        // Seven registers hold 112 floats and the padding stays 0. Steps run to table[105], as the
        // gathers do; the rise at 100 is loaded, but its result is replaced by the last sample.
        float steps[112] = {}, rises[112] = {};
        for (int i = 0; i < 102; ++i) steps[i] = table[4 + i];
        for (int i = 0; i < 101; ++i) rises[i] = table[5 + i] - table[4 + i];
        for (int k = 0; k < 7; ++k) {
            part[k] = _mm512_loadu_ps(steps + 16 * k);
            rise[k] = _mm512_loadu_ps(rises + 16 * k);
        }
    }
    // Of each lane's index (0..100): the step a gather from table + 4
    // reads, and its rise to the next step.
    void At(__m512i index, __m512& step, __m512& up) const {
        // The permutes use the low five bits of the index, four for the element and one for the
        // register of a pair; bits 32 and 64 then choose the pair. Index 75 = 64 + 11 has bit 32
        // clear and so reads element 11 of v[4].
        const __mmask16 second = _mm512_test_epi32_mask(index, _mm512_set1_epi32(32));
        const __mmask16 upper = _mm512_test_epi32_mask(index, _mm512_set1_epi32(64));
        const auto pick = [&](const __m512* v) __attribute__((always_inline)) {
            const __m512 low = _mm512_mask_blend_ps(second, _mm512_permutex2var_ps(v[0], index, v[1]),
                                                    _mm512_permutex2var_ps(v[2], index, v[3]));
            // Indices from 96 up need only v[6], so one register is permuted: index 100 reads its
            // element 4.
            const __m512 high = _mm512_mask_blend_ps(second, _mm512_permutex2var_ps(v[4], index, v[5]),
                                                     _mm512_maskz_permutexvar_ps(kAll16, index, v[6]));
            return _mm512_mask_blend_ps(upper, low, high);
        };
        step = pick(part);
        up = pick(rise);
    }
};

// Forced inline so that the loop in ShadeSixteensAVX512 can keep its constants in registers. The
// caller must supply sixteen readable elements from i on in each array, and in skip when it is
// given.
template <bool kWhiteLight>
[[gnu::always_inline]] inline uint32_t ShadeSixteenAVX512(const LightRowLanes& r, const CurveSteps& steps,
                                                         Pixel* pixels, const float* n0p, const float* n1p,
                                                         const float* n2p, const float* gp, const uint8_t* skip,
                                                         int32_t i) {
    const __m512 zero = _mm512_setzero_ps();
    const __m512 n0 = _mm512_loadu_ps(n0p + i), n1 = _mm512_loadu_ps(n1p + i), n2 = _mm512_loadu_ps(n2p + i);
    __m512 l0 = _mm512_set1_ps(r.light[0]), l1 = _mm512_set1_ps(r.light[1]), l2 = _mm512_set1_ps(r.light[2]);
    if (r.point) {
        const __m512 x = _mm512_maskz_cvtepi32_ps(
            kAll16, _mm512_add_epi32(_mm512_set1_epi32(i),
                                     _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
        l0 = _mm512_sub_ps(l0, _mm512_mul_ps(x, _mm512_set1_ps(r.scaleX)));
        l1 = _mm512_sub_ps(l1, _mm512_set1_ps(r.y));
        NormalizeVectorLanes16(l0, l1, l2);
    }
    __m512 d = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(n0, l0), _mm512_mul_ps(n1, l1)), _mm512_mul_ps(n2, l2));
    const __mmask16 facing = _mm512_cmp_ps_mask(d, zero, _CMP_GE_OQ);
    d = _mm512_maskz_mov_ps(facing, d);
    __m512 sp = zero;
    if (r.specularWeight != 0) {
        const __m512 d2 = _mm512_mul_ps(_mm512_set1_ps(2.0f), d);
        const __m512 r0 = _mm512_sub_ps(_mm512_mul_ps(d2, n0), l0);
        const __m512 r1 = _mm512_sub_ps(_mm512_mul_ps(d2, n1), l1);
        const __m512 r2 = _mm512_sub_ps(_mm512_mul_ps(d2, n2), l2);
        const __m512 s = _mm512_add_ps(
            _mm512_add_ps(_mm512_mul_ps(r0, _mm512_set1_ps(r.view[0])), _mm512_mul_ps(r1, _mm512_set1_ps(r.view[1]))),
            _mm512_mul_ps(r2, _mm512_set1_ps(r.view[2])));
        // LookupSpecularCurve(s) where s >= 0.
        const float* t = r.table;
        const __m512 t0 = _mm512_set1_ps(t[0]), t3 = _mm512_set1_ps(t[3]);
        const __m512 q = _mm512_sub_ps(s, t0);
        const __m512 position =
            _mm512_div_ps(_mm512_mask_blend_ps(_mm512_cmp_ps_mask(q, t3, _CMP_LT_OQ), t3, q), _mm512_set1_ps(t[1]));
        const __m512i index = _mm512_maskz_min_epi32(
            kAll16, _mm512_maskz_max_epi32(kAll16, _mm512_maskz_cvttps_epi32(kAll16, position), _mm512_setzero_si512()),
            _mm512_set1_epi32(100));
        const __m512 f = _mm512_sub_ps(position, _mm512_maskz_cvtepi32_ps(kAll16, index));
        __m512 a, rise;
        steps.At(index, a, rise);
        __m512 curve = _mm512_add_ps(a, _mm512_mul_ps(rise, f));
        curve = _mm512_mask_blend_ps(_mm512_cmpgt_epi32_mask(index, _mm512_set1_epi32(99)), curve,
                                     _mm512_set1_ps(t[104]));
        // The mask is negated rather than the comparison reversed, so lanes that are not a number
        // keep the curve's value as in the scalar lookup.
        curve = _mm512_maskz_mov_ps(__mmask16(~_mm512_cmp_ps_mask(s, t0, _CMP_LE_OQ)), curve);
        sp = _mm512_maskz_mov_ps(__mmask16(_mm512_cmp_ps_mask(s, zero, _CMP_NLT_UQ) & facing), curve);
    }
    const __m512 g = _mm512_loadu_ps(gp + i);
    const __m512 fixedOne = _mm512_set1_ps(32768.0f);
    const __m512 dfF = _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(d, _mm512_set1_ps(r.diffuseWeight)), g), fixedOne);
    const __m512 af = _mm512_add_ps(_mm512_set1_ps(r.ambient), _mm512_mul_ps(g, fixedOne));
    const __m512 kF = _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(sp, _mm512_set1_ps(r.specularWeight)), g), fixedOne);
    const __mmask16 highlight = _mm512_cmp_ps_mask(sp, zero, _CMP_GT_OQ);
    // A lane without a highlight passes whatever its kF is, since the mask in the loop drops that
    // product.
    const __mmask16 fits =
        __mmask16(SmallLanes16(dfF) & SmallLanes16(af) & (SmallLanes16(kF) | __mmask16(~highlight)));
    const __m512i df = _mm512_maskz_cvttps_epi32(kAll16, dfF), k = _mm512_maskz_cvttps_epi32(kAll16, kF);
    const __m512i px = _mm512_loadu_si512(pixels + i);
    const __m512i byte = _mm512_set1_epi32(255), limit = _mm512_set1_epi32(255 << 15);
    __m512i result = _mm512_and_si512(px, _mm512_set1_epi32(int32_t(0xFF000000u)));
    const __m512i metallic = _mm512_set1_epi32(r.metallicInverse);
    #pragma GCC unroll 3
    for (int ch = 0; ch < 3; ++ch) {
        const __m512i c = _mm512_and_si512(_mm512_maskz_srli_epi32(kAll16, px, unsigned(8 * ch)), byte);
        const __m512i lc = _mm512_set1_epi32(r.color[ch]);
        __m512i acc = _mm512_add_epi32(
            _mm512_mullo_epi32(kWhiteLight ? c : TintLanes16(lc, c), df),
            _mm512_maskz_cvttps_epi32(kAll16, _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAll16, c), af)));
        acc = _mm512_maskz_min_epi32(kAll16, _mm512_maskz_max_epi32(kAll16, acc, _mm512_setzero_si512()), limit);
        const __m512i pulled = _mm512_add_epi32(
            c, _mm512_maskz_srai_epi32(kAll16, _mm512_mullo_epi32(_mm512_sub_epi32(byte, c), metallic), 8));
        const __m512i litPulled = kWhiteLight ? pulled : TintLanes16(lc, pulled);
        acc = _mm512_add_epi32(acc, _mm512_maskz_mov_epi32(highlight, _mm512_mullo_epi32(litPulled, k)));
        const __m512i channel = _mm512_maskz_min_epi32(
            kAll16, _mm512_maskz_srai_epi32(kAll16, _mm512_maskz_max_epi32(kAll16, acc, _mm512_setzero_si512()), 15),
            byte);
        result = _mm512_or_si512(result, _mm512_maskz_slli_epi32(kAll16, channel, unsigned(8 * ch)));
    }
    // Skipped lanes and lanes out of range keep their pixel (the latter for
    // the scalar form).
    const __mmask16 skipped =
        skip ? _mm512_cmpgt_epi32_mask(
                   _mm512_maskz_cvtepu8_epi32(kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(skip + i))),
                   _mm512_setzero_si512())
             : __mmask16(0);
    const __mmask16 keep = __mmask16(fits & ~skipped);
    _mm512_storeu_si512(pixels + i, _mm512_mask_blend_epi32(keep, px, result));
    return ~uint32_t(fits) & ~uint32_t(skipped) & 0xFFFFu;
}

// ShadeSixteenAVX512 for the pixels from..to - 1 (a whole number of
// sixteens) in one loop, the row's values and the curve's steps held in
// registers throughout; the lanes left for the scalar form go to rests, one
// mask a sixteen.
void ShadeSixteensAVX512(const LightRowLanes& lanes, Pixel* pixels, const float* n0p, const float* n1p,
                         const float* n2p, const float* gp, const uint8_t* skip, int32_t from, int32_t to,
                         uint16_t* rests) {
    const LightRowLanes r = lanes;  // a copy the pixel stores cannot reach
    const CurveSteps steps(r.table);
    if (WhiteLight(r))
        for (int32_t i = from; i < to; i += 16)
            rests[(i - from) / 16] = uint16_t(ShadeSixteenAVX512<true>(r, steps, pixels, n0p, n1p, n2p, gp, skip, i));
    else
        for (int32_t i = from; i < to; i += 16)
            rests[(i - from) / 16] = uint16_t(ShadeSixteenAVX512<false>(r, steps, pixels, n0p, n1p, n2p, gp, skip, i));
    // Clears the upper register halves once for the whole run, so that later SSE code is not
    // slowed down.
    _mm256_zeroupper();
}

}  // namespace
KIV_END_TARGET_CODE
#endif

void LightShader::ShadeRow(Pixel* pixels, const float* n0, const float* n1, const float* n2, const uint8_t* skip,
                           int32_t n, int32_t y, float scaleX, float scaleY, int32_t ambientFixed,
                           float diffuseWeight, float specularWeight, LightGrain& grain,
                           std::vector<float>& grainRow) const {
    const LightProperties& p = *fProps;
    // A disabled block leaves both the pixels and the generator's state alone.
    if (!p.enabled || n <= 0) return;
    // The caller's scratch buffer only grows, so passing the same one for row after row avoids new
    // allocations.
    if (grainRow.size() < size_t(n)) grainRow.resize(size_t(n));
    float* g = grainRow.data();
    int32_t drawn = 0;
#if KIV_HAVE_AVX2_PATH
    // The vector draw takes one value for every pixel, while skipped pixels take none. With a skip
    // mask the draws therefore stay scalar, or the grain of the pixels after a skipped one would
    // shift.
    if (!skip && kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) drawn = GrainRowAVX2(grain, g, n, p.noiseAmount);
#endif
    // Skipped entries keep old values in g; the lanes may read them, but their results are
    // dropped.
    for (int32_t i = drawn; i < n; ++i)
        if (!skip || !skip[i]) g[i] = float(grain.Next()) * p.noiseAmount;
    // Reads its grain from g rather than drawing it, so pixels the lanes leave can be shaded later
    // without changing the grain.
    const auto shadeOne = [&](int32_t i) {
        float l[3];
        LightVectorAt(l, float(i) * scaleX, float(y) * scaleY);
        const float normal[3] = {n0[i], n1[i], n2[i]};
        pixels[i] = ShadeNormalWithGrain(normal, l, pixels[i], ambientFixed, diffuseWeight, specularWeight, g[i]);
    };
    int32_t i = 0;
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
    // Within 0..256 the colour pulled to white stays a byte, which the lanes' 32-bit products rely
    // on; other rows take the scalar loop.
    if (kivsimd::UsesAVX2(kivsimd::ActiveKernelPath()) && p.metallicInverse >= 0 && p.metallicInverse <= 256 &&
        std::fabs(float(ambientFixed)) < 4194304.0f) {
        // Filled by position, so the order here must match the fields of LightRowLanes.
        LightRowLanes r{fCurve.data(),
                        {p.light[0], p.light[1], p.light[2]},
                        {p.view[0], p.view[1], p.view[2]},
                        p.lightType != 0,
                        scaleX,
                        float(y) * scaleY,
                        diffuseWeight,
                        specularWeight,
                        float(ambientFixed),
                        p.metallicInverse,
                        {p.color[0], p.color[1], p.color[2]}};
        if (kivsimd::ActiveKernelPath() >= kivsimd::KernelPath::kAVX512) {
            // Runs of up to 64 sixteens; the pixels the lanes leave are
            // shaded after each run (each pixel's shading reads only its own
            // values and grain).
            constexpr int32_t kRun = 64;
            uint16_t rests[kRun];
            while (i + 16 <= n) {
                // A row of 1100 pixels takes a run of 64 sixteens and one of 4, which leaves 12:
                // one step of eight below and four single pixels.
                const int32_t count = std::min((n - i) / 16, kRun);
                ShadeSixteensAVX512(r, pixels, n0, n1, n2, g, skip, i, i + 16 * count, rests);
                // Each set bit is a lane to shade: the trailing zeros give its number and rest &
                // (rest - 1) clears it. The test for 0 comes first because the count is undefined
                // there.
                for (int32_t k = 0; k < count; ++k)
                    for (uint32_t rest = rests[k]; rest != 0; rest &= rest - 1)
                        shadeOne(i + 16 * k + __builtin_ctz(rest));
                i += 16 * count;
            }
        }
        const bool white = WhiteLight(r);
        for (; i + 8 <= n; i += 8) {
            const uint32_t rest = white ? ShadeEightAVX2<true>(r, pixels, n0, n1, n2, g, skip, i)
                                        : ShadeEightAVX2<false>(r, pixels, n0, n1, n2, g, skip, i);
            for (uint32_t left = rest; left != 0; left &= left - 1) shadeOne(i + __builtin_ctz(left));
        }
    }
#endif
    // The end of the row, or all of it when no lanes ran.
    for (; i < n; ++i)
        if (!skip || !skip[i]) shadeOne(i);
}

// Lights the near side of a sphere and then, at half strength, the far side seen through it,
// adding both to one sum. w scales diffuse and specular but neither ambient nor grain, and one
// draw serves all the terms.
Pixel LightShader::ShadeSphereNormal(const Pixel& source, const float n[3], const float l[3], float w,
                                     LightGrain& grain) const {
    const LightProperties& p = *fProps;
    const float g = float(grain.Next()) * p.noiseAmount;
    const float af = float(p.ambientFixed) + g * 32768.0f;
    const Channel c[3] = {source.b, source.g, source.r};
    int64_t lit[3], litW[3], acc[3];
    for (int i = 0; i < 3; ++i) {
        lit[i] = Tint(p.color[i], c[i]);
        litW[i] = Tint(p.color[i], int32_t(c[i]) + (((kWhite - int32_t(c[i])) * p.metallicInverse) >> 8));
    }
    int32_t alpha = source.a;
    // Lifts alpha to the highlight's strength and never lowers it, so a highlight shows on a
    // transparent source too: k = 16384 asks for half of white.
    auto raise = [&alpha](int64_t k) {
        const int64_t a = k < 0 ? 0 : (k * kWhite) >> 15;
        alpha = int32_t(std::min<int64_t>(kWhite, std::max<int64_t>(alpha, a)));
    };
    float d1, s1;
    SphereTerms(n, l, d1, s1);
    const int64_t k1 = int64_t((p.diffuse * d1 * w + g) * 32768.0f);
    for (int i = 0; i < 3; ++i) acc[i] = LimitSum(lit[i] * k1 + int64_t(float(c[i]) * af));
    const int64_t s1k = int64_t((p.specular * s1 * w + g) * 32768.0f);
    if (s1 > 0) {
        // Unlike ShadeNormalWithGrain, the sum is cut after each addition, since the far side is
        // still to come.
        for (int i = 0; i < 3; ++i) acc[i] = LimitSum(acc[i] + litW[i] * s1k);
        raise(s1k);
    }
    // The far side's normal has x and y reversed and z kept. With n = (0.6, 0, 0.8) and l = (-0.6,
    // 0, 0.8) the near side gets 0.28 and the far side 1, which counts as 0.5.
    const float back[3] = {-n[0], -n[1], n[2]};
    float d2, s2;
    SphereTerms(back, l, d2, s2);
    const int64_t k2 = int64_t((p.diffuse * d2 * 0.5f * w + g) * 32768.0f);
    for (int i = 0; i < 3; ++i) acc[i] = LimitSum(acc[i] + lit[i] * k2);
    const int64_t s2k = int64_t((p.specular * s2 * 0.5f * w + g) * 32768.0f);
    if (s2 * 0.5f > 0) {
        for (int i = 0; i < 3; ++i) acc[i] = LimitSum(acc[i] + litW[i] * s2k);
        raise(s2k);
    }
    return Pixel{SumToChannel(acc[0]), SumToChannel(acc[1]), SumToChannel(acc[2]), Channel(alpha)};
}

// The inverse scales take the pixel to the light's full-size units. A disabled block returns
// before the draw.
void LightShader::ShadeSphere(Pixel& pixel, const float n[3], int32_t x, int32_t y, float invScaleX,
                              float invScaleY, float w, LightGrain& grain) const {
    if (!fProps->enabled) return;
    float l[3];
    LightVectorAt(l, float(x) * invScaleX, float(y) * invScaleY);
    pixel = ShadeSphereNormal(pixel, n, l, w, grain);
}

// Maps 0..1 to the depth's range, rounding to nearest: 0.5 gives 128 at 8 bits. Alpha keeps its
// value.
void WriteFloatRGB(const FloatRGB& colour, Pixel& pixel) {
    auto channel = [](float v) {
        if (!(v > 0)) return Channel(0);  // below 0 and not-a-number
        if (v > 1) v = 1;
        return Channel(int32_t(std::floor(v * float(kWhite) + 0.5f)));
    };
    pixel.r = channel(colour.red);
    pixel.g = channel(colour.green);
    pixel.b = channel(colour.blue);
}

// innerPercent, minFeather and featherNarrowing are expected as fractions, while coneFeather and
// the intensity are percentages. Types 4 and 3 are treated as one.
LightSource LightSource::FromSceneLight(int32_t type, int32_t intensityPercent, const uint8_t colour[4],
                                        float coneAngle, float coneFeather, const float position[3],
                                        const float target[3], double innerPercent, double minFeather,
                                        double oneMinusMinFeather, double featherNarrowing) {
    LightSource s;
    s.type = type == 4 ? 3 : type;
    s.intensity = float(intensityPercent) * 0.01f;
    // The bytes come in blue, green, red order and are divided by 255; the fourth is not read.
    s.blue = float(colour[0]) * 0.003921569f;
    s.green = float(colour[1]) * 0.003921569f;
    s.red = float(colour[2]) * 0.003921569f;
    // Maps a feather of 0..100 onto minFeather..1: 50 with a minimum of 0.1 gives 0.55.
    const double feather = double(coneFeather) * oneMinusMinFeather * 0.01 + minFeather;
    s.feather = float(feather);
    // The feather first narrows the whole cone, and the inner angle is then a share of the
    // narrowed one. A cone of 90 with feather 0.55 and narrowing 0.2 gives 80.1; with innerPercent
    // 0.5 the inner angle is 0.725 of that, about 58.1. At feather 0 the two are equal.
    s.outerAngle = float((1.0 - feather * featherNarrowing) * coneAngle);
    s.innerAngle = float((1.0 - (1.0 - innerPercent) * feather) * s.outerAngle);
    // The angles span the full opening, hence the half: an outer angle of 90 stores cos 45, about
    // 0.707.
    s.cosOuterHalf = std::cos(s.outerAngle * kDegree * 0.5f);
    s.cosInnerHalf = std::cos(s.innerAngle * kDegree * 0.5f);
    s.position[0] = position[0], s.position[1] = position[1], s.position[2] = -position[2];
    s.target[0] = target[0], s.target[1] = target[1], s.target[2] = s.type == 0 ? -target[2] : target[2];
    // Points from the target back to the light. If the two coincide it stays (0, 0, 0), because
    // NormalizeVector leaves a zero vector alone.
    for (int i = 0; i < 3; ++i) s.direction[i] = s.position[i] - s.target[i];
    NormalizeVector(s.direction);
    return s;
}

LightSet::LightSet(const std::vector<SceneLight>& lights, float pixelScaleX, float pixelScaleY,
                   const LightSetMaterial& m)
    : fPixelScaleX(pixelScaleX), fPixelScaleY(pixelScaleY) {
    // Lights after the first 10000 are dropped without notice.
    const size_t count = std::min<size_t>(lights.size(), 10000);
    if (count == 0) return;  // no lights: every weight stays 0, the view (0, 0, 0)
    const float c = m.spotFalloff * 0.01f;
    // The three coefficients add up to 1 for every c: c = 0 gives 0, 3 and -2, as in the smooth
    // step 3x^2 - 2x^3, and c = 1 gives 1, 1 and -1.
    falloff1 = c;
    falloff2 = 3 - 2 * c;
    falloff3 = 1 - (3 - 2 * c) - c;
    // Percentages become the fractions FromSceneLight expects.
    const double inner = m.spotInner * 0.01, minFeather = m.spotMinFeather * 0.01;
    for (size_t i = 0; i < count; ++i) {
        const SceneLight& l = lights[i];
        fLights.push_back(LightSource::FromSceneLight(l.type == 4 ? 3 : l.type, l.intensity, l.colour, l.coneAngle,
                                                      l.coneFeather, l.position, l.pointOfInterest, inner, minFeather,
                                                      1.0 - minFeather, m.spotNarrowing * 0.01));
    }
    // No intensity goes into these weights, because each LightSource carries its own.
    ambient = m.ambient * 0.01f;
    diffuse = m.diffuse * 0.01f;
    specular = m.specular * 0.01f;
    specularPower = 1.0f / m.specularSpread;
    // Without a specular weight the curve stays unbuilt, so fHasCurve must be checked before
    // fCurve is used.
    if (specular != 0) {
        BuildSpecularCurve(fCurve, specularPower);
        fHasCurve = true;
    }
    // A float fraction here, 1 at metallic 0, and not the 256ths LightProperties holds.
    metallicInverse = 1 - m.metallic * 0.01f;
    metallic = 1 - metallicInverse;
    view[0] = 0, view[1] = 0, view[2] = 1;
}

// Source and destination may be the same array, as each element is read before it is written.
void ScaleVector3(const float source[3], float destination[3], float factor) {
    for (int i = 0; i < 3; ++i) destination[i] = factor * source[i];
}

KIV_END_DEPTH
