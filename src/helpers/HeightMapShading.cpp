/*
 * Turns height maps into shaded pixels: the differences between a height and two neighbours make a
 * normal, which moves the fetch into the picture and steers the light, and heights around the
 * threshold fade the alpha. The row methods split this into passes over shared scratch rows:
 * normals, positions and states first, then batched sampling, then light. The transition class
 * mixes two pictures by a weight taken from the height and copies one of them where the weight is
 * at either end. Scalar and vector forms must keep the same float operations, or pixels would
 * differ with the processor.
 */
#include "helpers/HeightMapShading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/XGWorld.h"
#include "platform/KernelPath.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>

#include "helpers/LightLanes.h"
#endif

KIV_BEGIN_DEPTH

HeightMapShader::HeightMapShader(const XGWorld* source, const XGWorld* bounds, const LightShader* lightShader,
                                 const AreaResample* sampler, bool areaSampling, float refraction, bool thresholdOn,
                                 float threshold, float scaleX, float scaleY)
    : fSource(source),
      fBounds(bounds),
      fSampler(sampler),
      fLightShader(lightShader),
      fRefraction(refraction),
      fScaleX(scaleX),
      fScaleY(scaleY),
      fInvScaleX(1.0f / scaleX),
      fInvScaleY(1.0f / scaleY),
      fAreaSampling(areaSampling),
      fThresholdOn(thresholdOn),
      fThreshold(threshold) {}

// Folds a position into the window that starts at margin and is period long, with odd turns
// running backwards. With size 11, margin 1 and period 8, position 3 gives 4; position 9 is in
// turn 1, so s = 9 - 8 + 1 = 2 and the mirror gives 10 - 2 = 8. The period must not be 0; the
// callers here pass at least 1.
float HeightMapShader::MirrorWrap(float position, float period, float margin, int32_t size) {
    const float k = std::floor(position / period);
    float s = position - k * period + margin;
    // The magnitude is taken first because fmod keeps the sign of its first argument: turn -1
    // would give -1 and miss the test for 1.
    if (std::fmod(std::fabs(k), 2.0f) == 1.0f) s = float(size - 1) - s;
    return s;
}

