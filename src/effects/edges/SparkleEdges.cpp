/*
 * Scatters small four-pointed stars along the edges of a layer's alpha and composites them with
 * the layer, or shows the edge map itself. Parameters are read from the key frame into frame
 * pixels, the renderer lays a grid of sites over the frame and blurs the alpha, and one pass class
 * does the row work in steps chosen by a bit mask. A star frame places its sites, measures how far
 * each grid row's stars reach, then prepares and draws the rows; each stage reads what the one
 * before left in the renderer's map, records and peaks. Random draws are keyed by seed, site and
 * draw number, so the bands agree on each star whatever their order. The filter class on top
 * supplies the controls, their enabling, the overlay handles and the final mix.
 */
#include "effects/edges/SparkleEdges.h"

#include <algorithm>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <cmath>
#include <limits>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Utilities/KIVRandom.h"
#include "XPlatform/Classes/HLSColor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/color/ColorTables.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "shell/registry/EffectCatalogue.h"

// Pixel, Channel and kWhite depend on the depth this is built for, so the code inside has to hold
// for pixels of 4 bytes and of 8 bytes alike; KIV_DEPTH selects the parts that fit one depth only.
KIV_BEGIN_DEPTH
namespace SparkleEdgesFilterNS {

namespace {

using kivedges::AskedToStop;
using kivedges::Checkbox;
using kivedges::Colour;
using kivedges::Slider;

// The order of the popup entries matters: Read takes the number of the chosen entry straight into
// compositeOption and borderOption, so reordering the names changes what a stored setting means.
const kivparams::ParamDecl kOwnParams[] = {
    Slider(kDensityId, "Sparkle Density", {0, 200}, {0, 200}, 50.0f),
    Slider(kHSizeId, "Sparkle H. Size", {0, 200}, {0, 200}, 20.0f),
    Checkbox(kLinkSizeId, "Link Vertical", true),
    Slider(kVSizeId, "Sparkle V. Size", {0, 200}, {0, 200}, 20.0f),
    Slider(kEdgeOffsetId, "Edge Offset", {-1, 1}, {-1, 1}, 0.0f, 3),
    Slider(kSensitivityId, "Edge Sensitivity", {0, 1000}, {0, 300}, 45.0f, 2),
    Checkbox(kShowMapId, "Show Sparkle Map", false),
    Slider(kHRangeId, "H. Edge Range", {0, 1000}, {0, 200}, 40.0f),
    Checkbox(kLinkRangeId, "Link Vertical", true),
    Slider(kVRangeId, "V. Edge Range", {0, 1000}, {0, 200}, 40.0f),
    Slider(kStrengthId, "Sparkle Strength", {0, 1000}, {0, 400}, 100.0f),
    Colour(kColorAId, "Sparkle Color A", 255, 255, 255),
    Colour(kColorBId, "Sparkle Color B", 255, 255, 255),
    Slider(kRandomnessId, "Color Randomness", {0, 1000}, {0, 500}, 0.0f),
    Slider(kOrbitSpeedId, "Orbit Speed", {0, 1000}, {0, 300}, 10.0f),
    Slider(kOrbitSizeId, "Orbit Size", {0, 1000}, {0, 300}, 10.0f),
    Slider(kViewableId, "Viewable Sparkles", {0, 100}, {0, 100}, 50.0f),
    Slider(kFlashFrequencyId, "Flash Frequency", {0, 30}, {0, 30}, 1.0f),
    Checkbox(kFadeFlashId, "Fade Flash", true),
    kivparams::Popup(kCompositeId, "Composite Options",
                     "Matte Sparkles on Top|Matte Sparkles Behind|Key Sparkles|Key Inverse Sparkles", 0),
    kivparams::Popup(kBorderOptionsId, "Layer Border Options", "Repeat|Mirror|Transparent|Opaque", 0),
    Slider(kSourceOpacityId, "Source Opacity", {0, 100}, {0, 100}, 100.0f),
    Slider(kivedges::kRandomSeedId, "Random Seed", {0, 32000}, {0, 32000}, 0.0f),
};
// "Mix with Original" stands before "Apply PixelChooser"; the effect mixes
// by itself (MixWithOriginal), so the table names no mix row.
const kivparams::ParamDecl kMixAndChooserApply[] = {
    Slider(kMixWithOriginalId, "Mix with Original", {0, 100}, {0, 100}, 0.0f),
    kivparams::Popup(kivedges::kApplyChooserId, "Apply PixelChooser", "Post Mask|Scale Strength", 0),
};

// The table is built on the first call and kept for the life of the program, so the returned
// reference stays valid and later calls cost nothing.
const EffectParamTable& Table() {
    static const EffectParamTable kTable =
        kivedges::EdgeTableBuilder(CatalogueRowOf(kSparkleEdgesFilterId).effectName, false)
            .Add(kOwnParams)
            .Add(kMixAndChooserApply)
            .Tracker()
            .Chooser(false)
            .Build();
    return kTable;
}

// The list is handed out as a bare pointer without a length, so the closing -1 has to stay last.
constexpr int32_t kCompactIds[] = {0x920067, 0x920068, 0x920069, 0x92006A, 0x92006B, 0x92006C, 0x92006D,
                                   0x92006E, 0x92006F, 0x920070, 0x920071, 0x920072, 0x920073, 0x920074,
                                   0x920075, 0x920076, 0x920077, 0x920078, kCompositeId, kBorderOptionsId,
                                   kivedges::kRandomSeedId, kMixWithOriginalId, kivedges::kApplyChooserId, -1};

// The picture changes with time even when no control is animated, because the orbit and the flash
// both read the frame's time; hence the time-varying flag. The chooser's map is kept because
// Render fetches it for "Scale Strength" before the stars are placed.
KIVEdgeFilter::Traits SparkleTraits() {
    KIVEdgeFilter::Traits t;
    t.outFlags = kivedges::kOutFlagTimeVarying;
    t.keepChooserMap = true;
    return t;
}

// Steps of the sparkle passes: a pass runs the steps it is given on each of
// its bands, in this order.
enum : int32_t { kStepEdgeMap = 1, kStepShowMap = 2, kStepPlace = 4, kStepPrepare = 8, kStepDraw = 16 };

// Brings an 8-bit colour component to the depth in use, as a float, so that it can be mixed
// directly with the channels of a Pixel.
inline float Channel8(uint8_t c) { return float(FromChannel8(c)); }

// Hue (turns), lightness (0..1) and saturation of a colour; a grey takes
// the other colour's hue.
struct Hls {
    float h, l, s;
};
void HlsOfPair(const Pixel32& a, const Pixel32& b, Hls& ha, Hls& hb) {
    HLSColor ca, cb;
    RGBToHLS(ca, a);
    RGBToHLS(cb, b);
    ha = {ca.hue / 360.0f, ca.lightness / 255.0f, ca.saturation};
    hb = {cb.hue / 360.0f, cb.lightness / 255.0f, cb.saturation};
    // A grey has no meaningful hue, and blending with its stored one would pull the mix through
    // unrelated colours. When both are grey the first branch alone runs and the two hues end up
    // equal.
    if (ha.s < 0.0001f) ha.h = hb.h;
    else if (hb.s < 0.0001f) hb.h = ha.h;
}

inline float WrapTurn(float h) {
    while (h < 0.0f) h += 1.0f;
    while (h >= 1.0f) h -= 1.0f;
    return h;
}

Pixel32 FromHls(float hue, float saturation, float lightness) {
    HLSColor c;
    c.hue = hue * 360.0f;
    c.saturation = saturation;
    c.lightness = lightness * 255.0f;
    c.alpha = 255;
    Pixel32 out;
    c.ToRGB(out);
    return out;
}

// The colour the map view shows: the two colours mixed half and half in HLS.
Pixel32 MapColour(const SparkleEdgesParams& p) {
    Hls a, b;
    HlsOfPair(p.colourA, p.colourB, a, b);
    // Takes the short way round the hue circle. With hues 0.9 and 0.1 the second becomes 1.1, the
    // mean is 1.0 and wraps to 0; without the shift the mean would be 0.5, the opposite side. At a
    // distance of exactly half a turn both may be shifted, which leaves the wrapped mean as it
    // was.
    if (a.h - b.h >= 0.5f) b.h += 1.0f;
    if (b.h - a.h >= 0.5f) a.h += 1.0f;
    // How much colour a lightness can carry: 1 at lightness 0.5, falling to 0 at black and white.
    // Saturations are averaged with these weights, so a white or black partner does not wash out
    // the other colour. For two whites both weights are 0, and the small constant in the divisor
    // below keeps the result at 0 instead of 0/0.
    const float ea = 1.0f - std::fabs(2.0f * a.l - 1.0f), eb = 1.0f - std::fabs(2.0f * b.l - 1.0f);
    const float hue = WrapTurn((a.h + b.h) * 0.5f);
    const float saturation = (a.s * ea + b.s * eb) * 0.5f / ((ea + eb) * 0.5f + 0.00001f);
    return FromHls(hue, saturation, (a.l + b.l) * 0.5f);
}

inline Channel RoundedChannel(float v) { return ClampChannel(int32_t(v + 0.5f)); }

}  // namespace

namespace {

// Lays down the picture the stars are drawn on: colours are copied and alpha is scaled by the
// source opacity. With clear set the alpha becomes 0 but the colours stay, because the inverse key
// option later brings back alpha alone and needs them in place.
void SourceRow(const Pixel* in, Pixel* out, int32_t count, float opacity, bool clear) {
    for (int32_t x = 0; x < count; ++x) {
        const Pixel p = in[x];
        out[x] = p;
        out[x].a = clear ? Channel(0) : ClampChannel(int32_t(float(p.a) * opacity + 0.5f));
    }
}

#if KIV_HAVE_AVX2_PATH
// The alpha of each lane's product, int32_t(a x opacity + 0.5) limited to
// 0 .. white: the scalar conversion truncates (and gives INT_MIN out of
// range) as the vector one does, and neither contracts the product.
KIV_TARGET_AVX2 inline __m128i SourceAlphaLanes(__m128 a, __m128 opacity) {
    // The lower limit also turns the INT_MIN of an out-of-range conversion into 0, so both limits
    // have to stay even though an ordinary opacity never exceeds 1.
    const __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(a, opacity), _mm_set1_ps(0.5f)));
    return _mm_min_epi32(_mm_max_epi32(v, _mm_setzero_si128()), _mm_set1_epi32(kWhite));
}

