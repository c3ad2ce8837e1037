// "KIV Variru": bends the picture sideways along the line from "Point A" to
// "Point B": every pixel moves perpendicular to the line by an amount that is
// a function (the "Bend Style") of its position along the line.  Ten styles
// give bends, shifts, points, cups, waves and zig-zags.  "Undistort" does not
// apply; the chooser's map scales the position along the line.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH
namespace VariruFilterNS {

inline constexpr int32_t kVariruFilterId = 204;
inline constexpr int32_t kPointAId = 0x890001;  // y 0x890002
inline constexpr int32_t kPointBId = 0x890003;  // y 0x890004
inline constexpr int32_t kBendId = 0x890005;
inline constexpr int32_t kStyleId = 0x890006;
inline constexpr int32_t kAbsoluteId = 0x890007;

class VariruRenderer final : public DistortRenderer {
public:
    VariruRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    // A copy when the bend or the line is too small, else every row.
    void Render();
    void RenderLine(int32_t line, int32_t arg) override;

private:
    float fAx = 0, fAy = 0, fTx = 0, fTy = 0, fDx = 0, fDy = 0, fRx1 = 0, fRy1 = 0;
    int32_t fStyle = 0;
};

class VariruFilter final : public KIVDistortFilter {
public:
    VariruFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace VariruFilterNS
KIV_END_DEPTH
