// "KIV Channel Noise": uniform noise of its own size added to each of the
// red, green, blue and alpha channels ("Independent Noise" draws each
// channel's number apart, else one number a pixel serves all four).
#pragma once
#include <cstdint>

#include "effects/image/Noise.h"

KIV_BEGIN_DEPTH
namespace ChannelNoiseFilterNS {

inline constexpr int32_t kChannelNoiseFilterId = 251;

class ChannelNoiseFilter final : public kivnoise::NoiseEffectFilter {
public:
    ChannelNoiseFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
};

}  // namespace ChannelNoiseFilterNS
KIV_END_DEPTH
