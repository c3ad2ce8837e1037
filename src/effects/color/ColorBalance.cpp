/*
 * Implements two colour balance effects, one working on hue, lightness and saturation, the other
 * on the red, green and blue levels. The first turns its sliders into offsets once per frame, then
 * converts each pixel to the HLS model, moves it there and converts it back. The second does its
 * arithmetic in advance: it builds three level tables, and the frame pass is a plain lookup. In
 * both, Render hands the row pass data that lives on its own stack, so the rows have to be
 * finished before it returns.
 */
#include "effects/color/ColorBalance.h"

#include <cmath>

#include "XPlatform/Classes/HLSColor.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace ColorBalanceHLSFilterNS {

// Brings the hue into 0..360 by whole turns, so -30 becomes 330; 360 itself stays and is wrapped
// later by the row loop. A hue that is infinite or not a number becomes 0, since no number of
// turns would bring it into range.
ColorBalanceHLSParams MakeColorBalanceHLSParams(float hue, float lightness, float saturation) {
    ColorBalanceHLSParams p;
    float h = hue;
    if (std::isfinite(h)) {
        while (h > 360.0f) h -= 360.0f;
        while (h < 0.0f) h += 360.0f;
    } else {
        h = 0.0f;
    }
    p.hueOffset = h;
    p.saturationOffset = saturation * 0.01f;
    p.lightnessOffset = lightness * 0.01f;
    return p;
}

namespace {
inline float Clamp01OrZero(float v) {
    // The test is negated because NaN fails every ordered comparison; v < 0 would let it through.
    if (!(v >= 0.0f)) return 0.0f;  // below 0 or not a number
    return v > 1.0f ? 1.0f : v;
}
}  // namespace

void ColorBalanceHLSRow(const Pixel* source, Pixel* output, int32_t count, const ColorBalanceHLSParams& params) {
    // The model at this build's white: lightness 0..white, its middle, and
    // the float just above the middle that keeps the room's divisor off 0.
    constexpr float kW = float(kWhite);
    constexpr float kHalf = kIs16Bit ? 16384.0f : 127.5f;
    constexpr float kHalfUp = kIs16Bit ? 16384.002f : 127.50001f;
    // The factor is 0 at an offset of -1, 1 at 0 and 4 at +1; an offset of 0.5 gives 2.25.
    const float k = (params.saturationOffset + 1.0f) * (params.saturationOffset + 1.0f);
    const float a = params.lightnessOffset;
    const float hueOffset = params.hueOffset;
    for (int32_t x = 0; x < count; ++x) {
        const Pixel s = source[x];
        DepthHLSColor c;
        RGBToHLS(c, s);
        float hue = c.hue + hueOffset;
        // The offset is at most 360, so for a model hue below 360 one subtraction is enough: 300 +
        // 90 = 390 becomes 30.
        if (hue >= 360.0f)
            hue -= 360.0f;
        else if (!(hue >= 0.0f))
            hue += 360.0f;
        const float l = c.lightness;
        // A negative offset goes that share of the way to black, a positive one that share of the
        // way to white. At 8 bits a lightness of 100 becomes 50 at -0.5 and 177.5 at +0.5.
        float moved = a < 0.0f ? l * a + l : (kW - l) * a + l;
        if (!(moved >= 0.0f)) moved = 0.0f;
        if (moved > kW) moved = kW;
        float sat = c.saturation;
        if (sat > 0.00001f) {
            // Room is the distance to the nearer end of the lightness range, taken before the move
            // and divided by the one after it. At 8 bits, 100 moved to 177.5 gives 100 / 77.5,
            // about 1.29. A move all the way to white leaves a tiny divisor instead of 0, and the
            // clamp then holds the large product at 1.
            const float room = (kHalf - std::fabs(l - kHalf)) / (kHalfUp - std::fabs(moved - kHalf));
            sat = Clamp01OrZero(sat * k * room);
        }
        c.hue = hue;
        c.saturation = sat;
        c.lightness = moved;
        Pixel o;
        c.ToRGB(o);
        // Set after ToRGB so that the source's alpha stands, whatever the conversion leaves there.
        o.a = s.a;
        output[x] = o;
    }
}


namespace {
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Angle(kHueId, "Hue", 0),
    kivparams::Slider(kLightnessId, "Lightness", {-100, 100}, {-100, 100}, 0, 1),
    kivparams::Slider(kSaturationId, "Saturation", {-100, 100}, {-100, 100}, 0, 1),
};
}  // namespace

