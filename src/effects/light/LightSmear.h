// "KIV Light Blast", "KIV Light Tornado" and "KIV Light Whirl": the light of
// the frame (LightSmearSetup) smeared into streaks by the blur family's
// renderers (Blast: outward from "Light Position", as the zoom blur; Tornado:
// along spirals; Whirl: along arcs, as the spiral blur turning only), then
// given its colour back or "Color".  Their parameters share the line
// blurs' ids, so the renderers read "Ray Length", "Ray Arc", "Ray Falloff",
// "Light Position" and "Light Strength" as their own.  With the chooser
// applied before the effect only chosen pixels give light, and the light is
// laid over the source.
#pragma once
#include <cstdint>

#include "effects/blur/BlurEffectSupport.h"
#include "effects/framework/KeptEffectWorld.h"
#include "effects/light/LightSmearSetup.h"

KIV_BEGIN_DEPTH
namespace kivlight {

inline constexpr int32_t kLightStrengthId = 0x8F0024;
inline constexpr int32_t kRayLengthId = 0x8F001F;
inline constexpr int32_t kRayArcId = 0x8F001E;
inline constexpr int32_t kRayFalloffId = 0x8F0022;
inline constexpr int32_t kColorStyleId = 0x8F0028;
inline constexpr int32_t kSmearColorId = 0x8F0029;
enum : int32_t { kColorSource = 0, kColorize = 1 };

enum class Smear { kBlast, kTornado, kWhirl };

// The light smear of source into output: the setup's light image smeared
// (the scratch world is the blur's second buffer), then divided back to
// straight colour or coloured with colour (alpha kept).  The settings come
// from the key frame.  The scratch world is keep's when given (kept for the
// next frame), else one of this call.  Answers false when a working world
// cannot be made.
bool RenderLightSmear(Host* host, KeyFrame& keyFrame, Smear kind, const XGWorld& source, XGWorld& output,
                      int32_t bands = 0, KeptEffectWorld* keep = nullptr);

// The frame of the three effects: the blur family's flow (the chooser's
// "Apply PixelChooser" before, after or both), their supervision and the
// tracker's "Light Position".
class LightSmearFilter : public kivblur::BlurEffectFilter {
public:
    LightSmearFilter(const CatalogueRow& row, Smear kind);
    bool DescribeParams(ParamDescriptionTable& table) override;
    bool SupportsCompareMode() override { return false; }
    int32_t GetCenterPointIndex() override { return GetParamIndex(kLightPositionId); }
    int32_t GetCenterParamIndex() override { return GetParamIndex(kLightPositionId); }
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t GetPopupText(std::string& text) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

private:
    const Smear fKind;
    KeptEffectWorld fLight;  // the light world, kept from frame to frame
};

}  // namespace kivlight

namespace LightBlastFilterNS {
inline constexpr int32_t kLightBlastFilterId = 243;
class LightBlastFilter final : public kivlight::LightSmearFilter {
public:
    LightBlastFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
};
}  // namespace LightBlastFilterNS

namespace LightTornadoFilterNS {
inline constexpr int32_t kLightTornadoFilterId = 247;
class LightTornadoFilter final : public kivlight::LightSmearFilter {
public:
    LightTornadoFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
};
}  // namespace LightTornadoFilterNS

namespace LightWhirlFilterNS {
inline constexpr int32_t kLightWhirlFilterId = 248;
class LightWhirlFilter final : public kivlight::LightSmearFilter {
public:
    LightWhirlFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
};
}  // namespace LightWhirlFilterNS

KIV_END_DEPTH
