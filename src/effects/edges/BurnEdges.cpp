/*
 * Gives a layer burnt edges and registers that effect with its parameters. A render reads the key
 * frame into BurnEdgesParams; the renderer then blurs the input's alpha into fMap, roughens the
 * map with seeded noise, blurs it again and colours each pixel from its map value. Where asked
 * for, the output's alpha is softened next and multiplied by the input's alpha last. The steps
 * hand their results on through fMap and the output, so their order matters. The row kernels exist
 * in a scalar and an AVX2 form with the same arithmetic, which must be changed together.
 */
#include "effects/edges/BurnEdges.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "BackEnd/Blur/AlphaTriangleBlur.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Utilities/KIVRandom.h"
#include "XPlatform/Classes/KeptWorld.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/color/ColorTables.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace BurnEdgesFilterNS {

namespace {

using kivedges::Checkbox;
using kivedges::Colour;
using kivedges::AskedToStop;
using kivedges::Slider;

// Each slider names its valid range, the range its control shows and its default.
// BurnEdgesParams::Read turns the percentages into fractions, so a Color Blend of 100 reaches the
// pixel code as 1, and a wider range here widens what that code receives.
const kivparams::ParamDecl kOwnParams[] = {
    Slider(kBurnWidthId, "Burn Width", {0, 1000}, {0, 400}, 40.0f),
    Checkbox(kConformAlphaId, "Conform Alpha", false),
    Checkbox(kDisappearingEdgeId, "Disappearing Edge", true),
    Slider(kFadeWidthId, "Fade Width", {0, 100}, {0, 100}, 0.0f),
    Colour(kColor1Id, "Color 1", 0, 0, 0),
    Colour(kColor2Id, "Color 2", 96, 32, 0),
    Colour(kColor3Id, "Color 3", 160, 64, 0),
    Colour(kColor4Id, "Color 4", 255, 128, 0),
    Slider(kColorBlendId, "Color Blend", {0, 100}, {0, 100}, 100.0f),
    Slider(kProgressionId, "Burn Progression", {-1000, 1000}, {-100, 100}, 0.0f),
    Slider(kTextureAmountId, "Texture Amount", {0, 200}, {0, 200}, 20.0f),
    Slider(kGrainSizeId, "Texture Grain Size", {0, 100}, {0, 100}, 15.0f),
    Slider(kIntensityId, "Burn Intensity", {0, 500}, {0, 300}, 100.0f),
    kivparams::Popup(kBorderOptionsId, "Layer Border Options", "Repeat|Mirror|Transparent|Opaque", 0),
    Slider(kAddOriginalId, "Add Original", {0, 100}, {0, 100}, 100.0f),
};

// Built on the first call and kept for the program's life, so the reference stays valid. The false
// given to the builder makes its Build take the compare rows out.
const EffectParamTable& Table() {
    static const EffectParamTable kTable =
        kivedges::EdgeTableBuilder(CatalogueRowOf(kBurnEdgesFilterId).effectName, false)
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(false)
            .Build();
    return kTable;
}

// The list ends at -1. Conform Alpha and Add Original are not in it: a parameter added to
// kOwnParams appears here only if it is entered by hand.
constexpr int32_t kCompactIds[] = {kBurnWidthId,  kDisappearingEdgeId, kFadeWidthId,     kColor1Id,   kColor2Id,
                                   kColor3Id,     kColor4Id,           kColorBlendId,    kProgressionId,
                                   kTextureAmountId, kGrainSizeId,     kIntensityId,     kBorderOptionsId,
                                   kMixWithOriginalId, -1};

KIVEdgeFilter::Traits BurnTraits() {
    KIVEdgeFilter::Traits t;
    t.fieldRenderingKind = 2;
    t.fieldRenderingMode = 1;
    return t;
}

// A float in 1 <= u < 2 whose mantissa is the low 23 bits of r.
inline float UnitFromBits(uint32_t r) {
    // The exponent bits of 1.0f with random mantissa bits give evenly spaced values: r = 0x400000
    // sets just the top mantissa bit and yields 1.5.
    const uint32_t bits = (r & 0x7FFFFFu) | 0x3F800000u;
    float u;
    // Copying the bytes reads the bits as a float without breaking the aliasing rules, as a
    // pointer cast would.
    std::memcpy(&u, &bits, sizeof u);
    return u;
}

void TextureRow(float* row, const uint32_t* bits, int32_t count, float progression, float amplitude) {
    for (int32_t x = 0; x < count; ++x) {
        float v = row[x];
        float f = (v * 0.007843138f - 1.0f - progression) * 4.0f;
        float w = 1.0f;
        if (f >= 0.0f) {
            // The cap keeps the weight just above 0: at 3.99 it is about 0.004, so values deep
            // inside hardly move. Past f = 0.5 the weight jumps from 1 to about 1.31 and falls
            // from there, passing 1 again at f = 4/3.
            if (f > 3.99f) f = 3.99f;
            if (f > 0.5f) w = (1.0f - f * 0.25f) * 1.5f;
        }
        const float u = UnitFromBits(bits[x]);
        v += (u - 1.0f - 0.5f) * w * amplitude * 510.0f;
        row[x] = std::clamp(v, 0.0f, 255.0f);
    }
}

#if KIV_HAVE_AVX2_PATH
// Eight values a step with TextureRow's single-precision operations in its
// order (no contraction); a NaN value stays NaN (its f is not >= 0, so its
// weight is 1), as std::clamp leaves it.
KIV_TARGET_AVX2 void TextureRowAVX2(float* row, const uint32_t* bits, int32_t count, float progression,
                                    float amplitude) {
    const __m256 scale = _mm256_set1_ps(0.007843138f), one = _mm256_set1_ps(1.0f), four = _mm256_set1_ps(4.0f);
    const __m256 shift = _mm256_set1_ps(progression), limit = _mm256_set1_ps(3.99f), half = _mm256_set1_ps(0.5f);
    const __m256 quarter = _mm256_set1_ps(0.25f), oneHalf = _mm256_set1_ps(1.5f), zero = _mm256_setzero_ps();
    const __m256 amp = _mm256_set1_ps(amplitude), full = _mm256_set1_ps(510.0f), white = _mm256_set1_ps(255.0f);
    const __m256i mantissa = _mm256_set1_epi32(0x7FFFFF), exponent = _mm256_set1_epi32(0x3F800000);
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256 v = _mm256_loadu_ps(row + x);
        __m256 f = _mm256_mul_ps(_mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(v, scale), one), shift), four);
        // The ordered comparison is false for NaN, which leaves such a lane at weight 1. The cap
        // below cannot change this test, as it lowers only values that are above 3.99.
        const __m256 inside = _mm256_cmp_ps(f, zero, _CMP_GE_OQ);
        f = _mm256_blendv_ps(f, limit, _mm256_cmp_ps(f, limit, _CMP_GT_OQ));
        const __m256 weighs = _mm256_and_ps(inside, _mm256_cmp_ps(f, half, _CMP_GT_OQ));
        const __m256 w = _mm256_blendv_ps(one, _mm256_mul_ps(_mm256_sub_ps(one, _mm256_mul_ps(f, quarter)), oneHalf),
                                          weighs);
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + x));
        const __m256 u = _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(b, mantissa), exponent));
        const __m256 d = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_sub_ps(u, one), half), w), amp),
                                       full);
        v = _mm256_add_ps(v, d);
        // std::clamp(v, 0, 255): 0 where v < 0, 255 where 255 < v, else v.
        v = _mm256_blendv_ps(v, white, _mm256_cmp_ps(white, v, _CMP_LT_OQ));
        v = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
        _mm256_storeu_ps(row + x, v);
    }
    // Clearing the upper register halves avoids the cost of mixing AVX code with the SSE code that
    // may follow.
    _mm256_zeroupper();
    // The last 0 to 7 values take the scalar form; as both forms agree, the place where the row is
    // split does not show.
    TextureRow(row + x, bits + x, count - x, progression, amplitude);
}
#endif

