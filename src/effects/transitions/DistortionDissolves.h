// The dissolves that move pixels:
//
//   "KIV Water Waves Dissolve": the layers ripple under the water-waves
//   distortion while they cross-fade, the wave amplitude and the spotlight
//   growing with the layer's amount; "View Texture" shows the wave texture
//   at full strength.
//   "KIV Turbulent Dissolve": the picture is swirled apart by the vortex
//   field of the spot turbulence over the whole frame, its amplitude or
//   vortex size (or both) growing with the amount; the incoming layer may
//   take the next seed and the opposite direction.
#pragma once
#include <cstdint>

#include "effects/transitions/TransitionFrame.h"

KIV_BEGIN_DEPTH

namespace WaterWavesDissolveFilterNS {

inline constexpr int32_t kWaterWavesDissolveFilterId = 461;

class WaterWavesDissolveFilter final : public kivtrans::FilterDissolve {
public:
    WaterWavesDissolveFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;

protected:
    bool UsesLinearAmounts() override { return true; }
    // With "View Texture" off the whole render runs at p = 0 and 1 too.
    bool TakesEndShortcuts() override;
    bool ApplyLayerFilter(const LayerPass& pass, XGWorld& in, XGWorld& out) override;
    bool FilterLayer(const LayerPass&, float, XGWorld&, XGWorld&) override { return false; }
};

}  // namespace WaterWavesDissolveFilterNS

namespace TurbulentDissolveFilterNS {

inline constexpr int32_t kTurbulentDissolveFilterId = 459;
inline constexpr int32_t kFilterAnimationId = 0x710113;
inline constexpr int32_t kIndependentSeedsId = 0x710114;
inline constexpr int32_t kReverseDirectionId = 0x710112;

// "Filter Animation" items.
enum : int32_t { kAnimateAmplitude = 0, kAnimateSize = 1, kAnimateBoth = 2 };

class TurbulentDissolveFilter final : public kivtrans::FilterDissolve {
public:
    TurbulentDissolveFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;

protected:
    void BeginRender() override;
    bool ApplyLayerFilter(const LayerPass& pass, XGWorld& in, XGWorld& out) override;
    bool FilterLayer(const LayerPass&, float, XGWorld&, XGWorld&) override { return false; }

private:
    // The controls' amplitude and vortex size, which each layer scales.
    float fBaseAmplitude = 0.0f;
    float fBaseVortexSize = 0.0f;
};

}  // namespace TurbulentDissolveFilterNS
KIV_END_DEPTH
