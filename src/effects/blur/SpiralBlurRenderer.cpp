/*
 * Averages samples taken at turned and scaled copies of each pixel's offset from a centre, over a
 * chain of small passes. Cascade has ReadSpiralParams turn the inputs into angles, scales and
 * falloff, gets a step count from SpiralTapRequest and plans passes with ever finer steps. For
 * each pass it writes the tap matrices into the shared SpiralBlurParams; RunPass then adds weights
 * and jitter and runs a row function over the frame, so the matrices must be in place before it
 * starts. The two worlds swap roles after each pass, and Render copies the result back if it ended
 * in the source.
 */
#include "effects/blur/SpiralBlurRenderer.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blur/BlurPassPlan.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/blur/BlurEffectSupport.h"
#include "effects/blur/TapCascade.h"
#include "effects/blur/TapLanes.h"
#include "effects/framework/RowRunner.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH
namespace kivblur {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kLn2 = 0.6931472f;
constexpr float kMinNormal = 1.1754944e-38f;
constexpr float kMaxFloat = 3.4028235e38f;
// 1 / 32767, which maps the generator's 15-bit values 0..32767 to 0..1.
constexpr float kRandomScale = 3.0518509e-5f;

// Jitter of one pass: a random turn of each tap from base over width, and a
// random length between zlo and zlo + zw times the offset's own.
struct SpiralJitter {
    // The defaults change nothing: a turn of zero and a length factor of one.
    float base = 0.0f, width = 0.0f, zlo = 1.0f, zw = 0.0f;
};

// One row of a blurring pass.  The jitter generator starts anew on every row
// (seeded by the row), so that any split of the rows into bands gives the
// same picture.
// Pixels from..width - 1 (from > 0 only without jitter).
template <bool Bilinear, bool Premultiplied, bool Jitter>
void SpiralRowFrom(const SpiralBlurParams& p, const SpiralJitter& j, const WorldSampler& sampler, Pixel* out,
                   int32_t width, int32_t height, int32_t y, int32_t from) {
    const float sx = p.xScaleInverse, sy = p.yScaleInverse;
    const float ix = 1.0f / sx, iy = 1.0f / sy;
    const float halfW = float(width) * 0.5f, halfH = float(height) * 0.5f;
    // The centre in buffer pixels, while p.centerX and p.centerY are frame pixels from the middle.
    // With width 1000, centerX 100 and xScaleInverse 2, cx is 50 + 500 = 550.
    const float cx = ix * p.centerX + halfW, cy = iy * p.centerY + halfH;
    // Offsets are measured in frame pixels, so that a turn stays circular when the buffer's x and
    // y scales differ; ix and iy take the result back to buffer pixels.
    const float dy = (float(y) - halfH) * sy - p.centerY;
    uint32_t state = uint32_t(y) * 2654435761u + 1u;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return int32_t((state >> 16) & 0x7FFF);
    };
    for (int32_t x = from; x < width; ++x) {
        const float dx = (float(x) - halfW) * sx - p.centerX;
        TapSums sums;
        for (int32_t k = 0; k < p.tapCount; ++k) {
            float txx = p.tapXX[k], txy = p.tapXY[k], tyx = p.tapYX[k], tyy = p.tapYY[k];
            if constexpr (Jitter) {
                const float theta = float(next()) * j.width * kRandomScale + j.base;
                const float c = std::cos(theta), s = std::sin(theta);
                // Both products of a column are computed before either is stored, since each needs
                // the old pair.
                const float xx = txx * c + tyx * s, yx = tyx * c - txx * s;
                const float xy = txy * c + tyy * s, yy = tyy * c - txy * s;
                txx = xx;
                tyx = yx;
                txy = xy;
                tyy = yy;
            }
            float u = txx * dx + txy * dy, v = tyx * dx + tyy * dy;
            if constexpr (Jitter) {
                if (j.zw != 0.0f) {
                    // Drawn before the length test, so that the number of draws per tap does not
                    // depend on the pixel.
                    const float q2 = float(next());
                    const float len = std::sqrt(v * v + u * u);
                    // A pixel exactly on the centre has no length to divide by and stays where it
                    // is.
                    if (len > 0.0f) {
                        const float f = (len * j.zw * q2 * kRandomScale + len * j.zlo) / len;
                        u *= f;
                        v *= f;
                    }
                }
            }
            const Pixel s = SampleTap<Bilinear, Premultiplied>(sampler, u * ix + cx, v * iy + cy, width, height);
            if constexpr (Premultiplied) sums.AddPremultiplied(s, p.weights[k]);
            else sums.AddStraight(s, p.weights[k]);
        }
        out[x] = Premultiplied ? sums.FinishPremultiplied() : sums.FinishStraight();
    }
}