// Steps of the burn pass.
enum : int32_t { kStepTexture = 0, kStepColour = 2, kStepConformAlpha = 3 };

// One step of the pipeline, chosen by fStep and run on bands of rows. It holds references, so the
// parameters, worlds and map must outlive it. A step writes only the rows it is given and keeps
// nothing in the object, which lets several threads share one pass.
class BurnEdgesPass final : public BaseGenericXYPass {
public:
    BurnEdgesPass(Host* host, const BurnEdgesParams& params, const XGWorld& input, XGWorld& output, Float32Map& map,
                  int32_t step)
        : BaseGenericXYPass(host, &params, &output), fP(params), fInput(input), fOutput(output), fMap(map),
          fStep(step) {}

    // Only the rectangle's rows count; the steps work on rows from column 0.
    void RenderRect(const Rect& rect, int32_t band) override { RenderRows(rect.top, rect.bottom, band); }

    // The step on rows first <= y < end (of those the map and the output have).
    void RenderRows(int32_t first, int32_t end, int32_t band) {
        // An empty range simply gives the loops no turn. The input has no limit of its own here
        // because Render makes the map as high as the input.
        const int32_t top = std::max<int32_t>(first, 0);
        const int32_t bottom = std::min<int32_t>(end, std::min(fOutput.GetHeight(), fMap.GetRows()));
        if (fStep == kStepTexture) Texture(top, bottom, band);
        else if (fStep == kStepColour) Colour(top, bottom);
        else ConformAlpha(top, bottom);
    }

private:
    // The narrowest of the three, so that no row is read or written past its end.
    int32_t Width() const { return std::min({fOutput.GetWidth(), fInput.GetWidth(), fMap.GetColumns()}); }
    // Asking once in 32 rows keeps the question cheap. A step that stops leaves its remaining rows
    // undone, which is why Render asks again after each step.
    bool StopAt(int32_t y) const { return y % 32 == 0 && AskedToStop(fHost); }

