/*
 * Selects pixels by their closeness to a key colour in HLS and then recolours them, keys them out
 * or shows the selection as a grey mask. Render copies the controls into settings,
 * MakeReplaceColorParams turns these once per frame into scaled tolerances and shifts, and
 * ReplaceColorRow applies them to the rows. For each pixel, SelectionWeight multiplies three
 * SoftMatch results into a weight from 0 to 1, which the chosen output mode uses as grey level,
 * alpha reduction or blend factor.
 */
#include "effects/color/ReplaceColor.h"

#include <cmath>

#include "effects/color/ColorEffectSupport.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace ReplaceColorFilterNS {

// Turns control values into the units of the row loop. The order matters: the key colour must be
// in HLS before the saturation and lightness tolerances are scaled by it, and the lower limit
// comes last so that it holds for the final values.
ReplaceColorParams MakeReplaceColorParams(const ReplaceColorSettings& in) {
    ReplaceColorParams p;
    p.showMask = in.showMask;
    p.keySelection = in.keySelection;
    p.keyColor = kivcolor::ColorFromWord(in.keyColor);
    p.hueTolerance = in.hueTolerance * (1.0f / 99.0f);
    p.lightnessTolerance = in.lightnessTolerance * (1.0f / 99.0f);
    p.saturationTolerance = in.saturationTolerance * (1.0f / 99.0f);
    p.softness = in.matchSoftness * 0.01f;
    p.invertSelection = in.invertSelection;
    // A non-finite angle is replaced first, because infinity would never leave the loops below.
    // They bring the angle into 0..360, so -90 becomes 270 and 450 becomes 90; exactly 360 stays
    // and is wrapped per pixel.
    float hue = std::isfinite(in.hueTransform) ? in.hueTransform : 0.0f;
    while (hue < 0.0f) hue += 360.0f;
    while (hue > 360.0f) hue -= 360.0f;
    p.hueShift = hue;
    p.lightnessShift = in.lightnessTransform * float(kWhite);
    p.saturationShift = in.saturationTransform;
    RGBToHLS(p.keyHLS, kivcolor::FromPixel8(p.keyColor, FromChannel8(p.keyColor.a)));
    // Each tolerance is scaled by the largest distance possible on its axis. Hues are at most half
    // a turn apart, so a setting of 20 gives 20 / 99 * 0.5 = 0.101, about 36 degrees. For
    // saturation and lightness the reach depends on the key: 0.5 from a middle value, 1 from
    // either end.
    p.hueTolerance *= 0.5f;
    p.saturationTolerance *= 0.5f + std::fabs(0.5f - p.keyHLS.saturation);
    p.lightnessTolerance *= 0.5f + std::fabs(0.5f - p.keyHLS.lightness / float(kWhite));
    // SoftMatch divides by tolerance times softness, so neither may be 0. The negated comparison
    // also replaces NaN.
    for (float* v : {&p.softness, &p.hueTolerance, &p.lightnessTolerance, &p.saturationTolerance})
        if (!(double(*v) >= 0.0001)) *v = 0.0001f;
    return p;
}

float SoftMatch(float d, float t, float s) {
    const float ts = t * s;
    float m;
    if (d < t - ts)
        m = 1.0f;
    else if (d > t * (1.0f + s))
        m = 0.0f;
    else
        m = 0.5f * (1.0f + std::cos((d - t + ts) * 3.1415927f / (ts * 2.0f)));
    return m < 0.0f ? 0.0f : m > 1.0f ? 1.0f : m;
}

float SelectionWeight(const DepthHLSColor& hls, const ReplaceColorParams& p) {
    float dH = std::fabs(hls.hue - p.keyHLS.hue) * (1.0f / 360.0f);
    // Hue is a circle, so the shorter way round counts: 350 and 10 degrees differ by 340 / 360 =
    // 0.944, which becomes 0.056, or 20 degrees.
    if (dH > 0.5f) dH = 1.0f - dH;
    const float dL = std::fabs(hls.lightness - p.keyHLS.lightness) * (1.0f / float(kWhite));
    const float dS = std::fabs(hls.saturation - p.keyHLS.saturation);
    // Matches lie in 0..1, so one of 0 makes the product 0: the others need
    // not be computed.
    float w = 0.0f;
    if (const float mH = SoftMatch(dH, p.hueTolerance, p.softness); mH != 0.0f)
        if (const float mL = SoftMatch(dL, p.lightnessTolerance, p.softness); mL != 0.0f)
            w = SoftMatch(dS, p.saturationTolerance, p.softness) * mL * mH;
    // Inverted after the product, so a pixel that fails on a single axis already counts as fully
    // selected.
    return p.invertSelection ? 1.0f - w : w;
}

