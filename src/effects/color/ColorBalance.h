// "KIV Color Balance HLS" and "KIV Color Balance RGB": shift the colour
// balance of every pixel by user offsets; alpha passes through.
//
// HLS turns the hue, moves the lightness toward black or white and scales
// the saturation (by (1 + s)^2, corrected for how much room the moved
// lightness leaves), in the HLS model of imaging/HLSColor.h at the build's
// white (255, or 0x8000 at 16 bits).  Because the correction uses the float
// just above the middle (127.50001, 16384.002) where the model's room is the
// middle and the model truncates on the way back, the defaults can lower a
// channel by one level.
// RGB adds a rounded offset of up to +-255 to each colour channel.
#pragma once
#include <cstdint>

#include "effects/color/ColorTables.h"
#include "effects/color/ColorEffectSupport.h"

KIV_BEGIN_DEPTH
namespace ColorBalanceHLSFilterNS {

inline constexpr int32_t kHueId = 0x950001;
inline constexpr int32_t kLightnessId = 0x950002;
inline constexpr int32_t kSaturationId = 0x950003;

struct ColorBalanceHLSParams {
    float hueOffset = 0.0f;         // degrees, brought into 0..360
    float saturationOffset = 0.0f;  // -1..1
    float lightnessOffset = 0.0f;   // -1..1
};

// From the slider values ("Hue" degrees, "Lightness" and "Saturation"
// -100..100).
ColorBalanceHLSParams MakeColorBalanceHLSParams(float hue, float lightness, float saturation);
void ColorBalanceHLSRow(const Pixel* source, Pixel* output, int32_t count, const ColorBalanceHLSParams& params);


inline constexpr int32_t kColorBalanceHLSFilterId = 210;

class ColorBalanceHLSFilter final : public kivcolor::ColorEffectFilter {
public:
    ColorBalanceHLSFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace ColorBalanceHLSFilterNS

namespace ColorBalanceRGBFilterNS {

inline constexpr int32_t kRedId = 0x950001;
inline constexpr int32_t kGreenId = 0x950002;
inline constexpr int32_t kBlueId = 0x950003;

// The integer offset of a slider value (-100..100) in this build's levels:
// floor(v / 100 x 255 + 0.5), at 16 bits x 32768.
int32_t ColorBalanceOffset(float sliderValue);

struct ColorBalanceRGBTables {
    kivcolor::LevelTable red, green, blue;
};
void BuildColorBalanceRGBTables(ColorBalanceRGBTables& tables, float red, float green, float blue);


inline constexpr int32_t kColorBalanceRGBFilterId = 211;

class ColorBalanceRGBFilter final : public kivcolor::ColorEffectFilter {
public:
    ColorBalanceRGBFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace ColorBalanceRGBFilterNS
KIV_END_DEPTH
