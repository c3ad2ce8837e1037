#include "effects/color/BrightnessContrast.h"

KIV_BEGIN_DEPTH
namespace BrightnessContrastFilterNS {

int32_t BrightnessContrastLevel(int32_t level, const BrightnessContrastParams& p) {
    const float k = p.contrast < 0.0f ? (p.contrast + 100.0f) * 0.01f : 100.0f / (100.1f - p.contrast);
    const float g = p.brightness * 2.55f + 127.5f;
    const float x = (float(level) - 127.5f) * k + g;
    return kivcolor::ClampLevel(kivcolor::TruncSaturated(x));
}

void BuildBrightnessContrastTable(kivcolor::LevelTable& table, const BrightnessContrastParams& params) {
    kivcolor::FillLevelTable(table, [&](int32_t i) { return BrightnessContrastLevel(i, params); });
}

}  // namespace BrightnessContrastFilterNS
KIV_END_DEPTH
