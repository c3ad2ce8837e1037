// The edge light of a plane spot light and the gel luminance: an edge value
// per pixel adds light of the edge colour to the spot's light, mixed by
// their weights.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelTypes.h"
#include "imaging/light/LightParams.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Luminance of an 8-bit pixel in 0..65280: 77 R + 150 G + 29 B, scaled by
// alpha / 255 when alpha is below 255.
uint32_t GelLuminance(const Pixel32& p);

class EdgeLight {
public:
    // Off without a record, with strength 0 or with combine mode 0.
    // intensity = int(((widthFactor x 40) / sourceWidth + 1) x strength).
    EdgeLight(const EdgeLightParams* params, int32_t sourceWidth);

    bool IsEnabled() const { return fEnabled; }
    int32_t GetIntensity() const { return fIntensity; }
    float GetFraction() const { return fFraction; }
    // Per column of [first, last): without an edge value the colour is the
    // light's; over no light the edge's colour and value; otherwise value =
    // light + edge (combine mode 2 first lowers the light by the edge,
    // not below 0) and the colour their weighted mix (alpha kept).
    void CombineRow(uint32_t* values, const Pixel32& lightColour, const uint32_t* edgeValues, Pixel32* colours,
                    int32_t first, int32_t last) const;

private:
    EdgeLightParams fParams{};
    int32_t fIntensity = 0;
    float fFraction = 0.0f;
    bool fEnabled = false;
};

KIV_END_DEPTH