template <bool Bilinear, bool Premultiplied, bool Jitter>
void SpiralRow(const SpiralBlurParams& p, const SpiralJitter& j, const WorldSampler& sampler, Pixel* out,
               int32_t width, int32_t height, int32_t y) {
    SpiralRowFrom<Bilinear, Premultiplied, Jitter>(p, j, sampler, out, width, height, y, 0);
}

#if KIV_HAVE_AVX2_PATH
// One row's taps for groups of eight pixels (TapLanes), without jitter: the
// same operations in the same order as SpiralRowFrom.  PremultipliedOut: the
// row is stored premultiplied for the next pass (FinishLanes).
// Wide: the taps' AVX-512 forms (AddTapLanes).
template <bool Premultiplied, bool PremultipliedSource, bool PremultipliedOut, bool Wide>
struct SpiralGroups {
    const SpiralBlurParams& p;
    Pixel* out;
    TapGrid grid;
    // The taps' matrices spread over eight lanes. xy and yy already hold the product with dy,
    // which is constant along a row, so each tap costs two multiplications less per pixel.
    __m256 xx[10], xy[10], yx[10], yy[10], weight[10];
    __m256 half, scale, centre, ix, iy, cx, cy;

    template <int Count>
    KIV_TARGET_AVX2 __attribute__((always_inline)) void Run(int32_t x) const {
        __m256 dx[Count];
        LaneSums sums[Count];
        for (int g = 0; g < Count; ++g) {
            const __m256 fx = LaneColumns(x + 8 * g);
            dx[g] = _mm256_sub_ps(_mm256_mul_ps(_mm256_sub_ps(fx, half), scale), centre);
            StartLaneSums(sums[g]);
        }
        // Taps run outside and groups inside, so each pixel still adds its taps in the order 0, 1,
        // 2 and its float sums round as in the plain row.
        for (int32_t k = 0; k < p.tapCount; ++k)
            for (int g = 0; g < Count; ++g) {
                const __m256 u = _mm256_add_ps(_mm256_mul_ps(xx[k], dx[g]), xy[k]);
                const __m256 v = _mm256_add_ps(_mm256_mul_ps(yx[k], dx[g]), yy[k]);
                AddTapLanes<Premultiplied, PremultipliedSource, Wide>(grid, _mm256_add_ps(_mm256_mul_ps(u, ix), cx),
                                                                      _mm256_add_ps(_mm256_mul_ps(v, iy), cy),
                                                                      weight[k], sums[g]);
            }
        for (int g = 0; g < Count; ++g) FinishLanes<Premultiplied, PremultipliedOut>(sums[g], out + x + 8 * g);
    }
};

