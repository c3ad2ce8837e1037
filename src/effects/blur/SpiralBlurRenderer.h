// Blur along spirals around a centre point: every output pixel averages
// samples at copies of its offset from the centre that are turned by
// fractions of a spin angle and scaled by fractions of a scale factor,
// evenly spaced in angle and in log scale.  Rotation alone is a spin blur,
// scale alone a zoom, both a spiral.  "Blur" spreads the samples on both
// sides of the pixel, "Smear" on one side with weights falling off along
// the spiral.  The spiral runs as a cascade of 3-, 4- and 5-tap passes.
//
// Variants: 0 spin (Spin Blur), 1 spiral (Spiral Blur; coarse steps and
// jitter below high quality), 2 whirl and 3 tornado (light effects: straight
// sums, a light falloff formula and a cap on scale and spin).
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class XGWorld;

namespace kivblur {

enum : int32_t { kSpiralSpin = 0, kSpiralSpiral = 1, kSpiralWhirl = 2, kSpiralTornado = 3 };

// The values the renderer reads (the caller's key frame and descriptions).
struct SpiralBlurInputs {
    int32_t kind = 0;               // 0 Blur, 1 Smear
    float spinDegrees = 0.0f;       // "Spin Amount"
    float zoom = 0.0f;              // "Zoom", 100 x log2 of the scale
    float centerX = 0.5f, centerY = 0.5f;
    float falloff = 50.0f;          // percent
    int32_t sampling = 1;
    float strength = 1.0f;
    bool strengthX4 = false;
};

struct SpiralBlurParams {
    int32_t kind = 0;
    float baseScale = 1.0f;
    float spinAngle = 0.0f;
    float zoomFalloff = 0.0f;
    float spinFalloff = 0.0f;
    float falloffLength = 0.0f;
    double minStepRatio = 1.0;
    double minStepAngle = 0.0;
    float centerY = 0.0f;  // from the buffer's middle, frame pixels
    float centerX = 0.0f;
    bool bilinear = false;
    float strength = 1.0f;
    bool jitter = false;
    bool premultiplied = true;
    float xScaleInverse = 1.0f;
    float yScaleInverse = 1.0f;
    // The pass being run.
    float tapXX[10] = {}, tapXY[10] = {}, tapYX[10] = {}, tapYY[10] = {};
    float weights[10] = {};
    int32_t tapCount = 0;
    float logScaleStep = 0.0f;
    float angleStep = 0.0f;
    float gain = 1.0f;
};

void ReadSpiralParams(SpiralBlurParams& params, const SpiralBlurInputs& in, int32_t width, int32_t height,
                      bool highQuality, int32_t variant, float scaleLimit);
// The unit steps of the whole spiral: trunc(sqrt(nSpin^2 + nZoom^2)).
int32_t SpiralTapRequest(const SpiralBlurParams& params);

class SpiralBlurRenderer : public HostDependent {
public:
    SpiralBlurRenderer(Host* host, const SpiralBlurInputs& inputs, SpiralBlurParams& params);
    ~SpiralBlurRenderer() override;
    // The blurred source lands in destination; the source serves as the
    // cascade's second buffer and its pixels are destroyed.
    void Render(XGWorld& source, XGWorld& destination, int32_t variant, float scaleLimit);
    // Render without the last copy: the world that holds the blur (source
    // after an even count of passes, else destination).  For a caller whose
    // next pass can read it from there.
    XGWorld& Cascade(XGWorld& source, XGWorld& destination, int32_t variant, float scaleLimit);
    // One pass of the cascade; the source's pixels may be changed (premultiplied).
    void RunPass(XGWorld& source, XGWorld& destination, int32_t taps, float logScaleStep, float angleStep,
                 float gain);

private:
    // RunPass with a source premultiplied already (by the pass before) and
    // with the output stored premultiplied where it runs on the lanes with
    // premultiplied sums: true when it did.
    bool RunPass(XGWorld& source, XGWorld& destination, int32_t taps, float logScaleStep, float angleStep,
                 float gain, bool premultipliedSource, bool premultiplyOut);
    // Whether a pass from source to destination reads a premultiplied source
    // on the lanes (high quality without jitter, premultiplied sums, 8
    // pixels wide or more).
    bool ReadsPremultipliedLanes(const XGWorld& source, const XGWorld& destination) const;

    const SpiralBlurInputs fInputs;
    SpiralBlurParams& fParams;
};

}  // namespace kivblur
KIV_END_DEPTH
