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

Extremes ExtremesOf(const Pixel32& p) {
    const int32_t r = p.r, g = p.g, b = p.b;
    const int32_t mx = std::max({r, g, b});
    const int32_t mn = std::min({r, g, b});
    return {float(mx + mn), float(mx - mn), mx, mn};
}
}  // namespace

void RGBToHLS(HLSColor& out, const Pixel32& pixel) {
    const Extremes e = ExtremesOf(pixel);
    out.lightness = e.sum * 0.5f;
    out.alpha = pixel.a;
    if (e.max == e.min) {
        out.saturation = 0.0f;
        out.hue = 0.0f;
        return;
    }
    out.saturation = out.lightness > 127.5f ? e.diff / (510.0f - e.sum) : e.diff / e.sum;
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

uint8_t HLSHueToChannel(float m1, float m2, float hue) {
    float h = hue;
    if (!std::isfinite(h)) h = 0.0f;
    // Far outside a few turns the loops below would not move the value any
    // more in single precision.
    if (h >= 36000.0f || h <= -36000.0f) h = std::fmod(h, 360.0f);
    while (h < 0.0f) h += 360.0f;
    while (h >= 360.0f) h -= 360.0f;
    float v;
    if (h < 60.0f)
        v = (m2 - m1) * h * 0.016666668f + m1;
    else if (h < 180.0f)
        v = m2;
    else if (h < 240.0f)
        v = (m2 - m1) * (240.0f - h) * 0.016666668f + m1;
    else
        v = m1;
    return uint8_t(int32_t(v));
}

void HLSColor::ToRGB(Pixel32& out) const {
    out.a = uint8_t(alpha);
    const float s = saturation;
    const float l = lightness;
    if (s == 0.0f || std::isnan(s)) {
        const uint8_t grey = uint8_t(int32_t(l));
        out.r = out.g = out.b = grey;
        return;
    }
    const float m2 = l >= 127.5f ? s * 255.0f + l - l * s : (s + 1.0f) * l;
    const float m1 = l * 2.0f - m2;
    out.r = HLSHueToChannel(m1, m2, hue + 120.0f);
    out.g = HLSHueToChannel(m1, m2, hue);
    out.b = HLSHueToChannel(m1, m2, hue - 120.0f);
}

int32_t GetPixelSaturation(const Pixel32& pixel) {
    const Extremes e = ExtremesOf(pixel);
    if (e.max == e.min) return 0;
    const float s = e.sum * 0.5f > 127.5f ? e.diff / (510.0f - e.sum) : e.diff / e.sum;
    return int32_t(s * 255.0f + 0.5f);
}

KIV_END_DEPTH
