// Shading options whose light is a point light over the picture plane: the
// pixel at (x, y, 0) gets the weight of a light at (lightX, lightY, lightZ)
// (the cosine between the plane's normal and the direction to the light,
// times the intensity), and the light application mode of the record lays
// the light's colour over the pixel with that weight (LightApply).
//
// A composite with these options gives, pixel for pixel, what the light
// application mode gives applied by hand before the same composite.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "imaging/light/LightApply.h"
#include "imaging/world/CompositeRect.h"

KIV_BEGIN_DEPTH

class LightShadingOptions : public ShadingOptions {
public:
    // mode: a light application mode 0..20; colour at this build's depth;
    // modeAmount 0..256 (256: the mode result alone); intensity 1 gives
    // full light straight under the light.
    LightShadingOptions(int32_t mode, Pixel colour, float modeAmount, float lightX, float lightY, float lightZ,
                        float intensity);

    // The light's weight at (x, y, 0), 0 .. kLightFull x intensity.
    uint32_t WeightAt(int32_t x, int32_t y) const;
    // The state and routine the rows use.
    const LightPixelState& State() const { return fState; }
    int32_t Mode() const { return fMode; }

protected:
    void ShadeRow(Pixel* row, int32_t x0, int32_t y, int32_t count) const override;

private:
    int32_t fMode;
    LightPixelState fState;
    LightPixelRoutine fRoutine;
    uint32_t fNoDimming[257];
    float fX, fY, fZ, fIntensity;
};

KIV_END_DEPTH
