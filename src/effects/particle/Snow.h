// "KIV Snow": soft flakes falling and swaying over the picture.  The flakes
// belong to the snow renderer (SnowRenderer.h); the effect turns the animated
// "Snow Speed" and "Frequency" into the distance fallen and the sway phase
// since time 0, and the shutter into the motion blur of this frame.
#pragma once
#include <cstdint>

#include "effects/framework/StylizeFrame.h"
#include "effects/particle/SnowRenderer.h"

KIV_BEGIN_DEPTH
namespace SnowFilterNS {

// The five time fields of the record from the host's timing; false (the
// fields untouched) when the time scale or the frame duration is 0.
bool ComputeSnowMotion(FilterShell& shell, KeyFrame& values, SnowParams& p);

class SnowFilter final : public KIVStylizeFilter {
public:
    SnowFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    void BuildControls() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace SnowFilterNS
KIV_END_DEPTH