    // The band's random words run on from row to row (seeded by the band).
    void Texture(int32_t top, int32_t bottom, int32_t band) {
        // A coarser grain means a wider blur in Render, which averages more of the noise away, and
        // the noise grows with the square of o. o runs from 0.5 at grain 0 to 2 at grain 1. At the
        // defaults, grain 0.15 gives o = 0.725 and a texture amount of 1 gives an amplitude of
        // about 0.526.
        const float o = fP.grain * 1.5f + 0.5f;
        const float amplitude = fP.textureAmount * o * o;
        KIVRandomAdvanced random;
        random.Seed(0, uint32_t(band));
        const int32_t width = Width();
        if (width <= 0) return;
        const TextureRowFunction texture = FindTextureRow(kivsimd::ActiveKernelPath());
        std::vector<uint32_t> bits(static_cast<size_t>(width));
        for (int32_t y = top; y < bottom; ++y) {
            if (StopAt(y)) return;
            // Each row takes width words from the stream, so the pattern depends on the width and
            // on the rows above it in the band.
            random.Next(bits.data(), width);
            texture(fMap.GetRow(y), bits.data(), width, fP.progression, amplitude);
        }
    }

    void Colour(int32_t top, int32_t bottom) {
        // The slope of the change from one rim colour to the next. A blend of 1 gives slope 1, a
        // linear ramp over the whole segment; 0.5 gives 2, which confines the change to the middle
        // half. Near 0 the fixed 1000 avoids dividing by 0 and gives an almost hard step.
        const float sharpness = double(fP.colourBlend) >= 0.001 ? 1.0f / fP.colourBlend : 1000.0f;
        const int32_t width = Width();
        const BurnRowFunction row = FindBurnRow();
        for (int32_t y = top; y < bottom; ++y) {
            if (StopAt(y)) return;
            row(fP, sharpness, fInput.GetRow(y).row, fMap.GetRow(y), fOutput.GetRow(y).row, width);
        }
    }

    // Multiplies the alpha already in the output, so it must run once, after the colour step and
    // any soft edge; a second run would count the input's alpha twice. The map is not read, so it
    // does not limit the width.
    void ConformAlpha(int32_t top, int32_t bottom) {
        const int32_t width = std::min(fOutput.GetWidth(), fInput.GetWidth());
        for (int32_t y = top; y < bottom; ++y) {
            if (StopAt(y)) return;
            const Pixel* in = fInput.GetRow(y).row;
            Pixel* out = fOutput.GetRow(y).row;
            for (int32_t x = 0; x < width; ++x) {
                // In 16 bits the shift by 15 divides by 32768, the full value: 32768 x 16384 gives
                // 16384. The 8-bit form is a rounded division by 255 without a divide: 255 x 128 +
                // 128 is 32768, adding its 256th part gives 32896, and the last shift leaves 128.
                const uint32_t a = uint32_t(out[x].a) * in[x].a;
                if constexpr (kIs16Bit) out[x].a = Channel(a >> 15);
                else out[x].a = Channel(((a + 128) + ((a + 128) >> 8)) >> 8);
            }
        }
    }

    const BurnEdgesParams& fP;
    const XGWorld& fInput;
    XGWorld& fOutput;
    Float32Map& fMap;
    int32_t fStep;
};

}  // namespace

