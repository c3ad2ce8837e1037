// "KIV Rain Wipe": the picture builds up (or dissolves) out of falling
// raindrops: only the pixels drops have passed over show, and the number of
// drops follows the transition's progress ("Onset Rate" shapes the growth).
// Near the end ("Fade %") the whole picture fades in over the drops.  Between
// two clips the raining picture lies over the other one.
//
// The drops are the rain renderer's, in its drops-only mode; the wipe's own
// work is the drop count, the rain's timing and the fade.
#pragma once
#include <cstdint>

#include "effects/transitions/WipeFrame.h"
#include "helpers/FrameSumCache.h"

KIV_BEGIN_DEPTH
namespace RainWipeFilterNS {

inline constexpr int32_t kRainWipeFilterId = 318;

inline constexpr int32_t kOnsetRateId = 0x7100B6;
inline constexpr int32_t kFadeId = 0x7100B3;

// The drop count's factor at progress a (0..1) for an "Onset Rate" in
// percent: a^(1 / onset).
float OnsetFactor(float a, float onsetPercent);
// The fade's alpha merge of the picture d into the drops' target at m
// percent: each target alpha a becomes white - (white - w d.a) (white - a) /
// white, w = round(m x 2.56) / 256 (full above 255).
void MergeFadeAlpha(Host* host, const XGWorld& picture, XGWorld& target, float m);

class RainWipeFilter final : public kivtrans::WipeFilter {
public:
    RainWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    uint32_t GetOutFlags() override { return 0x6; }
    const int32_t* GetCompactViewParamIds() override;
    void BuildControls() override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

protected:
    void AddWipeHandles(ContainerOverlay& overlay) override;

private:
    // "Rain Speed" summed over the earlier frames, kept while its animation
    // stays the same.
    FrameSumCache fSpeedSum;
};

}  // namespace RainWipeFilterNS
KIV_END_DEPTH
