#include "imaging/light/EdgeLight.h"

#include <algorithm>

KIV_BEGIN_DEPTH

uint32_t GelLuminance(const Pixel32& p) {
    uint32_t lum = 77u * p.r + 150u * p.g + 29u * p.b;
    if (p.a < 255) lum = (((uint32_t(p.a) * lum) >> 8) * 32897u) >> 15;
    return lum;
}

EdgeLight::EdgeLight(const EdgeLightParams* params, int32_t sourceWidth) {
    if (!params || params->strength == 0.0f) return;
    fParams = *params;
    const double width = sourceWidth > 0 ? double(sourceWidth) : 1.0;
    fIntensity = int32_t(((double(params->widthFactor) * 40.0) / width + 1.0) * double(params->strength));
    fFraction = float(fIntensity) / 128.0f;
    fEnabled = params->combineMode != 0;
}

void EdgeLight::CombineRow(uint32_t* values, const Pixel32& lightColour, const uint32_t* edgeValues,
                           Pixel32* colours, int32_t first, int32_t last) const {
    const Pixel32& edge = fParams.colour;
    for (int32_t x = first; x < last; ++x) {
        const uint32_t e = edgeValues[x];
        if (e == 0) {
            colours[x] = lightColour;
            continue;
        }
        uint32_t v = values[x];
        if (v == 0) {
            colours[x] = edge;
            values[x] = e;
            continue;
        }
        if (fParams.combineMode == 2) v = v > e ? v - e : 0u;
        const uint64_t sum = uint64_t(v) + e;
        values[x] = uint32_t(sum);
        colours[x].b = uint8_t((uint64_t(v) * lightColour.b + uint64_t(e) * edge.b) / sum);
        colours[x].g = uint8_t((uint64_t(v) * lightColour.g + uint64_t(e) * edge.g) / sum);
        colours[x].r = uint8_t((uint64_t(v) * lightColour.r + uint64_t(e) * edge.r) / sum);
    }
}

KIV_END_DEPTH
