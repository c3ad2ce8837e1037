// One glossy sphere (a bubble, a round particle) painted into one band of a
// destination: a mirrored, lens-distorted image of a source inside its disc,
// an alpha fade toward the centre or the rim, a lighter or darker rim or the
// single light, an anti-aliased edge, laid over (or under) the destination.
//
// Lengths and positions are logical (full-resolution square pixels); a
// logical length L covers L scaleX pixels across and L scaleY down.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

class AreaResample;
class LightShader;
class WorldSampler;
class XGWorld;

enum SphereReflectionMode : uint32_t {
    kSharpMirror = 0,
    kSoftMirror = 1,
    kFlatColor = 3,  // any other value acts as the sharp mirror
};

struct SphereDrawRequest {
    const Rect* band = nullptr;  // the rows and columns this call may write
    const XGWorld* source = nullptr;
    const XGWorld* destination = nullptr;
    const AreaResample* boxSampler = nullptr;  // soft mirror, high quality
    const WorldSampler* pointSampler = nullptr;
    bool over = true;  // sphere over the destination; else the destination over it
    float radius = 0;
    float centreX = 0, centreY = 0;
    uint32_t reflectionMode = kSharpMirror;
    float reflectionFactor = 0;
    bool invert = false;
    int32_t shadingType = 0;  // 0 none, 1 lighten, 2 darken, 3 light, 4 scene lights (none here)
    float shadingAmount = 0;
    int32_t transparencyMap = 0;  // 0 flat, 1 fade in, 2 sharper, 3 fade out, 4 softer
    float opacity = 1;
    bool highQuality = false;
    float scaleX = 1, scaleY = 1, invScaleX = 1, invScaleY = 1;
    float pinStrength = 0, pinX = 0, pinY = 0;
    const LightShader* shader = nullptr;
    Pixel flatColor{0, 0, 0, Channel(kWhite)};
    // Whether the drawing may take the processor's wider lanes (the same
    // bytes); chosen when the request is made.
    bool lanes = kivsimd::UsesAVX2(kivsimd::ActiveKernelPath());
};

// Writes destination pixels inside the band and the sphere's disc only.
void DrawReflectiveSphere(const SphereDrawRequest& request);

// The mirror fold of a source coordinate into [margin, last - margin] with
// the period last - 2 margin (odd turns mirrored); a period below 1 holds the
// coordinate into 0..last.
float FoldSphereCoordinate(float u, float margin, int32_t last);

KIV_END_DEPTH