// The bilinear row without jitter on lanes; a row shorter than 8 pixels goes
// through SpiralRowFrom (never with PremultipliedOut, which only rows of 8 or
// more pixels take).
template <bool Premultiplied, bool PremultipliedSource, bool PremultipliedOut, bool Wide>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline void SpiralRowLanesBody(const SpiralBlurParams& p,
                                                                            const SpiralJitter& j,
                                                                            const WorldSampler& sampler, Pixel* out,
                                                                            int32_t width, int32_t height, int32_t y) {
    static_assert(!PremultipliedOut || (Premultiplied && PremultipliedSource));
    // The plain row expects a straight source, so a caller must not premultiply the source of a
    // row this short.
    if (kIs16Bit || width < 8) {
        SpiralRowFrom<true, Premultiplied, false>(p, j, sampler, out, width, height, y, 0);
        return;
    }
    const float sx = p.xScaleInverse, sy = p.yScaleInverse;
    const float ix = 1.0f / sx, iy = 1.0f / sy;
    const float halfW = float(width) * 0.5f, halfH = float(height) * 0.5f;
    const float cx = ix * p.centerX + halfW, cy = iy * p.centerY + halfH;
    const float dy = (float(y) - halfH) * sy - p.centerY;
    // The initialisers follow the order of the members; the five empty ones are the tap arrays,
    // filled below.
    SpiralGroups<Premultiplied, PremultipliedSource, PremultipliedOut, Wide> groups{
        p, out, MakeTapGrid(sampler, width, height), {}, {}, {}, {}, {},
        _mm256_set1_ps(halfW), _mm256_set1_ps(sx), _mm256_set1_ps(p.centerX), _mm256_set1_ps(ix), _mm256_set1_ps(iy),
        _mm256_set1_ps(cx), _mm256_set1_ps(cy)};
    for (int32_t k = 0; k < p.tapCount; ++k) {
        groups.xx[k] = _mm256_set1_ps(p.tapXX[k]);
        groups.xy[k] = _mm256_set1_ps(p.tapXY[k] * dy);
        groups.yx[k] = _mm256_set1_ps(p.tapYX[k]);
        groups.yy[k] = _mm256_set1_ps(p.tapYY[k] * dy);
        groups.weight[k] = _mm256_set1_ps(p.weights[k]);
    }
    ForEachLaneGroup(groups, width);
}

template <bool Premultiplied, bool PremultipliedSource, bool PremultipliedOut = false>
KIV_TARGET_AVX2 void SpiralRowLanes(const SpiralBlurParams& p, const SpiralJitter& j, const WorldSampler& sampler,
                                    Pixel* out, int32_t width, int32_t height, int32_t y) {
    SpiralRowLanesBody<Premultiplied, PremultipliedSource, PremultipliedOut, false>(p, j, sampler, out, width, height,
                                                                                    y);
}

KIV_BEGIN_AVX512_CODE
// The same row built for the AVX-512 path with the taps' AVX-512 forms (the
// same bytes), flattened so that those forms are inlined into the taps.
template <bool Premultiplied, bool PremultipliedSource, bool PremultipliedOut = false>
__attribute__((flatten)) void SpiralRowLanesWide(const SpiralBlurParams& p, const SpiralJitter& j,
                                                 const WorldSampler& sampler, Pixel* out, int32_t width,
                                                 int32_t height, int32_t y) {
    SpiralRowLanesBody<Premultiplied, PremultipliedSource, PremultipliedOut, true>(p, j, sampler, out, width, height,
                                                                                   y);
}
KIV_END_TARGET_CODE
#endif

float ClampMagnitude(float v) { return std::clamp(v, kMinNormal, kMaxFloat); }

}  // namespace

