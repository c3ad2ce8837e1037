// "KIV Noise": one amount of uniform noise added to a choice of channels in
// one of three colour models: the RGBA channels, the HLS components or the
// YIQ components ("Channels").  The separator items leave the frame as it
// is.  The noise changes from frame to frame: the seed includes the time.
#pragma once
#include <cstdint>

#include "effects/framework/EffectFrame.h"
#include "effects/image/NoiseRenderer.h"

KIV_BEGIN_DEPTH

namespace kivnoise {

// What "KIV Noise" and "KIV Channel Noise" share: the descriptions, the
// out flag of a picture that changes by itself, and the render through the
// noise renderer in one mode (0 channel amounts, 1 one amount).
class NoiseEffectFilter : public KIVEffectFilter {
public:
    NoiseEffectFilter(const CatalogueRow& row, int32_t mode) : KIVEffectFilter(row), fMode(mode) {}
    bool DescribeParams(ParamDescriptionTable& table) override;
    uint32_t GetOutFlags() override { return 4; }
    int32_t Render(EffectFrame& frame) override;

private:
    int32_t fMode;
};

}  // namespace kivnoise

namespace NoiseFilterNS {

inline constexpr int32_t kNoiseFilterId = 254;

class NoiseFilter final : public kivnoise::NoiseEffectFilter {
public:
    NoiseFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
};

}  // namespace NoiseFilterNS
KIV_END_DEPTH
