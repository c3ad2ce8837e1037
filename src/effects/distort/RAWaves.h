// "KIV RA Rezi Zorud" and "KIV RA Zideved": reduced front ends of Water Waves
// that show only speed, direction, edge treatment, seed and "Undistort".
// The other wave settings are fixed by their descriptions: long slow swells
// for RA Rezi Zorud, short quick ripples for RA Zideved.  Both render with
// the Water Waves renderer.
#pragma once
#include <cstdint>

#include "effects/distort/WaterWaves.h"

KIV_BEGIN_DEPTH

namespace RAReziZorudFilterNS {
inline constexpr int32_t kRAReziZorudFilterId = 226;
class RAReziZorudFilter final : public KIVDistortFilter {
public:
    RAReziZorudFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};
}  // namespace RAReziZorudFilterNS

namespace RAZidevedFilterNS {
inline constexpr int32_t kRAZidevedFilterId = 227;
class RAZidevedFilter final : public KIVDistortFilter {
public:
    RAZidevedFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};
}  // namespace RAZidevedFilterNS

KIV_END_DEPTH
