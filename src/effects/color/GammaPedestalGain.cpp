/*
 * Maps each colour channel through a lookup table that holds a gamma, pedestal, gain and black
 * stretch curve. For a frame, Render reads the parameters, BuildGammaPedestalGainTables runs
 * GammaPedestalGainLevel over the levels, and LookUpFrame applies the finished tables, so the
 * power function is paid per table entry instead of per pixel. When red drives the other channels,
 * the green and blue tables stay empty and their accessors hand out the red one. The rest declares
 * the controls, disables those without effect and places the viewer handles.
 */
#include "effects/color/GammaPedestalGain.h"

#include <math.h>

#include "effects/color/ColorEffectSupport.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace GammaPedestalGainFilterNS {

// The gamma sliders reach down to 0 and the curve divides by the gamma, so the lower bound keeps
// the exponent 1 / gamma at 10 or less. NaN fails both comparisons and therefore ends at 99.9;
// writing the second test as gamma > 99.9f would let it through.
float ClampGamma(float gamma) {
    if (gamma < 0.1f) return 0.1f;
    if (!(gamma <= 99.9f)) return 99.9f;
    return gamma;
}

int32_t GammaPedestalGainLevel(int32_t level, float gamma, float pedestal, float gain, float blackStretch) {
    // White and mid-grey of this build's levels (16 bits: 0x8000, 0x4000).
    constexpr float kTop = kIs16Bit ? 32768.0f : 255.0f;
    constexpr float kToUnit = kIs16Bit ? 1.0f / 32768.0f : 0.003921569f;
    constexpr float kMid = kIs16Bit ? 16384.0f : 128.0f;
    constexpr float kPerMid = kIs16Bit ? 1.0f / 16384.0f : 0.0078125f;
    const float x = float(level) * kToUnit;
    const float v = ::powf(x, 1.0f / gamma) * kTop;
    // The pedestal weighs the distance to white and the gain the distance from black. With 8 bits,
    // gamma 1, pedestal 0.1 and gain 1, level 128 becomes 12.7 + 128 = 140.7, which rounds to 141.
    const float low = (kTop - v) * pedestal;
    const float high = v * gain;
    const float w = low + high;
    float r;
    if (w >= kMid) {
        r = w;
    } else {
        // t falls from 1 at black to 0 at mid-grey, so the stretch fades out and meets the upper
        // branch without a step. With 8 bits, a stretch of 2 and w = 64, t is 0.5, the factor 1.25
        // and the result 80. A negative pedestal can make w negative; the final clamp deals with
        // that.
        const float t = 1.0f - w * kPerMid;
        r = ((t * t) * (blackStretch - 1.0f) + 1.0f) * w;
    }
    return kivcolor::ClampToWhite(kivcolor::TruncSaturated(r + 0.5f));
}

void BuildGammaPedestalGainTables(GammaPedestalGainTables& tables, const GammaPedestalGainParams& p) {
    const auto fill = [&](kivcolor::LevelTable& table, const ChannelCurve& c) {
        // Clamped once per curve, because GammaPedestalGainLevel divides by the gamma without
        // checking it.
        const float gamma = ClampGamma(c.gamma);
        kivcolor::FillLevelTable(table, [&](int32_t i) {
            return GammaPedestalGainLevel(i, gamma, c.pedestal, c.gain, p.blackStretch);
        });
    };
    fill(tables.red, p.red);
    if (p.allFollowRed) {
        // Emptiness is what Green() and Blue() test before falling back to red; a tables object
        // filled earlier would otherwise go on serving its old curves.
        tables.green.clear();
        tables.blue.clear();
    } else {
        fill(tables.green, p.green);
        fill(tables.blue, p.blue);
    }
}


