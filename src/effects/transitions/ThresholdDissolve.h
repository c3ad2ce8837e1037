// "KIV Threshold Dissolve" and "KIV Threshold RGB Dissolve": the outgoing
// clip dissolves into the incoming one while a threshold sweeps over the
// outgoing layer, the incoming one or the mix: a hard or soft black-and-white
// key of one measure of the picture, or (RGB) each colour channel cut at its
// own level.
#pragma once
#include <cstdint>
#include <memory>

#include "effects/transitions/TransitionFrame.h"

KIV_BEGIN_DEPTH

struct ThresholdSettings;

namespace kivtrans {

// The threshold pass of the two dissolves by rows: the tables of the
// settings and their row function, built on request.
class ThresholdLayerRows {
public:
    ThresholdLayerRows();
    ~ThresholdLayerRows();
    const LayerRowFilter* Rows(const ThresholdSettings& settings);
    // Whether the rows Rows answered last work their ramps out on lanes; if
    // so their plan.
    bool Ramp(ThresholdLanePlan& plan) const;

private:
    struct State;
    std::unique_ptr<State> fState;
    LayerRowFilter fRows;
};

}  // namespace kivtrans

namespace ThresholdDissolveFilterNS {

inline constexpr int32_t kThresholdDissolveFilterId = 455;

inline constexpr int32_t kThresholdId = 0x7C0001;
inline constexpr int32_t kSoftnessId = 0x7C0006;
inline constexpr int32_t kClampSoftnessId = 0x7C0007;
inline constexpr int32_t kChannelId = 0x7C0008;
inline constexpr int32_t kInvertId = 0x7C0009;

class ThresholdDissolveFilter : public kivtrans::FilterDissolve {
public:
    ThresholdDissolveFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;

protected:
    bool FilterLayer(const LayerPass& pass, float amount, XGWorld& in, XGWorld& out) override;
    const kivtrans::LayerRowFilter* LayerRows(const LayerPass& pass, float amount) override;
    bool LayerRowsRamp(ThresholdLanePlan& plan) override { return fRows.Ramp(plan); }

private:
    ThresholdSettings Settings();
    kivtrans::ThresholdLayerRows fRows;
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

class ThresholdRGBDissolveFilter : public kivtrans::FilterDissolve {
public:
    ThresholdRGBDissolveFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t HandleUserChangedSupervisorParameter() override;

protected:
    bool FilterLayer(const LayerPass& pass, float amount, XGWorld& in, XGWorld& out) override;
    const kivtrans::LayerRowFilter* LayerRows(const LayerPass& pass, float amount) override;
    bool LayerRowsRamp(ThresholdLanePlan& plan) override { return fRows.Ramp(plan); }

private:
    ThresholdSettings Settings();
    kivtrans::ThresholdLayerRows fRows;
};

}  // namespace ThresholdRGBDissolveFilterNS
KIV_END_DEPTH