namespace {

// The squares are summed in double but the root is taken in float. A zero length is replaced by
// 1e-5, so a zero vector stays zero where the division would otherwise give not-a-number.
void NormaliseScaled(double n[3]) {
    float length = std::sqrt(float(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
    if (length == 0) length = 1e-5f;
    for (int i = 0; i < 3; ++i) n[i] /= length;
}

}  // namespace

// The shared second half of ShadePixelScaled and ShadePixelSignedZ: fetch at (x + dx, y + dy),
// light, then edge alpha. Heights a, b, c and threshold t must be on the same scale. The callers
// have already cleared pixels with all three heights below t. lightX and lightY are separate from
// x and y because one caller lights at the pixel and the other at 0, 0.
void HeightMapShader::FetchLightAndEdge(const double n[3], double dx, double dy, int32_t x, int32_t y, double lightX,
                                        double lightY, const Pixel* sourcePixel, Pixel* out, float shadeMix, float a,
                                        float b, float c, float t, LightGrain& grain) const {
    const int32_t w = fBounds->GetWidth(), h = fBounds->GetHeight();
    float mx = 0, my = 0, px, py;
    if (fAreaSampling) {
        // The box grows with a quarter of the move, up to 64, and the window gives up that margin
        // on both sides to leave the box room. For w = 101 and dx = 40, mx is 10 and px is 100 -
        // 20 = 80.
        mx = std::min(64.0f, float(std::fabs(dx)) * 0.25f);
        my = std::min(64.0f, float(std::fabs(dy)) * 0.25f);
        px = float(w - 1) - 2 * mx;
        py = float(h - 1) - 2 * my;
        // Less than one pixel of window is left, as with w = 101 and mx = 64, where px is -28. The
        // fold needs a positive period, so the pixel is settled here without light or edge alpha.
        if (px < 1 || py < 1) {
            *out = fThresholdOn ? Pixel{0, 0, 0, 0} : *sourcePixel;
            return;
        }
    } else {
        px = float(w - 2);
        py = float(h - 2);
    }
    // On the nearest-pixel path, opaque black is what stays if the frame is too small to fold into
    // or the index falls outside it.
    Pixel pixel{0, 0, 0, Channel(kWhite)};
    if (px >= 1 && py >= 1) {
        const float sx = MirrorWrap(float(x + dx), px, mx, w);
        const float sy = MirrorWrap(float(y + dy), py, my, h);
        if (fAreaSampling && fSampler) {
            // The half pixel turns an index into the centre of its pixel. Added to the sizes as
            // well, it makes a fetch without a move pass 0.5 rather than 0.
            fSampler->SampleBox(sx + 0.5f, sy + 0.5f, mx + 0.5f, my + 0.5f, pixel);
        } else {
            const long ix = std::lround(sx), iy = std::lround(sy);
            // The index is tested against fBounds while the row comes from fSource, so the source
            // has to cover the bounds.
            if (ix >= 0 && ix < w && iy >= 0 && iy < h) pixel = fSource->GetRow(int32_t(iy)).row[ix];
        }
    }
    if (fLightShader) {
        // The light works on eight bits a channel, so deeper pixels are narrowed for it and
        // widened after. The alpha is put back from the fetched pixel, which keeps its full depth
        // and drops whatever the light left in p8.a.
        Pixel32 p8{ToChannel8(pixel.b), ToChannel8(pixel.g), ToChannel8(pixel.r), ToChannel8(pixel.a)};
        fLightShader->ShadeSurfacePixel(p8, n, shadeMix, lightX, lightY, grain);
        if constexpr (kIs16Bit) {
            pixel = Pixel{FromChannel8(p8.b), FromChannel8(p8.g), FromChannel8(p8.r), pixel.a};
        } else {
            pixel = Pixel{p8.b, p8.g, p8.r, pixel.a};
        }
    }
    // Some heights are below t and some are not, so an edge crosses the pixel. The alpha is scaled
    // by the share of the height span that lies above the threshold: with t 0.5, hi 0.8 and lo 0.4
    // the share is 0.3 / 0.4, and an alpha of 255 becomes 191.
    if (fThresholdOn && (a < t || b < t || c < t)) {
        const float hi = std::max({a, b, c}), lo = std::min({a, b, c});
        if (hi != lo) pixel.a = Channel(int32_t(float(pixel.a) / (hi - lo) * (hi - t)));
    }
    *out = pixel;
}

void HeightMapShader::ShadePixelScaled(const float* hHere, const float* hRight, const float* hBelow, int32_t x,
                                       int32_t y, const Pixel* sourcePixel, Pixel* out, float normalZ,
                                       float heightScale, float slopeFactor, float shadeMix, float refractionFactor,
                                       bool flipNormal, float slopeX, float slopeY, bool thresholdScaled,
                                       LightGrain& grain) const {
    const float a = heightScale * *hHere, b = heightScale * *hRight, c = heightScale * *hBelow;
    // thresholdScaled multiplies the threshold by slopeFactor but not the heights, so it shifts
    // where the edge falls: a threshold of 0.5 with slopeFactor 2 is compared as 1.
    const float t = thresholdScaled ? slopeFactor * fThreshold : fThreshold;
    if (fThresholdOn && a < t && b < t && c < t) {
        *out = Pixel{0, 0, 0, 0};
        return;
    }
    double n[3] = {double(b - a) * slopeFactor * slopeX, double(c - a) * slopeFactor * slopeY, normalZ};
    NormaliseScaled(n);
    // The move is taken before the flip below, so flipNormal turns the normal that the light sees
    // and leaves the fetch where it was.
    const double dx = double(fScaleX) * fRefraction * refractionFactor * n[0];
    const double dy = double(fScaleY) * fRefraction * refractionFactor * n[1];
    if (flipNormal) {
        n[0] = -n[0];
        n[1] = -n[1];
    }
    FetchLightAndEdge(n, dx, dy, x, y, x, y, sourcePixel, out, shadeMix, a, b, c, t, grain);
}

// The axis factors enter both the slope and the move, so the sign of axisX cancels in dx but
// survives in the normal given to the light. fScaleX and fScaleY play no part here, and the light
// position is fixed at 0, 0.
void HeightMapShader::ShadePixelSignedZ(const float* hHere, const float* hRight, const float* hBelow, int32_t x,
                                        int32_t y, const Pixel* sourcePixel, Pixel* out, float normalZ,
                                        float heightScale, float slopeFactor, float shadeMix, float refractionFactor,
                                        bool signedZ, float axisX, float axisY, LightGrain& grain) const {
    const float a = heightScale * *hHere, b = heightScale * *hRight, c = heightScale * *hBelow;
    // With the threshold off t is 0, which still serves the sign test below: signedZ then turns z
    // for negative heights.
    const float t = fThresholdOn ? slopeFactor * fThreshold : 0.0f;
    if (fThresholdOn && a < t && b < t && c < t) {
        *out = Pixel{0, 0, 0, 0};
        return;
    }
    float z = normalZ;
    // Below t, z is squared as well as negated: a normalZ of 2 gives -4, then -1 after the
    // quarter, where a height at or above t gives 0.5.
    if (signedZ && a < t) z = -(normalZ * normalZ);
    z *= 0.25f;
    double n[3] = {double(b - a) * slopeFactor * axisX, double(c - a) * slopeFactor * axisY, z};
    NormaliseScaled(n);
    const double dx = double(axisX) * refractionFactor * fRefraction * n[0];
    const double dy = double(axisY) * refractionFactor * fRefraction * n[1];
    FetchLightAndEdge(n, dx, dy, x, y, 0, 0, sourcePixel, out, shadeMix, a, b, c, t, grain);
}

namespace {

// p folded into [margin, last - margin] with mirrored turns; a window below
// one pixel holds p into 0..last.
float FoldInto(float p, float margin, int32_t last) {
    const float period = float(last) - 2 * margin;
    // The negated test also sends a not-a-number period to the clamp. There a not-a-number p
    // becomes 0 and an infinite one an end of the range; max(last, 0) keeps the upper bound from
    // falling below the lower. With last 100 and margin 64 the period is -28, so p = 120 is held
    // at 100.
    if (!(period >= 1) || !std::isfinite(p)) return std::clamp(p == p ? p : 0.0f, 0.0f, float(std::max(last, 0)));
    return HeightMapShader::MirrorWrap(p, period, margin, last + 1);
}

}  // namespace

// The whole path for one pixel in single precision. The row form matches it with gradientScale and
// displacementScale 1, lightMix 0 and thresholdScaled false, so a change to the arithmetic here
// belongs in NormalAndFetch, its vector forms and ShadeRow as well.
void HeightMapShader::ShadePixel(float hHere, float hRight, float hBelow, int32_t x, int32_t y,
                                 const Pixel& sourcePixel, Pixel& out, float normalZ, float heightScale,
                                 float gradientScale, float lightMix, float displacementScale, bool thresholdScaled,
                                 LightGrain& grain) const {
    const float a = hHere * heightScale, b = hRight * heightScale, c = hBelow * heightScale;
    const float t = thresholdScaled ? fThreshold * gradientScale : fThreshold;
    if (fThresholdOn && a < t && b < t && c < t) {
        out = Pixel{0, 0, 0, 0};
        return;
    }
    float n[3] = {(b - a) * fScaleX * gradientScale, (c - a) * fScaleY * gradientScale, normalZ};
    NormalizeVector(n);
    const float mx = fRefraction * fScaleX * n[0] * displacementScale;
    const float my = fRefraction * fScaleY * n[1] * displacementScale;
    const int32_t w = fSource->GetWidth(), h = fSource->GetHeight();
    Pixel pixel = sourcePixel;
    // A pixel that does not move keeps sourcePixel exactly, with no trip through the sampler.
    if (mx != 0 || my != 0) {
        if (fAreaSampling && fSampler) {
            // The box radius also serves as the fold's margin: mx = 40 at x = 5 with w = 101 gives
            // rx 10, a period of 80 and u = 45 + 10 = 55.
            const float rx = std::min(std::fabs(mx) / 4, 64.0f), ry = std::min(std::fabs(my) / 4, 64.0f);
            const float u = FoldInto(float(x) + mx, rx, w - 1), v = FoldInto(float(y) + my, ry, h - 1);
            fSampler->SampleBox(u + 0.5f, v + 0.5f, rx, ry, pixel);
        } else {
            const float u = FoldInto(float(x) + mx, 0, w - 1), v = FoldInto(float(y) + my, 0, h - 1);
            // The folded position is not below 0, so adding a half and truncating rounds to the
            // nearest pixel; the clamp holds the far end.
            const int32_t ix = std::clamp(int32_t(u + 0.5f), 0, w - 1), iy = std::clamp(int32_t(v + 0.5f), 0, h - 1);
            pixel = fSource->GetRow(iy).row[ix];
        }
    }
    if (fLightShader) {
        const LightProperties& p = fLightShader->Properties();
        const float keep = 1 - lightMix;
        // lightMix moves the ambient towards 32768 while diffuse and specular lose the same share.
        // An ambientFixed of 16384 with lightMix 0.5 gives 24576 and halves the other two; at 1
        // they are gone.
        const int32_t ambient = int32_t(float(p.ambientFixed) + float(32768 - p.ambientFixed) * lightMix);
        fLightShader->ShadePixel(pixel, n, x, y, fInvScaleX, fInvScaleY, ambient, p.diffuse * keep, p.specular * keep,
                                 grain);
    }
    // The same edge share as in FetchLightAndEdge, but multiplied before the division and clamped.
    // ShadeRow repeats this order of operations so that it truncates to the same alpha.
    if (fThresholdOn && (a < t || b < t || c < t)) {
        const float hi = std::max({a, b, c}), lo = std::min({a, b, c});
        if (hi != lo) pixel.a = Channel(std::clamp(int32_t(float(pixel.a) * (hi - t) / (hi - lo)), 0, kWhite));
    }
    out = pixel;
}

namespace {

// What the first step of ShadeRow leaves for a pixel.
enum RowState : uint8_t { kRowClear = 0, kRowSource = 1, kRowFetched = 2 };

// The row's inputs and the first step's outputs.
struct RowJob {
    // The left neighbours are read from this row too, starting at here[0] and not before it.
    const float* here;
    const float* up;
    const float* z;  // null: every pixel's z is zConstant
    float zConstant;
    float y;
    // threshold is compared with heights after heightScale; moveX and moveY already hold the
    // refraction times the scale.
    float heightScale, threshold, scaleX, scaleY, moveX, moveY;
    bool thresholdOn, area;
    int32_t lastX, lastY;
    // One entry for each pixel of the row. The scalar form leaves them unwritten for clear pixels,
    // where values from an earlier row may remain, so readers have to go by state. rx and ry are
    // written in area mode alone.
    float *n0, *n1, *n2, *u, *v, *rx, *ry;
    uint8_t* state;
    int32_t* fetchedCount;  // the pixels left kRowFetched, counted
};

// ShadePixel's steps up to the fetch position, for pixel x.
inline void NormalAndFetch(const RowJob& j, int32_t x) {
    // At x = 0 the pixel is its own left neighbour, so the horizontal slope there is 0.
    const float a = j.here[x] * j.heightScale, b = j.here[x > 0 ? x - 1 : 0] * j.heightScale,
                c = j.up[x] * j.heightScale;
    const float t = j.threshold;
    if (j.thresholdOn && a < t && b < t && c < t) {
        j.state[x] = kRowClear;
        return;
    }
    float n[3] = {(b - a) * j.scaleX, (c - a) * j.scaleY, j.z ? j.z[x] : j.zConstant};
    NormalizeVector(n);
    j.n0[x] = n[0], j.n1[x] = n[1], j.n2[x] = n[2];
    const float mx = j.moveX * n[0], my = j.moveY * n[1];
    j.state[x] = mx != 0 || my != 0 ? kRowFetched : kRowSource;
    *j.fetchedCount += j.state[x] == kRowFetched;
    // In area mode u and v are stored with the half pixel added, ready for the sampler; in nearest
    // mode they stay plain positions that ShadeRow rounds itself.
    if (j.area) {
        const float rx = std::min(std::fabs(mx) / 4, 64.0f), ry = std::min(std::fabs(my) / 4, 64.0f);
        j.u[x] = FoldInto(float(x) + mx, rx, j.lastX) + 0.5f;
        j.v[x] = FoldInto(j.y + my, ry, j.lastY) + 0.5f;
        j.rx[x] = rx, j.ry[x] = ry;
    } else {
        j.u[x] = FoldInto(float(x) + mx, 0, j.lastX);
        j.v[x] = FoldInto(j.y + my, 0, j.lastY);
    }
}

#if KIV_HAVE_AVX2_PATH
// Eight bits spread to the low bits of eight bytes (bit i to byte i).
struct ByteSpread {
    // For b = 5, bits 0 and 2 are set, so the entry is 0x10001: bytes 0 and 2 hold 1 and the
    // others 0.
    uint64_t bytes[256];
    constexpr ByteSpread() : bytes() {
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                if ((b >> i) & 1) bytes[b] |= uint64_t(1) << (8 * i);
    }
};
constexpr ByteSpread kByteSpread;

// MirrorWrap on eight lanes: the same float operations, its branch as a mask
// (an odd turn of k is one whose half is not whole).
KIV_TARGET_AVX2 inline __m256 MirrorWrapLanes(__m256 p, __m256 period, __m256 margin, __m256 lastF) {
    // A period of 0 or a position that is not finite gives an unusable lane here. FoldLanes masks
    // such lanes away afterwards, and FetchWindowLanes hands in periods of at least 1.
    const __m256 k = _mm256_floor_ps(_mm256_div_ps(p, period));
    const __m256 s = _mm256_add_ps(_mm256_sub_ps(p, _mm256_mul_ps(k, period)), margin);
    // Turn 3 halves to 1.5, whose floor differs, so it is odd; turn -1 halves to 0.5 once its sign
    // is cleared and is odd too.
    const __m256 half = _mm256_mul_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), k), _mm256_set1_ps(0.5f));
    const __m256 odd = _mm256_cmp_ps(_mm256_floor_ps(half), half, _CMP_NEQ_OQ);
    return _mm256_blendv_ps(s, _mm256_sub_ps(lastF, s), odd);
}

