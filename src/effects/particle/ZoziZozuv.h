// "KIV Zozi Zozuv": the picture as a field of round stars flying out of a
// vanishing point ("Source Position"), scattered in x, y and depth, moving as
// the animated "Speed" accumulates over time.  The stars belong to the
// renderer (ZoziZozuvRenderer.h); the effect integrates the speed, hands the
// chooser's map to the renderer for "Post Mask with Transparency" and mixes
// with the original by its own slider.
#pragma once
#include <cstdint>

#include "effects/framework/StylizeFrame.h"
#include "effects/particle/ZoziZozuvRenderer.h"

KIV_BEGIN_DEPTH
namespace ZoziZozuvFilterNS {

class ZoziZozuvFilter final : public KIVStylizeFilter {
public:
    ZoziZozuvFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t GetCenterPointIndex() override { return GetParamIndex(kSourcePositionId); }
    int32_t GetCenterParamIndex() override { return GetParamIndex(kSourcePositionId); }
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace ZoziZozuvFilterNS
KIV_END_DEPTH