void BurnEdgesParams::Read(KeyFrame* keyFrame, bool highQualityRender) {
    highQuality = highQualityRender ? 1 : 0;
    if (!keyFrame) return;
    KeyFrame& k = *keyFrame;
    burnWidth = k.GetFloat(kBurnWidthId);
    conformAlpha = k.GetInt(kConformAlphaId) != 0;
    // Without Conform Alpha the checkbox is ignored and the edge disappears, so conformAlpha has
    // to be read before this line.
    disappearingEdge = conformAlpha ? (k.GetInt(kDisappearingEdgeId) != 0 ? 1 : 0) : 1;
    const int32_t colours[4] = {kColor1Id, kColor2Id, kColor3Id, kColor4Id};
    for (int32_t i = 0; i < 4; ++i) ramp[i + 1] = kivcolor::ColorFromWord(k.GetBits(uint32_t(colours[i])));
    // The doubled entry keeps the first quarter of the rim in plain Color 1 and gives four
    // segments their five end points.
    ramp[0] = ramp[1];
    colourBlend = k.GetFloat(kColorBlendId) * 0.01f;
    // The slider's 0 becomes -0.3 and its 100 becomes 0.7, on the -1..1 scale of s in BurnPixel. A
    // higher value starts the rim at a higher map value, further into the layer.
    progression = k.GetFloat(kProgressionId) * 0.01f - 0.3f;
    textureAmount = k.GetFloat(kTextureAmountId) * 0.05f;
    // With no texture there is no noise to smooth, and a grain of 0 makes Render pass over the
    // second blur.
    grain = textureAmount < 0.001f ? 0.0f : k.GetFloat(kGrainSizeId) * 0.01f;
    intensity = k.GetFloat(kIntensityId) * 0.01f;
    borderOption = k.GetInt(kBorderOptionsId);
    inputWeight = k.GetFloat(kAddOriginalId) * 0.01f;
    // Measured in units of e, in which the rim is 4 long: a slider of 50 gives 2. The floor keeps
    // fadeScale finite, and with the slider at 0 a pixel at e = 0 still gets a fade of 0.
    fadeWidth = std::max(k.GetFloat(kFadeWidthId) * 0.01f * 4.0f, 0.0001f);
    fadeScale = 1.0f / fadeWidth;
}

BurnEdgesParams BurnEdgesParams::Defaults(Host& host, bool highQualityRender) {
    // A key frame of the filter id reads the descriptions' defaults once the
    // class has described its parameters.
    const BurnEdgesFilter described;
    KeyFrame defaults(kBurnEdgesFilterId, &host);
    BurnEdgesParams params(host);
    params.Read(&defaults, highQualityRender);
    return params;
}

// s spreads the map value over -1..1, and e counts rim segments from the progression on, four to a
// unit of s. t is the opacity of the burn, a the weight of the input, and d their joint coverage,
// which becomes the alpha and scales the mixed colours back. At progression -0.3, v = 127.5 gives
// s = 0, e = 1.2 and, at intensity 1, t = 1 - 0.3 x 0.75 = 0.775. BurnRowAVX2 repeats this
// arithmetic in this order, so a change belongs in both.
Pixel BurnPixel(const BurnEdgesParams& params, float sharpness, const Pixel& p, float v) {
    const float s = v * 0.003921569f * 2.0f - 1.0f;
    float e = (s - params.progression) * 4.0f;
    // Keeps k at 3 or below, so that k + 1 stays inside the five ramp entries.
    if (e >= 4.0f) e = 3.99f;
    if (e < 0.0f) e = 0.0f;
    // A NaN map value (it cannot arise from the map's 0..255) falls to the rim.
    if (!(e >= 0.0f)) e = 0.0f;
    const float fade = e >= params.fadeWidth ? 1.0f : e * params.fadeScale;
    const int32_t k = int32_t(e);
    // The two weights mirror each other about the middle of the segment and add up to 1 but for
    // rounding. At e = 1.2, sharpness 1 gives 0.8 of ramp[1] and 0.2 of ramp[2], while sharpness 2
    // gives 1 and 0.
    const float w0 = std::clamp((float(k + 1) - e - 0.5f) * sharpness + 0.5f, 0.0f, 1.0f);
    const float w1 = std::clamp((e - float(k) - 0.5f) * sharpness + 0.5f, 0.0f, 1.0f);
    const Pixel32& lo = params.ramp[k];
    const Pixel32& hi = params.ramp[k + 1];
    const float cb = float(FromChannel8(lo.b)) * w0 + float(FromChannel8(hi.b)) * w1;
    const float cg = float(FromChannel8(lo.g)) * w0 + float(FromChannel8(hi.g)) * w1;
    const float cr = float(FromChannel8(lo.r)) * w0 + float(FromChannel8(hi.r)) * w1;
    // Taken from s and not from the limited e, so t goes on falling past the rim's inner end: at
    // intensity 1 it reaches 0 where s is 4/3 beyond the progression.
    const float t = std::clamp((1.0f - (s - params.progression) * 0.75f) * params.intensity, 0.0f, 1.0f);
    float a = params.inputWeight;
    // With Conform Alpha the input's alpha stays out of the weight, because the ConformAlpha step
    // multiplies it in later.
    if (!params.conformAlpha) a *= float(p.a) / float(kWhite);
    const float c = 1.0f - t;
    const float d = c * a + t;
    Pixel out;
    // A burn this opaque hides the input, so the input's share and the division by d are dropped.
    if (t > 0.99f) {
        out.b = ClampChannel(int32_t(t * cb + 0.5f));
        out.g = ClampChannel(int32_t(t * cg + 0.5f));
        out.r = ClampChannel(int32_t(t * cr + 0.5f));
    } else {
        // Where neither burn nor input covers the pixel, d is near 0 and the constant replaces the
        // division. The colour does not show there, as the alpha made from d rounds to 0.
        const float h = d >= 0.000001f ? 1.0f / d : 1000000.0f;
        const float ca = c * a;
        out.b = ClampChannel(int32_t((float(p.b) * ca + t * cb) * h + 0.5f));
        out.g = ClampChannel(int32_t((float(p.g) * ca + t * cg) * h + 0.5f));
        out.r = ClampChannel(int32_t((float(p.r) * ca + t * cr) * h + 0.5f));
    }
    // The fade touches only the alpha. The colours are not multiplied by it, so a fading rim does
    // not darken.
    out.a = ClampChannel(int32_t(d * (params.disappearingEdge ? fade : 1.0f) * float(kWhite) + 0.5f));
    return out;
}