// FoldInto on eight lanes: the same float operations, its branches as masks.
KIV_TARGET_AVX2 inline __m256 FoldLanes(__m256 p, __m256 margin, int32_t last) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 lastF = _mm256_set1_ps(float(last));
    const __m256 period = _mm256_sub_ps(lastF, _mm256_mul_ps(_mm256_set1_ps(2.0f), margin));
    // Positions in the first turn, well below its end: the quotient by the
    // period rounds below 1 (p <= 0.99f period, rounded, is under 1 - 2^-25
    // of it), so the turn is 0 and the fold is p + margin (a position of -0
    // gives margin either way).  No quotient when every lane is there.
    const __m256 firstTurn =
        _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(period, one, _CMP_GE_OQ), _mm256_cmp_ps(p, zero, _CMP_GE_OQ)),
                      _mm256_cmp_ps(p, _mm256_mul_ps(period, _mm256_set1_ps(0.99f)), _CMP_LE_OQ));
    if (_mm256_movemask_ps(firstTurn) == 0xFF) return _mm256_add_ps(p, margin);
    // p - p is 0 for a finite p and not-a-number for an infinite one, so one comparison stands in
    // for isfinite.
    const __m256 ok = _mm256_and_ps(_mm256_cmp_ps(period, one, _CMP_GE_OQ),
                                    _mm256_cmp_ps(_mm256_sub_ps(p, p), zero, _CMP_EQ_OQ));
    const __m256 s = MirrorWrapLanes(p, period, margin, lastF);
    // Outside the fold: p (0 for not-a-number) held into 0..max(last, 0).
    const __m256 hi = _mm256_set1_ps(float(std::max(last, 0)));
    // The ordered comparison is false for not-a-number, and the AND turns those lanes into 0
    // before the clamp.
    __m256 r = _mm256_and_ps(p, _mm256_cmp_ps(p, p, _CMP_ORD_Q));
    r = _mm256_blendv_ps(r, zero, _mm256_cmp_ps(r, zero, _CMP_LT_OQ));
    r = _mm256_blendv_ps(r, hi, _mm256_cmp_ps(hi, r, _CMP_LT_OQ));
    return _mm256_blendv_ps(r, s, ok);
}

// std::min(|m| / 4, 64) on eight lanes (a quarter by a product: both round
// the same exact quotient).
KIV_TARGET_AVX2 inline __m256 BoxRadiusLanes(__m256 m) {
    const __m256 q = _mm256_mul_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), m), _mm256_set1_ps(0.25f));
    const __m256 hi = _mm256_set1_ps(64.0f);
    // 64 is taken where it is strictly below q, so a not-a-number passes through as it does in
    // std::min(q, 64).
    return _mm256_blendv_ps(q, hi, _mm256_cmp_ps(hi, q, _CMP_LT_OQ));
}

// NormalAndFetch for x in [from, to), eight pixels a step (at x = 0 the left
// neighbours are here[0], here[0 .. 6]); the pixels left over are returned.
KIV_TARGET_AVX2 int32_t NormalsAndFetchesAVX2(const RowJob& job, int32_t from, int32_t to) {
    // A copy the state bytes' stores cannot reach, so that the row's
    // pointers and values stay in registers through the loop.
    const RowJob j = job;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 hs = _mm256_set1_ps(j.heightScale), t = _mm256_set1_ps(j.threshold);
    const __m256 sx = _mm256_set1_ps(j.scaleX), sy = _mm256_set1_ps(j.scaleY);
    const __m256 kx = _mm256_set1_ps(j.moveX), ky = _mm256_set1_ps(j.moveY);
    const __m256 yF = _mm256_set1_ps(j.y), halfPixel = _mm256_set1_ps(0.5f);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int32_t fetchedCount = 0;
    int32_t x = from;
    for (; x + 8 <= to; x += 8) {
        const __m256 a = _mm256_mul_ps(_mm256_loadu_ps(j.here + x), hs);
        // Loading from here - 1 would read before the row, so at x = 0 the first eight heights are
        // shifted by one lane and the first is repeated.
        const __m256 left = x > 0 ? _mm256_loadu_ps(j.here + x - 1)
                                  : _mm256_permutevar8x32_ps(_mm256_loadu_ps(j.here),
                                                             _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
        const __m256 b = _mm256_mul_ps(left, hs);
        const __m256 c = _mm256_mul_ps(_mm256_loadu_ps(j.up + x), hs);
        __m256 clear = zero;
        if (j.thresholdOn)
            clear = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(a, t, _CMP_LT_OQ), _mm256_cmp_ps(b, t, _CMP_LT_OQ)),
                                  _mm256_cmp_ps(c, t, _CMP_LT_OQ));
        __m256 n0 = _mm256_mul_ps(_mm256_sub_ps(b, a), sx);
        __m256 n1 = _mm256_mul_ps(_mm256_sub_ps(c, a), sy);
        __m256 n2 = j.z ? _mm256_loadu_ps(j.z + x) : _mm256_set1_ps(j.zConstant);
        NormalizeVectorLanes(n0, n1, n2);
        const __m256 mx = _mm256_mul_ps(kx, n0), my = _mm256_mul_ps(ky, n1);
        // The unordered comparison counts a not-a-number move as moved, just as != does in the
        // scalar form.
        const __m256 moved = _mm256_or_ps(_mm256_cmp_ps(mx, zero, _CMP_NEQ_UQ), _mm256_cmp_ps(my, zero, _CMP_NEQ_UQ));
        const __m256 px = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), lane)), mx);
        const __m256 py = _mm256_add_ps(yF, my);
        // Clear lanes are stored as well; ShadeRow leaves those pixels out of sampling and light
        // by their state.
        _mm256_storeu_ps(j.n0 + x, n0);
        _mm256_storeu_ps(j.n1 + x, n1);
        _mm256_storeu_ps(j.n2 + x, n2);
        if (j.area) {
            const __m256 rx = BoxRadiusLanes(mx), ry = BoxRadiusLanes(my);
            _mm256_storeu_ps(j.u + x, _mm256_add_ps(FoldLanes(px, rx, j.lastX), halfPixel));
            _mm256_storeu_ps(j.v + x, _mm256_add_ps(FoldLanes(py, ry, j.lastY), halfPixel));
            _mm256_storeu_ps(j.rx + x, rx);
            _mm256_storeu_ps(j.ry + x, ry);
        } else {
            _mm256_storeu_ps(j.u + x, FoldLanes(px, zero, j.lastX));
            _mm256_storeu_ps(j.v + x, FoldLanes(py, zero, j.lastY));
        }
        // Each pixel's state: kRowClear 0, kRowSource 1 (kept), kRowFetched
        // 2 (kept and moved).
        const uint32_t kept = ~uint32_t(_mm256_movemask_ps(clear)) & 0xFFu;
        const uint32_t fetched = kept & uint32_t(_mm256_movemask_ps(moved));
        // The bytes add up without a carry, since each gets at most 1 from either entry. Kept bits
        // 0111 and fetched bits 0010, lowest on the right, give states 1, 2, 1, 0 for the first
        // four pixels.
        const uint64_t states = kByteSpread.bytes[kept] + kByteSpread.bytes[fetched];
        std::memcpy(j.state + x, &states, sizeof(states));
        fetchedCount += __builtin_popcount(fetched);
    }
    *j.fetchedCount += fetchedCount;
    // Clears the upper register halves, because SSE code that follows AVX code with them in use
    // can run slowly on some processors.
    _mm256_zeroupper();
    return x;
}

