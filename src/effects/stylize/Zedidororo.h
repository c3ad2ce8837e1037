// "KIV Zedidororo": one channel of a layer turned into soft blobs through
// which the image is refracted and lit, as if seen through drops of clear
// gel; where the field stays below "Cut Off" the result is transparent.
#pragma once
#include "effects/stylize/HeightFieldEffect.h"

KIV_BEGIN_DEPTH
namespace ZedidororoFilterNS {

inline constexpr int32_t kZedidororoFilterId = 197;

class ZedidororoFilter final : public HeightFieldFilter {
public:
    ZedidororoFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;

protected:
    void Derive(HeightFieldSettings& s, const EffectFrame& frame) override;
};

}  // namespace ZedidororoFilterNS
KIV_END_DEPTH