// Eight pixels a step at 8 bits, four at 16 (alpha is the top byte of a
// pixel's word, or the top 16 bits of its 64).
KIV_TARGET_AVX2 void SourceRowAVX2(const Pixel* in, Pixel* out, int32_t count, float opacity, bool clear) {
    const __m128 scale = _mm_set1_ps(opacity);
    constexpr int32_t kStep = 32 / int32_t(sizeof(Pixel));
    int32_t x = 0;
    for (; x + kStep <= count; x += kStep) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        __m256i o;
        if constexpr (sizeof(Pixel) == 4) {
            const __m256i colours = _mm256_and_si256(p, _mm256_set1_epi32(0x00FFFFFF));
            if (clear) {
                o = colours;
            } else {
                const __m256 a = _mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24));
                const __m128i lo = SourceAlphaLanes(_mm256_castps256_ps128(a), scale);
                const __m128i hi = SourceAlphaLanes(_mm256_extractf128_ps(a, 1), scale);
                o = _mm256_or_si256(colours, _mm256_slli_epi32(_mm256_set_m128i(hi, lo), 24));
            }
        } else {
            const __m256i colours = _mm256_and_si256(p, _mm256_set1_epi64x(0x0000FFFFFFFFFFFFll));
            if (clear) {
                o = colours;
            } else {
                const __m256i a64 = _mm256_srli_epi64(p, 48);
                // The four alphas sit in the low halves of 64-bit lanes; the permute gathers
                // 32-bit lanes 0, 2, 4 and 6 into the lower 128 bits, where the four-lane
                // conversion to float can take them. The upper half merely repeats them and is
                // dropped.
                const __m128i a32 = _mm256_castsi256_si128(
                    _mm256_permutevar8x32_epi32(a64, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
                const __m128i k = SourceAlphaLanes(_mm_cvtepi32_ps(a32), scale);
                o = _mm256_or_si256(colours, _mm256_slli_epi64(_mm256_cvtepu32_epi64(k), 48));
            }
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), o);
    }
    // Clears the upper register halves before ordinary code runs, which avoids the cost of mixing
    // AVX and SSE state. The scalar row then finishes the pixels that do not fill a whole step: 10
    // pixels of 4 bytes leave 2.
    _mm256_zeroupper();
    SourceRow(in + x, out + x, count - x, opacity, clear);
}
#endif

}  // namespace

// Picks the row function for a kernel path. The vector version needs both a path that uses AVX2
// and a machine that offers it; any other case gets the scalar one, so the result is never null
// and callers need no check.
SourceRowFunction FindSourceRow(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) return &SourceRowAVX2;
#endif
    (void)path;
    return &SourceRow;
}

namespace {

// The reference version of the star row. Pixels whose value is 0 are left untouched, so a row may
// be composited over earlier stars without disturbing what lies between the lit pixels.
void StarRow(Pixel* out, const Pixel* in, const float* e, int32_t count, const StarInk& ink) {
    for (int32_t x = 0; x < count; ++x)
        if (e[x] > 0.0f) CompositeStar(out[x], in[x], e[x], ink);
}

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
// A colour channel of eight pixels, RoundedChannel((c x wc + ws x ink) / k).
KIV_TARGET_AVX2 inline __m256i StarChannelLanes(__m256i d, int shift, __m256 wc, __m256 ws, float ink, __m256 k) {
    // The shift selects the byte: 0 for blue, 8 for green, 16 for red. The mask then removes the
    // channels above it, which would otherwise enter the float conversion.
    const __m256 c = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(d, shift), _mm256_set1_epi32(0xFF)));
    const __m256 v = _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(c, wc), _mm256_mul_ps(ws, _mm256_set1_ps(ink))), k);
    const __m256i i = _mm256_cvttps_epi32(_mm256_add_ps(v, _mm256_set1_ps(0.5f)));
    return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// Eight pixels d with their values v composited; lanes not lit keep d.
KIV_TARGET_AVX2 inline __m256i StarLanes(__m256i d, __m256 v, __m256 lit, bool behind, const StarInk& ink) {
    const __m256 one = _mm256_set1_ps(1.0f), white = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const __m256 da = _mm256_cvtepi32_ps(_mm256_srli_epi32(d, 24));
    __m256 wc, ws, sum;
    if (behind) {
        wc = da;
        ws = _mm256_mul_ps(_mm256_sub_ps(white, da), v);
        // Algebraically this equals ws + da, but it repeats the scalar code's order of operations.
        // Floats round differently in another order, and the alpha could then differ by one from
        // the scalar row.
        sum = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(one, _mm256_div_ps(da, white)), v), white),
                            da);
    } else {
        wc = _mm256_mul_ps(da, _mm256_sub_ps(one, v));
        ws = _mm256_mul_ps(v, white);
        sum = _mm256_add_ps(wc, ws);
    }
    // The total alpha is cut to a whole number before it becomes the divisor, as in CompositeStar.
    // Lanes where it is 0 divide by zero in the channel work; their contents do not matter, since
    // the mask further down clears those pixels.
    const __m256i k = _mm256_cvttps_epi32(_mm256_add_ps(sum, half));
    const __m256 kf = _mm256_cvtepi32_ps(k);
    const __m256i b = StarChannelLanes(d, 0, wc, ws, ink.b, kf);
    const __m256i g = StarChannelLanes(d, 8, wc, ws, ink.g, kf);
    const __m256i r = StarChannelLanes(d, 16, wc, ws, ink.r, kf);
    const __m256i a = _mm256_min_epi32(k, _mm256_set1_epi32(255));  // k > 0 where kept
    __m256i o = _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                                _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(a, 24)));
    // k <= 0: a clear pixel.
    o = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(1), k), o);
    return _mm256_blendv_epi8(d, o, _mm256_castps_si256(lit));
}

