// "KIV Toner Dissolve": the outgoing clip dissolves into the incoming one
// while a levels correction and a toner (three colours, or a two-colour
// tint) sweep over the outgoing layer, the incoming one or the mix.
#pragma once
#include <cstdint>
#include <memory>

#include "effects/transitions/TransitionFrame.h"

KIV_BEGIN_DEPTH
namespace TonerDissolveFilterNS {

inline constexpr int32_t kTonerDissolveFilterId = 457;

inline constexpr int32_t kFilterRenderingId = 0x710111;
inline constexpr int32_t kHighlightsId = 0x71010D;
inline constexpr int32_t kMidtonesId = 0x71010E;
inline constexpr int32_t kShadowsId = 0x71010F;
inline constexpr int32_t kUseMidtonesId = 0x710110;
inline constexpr int32_t kInputBlackId = 0x7100C3;
inline constexpr int32_t kInputWhiteId = 0x7100C4;
inline constexpr int32_t kGammaId = 0x7100C5;
inline constexpr int32_t kReverseColorsId = 0x7C0009;

// "Filter Rendering" items.
enum : int32_t { kLevelsAndToner = 0, kTonerOnly = 1, kLevelsOnly = 2, kDissolveOnly = 3 };

class TonerDissolveFilter : public kivtrans::FilterDissolve {
public:
    TonerDissolveFilter();
    ~TonerDissolveFilter() override;
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t HandleUserChangedSupervisorParameter() override;

protected:
    bool FilterLayer(const LayerPass& pass, float amount, XGWorld& in, XGWorld& out) override;
    // The toner alone (no levels step) works row by row.
    const kivtrans::LayerRowFilter* LayerRows(const LayerPass& pass, float amount) override;

private:
    // What "Filter Rendering" and the levels controls ask of a layer.
    struct Rendering {
        bool toner = false;
        bool levelsChosen = false;
        bool levels = false;  // chosen and not the identity
        float gamma = 1.0f, black = 0.0f, white = 1.0f;
    };
    Rendering ReadRendering();
    // The toner's tables of the current colours and its row.
    struct TonerRows;
    const TonerRows& PrepareTonerRows();
    std::unique_ptr<TonerRows> fToner;
    kivtrans::LayerRowFilter fTonerRowFilter;
};

}  // namespace TonerDissolveFilterNS
KIV_END_DEPTH