// Derives everything a cascade needs except the tap matrices and weights. It reads xScaleInverse
// and yScaleInverse, so these must be set first. The order inside matters too: the step sizes use
// the uncapped scale and spin, the falloff uses the final base, and baseScale is stored last.
void ReadSpiralParams(SpiralBlurParams& p, const SpiralBlurInputs& in, int32_t width, int32_t height,
                      bool highQuality, int32_t variant, float scaleLimit) {
    const float F = in.falloff * 0.01f, Z = in.zoom * 0.01f;
    float base = kMinNormal;
    switch (variant) {
    case kSpiralSpin:
        p.zoomFalloff = 0.99999f;
        p.spinFalloff = F;
        p.jitter = false;
        p.premultiplied = true;
        break;
    case kSpiralSpiral:
        base = Z == 1.0f ? 1.00001f : Z;
        p.spinFalloff = 1.0f;
        p.zoomFalloff = F == 0.0f ? 1e-5f : F;
        p.jitter = !highQuality;
        p.premultiplied = true;
        break;
    case kSpiralWhirl:
        p.falloffLength = F;
        p.jitter = false;
        p.premultiplied = false;
        break;
    default:
        base = Z == 1.0f ? 1.00001f : Z;
        p.falloffLength = F == 0.0f ? 1e-5f : F;
        p.jitter = !highQuality;
        p.premultiplied = false;
        break;
    }
    p.spinAngle = in.spinDegrees * 0.017453294f;
    p.kind = in.kind;
    const float cx = in.centerX * float(width), cy = in.centerY * float(height);
    p.bilinear = highQuality && in.sampling == 1;
    p.strength = in.strengthX4 ? in.strength * 4.0f : in.strength;
    const float reach = std::max(std::max(cx, float(width) - cx) * p.xScaleInverse,
                                 std::max(cy, float(height) - cy) * p.yScaleInverse);
    // From a fraction of the buffer to frame pixels from its middle: centre 0.75, width 1000 and
    // xScaleInverse 2 give (750 - 500) * 2 = 500.
    p.centerX = float((double(cx) - double(width) * 0.5) * double(p.xScaleInverse));
    p.centerY = float((double(cy) - double(height) * 0.5) * double(p.yScaleInverse));
    // Blur spreads to both sides, so the sign of the zoom is dropped: -50 gives 2^0.5 = 1.41 just
    // like +50. In Smear it gives 2^-0.5 = 0.71 and so the direction. The spin and whirl variants
    // arrive with a tiny exponent, hence a scale of 1.
    base = std::pow(2.0f, p.kind == 0 ? std::fabs(base) : base);
    if (!highQuality && (variant == kSpiralSpiral || variant == kSpiralTornado)) {
        // A fifth of the spin and the fifth root of the scale: about five steps for each, however
        // large the amounts are. Jitter hides the coarse spacing.
        p.minStepAngle = p.spinAngle * 0.2f;
        p.minStepRatio = std::exp(std::log(base) * 0.2f);
    } else {
        // This angle moves a point by one pixel at a radius of a quarter of the divisor. For a
        // centred 1920 x 1080 frame it is 4 / 3000 = 0.00133, one pixel at radius 750. It takes
        // the sign of the spin, so that their quotient counts steps upwards.
        p.minStepAngle = 4.0 / (2.0 * (std::fabs(double(p.centerX)) + std::fabs(double(p.centerY))) + height + width);
        if (p.spinAngle < 0.0f) p.minStepAngle = -p.minStepAngle;
        // The ratio lies on the same side of 1 as the scale, so both logarithms in
        // SpiralTapRequest have the same sign. Scale 2 with a reach of 960 gives 1 + 1/1920, about
        // 1331 steps.
        p.minStepRatio = base < 1.0f ? 1.0 / (double(base) / double(reach) + 1.0)
                                     : 1.0 / (double(base) * double(reach)) + 1.0;
    }
    if (p.kind == 0) {
        p.zoomFalloff = 0.0f;
        p.spinFalloff = 0.0f;
    } else if (variant == kSpiralTornado || variant == kSpiralWhirl) {
        if (variant == kSpiralTornado) {
            // The floor keeps the division finite. A falloff of 50 percent makes the factor 1 /
            // 0.5 - 1 = 1, and 100 percent makes it 0, which the clamp below lifts to a tiny
            // positive length so that the pass still counts as a smear.
            float fl = std::max(p.falloffLength, 0.001f);
            fl = 1.0f / fl - 1.0f;
            p.falloffLength = ClampMagnitude(std::sqrt(base * base + p.spinAngle * p.spinAngle) * fl);
        } else {
            float fl = p.falloffLength;
            if (fl == 1.0f) fl = kMinNormal;
            else if (fl == 0.0f) fl = kMaxFloat;
            else fl = std::fabs(p.spinAngle) * (1.0f / fl - 1.0f);
            // The magnitude is clamped apart from the sign. A falloff above 100 percent gives a
            // negative length, which Cascade and RunPass treat as no smear: centred taps with even
            // weights.
            const float m = ClampMagnitude(std::fabs(fl));
            fl = fl < 0.0f ? -m : m;
            p.falloffLength = fl == 0.0f ? kMinNormal : fl;
        }
        // The step sizes were fixed before this cap, so a capped amount asks for fewer steps and
        // not for finer ones.
        base = std::min(base, 2.0f * scaleLimit);
        p.spinAngle = std::min(p.spinAngle, 2.0f * scaleLimit);
    } else {
        float zf = p.zoomFalloff;
        // Keeps the value off 0 and 1 and on the same side of 1 as the scale, so that its
        // logarithm below is finite and not zero.
        if (base < 1.0f) {
            if (zf == 0.0f) zf = kMinNormal;
            else if (zf == 1.0f) zf = 0.99999f;
        } else {
            zf = zf == 0.0f ? kMaxFloat : 1.0f / zf;
            if (zf == 1.0f) zf = 1.00001f;
        }
        p.zoomFalloff = ClampMagnitude(zf);
        float sf = p.spinFalloff;
        if (sf >= 0.99999988f) sf = kMinNormal;
        else if (sf == 0.0f) sf = kMaxFloat;
        else sf = 1.0f / sf - 1.0f;
        p.spinFalloff = std::clamp(std::fabs(p.spinAngle) * sf, 1.1920929e-7f, kMaxFloat);
        const float lz = std::log(p.zoomFalloff);
        // The distance, in angle and log scale together, over which a smear's weight halves. At 50
        // percent falloff the spin variant gets about the spin angle itself, and the spiral
        // variant ln 2 = 0.693, one doubling of the scale.
        p.falloffLength =
            p.spinFalloff * p.zoomFalloff > 0.0f ? std::sqrt(p.spinFalloff * p.spinFalloff + lz * lz) : 0.0f;
    }
    if (p.spinAngle == 0.0f) p.spinAngle = kMinNormal;
    // SpiralTapRequest divides by the logarithm of this ratio and by the step angle; values too
    // near 1 or 0 would make the request explode.
    if (std::fabs(p.minStepRatio - 1.0) < 1e-5) p.minStepRatio = p.minStepRatio < 0.0 ? -1.00001 : 1.00001;
    if (std::fabs(p.minStepAngle) < 1e-5) p.minStepAngle = p.minStepAngle < 0.0 ? -1e-5 : 1e-5;
    p.baseScale = base;
}