// Eight pixels a step for the two options that composite the colour
// (CompositeStar's single-precision operations in its order, no
// contraction; the scalar conversion truncates, and gives INT_MIN out of
// range, as the vector one does); the key options go pixel by pixel.
KIV_TARGET_AVX2 void StarRowAVX2(Pixel* out, const Pixel* in, const float* e, int32_t count, const StarInk& ink) {
    if (ink.option != kSparklesOnTop && ink.option != kSparklesBehind) {
        StarRow(out, in, e, count, ink);
        return;
    }
    const bool behind = ink.option == kSparklesBehind;
    const __m256 zero = _mm256_setzero_ps();
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256 v = _mm256_loadu_ps(e + x);
        const __m256 lit = _mm256_cmp_ps(v, zero, _CMP_GT_OQ);
        // A group without a lit pixel is skipped before the output is touched, which saves the
        // load, the blend and the store in the dark parts of a star's row.
        if (_mm256_movemask_ps(lit) == 0) continue;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), StarLanes(d, v, lit, behind, ink));
    }
    // The last pixels through masked loads and stores: lanes past the row
    // are neither read nor written.
    if (x < count) {
        // Sets the lanes that still belong to the row: with 3 pixels left, 3 is greater than lane
        // numbers 0, 1 and 2 only, so just those three take part in the masked load and store.
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 v = _mm256_maskload_ps(e + x, inside);
        const __m256 lit = _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GT_OQ), _mm256_castsi256_ps(inside));
        if (_mm256_movemask_ps(lit) != 0) {
            int* at = reinterpret_cast<int*>(out + x);
            _mm256_maskstore_epi32(at, inside, StarLanes(_mm256_maskload_epi32(at, inside), v, lit, behind, ink));
        }
    }
    _mm256_zeroupper();
}
#endif

}  // namespace

// Composites one star pixel of strength e, 0 to 1, onto d, which holds the prepared source plus
// earlier stars. Colours are not premultiplied: each side is weighted by its share of the alpha
// and the sum is divided by the total. The untouched input pixel is needed only by the inverse
// key, whose d starts with alpha 0.
void CompositeStar(Pixel& d, const Pixel& input, float e, const StarInk& ink) {
    const float white = float(kWhite);
    const float da = float(d.a);
    const float sb = ink.b, sg = ink.g, sr = ink.r;
    switch (ink.option) {
    case kSparklesOnTop: {
        // A half-strength white star on opaque black at 8 bits gives k = 127.5 + 127.5 + 0.5, cut
        // to 255, and each colour (0 x 127.5 + 127.5 x 255) / 255 = 127.5, rounded to 128. A total
        // of 0 has no colour to divide out, so the pixel is cleared.
        const int32_t k = int32_t(da * (1.0f - e) + e * white + 0.5f);
        if (k <= 0) {
            d = Pixel{0, 0, 0, 0};
            return;
        }
        const float wd = da * (1.0f - e), ws = e * white, kf = float(k);
        d.b = RoundedChannel((float(d.b) * wd + ws * sb) / kf);
        d.g = RoundedChannel((float(d.g) * wd + ws * sg) / kf);
        d.r = RoundedChannel((float(d.r) * wd + ws * sr) / kf);
        d.a = ClampChannel(k);
        return;
    }
    case kSparklesBehind: {
        // The star only fills the alpha the pixel leaves open. On an opaque pixel its weight is 0,
        // k is white and the colours come out unchanged; on a clear pixel the star's colour stands
        // alone with alpha e x white.
        const int32_t k = int32_t((1.0f - da / white) * e * white + da + 0.5f);
        if (k <= 0) {
            d = Pixel{0, 0, 0, 0};
            return;
        }
        const float ws = (white - da) * e, kf = float(k);
        d.b = RoundedChannel((float(d.b) * da + ws * sb) / kf);
        d.g = RoundedChannel((float(d.g) * da + ws * sg) / kf);
        d.r = RoundedChannel((float(d.r) * da + ws * sr) / kf);
        d.a = ClampChannel(k);
        return;
    }
    // The star cuts a hole: alpha shrinks by the star's strength and the colours stay. The source
    // opacity is not applied here because SourceRow has already put it into d.
    case kKeySparkles: d.a = ClampChannel(int32_t((1.0f - e) * da + 0.5f)); return;
    default:
        // The inverse key builds alpha up from the 0 that SourceRow left: the input's alpha comes
        // back in proportion to e. The source opacity enters here since clearing bypassed it in
        // SourceRow. The colours already are the source's.
        if (e >= 0.0001f) d.a = ClampChannel(int32_t((float(input.a) * e + da) * ink.sourceOpacity + 0.5f));
        return;
    }
}

// The vector star row exists for 8-bit pixels alone; at the other depth, or without AVX2, the
// scalar row is returned, so the caller always gets a function it can call.
StarRowFunction FindStarRow(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
    if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) return &StarRowAVX2;
#endif
    (void)path;
    return &StarRow;
}

// The orbit's places: each site sits at one of them, moving with time.
constexpr int32_t kOrbitPlaces = 20;

// Depends on the parameters and the time only, so SiteColumns and PlaceSparkles, which each call
// it, get identical offsets. Sine and cosine stay within 1, hence no offset exceeds orbitSize
// divided by the inverse scale: an orbit of 10 with an inverse scale of 2 moves a site by at most
// 5 frame pixels. At time 0 the first place has no offset.
void OrbitOffsets(const SparkleEdgesParams& p, float* ox, float* oy) {
    const float px = p.fInvScaleX, py = p.fInvScaleY;
    for (int32_t j = 0; j < kOrbitPlaces; ++j) {
        const float theta = float(j) * 3.1415927f * 0.29f + p.time * p.orbitSpeed;
        const float s = std::sin(theta);
        ox[j] = p.orbitSize / px * std::cos(1.6f * theta) * s;
        oy[j] = p.orbitSize / py * std::sin(1.6f * theta) * s;
    }
}

// Where site (i, k) of the grid lies (its orbit place from its first random
// word), the pixel it falls on, and whether that pixel is in the frame.
struct SitePlace {
    float x, y, fx, fy;
    bool inside;
};

// Both the search for needed columns and the placing of stars go through this function. They must
// pass the same seed, offsets, cell size and frame size, or a star would look up a column that the
// blurred map did not keep. Grid position (0, 0) is the centre of the frame, so i and k run below
// zero too.
SitePlace PlaceOf(const KIVRandomAdvanced& random, int32_t i, int32_t k, const float* ox, const float* oy,
                  float cellW, float cellH, float w, float h) {
    const float u1 = RandomUnit(random.DrawAt(uint32_t(i), uint32_t(k), 1)) + 1.0f;
    // Maps the unit draw to one of the 20 orbit places. The factor just under 20 keeps the top end
    // inside the arrays: a draw of 1 gives 19.9998 + 0.0001 = 19.9999, cut to 19.
    const int32_t o = int32_t((u1 - 1.0f) * 19.9998f + 0.0001f);
    SitePlace place;
    place.x = float(i) * cellW + ox[o] + w * 0.5f;
    place.y = float(k) * cellH + oy[o] + h * 0.5f;
    place.fx = std::floor(place.x);
    place.fy = std::floor(place.y);
    place.inside = !(place.fx < 0.0f || place.fy < 0.0f || place.fx >= w || place.fy >= h);
    return place;
}

