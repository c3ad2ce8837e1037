/*
 * Turns a frame into the light image that a smear can then stretch: dark pixels are cleared, and
 * the others keep their premultiplied colour while their alpha fades with distance.
 * ReadLightSmearSetupParams converts the key frame's values to square units, and
 * LightSmearSetupRenderer::Render runs a pass over the rows with them. With the halo on, the
 * source is first softened into the output, which the pass then reads and writes in place, so a
 * pixel's result may depend on that pixel alone. The plain and AVX2 rows repeat the same
 * arithmetic, so a change to one belongs in both.
 */
#include "effects/light/LightSmearSetup.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blur/Convolution.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/light/LightEffectSupport.h"
#include "platform/KernelPath.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH
namespace kivlight {

namespace {

constexpr float kW = float(kWhite);

// Adding a half before the truncating cast rounds to nearest. Both limits are tested on the float,
// so a value too large for int32_t does not reach the cast. At 8 bits 99.6 becomes 100, 300
// becomes 255 and -3 becomes 0.
Channel Rounded(float v) {
    const float r = v + 0.5f;
    return r >= kW ? Channel(kWhite) : (r <= 0.0f ? Channel(0) : Channel(int32_t(r)));
}

// A premultiplied colour on the scale of "Threshold" (8-bit levels): at 16
// bits narrowed as the 8-bit frame would hold it, so that a host's white
// that arrives a 16-bit level short of full still counts as full.
float Level8(int32_t c) {
    if constexpr (kIs16Bit) return float(ToChannel8(Channel(c)));
    else return float(c);
}

// The light of one pixel at column x; dy is the row's distance from the
// light, span twice the extent.
template <bool Halo>
inline Pixel LightOf(const Pixel& p, int32_t x, float dy, const LightSmearSetupParams& s, double span) {
    // Luminance is taken from the premultiplied channels, so a faint pixel counts as dark however
    // bright its straight colour is: at 8 bits, white at alpha 64 has a luminance of about 64 and
    // fails a threshold of 100.
    const int32_t pr = pixel_detail::MulWhiteRounded(p.r, p.a);
    const int32_t pg = pixel_detail::MulWhiteRounded(p.g, p.a);
    const int32_t pb = pixel_detail::MulWhiteRounded(p.b, p.a);
    const float l = 0.299f * Level8(pr) + 0.587f * Level8(pg) + 0.114f * Level8(pb);
    float r = float(pr), g = float(pg), b = float(pb);
    float v = float(p.a);
    if constexpr (Halo) {
        float m = float(p.a) * (1.0f / kW);
        // An opacity of 0.25 gives 0.5, 0.5 gives 1, 0.75 gives 0.75 and 1 gives 0, so fully
        // opaque areas give no light and soft edges give the most.
        m = m >= 0.5f ? 1.0f - (m - 0.5f) * (m - 0.5f) * 4.0f : 2.0f * m;
        // At half opacity the factor is 2, which undoes the premultiplication. At 0.75 it is 1.5
        // and lifts the channel to 1.125 times its straight value, hence the cap at white.
        r = std::min(r * 2.0f * m, kW);
        g = std::min(g * 2.0f * m, kW);
        b = std::min(b * 2.0f * m, kW);
        v = m * kW;
    }
    // The test uses the luminance from before the halo gain, and a threshold of 0 lets every pixel
    // through.
    if (l < s.threshold) return Pixel{};
    const float dx = float(x) * s.sx - s.centreX;
    const float d = float(double(std::sqrt(dx * dx + dy * dy)) / span);
    // Only the alpha fades; the colour channels are written at full strength. With a span of 200,
    // a pixel 50 units away has d = 0.25 and keeps three quarters of its alpha, and beyond 200 the
    // alpha is 0.
    v = d > 1.0f ? 0.0f : v * (1.0f - d);
    return Pixel{Rounded(b), Rounded(g), Rounded(r), Rounded(v)};
}

// Starting at x0 lets the AVX2 row hand over its leftover pixels. The two rows may be the same
// memory, because each pixel is read before its own result is written.
template <bool Halo>
void LightRowPlain(const Pixel* in, Pixel* out, int32_t x0, int32_t width, float dy, const LightSmearSetupParams& s,
                   double span) {
    for (int32_t x = x0; x < width; ++x) out[x] = LightOf<Halo>(in[x], x, dy, s, span);
}

#if KIV_HAVE_AVX2_PATH
// Rounded() of eight lanes.
KIV_TARGET_AVX2 inline __m256i RoundedLanes(__m256 v) {
    const __m256 r = _mm256_add_ps(v, _mm256_set1_ps(0.5f));
    // Lanes outside the int32 range convert to a meaningless integer here, but the two masks below
    // replace them with white or zero, as Rounded does.
    __m256i c = _mm256_cvttps_epi32(r);
    const __m256 full = _mm256_cmp_ps(r, _mm256_set1_ps(kW), _CMP_GE_OQ);
    c = _mm256_blendv_epi8(c, _mm256_set1_epi32(kWhite), _mm256_castps_si256(full));
    return _mm256_andnot_si256(_mm256_castps_si256(_mm256_cmp_ps(r, _mm256_setzero_ps(), _CMP_LE_OQ)), c);
}

// The premultiplied channel c x a / white, rounded, of eight lanes (the
// unsigned 32-bit product is exact for any two channels).
KIV_TARGET_AVX2 inline __m256i MulWhiteLanes(__m256i c, __m256i a) {
    const __m256i t = _mm256_mullo_epi32(c, a);
    if constexpr (kIs16Bit) {
        return _mm256_srli_epi32(_mm256_add_epi32(t, _mm256_set1_epi32(0x4000)), 15);
    } else {
        // This divides by 255 with rounding and without a division: 200 x 128 = 25600 gives u =
        // 25728, then (100 + 25728) >> 8 = 100.
        const __m256i u = _mm256_add_epi32(t, _mm256_set1_epi32(128));
        return _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(u, 8), u), 8);
    }
}

