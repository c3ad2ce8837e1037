// "KIV Median": every pixel replaced by the median of a rectangular window
// ("Horizontal" and "Vertical" pixels each side; "Lock Vertical" makes it
// square), colours weighted by alpha.  The result may be restricted to some
// channels, combined with the source by an apply mode, weighted by the
// pixel chooser ("Apply Pixel Chooser": as a bias of the median, a blend of
// the result, or both) and blended back with the source.  8-bit frames only.
#pragma once
#include <cstdint>

#include "effects/framework/EffectFrame.h"
#include "effects/image/MedianRenderer.h"

KIV_BEGIN_DEPTH
namespace MedianFilterNS {

inline constexpr int32_t kMedianFilterId = 253;
inline constexpr int32_t kChannelsId = 0x7A00C0;
inline constexpr int32_t kLockVerticalId = 0x7A00C1;
inline constexpr int32_t kHorizontalId = 0x7A00C2;
inline constexpr int32_t kVerticalId = 0x7A00C3;
inline constexpr int32_t kApplyPixelChooserId = 0x840026;
enum : int32_t { kApplyBias = 0, kApplyBlend, kApplyBiasAndBlend, kApplyBiasAndReverseBlend };

class MedianFilter final : public KIVEffectFilter {
public:
    MedianFilter();
    const EffectParamTable& GetEffectTable() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    const int32_t* GetCompactViewParamIds() override;
    bool Supports16Bit() override { return false; }
    bool SupervisesChooserRows() override { return false; }
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    // The flow differs: no stop check before the chooser, a full blend
    // copies, the apply mode follows the median, and the chooser's map
    // blends only as "Apply Pixel Chooser" says.
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;
};

}  // namespace MedianFilterNS
KIV_END_DEPTH