// One object serves several bands at once, so its methods keep their working values in locals.
// What they write is divided by rows: the map and output rows of the band, or the records of sites
// whose pixel row lies in it. A new step has to keep to that division.
class SparkleEdgesPass final : public BaseGenericXYPass {
public:
    SparkleEdgesPass(SparkleEdgesRenderer& r, int32_t step)
        : BaseGenericXYPass(r.GetHost(), &r.fParams, &r.fOutput), fR(r), fP(r.fParams), fStep(step) {}

    // Only the top and bottom of the rectangle count; the steps work on whole rows. The band is
    // cut to the rows that the map, the input and the output all have, so the steps need no row
    // checks of their own.
    void RenderRect(const Rect& rect, int32_t band) override {
        (void)band;
        const int32_t top = std::max<int32_t>(rect.top, 0);
        const int32_t bottom = std::min<int32_t>(rect.bottom, Height());
        if (fStep & kStepEdgeMap) EdgeMap(top, bottom);
        if (fStep & kStepShowMap) ShowMap(top, bottom);
        if (fStep & kStepPlace) PlaceSparkles(top, bottom);
        if (fStep & kStepPrepare) PrepareOutput(top, bottom);
        if (fStep & kStepDraw) DrawSparkles(top, bottom);
    }

private:
    // The map is the input's size (its columns may be only the sites' ones).
    int32_t Width() const { return std::min(fR.fOutput.GetWidth(), fR.fInput.GetWidth()); }
    // Reads the map's row count, so fMap has to exist before a pass runs; Render creates it first.
    int32_t Height() const { return std::min({fR.fOutput.GetHeight(), fR.fInput.GetHeight(), fR.fMap->GetRows()}); }
    // Asks the host only on every so many rows, which keeps the question cheap. A step that stops
    // leaves its remaining rows as they were.
    bool StopAt(int32_t y, int32_t every) const { return y % every == 0 && AskedToStop(fHost); }

    // Rewrites the blurred alpha in place as edge values, so it may run only once over a row; a
    // second run would treat edge values as alpha. It belongs to the map view, where RenderRect
    // runs it just before ShowMap on the same band.
    void EdgeMap(int32_t top, int32_t bottom) {
        Float32Map& map = *fR.fMap;
        const int32_t width = Width();
        // A sensitivity this close to zero means no edges at all. Handling it apart keeps the
        // reciprocal below from growing without bound.
        if (fP.sensitivity < 0.01f) {
            for (int32_t y = top; y < bottom; ++y) {
                if (StopAt(y, 64)) return;
                std::fill(map.GetRow(y), map.GetRow(y) + width, 0.0f);
            }
            return;
        }
        const float s = 1.0f / fP.sensitivity;
        for (int32_t y = top; y < bottom; ++y) {
            if (StopAt(y, 32)) return;
            float* row = map.GetRow(y);
            const ChooserRow weights = WeightsOf(y, width);
            for (int32_t x = 0; x < width; ++x) row[x] = EdgeValue(row[x], s, weights, x);
        }
    }

    // The chooser's weights of a row when they scale the strength (null
    // without), and how many of its pixels they cover.
    struct ChooserRow {
        const int32_t* weights;
        int32_t count;
    };
    ChooserRow WeightsOf(int32_t y, int32_t width) const {
        const ChannelProcessMap* chooser = fP.chooserMap;
        if (!chooser || y >= chooser->GetHeight()) return {nullptr, 0};
        return {chooser->GetRow(y), std::min(width, chooser->GetWidth())};
    }

    // The edge map's value of blurred alpha v (0..255) at pixel x of a row
    // (s: one over the sensitivity): how near v is to the edge level, times
    // the strength.
    float EdgeValue(float v, float s, const ChooserRow& row, int32_t x) const {
        // The first factor is 1/255. With level 0.5 and sensitivity 0.45, a value of 127.5 gives
        // 1, and 191.25 gives 1 - 0.25 / 0.45 = 0.444; a strength of 2 makes that 0.889. The clamp
        // comes before the strength, so results can exceed 1, which gives larger stars with a full
        // core.
        float c = std::clamp(1.0f - std::fabs(v * 0.003921569f - fP.edgeLevel) * s, 0.0f, 1.0f);
        // The factor is 1/1024, so a chooser weight of 1024 leaves the value as it is. Pixels to
        // the right of the chooser's columns weigh 0.
        if (row.weights) c *= float(x < row.count ? row.weights[x] : 0) * 0.0009765625f;
        return c * fP.strength;
    }

    void ShowMap(int32_t top, int32_t bottom) {
        const Pixel32 colour8 = MapColour(fP);
        const float cb = Channel8(colour8.b), cg = Channel8(colour8.g), cr = Channel8(colour8.r);
        const float white = float(kWhite);
        const int32_t width = Width();
        for (int32_t y = top; y < bottom; ++y) {
            if (StopAt(y, 32)) return;
            const Pixel* in = fR.fInput.GetRow(y).row;
            Pixel* out = fR.fOutput.GetRow(y).row;
            const float* map = fR.fMap->GetRow(y);
            for (int32_t x = 0; x < width; ++x) {
                // Edge values can exceed 1 through the strength, and as a blend share they would
                // give the input a negative weight; hence the upper limit.
                const float m = std::clamp(map[x], 0.0001f, 1.0f);
                const Pixel& p = in[x];
                const float a = float(p.a);
                float k, wp, wc;  // alpha, weight of the input colour, of the map colour
                // The three cases set the weights of the input and of the map colour. Here the
                // colour fills only the alpha the input leaves open; the inverse key swaps the
                // shares so that the input shows where the map is strong; the last case serves
                // both stars on top and the plain key.
                if (fP.compositeOption == kSparklesBehind) {
                    wc = (1.0f - a / white) * m * white;
                    k = float(int32_t(wc + a + 0.5f));
                    wp = a;
                } else if (fP.compositeOption == kKeyInverseSparkles) {
                    k = float(int32_t(a * m + (1.0f - m) * white + 0.5f));
                    wp = a * m;
                    wc = (1.0f - m) * white;
                } else {
                    k = float(int32_t(a * (1.0f - m) + m * white + 0.5f));
                    wp = a * (1.0f - m);
                    wc = m * white;
                }
                // Zero total alpha has no colour to recover, and the divisions below would be by
                // zero, so such a pixel is written as clear.
                if (k <= 0.0f) {
                    out[x] = Pixel{0, 0, 0, 0};
                    continue;
                }
                out[x].b = RoundedChannel((float(p.b) * wp + cb * wc) / k);
                out[x].g = RoundedChannel((float(p.g) * wp + cg * wc) / k);
                out[x].r = RoundedChannel((float(p.r) * wp + cr * wc) / k);
                out[x].a = ClampChannel(int32_t(k));
            }
        }
    }

