// Hue, lightness and saturation of 8-bit pixels: the one HLS model of the
// package.  Single-precision float throughout; every user (colour
// correction, pixel chooser, colour interpolation ...) must get identical
// results, so the conversions live here once.
#pragma once
#include <cstdint>
#include <type_traits>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

struct HLSColor {
    float hue = 0.0f;         // degrees; RGBToHLS gives -60..300 (not wrapped)
    float saturation = 0.0f;  // 0..1
    float lightness = 0.0f;   // 0..255, a multiple of 0.5
    int32_t alpha = 0;        // only the low byte is read back

    // Converts back; hues outside 0..360 wrap.  Writes all four bytes.
    void ToRGB(Pixel32& out) const;
};

void RGBToHLS(HLSColor& out, const Pixel32& pixel);

// The same model over channels of white 0x8000: lightness 0..0x8000 and
// every 255 of the 8-bit form (510, 127.5) taken at that white.
struct HLSColorDeep {
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;  // 0..0x8000
    int32_t alpha = 0;
    // Converts back (hues wrap; channels truncated); writes all four.
    void ToRGB(Pixel64& out) const;
};
void RGBToHLS(HLSColorDeep& out, const Pixel64& pixel);
// One channel of the conversion back, for a hue in degrees (wrapped into
// 0..360; a hue that is not a finite number counts as 0).
uint8_t HLSHueToChannel(float m1, float m2, float hue);
// HLS saturation of the colour channels scaled to 0..255, rounded half up.
int32_t GetPixelSaturation(const Pixel32& pixel);
// The same scaled to 0..0x8000.
int32_t GetPixelSaturation(const Pixel64& pixel);

// The model at this build's white: HLSColor at 8 bits, HLSColorDeep at 16.
using DepthHLSColor = std::conditional_t<kIs16Bit, HLSColorDeep, HLSColor>;

KIV_END_DEPTH
