// The blur dissolves: the outgoing clip blurs away while the incoming one
// arrives blurred and sharpens (or the mix itself blurs, strongest at
// mid-transition), through the blur family's renderers driven by value.
//
//   "KIV Blur Dissolve": the separable blur ("Blur Type", "Channel",
//   "Horizontal", "Vertical", scaled by "Master Blur" and the layer's
//   amount), with the chooser applied before or after the blur.
//   "KIV Spiral Blur Dissolve": the spiral blur, its zoom and spin scaled by
//   the amount and turned the other way on the incoming layer, its centre
//   travelling from "Center A" to "Center B".
//   "KIV Vector Blur Dissolve": the vector blur along a map of the "Vector
//   Map Layer" (or of the layer itself), its length scaled by the amount.
#pragma once
#include <cstdint>

#include "effects/transitions/TransitionFrame.h"

KIV_BEGIN_DEPTH

namespace BlurDissolveFilterNS {

inline constexpr int32_t kBlurDissolveFilterId = 319;
inline constexpr int32_t kMasterBlurId = 0x8F002D;

class BlurDissolveFilter final : public kivtrans::FilterDissolve {
public:
    BlurDissolveFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    void AddHandles(EventExtra* event, void* overlay) override;

protected:
    bool ApplyLayerFilter(const LayerPass& pass, XGWorld& in, XGWorld& out) override;
    bool FilterLayer(const LayerPass&, float, XGWorld&, XGWorld&) override { return false; }
    // Without the chooser, a filter apply mode or a mix with the original,
    // the blur alone makes the layer, and it finishes its rows as it goes.
    bool FinishesRowsAsItFilters(const LayerPass& pass) override;
    bool ApplyLayerFilterThenFinishRows(const LayerPass& pass, XGWorld& in, XGWorld& out,
                                        const RowSpanFunction& finish) override;
    // Every route of the blur (as the Blur effect draws it into the host's
    // output) writes the whole layer.
    bool FiltersEveryPixel() override { return true; }

private:
    // "Horizontal" and "Vertical" of the key frame at this layer's strength.
    void SetLayerStrengths(const LayerPass& pass);
};

}  // namespace BlurDissolveFilterNS

namespace SpiralBlurDissolveFilterNS {

inline constexpr int32_t kSpiralBlurDissolveFilterId = 458;
inline constexpr int32_t kCenterBId = 0x710115;  // y 0x710116
inline constexpr int32_t kPointAnimationId = 0x710117;
inline constexpr int32_t kReverseSpinId = 0x710112;
inline constexpr int32_t kReverseZoomId = 0x710114;

// "Point Animation" items.
enum : int32_t { kAToB = 0, kBToA = 1, kCenterAOnly = 2, kCenterBOnly = 3 };

struct Centre {
    float x = 0.0f, y = 0.0f;
};
// The spiral's centre of one layer: role 1 is the incoming layer, s the
// share of the way travelled.
Centre LayerCentre(int32_t pointAnimation, int32_t role, float s, Centre a, Centre b);

class SpiralBlurDissolveFilter final : public kivtrans::FilterDissolve {
public:
    SpiralBlurDissolveFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;

protected:
    bool UsesLinearAmounts() override { return true; }
    // The spiral writes the whole layer (a blur pass or a copy of its last
    // buffer), so its layers may be kept worlds.
    bool FiltersEveryPixel() override { return true; }
    void BeginRender() override;
    bool ApplyLayerFilter(const LayerPass& pass, XGWorld& in, XGWorld& out) override;
    bool FilterLayer(const LayerPass&, float, XGWorld&, XGWorld&) override { return false; }

private:
    // The two centres of the frame, kept before any layer rewrites "Center A".
    Centre fCentreA, fCentreB;
};

}  // namespace SpiralBlurDissolveFilterNS

namespace VectorBlurDissolveFilterNS {

inline constexpr int32_t kVectorBlurDissolveFilterId = 462;
inline constexpr int32_t kReverseBlurId = 0x710112;
inline constexpr int32_t kReverseAngleId = 0x710114;

class VectorBlurDissolveFilter final : public kivtrans::FilterDissolve {
public:
    VectorBlurDissolveFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;

protected:
    bool UsesLinearAmounts() override { return true; }
    bool ApplyLayerFilter(const LayerPass& pass, XGWorld& in, XGWorld& out) override;
    bool FilterLayer(const LayerPass&, float, XGWorld&, XGWorld&) override { return false; }
};

}  // namespace VectorBlurDissolveFilterNS
KIV_END_DEPTH