    // Fills the records and peaks of the sites whose pixel lies in the band's rows. Neighbouring
    // bands may both visit a grid row, but the row test lets just one of them write a given site,
    // so no locking is needed.
    void PlaceSparkles(int32_t top, int32_t bottom) {
        float ox[kOrbitPlaces], oy[kOrbitPlaces];
        OrbitOffsets(fP, ox, oy);
        Hls a, b;
        HlsOfPair(fP.colourA, fP.colourB, a, b);
        const float w = float(Width()), h = float(Height());
        const float cellW = w / fR.fColumns, cellH = h / fR.fRows;
        KIVRandomAdvanced random;
        // The seed has to be formed exactly as in SiteColumns, since the kept map columns were
        // chosen from the same draws.
        random.SeedLCG(uint32_t(fP.seed + 69));
        const float cr = fP.colourRandomness;
        const Float32Map& map = *fR.fMap;
        const bool edgeless = fP.sensitivity < 0.01f;
        // Infinite when the sensitivity is 0, but then edgeless is set and the value is not used.
        const float s = 1.0f / fP.sensitivity;
        // A site of grid row k lies within the largest orbit offset of
        // k x cellH + h / 2: only the grid rows that can reach the band are
        // visited (two pixels to spare for the rounding).
        float reach = 0.0f;  // NaN when an offset is: then every row
        for (const float o : oy)
            if (!(reach >= std::fabs(o))) reach = std::fabs(o);
        int32_t firstRow = fR.fFirstRow, lastRow = fR.fLastRow;
        // For a height of 1080, cells of 28.8, a reach of 5 and a band of rows 540 to 600, low is
        // floor(-7 / 28.8) - 1 = -2 and high is ceil(67 / 28.8) + 1 = 4.
        const double low = std::floor((double(top) - h * 0.5 - reach - 2.0) / cellH) - 1.0;
        const double high = std::ceil((double(bottom) - h * 0.5 + reach + 2.0) / cellH) + 1.0;
        // The range is narrowed only when the bound falls inside the grid. A NaN or a far-off
        // value fails the tests and leaves the full range, so the conversion to int sees only
        // values that fit.
        if (low > double(firstRow) && low <= double(lastRow)) firstRow = int32_t(low);
        if (high < double(lastRow) && high >= double(firstRow)) lastRow = int32_t(high);
        const size_t columns = size_t(fR.fLastColumn - fR.fFirstColumn + 1);
        for (int32_t k = firstRow; k <= lastRow; ++k) {
            // Counted from the grid's own first row and not from the narrowed one, because the
            // records are stored row by row over the whole grid and the later stages index them
            // the same way.
            size_t index = size_t(k - fR.fFirstRow) * columns;
            for (int32_t i = fR.fFirstColumn; i <= fR.fLastColumn; ++i, ++index) {
                // Draw n of this site plus 1; the code below takes 1 off to get the draw itself,
                // or 1.5 to centre it around zero. Each property has its own number, and PlaceOf
                // already uses 1. Renumbering them would change the look of existing seeds.
                auto u = [&](uint32_t n) { return RandomUnit(random.DrawAt(uint32_t(i), uint32_t(k), n)) + 1.0f; };
                const SitePlace place = PlaceOf(random, i, k, ox, oy, cellW, cellH, w, h);
                const float x = place.x, y = place.y, fx = place.fx, fy = place.fy;
                // Sites outside the frame stay invisible (records start so).
                if (!place.inside) continue;
                const int32_t row = int32_t(fy);
                if (row < top || row >= bottom) continue;
                SparkleRecord& rec = fR.fRecords[index];
                rec.visible = 1;
                rec.phase = u(2) - 1.0f;
                rec.x = x;
                rec.y = y;
                // The edge map at the site, from the blurred map (the whole
                // edge map is only made for the map view).
                const int32_t column = int32_t(fx);
                // The blurred map keeps only the columns that hold a site, so it is read through
                // MapColumn, while the chooser's weights are full rows and take the frame column
                // itself.
                rec.brightness = edgeless ? 0.0f
                                          : EdgeValue(map.GetRow(row)[fR.MapColumn(column)], s, WeightsOf(row, Width()),
                                                      column);
                // Flash and edge value multiply into the star's peak. The peak sets both
                // brightness and size, so a star shrinks as it fades, and a peak of 0 leaves it
                // out of the drawing.
                fR.fPeaks[index] = SparkleFlash(fP, rec.phase) * rec.brightness;
                // The colour: a random blend of the two, each moved by the
                // colour randomness.
                const float kw = u(3) - 1.0f, lw = 1.0f - kw;
                float ha = a.h + (u(4) - 1.5f) * cr, hb = b.h + (u(5) - 1.5f) * cr;
                if (ha - hb >= 0.5f) hb += 1.0f;
                if (hb - ha >= 0.5f) ha += 1.0f;
                const float la = std::clamp(a.l + (u(6) - 1.5f) * cr, 0.0f, 1.0f);
                const float lb = std::clamp(b.l + (u(7) - 1.5f) * cr, 0.0f, 1.0f);
                const float sa = std::clamp(a.s + (u(8) - 1.5f) * cr, 0.0f, 1.0f);
                const float sb = std::clamp(b.s + (u(9) - 1.5f) * cr, 0.0f, 1.0f);
                const float hue = WrapTurn(hb * lw + ha * kw);
                const float lightness = lb * lw + la * kw;
                const float ea = 1.0f - std::fabs(2.0f * la - 1.0f), eb = 1.0f - std::fabs(2.0f * lb - 1.0f);
                // Weighted as in MapColour: each saturation counts by its share and by how much
                // colour its lightness allows, and the small constant avoids 0/0 when both ends
                // are black or white.
                const float saturation = (eb * sb * lw + ea * sa * kw) / (eb * lw + ea * kw + 0.00001f);
                rec.colour = FromHls(hue, saturation, lightness);
            }
        }
    }

    // Has to run on a row before DrawSparkles does, because it overwrites the output and the stars
    // are composited onto what it leaves. Running both in one pass over a band satisfies that.
    void PrepareOutput(int32_t top, int32_t bottom) {
        const int32_t width = Width();
        const SourceRowFunction row = FindSourceRow(kivsimd::ActiveKernelPath());
        const bool clear = fP.compositeOption == kKeyInverseSparkles;
        for (int32_t y = top; y < bottom; ++y) {
            if (StopAt(y, 32)) return;
            row(fR.fInput.GetRow(y).row, fR.fOutput.GetRow(y).row, width, fP.sourceOpacity, clear);
        }
    }

    // Each band draws every star that reaches into it, cut to its own rows, so a star that crosses
    // a border is drawn in parts. Overlapping stars depend on their order, so the order of the
    // sites must stay the same in each band.
    void DrawSparkles(int32_t top, int32_t bottom) {
        if (top >= bottom) return;
        // Read replaces a size of 0 by 0.0001, so both reciprocals stay finite.
        const float iH = 1.0f / fP.horizontalSize, iV = 1.0f / fP.verticalSize;
        const int32_t width = Width();
        const size_t columns = size_t(fR.fLastColumn - fR.fFirstColumn + 1);
        // The stars in the order of their sites, the grid rows whose stars
        // all miss the rows passed over.
        for (size_t k = 0; k < fR.fRowReach.size(); ++k) {
            const SparkleEdgesRenderer::Reach& rows = fR.fRowReach[k];
            if (rows.last < float(top) || rows.first > float(bottom)) continue;
            for (size_t index = k * columns; index < (k + 1) * columns; ++index) {
                const SparkleRecord& rec = fR.fRecords[index];
                if (!rec.visible) continue;
                const float peak = fR.fPeaks[index];
                // Written as a negation so that a NaN peak is left out as well.
                if (!(peak > 0.0f)) continue;
                // E > 0 needs |dy| x iV x 0.5 < peak: a star that cannot reach
                // the band leaves it alone.
                const float reach = 2.0f * peak / iV + 1.0f;
                if (rec.y + reach < float(top) || rec.y - reach > float(bottom)) continue;
                for (int32_t q = 0; q < 4; ++q) DrawQuadrant(rec, peak, iH, iV, q, top, bottom, width);
            }
        }
    }