namespace {

void BurnRow(const BurnEdgesParams& params, float sharpness, const Pixel* in, const float* map, Pixel* out,
             int32_t count) {
    for (int32_t x = 0; x < count; ++x) out[x] = BurnPixel(params, sharpness, in[x], map[x]);
}

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
// std::clamp(v, lo, hi) lane by lane, NaN kept as the scalar form keeps it.
KIV_TARGET_AVX2 inline __m256 ClampLanes(__m256 v, __m256 lo, __m256 hi) {
    // Both tests look at v itself, and NaN fails both, so it passes through unchanged.
    const __m256 r = _mm256_blendv_ps(v, hi, _mm256_cmp_ps(hi, v, _CMP_LT_OQ));
    return _mm256_blendv_ps(r, lo, _mm256_cmp_ps(v, lo, _CMP_LT_OQ));
}

// int32_t(v) of each lane limited to 0..255: the scalar conversion
// truncates (and gives INT_MIN out of range) as the vector one does.
KIV_TARGET_AVX2 inline __m256i ChannelLanes(__m256 v) {
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(v), _mm256_setzero_si256()),
                            _mm256_set1_epi32(255));
}

// A rim colour channel: the table's entries k and k + 1, weighted.
KIV_TARGET_AVX2 inline __m256 RimLanes(__m256 table, __m256i k, __m256i k1, __m256 w0, __m256 w1) {
    // The permute uses the low three bits of an index. k is at most 3 and k1 at most 4, so both
    // pick real ramp entries.
    return _mm256_add_ps(_mm256_mul_ps(_mm256_permutevar8x32_ps(table, k), w0),
                         _mm256_mul_ps(_mm256_permutevar8x32_ps(table, k1), w1));
}

// A colour channel out: t x rim where the burn is opaque, else the input
// channel weighted by c x a plus t x rim, over d.
KIV_TARGET_AVX2 inline __m256i ColourLanes(__m256 pc, __m256 rc, __m256 t, __m256 ca, __m256 h, __m256 full) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 tc = _mm256_mul_ps(t, rc);
    const __m256 over = _mm256_add_ps(tc, half);
    const __m256 mixed = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(pc, ca), tc), h), half);
    return ChannelLanes(_mm256_blendv_ps(mixed, over, full));
}

