/*
 * Lights rows of pixels in place from one point light above the picture plane. The constructor
 * picks the routine and fills the state it reads, and ShadeRow then feeds it a fresh weight from
 * WeightAt for each pixel.
 */
#include "imaging/light/LightShadingOptions.h"

#include <algorithm>
#include <cmath>

KIV_BEGIN_DEPTH

LightShadingOptions::LightShadingOptions(int32_t mode, Pixel colour, float modeAmount, float lightX, float lightY,
                                         float lightZ, float intensity)
    : fMode(mode), fX(lightX), fY(lightY), fZ(lightZ), fIntensity(intensity) {
    light = 1;
    // Entries above 255 leave the source undimmed.
    std::fill(std::begin(fNoDimming), std::end(fNoDimming), 256u);
    colour.a = Channel(kWhite);
    // The state points at this object's own fNoDimming array, so it is usable only while this
    // object exists.
    fState = LightPixelState{colour, modeAmount, fNoDimming};
    fRoutine = SelectLightRoutine(LightForm::kLight, mode);
}

uint32_t LightShadingOptions::WeightAt(int32_t x, int32_t y) const {
    const float dx = fX - float(x), dy = fY - float(y), dz = fZ;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(d > 0.0f) || !(dz > 0.0f)) return 0;
    // A light 3 above the plane and 4 to the side is 5 away: 0.6 x 256 = 153.6, cut to 153 at 8
    // bits and intensity 1.
    const float w = dz / d * fIntensity * float(kLightFull);
    if (!(w > 0.0f)) return 0;
    return uint32_t(std::min(w, float(kLightFull) * 4.0f));
}

void LightShadingOptions::ShadeRow(Pixel* row, int32_t x0, int32_t y, int32_t count) const {
    for (int32_t i = 0; i < count; ++i) {
        const Pixel source = row[i];
        fRoutine(fState, row[i], source, source, WeightAt(x0 + i, y), fState.colour);
    }
}

KIV_END_DEPTH