KIV_BEGIN_AVX512_CODE
// The sixteen-lane forms (the AVX-512 path) of MirrorWrapLanes, FoldLanes,
// BoxRadiusLanes and NormalsAndFetchesAVX2: the same float operations in the
// same order, masks in mask registers.  Rounding, conversion and square root
// are written as their zero-masked forms under a full mask (the same
// results, without the pass-through operand GCC 12 reports as
// uninitialised).
constexpr __mmask16 kAll16 = 0xFFFF;

inline __m512 Floor16(__m512 v) { return _mm512_maskz_roundscale_ps(kAll16, v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }

// The sign bit is cleared in the integer view; the float AND at this width needs AVX-512DQ.
inline __m512 Magnitude16(__m512 v) {
    return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(v), _mm512_set1_epi32(0x7FFFFFFF)));
}

inline __m512 MirrorWrapLanes16(__m512 p, __m512 period, __m512 margin, __m512 lastF) {
    const __m512 k = Floor16(_mm512_div_ps(p, period));
    const __m512 s = _mm512_add_ps(_mm512_sub_ps(p, _mm512_mul_ps(k, period)), margin);
    const __m512 half = _mm512_mul_ps(Magnitude16(k), _mm512_set1_ps(0.5f));
    const __mmask16 odd = _mm512_cmp_ps_mask(Floor16(half), half, _CMP_NEQ_OQ);
    return _mm512_mask_blend_ps(odd, s, _mm512_sub_ps(lastF, s));
}

inline __m512 FoldLanes16(__m512 p, __m512 margin, int32_t last) {
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    const __m512 lastF = _mm512_set1_ps(float(last));
    const __m512 period = _mm512_sub_ps(lastF, _mm512_mul_ps(_mm512_set1_ps(2.0f), margin));
    const __mmask16 wide = _mm512_cmp_ps_mask(period, one, _CMP_GE_OQ);
    const __mmask16 firstTurn = __mmask16(
        wide & _mm512_cmp_ps_mask(p, zero, _CMP_GE_OQ) &
        _mm512_cmp_ps_mask(p, _mm512_mul_ps(period, _mm512_set1_ps(0.99f)), _CMP_LE_OQ));
    // The shortcut needs all sixteen lanes in the first turn; a single position outside it sends
    // the whole group through the division.
    if (firstTurn == kAll16) return _mm512_add_ps(p, margin);
    const __mmask16 ok = __mmask16(wide & _mm512_cmp_ps_mask(_mm512_sub_ps(p, p), zero, _CMP_EQ_OQ));
    const __m512 s = MirrorWrapLanes16(p, period, margin, lastF);
    const __m512 hi = _mm512_set1_ps(float(std::max(last, 0)));
    // The zero mask clears the not-a-number lanes, as the AND does in FoldLanes.
    __m512 r = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(p, p, _CMP_ORD_Q), p);
    r = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(r, zero, _CMP_LT_OQ), r, zero);
    r = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(hi, r, _CMP_LT_OQ), r, hi);
    return _mm512_mask_blend_ps(ok, r, s);
}

inline __m512 BoxRadiusLanes16(__m512 m) {
    const __m512 q = _mm512_mul_ps(Magnitude16(m), _mm512_set1_ps(0.25f));
    const __m512 hi = _mm512_set1_ps(64.0f);
    return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(hi, q, _CMP_LT_OQ), q, hi);
}

int32_t NormalsAndFetchesAVX512(const RowJob& job, int32_t from, int32_t to) {
    const RowJob j = job;  // as in NormalsAndFetchesAVX2
    const __m512 zero = _mm512_setzero_ps();
    const __m512 hs = _mm512_set1_ps(j.heightScale), t = _mm512_set1_ps(j.threshold);
    const __m512 sx = _mm512_set1_ps(j.scaleX), sy = _mm512_set1_ps(j.scaleY);
    const __m512 kx = _mm512_set1_ps(j.moveX), ky = _mm512_set1_ps(j.moveY);
    const __m512 yF = _mm512_set1_ps(j.y), halfPixel = _mm512_set1_ps(0.5f);
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    int32_t fetchedCount = 0;
    int32_t x = from;
    for (; x + 16 <= to; x += 16) {
        const __m512 a = _mm512_mul_ps(_mm512_loadu_ps(j.here + x), hs);
        const __m512 left =
            x > 0 ? _mm512_loadu_ps(j.here + x - 1)
                  : _mm512_maskz_permutexvar_ps(
                        kAll16, _mm512_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14),
                        _mm512_loadu_ps(j.here));
        const __m512 b = _mm512_mul_ps(left, hs);
        const __m512 c = _mm512_mul_ps(_mm512_loadu_ps(j.up + x), hs);
        const __mmask16 clear =
            j.thresholdOn ? __mmask16(_mm512_cmp_ps_mask(a, t, _CMP_LT_OQ) & _mm512_cmp_ps_mask(b, t, _CMP_LT_OQ) &
                                      _mm512_cmp_ps_mask(c, t, _CMP_LT_OQ))
                          : __mmask16(0);
        __m512 n0 = _mm512_mul_ps(_mm512_sub_ps(b, a), sx);
        __m512 n1 = _mm512_mul_ps(_mm512_sub_ps(c, a), sy);
        __m512 n2 = j.z ? _mm512_loadu_ps(j.z + x) : _mm512_set1_ps(j.zConstant);
        NormalizeVectorLanes16(n0, n1, n2);
        const __m512 mx = _mm512_mul_ps(kx, n0), my = _mm512_mul_ps(ky, n1);
        const __mmask16 moved =
            __mmask16(_mm512_cmp_ps_mask(mx, zero, _CMP_NEQ_UQ) | _mm512_cmp_ps_mask(my, zero, _CMP_NEQ_UQ));
        const __m512 px =
            _mm512_add_ps(_mm512_maskz_cvtepi32_ps(kAll16, _mm512_add_epi32(_mm512_set1_epi32(x), lane)), mx);
        const __m512 py = _mm512_add_ps(yF, my);
        _mm512_storeu_ps(j.n0 + x, n0);
        _mm512_storeu_ps(j.n1 + x, n1);
        _mm512_storeu_ps(j.n2 + x, n2);
        if (j.area) {
            const __m512 rx = BoxRadiusLanes16(mx), ry = BoxRadiusLanes16(my);
            _mm512_storeu_ps(j.u + x, _mm512_add_ps(FoldLanes16(px, rx, j.lastX), halfPixel));
            _mm512_storeu_ps(j.v + x, _mm512_add_ps(FoldLanes16(py, ry, j.lastY), halfPixel));
            _mm512_storeu_ps(j.rx + x, rx);
            _mm512_storeu_ps(j.ry + x, ry);
        } else {
            _mm512_storeu_ps(j.u + x, FoldLanes16(px, zero, j.lastX));
            _mm512_storeu_ps(j.v + x, FoldLanes16(py, zero, j.lastY));
        }
        // The complement also sets the bits above the sixteen lanes. Without the cut, kept >> 8
        // would index far past the table's 256 entries.
        const uint32_t kept = ~uint32_t(clear) & 0xFFFFu;
        const uint32_t fetched = kept & uint32_t(moved);
        // A table entry covers eight pixels, so pixels 0 to 7 come from the low byte of each mask
        // and 8 to 15 from the high one. A kept of 0xFFFF with fetched 0x0100 makes pixel 8 the
        // single 2 among ones.
        const uint64_t low = kByteSpread.bytes[kept & 0xFFu] + kByteSpread.bytes[fetched & 0xFFu];
        const uint64_t high = kByteSpread.bytes[kept >> 8] + kByteSpread.bytes[fetched >> 8];
        std::memcpy(j.state + x, &low, sizeof(low));
        std::memcpy(j.state + x + 8, &high, sizeof(high));
        fetchedCount += __builtin_popcount(fetched);
    }
    *j.fetchedCount += fetchedCount;
    _mm256_zeroupper();
    return x;
}
KIV_END_TARGET_CODE
#endif

