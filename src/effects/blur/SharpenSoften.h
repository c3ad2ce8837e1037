// "KIV Sharpen" and "KIV Soften": every pixel convolved with its four direct
// neighbours through one five-point kernel whose weights sum to 1, in
// alpha-weighted form.  Sharpen subtracts the neighbours from an amplified
// centre, Soften mixes them into the centre; "Channels" chooses which
// channels take the result.  Neither has a "Mix with Original" row: the
// frame's mix reads 0 (a chooser map still mixes, with amount 0).
#pragma once
#include <cstdint>

#include "BackEnd/Blur/Convolution.h"
#include "effects/framework/EffectFrame.h"

KIV_BEGIN_DEPTH
namespace SharpenFilterNS {

inline constexpr int32_t kSharpenFilterId = 192;
inline constexpr int32_t kChannelsId = 0x950001;
inline constexpr int32_t kAmountId = 0x950002;
inline constexpr const char* kChannelsItems = "RGBA|RGB|R|G|B|A";

// The kernels of an "Amount": Sharpen -c around 4c + 1, Soften c around
// 1 - 4c, with c = amount x 4/255 (Soften x 0.1275 more).
FivePointParams SharpenKernel(int32_t channels, float amount);
FivePointParams SoftenKernel(int32_t channels, float amount);
// The table of either effect: "Channels" and "Amount" (valid 0..amountMax,
// shown 0..shownMax), the tracker and the plain chooser group.
EffectParamTable FivePointTable(int32_t filterId, float amountMax, float shownMax);

// What the two effects share: their table, their flow and their answers.
class FivePointEffectFilter : public KIVEffectFilter {
public:
    using KIVEffectFilter::KIVEffectFilter;
    bool AcceptsIndexParamIds() override { return true; }
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    // Only the colour modes ("RGB", "R", "G", "B") leave alpha as it is.
    bool LeavesAlpha(const EffectFrame& frame) override;
    int32_t Render(EffectFrame& frame) override;
    // The on-screen handle of "Amount".
    void AddHandles(EventExtra* event, void* overlay) override;
    // Field rendering starts at "Quality Optimized" and offers no "Speed
    // Optimized".
    int32_t GetDefaultFieldMode() override { return 1; }
    int32_t GetFieldOptions() override { return 2; }

protected:
    virtual FivePointParams Kernel(int32_t channels, float amount) const = 0;
};

class SharpenFilter final : public FivePointEffectFilter {
public:
    SharpenFilter();
    const EffectParamTable& GetEffectTable() override;

protected:
    FivePointParams Kernel(int32_t channels, float amount) const override { return SharpenKernel(channels, amount); }
};

}  // namespace SharpenFilterNS

namespace SoftenFilterNS {

inline constexpr int32_t kSoftenFilterId = 193;

class SoftenFilter final : public SharpenFilterNS::FivePointEffectFilter {
public:
    SoftenFilter();
    const EffectParamTable& GetEffectTable() override;

protected:
    FivePointParams Kernel(int32_t channels, float amount) const override {
        return SharpenFilterNS::SoftenKernel(channels, amount);
    }
};

}  // namespace SoftenFilterNS
KIV_END_DEPTH
