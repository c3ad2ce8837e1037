// "KIV Smear": drags part of the picture from a "Smear From" point toward a
// "Smear To" point, like a finger pushed through wet paint: inside a band
// around the line of the drag pixels are pulled from behind, with a soft
// front ahead of the drag and a long soft tail behind it.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH

namespace SmearFilterNS {

inline constexpr int32_t kSmearFilterId = 235;
inline constexpr int32_t kFromId = 0x8E0013;  // y 0x8E0014
inline constexpr int32_t kToId = 0x8E0015;    // y 0x8E0016
inline constexpr int32_t kCompletionId = 0x8E0017;
inline constexpr int32_t kRadiusId = 0x8E0018;

class SmearRenderer final : public DistortRenderer {
public:
    SmearRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    void RenderLine(int32_t line, int32_t arg) override;
    // The weight of a full-frame position: 0 off the smeared band.
    float Weight(float x, float y) const;

private:
    float fDx = 0, fDy = 0, fPx = 0, fPy = 0, fNx = 0, fNy = 0, fR = 0, fL = 0;
};

class SmearFilter final : public KIVDistortFilter {
public:
    SmearFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace SmearFilterNS

KIV_END_DEPTH
