// "KIV Sphere": the layer mapped onto a lit sphere, turned by three angles,
// placed by "Offset", optionally reflecting another layer.  The renderer is
// the distortion family's (effects/distort/SphereRenderer.h); this class
// owns the parameters, the handles and the reflection layer.
#pragma once
#include <cstdint>

#include "effects/framework/StylizeFrame.h"

KIV_BEGIN_DEPTH
namespace KIVSphereFilterNS {

inline constexpr int32_t kSphereFilterId = 268;
inline constexpr int32_t kReflectionMapId = 0x8E007B;

class KIVSphereFilter final : public KIVStylizeFilter {
public:
    KIVSphereFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace KIVSphereFilterNS
KIV_END_DEPTH