namespace {
constexpr kivparams::Range kGammaRange{0, 32767}, kGammaShown{0, 5};
constexpr kivparams::Range kLevelRange{-32767, 32767}, kLevelShown{-2, 2};
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Slider(kBlackStretchId, "Black Stretch", {1, 100}, {1, 20}, 1, 2),
    kivparams::Checkbox(kAllFollowRedId, "All Follow Red", "", true, kRowSupervised),
    kivparams::Slider(kRedGammaId, "Red Gamma", kGammaRange, kGammaShown, 1, 2),
    kivparams::Slider(kRedPedestalId, "Red Pedestal", kLevelRange, kLevelShown, 0, 2),
    kivparams::Slider(kRedGainId, "Red Gain", kLevelRange, kLevelShown, 1, 2),
    kivparams::Slider(kGreenGammaId, "Green Gamma", kGammaRange, kGammaShown, 1, 2),
    kivparams::Slider(kGreenPedestalId, "Green Pedestal", kLevelRange, kLevelShown, 0, 2),
    kivparams::Slider(kGreenGainId, "Green Gain", kLevelRange, kLevelShown, 1, 2),
    kivparams::Slider(kBlueGammaId, "Blue Gamma", kGammaRange, kGammaShown, 1, 2),
    kivparams::Slider(kBluePedestalId, "Blue Pedestal", kLevelRange, kLevelShown, 0, 2),
    kivparams::Slider(kBlueGainId, "Blue Gain", kLevelRange, kLevelShown, 1, 2),
};
}  // namespace

GammaPedestalGainFilter::GammaPedestalGainFilter() : ColorEffectFilter(CatalogueRowOf(kGammaPedestalGainFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& GammaPedestalGainFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivcolor::ColorParamTable(kGammaPedestalGainFilterId, kOwnParams);
    return kTable;
}

const int32_t* GammaPedestalGainFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kBlackStretchId, kAllFollowRedId, kRedGammaId,     kRedPedestalId,
                                   kRedGainId,      kGreenGammaId,   kGreenPedestalId, kGreenGainId,
                                   kBlueGammaId,    kBluePedestalId, kBlueGainId,      kMixWithOriginalId,
                                   -1};
    return kIds;
}

int32_t GammaPedestalGainFilter::HandleUserChangedSupervisorParameter() {
    KIVEffectFilter::HandleUserChangedSupervisorParameter();
    // If the suite is absent and cannot be prepared, the controls keep their present state and the
    // call still returns 0.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    static const struct {
        int32_t id;
        const char* name;
    } kGreenBlue[] = {{kGreenGammaId, "Green Gamma"}, {kGreenPedestalId, "Green Pedestal"},
                      {kGreenGainId, "Green Gain"},   {kBlueGammaId, "Blue Gamma"},
                      {kBluePedestalId, "Blue Pedestal"}, {kBlueGainId, "Blue Gain"}};
    const bool follow = GetCheckbox(kAllFollowRedId);
    for (const auto& p : kGreenBlue) {
        if (follow)
            DisableParam(p.id, false);
        else
            SetParamEnabled(p.id, p.name, true, false);
    }
    return 0;
}

int32_t GammaPedestalGainFilter::Render(EffectFrame& frame) {
    GammaPedestalGainParams p;
    p.allFollowRed = frame.Int(kAllFollowRedId) != 0;
    p.blackStretch = frame.Float(kBlackStretchId);
    p.red = {frame.Float(kRedGammaId), frame.Float(kRedPedestalId), frame.Float(kRedGainId)};
    p.green = {frame.Float(kGreenGammaId), frame.Float(kGreenPedestalId), frame.Float(kGreenGainId)};
    p.blue = {frame.Float(kBlueGammaId), frame.Float(kBluePedestalId), frame.Float(kBlueGainId)};
    GammaPedestalGainTables t;
    // r, g and b point into t, so t has to stay alive until the lookup is done. With all channels
    // following red, the three pointers are equal.
    BuildGammaPedestalGainTables(t, p);
    const Channel* r = t.Red();
    const Channel* g = t.Green();
    const Channel* b = t.Blue();
    kivcolor::LookUpFrame(frame, r, g, b);
    return 0;
}

KIV_REGISTER_EFFECT(GammaPedestalGainFilter, kGammaPedestalGainFilterId);

}  // namespace GammaPedestalGainFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace GammaPedestalGainFilterNS {

// The handles edit the red curve only, which moves the whole picture while green and blue follow
// it. The untyped overlay must really be a ContainerOverlay, as the cast does not check; null adds
// nothing.
void GammaPedestalGainFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kSlider, kRedGammaId, 0xFFE62020u, 0.0f},
        {HandleSpec::kSlider, kRedPedestalId, 0xFF20C020u, 30.0f},
        {HandleSpec::kSlider, kRedGainId, 0xFF2020E6u, -30.0f}});
}

}  // namespace GammaPedestalGainFilterNS
KIV_END_DEPTH
