// "KIV Light Rays": the source's opaque parts streamed into rays away from
// "Center".  Every output pixel looks back toward the centre, reads the
// source at a point pulled in toward it, and takes that point's alpha,
// weakened with the distance from the centre, as its own.  The rays spread
// on circles ("Radial") or on squares turned by "Direction"
// ("Rectangular"), take the source's colour or "Color", and are delivered
// alone, behind or in front of the source through an apply mode.  The
// pixel chooser can limit the pull-in ("Undistort") and the intensity.
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "effects/framework/EffectFrame.h"

KIV_BEGIN_DEPTH

class BaseGenericXYParams;
class ChannelProcessMap;
class KeyFrame;

namespace LightRaysFilterNS {

inline constexpr int32_t kLightRaysFilterId = 245;
inline constexpr int32_t kShapeId = 0x900001;
inline constexpr int32_t kRadiusId = 0x900002;
inline constexpr int32_t kCenterId = 0x900003;  // y under 0x900004
inline constexpr int32_t kDirectionId = 0x900005;
inline constexpr int32_t kIntensityId = 0x900006;
inline constexpr int32_t kColorId = 0x900007;
inline constexpr int32_t kColorFromSourceId = 0x900008;
inline constexpr int32_t kCenterAreaId = 0x900009;
inline constexpr int32_t kUndistortId = 0x7A0008;
inline constexpr int32_t kCompositingId = 0x90000A;
inline constexpr int32_t kApplyModeId = 0x840027;
inline constexpr int32_t kApplyMixId = 0x840028;
inline constexpr int32_t kApplyPixelChooserId = 0x840026;

enum : int32_t { kRadial = 0, kRectangular = 1 };
enum : int32_t { kCompositeNone = 0, kCompositeInBack = 1, kCompositeInFront = 2 };
enum : int32_t { kChooserBoth = 0, kChooserUndistort = 1, kChooserIntensity = 2 };

struct LightRaysParams {
    float sx = 1.0f, sy = 1.0f;  // pixels to square units
    int32_t shape = kRadial;
    float centreX = 0.0f, centreY = 0.0f;  // square units
    float reach = 0.0f;                    // k
    float intensity = 1.0f;
    float core = 1e-5f;
    Pixel colour{};
    bool colourFromSource = true;
    double rotation[4] = {1.0, 0.0, 0.0, 1.0};  // cos, -sin, sin, cos
    float undistort = 0.0f;
    const ChannelProcessMap* map = nullptr;
    bool chooserOnUndistort = false;
    bool chooserOnIntensity = false;
};

// The settings for an output of width x height pixels.
LightRaysParams ReadLightRaysParams(KeyFrame& keyFrame, int32_t width, int32_t height,
                                    const BaseGenericXYParams& scales);

class KIVLightRaysRenderer : public HostDependent {
public:
    KIVLightRaysRenderer(Host* host, const XGWorld& source, XGWorld& output, const LightRaysParams& params,
                         int32_t bands = 0);
    ~KIVLightRaysRenderer() override;
    // The ray layer into the output (transparent black without reach).
    void Render();

private:
    const XGWorld& fSource;
    XGWorld& fOutput;
    const LightRaysParams fParams;
    int32_t fBands;
};

class LightRaysFilter final : public KIVEffectFilter {
public:
    LightRaysFilter();
    const EffectParamTable& GetEffectTable() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    const int32_t* GetCompactViewParamIds() override;
    bool SupportsCompareMode() override { return false; }
    int32_t GetCenterPointIndex() override { return GetParamIndex(kCenterId); }
    int32_t GetCenterParamIndex() override { return GetParamIndex(kCenterId); }
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t GetPopupText(std::string& text) override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

protected:
    // The pass reads the chooser's weights: the map is kept whenever a
    // chooser is active.
    bool RunPixelChooser(PixWorld* source, PixWorld* output) override;
    // The plain alpha-weighted blend; the chooser's map does not mix here.
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace LightRaysFilterNS
KIV_END_DEPTH