    // Draws a quarter of a star, walking away from its centre: q 0 is up and left, 1 up and right,
    // 2 down and left, 3 down and right. Since values only fall with distance, a row or the whole
    // quarter can end at the first pixel that is dark.
    void DrawQuadrant(const SparkleRecord& rec, float peak, float iH, float iV, int32_t q, int32_t top,
                      int32_t bottom, int32_t width) {
        const bool up = q < 2, left = q == 0 || q == 2;
        // The two starting rows are always neighbours, so no row belongs to two quarters: a centre
        // at 10.3 starts upwards at floor(9.8) = 9 and downwards at floor(10.8) = 10. Columns are
        // split in the same way.
        int32_t row = int32_t(std::floor(up ? rec.y - 0.5f : rec.y + 0.5f));
        // A star centred beyond the band begins at the band's nearest row instead of walking
        // there. Values come from the distance to the centre, so starting late changes nothing in
        // the rows drawn.
        row = up ? std::min(row, bottom - 1) : std::max(row, top);
        int32_t startColumn = int32_t(std::floor(left ? rec.x - 0.5f : rec.x + 0.5f));
        startColumn = left ? std::min(startColumn, width - 1) : std::max(startColumn, 0);
        const int32_t rowStep = up ? -1 : 1, columnStep = left ? -1 : 1;
        auto star = [&](int32_t c, int32_t r) {
            const float dx = std::fabs(rec.x - float(c)), dy = std::fabs(rec.y - float(r));
            // The product term pulls the diagonals in and gives the four points. With peak 1 and
            // both sizes 10, the value at 10 pixels along an axis is 0.5 and reaches 0 at 20,
            // while along the diagonal it is already 0 at about 7.3 pixels each way.
            const float e = peak - (dx * iH * 0.5f + dy * iV * 0.5f + dx * dy * iH * iV * 0.5f);
            return std::clamp(e, 0.0f, 1.0f);
        };
        const StarInk ink{Channel8(rec.colour.b), Channel8(rec.colour.g), Channel8(rec.colour.r), fP.compositeOption,
                          fP.sourceOpacity};
        const StarRowFunction composite = FindStarRow(kivsimd::ActiveKernelPath());
        // A row's pixels go from the start column while their values are
        // above 0 and the budget lasts, the pixel that ends them included
        // (a zero star value changes no visible pixel; it is not composited,
        // so the frame does not depend on the bands).  Each pixel is
        // composited once and its value does not depend on the pixels, so
        // a chunk of values is worked out first, then composited.
        constexpr int32_t kChunk = 64;
        alignas(32) float values[kChunk];
        for (; row >= top && row < bottom; row += rowStep) {
            Pixel* out = fR.fOutput.GetRow(row).row;
            const Pixel* in = fR.fInput.GetRow(row).row;
            const bool startInside = startColumn >= 0 && startColumn < width;
            // The budget limits the length of an arm. It starts at the row's first value and loses
            // 5 percent of that, divided by the horizontal size, per pixel, so it lasts about 20 x
            // size pixels: 200 for a size of 10. The value itself ends near 2 x peak x size, so
            // the budget matters only for peaks above about 10.
            float budget = startInside ? star(startColumn, row) : 0.0f;
            const float decrement = budget * iH * 0.05f;
            bool goesOn = false, stops = false;
            int32_t c = startColumn;
            while (!stops && c >= 0 && c < width) {
                const int32_t first = c;
                int32_t n = 0;
                for (; n < kChunk && c >= 0 && c < width; c += columnStep) {
                    const float e = star(c, row);
                    // Leftwards the values go in from the end, so that the
                    // chunk's columns rise.
                    values[left ? kChunk - 1 - n : n] = e;
                    ++n;
                    const bool next = e > 0.0f && budget > 0.0f;
                    budget -= decrement;
                    if (!next) {
                        stops = true;
                        break;
                    }
                    goesOn = true;
                }
                // Leftwards the chunk ends at its lowest column. With first 100 and n 3, columns
                // 100, 99 and 98 lie in values 63, 62 and 61, so compositing starts at column 98
                // with values + 61 and runs rightwards like the other case.
                if (left) composite(out + (first - n + 1), in + (first - n + 1), values + (kChunk - n), n, ink);
                else composite(out + first, in + first, values, n, ink);
            }
            // No pixel of this row passed the test, and the rows further out are dimmer still, so
            // the quarter is finished.
            if (!goesOn) break;
        }
    }

    SparkleEdgesRenderer& fR;
    const SparkleEdgesParams& fP;
    int32_t fStep;
};

// ---------------------------------------------------------------- params

void SparkleEdgesParams::Read(KeyFrame* keyFrame, int32_t width, int32_t height) {
    if (!keyFrame) return;
    KeyFrame& k = *keyFrame;
    const float px = fInvScaleX, py = fInvScaleY;
    // Makes sizes follow the frame: the factor is 1 for a full-size area of 314,928 pixels, such
    // as 648 by 486, and about 2.57 for 1920 by 1080. The inverse scales are included so that a
    // reduced-resolution render has the same proportions.
    const float g = std::sqrt(float(width) * float(height) * px * py * 0.0000031753289f);
    // The fraction is dropped before the multiplication, so density moves in steps of 50: a slider
    // at 50.9 gives 2500.
    density = int32_t(k.GetFloat(kDensityId)) * 50;
    horizontalSize = k.GetFloat(kHSizeId) / px * 0.25f * g;
    if (horizontalSize == 0.0f) horizontalSize = 0.0001f;
    // When linked, the horizontal size is first brought back to full scale and then divided by the
    // vertical scale, so the star keeps its shape when the two scales differ. It therefore has to
    // follow the line that sets the horizontal size.
    verticalSize = k.GetInt(kLinkSizeId) != 0 ? (horizontalSize * px) / py : k.GetFloat(kVSizeId) / py * 0.25f * g;
    if (verticalSize == 0.0f) verticalSize = 0.0001f;
    // Flips and halves the offset: -1 gives level 1, 0 gives 0.5 and 1 gives 0. The level is
    // compared with the blurred alpha, so a negative offset favours places where that alpha is
    // high.
    edgeLevel = 1.0f - (k.GetFloat(kEdgeOffsetId) + 1.0f) * 0.5f;
    sensitivity = k.GetFloat(kSensitivityId) * 0.01f;
    horizontalRange = k.GetFloat(kHRangeId) * g * 1.6199999f;
    verticalRange = k.GetInt(kLinkRangeId) != 0 ? horizontalRange : k.GetFloat(kVRangeId) * g * 1.6199999f;
    strength = k.GetFloat(kStrengthId) * 0.02f;
    colourA = kivcolor::ColorFromWord(k.GetBits(kColorAId));
    colourB = kivcolor::ColorFromWord(k.GetBits(kColorBId));
    colourRandomness = k.GetFloat(kRandomnessId) * 0.01f;
    orbitSpeed = k.GetFloat(kOrbitSpeedId) * 0.19999999f;
    orbitSize = k.GetFloat(kOrbitSizeId) * g * 0.5f;
    // Keeps both the lit and the dark share of a flash cycle above zero, which SparkleFlash needs
    // for its stretches to fit into one turn.
    viewable = std::clamp(k.GetFloat(kViewableId) * 0.01f, 0.0001f, 0.9999f);
    flashFrequency = k.GetFloat(kFlashFrequencyId);
    fadeFlash = k.GetInt(kFadeFlashId) != 0 ? 1.0f : 0.0f;
    compositeOption = std::clamp(k.GetInt(kCompositeId), 0, 3);
    borderOption = k.GetInt(kBorderOptionsId);
    sourceOpacity = k.GetFloat(kSourceOpacityId) * 0.01f;
    showMap = k.GetInt(kShowMapId) != 0 ? 1 : 0;
    seed = int32_t(k.GetFloat(kivedges::kRandomSeedId) + 0.5f);
}