// Eight pixels at a time with BurnPixel's single-precision operations in its
// order (no contraction), the rim colours picked by lane.  The 16-bit build
// keeps the scalar row.
KIV_TARGET_AVX2 void BurnRowAVX2(const BurnEdgesParams& params, float sharpness, const Pixel* in, const float* map,
                                 Pixel* out, int32_t count) {
    // The aligned load needs 32-byte alignment and eight floats; entries 5 to 7 are padding that
    // no lane picks.
    alignas(32) float tb[8] = {}, tg[8] = {}, tr[8] = {};
    for (int i = 0; i < 5; ++i) {
        tb[i] = float(params.ramp[i].b);
        tg[i] = float(params.ramp[i].g);
        tr[i] = float(params.ramp[i].r);
    }
    const __m256 rampB = _mm256_load_ps(tb), rampG = _mm256_load_ps(tg), rampR = _mm256_load_ps(tr);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 progression = _mm256_set1_ps(params.progression), sharp = _mm256_set1_ps(sharpness);
    const __m256 fadeWidth = _mm256_set1_ps(params.fadeWidth), fadeScale = _mm256_set1_ps(params.fadeScale);
    const __m256 intensity = _mm256_set1_ps(params.intensity), weight = _mm256_set1_ps(params.inputWeight);
    const __m256 white = _mm256_set1_ps(255.0f);
    const __m256i byte = _mm256_set1_epi32(0xFF), oneInt = _mm256_set1_epi32(1);
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        // Eight pixels of four bytes, blue lowest, then green, red and alpha. The masks and shifts
        // here and the packing at the end rest on that layout.
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        const __m256 v = _mm256_loadu_ps(map + x);
        const __m256 s =
            _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(v, _mm256_set1_ps(0.003921569f)), _mm256_set1_ps(2.0f)), one);
        const __m256 sp = _mm256_sub_ps(s, progression);
        __m256 e = _mm256_mul_ps(sp, _mm256_set1_ps(4.0f));
        // Values from 3.99 up to 4 stay as they are, as in the scalar form; they still truncate to
        // segment 3.
        e = _mm256_blendv_ps(e, _mm256_set1_ps(3.99f), _mm256_cmp_ps(e, _mm256_set1_ps(4.0f), _CMP_GE_OQ));
        e = _mm256_blendv_ps(zero, e, _mm256_cmp_ps(e, zero, _CMP_GE_OQ));  // below 0 and NaN: 0
        const __m256 fade = _mm256_blendv_ps(_mm256_mul_ps(e, fadeScale), one, _mm256_cmp_ps(e, fadeWidth, _CMP_GE_OQ));
        const __m256i k = _mm256_cvttps_epi32(e);
        const __m256i k1 = _mm256_add_epi32(k, oneInt);
        const __m256 w0 = ClampLanes(
            _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(k1), e), half), sharp), half),
            zero, one);
        const __m256 w1 = ClampLanes(
            _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_sub_ps(e, _mm256_cvtepi32_ps(k)), half), sharp), half),
            zero, one);
        const __m256 cb = RimLanes(rampB, k, k1, w0, w1), cg = RimLanes(rampG, k, k1, w0, w1),
                     cr = RimLanes(rampR, k, k1, w0, w1);
        const __m256 t = ClampLanes(
            _mm256_mul_ps(_mm256_sub_ps(one, _mm256_mul_ps(sp, _mm256_set1_ps(0.75f))), intensity), zero, one);
        const __m256 pb = _mm256_cvtepi32_ps(_mm256_and_si256(p, byte));
        const __m256 pg = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), byte));
        const __m256 pr = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), byte));
        __m256 a = weight;
        // The shift brings in zeros from above, so the alpha needs no mask.
        if (!params.conformAlpha) a = _mm256_mul_ps(a, _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24)), white));
        const __m256 c = _mm256_sub_ps(one, t);
        const __m256 ca = _mm256_mul_ps(c, a);
        const __m256 d = _mm256_add_ps(ca, t);
        // The division runs in all eight lanes, even where d is 0; the blend then puts the scalar
        // form's constant into those lanes.
        const __m256 h = _mm256_blendv_ps(_mm256_set1_ps(1000000.0f), _mm256_div_ps(one, d),
                                          _mm256_cmp_ps(d, _mm256_set1_ps(0.000001f), _CMP_GE_OQ));
        const __m256 full = _mm256_cmp_ps(t, _mm256_set1_ps(0.99f), _CMP_GT_OQ);
        const __m256i ob = ColourLanes(pb, cb, t, ca, h, full), og = ColourLanes(pg, cg, t, ca, h, full),
                      orr = ColourLanes(pr, cr, t, ca, h, full);
        const __m256 edge = params.disappearingEdge ? fade : one;
        const __m256i oa = ChannelLanes(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(d, edge), white), half));
        const __m256i packed = _mm256_or_si256(_mm256_or_si256(ob, _mm256_slli_epi32(og, 8)),
                                               _mm256_or_si256(_mm256_slli_epi32(orr, 16), _mm256_slli_epi32(oa, 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
    }
    _mm256_zeroupper();
    BurnRow(params, sharpness, in + x, map + x, out + x, count - x);
}
#endif

}  // namespace

BurnRowFunction FindBurnRow(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
    // Being asked for is not enough: AVX2 instructions fault on a processor without them, so the
    // path must be available too.
    if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) return &BurnRowAVX2;
