// "KIV Spotlight": one spot light hanging "Height" above the "From" point
// and aimed at the "To" point ("Offset" shifts both), with a cone of "Cone
// Angle" whose edge softens over "Edge Softness", its brightness falling
// with the distance from the light.  "Render" chooses what the light does:
// the light alone, added to the picture (by union or scaled), or the
// picture darkened outside the cone; the "Gel" modes project an image (the
// "Gel Layer", else the source) through the cone instead of the flat
// "Color".
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "effects/framework/EffectFrame.h"

KIV_BEGIN_DEPTH

class BaseGenericXYParams;
class KeyFrame;

namespace KIVSpotlightFilterNS {

inline constexpr int32_t kSpotlightFilterId = 249;
inline constexpr int32_t kFromId = 0x90000B;    // y under 0x90000C
inline constexpr int32_t kToId = 0x90000D;      // y under 0x90000E
inline constexpr int32_t kOffsetId = 0x90000F;  // y under 0x900010
inline constexpr int32_t kHeightId = 0x900011;
inline constexpr int32_t kConeAngleId = 0x900012;
inline constexpr int32_t kEdgeSoftnessId = 0x900013;
inline constexpr int32_t kColorId = 0x900014;
inline constexpr int32_t kIntensityId = 0x900015;
inline constexpr int32_t kRenderId = 0x900016;
inline constexpr int32_t kGelLayerId = 0x900017;

enum : int32_t {
    kLightOnly = 0,
    kLightAdd = 1,
    kLightAddPlus = 2,
    kLightShadow = 3,
    kSeparator = 4,  // the popup's separator line
    kGelOnly = 5,
    kGelAdd = 6,
    kGelAddPlus = 7,
    kGelShadow = 8,
};

// The settings of one frame; positions in square units (a pixel x times
// sx, a pixel y times sy).
struct KIVSpotlightParams {
    float sx = 1.0f, sy = 1.0f;
    float intensity = 0.0f;  // scaled per mode
    float cosLimit = 1.0f;
    float softBand = 0.0f;
    Pixel colour{};
    double axis[3] = {0.0, 0.0, 1.0};  // from the target up to the light
    double lightX = 0.0, lightY = 0.0, lightZ = 1.0;
    double gelU[3] = {}, gelV[3] = {};
    float halfGelWidth = 0.0f, halfGelHeight = 0.0f;
    int32_t mode = kLightShadow;
    bool highQuality = false;
};

// The settings for an output of width x height pixels and a gel world of
// gelWidth x gelHeight.
KIVSpotlightParams ReadSpotlightParams(KeyFrame& keyFrame, int32_t width, int32_t height,
                                       const BaseGenericXYParams& scales, int32_t gelWidth, int32_t gelHeight,
                                       bool highQuality);

// The light's union with a picture pixel (straight alpha, alpha truncated).
Pixel AddSpotLight(const Pixel& light, const Pixel& picture);
// The light's colour added onto the picture pixel by the light's alpha
// times factor; the picture's alpha stays.
Pixel AddSpotLightScaled(const Pixel& light, const Pixel& picture, double factor);

class KIVSpotlightRenderer : public HostDependent {
public:
    // gel: the world the gel modes project (the source when there is no
    // gel layer).  bands: 1 for one band, 0 for the default split.
    KIVSpotlightRenderer(Host* host, const XGWorld& source, const XGWorld& gel, XGWorld& output,
                         const KIVSpotlightParams& params, int32_t bands = 0);
    ~KIVSpotlightRenderer() override;
    void Render();

private:
    const XGWorld& fSource;
    const XGWorld& fGel;
    XGWorld& fOutput;
    const KIVSpotlightParams fParams;
    int32_t fBands;
};

class SpotlightFilter final : public KIVEffectFilter {
public:
    SpotlightFilter();
    const EffectParamTable& GetEffectTable() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    const int32_t* GetCompactViewParamIds() override;
    bool SupportsCompareMode() override { return false; }
    void AppliesGeometricsFirst(int32_t a, bool& first) override {
        (void)a;
        first = false;
    }
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t GetPopupText(std::string& text) override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace KIVSpotlightFilterNS
KIV_END_DEPTH
