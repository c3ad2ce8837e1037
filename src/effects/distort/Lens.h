// "KIV Lens": shows the frame through a round lens.  Inside a circle around
// a centre point each pixel moves along its direction from the centre by an
// amount that grows with the cube of the distance ("Convergence" sets its
// strength and sign); outside the circle the output is clear.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH
namespace LensFilterNS {

inline constexpr int32_t kLensFilterId = 230;
inline constexpr int32_t kCenterId = 0x8E000F;  // y 0x8E0010
inline constexpr int32_t kSizeId = 0x8E0011;
inline constexpr int32_t kConvergenceId = 0x8E0012;

class LensRenderer final : public DistortRenderer {
public:
    LensRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    // Always renders (no copy shortcut).
    void Render() { RenderAll(); }
    void RenderLine(int32_t line, int32_t arg) override;
    // The columns outside the lens are clear and left unwritten.
    RowSpan RenderLineLeavingClear(int32_t line) override;
    // Every column through the per-pixel test of the distance, without the
    // search for the columns inside (the form the search is checked
    // against).
    void TestEveryColumn() { fSearchSpan = false; }

protected:
    // Each row is computed from its index and the settings alone.
    bool RowsAreIndependent() const override { return true; }

private:
    // A row; leaveClear leaves the clear columns outside the lens
    // unwritten.  Answers the columns written.
    RowSpan RenderRow(int32_t r, bool leaveClear);

    bool fSearchSpan = false;  // the distance grows away from the centre column: search the columns inside
    float fCx = 0, fCy = 0, fR = 0, fR2 = 0, fFourOverR = 0, fK = 0;
    bool fArea = false, fEmpty = false;
};

class LensFilter final : public KIVDistortFilter {
public:
    LensFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace LensFilterNS
KIV_END_DEPTH
