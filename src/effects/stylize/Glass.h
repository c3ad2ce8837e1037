// "KIV Glass": the image seen through textured glass.  One channel of a
// bump map (or of the input) becomes a smoothed relief through which the
// image is refracted and lit; nothing is cut off, "Height" scales the relief
// and inverts it when negative.
#pragma once
#include "effects/stylize/HeightFieldEffect.h"

KIV_BEGIN_DEPTH
namespace GlassFilterNS {

inline constexpr int32_t kGlassFilterId = 198;

class GlassFilter final : public HeightFieldFilter {
public:
    GlassFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    // The relief never makes a pixel more or less transparent than the
    // refracted source: hosts that read it are told so.
    bool LeavesAlpha(const EffectFrame& frame) override {
        (void)frame;
        return true;
    }

protected:
    void Derive(HeightFieldSettings& s, const EffectFrame& frame) override;
};

}  // namespace GlassFilterNS
KIV_END_DEPTH
