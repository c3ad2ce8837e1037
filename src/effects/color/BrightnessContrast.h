// "KIV Brightness-Contrast": shifts the brightness of red, green and blue
// and stretches or flattens their contrast around mid-grey, one curve for
// the three channels; alpha passes through.
//
// The curve is x = (c - 127.5) k + g, truncated and clamped, with k = (contrast
// + 100) / 100 below 0 and 100 / (100.1 - contrast) from 0 on, and g =
// brightness x 2.55 + 127.5.  The 100.1 makes the default settings slightly
// flatter than the identity: 128..255 come out one lower.
#pragma once
#include <cstdint>

#include "effects/color/ColorTables.h"
#include "effects/color/ColorEffectSupport.h"

KIV_BEGIN_DEPTH
namespace BrightnessContrastFilterNS {

inline constexpr int32_t kBrightnessId = 0x950001;
inline constexpr int32_t kContrastId = 0x950002;

struct BrightnessContrastParams {
    float brightness = 0.0f;  // slider units, -100..100
    float contrast = 0.0f;
};

// The output level of one level of this build (0..255, or 0..0x8000 at 16
// bits with 16384 as the middle and 327.68 levels a percent).
int32_t BrightnessContrastLevel(int32_t level, const BrightnessContrastParams& params);
// The table of the three colour channels.
void BuildBrightnessContrastTable(kivcolor::LevelTable& table, const BrightnessContrastParams& params);


inline constexpr int32_t kBrightnessContrastFilterId = 209;

class BrightnessContrastFilter final : public kivcolor::ColorEffectFilter {
public:
    BrightnessContrastFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace BrightnessContrastFilterNS
KIV_END_DEPTH
