// "KIV Zure Zorovo": cuts the layer to a spot whose edge is torn.  The edge
// depth follows a repeating tear profile ("Tatter Style") along the outline,
// stretched, skewed and shifted; near the torn edge the picture takes the
// edge colour, fading inwards.  "Matte Inverse Spot" keeps the outside.
// The outline is the spot grown outward by its border position
// (SpotShapeLateral), so that the torn band lies inside, across or outside
// the shape.
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "effects/edges/SpotEffect.h"
#include "effects/edges/SpotShapeLateral.h"
#include "effects/edges/TatterProfiles.h"

KIV_BEGIN_DEPTH

class XGWorld;

namespace ZureZorovoFilterNS {

inline constexpr int32_t kZureZorovoFilterId = 263;
inline constexpr int32_t kCompositeId = 0x92004A;
inline constexpr int32_t kEdgeColorId = 0x92004B;
inline constexpr int32_t kEdgeColorAmpId = 0x92004C;
inline constexpr int32_t kTatterStyleId = 0x92004D;
inline constexpr int32_t kAmplitudeId = 0x92004E;
inline constexpr int32_t kStretchId = 0x92004F;
inline constexpr int32_t kSnapId = 0x920050;
inline constexpr int32_t kSkewId = 0x920051;
inline constexpr int32_t kPhaseId = 0x920052;
inline constexpr int32_t kAddOriginalId = 0x920053;

enum : int32_t { kMatteSpot = 0, kMatteInverseSpot = 1 };
enum : int32_t { kTatterFrame = 0, kTatterRip = 8, kTatterRugged = 12 };

struct ZureZorovoParams : BaseGenericXYParams {
    ZureZorovoParams() = default;
    explicit ZureZorovoParams(Host& host) : BaseGenericXYParams(host) {}

    // Reads the values and builds the outline and the profile for an output
    // of width x height.
    void Read(KeyFrame& keyFrame, int32_t width, int32_t height);
    // Builds the outline of these settings (border width as read, scaled
    // here by the frame's size) and the profile, and snaps the stretch.
    void Prepare(SpotShapeSettings settings, int32_t width, int32_t height);
    // A stretch that fits a whole number of periods (at least one) into an
    // elliptical outline's perimeter.
    float SnapStretchToCycle() const;

    int32_t compositeMode = kMatteSpot;
    Pixel32 edgeColor{0, 0, 0, 255};
    float edgeColorAmp = 1.0f;
    int32_t tatterStyle = kTatterRugged;
    float amplitude = 0.5f;
    float stretch = 1.0f;
    bool snapToCycle = false;
    float skew = 0.0f;    // radians
    float phase = 0.0f;   // degrees x 0.017453294, times G x 0.05 once prepared
    float addOriginal = 1.0f;
    bool elliptical = false;  // "Spot Shape" is Ellipse or Circle
    TatterProfile profile;
    std::shared_ptr<const SpotShapeLateral> outline;
};

// The threshold depth of the tear at profile position u (in samples).
float TatterThreshold(const ZureZorovoParams& params, float u, float h);

class ZureZorovoRenderer : public BaseRenderer {
public:
    ZureZorovoRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& source, XGWorld& output,
                       const ZureZorovoParams& params, int32_t bandCount = 0);
    bool Render();

private:
    const XGWorld& fSource;
    XGWorld& fOutput;
    const ZureZorovoParams& fParams;
    int32_t fBandCount;
};

class ZureZorovoFilter final : public KIVSpotFilter {
public:
    ZureZorovoFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

protected:
    bool AddsCornerHandle() override { return false; }
    bool AddsBorderHandle() override { return false; }
    void AddEffectHandles(ContainerOverlay& container, OverlayPoint centre) override;
};

}  // namespace ZureZorovoFilterNS
KIV_END_DEPTH
