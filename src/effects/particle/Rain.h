// "KIV Rain": falling drops over the picture.  The drops themselves belong to
// the rain renderer (RainRenderer.h); the effect reads the rows, turns the
// animated "Rain Speed" into the distance fallen since time 0 and the streak
// of this frame's shutter, and hands both to the renderer.
#pragma once
#include <cstdint>

#include "effects/framework/StylizeFrame.h"
#include "effects/particle/RainRenderer.h"

KIV_BEGIN_DEPTH
namespace RainFilterNS {

// The rows Rain and Snow share: "Motion Blur" (its items, "On|Off|Use Host
// Settings" where the host has a shutter, else "On|Off", and their default,
// the host's shutter where there is one, else "Off"), "Shutter Angle" and
// "Random Seed".
kivparams::ParamDecl MotionBlurRow();
const char* MotionBlurItems();
void DescribeMotionBlurDefault(ParamDescriptionTable& table);
// "Shutter Angle" is editable only while "Motion Blur" is "On".
void SuperviseShutterAngle(FilterShell& shell);

class RainFilter final : public KIVStylizeFilter {
public:
    RainFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    void BuildControls() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace RainFilterNS
KIV_END_DEPTH