// Level8() of eight lanes, as floats.
KIV_TARGET_AVX2 inline __m256 Level8Lanes(__m256i c) {
    if constexpr (kIs16Bit) {
        const __m256i w = _mm256_and_si256(c, _mm256_set1_epi32(0xFFFF));
        // A full 32768 shifted by 7 would give 256, so it is replaced by 255; 32767 already gives
        // 255 by the shift alone.
        const __m256i full = _mm256_cmpgt_epi32(w, _mm256_set1_epi32(0x7FFF));
        return _mm256_cvtepi32_ps(_mm256_blendv_epi8(_mm256_srli_epi32(w, 7), _mm256_set1_epi32(255), full));
    } else {
        return _mm256_cvtepi32_ps(c);
    }
}

// LightOf() eight pixels a step: the same single-precision operations in
// the same order, the distance divided in double precision as well.
template <bool Halo>
KIV_TARGET_AVX2 void LightRowAVX2(const Pixel* in, Pixel* out, int32_t width, float dy, const LightSmearSetupParams& s,
                                  double span) {
    alignas(32) int32_t lanes[4][8];
    const __m256 kWhiteF = _mm256_set1_ps(kW), half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
    const __m256 dy2 = _mm256_set1_ps(dy * dy);
    const __m256d spanD = _mm256_set1_pd(span);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        // Channels are widened to 32-bit lanes one pixel at a time, which serves both depths. All
        // eight pixels are read before any is stored, as working in place requires.
        for (int32_t i = 0; i < 8; ++i) {
            lanes[0][i] = in[x + i].b;
            lanes[1][i] = in[x + i].g;
            lanes[2][i] = in[x + i].r;
            lanes[3][i] = in[x + i].a;
        }
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[3]));
        const __m256i pb = MulWhiteLanes(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[0])), a);
        const __m256i pg = MulWhiteLanes(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[1])), a);
        const __m256i pr = MulWhiteLanes(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[2])), a);
        const __m256 l = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.299f), Level8Lanes(pr)),
                                                     _mm256_mul_ps(_mm256_set1_ps(0.587f), Level8Lanes(pg))),
                                       _mm256_mul_ps(_mm256_set1_ps(0.114f), Level8Lanes(pb)));
        __m256 r = _mm256_cvtepi32_ps(pr), g = _mm256_cvtepi32_ps(pg), b = _mm256_cvtepi32_ps(pb);
        __m256 v = _mm256_cvtepi32_ps(a);
        if constexpr (Halo) {
            const __m256 m0 = _mm256_mul_ps(v, _mm256_set1_ps(1.0f / kW));
            const __m256 e = _mm256_sub_ps(m0, half);
            const __m256 high = _mm256_sub_ps(one, _mm256_mul_ps(_mm256_mul_ps(e, e), _mm256_set1_ps(4.0f)));
            const __m256 low = _mm256_mul_ps(_mm256_set1_ps(2.0f), m0);
            const __m256 m = _mm256_blendv_ps(low, high, _mm256_cmp_ps(m0, half, _CMP_GE_OQ));
            const __m256 two = _mm256_set1_ps(2.0f);
            r = _mm256_min_ps(_mm256_mul_ps(_mm256_mul_ps(r, two), m), kWhiteF);
            g = _mm256_min_ps(_mm256_mul_ps(_mm256_mul_ps(g, two), m), kWhiteF);
            b = _mm256_min_ps(_mm256_mul_ps(_mm256_mul_ps(b, two), m), kWhiteF);
            v = _mm256_mul_ps(m, kWhiteF);
        }
        const __m256 xs = _mm256_add_ps(_mm256_set1_ps(float(x)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 dx = _mm256_sub_ps(_mm256_mul_ps(xs, _mm256_set1_ps(s.sx)), _mm256_set1_ps(s.centreX));
        const __m256 root = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), dy2));
        // Each half of the eight distances is widened to four doubles, divided and narrowed again,
        // to round as the plain row does.
        const __m128 dLow = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(root)), spanD));
        const __m128 dHigh = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(root, 1)), spanD));
        const __m256 d = _mm256_set_m128(dHigh, dLow);
        v = _mm256_andnot_ps(_mm256_cmp_ps(d, one, _CMP_GT_OQ), _mm256_mul_ps(v, _mm256_sub_ps(one, d)));
        // Pixels below the threshold are clear.
        const __m256i dark = _mm256_castps_si256(_mm256_cmp_ps(l, _mm256_set1_ps(s.threshold), _CMP_LT_OQ));
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), _mm256_andnot_si256(dark, RoundedLanes(b)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), _mm256_andnot_si256(dark, RoundedLanes(g)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), _mm256_andnot_si256(dark, RoundedLanes(r)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[3]), _mm256_andnot_si256(dark, RoundedLanes(v)));
        for (int32_t i = 0; i < 8; ++i)
            out[x + i] = Pixel{Channel(lanes[0][i]), Channel(lanes[1][i]), Channel(lanes[2][i]), Channel(lanes[3][i])};
    }
    // The pixels that do not fill a step of eight go through the plain row: a width of 20 takes
    // two steps for 0 to 15 and leaves 16 to 19.
    LightRowPlain<Halo>(in, out, x, width, dy, s, span);
}
#endif

