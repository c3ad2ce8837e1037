// "KIV Glow Dissolve": the bright parts bloom into a glow while the
// outgoing clip dissolves into the incoming one; by default the mix itself
// glows, most around the middle of the transition, where a negative "Filter
// Delay" squeezes the dissolve.  The glow is the stylize family's renderer,
// driven by this effect's glow rows (the Glow effect's ids); the layer's
// amount acts through the mix with the unglowed layer.
#pragma once
#include <cstdint>

#include "effects/transitions/TransitionFrame.h"

KIV_BEGIN_DEPTH
namespace GlowDissolveFilterNS {

inline constexpr int32_t kGlowDissolveFilterId = 460;

class GlowDissolveFilter final : public kivtrans::FilterDissolve {
public:
    GlowDissolveFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;

protected:
    bool ApplyLayerFilter(const LayerPass& pass, XGWorld& in, XGWorld& out) override;
    bool FilterLayer(const LayerPass&, float, XGWorld&, XGWorld&) override { return false; }
    // The glow (as the Glow effect draws it into the host's output) or the
    // copy writes the whole layer.
    bool FiltersEveryPixel() override { return true; }
};

}  // namespace GlowDissolveFilterNS
KIV_END_DEPTH