template <class T>
inline T* Room(std::vector<T>& v, int32_t n) {
    // The vector grows but does not shrink, so scratch reused for rows of the same length
    // allocates nothing. Old contents stay in it, and a later growth can move the data and leave
    // earlier pointers invalid.
    if (v.size() < size_t(n)) v.resize(size_t(n));
    return v.data();
}

}  // namespace

// The passes have to keep their order: the states steer the sampling, the sampled pixels are lit
// in place in out, and the edge alpha goes on last. Pixels marked clear keep whatever out held
// until the final pass writes them. A null normalZ makes constantZ the z of the whole row.
void HeightMapShader::ShadeRow(const float* here, const float* up, const float* normalZ, float constantZ, int32_t y,
                               const Pixel* source, int32_t sourceColumns, Pixel* out, int32_t n, float heightScale,
                               LightGrain& grain, HeightMapRowScratch& scratch) const {
    if (n <= 0 || sourceColumns <= 0) return;
    const int32_t w = fSource->GetWidth(), h = fSource->GetHeight();
    const bool area = fAreaSampling && fSampler;
    int32_t fetchedCount = 0;
    RowJob j{here,
             up,
             normalZ,
             constantZ,
             float(y),
             heightScale,
             fThreshold,
             fScaleX,
             fScaleY,
             fRefraction * fScaleX,
             fRefraction * fScaleY,
             fThresholdOn,
             area,
             w - 1,
             h - 1,
             Room(scratch.n0, n),
             Room(scratch.n1, n),
             Room(scratch.n2, n),
             Room(scratch.u, n),
             Room(scratch.v, n),
             Room(scratch.rx, n),
             Room(scratch.ry, n),
             Room(scratch.state, n),
             &fetchedCount};
    // The lanes from the first pixel on, so that a row of whole steps
    // leaves none for the pixel form.
    int32_t x = 0;
#if KIV_HAVE_AVX2_PATH
    // Each form starts where the one before stopped and adds its share to fetchedCount. With n =
    // 45 and both vector forms active, the sixteen-lane form does pixels 0 to 31, the eight-lane
    // one 32 to 39 and the scalar loop 40 to 44.
    if (kivsimd::ActiveKernelPath() >= kivsimd::KernelPath::kAVX512) x = NormalsAndFetchesAVX512(j, x, n);
    if (kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) x = NormalsAndFetchesAVX2(j, x, n);
#endif
    for (; x < n; ++x) NormalAndFetch(j, x);

    // The moved pixels' boxes, gathered to the front of the rows, in order;
    // a row whose every pixel moved is sampled straight into the output.
    Pixel* fetched = nullptr;
    const bool allFetched = fetchedCount == n;
    if (area && allFetched) {
        fSampler->SampleBoxes(j.u, j.v, j.rx, j.ry, n, out);
    } else if (area) {
        int32_t count = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (j.state[i] != kRowFetched) continue;
            // Packing in place works because count cannot pass i: each write lands on an entry
            // already read. Afterwards the first count entries are boxes in pixel order and no
            // longer belong to the pixel of the same index. The normals are not packed, since the
            // light reads them by pixel.
            j.u[count] = j.u[i], j.v[count] = j.v[i], j.rx[count] = j.rx[i], j.ry[count] = j.ry[i];
            ++count;
        }
        // A row may have no moved pixel; room for one is kept even then.
        fetched = Room(scratch.fetched, std::max(count, 1));
        fSampler->SampleBoxes(j.u, j.v, j.rx, j.ry, count, fetched);
    }

    // The pixels to light, in place in the row: the source's, or the
    // fetched ones; the clear ones are skipped by the light.
    uint8_t* skip = fThresholdOn ? Room(scratch.skip, n) : nullptr;
    // Walks the packed samples in step with the kRowFetched pixels, in the order they were
    // gathered.
    int32_t next = 0;
    if (area && allFetched) {
        // The scratch may hold marks from an earlier row, so they are wiped although no pixel is
        // clear.
        if (skip) std::memset(skip, 0, size_t(n));
    } else for (int32_t i = 0; i < n; ++i) {
        const uint8_t state = j.state[i];
        if (skip) skip[i] = state == kRowClear;
        if (state == kRowSource) {
            // A source narrower than the row repeats its last column: with sourceColumns 4, pixel
            // 6 takes source[3].
            out[i] = source[std::min(i, sourceColumns - 1)];
        } else if (state == kRowFetched) {
            if (area) {
                out[i] = fetched[next++];
            } else {
                const int32_t ix = std::clamp(int32_t(j.u[i] + 0.5f), 0, w - 1);
                const int32_t iy = std::clamp(int32_t(j.v[i] + 0.5f), 0, h - 1);
                out[i] = fSource->GetRow(iy).row[ix];
            }
        }
    }
    if (fLightShader) {
        const LightProperties& p = fLightShader->Properties();
        // ShadePixel's formula at lightMix 0, which leaves ambient, diffuse and specular at their
        // own values.
        const float lightMix = 0, keep = 1 - lightMix;
        const int32_t ambient = int32_t(float(p.ambientFixed) + float(32768 - p.ambientFixed) * lightMix);
        fLightShader->ShadeRow(out, j.n0, j.n1, j.n2, skip, n, y, fInvScaleX, fInvScaleY, ambient, p.diffuse * keep,
                               p.specular * keep, grain, scratch.grain);
    }
    if (!fThresholdOn) return;
    const float t = fThreshold;
    // Works out the scaled heights again, with the same left neighbour as NormalAndFetch, because
    // the scratch keeps no heights. A change to the neighbours there has to be made here too, or
    // the alpha would follow a different edge from the states.
    for (int32_t i = 0; i < n; ++i) {
        if (j.state[i] == kRowClear) {
            out[i] = Pixel{0, 0, 0, 0};
            continue;
        }
        const float a = here[i] * heightScale, b = here[i > 0 ? i - 1 : 0] * heightScale, c = up[i] * heightScale;
        if (a < t || b < t || c < t) {
            const float hi = std::max({a, b, c}), lo = std::min({a, b, c});
            // The share is 0 when the highest height just equals t and nears 1 as the lowest one
            // approaches t from below.
            if (hi != lo) out[i].a = Channel(std::clamp(int32_t(float(out[i].a) * (hi - t) / (hi - lo)), 0, kWhite));
        }
    }
}

// ---------------------------------------------------------------- two pictures

HeightMapTransitionShader::HeightMapTransitionShader(const XGWorld* source, const XGWorld* bounds,
                                                     const XGWorld* secondSource, const LightShader* lightShader,
                                                     const AreaResample* sampler, const AreaResample* secondSampler,
                                                     bool areaSampling, float refraction, float scaleX, float scaleY)
    : fSource(source),
      fBounds(bounds),
      fSecondSource(secondSource),
      fSampler(sampler),
      fSecondSampler(secondSampler),
      fLightShader(lightShader),
      fRefraction(refraction),
      fScaleX(scaleX),
      fScaleY(scaleY),
      fInvScaleX(1.0f / scaleX),
      fInvScaleY(1.0f / scaleY),
      fAreaSampling(areaSampling) {}

namespace {

// The fetch window of one axis (size pixels, move d): the margin m kept free
// for the box and the period p of the mirrored fold.  A window below one
// pixel (a frame of one or two pixels, or a box nearly as wide as the
// frame) is held at one pixel, its margin never below 0.
inline void FetchWindow(float d, int32_t size, bool area, float& m, float& p) {
    // With size 200 and d = 40 the margin is 10 and the period 199 - 20 = 179. Without area
    // sampling there is no margin and the period is 198.
    m = area ? std::min(64.0f, std::fabs(d) * 0.25f) : 0.0f;
    p = area ? float(size - 1) - 2 * m : float(size - 2);
    if (p < 1) {
        p = 1;
        // With size 100 and d = 300 the margin starts at 64 and the period at -29; the period
        // becomes 1 and the margin 49, a window in the middle of the frame. At size 1 the half
        // would be -0.5, so the margin is 0.
        m = std::max(0.0f, float(size - 2) * 0.5f);
    }
}

}  // namespace