ColorBalanceHLSFilter::ColorBalanceHLSFilter() : ColorEffectFilter(CatalogueRowOf(kColorBalanceHLSFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& ColorBalanceHLSFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivcolor::ColorParamTable(kColorBalanceHLSFilterId, kOwnParams);
    return kTable;
}

const int32_t* ColorBalanceHLSFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kHueId, kLightnessId, kSaturationId, kMixWithOriginalId, -1};
    return kIds;
}

int32_t ColorBalanceHLSFilter::Render(EffectFrame& frame) {
    const ColorBalanceHLSParams p =
        MakeColorBalanceHLSParams(frame.Float(kHueId), frame.Float(kLightnessId), frame.Float(kSaturationId));
    RunRows(frame, [&p](const Pixel* in, Pixel* out, int32_t width) { ColorBalanceHLSRow(in, out, width, p); });
    return 0;
}

KIV_REGISTER_EFFECT(ColorBalanceHLSFilter, kColorBalanceHLSFilterId);

}  // namespace ColorBalanceHLSFilterNS

namespace ColorBalanceRGBFilterNS {

// Floor comes before the truncation for the sake of negative values: at 8 bits -100 gives -254.5,
// which floor takes to -255 and truncation alone to -254. Halves round upward, so 50 gives 128 and
// -50 gives -127.
int32_t ColorBalanceOffset(float sliderValue) {
    // In this build's levels (16 bits: white 0x8000).
    constexpr float kTop = kIs16Bit ? 32768.0f : 255.0f;
    return kivcolor::TruncSaturated(std::floor(double(sliderValue * 0.01f * kTop + 0.5f)));
}

void BuildColorBalanceRGBTables(ColorBalanceRGBTables& tables, float red, float green, float blue) {
    const auto fill = [](kivcolor::LevelTable& table, float value) {
        const int32_t d = ColorBalanceOffset(value);
        // The clamp makes levels pushed past either end pile up there: at 8 bits, level 200 with a
        // slider at 50 is 328 and becomes 255.
        kivcolor::FillLevelTable(table, [d](int32_t i) { return kivcolor::ClampToWhite(i + d); });
    };
    fill(tables.red, red);
    fill(tables.green, green);
    fill(tables.blue, blue);
}


namespace {
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Slider(kRedId, "Red", {-100, 100}, {-100, 100}, 0, 1),
    kivparams::Slider(kGreenId, "Green", {-100, 100}, {-100, 100}, 0, 1),
    kivparams::Slider(kBlueId, "Blue", {-100, 100}, {-100, 100}, 0, 1),
};
}  // namespace

ColorBalanceRGBFilter::ColorBalanceRGBFilter() : ColorEffectFilter(CatalogueRowOf(kColorBalanceRGBFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& ColorBalanceRGBFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivcolor::ColorParamTable(kColorBalanceRGBFilterId, kOwnParams);
    return kTable;
}

const int32_t* ColorBalanceRGBFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kRedId, kGreenId, kBlueId, kMixWithOriginalId, -1};
    return kIds;
}

int32_t ColorBalanceRGBFilter::Render(EffectFrame& frame) {
    ColorBalanceRGBTables t;
    BuildColorBalanceRGBTables(t, frame.Float(kRedId), frame.Float(kGreenId), frame.Float(kBlueId));
    const Channel* r = t.red.data();
    const Channel* g = t.green.data();
    const Channel* b = t.blue.data();
    kivcolor::LookUpFrame(frame, r, g, b);
    return 0;
}

KIV_REGISTER_EFFECT(ColorBalanceRGBFilter, kColorBalanceRGBFilterId);

}  // namespace ColorBalanceRGBFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace ColorBalanceHLSFilterNS {

void ColorBalanceHLSFilter::AddHandles(EventExtra*, void* overlay) {
    // The cast is unchecked, so the caller must pass a ContainerOverlay or null; null adds no
    // handles.
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kDial, kHueId, 0xFFE62020u, 0.0f},
        {HandleSpec::kSlider, kLightnessId, 0xFF2020E6u, 15.0f},
        {HandleSpec::kSlider, kSaturationId, 0xFF20C020u, -15.0f}});
}

}  // namespace ColorBalanceHLSFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace ColorBalanceRGBFilterNS {

void ColorBalanceRGBFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kSlider, kRedId, 0xFFE62020u, 0.0f},
        {HandleSpec::kSlider, kGreenId, 0xFF20C020u, 30.0f},
        {HandleSpec::kSlider, kBlueId, 0xFF2020E6u, -30.0f}});
}

}  // namespace ColorBalanceRGBFilterNS
KIV_END_DEPTH
