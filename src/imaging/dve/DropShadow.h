// Drop shadows: a picture's alpha, moved by the shadow offset (whole or
// sub-pixel), scaled by an opacity, in one colour, softened by a blur.
//
// SimpleShadow draws the shadow either straight into a destination world
// (Render: the destination becomes the shadow alone) or into the weight map
// of a ProcessMapCompositor, which then lays the picture over its shadow
// (RenderComposited).  DropShadowRenderer places the shadow from the key
// frame's Drop Shadow values (15 distance, 16 angle, 14 strength, 3 opacity,
// 17 colour, 23 softness, 1 scale x); the host's Drop Shadow pass and the
// transitions use it:
//
//     DropShadowRenderer shadow(host, keyFrame, destination, 256, nullptr, -1.0f, 5, 1.0f);
//     shadow.Render(source, nullptr, nullptr);
//
// Offsets are (dy, dx) float pairs in destination pixels (y down).  Every
// world is borrowed; the shadow owns only its compositor.
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/HostServices/HostDependent.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "BackEnd/Sampling/FilterUtil.h"

KIV_BEGIN_DEPTH

class BaseKeyFrame;
class ProcessMap;
class ProcessMapCompositor;
class XGWorld;

// Drop Shadow key-frame ids.
enum : uint32_t {
    kShadowScaleX = 1,
    kShadowOpacity = 3,
    kShadowStrength = 14,
    kShadowDistance = 15,
    kShadowAngle = 16,
    kShadowColour = 17,
    kShadowSoftness = 23,
};

class SimpleShadow : public HostDependent {
public:
    // colour: an 8-bit word 0xAARRGGBB.  offset: the shadow vector (dy,
    // dx).  shift: an integer offset (x, y) that the direct mode adds (the
    // sub-pixel mode recomputes it).  opacityPercent 0..100; softness in
    // pixels (0: hard edges).  extraOffset (x, y) or null: where the picture
    // lies in the destination.  blurType 5: one map blur, 6: two, others a
    // spread blur of that quality; blurFactor shapes the shadow's fall-off.
    SimpleShadow(int32_t filterId, Host* host, const XGWorld& source, XGWorld& destination, uint32_t colour,
                 const float offset[2], const int32_t shift[2], float opacityPercent, float softness, bool subPixel,
                 const int32_t* extraOffset, int32_t blurType, float blurFactor);
    ~SimpleShadow() override;

    // Direct mode: the destination becomes the colour with the moved,
    // scaled and blurred alpha of the source.
    void Render();
    // Map mode: the moved alpha (or otherMap's weights, read at source
    // positions) into the compositor's map, blurred.  True when the host
    // asked to stop.
    bool RenderToMap(ProcessMapCompositor& compositor, const ProcessMap* otherMap);
    // Map mode with a compositor of its own, then the picture laid over the
    // shadow into the destination (sourceOpacity 256 = unchanged).  True
    // when the host asked to stop (the destination is then not written).
    bool RenderComposited(int32_t sourceOpacity);

    int32_t GetOpacity() const { return fOpacity; }
    int32_t GetSoftnessFixed() const { return fSoftnessFixed; }
    bool IsBilinear() const { return fBilinear; }
    int32_t GetShiftX() const { return fShift[0]; }
    int32_t GetShiftY() const { return fShift[1]; }
    int32_t GetRowShift() const { return fRowShift; }
    int32_t GetColumnShift() const { return fColumnShift; }
    int32_t GetFirstRow() const { return fFirstRow; }
    int32_t GetEndRow() const { return fEndRow; }
    int32_t GetFirstColumn() const { return fFirstColumn; }
    int32_t GetEndColumn() const { return fEndColumn; }
    const BilinearWeights& GetWeights() const { return fWeights; }

private:
    float fOffset[2];     // (dy, dx)
    int32_t fShift[2];    // (x, y)
    uint32_t fColour;
    const XGWorld& fSource;
    XGWorld& fDestination;
    BilinearWeights fWeights{256, 0, 0, 0, 0, 0, 0, 0};
    int32_t fOpacity;
    int32_t fRowShift = 0;
    int32_t fColumnShift = 0;
    int32_t fSoftnessFixed;
    float fSoftness;
    bool fBilinear = false;
    std::unique_ptr<ProcessMapCompositor> fCompositor;
    int32_t fFirstRow = 0, fEndRow = 0, fFirstColumn = 0, fEndColumn = 0;
    bool fSubPixel;
    int32_t fExtra[2] = {0, 0};  // (x, y)
    int32_t fBlurType;
    float fBlurFactor;
    int32_t fFilterId;
};

// Places a SimpleShadow with the Drop Shadow values of a key frame.
class DropShadowRenderer : public HostDependent {
public:
    // scale <= 0 takes the host's render scale.  extraOffset (x, y) or null.
    DropShadowRenderer(Host* host, BaseKeyFrame& keyFrame, int32_t filterId, XGWorld& destination,
                       int32_t sourceOpacity, const int32_t* extraOffset, float scale, int32_t blurType,
                       float blurFactor);

    // Adds the shadow vector (distance 15 at angle 16, times the scale; the
    // rows halved for field rendering) to count (y, x) points.
    void ShadowOffset(float* points, int32_t count);
    // With a compositor, draws the shadow into its map (the caller
    // composes); without, into an own compositor, then picture over shadow
    // into the destination.  True when the host asked to stop.
    bool Render(const XGWorld& source, ProcessMapCompositor* compositor, const ProcessMap* otherMap);

    float GetScale() const { return fScale; }

private:
    BaseKeyFrame& fKeyFrame;
    int32_t fFilterId;
    XGWorld& fDestination;
    int32_t fSourceOpacity;
    int32_t fExtra[2] = {0, 0};
    bool fHasExtra = false;
    float fScale;
    int32_t fBlurType;
    float fBlurFactor;
};

KIV_END_DEPTH
