// "KIV Twister": the frame turns over like a sheet twisted about an axis.  A
// twist front travels along the axis; each strip across it turns by an angle
// that grows behind the front, the front face (the source) foreshortened and
// shaded as it turns away, the back face (the "Backside" layer, or the
// incoming clip) showing, shaded, once a strip has turned past edge-on.
#pragma once
#include <cstdint>

#include "effects/transitions/WipeFrame.h"

KIV_BEGIN_DEPTH
namespace TwisterFilterNS {

inline constexpr int32_t kTwisterFilterId = 180;
inline constexpr int32_t kBacksideId = 0x71003F;
inline constexpr int32_t kShadingId = 0x710094;
inline constexpr int32_t kCenterId = 0x710095;  // y 0x710096
inline constexpr int32_t kAxisId = 0x710097;
inline constexpr int32_t kUseBackgroundId = 0x7100B4;
inline constexpr int32_t kBackgroundColorId = 0x7100B5;

struct TwisterSettings {
    bool shading = true;
    float cx = 0.0f, cy = 0.0f;  // the centre in full-resolution units
    float theta = 0.0f;          // (Axis + 180) in radians
    float p = 0.0f;              // progress: 0 the source, 1 the backside
    bool highQuality = false;
    float fx = 1.0f, fy = 1.0f;  // render pixels per full-resolution unit
    const XGWorld* backside = nullptr;
};

// The twist of source (and the backside) into target; target is not read.
void RenderTwister(Host* host, const XGWorld& source, XGWorld& target, const TwisterSettings& settings);

class TwisterFilter final : public kivtrans::WipeFilter {
public:
    TwisterFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool ClearsOutput() override { return true; }
    // The field menu starts at "Speed Optimized", as the shell's.
    int32_t GetDefaultFieldMode() override { return 0; }
    int32_t GetFieldOptions() override { return 3; }
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

protected:
    void AddWipeHandles(ContainerOverlay& overlay) override;
};

}  // namespace TwisterFilterNS
KIV_END_DEPTH
