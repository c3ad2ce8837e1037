// "KIV Tiler": shrinks the whole frame into a tile and repeats it over the
// output around a centre point, with optional mirroring or 180-degree turns
// of alternate tiles, a transparent checkerboard, soft sampling and a blend
// with the unprocessed input.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH
namespace TilerFilterNS {

inline constexpr int32_t kTilerFilterId = 239;
inline constexpr int32_t kScaleXId = 0x8E0019;
inline constexpr int32_t kTileHeightId = 0x8E001A;
inline constexpr int32_t kCenterId = 0x8E001B;  // y 0x8E001C
inline constexpr int32_t kFlipId = 0x8E001D;
inline constexpr int32_t kScaleYId = 0x8E001E;
inline constexpr int32_t kSoftnessId = 0x8E001F;
inline constexpr int32_t kMaxSoftnessId = 0x8E0020;
inline constexpr int32_t kTransparencyId = 0x8E0021;
inline constexpr int32_t kLockScaleId = 0x8E000B;
inline constexpr int32_t kBlendId = 0x840023;

class TilerRenderer final : public DistortRenderer {
public:
    TilerRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    void Render();
    void RenderLine(int32_t line, int32_t arg) override;

private:
    Pixel SampleInside(float x, float y, float rx, float ry) const;

    float fCx = 0, fCy = 0, fInvTw = 0, fInvTh = 0, fRx = 0.5f, fRy = 0.5f, fBlend = 0;
    bool fMirrorX = false, fMirrorY = false, fRotate = false, fEmpty = false;
    int32_t fTransparency = 0;
};

class TilerFilter final : public KIVDistortFilter {
public:
    TilerFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace TilerFilterNS
KIV_END_DEPTH
