// The light of a frame, extracted for the light smears (Light Blast, Light
// Tornado, Light Whirl): the pixels whose premultiplied luminance reaches
// "Threshold", their alpha (or, with "Halo Alpha", a tent of their softened
// alpha that peaks at half opacity) fading linearly with the distance from
// "Light Position" over twice the light's extent ("Light Focus").  The
// result is premultiplied colour over that alpha; the extent also caps the
// smear that follows.
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class BaseGenericXYParams;
class KeyFrame;
class XGWorld;

namespace kivlight {

// The parameters the setup reads (the light smears' ids, shared with the
// blur family's line blurs).
inline constexpr int32_t kLightPositionId = 0x8F0020;  // y under 0x8F0021
inline constexpr int32_t kLightFocusId = 0x8F0025;
inline constexpr int32_t kHaloAlphaId = 0x8F0026;
inline constexpr int32_t kThresholdId = 0x8F0027;

struct LightSmearSetupParams {
    float sx = 1.0f, sy = 1.0f;  // pixels to square units
    float threshold = 0.0f;      // premultiplied luminance, 8-bit levels
    bool halo = false;
    double extent = 1e9;         // square units
    float centreY = 0.0f, centreX = 0.0f;
    float haloWeight = 0.0f;     // neighbour weight of the halo softening
};

// The settings for an output of width x height pixels.
LightSmearSetupParams ReadLightSmearSetupParams(KeyFrame& keyFrame, int32_t width, int32_t height,
                                                const BaseGenericXYParams& scales);

// The extent of "Light Focus" f (0 to 100) for a frame of width x height
// pixels and a field scale: 1e9 at 0, else (100 / f - 1) x half the smaller
// side (the height counted at full field), held to 1e-10 .. 1e9.
double LightExtent(double focus, int32_t width, int32_t height, float fieldScale);

class LightSmearSetupRenderer : public HostDependent {
public:
    LightSmearSetupRenderer(Host* host, const LightSmearSetupParams& params, int32_t bands = 0);
    ~LightSmearSetupRenderer() override;
    // The light of source into output (the same size; they may not be one).
    void Render(const XGWorld& source, XGWorld& output);

private:
    const LightSmearSetupParams fParams;
    int32_t fBands;
};

}  // namespace kivlight
KIV_END_DEPTH