// Weights of 0 and below or of 256 and above copy one picture and leave the grain untouched. In
// between, both pictures are fetched at one shared position, mixed and lit. The neighbours are
// whatever the caller passes: ShadeRow gives the left height as hRight and the height from its up
// row as hBelow.
void HeightMapTransitionShader::ShadePixel(float hHere, float hRight, float hBelow, int32_t x, int32_t y,
                                           const Pixel& outgoing, const Pixel& incoming, Pixel& out, float normalZ,
                                           LightGrain& grain) const {
    const int32_t w = Weight(hHere);
    if (w <= 0) {
        out = outgoing;
        return;
    }
    if (w >= 256) {
        out = incoming;
        return;
    }
    float n[3] = {(hRight - hHere) * fScaleX, (hBelow - hHere) * fScaleY, normalZ};
    NormalizeVector(n);
    const float dx = fRefraction * fScaleX * n[0];
    const float dy = fRefraction * fScaleY * n[1];
    const int32_t width = fBounds->GetWidth(), height = fBounds->GetHeight();
    float mx, px, my, py;
    FetchWindow(dx, width, fAreaSampling, mx, px);
    FetchWindow(dy, height, fAreaSampling, my, py);
    // A frame one pixel wide (or high) fetches its only column (or row).
    const float sx = width > 1 ? HeightMapShader::MirrorWrap(float(x) + dx, px, mx, width) : 0.0f;
    const float sy = height > 1 ? HeightMapShader::MirrorWrap(float(y) + dy, py, my, height) : 0.0f;
    // Both samples begin transparent, so a nearest position that is not finite or falls outside
    // mixes to a transparent pixel.
    Pixel o{0, 0, 0, 0}, i{0, 0, 0, 0};
    if (fAreaSampling && fSampler && fSecondSampler) {
        fSampler->SampleBox(sx + 0.5f, sy + 0.5f, mx + 0.5f, my + 0.5f, o);
        fSecondSampler->SampleBox(sx + 0.5f, sy + 0.5f, mx + 0.5f, my + 0.5f, i);
    } else if (std::isfinite(sx) && std::isfinite(sy)) {
        // lround gives an unspecified result for a value that is not finite, hence the test before
        // it.
        long ix = std::lround(sx), iy = std::lround(sy);
        // A frame of one or two pixels has no room to fold into: the nearest
        // pixel is held inside it.
        if (width <= 2) ix = std::clamp<long>(ix, 0, width - 1);
        if (height <= 2) iy = std::clamp<long>(iy, 0, height - 1);
        if (ix >= 0 && ix < width && iy >= 0 && iy < height) {
            o = fSource->GetRow(int32_t(iy)).row[ix];
            i = fSecondSource->GetRow(int32_t(iy)).row[ix];
        }
    }
    // The shift divides by 256 and rounds down, for negative differences too: 200 to 100 at weight
    // 128 is 200 + (-12800 >> 8) = 150, while 10 to 9 is 10 + (-128 >> 8) = 9.
    const auto mix = [w](Channel a, Channel b) { return Channel(int32_t(a) + ((w * (int32_t(b) - int32_t(a))) >> 8)); };
    Pixel pixel{mix(o.b, i.b), mix(o.g, i.g), mix(o.r, i.r), mix(o.a, i.a)};
    if (fLightShader) {
        const LightProperties& p = fLightShader->Properties();
        fLightShader->ShadePixel(pixel, n, x, y, fInvScaleX, fInvScaleY, p.ambientFixed, p.diffuse, p.specular, grain);
    }
    out = pixel;
}

namespace {

// What the first step of the transition row leaves for a pixel.
enum TransitionState : uint8_t { kTakeOutgoing = 0, kTakeIncoming = 1, kMixAndLight = 2 };

// The transition row's inputs and the first step's outputs.
struct TransitionRowJob {
    const float* here;
    const float* up;
    float z, y;
    float scaleX, scaleY, moveX, moveY;
    int32_t width, height;  // of the bounds
    bool area;              // the fetch window keeps room for the box
    // u and v are plain positions, and rx and ry bare margins; ShadeRow adds the half pixels when
    // it packs the boxes. Entries of copied pixels may be left over from an earlier row.
    float *n0, *n1, *n2, *u, *v, *rx, *ry;
    // Written for copied pixels too, since the state is decided from it; the mix reads it later.
    int32_t* weight;
    uint8_t* state;
};

// ShadePixel's steps up to the fetch position, for pixel x.
inline void TransitionNormalAndFetch(const TransitionRowJob& j, int32_t x) {
    const float h = j.here[x];
    const int32_t w = HeightMapTransitionShader::Weight(h);
    j.weight[x] = w;
    // A copied pixel ends here, without a normal or a fetch position.
    if (w <= 0 || w >= 256) {
        j.state[x] = w <= 0 ? kTakeOutgoing : kTakeIncoming;
        return;
    }
    j.state[x] = kMixAndLight;
    float n[3] = {(j.here[x > 0 ? x - 1 : 0] - h) * j.scaleX, (j.up[x] - h) * j.scaleY, j.z};
    NormalizeVector(n);
    j.n0[x] = n[0], j.n1[x] = n[1], j.n2[x] = n[2];
    const float dx = j.moveX * n[0], dy = j.moveY * n[1];
    float mx, px, my, py;
    FetchWindow(dx, j.width, j.area, mx, px);
    FetchWindow(dy, j.height, j.area, my, py);
    // ShadePixel's special case for a frame one pixel wide is not repeated, because ShadeRow hands
    // frames of one or two pixels on a side to ShadePixel.
    j.u[x] = HeightMapShader::MirrorWrap(float(x) + dx, px, mx, j.width);
    j.v[x] = HeightMapShader::MirrorWrap(j.y + dy, py, my, j.height);
    j.rx[x] = mx, j.ry[x] = my;
}

// std::lround(s) where it falls in 0..size - 1 (false elsewhere, and for a
// value that is not finite): halves away from zero, exact in doubles.
inline bool NearestIndex(float s, int32_t size, int32_t& index) {
    // The test is false for not-a-number and keeps the value within what the cast to int32_t can
    // hold.
    if (!(s > -1.0f && s < float(size) + 1.0f)) return false;
    const double d = s;
    // 2.5 becomes 3 and -0.4 becomes 0, while -0.5 goes to -1 and is refused.
    index = int32_t(d < 0 ? -std::floor(-d + 0.5) : std::floor(d + 0.5));
    return index >= 0 && index < size;
}

#if KIV_HAVE_AVX2_PATH
// FetchWindow of eight moves d for an axis of size pixels (size > 2).
KIV_TARGET_AVX2 inline void FetchWindowLanes(__m256 d, int32_t size, bool area, __m256& m, __m256& p) {
    if (!area) {
        m = _mm256_setzero_ps();
        p = _mm256_set1_ps(float(size - 2));
    } else {
        const __m256 hi = _mm256_set1_ps(64.0f);
        const __m256 q = _mm256_mul_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), d), _mm256_set1_ps(0.25f));
        // A not-a-number move gives 64 here, as in FetchWindow. The operand order is the reverse
        // of the one in BoxRadiusLanes, where such a value passes through.
        m = _mm256_blendv_ps(hi, q, _mm256_cmp_ps(q, hi, _CMP_LT_OQ));  // std::min(64, q)
        p = _mm256_sub_ps(_mm256_set1_ps(float(size - 1)), _mm256_mul_ps(_mm256_set1_ps(2.0f), m));
    }
    // Lanes with less than one pixel of window get the period 1 and the centred margin together,
    // so that MirrorWrapLanes does not divide by 0 or by a negative period.
    const __m256 below = _mm256_cmp_ps(p, _mm256_set1_ps(1.0f), _CMP_LT_OQ);
    p = _mm256_blendv_ps(p, _mm256_set1_ps(1.0f), below);
    m = _mm256_blendv_ps(m, _mm256_set1_ps(std::max(0.0f, float(size - 2) * 0.5f)), below);
}

