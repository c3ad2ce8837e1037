// "KIV Replace Color": selects the pixels whose colour is close to a key
// colour (separate hue, lightness and saturation tolerances, a raised-cosine
// soft edge), then recolours them (hue, lightness and saturation shifts
// blended in by the selection weight in 16.16 steps), keys them out (alpha
// lowered by the weight) or shows the selection as a grey mask.  Closeness
// and recolouring work in the HLS model of imaging/HLSColor.h at the build's
// white (lightness 0..255, or 0..0x8000 at 16 bits).
#pragma once
#include <cstdint>

#include "effects/color/ColorTables.h"
#include "effects/color/ColorEffectSupport.h"
#include "XPlatform/Classes/HLSColor.h"

KIV_BEGIN_DEPTH
namespace ReplaceColorFilterNS {

inline constexpr int32_t kViewId = 0x950001;
inline constexpr int32_t kKeySelectionId = 0x950002;
inline constexpr int32_t kKeyColorId = 0x950003;
inline constexpr int32_t kHueToleranceId = 0x950004;
inline constexpr int32_t kLightnessToleranceId = 0x950005;
inline constexpr int32_t kSaturationToleranceId = 0x950006;
inline constexpr int32_t kMatchSoftnessId = 0x950007;
inline constexpr int32_t kInvertSelectionId = 0x950008;
inline constexpr int32_t kHueTransformId = 0x950009;
inline constexpr int32_t kLightnessTransformId = 0x95000A;
inline constexpr int32_t kSaturationTransformId = 0x95000B;

// The settings as the user set them.
struct ReplaceColorSettings {
    bool showMask = false;
    bool keySelection = false;
    uint32_t keyColor = 0xFF00FF00u;  // colour word, alpha on top
    float hueTolerance = 20.0f;       // 0..100
    float lightnessTolerance = 20.0f;
    float saturationTolerance = 20.0f;
    float matchSoftness = 50.0f;  // 0..100
    bool invertSelection = false;
    float hueTransform = 0.0f;        // degrees
    float lightnessTransform = 0.0f;  // -1..1
    float saturationTransform = 0.0f;
};

// One frame's working values, scaled as the pass uses them.
struct ReplaceColorParams {
    bool showMask = false;
    bool keySelection = false;
    float hueTolerance = 0.0f;
    float saturationTolerance = 0.0f;
    float lightnessTolerance = 0.0f;
    float softness = 0.0f;
    Pixel32 keyColor{0, 0, 0, 255};
    DepthHLSColor keyHLS{};  // of the key colour at this build's depth
    bool invertSelection = false;
    float hueShift = 0.0f;        // 0..360
    float lightnessShift = 0.0f;  // levels
    float saturationShift = 0.0f;
};
ReplaceColorParams MakeReplaceColorParams(const ReplaceColorSettings& settings);

// The raised-cosine match of a distance d against a tolerance t with
// softness s: 1 below t(1 - s), 0 above t(1 + s).
float SoftMatch(float d, float t, float s);
// The selection weight of an 8-bit colour, 0..1.
float SelectionWeight(const DepthHLSColor& hls, const ReplaceColorParams& params);
void ReplaceColorRow(const Pixel* source, Pixel* output, int32_t count, const ReplaceColorParams& params);


inline constexpr int32_t kReplaceColorFilterId = 213;

class ReplaceColorFilter final : public kivcolor::ColorEffectFilter {
public:
    ReplaceColorFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    // The mask view disables the four recolouring controls.
    int32_t HandleUserChangedSupervisorParameter() override;
    // Alpha stays unless "Key Selection" keys the selection out.
    bool LeavesAlpha(const EffectFrame& frame) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace ReplaceColorFilterNS
KIV_END_DEPTH
