// "KIV MinMax": every pixel replaced by the minimum or the maximum of a
// rectangle around it, per selected channel, or one after the other
// ("Minimum then Maximum" removes bright details smaller than the window,
// "Maximum then Minimum" dark ones).  "Threshold" and "Deviation Limit" then
// restrict how far each channel may move from the source, and "Blend with
// Original" mixes the source back.
#pragma once
#include <cstdint>

#include "effects/framework/EffectFrame.h"
#include "effects/image/MinMaxRenderer.h"

KIV_BEGIN_DEPTH
namespace MinMaxFilterNS {

inline constexpr int32_t kMinMaxFilterId = 182;
inline constexpr int32_t kChannelId = 0x950001;
inline constexpr int32_t kOperationId = 0x950002;
inline constexpr int32_t kLinkVerticalId = 0x950003;
inline constexpr int32_t kHorizontalRadiusId = 0x950004;
inline constexpr int32_t kVerticalRadiusId = 0x950005;
inline constexpr int32_t kSmootherId = 0x7E0006;
inline constexpr int32_t kThresholdId = 0x7E0007;
inline constexpr int32_t kDeviationId = 0x7E0008;

// The radii in frame pixels of the user's radii (u horizontal, v vertical),
// for a pixel aspect ratio, the downsample ratios and the field scale.
struct MinMaxRadii {
    float horizontal = 0.0f, vertical = 0.0f;
};
MinMaxRadii ScaleRadii(float u, float v, bool linked, bool smoother, float pixelAspect, float downsampleX,
                       float downsampleY, float fieldScale);

class MinMaxFilter final : public KIVEffectFilter {
public:
    MinMaxFilter();
    const EffectParamTable& GetEffectTable() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    const int32_t* GetCompactViewParamIds() override;
    bool AcceptsIndexParamIds() override { return true; }
    int32_t GetDefaultFieldMode() override { return 1; }
    void AppliesGeometricsFirst(int32_t a, bool& first) override {
        (void)a;
        first = false;
    }
    bool LeavesAlpha(const EffectFrame& frame) override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace MinMaxFilterNS
KIV_END_DEPTH