namespace {

// k is a 16-bit fraction where 65536 gives the target exactly. At 16 bits per channel the product
// can reach 32768 * 65536 = 2^31, too large for int32_t, hence the 64-bit arithmetic. The shift
// rounds down, also for negative differences: from 100 to 50 with k = 32768 gives 75.
inline Channel Blend16(Channel src, Channel target, int64_t k) {
    return Channel(int64_t(src) + (((int64_t(target) - int64_t(src)) * k) >> 16));
}

}  // namespace

void ReplaceColorRow(const Pixel* source, Pixel* output, int32_t count, const ReplaceColorParams& p) {
    for (int32_t x = 0; x < count; ++x) {
        const Pixel s = source[x];
        DepthHLSColor hls;
        RGBToHLS(hls, s);
        const float w = SelectionWeight(hls, p);
        // The mask is tested before keying, so it shows the weight whatever the other output
        // settings say, and it is written opaque.
        if (p.showMask) {
            const Channel grey = Channel(kivcolor::TruncSaturated(w * float(kWhite) + 0.5f));
            output[x] = Pixel{grey, grey, grey, Channel(kWhite)};
            continue;
        }
        if (p.keySelection) {
            Pixel o = s;
            // Only alpha changes: a fully selected pixel becomes transparent, and one with weight
            // 0.25 keeps three quarters of its alpha.
            o.a = Channel(kivcolor::TruncSaturated(float(s.a) * (1.0f - w) + 0.5f));
            output[x] = o;
            continue;
        }
        // A pixel outside the selection keeps its colour exactly.
        const int64_t k = kivcolor::TruncSaturated(65536.0f * w + 0.5f);
        if (k == 0) {
            output[x] = s;
            continue;
        }
        // The shift lies within 0..360, so a single correction brings the sum back into range.
        float hue = hls.hue + p.hueShift;
        if (hue >= 360.0f)
            hue -= 360.0f;
        else if (hue < 0.0f)
            hue += 360.0f;
        const float l = hls.lightness;
        float moved = l + p.lightnessShift;
        constexpr float kW = float(kWhite);
        // Keeps the colour strength when lightness moves, as the same saturation means less colour
        // near black and white. Going from a quarter of white to half with saturation 0.8 and no
        // saturation shift gives 0.5 * 0.8 / 1.0001, about 0.4. The small constant avoids a zero
        // divisor when the new lightness is exactly black or white.
        float sat = (1.0f - std::fabs(1.0f - l * (2.0f / kW))) * (hls.saturation + p.saturationShift) /
                    (1.0f - std::fabs(1.0f - moved * (2.0f / kW)) + 0.0001f);
        // Limited only after the division above, which reads the unlimited value. Beyond black or
        // white the divisor can turn negative or tiny, so the quotient needs limits too; the
        // negated test sends NaN to 0.
        moved = moved < 0.0f ? 0.0f : moved > kW ? kW : moved;
        if (!(sat >= 0.0f)) sat = 0.0f;
        if (sat > 1.0f) sat = 1.0f;
        DepthHLSColor recoloured{hue, sat, moved, hls.alpha};
        Pixel n;
        recoloured.ToRGB(n);
        // Pixel is filled in the order blue, green, red, alpha. Alpha comes straight from the
        // source, so recolouring never changes it.
        output[x] = Pixel{Blend16(s.b, n.b, k), Blend16(s.g, n.g, k), Blend16(s.r, n.r, k), s.a};
    }
}


