// "KIV Composite": a second layer ("Mix Layer") composited with the source
// by one of 35 transfer modes at an opacity; "Transfer Alpha" keeps the
// mixed alpha instead of the source's.  "Behind" draws the source over the
// mix layer, whose alpha the opacity scales first.  Without a mix layer the
// source is composited with itself.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/ApplyModeOptions.h"
#include "effects/framework/EffectFrame.h"

KIV_BEGIN_DEPTH
namespace KIVCompositeFilterNS {

inline constexpr int32_t kCompositeFilterId = 252;
inline constexpr int32_t kOpacityId = 0x7E0009;
inline constexpr int32_t kTransferModeId = 0x7E000A;
inline constexpr int32_t kTransferAlphaId = 0x7E000B;
inline constexpr int32_t kMixLayerId = 0x7E000C;

inline constexpr const char* kTransferModeItems =
    "Behind|In front|Dissolve|Add|Multiply|Screen|Overlay|Soft light|Hard light|Darken|Lighten|Difference|Hue|"
    "Saturation|Color|Luminosity|Alpha Mask|Luma Mask|Inverse Alpha Mask|Inverse Luma Mask|Add Premultiplied|Add "
    "Alpha|Lighter|Darker|Scale Multiply|Scale Screen|Difference X 2|Difference X 4|Subtract|Boost Expo 1|Boost Expo "
    "2|Boost Eq Power +|Boost Eq Power -|Boost Bias|50 50 Mix";
enum : int32_t { kTransferBehind = 0, kTransferDissolve = 2, kTransferCount = 35 };

// The compositor's mode of a "Transfer Mode" item, and whether the mode
// makes its own alpha ("Transfer Alpha" then has no say).
int32_t CompositeModeCode(int32_t item);
bool CompositeModeOwnsAlpha(int32_t item);
// The compositor's options for an item, an "Opacity" of 0..255 and
// "Transfer Alpha".
ApplyModeOptions CompositeOptions(int32_t item, float opacity, bool transferAlpha);

class CompositeFilter final : public KIVEffectFilter {
public:
    CompositeFilter();
    const EffectParamTable& GetEffectTable() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    const int32_t* GetCompactViewParamIds() override;
    bool UsesHostDropShadow() override { return false; }
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    // The render checks the mix layer out for its length; the mix blends
    // alpha-weighted.
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace KIVCompositeFilterNS
KIV_END_DEPTH
