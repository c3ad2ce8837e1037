// "KIV Super Dissolve": over the first half the outgoing clip turns into a
// blend-mode composite of both clips, over the second half that composite
// turns into the incoming clip.  One run of the apply-mode compositor in its
// two-mode form, with a levels correction that is always on.
//
// "KIV RGB Dissolve": red, green and blue each cross from the outgoing clip
// to the incoming one on their own ease curve.
#pragma once
#include <cstdint>

#include "effects/transitions/TransitionFrame.h"

KIV_BEGIN_DEPTH
namespace SuperDissolveFilterNS {

inline constexpr int32_t kSuperDissolveFilterId = 334;

inline constexpr int32_t kApplyModeId = 0x7100BF;
inline constexpr int32_t kApplyMixId = 0x7100C0;
inline constexpr int32_t kMixFromId = 0x7100C2;
inline constexpr int32_t kInputBlackId = 0x7100C3;
inline constexpr int32_t kInputWhiteId = 0x7100C4;
inline constexpr int32_t kGammaId = 0x7100C5;
inline constexpr int32_t kOutputBlackId = 0x7100C6;
inline constexpr int32_t kOutputWhiteId = 0x7100C7;
// The levels switch: described (on), no row.
inline constexpr int32_t kLevelsOnId = 0x84001C;

class SuperDissolveFilter final : public kivtrans::TransitionFilter {
public:
    SuperDissolveFilter();
    const EffectParamTable& GetEffectTable() override;
    // The field menu starts at "Quality Optimized".
    int32_t GetDefaultFieldMode() override { return 1; }
    int32_t GetFieldOptions() override { return 2; }
    bool DescribeParams(ParamDescriptionTable& table) override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;
};

}  // namespace SuperDissolveFilterNS

namespace RGBDissolveFilterNS {

inline constexpr int32_t kRGBDissolveFilterId = 335;

inline constexpr int32_t kViewEaseCurvesId = 0x7100D4;
inline constexpr int32_t kReverseEaseCurvesId = 0x7100AA;
inline constexpr int32_t kRedHoldInId = 0x7100C8;    // hold in, hold out, ease in, ease out follow
inline constexpr int32_t kGreenHoldInId = 0x7100CC;
inline constexpr int32_t kBlueHoldInId = 0x7100D0;

class RGBDissolveFilter final : public kivtrans::TransitionFilter {
public:
    RGBDissolveFilter();
    const EffectParamTable& GetEffectTable() override;
    int32_t GetDefaultFieldMode() override { return 1; }
    int32_t GetFieldOptions() override { return 2; }
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;
};

// The preview of the three curves over the (darkened) output: red, green
// and blue points, a point keeping the full channels of the curves drawn
// before it.  ease(channel, x) answers the channel's curve at x (0..1).
void DrawChannelCurves(XGWorld& output, float (*ease)(int32_t channel, float x, void* context), void* context);

}  // namespace RGBDissolveFilterNS
KIV_END_DEPTH
