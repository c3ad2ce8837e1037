// "KIV Split": tears the picture open along the segment from "Point A" to
// "Point B"; the two sides are pushed apart, most in the middle of the
// segment and not at all at its ends, and the gap becomes transparent.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH
namespace SplitFilterNS {

inline constexpr int32_t kSplitFilterId = 237;
inline constexpr int32_t kPointAId = 0x8E0063;  // y 0x8E0064
inline constexpr int32_t kPointBId = 0x8E0065;  // y 0x8E0066
inline constexpr int32_t kSplitId = 0x8E0067;

class SplitRenderer final : public DistortRenderer {
public:
    SplitRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    // A copy for a no-op split; else always rendered.
    void Render();
    void RenderLine(int32_t line, int32_t arg) override;

private:
    float fAx = 0, fAy = 0, fL = 0, fUx = 0, fUy = 1, fG = 0, fAbsUyG = 0, fAbsUxG = 0;
};

class SplitFilter final : public KIVDistortFilter {
public:
    SplitFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace SplitFilterNS

KIV_END_DEPTH
