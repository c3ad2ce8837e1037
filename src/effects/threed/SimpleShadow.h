// "KIV Simple Shadow": a soft drop shadow of the layer.  The layer's alpha is
// shifted by "Distance" towards "Direction", softened by the bloom radii,
// filled with "Shadow Color" and laid behind the layer ("Blend with
// Original" is the layer's opacity over it).  Distances and bloom sizes are
// given for a 720 x 486 frame and scale with the frame's area.  On the hosts
// that let an effect enlarge its output the frame grows so that the shifted,
// softened shadow fits; elsewhere it is clipped at the frame edge.
//
// The renderer is shared with "KIV Super Shadow" (SuperShadow.h), which
// colours the shadow by a gradient, adds grain and can lay it in front.
#pragma once
#include <cstdint>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/framework/StylizeFrame.h"

KIV_BEGIN_DEPTH
namespace SimpleShadowFilterNS {

inline constexpr int32_t kSimpleShadowFilterId = 267;
inline constexpr int32_t kShadowColorId = 0x8E008F;
inline constexpr int32_t kStrengthId = 0x8E0090;
inline constexpr int32_t kDirectionId = 0x8E0091;
inline constexpr int32_t kDistanceId = 0x8E0092;
inline constexpr int32_t kHorizontalBloomId = 0x8E0093;
inline constexpr int32_t kLockBloomId = 0x8E0094;
inline constexpr int32_t kVerticalBloomId = 0x8E0095;
inline constexpr int32_t kBlendId = 0x8E0096;

// The frame's growth on the hosts that allow it: width and height added and
// the layer's origin inside the grown frame.
struct ShadowExtent {
    int32_t width = 0, height = 0, originH = 0, originV = 0;
};
// From the input's size at render resolution, the render's downsample
// factors, pixel aspect and field scale, and the parameter values.
ShadowExtent ComputeShadowExtent(int32_t width, int32_t height, float downsampleX, float downsampleY,
                                 float pixelAspect, float fieldScale, float direction, float distance,
                                 float horizontalBloom, float verticalBloom, bool lock);

// The shadow of one frame.  Source: the layer placed in the output frame;
// destination: the output.  inputWidth and inputHeight are the layer's size,
// which sets the scale of distances.
class SimpleShadowRenderer : public BaseKIVDistortionRenderer {
public:
    SimpleShadowRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, int32_t inputWidth,
                         int32_t inputHeight, int32_t filterId = kSimpleShadowFilterId);
    ~SimpleShadowRenderer() override;

    // False when a working world has no pixels (nothing was drawn).
    bool HasWorlds() const { return fMatte.HasPixels(); }
    // Draws the frame; false when the host asked to stop.
    virtual bool Render();
    void RenderLineWithArg(int32_t line, int32_t arg) override;

    float GetScale() const { return fScale; }
    float GetOffsetX() const { return fOffsetX; }
    float GetOffsetY() const { return fOffsetY; }
    float GetBloomX() const { return fBloomX; }
    float GetBloomY() const { return fBloomY; }

protected:
    enum : int32_t { kFillMatte = 1, kComposite = 2, kGradient = 3 };
    // The shifted layer alpha into the matte, softened into the output
    // (which then holds the matte's colour and the softened alpha).
    bool ShiftAndSoften(bool fillColour);
    // The layer over (behind == true) or under the shadow in the output.
    void CompositeRow(const Pixel* s, Pixel* d, int32_t width, bool behind) const;
    bool Stopped();

    int32_t fFilterId;
    float fAngle = 0, fDistance = 0, fStrength = 0, fBlend = 0;
    float fBloomX = 0, fBloomY = 0;
    Pixel fColour{};
    float fScale = 1;
    float fOffsetX = 0, fOffsetY = 0;
    float fBoost = 0;
    float fReciprocal[1001];
    PixWorld fMatte;
};

// What the two shadow effects share as classes: the bloom lock, the
// handles, the output extent and the working world the layer is placed in.
class KIVShadowFilter : public KIVStylizeFilter {
public:
    KIVShadowFilter(const CatalogueRow& row, const kivstylize::StylizeTraits& traits);
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    bool ChangesOutputSize() override;
    int32_t ComputeOutputSize(OutputSizeRequest& request) override;

protected:
    // The layer placed at the output origin in a working world of the
    // output's size; false (the message handed to the host, never a box)
    // when the world has no pixels.
    bool PlaceLayer(const XGWorld& source, PixWorld& working);
    // Message `code` of the error-message table to the adapter's message
    // callback (the debug sink without one): a render never opens a box.
    void ReportErrorToHost(int32_t code);
};

class SimpleShadowFilter final : public KIVShadowFilter {
public:
    SimpleShadowFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t Render(EffectFrame& frame) override;
};

// The shell-direct traits of both shadows.
kivstylize::StylizeTraits ShadowTraits(uint32_t outFlags);

}  // namespace SimpleShadowFilterNS
KIV_END_DEPTH