// Keeps references to both worlds and to the parameters, so these must outlive the processing.
class LightSmearSetupPass final : public BaseGenericXYPass {
public:
    LightSmearSetupPass(Host* host, const XGWorld& source, XGWorld& output, const LightSmearSetupParams& p)
        : BaseGenericXYPass(host, nullptr, &output), fSource(source), fOutput(output), fP(p) {}

    // Takes only the top and bottom of the rectangle and always writes the full common width, so
    // it relies on being given row bands; bands split by column would write the same pixels twice.
    void RenderRect(const Rect& rect, int32_t) override {
        using RowFn = void (*)(const Pixel*, Pixel*, int32_t, int32_t, float, const LightSmearSetupParams&, double);
        RowFn row = fP.halo ? &LightRowPlain<true> : &LightRowPlain<false>;
#if KIV_HAVE_AVX2_PATH
        if (kivsimd::UsesAVX2(kivsimd::ActiveKernelPath()))
            row = fP.halo ? &WideRow<true> : &WideRow<false>;
#endif
        const int32_t width = std::min(fSource.GetWidth(), fOutput.GetWidth());
        const int32_t height = std::min(fSource.GetHeight(), fOutput.GetHeight());
        // The small term keeps the divisor above zero when the extent is at its minimum, so a
        // pixel exactly on the light still gets d = 0.
        const double span = fP.extent * 2.0 + 1.1920928955078125e-07;
        for (int32_t y = std::max<int32_t>(rect.top, 0); y < std::min<int32_t>(rect.bottom, height); ++y)
            row(fSource.GetRow(y).row, fOutput.GetRow(y).row, 0, width, float(y) * fP.sy - fP.centreY, fP, span);
    }

private:
#if KIV_HAVE_AVX2_PATH
    template <bool Halo>
    static void WideRow(const Pixel* in, Pixel* out, int32_t, int32_t width, float dy, const LightSmearSetupParams& s,
                        double span) {
        LightRowAVX2<Halo>(in, out, width, dy, s, span);
    }
#endif