SparkleEdgesParams SparkleEdgesParams::Defaults(Host& host, int32_t width, int32_t height) {
    // Not used after this line: its constructor runs DescribeClassOnce, so the class is described
    // before a key frame is made for its id.
    const SparkleEdgesFilter described;
    KeyFrame defaults(kSparkleEdgesFilterId, &host);
    SparkleEdgesParams params(host);
    params.Read(&defaults, width, height);
    return params;
}

// Brightness of a star, 0 to 1, at its point in the flash cycle. One turn consists of the last
// half of the fade-out, a dark stretch of 1 - v - f, a rise of f, a full stretch of v - f and the
// first half of the fade-out; these add up to 1 and average to v. The phase shifts the turn, so
// the stars do not flash together.
float SparkleFlash(const SparkleEdgesParams& p, float phase) {
    const float v = p.viewable;
    // The fade takes the smaller of the lit and dark shares, so neither the dark nor the full
    // stretch becomes negative. With v 0.25 and fading on, f is 0.25, the dark stretch 0.5 and the
    // full stretch 0.
    float f = v >= 1.0f - v ? (1.0f - v) * p.fadeFlash : p.fadeFlash * v;
    // With fading off f would be 0 and the divisions below would fail; this value makes the change
    // practically a hard switch.
    if (f < 0.0001f) f = 0.0001f;
    const float t = p.time * p.flashFrequency + phase;
    float phi = t - std::floor(t) - f / 2.0f;
    // The fade-out straddles the end of the turn: it leaves off at 0.5 when t reaches a whole
    // number and goes on from 0.5 here, so there is no jump between turns.
    if (phi < 0.0f) return -phi / f;
    phi -= 1.0f - v - f;
    if (phi < 0.0f) return 0.0f;
    phi -= f;
    if (phi < 0.0f) return phi / f + 1.0f;
    phi -= v - f;
    if (phi < 0.0f) return 1.0f;
    phi -= f / 2.0f;
    // Catches the small excess that rounding can leave past the end of the turn.
    if (phi > 0.0f) return 0.0f;
    return 0.5f - phi / f;
}

// ---------------------------------------------------------------- renderer

SparkleEdgesRenderer::SparkleEdgesRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& input, XGWorld& output,
                                           const SparkleEdgesParams& params, int32_t bandCount)
    : BaseRenderer(host, keyFrame), fInput(input), fOutput(output), fParams(params), fBandCount(bandCount) {
    // The map view draws no stars, so grid and records are not set up; Render then takes the
    // branch that does not use them.
    if (fParams.showMap) return;
    const float w = float(output.GetWidth()) * fParams.fInvScaleX;
    const float h = float(output.GetHeight()) * fParams.fInvScaleY;
    const float density = float(fParams.density);
    if (w > 0.0f && h > 0.0f) {
        // The aspect ratio makes the cells about square at full size. For 1920 by 1080 and a
        // density of 2500 this gives 66.67 columns and 37.5 rows. The lower limit keeps the cell
        // size from dividing by zero; at density 0 a single site remains, at grid position (0, 0).
        fColumns = std::max(density * std::sqrt(w / h) * 0.02f + 0.0001f, 0.0001f);
        fRows = std::max(density * std::sqrt(h / w) * 0.02f + 0.0001f, 0.0001f);
    }
    // Truncation towards zero makes the range symmetric around the centre: 66.67 columns run from
    // -33 to 33 and 37.5 rows from -18 to 18, which is 67 x 37 = 2479 records.
    fFirstColumn = int32_t(fColumns * -0.5f);
    fLastColumn = int32_t(fColumns * 0.5f);
    fFirstRow = int32_t(fRows * -0.5f);
    fLastRow = int32_t(fRows * 0.5f);
    fRecords.resize(size_t(fLastColumn - fFirstColumn + 1) * size_t(fLastRow - fFirstRow + 1));
    fPeaks.resize(fRecords.size());
}

SparkleEdgesRenderer::~SparkleEdgesRenderer() = default;

// Returns false only when the host has asked to stop; an input or output without pixels counts as
// done. The order is fixed: the map is made first, the sites read it, the reach is measured from
// their peaks, and the drawing uses the reach.
bool SparkleEdgesRenderer::Render() {
    if (!fInput.HasPixels() || !fOutput.HasPixels()) return true;
    fMap = std::make_unique<Float32Map>(GetHost(), fInput.GetHeight(), fInput.GetWidth(), false);
    const float rx = fParams.horizontalRange * 0.673f, ry = fParams.verticalRange * 0.673f;
    if (fParams.showMap) {
        kivedges::ReadBlurredMap(*fMap, GetHost(), fInput, kFloatMapAlpha, fParams, fParams.borderOption, rx, ry);
    } else {
        // The stars read the blurred map at their sites only: the blur keeps
        // the columns that hold one.
        const std::vector<int32_t> columns = SiteColumns();
        kivedges::ReadBlurredMapKeepingColumns(*fMap, GetHost(), fInput, kFloatMapAlpha, fParams, fParams.borderOption,
                                               rx, ry, columns);
        // The inverse of the column list: for kept columns 3, 10 and 42, entry 10 holds 1. Entries
        // of -1 mark columns without a site, which the placing never asks for because it computes
        // the same places.
        fMapColumn.assign(size_t(fInput.GetWidth()), -1);
        for (size_t k = 0; k < columns.size(); ++k) fMapColumn[size_t(columns[k])] = int32_t(k);
    }
    if (fParams.showMap) {
        RunStep(kStepEdgeMap | kStepShowMap);
    } else {
        // Each band's rows are prepared and drawn on while they are at hand;
        // the sites are placed first, as a star may reach into the bands
        // beside its own.
        RunStep(kStepPlace);
        // Needs the peaks of all bands, so it stands between the two steps and cannot become part
        // of a banded pass.
        MeasureReach();
        if (fDrawInSlices) DrawInSlices();
        else RunStep(kStepPrepare | kStepDraw);
    }
    return !AskedToStop(GetHost());
}

// Lists the frame columns on which a site falls. Flags merge sites that share a column, and the
// scan from left to right returns the list in rising order without duplicates. Frame size, offsets
// and seed have to match those of PlaceSparkles.
std::vector<int32_t> SparkleEdgesRenderer::SiteColumns() const {
    const int32_t width = std::min(fOutput.GetWidth(), fInput.GetWidth());
    const int32_t height = std::min(fOutput.GetHeight(), fInput.GetHeight());
    std::vector<uint8_t> taken(size_t(std::max(width, 0)), 0);
    float ox[kOrbitPlaces], oy[kOrbitPlaces];
    OrbitOffsets(fParams, ox, oy);
    const float w = float(width), h = float(height);
    const float cellW = w / fColumns, cellH = h / fRows;
    KIVRandomAdvanced random;
    random.SeedLCG(uint32_t(fParams.seed + 69));
    for (int32_t k = fFirstRow; k <= fLastRow; ++k)
        for (int32_t i = fFirstColumn; i <= fLastColumn; ++i) {
            const SitePlace place = PlaceOf(random, i, k, ox, oy, cellW, cellH, w, h);
            if (place.inside) taken[size_t(place.fx)] = 1;
        }
    std::vector<int32_t> columns;
    for (int32_t x = 0; x < width; ++x)
        if (taken[size_t(x)]) columns.push_back(x);
    return columns;
}

