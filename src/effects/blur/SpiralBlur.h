// "KIV Spiral Blur" and "KIV Spin Blur": blurs along spirals (turn by "Spin
// Amount" and zoom by "Zoom" together) or along circles (turn only) around
// "Center", on the spiral blur renderer.
#pragma once
#include <cstdint>

#include "effects/blur/BlurEffectSupport.h"
#include "helpers/SupportsAudioReactor.h"

KIV_BEGIN_DEPTH
namespace KIVSpiralBlurFilterNS {

inline constexpr int32_t kSpiralBlurFilterId = 221;
inline constexpr int32_t kKindId = kivblur::kKindId;
inline constexpr int32_t kSpinAmountId = 0x8F001E;
inline constexpr int32_t kZoomId = 0x8F001F;
inline constexpr int32_t kCenterId = kivblur::kCenterId;
inline constexpr int32_t kFalloffId = kivblur::kFalloffId;

// What the two effects share: a render through the renderer's variant.
class SpiralFamilyFilter : public kivblur::CentredBlurFilter {
public:
    SpiralFamilyFilter(const CatalogueRow& row, int32_t variant);
    int32_t Render(EffectFrame& frame) override;

private:
    int32_t fVariant;
};

// The audio reactor can drive "Zoom" and "Spin Amount".
class SpiralBlurFilter final : public SpiralFamilyFilter {
public:
    SpiralBlurFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    SupportsAudioReactor* GetAudioReactor() override { return &fReactor; }
    const int32_t* GetReactorTargets(int32_t& count) override;

private:
    SupportsAudioReactor fReactor;
};

}  // namespace KIVSpiralBlurFilterNS

namespace SpinBlurFilterNS {

inline constexpr int32_t kSpinBlurFilterId = 220;

class SpinBlurFilter final : public KIVSpiralBlurFilterNS::SpiralFamilyFilter {
public:
    SpinBlurFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
};

}  // namespace SpinBlurFilterNS
KIV_END_DEPTH
