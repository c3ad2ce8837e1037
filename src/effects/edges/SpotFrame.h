// "KIV Spot Frame": a bevelled picture frame along the inside of a spot
// shape.  A band "Border Width" pixels wide, from 3 pixels outside the
// outline inwards, with a soft 3-pixel rim at each side, is filled with the
// frame colour and lit by a directional light according to the bevel's
// slope: one slope across the band (Single) or a ridge at the split line
// (Double).  Keying makes the frame, the inside or the outside transparent.
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "effects/edges/SpotEffect.h"

KIV_BEGIN_DEPTH

class XGWorld;

namespace SpotFrameFilterNS {

inline constexpr int32_t kSpotFrameFilterId = 262;
inline constexpr int32_t kFrameStyleId = 0x92003A;
inline constexpr int32_t kFrameColorId = 0x92003B;
inline constexpr int32_t kFrameOpacityId = 0x92003C;
inline constexpr int32_t kLightAngleId = 0x92003D;
inline constexpr int32_t kLightColorId = 0x92003E;
inline constexpr int32_t kLightIntensityId = 0x92003F;
inline constexpr int32_t kFrameKeyingId = 0x920040;
inline constexpr int32_t kBevelOffsetId = 0x920041;

enum : int32_t { kSingle = 0, kDouble = 1 };
enum : int32_t { kKeyNone = 0, kKeyFrame = 1, kKeyInside = 2, kKeyOutside = 3, kKeyOutsideInside = 4 };

// The corner of a polygonal spot as the bevel bends round it.
struct FrameCorner {
    SpotPoint v;             // the corner
    SpotPoint toPrev, toNext;  // unit directions along its two edges
    SpotPoint nPrev, nNext;    // outward normals of those edges
    float delta = 0.25f;     // the corner angle, limited to 0.25..0.5
    float limit = 0.0f;      // how far from the corner the blend reaches
};

struct SpotFrameParams : BaseGenericXYParams {
    SpotFrameParams() = default;
    explicit SpotFrameParams(Host& host) : BaseGenericXYParams(host) {}

    // Reads the values and builds the spot for an output of width x height.
    void Read(KeyFrame& keyFrame, int32_t width, int32_t height);
    // Builds the spot of these settings (a border under 3 pixels is drawn
    // as none), with the corners of its bevel.
    void SetShape(SpotShapeSettings settings);

    int32_t frameStyle = kDouble;
    float bevelSplit = 0.5f;
    float opacity = 1.0f;
    Pixel32 frameColor{0, 0, 0, 255};
    float lightAngle = 0.0f;  // radians
    float lightIntensity = 1.0f;
    Pixel32 lightColor{0, 0, 0, 255};
    int32_t keying = kKeyNone;
    std::shared_ptr<const SpotShape> shape;
    FrameCorner corners[4];
    int32_t cornerCount = 0;  // 0: no corner blending
};

// The normal of the bevel at (x, y), with the outline's normal n there.
SpotPoint FrameNormal(const SpotFrameParams& params, float x, float y, SpotPoint n);

class SpotFrameRenderer : public BaseRenderer {
public:
    SpotFrameRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& source, XGWorld& output,
                      const SpotFrameParams& params, int32_t bandCount = 0);
    bool Render();

private:
    const XGWorld& fSource;
    XGWorld& fOutput;
    const SpotFrameParams& fParams;
    int32_t fBandCount;
};

class SpotFrameFilter final : public KIVSpotFilter {
public:
    SpotFrameFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace SpotFrameFilterNS
KIV_END_DEPTH