#endif
    (void)path;
    return &BurnRow;
}

BurnRowFunction FindBurnRow() { return FindBurnRow(kivsimd::ActiveKernelPath()); }

TextureRowFunction FindTextureRow(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    // Unlike the colour row, this form is built for both depths, since the map holds floats
    // whatever the pixels are.
    if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) return &TextureRowAVX2;
#endif
    (void)path;
    return &TextureRow;
}

BurnEdgesRenderer::BurnEdgesRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& input, XGWorld& output,
                                     const BurnEdgesParams& params, int32_t bandCount)
    : BaseRenderer(host, keyFrame), fInput(input), fOutput(output), fParams(params), fBandCount(bandCount) {}

BurnEdgesRenderer::~BurnEdgesRenderer() = default;

bool BurnEdgesRenderer::Stopped() { return AskedToStop(GetHost()); }

// Without pixels on either side there is nothing to do, and that counts as success. Otherwise the
// host is asked after each stage, and a stop leaves the output partly made.
bool BurnEdgesRenderer::Render() {
    if (!fInput.HasPixels() || !fOutput.HasPixels()) return true;
    const int32_t border = fParams.borderOption;
    fMap = std::make_unique<Float32Map>(GetHost(), fInput.GetHeight(), fInput.GetWidth(), false);
    kivedges::ReadBlurredMap(*fMap, GetHost(), fInput, kFloatMapAlpha, fParams, border, fParams.burnWidth * 0.673f,
                             fParams.burnWidth * 0.673f);
    if (Stopped()) return false;
    // The noise goes in before the second blur, which spreads the single-pixel noise into grains.
    // Below this amount the map stays smooth.
    if (fParams.textureAmount > 0.001f) RunStep(kStepTexture);
    if (Stopped()) return false;
    // GrainAndColour clears soft once it has made the soft edge itself; if it stays set, SoftAlpha
    // does the work below.
    bool soft = fParams.disappearingEdge == 1 && fParams.highQuality;
    if (fParams.grain > 0.005f) {
        // The blur radius before the render's scales: the default grain of 0.15 gives about 1.34.
        const float g = fParams.grain * 8.91725f;
        if (!GrainAndColour(g, soft)) {
            kivedges::BlurAlphaMap(*fMap, fParams, border, g, g, true, GetHost());
            if (Stopped()) return false;
            RunStep(kStepColour);
        }
    } else {
        RunStep(kStepColour);
    }
    if (Stopped()) return false;
    // Softening has to come before ConformAlpha, or the blur would also smear the input's own
    // alpha that is multiplied in there.
    if (soft) SoftAlpha();
    if (fParams.conformAlpha) RunStep(kStepConformAlpha);
    return !Stopped();
}

void BurnEdgesRenderer::RunStep(int32_t step) {
    // The pass borrows whichever map fMap holds now, so Render must have made one before the first
    // step.
    BurnEdgesPass pass(GetHost(), fParams, fInput, fOutput, *fMap, step);
    // The texture's random stream is seeded by band: its split stays the
    // caller's; the other steps do not depend on it.
    const int32_t bands = step == kStepTexture ? fBandCount : BandsOrEveryThread(fBandCount);
    GenericXYProcess process(GetHost(), &fParams, &fOutput, false, bands);
    process.Process(&pass, kXYRowRects);
}

bool BurnEdgesRenderer::GrainAndColour(float radius, bool& soft) {
    std::unique_ptr<Float32Map> grain;
    try {
        // The blurred rows go into a second map while fMap remains the source, so a refusal
        // further down leaves the fallback something to work on.
        grain = std::make_unique<Float32Map>(nullptr, fMap->GetRows(), fMap->GetColumns(), false);
    } catch (const std::bad_alloc&) {
        return false;  // the plain blurs work in place
    }
    // The soft edge's blur along the rows follows the colour step too.
    float rx = 0.0f, ry = 0.0f;
    SoftAlphaRadii(rx, ry);
    std::optional<AlphaTriangleBlurSteps> softAlpha;
    if (soft) softAlpha.emplace(fOutput, rx, ry, true, GetHost());
    // Null where no soft edge is wanted or the blur declines this form; soft then keeps its value
    // for Render.
    AlphaTriangleBlurSteps* const along = softAlpha && softAlpha->Taken() ? &*softAlpha : nullptr;
    // Each run of rows of the grain map takes its colour step as soon as its
    // thread has made it, while the rows are still in that thread's cache.
    BurnEdgesPass colour(GetHost(), fParams, fInput, fOutput, *grain, kStepColour);
    const std::function<void(int32_t, int32_t)> finish = [&colour, along](int32_t first, int32_t end) {
        // The colour step ignores the band, so 0 will do. It has to come first, because AlongRows
        // works on the alpha it has just written.
        colour.RenderRows(first, end, 0);
        if (along) along->AlongRows(first, end);
    };
    if (!kivedges::BlurAlphaMapTwiceInto(*fMap, *grain, fParams, fParams.borderOption, radius, radius, GetHost(),
                                         &finish, true))
        return false;
    // Only the pointer moves, the map itself stays where it is, so the reference held by the
    // colour pass remains valid.
    fMap = std::move(grain);
    // The columns wait until every run of rows is through. After a stop they are left out and soft
    // stays set.
    if (along && !Stopped()) {
        along->DownColumns();
        soft = false;
    }
    return true;
}