namespace {
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kViewId, "View", "Corrected Layer|Color Correction Mask", 0),
    kivparams::Colour(kKeyColorId, "Source-Key Color", 0xFF00FF00u),
    kivparams::Slider(kHueToleranceId, "Hue Tolerance", {0, 100}, {0, 100}, 20, 1),
    kivparams::Slider(kLightnessToleranceId, "Lightness Tolerance", {0, 100}, {0, 100}, 20, 1),
    kivparams::Slider(kSaturationToleranceId, "Saturation Tolerance", {0, 100}, {0, 100}, 20, 1),
    kivparams::Slider(kMatchSoftnessId, "Match Softness", {0, 100}, {0, 100}, 50, 1),
    kivparams::Checkbox(kInvertSelectionId, "Invert Selection", "", false),
    kivparams::Checkbox(kKeySelectionId, "Key Selection", "", false),
    kivparams::Angle(kHueTransformId, "Hue Transform", 0),
    kivparams::Slider(kLightnessTransformId, "Lightness Transform", {-1, 1}, {-1, 1}, 0, 2),
    kivparams::Slider(kSaturationTransformId, "Saturation Transform", {-1, 1}, {-1, 1}, 0, 2),
};
}  // namespace

ReplaceColorFilter::ReplaceColorFilter() : ColorEffectFilter(CatalogueRowOf(kReplaceColorFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& ReplaceColorFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivcolor::ColorParamTable(kReplaceColorFilterId, kOwnParams);
    return kTable;
}

const int32_t* ReplaceColorFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kViewId,
                                   kKeyColorId,
                                   kHueToleranceId,
                                   kLightnessToleranceId,
                                   kSaturationToleranceId,
                                   kMatchSoftnessId,
                                   kInvertSelectionId,
                                   kKeySelectionId,
                                   kHueTransformId,
                                   kLightnessTransformId,
                                   kSaturationTransformId,
                                   kMixWithOriginalId,
                                   -1};
    return kIds;
}

// The listed controls are the ones ReplaceColorRow does not reach while the mask is shown, so they
// are disabled in that view. Tolerances, softness and inversion shape the mask itself and stay
// available.
int32_t ReplaceColorFilter::HandleUserChangedSupervisorParameter() {
    KIVEffectFilter::HandleUserChangedSupervisorParameter();
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    static const struct {
        int32_t id;
        const char* name;
    } kRecolouring[] = {{kKeySelectionId, "Key Selection"},
                        {kHueTransformId, "Hue Transform"},
                        {kLightnessTransformId, "Lightness Transform"},
                        {kSaturationTransformId, "Saturation Transform"}};
    const bool mask = GetPopup(kViewId) != 0;
    for (const auto& p : kRecolouring) {
        if (mask)
            DisableParam(p.id, false);
        else
            SetParamEnabled(p.id, p.name, true, false);
    }
    return 0;
}

bool ReplaceColorFilter::LeavesAlpha(const EffectFrame& frame) { return frame.Int(kKeySelectionId) == 0; }

int32_t ReplaceColorFilter::Render(EffectFrame& frame) {
    ReplaceColorSettings st;
    st.showMask = frame.Int(kViewId) != 0;
    st.keySelection = frame.Int(kKeySelectionId) != 0;
    st.keyColor = uint32_t(frame.Int(kKeyColorId));
    st.hueTolerance = frame.Float(kHueToleranceId);
    st.lightnessTolerance = frame.Float(kLightnessToleranceId);
    st.saturationTolerance = frame.Float(kSaturationToleranceId);
    st.matchSoftness = frame.Float(kMatchSoftnessId);
    st.invertSelection = frame.Int(kInvertSelectionId) != 0;
    st.hueTransform = frame.Float(kHueTransformId);
    st.lightnessTransform = frame.Float(kLightnessTransformId);
    st.saturationTransform = frame.Float(kSaturationTransformId);
    // Converted once for the frame. The row function holds p by reference and only reads it, so
    // rows can share it, but p must live until RunRows has returned.
    const ReplaceColorParams p = MakeReplaceColorParams(st);
    RunRows(frame, [&p](const Pixel* in, Pixel* out, int32_t width) { ReplaceColorRow(in, out, width, p); });
    return 0;
}

KIV_REGISTER_EFFECT(ReplaceColorFilter, kReplaceColorFilterId);

}  // namespace ReplaceColorFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace ReplaceColorFilterNS {

// Offers the three recolouring shifts in the viewer: a dial for the hue angle and sliders for the
// other two. As in the cast's assumption, overlay must be a ContainerOverlay or null, and null
// adds nothing.
void ReplaceColorFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kDial, kHueTransformId, 0xFFE62020u, 0.0f},
        {HandleSpec::kSlider, kLightnessTransformId, 0xFF2020E6u, 15.0f},
        {HandleSpec::kSlider, kSaturationTransformId, 0xFF20C020u, -15.0f}});
}

}  // namespace ReplaceColorFilterNS
KIV_END_DEPTH