// TransitionNormalAndFetch for x in [from, to), eight pixels a step (from >=
// 1; the pixels that are copied get the step's values too, unread); the
// pixels left over are returned.
KIV_TARGET_AVX2 int32_t TransitionNormalsAndFetchesAVX2(const TransitionRowJob& j, int32_t from, int32_t to) {
    const __m256 sx = _mm256_set1_ps(j.scaleX), sy = _mm256_set1_ps(j.scaleY);
    const __m256 kx = _mm256_set1_ps(j.moveX), ky = _mm256_set1_ps(j.moveY);
    const __m256 z = _mm256_set1_ps(j.z), yF = _mm256_set1_ps(j.y);
    const __m256 lastX = _mm256_set1_ps(float(j.width - 1)), lastY = _mm256_set1_ps(float(j.height - 1));
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // w > 255 stands for w >= 256, because AVX2 has a greater-than comparison for signed lanes but
    // no greater-or-equal one.
    const __m256i full = _mm256_set1_epi32(255);
    int32_t x = from;
    for (; x + 8 <= to; x += 8) {
        const __m256 h = _mm256_loadu_ps(j.here + x);
        // Height 0.5 gives 128.5, truncated to 128. The weight first reaches 1 at height 1/512 and
        // 256 at 511/512, so the mixed slope lies between these two heights.
        const __m256i w =
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(h, _mm256_set1_ps(256.0f)), _mm256_set1_ps(0.5f)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(j.weight + x), w);
        const __m256i taken = _mm256_cmpgt_epi32(w, full);
        const uint32_t incoming = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(taken)));
        // 1 > w picks the weights of 0 and below. copies therefore holds the lanes at both ends of
        // the slope, and incoming tells which end.
        const uint32_t copies = uint32_t(_mm256_movemask_ps(
            _mm256_castsi256_ps(_mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(1), w), taken))));
        for (int i = 0; i < 8; ++i)
            j.state[x + i] = ((copies >> i) & 1) ? uint8_t(((incoming >> i) & 1) ? kTakeIncoming : kTakeOutgoing)
                                                 : uint8_t(kMixAndLight);
        // The states and weights are already stored, which is all that a group of copies needs;
        // its normals and positions keep older values.
        if (copies == 0xFFu) continue;
        // Reads one height to the left of x, which is why from must be at least 1.
        __m256 n0 = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(j.here + x - 1), h), sx);
        __m256 n1 = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(j.up + x), h), sy);
        __m256 n2 = z;
        NormalizeVectorLanes(n0, n1, n2);
        _mm256_storeu_ps(j.n0 + x, n0);
        _mm256_storeu_ps(j.n1 + x, n1);
        _mm256_storeu_ps(j.n2 + x, n2);
        const __m256 dx = _mm256_mul_ps(kx, n0), dy = _mm256_mul_ps(ky, n1);
        __m256 mx, px, my, py;
        FetchWindowLanes(dx, j.width, j.area, mx, px);
        FetchWindowLanes(dy, j.height, j.area, my, py);
        const __m256 fx = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), lane)), dx);
        _mm256_storeu_ps(j.u + x, MirrorWrapLanes(fx, px, mx, lastX));
        _mm256_storeu_ps(j.v + x, MirrorWrapLanes(_mm256_add_ps(yF, dy), py, my, lastY));
        _mm256_storeu_ps(j.rx + x, mx);
        _mm256_storeu_ps(j.ry + x, my);
    }
    _mm256_zeroupper();
    return x;
}

#if KIV_DEPTH == 8
// The rows of a picture as one base and a step in pixels, for gathers: false
// where the rows are not whole pixels apart or reach past 2^31 pixels.
inline bool GatherRows(const WorldSampler& rows, const Pixel*& base, int32_t& step) {
    const int32_t height = rows.GetHeight();
    // The step between rows takes two rows to measure.
    if (height < 2) return false;
    const auto* first = reinterpret_cast<const uint8_t*>(rows.Row(0));
    // The difference is signed, so rows that run towards lower addresses give a negative step.
    const ptrdiff_t bytes = reinterpret_cast<const uint8_t*>(rows.Row(1)) - first;
    if (bytes % ptrdiff_t(sizeof(Pixel)) != 0) return false;
    const ptrdiff_t pixels = bytes / ptrdiff_t(sizeof(Pixel));
    // The gathers compute iy * step + ix in 32-bit lanes, where the index of a larger picture
    // would wrap.
    if ((std::abs(pixels) + 1) * ptrdiff_t(height) >= (ptrdiff_t(1) << 31)) return false;
    base = rows.Row(0);
    step = int32_t(pixels);
    return true;
}

// NearestIndex of eight positions (the index where it is inside, a mask of
// where): floor plus one where the fraction passes a half, or is a half at
// or above 0 (the fraction is exact for positions above -1).
KIV_TARGET_AVX2 inline __m256i NearestIndexLanes(__m256 s, int32_t size, __m256i& inside) {
    const __m256 f = _mm256_floor_ps(s), fraction = _mm256_sub_ps(s, f), half = _mm256_set1_ps(0.5f);
    // For 2.5 the floor is 2 and the half counts, so the index is 3. For -0.5 the floor is -1 and
    // the half below 0 does not count, so the index stays -1, which is outside.
    const __m256 up = _mm256_or_ps(_mm256_cmp_ps(fraction, half, _CMP_GT_OQ),
                                   _mm256_and_ps(_mm256_cmp_ps(fraction, half, _CMP_EQ_OQ),
                                                 _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_GE_OQ)));
    // A true mask lane is -1 as an integer, so subtracting it adds one.
    const __m256i index = _mm256_sub_epi32(_mm256_cvttps_epi32(f), _mm256_castps_si256(up));
    // A far position or a not-a-number would convert to a meaningless integer; this test drops
    // those lanes before the index is believed.
    const __m256 near = _mm256_and_ps(_mm256_cmp_ps(s, _mm256_set1_ps(-1.0f), _CMP_GT_OQ),
                                      _mm256_cmp_ps(s, _mm256_set1_ps(float(size) + 1.0f), _CMP_LT_OQ));
    inside = _mm256_and_si256(_mm256_castps_si256(near),
                              _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), index),
                                                  _mm256_cmpgt_epi32(_mm256_set1_epi32(size), index)));
    return index;
}

// The fetch and mix steps of the row for the nearest pixels, eight pixels a
// step from x = 0: the copies take their picture's pixel, the mixed ones
// both pictures' pixels at the fetch (clear outside) mixed by the weight;
// skip marks the copies.  The pixels left over are returned.
KIV_TARGET_AVX2 int32_t FetchAndMixAVX2(const TransitionRowJob& j, int32_t n, const Pixel* outgoing,
                                        const Pixel* incoming, const Pixel* firstBase, int32_t firstStep,
                                        const Pixel* secondBase, int32_t secondStep, Pixel* out, uint8_t* skip) {
    const __m256i byte = _mm256_set1_epi32(255);
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i states = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(j.state + x));
        const __m256i state = _mm256_cvtepu8_epi32(states);
        const __m256i mixed = _mm256_cmpeq_epi32(state, _mm256_set1_epi32(kMixAndLight));
        const __m256i takeIncoming = _mm256_cmpeq_epi32(state, _mm256_set1_epi32(kTakeIncoming));
        // skip: 1 for the copies.
        const __m128i copies = _mm_andnot_si128(_mm_cmpeq_epi8(states, _mm_set1_epi8(char(kMixAndLight))),
                                                _mm_set1_epi8(1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(skip + x), copies);
        const __m256i o0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(outgoing + x));
        const __m256i i0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(incoming + x));
        // Holds the copy for all lanes at first; the lanes to be mixed are replaced at the end of
        // the step.
        const __m256i copy = _mm256_blendv_epi8(o0, i0, takeIncoming);
        if (_mm256_movemask_epi8(mixed) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), copy);
            continue;
        }
        __m256i insideX, insideY;
        const __m256i ix = NearestIndexLanes(_mm256_loadu_ps(j.u + x), j.width, insideX);
        const __m256i iy = NearestIndexLanes(_mm256_loadu_ps(j.v + x), j.height, insideY);
        // The gathers load nothing for lanes outside this mask, so the indexes there need not lie
        // inside the picture; those lanes become 0, the transparent pixel.
        const __m256i take = _mm256_and_si256(mixed, _mm256_and_si256(insideX, insideY));
        const __m256i zero = _mm256_setzero_si256();
        // The index counts pixels and the scale of 4 is the bytes in one, so each gather lane
        // fetches one whole pixel at eight bits a channel.
        const __m256i o = _mm256_mask_i32gather_epi32(
            zero, reinterpret_cast<const int*>(firstBase),
            _mm256_add_epi32(_mm256_mullo_epi32(iy, _mm256_set1_epi32(firstStep)), ix), take, 4);
        const __m256i in = _mm256_mask_i32gather_epi32(
            zero, reinterpret_cast<const int*>(secondBase),
            _mm256_add_epi32(_mm256_mullo_epi32(iy, _mm256_set1_epi32(secondStep)), ix), take, 4);
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j.weight + x));
        __m256i mix = zero;
        for (int c = 0; c < 4; ++c) {
            const __m256i a = _mm256_and_si256(_mm256_srli_epi32(o, 8 * c), byte);
            const __m256i b = _mm256_and_si256(_mm256_srli_epi32(in, 8 * c), byte);
            // The arithmetic shift rounds down as the scalar mix does. With a weight from 1 to 255
            // the result lies between a and b, so the cut to eight bits below changes nothing in
            // the mixed lanes.
            const __m256i m = _mm256_add_epi32(a, _mm256_srai_epi32(_mm256_mullo_epi32(w, _mm256_sub_epi32(b, a)), 8));
            mix = _mm256_or_si256(mix, _mm256_slli_epi32(_mm256_and_si256(m, byte), 8 * c));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_blendv_epi8(copy, mix, mixed));
    }
    _mm256_zeroupper();
    return x;
}
#endif
#endif

}  // namespace

