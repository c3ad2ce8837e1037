// "KIV Threshold Dissolve" and "KIV Threshold RGB Dissolve": the outgoing
// clip dissolves into the incoming one while a threshold sweeps over the
// outgoing layer, the incoming one or the mix: a hard or soft black-and-white
// key of one measure of the picture, or (RGB) each colour channel cut at its
// own level.
#pragma once
#include <cstdint>

#include "effects/transitions/TransitionFrame.h"

KIV_BEGIN_DEPTH

struct ThresholdSettings;

namespace ThresholdDissolveFilterNS {

inline constexpr int32_t kThresholdDissolveFilterId = 455;

inline constexpr int32_t kThresholdId = 0x7C0001;
inline constexpr int32_t kSoftnessId = 0x7C0006;
inline constexpr int32_t kClampSoftnessId = 0x7C0007;
inline constexpr int32_t kChannelId = 0x7C0008;
inline constexpr int32_t kInvertId = 0x7C0009;

class ThresholdDissolveFilter final : public kivtrans::FilterDissolve {
public:
    ThresholdDissolveFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;

protected:
    bool FilterLayer(const LayerPass& pass, float amount, XGWorld& in, XGWorld& out) override;
};

}  // namespace ThresholdDissolveFilterNS

namespace ThresholdRGBDissolveFilterNS {

inline constexpr int32_t kThresholdRGBDissolveFilterId = 456;

inline constexpr int32_t kLockThresholdsId = 0x7C0002;
inline constexpr int32_t kRedThresholdId = 0x7C0003;
inline constexpr int32_t kGreenThresholdId = 0x7C0004;
inline constexpr int32_t kBlueThresholdId = 0x7C0005;
inline constexpr int32_t kInvertRedId = 0x7C000A;
inline constexpr int32_t kInvertGreenId = 0x7C000B;
inline constexpr int32_t kInvertBlueId = 0x7C000C;

class ThresholdRGBDissolveFilter final : public kivtrans::FilterDissolve {
public:
    ThresholdRGBDissolveFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t HandleUserChangedSupervisorParameter() override;

protected:
    bool FilterLayer(const LayerPass& pass, float amount, XGWorld& in, XGWorld& out) override;
};

}  // namespace ThresholdRGBDissolveFilterNS
KIV_END_DEPTH