// Notes for each grid row the span of output rows its stars can touch, so the drawing can pass
// over a whole grid row with one test instead of looking at each of its records.
void SparkleEdgesRenderer::MeasureReach() {
    const size_t columns = size_t(fLastColumn - fFirstColumn + 1);
    const size_t rows = columns > 0 ? fRecords.size() / columns : 0;
    const float inf = std::numeric_limits<float>::infinity();
    // An inverted span stands for a row without visible stars: its end of minus infinity lies
    // above any band, so DrawSparkles skips it, and the first star replaces both ends.
    fRowReach.assign(rows, Reach{inf, -inf});
    const float iV = 1.0f / fParams.verticalSize;
    for (size_t index = 0; index < fRecords.size(); ++index) {
        const SparkleRecord& rec = fRecords[index];
        const float peak = fPeaks[index];
        if (!rec.visible || !(peak > 0.0f)) continue;
        // The rows the star's test below lets through, as the drawing
        // computes it.
        const float reach = 2.0f * peak / iV + 1.0f;
        const float low = rec.y - reach, high = rec.y + reach;
        Reach& row = fRowReach[index / columns];
        // The minimum and maximum below would silently drop a NaN, so such a star opens the whole
        // row to every band; later stars in the row cannot narrow it again.
        if (std::isnan(low) || std::isnan(high)) {
            row = Reach{-inf, inf};
            continue;
        }
        row.first = std::min(row.first, low);
        row.last = std::max(row.last, high);
    }
}

// Another way to run the preparing and drawing: workers take slices until none are left, all
// through the one pass object. Each slice is prepared and drawn by the same call, so stars never
// land on unprepared rows.
void SparkleEdgesRenderer::DrawInSlices() {
    if (AskedToStop(GetHost())) return;
    SparkleEdgesPass pass(*this, kStepPrepare | kStepDraw);
    const int32_t height = fOutput.GetHeight(), width = fOutput.GetWidth();
    const bool upwards = fOutput.IsBottomUp();
    kivedges::RunRowSlices(GetHost(), fParams, fOutput, height, fBandCount, [&](RowSlices& slices) {
        int32_t first = 0, end = 0;
        while (slices.Take(first, end)) {
            // For a bottom-up output the slice is mirrored: with a height of 100, slice 0 to 16
            // becomes rows 84 to 100. The mirrored slices still cover each row exactly once.
            const int32_t top = upwards ? height - end : first, bottom = upwards ? height - first : end;
            pass.RenderRect(MakeRect(int16_t(top), 0, int16_t(bottom), int16_t(width)), 0);
        }
    });
}

// Runs one set of steps over the frame in row bands. Render relies on a step being complete when
// this returns, since the next one reads its results. After a stop request the step is not
// started, and the records keep their invisible state.
void SparkleEdgesRenderer::RunStep(int32_t step) {
    if (AskedToStop(GetHost())) return;
    SparkleEdgesPass pass(*this, step);
    GenericXYProcess process(GetHost(), &fParams, &fOutput, false, BandsOrEveryThread(fBandCount));
    process.Process(&pass, kXYRowRects);
}

// ---------------------------------------------------------------- the effect

SparkleEdgesFilter::SparkleEdgesFilter() : KIVEdgeFilter(CatalogueRowOf(kSparkleEdgesFilterId), SparkleTraits()) {
    DescribeClassOnce();
}

const EffectParamTable& SparkleEdgesFilter::GetEffectTable() { return Table(); }

const int32_t* SparkleEdgesFilter::GetCompactViewParamIds() { return kCompactIds; }

// The base class goes first, and a non-zero result from it or controls that cannot be updated end
// the work here. After that the state of each control is worked out afresh from the checkboxes, so
// it does not depend on which one was changed.
int32_t SparkleEdgesFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVEdgeFilter::HandleUserChangedSupervisorParameter();
    if (!CanUpdateControls()) return result;
    if (result != 0) return result;
    auto enable = [this](int32_t id, const char* name, bool on) {
        if (on) SetParamEnabled(id, name, true, false);
        else DisableParam(id, false);
    };
    enable(kVRangeId, "V. Edge Range", !GetCheckbox(kLinkRangeId));
    const bool map = GetCheckbox(kShowMapId);
    // These depend on the map view alone. The vertical size is left out because it also depends on
    // its link checkbox, and enabling it here would override that.
    const struct {
        int32_t id;
        const char* name;
    } sparkleControls[] = {{kDensityId, "Sparkle Density"},   {kHSizeId, "Sparkle H. Size"},
                           {kLinkSizeId, "Link Vertical"},    {kColorAId, "Sparkle Color A"},
                           {kColorBId, "Sparkle Color B"},    {kRandomnessId, "Color Randomness"},
                           {kOrbitSpeedId, "Orbit Speed"},    {kOrbitSizeId, "Orbit Size"},
                           {kViewableId, "Viewable Sparkles"}, {kFlashFrequencyId, "Flash Frequency"},
                           {kivedges::kRandomSeedId, "Random Seed"}};
    for (const auto& c : sparkleControls) enable(c.id, c.name, !map);
    if (map) {
        for (int32_t id : {kVSizeId, kFadeFlashId, kSourceOpacityId}) DisableParam(id, false);
    } else {
        enable(kFadeFlashId, "Fade Flash", true);
        enable(kSourceOpacityId, "Source Opacity", true);
        enable(kVSizeId, "Sparkle V. Size", !GetCheckbox(kLinkSizeId));
    }
    // The choice of how to apply the chooser has an effect only while a chooser mode is selected.
    enable(kivedges::kApplyChooserId, "Apply PixelChooser", GetPopup(kPCModeId) != 0);
    return 0;
}

// With the sizes linked, one slider handle drives the horizontal size and the vertical follows;
// unlinked, a two-axis handle drives both. Without an overlay there is nothing to add to.
void SparkleEdgesFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& container = *static_cast<ContainerOverlay*>(overlay);
    container.AddSliderHandle(kDensityId, 0xFFE62020u, 15.0f, -1, kFrameCentre);
    if (GetCheckbox(kLinkSizeId)) container.AddSliderHandle(kHSizeId, 0xFF2020E6u, -15.0f, -1, kFrameCentre);
    else container.AddXYSliderHandle(-1, kHSizeId, kVSizeId, 0xFF2020E6u, -1000.0f, 0.0f, -1);
}

void SparkleEdgesFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    // "Post Mask": through the chooser's map when there is one.  With
    // "Scale Strength" the map has weighted the sparkles already, so the
    // mix is the plain one.
    MixOriginal(source, output, GetPopup(kivedges::kApplyChooserId) == 0);
}

// Gathers the parameters in order: scales from the host, controls from the key frame, then time
// and chooser map, which Read does not set. They must be complete before the renderer is built,
// because its constructor sizes the grid from them.
int32_t SparkleEdgesFilter::Render(EffectFrame& frame) {
    SparkleEdgesParams params = frame.host ? SparkleEdgesParams(*frame.host) : SparkleEdgesParams();
    params.Read(frame.keyFrame, frame.Width(), frame.Height());
    // Time is in seconds, for example 50 units at a scale of 25 give 2.0; the division is done in
    // double so that large time values keep their precision. A time scale of 0 is passed over and
    // the time keeps its initial value.
    if (const InData* in = GetInData(); in && in->timeScale != 0)
        params.time = float(double(in->currentTime) / double(in->timeScale));
    // Only "Scale Strength" hands the map to the stars. "Post Mask" uses it in MixWithOriginal
    // instead, so the chooser acts in one of the two places and not in both.
    if (GetPopup(kivedges::kApplyChooserId) == 1) params.chooserMap = GetChooserMixMap();
    SparkleEdgesRenderer renderer(frame.host, frame.keyFrame, frame.source, frame.output, params);
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(SparkleEdgesFilter, kSparkleEdgesFilterId);

}  // namespace SparkleEdgesFilterNS
KIV_END_DEPTH
