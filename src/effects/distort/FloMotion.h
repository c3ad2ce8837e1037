// "KIV Flo Motion": pushes or pulls the picture around two knots, like two
// whirlpools without rotation: each pixel's source moves along its offset
// from each knot by an amount that falls off with the squared distance.  The
// edges can wrap by mirroring.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH
namespace FloMotionFilterNS {

inline constexpr int32_t kFloMotionFilterId = 228;
inline constexpr int32_t kFineId = 0x8E0001;
inline constexpr int32_t kKnot1Id = 0x8E0002;  // y 0x8E0003
inline constexpr int32_t kKnot1AmountId = 0x8E0004;
inline constexpr int32_t kKnot2Id = 0x8E0005;  // y 0x8E0006
inline constexpr int32_t kKnot2AmountId = 0x8E0007;
inline constexpr int32_t kWrapId = 0x8E0008;
inline constexpr int32_t kAntiAliasId = 0x8E0009;
inline constexpr int32_t kFalloffId = 0x8E000A;

class FloMotionRenderer final : public DistortRenderer {
public:
    FloMotionRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    // Always renders (no copy shortcut).
    void Render() { RenderAll(); }
    void RenderLine(int32_t line, int32_t arg) override;

private:
    float Wrap(float v, float span, float last, float box) const;

    float fW1 = 0, fH1 = 0, fSoft = 1, fS1 = 0, fS2 = 0, fK1x = 0, fK1y = 0, fK2x = 0, fK2y = 0, fAA = 0.25f;
    bool fWrap = true;
};

class FloMotionFilter final : public KIVDistortFilter {
public:
    FloMotionFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace FloMotionFilterNS
KIV_END_DEPTH