// Steps needed for the turn and for the zoom, joined as the sides of a right triangle. A turn of
// 30 degrees (0.5236) with the step 0.00133 gives 392.7 + 0.5, cut to 393; without zoom that is
// the whole request.
int32_t SpiralTapRequest(const SpiralBlurParams& p) {
    // A double outside the range of int32_t must not be cast, so values are clamped and infinity
    // or NaN counts as no steps.
    const auto toInt = [](double v) { return std::isfinite(v) ? int32_t(std::clamp(v, -2e9, 2e9)) : 0; };
    const int32_t nSpin = toInt(double(float(double(p.spinAngle) / p.minStepAngle)) + 0.5);
    const int32_t nZoom = toInt(std::log(double(p.baseScale)) / std::log(p.minStepRatio));
    const float n = std::sqrt(float(nSpin) * float(nSpin) + float(nZoom) * float(nZoom));
    return toInt(double(n));
}

namespace {

// Whether a pass blurs (else it only copies with the gain).
bool SpiralPassBlurs(int32_t taps, float logScaleStep, float angleStep) {
    // Length of one step in angle and log scale together. Below 0.0005 the taps nearly coincide,
    // and averaging them would change almost nothing.
    const float lambda = std::sqrt(logScaleStep * logScaleStep + angleStep * angleStep);
    return !(taps == 0 || lambda < 0.0005f);
}

}  // namespace

