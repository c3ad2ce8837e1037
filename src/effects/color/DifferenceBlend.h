// "KIV Difference Blend": lays the "Blend Layer" over the source (or the
// source over the layer) and lets the upper image through only as far as it
// differs from the lower one by no more than "Blend Limit"; larger
// differences fall back toward the lower image, abruptly or gradually as
// "Mix Back Slope" sets.  The difference is measured per channel ("RGB
// Independent") or summed over red, green and blue ("RGB Combined").  The
// result can be combined with the source through an apply mode, and the
// effect's "Mix with Original" blends premultiplied.
//
// The flow differs from the common one: no stop check before the pixel
// chooser, no alpha-unchanged flag, a layer checked out for the frame, and
// its own premultiplied mix; a missing or empty layer gives the source.
#pragma once
#include <cstdint>

#include "effects/color/ColorEffectSupport.h"

KIV_BEGIN_DEPTH
namespace LimitBlendFilterNS {

inline constexpr int32_t kLimitBlendFilterId = 323;
inline constexpr uint32_t kLimitBlendChooserOptions = 0x440;
inline constexpr int32_t kBlendLayerId = 0x790038;
inline constexpr int32_t kBlendLimitId = 0x790035;
inline constexpr int32_t kMixBackSlopeId = 0x790036;
inline constexpr int32_t kBlendModeId = 0x790037;
inline constexpr int32_t kBlendOrderId = 0x790039;
// Described checkbox without a row (always on).
inline constexpr int32_t kLimitFlagId = 0x790072;

enum : int32_t { kRGBIndependent = 0, kRGBCombined = 1 };
enum : int32_t { kBlendOverSource = 0, kSourceOverBlend = 1 };

class LimitBlendFilter final : public kivcolor::ColorEffectFilter {
public:
    LimitBlendFilter();
    const EffectParamTable& GetEffectTable() override;
    bool AcceptsIndexParamIds() override { return false; }
    bool DescribeParams(ParamDescriptionTable& table) override;
    bool SupervisesChooserRows() override { return false; }
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

private:
    // Whether the host can check a layer out at all.
    bool OffersLayerCheckout() const;
};

}  // namespace LimitBlendFilterNS
KIV_END_DEPTH
