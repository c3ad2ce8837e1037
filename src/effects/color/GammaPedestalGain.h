// "KIV Gamma-Pedestal-Gain": a video-style transfer curve per colour
// channel: a gamma, then a linear map that sends black to the pedestal and
// white to the gain (fractions of full scale), then "Black Stretch", which
// lifts the levels below 128 by up to the stretch factor.  With "All Follow
// Red" the red curve serves all three channels.  Alpha is never changed.
#pragma once
#include <cstdint>

#include "effects/color/ColorTables.h"
#include "effects/color/ColorEffectSupport.h"

KIV_BEGIN_DEPTH
namespace GammaPedestalGainFilterNS {

inline constexpr int32_t kBlackStretchId = 0x950001;
inline constexpr int32_t kAllFollowRedId = 0x950002;
inline constexpr int32_t kRedGammaId = 0x950003;
inline constexpr int32_t kRedPedestalId = 0x950004;
inline constexpr int32_t kRedGainId = 0x950005;
inline constexpr int32_t kGreenGammaId = 0x950006;
inline constexpr int32_t kGreenPedestalId = 0x950007;
inline constexpr int32_t kGreenGainId = 0x950008;
inline constexpr int32_t kBlueGammaId = 0x950009;
inline constexpr int32_t kBluePedestalId = 0x95000A;
inline constexpr int32_t kBlueGainId = 0x95000B;

struct ChannelCurve {
    float gamma = 1.0f;
    float pedestal = 0.0f;
    float gain = 1.0f;
};

struct GammaPedestalGainParams {
    ChannelCurve red, green, blue;
    float blackStretch = 1.0f;
    bool allFollowRed = true;
};

// Gammas are held within 0.1..99.9 (anything not at most 99.9 becomes 99.9).
float ClampGamma(float gamma);
// The output level of one level of this build (0..255, or 0..0x8000 at 16
// bits, white 0x8000 and mid-grey 0x4000 in place of 255 and 128; gamma
// already clamped).
int32_t GammaPedestalGainLevel(int32_t level, float gamma, float pedestal, float gain, float blackStretch);

struct GammaPedestalGainTables {
    kivcolor::LevelTable red, green, blue;  // green and blue empty with "All Follow Red"
    const Channel* Red() const { return red.data(); }
    const Channel* Green() const { return green.empty() ? red.data() : green.data(); }
    const Channel* Blue() const { return blue.empty() ? red.data() : blue.data(); }
};
void BuildGammaPedestalGainTables(GammaPedestalGainTables& tables, const GammaPedestalGainParams& params);


inline constexpr int32_t kGammaPedestalGainFilterId = 208;

class GammaPedestalGainFilter final : public kivcolor::ColorEffectFilter {
public:
    GammaPedestalGainFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    // "All Follow Red" disables the green and blue controls.
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace GammaPedestalGainFilterNS
KIV_END_DEPTH
