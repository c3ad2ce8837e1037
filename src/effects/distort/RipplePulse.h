// "KIV Ripple Pulse": sends rings outward from a centre point.  The rings
// come from the recent history of the animated "Pulse (Must Animate)"
// slider: the value it had some time ago becomes the displacement at a
// proportional distance from the centre, so every change of the slider
// travels outward as a ring.  The profile can also be rendered as a grey
// bump map.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"
#include "shell/ParamValues.h"

KIV_BEGIN_DEPTH
namespace RipplePulseFilterNS {

inline constexpr int32_t kRipplePulseFilterId = 232;
inline constexpr int32_t kCenterId = 0x8E0046;  // y 0x8E0047
inline constexpr int32_t kPulseId = 0x8E0048;
inline constexpr int32_t kTimeSpanId = 0x8E0049;
inline constexpr int32_t kAmplitudeId = 0x8E004A;
inline constexpr int32_t kBumpMapId = 0x8E004B;
inline constexpr int32_t kBumpTypeId = 0x8E004C;
inline constexpr int32_t kProfileSize = 108;

// Where the pulse's history is read: the frame's time, its time scale, the
// frame duration (host time units) and the reader of values at other times
// (null: the pulse holds its key-frame value at every time).
struct PulseTiming {
    int32_t currentTime = 0;
    int32_t timeScale = 1;
    int32_t frameDuration = 1;
    KIVFilterShell* reader = nullptr;
};

class RipplePulseRenderer final : public DistortRenderer {
public:
    RipplePulseRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map,
                        const PulseTiming& timing);
    void Render();
    void RenderLine(int32_t line, int32_t arg) override;
    const float* Profile() const { return fProfile; }

private:
    float ProfileAt(float g) const;

    bool fBump = false, fAlphaBump = true;
    float fCx = 0, fCy = 0, fInvM = 1;
    float fProfile[kProfileSize] = {};
};

class RipplePulseFilter final : public KIVDistortFilter {
public:
    RipplePulseFilter();
    const EffectParamTable& GetEffectTable() override;
    int32_t Render(EffectFrame& frame) override;

private:
    KIVFilterShell fReader;
};

}  // namespace RipplePulseFilterNS
KIV_END_DEPTH
