// "KIV Zerar Aruve": the picture shattered into pieces on a grid that fly
// apart, fall and spin once the shatter has started.  The effect turns the
// animated "Scatter Speed", "Gravity" and "Rotation Speed" into the distances
// and the angle travelled since the start; the pieces belong to the renderer
// (ZerarAruveRenderer.h).  No chooser, tracker or mix of its own.
#pragma once
#include <cstdint>

#include "effects/framework/StylizeFrame.h"
#include "effects/particle/ZerarAruveRenderer.h"

KIV_BEGIN_DEPTH
namespace ZerarAruveFilterNS {

// The three amounts at the shell's current time; false when the time scale
// or the frame duration is 0 (nothing to draw), and elapsed <= 0 when the
// shatter has not started (the picture is whole).
struct ZerarAruveAmounts {
    float scatter = 0, gravity = 0, rotation = 0;
    int32_t elapsed = 0;  // host time units since the start
};
bool ComputeZerarAruveAmounts(FilterShell& shell, KeyFrame& values, ZerarAruveAmounts& out);

class ZerarAruveFilter final : public KIVStylizeFilter {
public:
    ZerarAruveFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace ZerarAruveFilterNS
KIV_END_DEPTH
