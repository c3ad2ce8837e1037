// "KIV Spherize": wraps the picture inside an ellipse around a movable centre
// onto a sphere (positive depth bulges toward the viewer, negative pinches);
// outside the ellipse the picture stays or is cut away ("Clip to Sphere"),
// and the rim is softened over about one pixel.
#pragma once
#include <cstdint>
#include <vector>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH
namespace SpherizeFilterNS {

inline constexpr int32_t kSpherizeFilterId = 236;
inline constexpr int32_t kCenterId = 0x8E0022;  // y 0x8E0023
inline constexpr int32_t kWidthFollowsHeightId = 0x8E0024;
inline constexpr int32_t kClipId = 0x8E0025;
inline constexpr int32_t kHeightId = 0x8E0026;
inline constexpr int32_t kWidthId = 0x8E0027;
inline constexpr int32_t kDepthId = 0x8E0028;

// std::asin of n values of 0..1, eight a step on the AVX2 path (the same
// bytes).
void AsinOfUnit(const float* x, float* out, int32_t n);

class SpherizeRenderer final : public DistortRenderer {
public:
    // scaling: the transition's form, which grows the ellipse with the mix.
    SpherizeRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map,
                     bool scaling = false);
    // Always renders (no copy shortcut).
    void Render() { RenderAll(); }
    void RenderLine(int32_t line, int32_t arg) override;
    // With "Clip to Sphere" the columns outside the ellipse are clear and
    // left unwritten.
    RowSpan RenderLineLeavingClear(int32_t line) override;

    float Depth() const { return fD; }
    // Every column through the per-pixel test of the radius, without the
    // search for the columns inside (the form the search is checked
    // against).
    void TestEveryColumn() { fSearchSpan = false; }

protected:
    // Each row is computed from its index and the settings alone.
    bool RowsAreIndependent() const override { return true; }

private:
    // A row; leaveClear leaves the clear columns outside the ellipse
    // unwritten (with the clip only).  Answers the columns written.
    RowSpan RenderRow(int32_t r, bool leaveClear);

    float fRx = 0, fRy = 0, fD = 0, fAbsD = 0, fAsinD = 1, fCx = 0, fCy = 0, fE1 = 0, fE2 = 0;
    float fHx = 0, fHy = 0;
    bool fClip = false;
    // By column: ((c - hx) invX - cx) / (rx + 0.000001), the column's offset
    // on the vector path (the plain loop works it out at each pixel).
    std::vector<float> fNx;
    // The column term of the radius grows with the column, so each row's
    // columns inside the ellipse are found by search (see RenderRow).
    bool fSearchSpan = false;
};

class SpherizeFilter final : public KIVDistortFilter {
public:
    SpherizeFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace SpherizeFilterNS
KIV_END_DEPTH