// With all scale factors at 1, d is about 1.414 and both radii come to about 0.95, just enough to
// smooth the steps of the edge.
void BurnEdgesRenderer::SoftAlphaRadii(float& rx, float& ry) const {
    const float d = std::sqrt(fParams.fInvScaleX * fParams.fInvScaleX + fParams.fInvScaleY * fParams.fInvScaleY);
    rx = d * fParams.fDownsampleX * 0.673f;
    ry = d * fParams.fDownsampleY * 0.673f;
}

void BurnEdgesRenderer::SoftAlpha() {
    float rx = 0.0f, ry = 0.0f;
    SoftAlphaRadii(rx, ry);
    // The output's alpha blurred as the whole frame's blur would blur it.
    if (TriangleBlurAlphaInPlace(fOutput, rx, ry, true, GetHost())) return;
    const KeptWorld softWorld(fOutput.GetWidth(), fOutput.GetHeight());
    PixWorld& soft = *softWorld;
    if (!soft.HasPixels()) throw int32_t(4);
    {
        // The output blurred into the soft world, whose alpha then goes back.
        PixWorldTriangleBlur blur(nullptr, &soft, &fOutput, GetHost(), kBlurAlphaAuto, true);
        // The blur object lives in its own block, so it is destroyed before the soft world is
        // read.
        blur.Blur(rx, ry, true, false);
    }
    if (Stopped()) return;
    // Only the alpha returns, so the rim's colours keep their sharpness.
    kivedges::CopyAlphaOnPool(GetHost(), soft, fOutput);
}

// ---------------------------------------------------------------- the effect

BurnEdgesFilter::BurnEdgesFilter() : KIVEdgeFilter(CatalogueRowOf(kBurnEdgesFilterId), BurnTraits()) {
    DescribeClassOnce();
}

const EffectParamTable& BurnEdgesFilter::GetEffectTable() { return Table(); }

const int32_t* BurnEdgesFilter::GetCompactViewParamIds() { return kCompactIds; }

int32_t BurnEdgesFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVEdgeFilter::HandleUserChangedSupervisorParameter();
    if (!CanUpdateControls()) return result;
    if (result != 0) return result;
    const bool conform = GetCheckbox(kConformAlphaId);
    // Read ignores this checkbox while Conform Alpha is off, so its control is disabled then.
    if (conform) SetParamEnabled(kDisappearingEdgeId, "Disappearing Edge", true, false);
    else DisableParam(kDisappearingEdgeId, false);
    // The fade width is without effect only if the edge does not disappear, which takes Conform
    // Alpha on and Disappearing Edge off.
    if (!GetCheckbox(kDisappearingEdgeId) && conform) DisableParam(kFadeWidthId, false);
    else SetParamEnabled(kFadeWidthId, "Fade Width", true, false);
    return 0;
}

void BurnEdgesFilter::AddHandles(EventExtra*, void* overlay) {
    // A null overlay adds nothing. Any other pointer must be a ContainerOverlay, since static_cast
    // does not check it.
    if (overlay)
        static_cast<ContainerOverlay*>(overlay)->AddSliderHandle(kProgressionId, 0xFFE62020u, 0.0f, -1, kFrameCentre);
}

int32_t BurnEdgesFilter::Render(EffectFrame& frame) {
    BurnEdgesParams params = frame.host ? BurnEdgesParams(*frame.host) : BurnEdgesParams();
    params.Read(frame.keyFrame, GetQuality() == 2);
    // The renderer copies params but only refers to the source and output. With no band count
    // given, the texture pattern follows the band renderer's own split.
    BurnEdgesRenderer renderer(frame.host, frame.keyFrame, frame.source, frame.output, params);
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(BurnEdgesFilter, kBurnEdgesFilterId);

}  // namespace BurnEdgesFilterNS
KIV_END_DEPTH
