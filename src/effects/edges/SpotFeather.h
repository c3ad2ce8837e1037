// "KIV Spot Feather": cuts the layer to a spot shape with a soft edge.  Each
// pixel's alpha follows its signed distance from the spot's outline: a band
// "Border Width" wide (inside, centred on or outside the outline) ramps it
// between the layer's own alpha and nothing.  "Matte Spot" keeps the inside,
// "Matte Inverse Spot" the outside; colours are never changed.
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "effects/edges/SpotEffect.h"

KIV_BEGIN_DEPTH

class XGWorld;

namespace SpotFeatherFilterNS {

inline constexpr int32_t kSpotFeatherFilterId = 261;
inline constexpr int32_t kCompositeId = 0x920037;
inline constexpr int32_t kAddOriginalId = 0x920038;

enum : int32_t { kMatteSpot = 0, kMatteInverseSpot = 1 };

struct SpotFeatherParams : BaseGenericXYParams {
    SpotFeatherParams() = default;
    explicit SpotFeatherParams(Host& host) : BaseGenericXYParams(host) {}

    void Read(KeyFrame& keyFrame, int32_t width, int32_t height);

    float addOriginal = 1.0f;
    int32_t compositeMode = kMatteSpot;
    std::shared_ptr<const SpotShape> shape;
};

// The alpha of a pixel of alpha a at signed distance e from the outline.
int32_t FeatherAlpha(const SpotFeatherParams& params, float e, int32_t a);

class SpotFeatherRenderer : public BaseRenderer {
public:
    SpotFeatherRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& source, XGWorld& output,
                        const SpotFeatherParams& params, int32_t bandCount = 0);
    bool Render();

private:
    const XGWorld& fSource;
    XGWorld& fOutput;
    const SpotFeatherParams& fParams;
    int32_t fBandCount;
};

class SpotFeatherFilter final : public KIVSpotFilter {
public:
    SpotFeatherFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace SpotFeatherFilterNS
KIV_END_DEPTH
