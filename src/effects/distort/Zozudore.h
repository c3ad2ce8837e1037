// "KIV Zozudore": cuts the frame into a grid of square tiles and shows in
// every tile a scaled and rotated copy of the picture around that tile's
// centre.  With "Cut Tiles" each copy ends at the tile's scaled border with
// soft edges and overlaps its neighbours; without it the copies run into
// each other.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH
namespace ZozudoreFilterNS {

inline constexpr int32_t kZozudoreFilterId = 229;
inline constexpr int32_t kHorizontalScaleId = 0x950001;
inline constexpr int32_t kVerticalScaleId = 0x950002;
inline constexpr int32_t kLockScaleId = 0x8E000B;
inline constexpr int32_t kTileSizeId = 0x950003;
inline constexpr int32_t kRotationId = 0x950004;
inline constexpr int32_t kCutTilesId = 0x950005;
inline constexpr int32_t kCompositeId = 0x8E0068;

class ZozudoreRenderer final : public DistortRenderer {
public:
    enum Mode : int32_t { kTiles = 0, kClear = 1, kCopy = 2 };
    ZozudoreRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    // Clear, copy or the tiles (then composited over the source when asked).
    void Render();
    void RenderLine(int32_t line, int32_t arg) override;
    Mode GetMode() const { return fMode; }
    float TileSize() const { return fT; }

protected:
    // Each row is computed from its index and the settings alone.
    bool RowsAreIndependent() const override { return true; }

private:
    struct Tile {
        float K, L, cx, cy;
    };
    void Sample(const Tile& t, const DistortMix& mix, float c, float r, Pixel& out) const;

    Mode fMode = kTiles;
    bool fCut = false, fOverlap = false, fComposite = false;
    float fWf2 = 0, fHf2 = 0, fT = 2, fHalf = 1, fIx = 1, fIy = 1, fLx = 0, fLy = 0, fRx = 0.5f, fRy = 0.5f;
    float fA = 1, fB = 0, fC = 0, fD = 1;
};

class ZozudoreFilter final : public KIVDistortFilter {
public:
    ZozudoreFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    bool AcceptsIndexParamIds() override { return true; }
    int32_t Render(EffectFrame& frame) override;

protected:
    // The mix with the input by the amount of id 116, which has no row.
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace ZozudoreFilterNS
KIV_END_DEPTH