#if KIV_HAVE_AVX2_PATH
namespace {
// The heights inside the slope among here[0 .. n - 1], eight at a time (the
// weight's product, sum and truncation as Weight makes them); *done: the
// heights counted.
KIV_TARGET_AVX2 int32_t SlopeCountAVX2(const float* here, int32_t n, int32_t* done) {
    const __m256 k256 = _mm256_set1_ps(256.0f), half = _mm256_set1_ps(0.5f);
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(256);
    __m256i count = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i w = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(here + x), k256), half));
        // Both comparisons are strict, so weights 1 to 255 count, the same pixels that become
        // kMixAndLight. True lanes are -1, and subtracting them counts up.
        const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(w, zero), _mm256_cmpgt_epi32(top, w));
        count = _mm256_sub_epi32(count, inside);
    }
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), count);
    _mm256_zeroupper();
    *done = x;
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7];
}
}  // namespace
#endif

// Counts the pixels of the row that ShadeRow would light, those with a weight strictly between 0
// and 256; without a light shader the answer is 0. It needs the heights alone, so it can be asked
// before the row is shaded. Its test has to stay in step with the one that sets kMixAndLight.
int32_t HeightMapTransitionShader::GrainDraws(const float* here, int32_t n) const {
    if (!fLightShader) return 0;
    int32_t draws = 0, x = 0;
#if KIV_HAVE_AVX2_PATH
    // SlopeCountAVX2 sets x to the number of heights it has counted, and the loop takes the rest.
    if (kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) draws = SlopeCountAVX2(here, n, &x);
#endif
    for (; x < n; ++x) {
        const int32_t w = Weight(here[x]);
        draws += w > 0 && w < 256 ? 1 : 0;
    }
    return draws;
}

// Passes over the row: states and positions, then fetch and mix into out, then light on the mixed
// pixels alone. here, up, outgoing and incoming must each hold n entries, since no index is held
// at a last column as sourceColumns does in the other ShadeRow.
void HeightMapTransitionShader::ShadeRow(const float* here, const float* up, int32_t y, const Pixel* outgoing,
                                         const Pixel* incoming, Pixel* out, int32_t n, float normalZ,
                                         LightGrain& grain, HeightMapRowScratch& scratch) const {
    if (n <= 0) return;
    const int32_t width = fBounds->GetWidth(), height = fBounds->GetHeight();
    // The row steps fold without special cases and FetchWindowLanes asks for more than two pixels;
    // ShadePixel holds the nearest index inside smaller frames.
    if (width <= 2 || height <= 2) {
        for (int32_t x = 0; x < n; ++x)
            ShadePixel(here[x], here[x > 0 ? x - 1 : x], up[x], x, y, outgoing[x], incoming[x], out[x], normalZ,
                       grain);
        return;
    }
    TransitionRowJob j{here,
                       up,
                       normalZ,
                       float(y),
                       fScaleX,
                       fScaleY,
                       fRefraction * fScaleX,
                       fRefraction * fScaleY,
                       width,
                       height,
                       fAreaSampling,
                       Room(scratch.n0, n),
                       Room(scratch.n1, n),
                       Room(scratch.n2, n),
                       Room(scratch.u, n),
                       Room(scratch.v, n),
                       Room(scratch.rx, n),
                       Room(scratch.ry, n),
                       Room(scratch.weight, n),
                       Room(scratch.state, n)};
    // Pixel 0 has no left neighbour in the row, so it goes through the scalar form and the lanes
    // start at 1.
    TransitionNormalAndFetch(j, 0);
    int32_t x = 1;
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) x = TransitionNormalsAndFetchesAVX2(j, 1, n);
#endif
    for (; x < n; ++x) TransitionNormalAndFetch(j, x);

    // The fetches of the mixed pixels: both pictures' boxes, gathered to the
    // front of the rows in order, or the nearest pixels.
    const bool boxes = fAreaSampling && fSampler && fSecondSampler;
    Pixel *first = nullptr, *second = nullptr;
    if (boxes) {
        int32_t count = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (j.state[i] != kMixAndLight) continue;
            // Packs in place with count at or behind i, and adds the half pixels that ShadePixel
            // adds at its SampleBox calls.
            j.u[count] = j.u[i] + 0.5f, j.v[count] = j.v[i] + 0.5f;
            j.rx[count] = j.rx[i] + 0.5f, j.ry[count] = j.ry[i] + 0.5f;
            ++count;
        }
        first = Room(scratch.fetched, std::max(count, 1));
        second = Room(scratch.fetchedSecond, std::max(count, 1));
        // Both pictures are sampled with the same boxes, so first and second pair up by index.
        fSampler->SampleBoxes(j.u, j.v, j.rx, j.ry, count, first);
        fSecondSampler->SampleBoxes(j.u, j.v, j.rx, j.ry, count, second);
    }
    const WorldSampler sourceRows(*fSource, 0), secondRows(*fSecondSource, 0);
    uint8_t* skip = Room(scratch.skip, n);
    int32_t next = 0, i = 0;
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
    const Pixel *firstBase = nullptr, *secondBase = nullptr;
    int32_t firstStep = 0, secondStep = 0;
    // The gather form tests its indexes against the bounds alone, so both pictures have to cover
    // them. The sizes are checked before GatherRows is asked for the steps. If a condition fails,
    // i stays 0 and the scalar loop does the whole row.
    if (!boxes && kivsimd::UsesAVX2(kivsimd::ActiveKernelPath()) && sourceRows.GetWidth() >= width &&
        sourceRows.GetHeight() >= height && secondRows.GetWidth() >= width && secondRows.GetHeight() >= height &&
        GatherRows(sourceRows, firstBase, firstStep) && GatherRows(secondRows, secondBase, secondStep))
        i = FetchAndMixAVX2(j, n, outgoing, incoming, firstBase, firstStep, secondBase, secondStep, out, skip);
#endif
    for (; i < n; ++i) {
        const uint8_t state = j.state[i];
        skip[i] = state != kMixAndLight;
        if (state != kMixAndLight) {
            out[i] = state == kTakeOutgoing ? outgoing[i] : incoming[i];
            continue;
        }
        Pixel o{0, 0, 0, 0}, in{0, 0, 0, 0};
        if (boxes) {
            o = first[next];
            in = second[next];
            // Moves once for each mixed pixel, which keeps first and second in step with the order
            // of packing.
            ++next;
        } else {
            int32_t ix, iy;
            // An index outside the bounds on either axis leaves both samples transparent, as in
            // ShadePixel.
            if (NearestIndex(j.u[i], width, ix) && NearestIndex(j.v[i], height, iy)) {
                o = sourceRows.Row(iy)[ix];
                in = secondRows.Row(iy)[ix];
            }
        }
        const int32_t w = j.weight[i];
        const auto mix = [w](Channel a, Channel b) {
            return Channel(int32_t(a) + ((w * (int32_t(b) - int32_t(a))) >> 8));
        };
        out[i] = Pixel{mix(o.b, in.b), mix(o.g, in.g), mix(o.r, in.r), mix(o.a, in.a)};
    }
    if (fLightShader) {
        const LightProperties& p = fLightShader->Properties();
        // The normals still lie by pixel, since just the boxes were packed. skip keeps the copies
        // out of the light; their normals may be stale or unwritten.
        fLightShader->ShadeRow(out, j.n0, j.n1, j.n2, skip, n, y, fInvScaleX, fInvScaleY, p.ambientFixed, p.diffuse,
                               p.specular, grain, scratch.grain);
    }
}

KIV_END_DEPTH
