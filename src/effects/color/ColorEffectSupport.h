// What several colour effects share beyond their kernels: the switch of
// their on-screen handles (described, never shown as a control), the
// "Apply Mode" popup and its combination of the result with the source.
#pragma once
#include <cstddef>
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "effects/framework/EffectFrame.h"
#include "effects/framework/ParamRowGroups.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH

class XGWorld;

namespace kivcolor {

// The checkbox that would switch the on-screen handles of an effect; it has
// no row in the tables, so it reads as off for the effects that test it.
inline constexpr int32_t kHandlesSwitchId = 0x84002E;
void DescribeHandleSwitch(ParamDescriptionTable& table);

// "Apply Mode" and "Apply Mix" of the threshold effects and Difference Blend.
inline constexpr int32_t kApplyModeId = 0x840027;
inline constexpr int32_t kApplyMixId = 0x840028;
inline constexpr const char* kApplyModeItems =
    "Normal|Lighten|Darken|Multiply|Screen|Difference|Lighter|Darker|Scale Multiply|Scale Screen|Difference X 2|"
    "Difference X 4|Add|Subtract|Overlay|Soft Light|Hard Light|Hue|Saturation|Color|Lightness|Boost Expo 1|"
    "Boost Expo 2|Boost Eq Power +|Boost Eq Power -|Boost Bias|50 50 Mix";

// The weight of an "Apply Mix" value: trunc(mix x 2.56), the product in
// double precision (100 gives 256, 50 gives 128).
int32_t ApplyMixWeight(float mix);
// Combines the output with the source through the item's mode (items 21..26
// are the boost modes 29..34) at the weight; "Normal" leaves the output.
void ApplyModeOver(XGWorld& source, XGWorld& output, int32_t item, float mix);

// The table of most colour effects: headed by the effect's catalogue name,
// the compare group, the effect's own parameters, "Mix with Original" when
// `mix`, the tracker and the plain chooser group.
// reactorItems (with reactorCount items): the reactor group's target list,
// for the effects that carry it.
EffectParamTable ColorParamTable(int32_t filterId, const kivparams::ParamDecl* own, size_t count, bool mix,
                                 const char* reactorItems = nullptr, int32_t reactorCount = 0);
template <size_t N>
EffectParamTable ColorParamTable(int32_t filterId, const kivparams::ParamDecl (&own)[N], bool mix = true,
                                 const char* reactorItems = nullptr, int32_t reactorCount = 0) {
    return ColorParamTable(filterId, own, N, mix, reactorItems, reactorCount);
}

// Copies the source rows into the output rows (the rows and columns both
// have), whatever the direction of their rows in memory.
void CopyFrame(Host* host, const XGWorld& source, XGWorld& output);

// Red, green and blue of the frame each through their own table (alpha
// copied), in bands.
void LookUpFrame(EffectFrame& frame, const Channel* red, const Channel* green, const Channel* blue);

// What most colour effects answer alike: they leave alpha as it is, saved
// data may name their parameters by bare index, and they describe the
// handle switch besides their declarations.
class ColorEffectFilter : public KIVEffectFilter {
public:
    using KIVEffectFilter::KIVEffectFilter;
    bool AcceptsIndexParamIds() override { return true; }
    bool DescribeParams(ParamDescriptionTable& table) override;
    bool LeavesAlpha(const EffectFrame& frame) override;
};

}  // namespace kivcolor
KIV_END_DEPTH
