/*
 * Turns brightness and contrast into one lookup table per render, then maps the pixels of each row
 * through it, so the level formula runs per table entry rather than per pixel. The parameter table
 * declares the two sliders whose values Render reads back by the same ids.
 */
#include "effects/color/BrightnessContrast.h"

#include "effects/color/ColorEffectSupport.h"
#include "effects/framework/RowRunner.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace BrightnessContrastFilterNS {

int32_t BrightnessContrastLevel(int32_t level, const BrightnessContrastParams& p) {
    // Contrast -100 gives gain 0, flattening everything to mid-level; at +100 the 100.1 keeps the
    // divisor at 0.1, a gain near 1000, instead of zero.
    const float k = p.contrast < 0.0f ? (p.contrast + 100.0f) * 0.01f : 100.0f / (100.1f - p.contrast);
    // Mid-level and one percent of this build's levels (16 bits: white 0x8000).
    constexpr float kHalf = kIs16Bit ? 16384.0f : 127.5f;
    constexpr float kPercent = kIs16Bit ? 327.68f : 2.55f;
    const float g = p.brightness * kPercent + kHalf;
    // Brightness is added after the gain, so contrast never scales it. With 8 bits, brightness 10
    // and contrast -50, level 255 becomes 127.5 * 0.5 + 153 = 216.75.
    const float x = (float(level) - kHalf) * k + g;
    return kivcolor::ClampToWhite(kivcolor::TruncSaturated(x));
}

void BuildBrightnessContrastTable(kivcolor::LevelTable& table, const BrightnessContrastParams& params) {
    kivcolor::FillLevelTable(table, [&](int32_t i) { return BrightnessContrastLevel(i, params); });
}


namespace {
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Slider(kBrightnessId, "Brightness", {-100, 100}, {-100, 100}, 0, 2),
    kivparams::Slider(kContrastId, "Contrast", {-100, 100}, {-100, 100}, 0, 2),
};
}  // namespace

BrightnessContrastFilter::BrightnessContrastFilter()
    : ColorEffectFilter(CatalogueRowOf(kBrightnessContrastFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& BrightnessContrastFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivcolor::ColorParamTable(kBrightnessContrastFilterId, kOwnParams);
    return kTable;
}

const int32_t* BrightnessContrastFilter::GetCompactViewParamIds() {
    // Static because the caller receives a bare pointer; -1 marks the end.
    static const int32_t kIds[] = {kBrightnessId, kContrastId, kMixWithOriginalId, -1};
    return kIds;
}

int32_t BrightnessContrastFilter::Render(EffectFrame& frame) {
    kivcolor::LevelTable table;
    BuildBrightnessContrastTable(table, {frame.Float(kBrightnessId), frame.Float(kContrastId)});
    const Channel* t = table.data();
    // The lambda copies only the pointer, so table must outlive the row work. Passing t three
    // times gives three channels the same curve.
    RunRows(frame, [t](const Pixel* in, Pixel* out, int32_t width) { kivcolor::LookUpRow(in, out, width, t, t, t); });
    return 0;
}

KIV_REGISTER_EFFECT(BrightnessContrastFilter, kBrightnessContrastFilterId);

}  // namespace BrightnessContrastFilterNS
KIV_END_DEPTH
