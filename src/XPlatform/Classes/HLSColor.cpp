/*
 * Converts pixels to hue, lightness and saturation and back through one pair of templates, ToHLS
 * and FromHLS, instantiated for each white level. The overload's pixel type picks the white, so
 * both forms exist in either depth build. The way out works from the largest and smallest colour
 * channel; the way back turns lightness and saturation into a low and a high level and reads each
 * channel off one hue curve.
 */
#include "XPlatform/Classes/HLSColor.h"

#include <algorithm>
#include <cmath>

KIV_BEGIN_DEPTH

namespace {
struct Extremes {
    float sum;
    float diff;
    int32_t max;
    int32_t min;
};

template <class P>
Extremes ExtremesOf(const P& p) {
    const int32_t r = p.r, g = p.g, b = p.b;
    const int32_t mx = std::max({r, g, b});
    const int32_t mn = std::min({r, g, b});
    return {float(mx + mn), float(mx - mn), mx, mn};
}

// The model at white W: 255 in the 8-bit form, 0x8000 in the deep one.
template <int32_t W, class Colour, class P>
void ToHLS(Colour& out, const P& pixel) {
    constexpr float kHalf = float(W) * 0.5f;
    constexpr float kTwice = float(W) * 2.0f;
    const Extremes e = ExtremesOf(pixel);
    out.lightness = e.sum * 0.5f;
    out.alpha = pixel.a;
    if (e.max == e.min) {
        out.saturation = 0.0f;
        out.hue = 0.0f;
        return;
    }
    // The early return for greys keeps both divisors above zero for channels up to white. With r
    // 200, g 100, b 50 the sum is 250 and the difference 150, so lightness is 125, saturation 0.6
    // and hue 20.
    out.saturation = out.lightness > kHalf ? e.diff / (kTwice - e.sum) : e.diff / e.sum;
    const int32_t r = pixel.r, g = pixel.g, b = pixel.b;
    float h;
    if (r == e.max)
        h = float(g - b) / e.diff;
    else if (g == e.max)
        h = float(b - r) / e.diff + 2.0f;
    else
        h = float(r - g) / e.diff + 4.0f;
    out.hue = h * 60.0f;
}

float HueToLevel(float m1, float m2, float hue) {
    float h = hue;
    // An infinite hue would never leave the wrapping loops, since adding or subtracting 360 does
    // not change it.
    if (!std::isfinite(h)) h = 0.0f;
    // Far outside a few turns the loops below would not move the value any
    // more in single precision.
    if (h >= 36000.0f || h <= -36000.0f) h = std::fmod(h, 360.0f);
    while (h < 0.0f) h += 360.0f;
    while (h >= 360.0f) h -= 360.0f;
    if (h < 60.0f) return (m2 - m1) * h * 0.016666668f + m1;
    if (h < 180.0f) return m2;
    if (h < 240.0f) return (m2 - m1) * (240.0f - h) * 0.016666668f + m1;
    return m1;
}

template <int32_t W, class C, class Colour, class P>
void FromHLS(const Colour& c, P& out) {
    constexpr float kW = float(W);
    constexpr float kHalf = kW * 0.5f;
    out.a = C(c.alpha);
    const float s = c.saturation;
    const float l = c.lightness;
    if (s == 0.0f || std::isnan(s)) {
        const C grey = C(int32_t(l));
        out.r = out.g = out.b = grey;
        return;
    }
    // m2 is the highest channel level and m1 the lowest. Lightness 125 with saturation 0.6 gives
    // 200 and 50; hue 20 then puts green a third of the way up, at about 100.
    const float m2 = l >= kHalf ? s * kW + l - l * s : (s + 1.0f) * l;
    const float m1 = l * 2.0f - m2;
    out.r = C(int32_t(HueToLevel(m1, m2, c.hue + 120.0f)));
    out.g = C(int32_t(HueToLevel(m1, m2, c.hue)));
    out.b = C(int32_t(HueToLevel(m1, m2, c.hue - 120.0f)));
}
}  // namespace

void RGBToHLS(HLSColor& out, const Pixel32& pixel) { ToHLS<255>(out, pixel); }

void RGBToHLS(HLSColorDeep& out, const Pixel64& pixel) { ToHLS<0x8000>(out, pixel); }

uint8_t HLSHueToChannel(float m1, float m2, float hue) { return uint8_t(int32_t(HueToLevel(m1, m2, hue))); }

void HLSColor::ToRGB(Pixel32& out) const { FromHLS<255, uint8_t>(*this, out); }

void HLSColorDeep::ToRGB(Pixel64& out) const { FromHLS<0x8000, uint16_t>(*this, out); }

int32_t GetPixelSaturation(const Pixel32& pixel) {
    const Extremes e = ExtremesOf(pixel);
    // Greys leave here, which also keeps black from dividing 0 by 0.
    if (e.max == e.min) return 0;
    const float s = e.sum * 0.5f > 127.5f ? e.diff / (510.0f - e.sum) : e.diff / e.sum;
    return int32_t(s * 255.0f + 0.5f);
}

int32_t GetPixelSaturation(const Pixel64& pixel) {
    const Extremes e = ExtremesOf(pixel);
    if (e.max == e.min) return 0;
    const float s = e.sum * 0.5f > 16384.0f ? e.diff / (65536.0f - e.sum) : e.diff / e.sum;
    return int32_t(s * 32768.0f + 0.5f);
}

KIV_END_DEPTH