    const XGWorld& fSource;
    XGWorld& fOutput;
    const LightSmearSetupParams& fP;
};

}  // namespace

// For 1920 x 1080 at a field scale of 1, a focus of 50 gives 540 and 25 gives 1620. A focus of 100
// gives 0, which is raised to 1e-10.
double LightExtent(double focus, int32_t width, int32_t height, float fieldScale) {
    if (focus == 0.0) return 1e9;
    const double e = (100.0 / focus - 1.0) * 0.5 * double(std::min(float(height) / fieldScale, float(width)));
    // Written as a negated comparison so that a NaN also ends up at the upper limit.
    if (!(e <= 1e9)) return 1e9;
    return e < 1e-10 ? 1e-10 : e;
}

LightSmearSetupParams ReadLightSmearSetupParams(KeyFrame& k, int32_t width, int32_t height,
                                                const BaseGenericXYParams& scales) {
    LightSmearSetupParams p;
    p.sx = scales.fInvScaleX;
    p.sy = scales.fInvScaleY;
    // The two factors cancel to almost exactly 1, so a value of 128 is compared as 8-bit level
    // 128.
    p.threshold = k.GetFloat(kThresholdId) * 0.003921569f * 255.0f;
    p.halo = k.GetInt(kHaloAlphaId) != 0;
    p.centreX = float(width) * p.sx * k.GetFloat(kLightPositionId);
    p.centreY = float(height) * p.sy * k.GetFloat(kLightPositionId + 1);
    // The weight shrinks with the downsampling factor: 0.15625 at 1 and 0.078125 at 0.5.
    p.haloWeight = p.halo ? scales.fDownsampleX * 0.15625f : 0.0f;
    const float fs = scales.fFieldScale;
    // The extent is scaled by the diagonal of one pixel in square units. With all scales at 1 that
    // is about 1.414, so 540 becomes about 764 and the fade ends near 1527.
    p.extent = LightExtent(double(k.GetFloat(kLightFocusId)), width, height, fs) *
               double(std::sqrt(p.sy * p.sy * fs * fs + p.sx * p.sx));
    return p;
}

LightSmearSetupRenderer::LightSmearSetupRenderer(Host* host, const LightSmearSetupParams& params, int32_t bands)
    : HostDependent(host), fParams(params), fBands(bands) {}

LightSmearSetupRenderer::~LightSmearSetupRenderer() = default;

// Returns without writing output when either world has no pixels, and a stop after the softening
// leaves the softened copy there.
void LightSmearSetupRenderer::Render(const XGWorld& source, XGWorld& output) {
    if (!source.HasPixels() || !output.HasPixels()) return;
    Host* host = GetHost();
    const XGWorld* from = &source;
    if (fParams.halo) {
        // The alpha edges softened by a five-point kernel, each channel on
        // its own; the pass then works on that copy in place.
        FivePointParams k;
        k.channels = kConvolveRGBA;
        k.alphaWeighted = 0;
        k.weightUp = k.weightLeft = k.weightRight = k.weightDown = fParams.haloWeight;
        // The five weights add up to 1, so flat areas keep their value: four times 0.15625 leaves
        // 0.375 for the centre.
        k.weightCentre = 1.0f - 4.0f * fParams.haloWeight;
        ApplyFivePointConvolution(host, source, output, k);
        from = &output;
    }
    if (Stops(host)) return;
    LightSmearSetupPass pass(host, *from, output, fParams);
    GenericXYProcess process(host, nullptr, &output, false, BandsOrEveryThread(fBands));
    process.Process(&pass, kXYRowRects);
}

}  // namespace kivlight
KIV_END_DEPTH
