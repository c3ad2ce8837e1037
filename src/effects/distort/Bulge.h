// "KIV Bulge": magnifies (positive depth) or pinches (negative depth) an
// elliptical region around a centre point, with a Gaussian-shaped falloff.
// A radial table, built once per frame, gives for each output radius the
// ratio of source radius to output radius.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH
namespace KIVBulgeFilterNS {

inline constexpr int32_t kBulgeFilterId = 225;
inline constexpr int32_t kCenterId = 0x8E0059;  // y 0x8E005A
inline constexpr int32_t kWidthFollowsHeightId = 0x8E005B;
inline constexpr int32_t kHeightId = 0x8E005C;
inline constexpr int32_t kWidthId = 0x8E005D;
inline constexpr int32_t kDepthId = 0x8E005E;

class KIVBulgeRenderer final : public DistortRenderer {
public:
    KIVBulgeRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    void RenderLine(int32_t line, int32_t arg) override;

    // The radial table: entry j is source radius / output radius at the
    // output radius j x step.
    const float* Table() const { return fTable; }
    float Step() const { return fStep; }
    float MaxRadius() const { return fRmax; }

protected:
    // Each row is computed from its index, the settings and the table built
    // before the rows: the disc fills the middle rows more than the top and
    // bottom ones, so the rows are shared out in slices rather than fixed
    // bands.
    bool RowsAreIndependent() const override { return true; }

private:
    float fDepth, fRh, fK, fCx, fCy, fRmax, fStep;
    float fTable[502];
};

class KIVBulgeFilter final : public KIVDistortFilter {
public:
    KIVBulgeFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace KIVBulgeFilterNS
KIV_END_DEPTH
