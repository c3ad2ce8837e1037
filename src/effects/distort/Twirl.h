// "KIV Twirl": turns the pixels inside a circle around a centre point, by the
// full angle at the centre and by nothing at the rim, with a cubic falloff.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH
namespace KIVTwirlFilterNS {

inline constexpr int32_t kTwirlFilterId = 240;
inline constexpr int32_t kAngleId = 0x8E005F;
inline constexpr int32_t kRadiusId = 0x8E0060;
inline constexpr int32_t kCenterId = 0x8E0061;  // y 0x8E0062

class KIVTwirlRenderer final : public DistortRenderer {
public:
    KIVTwirlRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    void RenderLine(int32_t line, int32_t arg) override;

protected:
    // Each row is computed from its index and the settings alone: the
    // turned disc fills the middle rows more than the top and bottom ones,
    // so the rows are shared out in slices rather than fixed bands.
    bool RowsAreIndependent() const override { return true; }

private:
    float fTheta, fR, fHalf, fCx, fCy;
};

class KIVTwirlFilter final : public KIVDistortFilter {
public:
    KIVTwirlFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace KIVTwirlFilterNS
KIV_END_DEPTH
