// "KIV Light Sweep": a straight band of light through "Light Center" at
// "Light Angle" (0 a vertical band), falling off from its centre line to its
// edges by one of three profiles, in the colour of "Light Color".  Where the
// source's alpha rises along the band's direction an edge light brightens
// the rim.  The light lies only on the source's opaque parts (weighted by
// alpha) and is added to the source, composited over it, or delivered alone
// ("Cutout").
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "effects/framework/EffectFrame.h"

KIV_BEGIN_DEPTH

class KeyFrame;

namespace KIVLightSweepFilterNS {

inline constexpr int32_t kLightSweepFilterId = 246;
inline constexpr int32_t kCenterId = 0x900018;  // y under 0x900019
inline constexpr int32_t kAngleId = 0x90001A;
inline constexpr int32_t kConeId = 0x90001B;
inline constexpr int32_t kConeWidthId = 0x90001C;
inline constexpr int32_t kSweepIntensityId = 0x90001D;
inline constexpr int32_t kEdgeIntensityId = 0x90001E;
inline constexpr int32_t kColorId = 0x90001F;
inline constexpr int32_t kReceptionId = 0x900020;

enum : int32_t { kConeLinear = 0, kConeSmooth = 1, kConeSharp = 2 };
enum : int32_t { kReceptionAdd = 0, kReceptionComposite = 1, kReceptionCutout = 2 };

struct KIVLightSweepParams {
    float centreX = 0.0f, centreY = 0.0f;  // output pixels
    float halfWidth = 0.0f, inverseHalfWidth = 0.0f;
    float sweepIntensity = 0.0f;
    float edgeIntensity = 0.0f;  // per level of alpha rise (x 0.0078125 / 100)
    int32_t reception = kReceptionAdd;
    Pixel colour{};  // alpha unused
    double edgeOffsetX = 0.0, edgeOffsetY = 0.0;
    double sine = 0.0, cosine = 1.0;
    int32_t cone = kConeSharp;
};

// The settings of a frame of width x height from the key frame; dsx is the
// horizontal downsample ratio.
KIVLightSweepParams ReadLightSweepParams(KeyFrame& keyFrame, int32_t width, int32_t height, float dsx);

// The additive union of a light pixel over a source pixel (straight alpha).
Pixel AddLight(const Pixel& light, const Pixel& source);

class KIVLightSweepRenderer : public HostDependent {
public:
    KIVLightSweepRenderer(Host* host, const XGWorld& source, XGWorld& output, const KIVLightSweepParams& params,
                          int32_t bands = 0);
    ~KIVLightSweepRenderer() override;
    void Render();

private:
    const XGWorld& fSource;
    XGWorld& fOutput;
    const KIVLightSweepParams fParams;
    int32_t fBands;
};

class LightSweepFilter final : public KIVEffectFilter {
public:
    LightSweepFilter();
    const EffectParamTable& GetEffectTable() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    const int32_t* GetCompactViewParamIds() override;
    bool SupportsCompareMode() override { return false; }
    int32_t GetDefaultFieldMode() override { return 1; }
    int32_t GetFieldOptions() override { return 2; }
    void AppliesGeometricsFirst(int32_t a, bool& first) override {
        (void)a;
        first = false;
    }
    int32_t GetCenterPointIndex() override { return GetParamIndex(kCenterId); }
    int32_t GetCenterParamIndex() override { return GetParamIndex(kCenterId); }
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t GetPopupText(std::string& text) override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace KIVLightSweepFilterNS
KIV_END_DEPTH