SpiralBlurRenderer::SpiralBlurRenderer(Host* host, const SpiralBlurInputs& inputs, SpiralBlurParams& params)
    : HostDependent(host), fInputs(inputs), fParams(params) {
    // Without a host the scales already in params stay in force. The inputs are copied, but params
    // is kept by reference and must outlive the renderer.
    if (host) {
        const BaseGenericXYParams scales(*host);
        params.xScaleInverse = scales.fInvScaleX;
        params.yScaleInverse = scales.fInvScaleY;
    }
}

SpiralBlurRenderer::~SpiralBlurRenderer() = default;

void SpiralBlurRenderer::Render(XGWorld& source, XGWorld& destination, int32_t variant, float scaleLimit) {
    // An even count of passes, zero included, leaves the picture in source.
    if (&Cascade(source, destination, variant, scaleLimit) != &destination)
        CopyRowsInBands(GetHost(), source, destination);
}

// Plans all passes before running the first, because each pass must know whether its successor can
// read premultiplied pixels. Afterwards params still holds the values of the last pass run.
XGWorld& SpiralBlurRenderer::Cascade(XGWorld& source, XGWorld& destination, int32_t variant, float scaleLimit) {
    Host* host = GetHost();
    SpiralBlurParams& p = fParams;
    ReadSpiralParams(p, fInputs, destination.GetWidth(), destination.GetHeight(), host && host->GetQuality() == 2,
                     variant, scaleLimit);
    int32_t counts[6];
    PlanBlurPasses(SpiralTapRequest(p), counts);
    const int32_t total = counts[2] + counts[3] + counts[4] + counts[5];
    // Each pass applies an equal root of the strength, so that together they multiply to it:
    // strength 4 over two passes is a gain of 2 each. With no passes the value goes unused.
    const float gain = std::exp(std::log(p.strength) / float(total));
    // The passes' tap counts and steps first: a pass whose successor reads
    // its source premultiplied on the lanes stores its pixels premultiplied
    // already (one pass over the frame less).
    struct Pass {
        int32_t taps;
        float logScaleStep, angleStep;
    };
    Pass planned[64];
    int32_t passes = 0;
    float ls = 0.0f, as = 0.0f;
    bool first = true;
    // Each pass divides the step before it by its own tap count, so its taps fill the gaps left by
    // the earlier ones. A spin of 0.6 over two 3-tap passes has steps 0.2 and 0.067, together nine
    // evenly spaced samples. A changed order would change the steps.
    for (int32_t g : {3, 4, 5, 2})
        for (int32_t k = 0; k < counts[g]; ++k) {
            if (first) {
                ls = std::log(p.baseScale) / float(g);
                as = p.spinAngle / float(g);
                first = false;
            } else {
                const float inv = 1.0f / float(g);
                ls *= inv;
                as *= inv;
            }
            if (passes < 64) planned[passes++] = Pass{g, ls, as};
        }
    XGWorld* from = &source;
    XGWorld* to = &destination;
    bool premultipliedSource = false;
    for (int32_t i = 0; i < passes; ++i) {
        const int32_t g = planned[i].taps;
        ls = planned[i].logScaleStep;
        as = planned[i].angleStep;
        const float m = std::exp(-ls), co = std::cos(as), si = std::sin(as);
        if (p.falloffLength <= 0.0f || p.kind == 0) {
            // Blur starts half the pass's span to one side, so the taps lie evenly around the
            // pixel. With three taps and step as, the turns are -as, 0 and as, the scales exp(ls),
            // 1 and exp(-ls), and the middle tap is the pixel itself.
            const float sigma = std::exp(float(g - 1) * ls * 0.5f);
            const float phi = as * float(g - 1) * -0.5f;
            p.tapYY[0] = std::cos(phi) * sigma;
            p.tapXX[0] = p.tapYY[0];
            p.tapXY[0] = std::sin(phi) * sigma;
            p.tapYX[0] = -p.tapXY[0];
        } else {
            // Smear starts at the pixel itself and the other taps follow to one side.
            p.tapXX[0] = p.tapYY[0] = 1.0f;
            p.tapXY[0] = p.tapYX[0] = 0.0f;
        }
        for (int32_t j = 1; j < g; ++j) {
            // Each matrix is the one before it turned by one step and scaled by exp(-ls), which
            // needs no further sine or cosine.
            p.tapXX[j] = (si * p.tapYX[j - 1] + co * p.tapXX[j - 1]) * m;
            p.tapXY[j] = (si * p.tapYY[j - 1] + co * p.tapXY[j - 1]) * m;
            p.tapYX[j] = (co * p.tapYX[j - 1] - si * p.tapXX[j - 1]) * m;
            p.tapYY[j] = (co * p.tapYY[j - 1] - si * p.tapXY[j - 1]) * m;
        }
        // The worlds are passed swapped, as the next pass will see them. That pass must also blur,
        // since the gain copy takes its source as straight pixels.
        const bool premultiplyOut = i + 1 < passes && ReadsPremultipliedLanes(*to, *from) &&
                                    SpiralPassBlurs(planned[i + 1].taps, planned[i + 1].logScaleStep,
                                                    planned[i + 1].angleStep);
        premultipliedSource = RunPass(*from, *to, g, ls, as, gain, premultipliedSource, premultiplyOut);
        std::swap(from, to);
    }
    return passes % 2 == 0 ? source : destination;
}

