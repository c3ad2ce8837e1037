// "KIV Glass Wipe": the incoming clip appears behind a moving edge of glass.
// A gradient layer (or the source itself) thresholded by Percent Done gives
// a mask of what is revealed; blurred twice it becomes a height field.  Where
// the field is flat the output is the source (height 0) or the incoming clip
// (height 1); on the slopes between them both are refracted along the
// surface normal, mixed by the height and lit by one light.  The wipe runs
// from the bright parts of the gradient's channel to its dark parts.
//
// The light's grain is drawn per band (each band seeded from the frame's
// time + 1000 x its index), so the grain depends on the band count.
#pragma once
#include <cstdint>

#include "effects/framework/KeptFloatMap.h"
#include "effects/transitions/WipeFrame.h"
#include "helpers/LightShading.h"

KIV_BEGIN_DEPTH
namespace GlassWipeFilterNS {

inline constexpr int32_t kGlassWipeFilterId = 199;

inline constexpr int32_t kRevealLayerId = 0x950001;
inline constexpr int32_t kGradientLayerId = 0x950002;
inline constexpr int32_t kGlassPercentDoneId = 0x950003;
inline constexpr int32_t kDisplacementId = 0x950004;
inline constexpr int32_t kSmoothnessId = 0x950005;
inline constexpr int32_t kChannelId = 0x860002;

// The float-map threshold code of a "Channel" item
// ("Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation"; any other
// value reads the luma).
int32_t GlassChannelCode(int32_t item);
// The threshold byte of progress x (1 at the start of the wipe, 0 at its
// end): a pixel whose channel is at least int(x 255 + 0.5) is revealed.
uint8_t GlassThreshold(float x);
// The refraction's fade k over the first and last 5 % of the wipe: 20 x,
// 1, 20 (1 - x); 0 at and beyond the ends.
float GlassDisplacementFade(float x);

// One frame of the wipe, as the effect hands it to the renderer.
struct GlassWipeSettings {
    float invAspect = 1.0f;      // 1 / pixel aspect
    float fieldScale = 1.0f;     // 0.5 while a field renders
    float downsampleX = 1.0f, downsampleY = 1.0f;
    bool highQuality = false;    // area sampling of the refracted fetch
    const XGWorld* gradient = nullptr;  // whose channel drives the wipe
    const XGWorld* reveal = nullptr;    // the incoming clip
    int32_t channelItem = 5;     // "Channel"
    float smoothness = 10.0f;    // "Smoothness" (the renderer scales it by 1.125)
    float displacement = 25.0f;  // "Displacement" (the renderer fades it)
    float x = 0.5f;              // progress: 1 the source, 0 the incoming clip
    LightProperties light;       // the evaluated light block
};

// The height map, its two blurs and the shading pass over every row of
// output.  An abort after the map is built leaves output as it was.
class GlassWipeRenderer {
public:
    // keep: where the height map is kept from frame to frame (none: a map
    // of this render alone).
    GlassWipeRenderer(Host* host, const XGWorld& source, XGWorld& output, const GlassWipeSettings& settings,
                      KeptFloatMap* keep = nullptr);
    void Render();

private:
    Host* fHost;
    KeptFloatMap* fKeep;
    const XGWorld& fSource;
    XGWorld& fOutput;
    GlassWipeSettings fSettings;
};

class GlassWipeFilter final : public kivtrans::WipeFilter {
public:
    GlassWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    // The field menu starts at "Speed Optimized", as the shell's.
    int32_t GetDefaultFieldMode() override { return 0; }
    int32_t GetFieldOptions() override { return 3; }
    bool AcceptsIndexParamIds() override { return true; }
    // The wipe's descriptions, then the light block's with the glass
    // defaults (a lower light, a narrower and weaker highlight).
    bool DescribeParams(ParamDescriptionTable& table) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

protected:
    int32_t RevealLayerId() override { return kRevealLayerId; }
    void AddWipeHandles(ContainerOverlay& overlay) override;

private:
    KeptFloatMap fHeights;  // the height map, kept from frame to frame
};

}  // namespace GlassWipeFilterNS
KIV_END_DEPTH