bool SpiralBlurRenderer::ReadsPremultipliedLanes(const XGWorld& source, const XGWorld& destination) const {
    return fParams.bilinear && !fParams.jitter && fParams.premultiplied &&
           PremultipliedSourceLanesFit(source, destination);
}

void SpiralBlurRenderer::RunPass(XGWorld& source, XGWorld& destination, int32_t taps, float logScaleStep,
                                 float angleStep, float gain) {
    RunPass(source, destination, taps, logScaleStep, angleStep, gain, false, false);
}

bool SpiralBlurRenderer::RunPass(XGWorld& source, XGWorld& destination, int32_t taps, float logScaleStep,
                                 float angleStep, float gain, bool premultipliedSource, bool premultiplyOut) {
    Host* host = GetHost();
    // Leaves the destination untouched and reports straight pixels.
    if (HostStops(host)) return false;
    SpiralBlurParams& p = fParams;
    p.tapCount = taps;
    p.logScaleStep = logScaleStep;
    p.angleStep = angleStep;
    p.gain = gain;
    if (!SpiralPassBlurs(taps, logScaleStep, angleStep)) {
        // Even without a blur the pass has to write the destination, because Cascade swaps the
        // worlds after it and its share of the gain is still due.
        RunRows(host, source, destination, [&p](const Pixel* in, Pixel* out, int32_t w) { GainCopyRow(in, out, w, p.gain); });
        return false;
    }
    const float lambda = std::sqrt(logScaleStep * logScaleStep + angleStep * angleStep);
    const bool smear = p.falloffLength > 0.0f && p.kind != 0;
    if (smear) {
        const float h = 1.0f / (p.falloffLength + kEpsilon);
        float e[10], sum = 0.0f;
        for (int32_t i = 0; i < taps; ++i) {
            // The weight halves every falloffLength along the spiral. With length 0.6 and step 0.2
            // the taps get 1, 0.79 and 0.63; dividing by their sum makes the weights add up to the
            // gain, so flat areas keep their level apart from it.
            e[i] = std::exp(float(-i) * h * lambda * kLn2);
            sum += e[i];
        }
        for (int32_t i = 0; i < taps; ++i) p.weights[i] = e[i] * gain * (1.0f / (sum + kEpsilon));
    } else {
        for (int32_t i = 0; i < taps; ++i) p.weights[i] = (1.0f / (float(taps) + kEpsilon)) * gain;
    }
    SpiralJitter j;
    if (p.jitter) {
        const float s = lambda / std::sqrt(lambda + 1.0f);
        const float root = std::sqrt(std::exp(logScaleStep));
        // The random length runs from exp(-step / 2) to exp(step / 2), about the gap to the
        // neighbouring taps: a log step of 0.2 gives 0.905 to 1.105. A pass without zoom gets zw =
        // 0 and skips the second draw.
        j.zlo = 1.0f / root;
        j.zw = std::fabs(root - j.zlo);
        if (!smear) {
            // A turn to either side by a little over half a step: a pure spin step of 0.2 gives s
            // = 0.183 and so about 0.11 each way.
            j.base = -0.6f * s;
            j.width = 1.2f * s;
        } else {
            j.base = 0.0f;
            // Smear turns to one side, along the sign of the step. The middle factor narrows the
            // jitter for a short falloff: a length of 0.15 halves it.
            j.width = (angleStep / std::fabs(angleStep + kEpsilon)) * (p.falloffLength / (p.falloffLength + 0.15f)) *
                      s * 1.2f;
        }
    }
    const WorldSampler sampler(source, 0);
    const int32_t width = std::min(source.GetWidth(), destination.GetWidth());
    const int32_t height = std::min(source.GetHeight(), destination.GetHeight());
    const auto run = [&](auto row) {
        RunRows(host, source, destination,
                [&](const Pixel*, Pixel* out, int32_t, int32_t y) { row(p, j, sampler, out, width, height, y); });
    };
#if KIV_HAVE_AVX2_PATH
    if (p.bilinear && !p.jitter && TapLanesFit(sampler, width, height)) {
        const bool wide = kivsimd::ActiveKernelPath() >= kivsimd::KernelPath::kAVX512;
        if (!p.premultiplied) {
            run(wide ? SpiralRowLanesWide<false, false> : SpiralRowLanes<false, false>);
        } else if (width >= 8) {
            // Changes the source in place. Pixels the previous pass stored premultiplied must skip
            // this, or alpha would be multiplied in twice.
            if (!premultipliedSource) PremultiplyForLanes(host, source);
            if (premultiplyOut) {
                run(wide ? SpiralRowLanesWide<true, true, true> : SpiralRowLanes<true, true, true>);
                // Tells Cascade that the next source is premultiplied already.
                return true;
            }
            run(wide ? SpiralRowLanesWide<true, true> : SpiralRowLanes<true, true>);
        } else {
            // Rows under 8 pixels end in SpiralRowFrom, which needs the straight source left alone
            // here.
            run(SpiralRowLanes<true, false>);
        }
        return false;
    }
#else
    (void)premultipliedSource;
    (void)premultiplyOut;
#endif
    // One bit per template argument, so each case matches one instantiation: the spiral variant
    // below high quality is 2 + 1 = 3, a bilinear spin 4 + 2 = 6.
    const int32_t form = (p.bilinear ? 4 : 0) | (p.premultiplied ? 2 : 0) | (p.jitter ? 1 : 0);
    switch (form) {
    case 0: run(SpiralRow<false, false, false>); break;
    case 1: run(SpiralRow<false, false, true>); break;
    case 2: run(SpiralRow<false, true, false>); break;
    case 3: run(SpiralRow<false, true, true>); break;
    case 4: run(SpiralRow<true, false, false>); break;
    case 5: run(SpiralRow<true, false, true>); break;
    case 6: run(SpiralRow<true, true, false>); break;
    default: run(SpiralRow<true, true, true>); break;
    }
    return false;
}

}  // namespace kivblur
KIV_END_DEPTH
