// "KIV Repetile": the frame filled with copies of part of the layer.
//
// Region mode (the RUV2 hosts): the rectangle between "Tile Top-Left" and
// "Tile Bot-Right" is repeated across the frame from an anchor set by
// "Offset", each copy transformed by "Tile Type", with soft or hard edges
// between copies.  Expand mode (the mode parameter 0x7A003D, described but
// without a control, defaults to it on the hosts that let an effect enlarge
// its output): the whole layer is the tile, the output can grow on each side
// and the copies can be cross-faded at their borders.
#pragma once
#include <cstdint>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/framework/StylizeFrame.h"

KIV_BEGIN_DEPTH
namespace RepetileFilterNS {

inline constexpr int32_t kRepetileFilterId = 187;
inline constexpr int32_t kExpandRightId = 0x7A0035;
inline constexpr int32_t kExpandLeftId = 0x7A0036;
inline constexpr int32_t kExpandDownId = 0x7A0037;
inline constexpr int32_t kExpandUpId = 0x7A0038;
inline constexpr int32_t kLockExpandId = 0x7A0039;
inline constexpr int32_t kTileTypeId = 0x7A003A;
inline constexpr int32_t kBlendBordersId = 0x7A003B;
inline constexpr int32_t kSeedId = 0x7A003C;
inline constexpr int32_t kModeId = 0x7A003D;
inline constexpr int32_t kTopLeftId = 0x7A003E;      // y 0x7A003F
inline constexpr int32_t kBottomRightId = 0x7A0040;  // y 0x7A0041
inline constexpr int32_t kHiddenCheckboxId = 0x7A0042;
inline constexpr int32_t kOffsetId = 0x7A0043;  // y 0x7A0044
inline constexpr int32_t kHardEdgesId = 0x7A0045;

// "Tile Type", 1-based as the mapping reads it.
enum TileType : int32_t {
    kRepeat = 1,
    kCheckerFlipH,
    kCheckerFlipV,
    kUnfold,
    kChecker180,
    kCheckerFlip45,
    kChecker90CW,
    kChecker90CCW,
    kRosette,
    kRandom,
    kNone,
};

// The type a "Random" tile (column c, row r) takes for a seed: 1..9, or 1
// for a zero denominator (far-negative indices).
int32_t RandomTileType(int32_t c, int32_t r, int32_t seed);

// Maps a position (x, y) inside tile (c, r) by type t; wx, wy: the tile's
// last position (tw - 1 in expand mode, the region's width in region mode).
// False: the tile shows nothing ("None" beyond tile 0, 0).
template <class T>
bool MapTile(int32_t t, int32_t c, int32_t r, int32_t seed, T wx, T wy, T& x, T& y) {
    if (t == kRandom) t = RandomTileType(c, r, seed);
    const bool odd = ((c + r) & 1) != 0;
    const bool cOdd = (c & 1) != 0, rOdd = (r & 1) != 0;
    switch (t) {
    case kCheckerFlipH: if (odd) x = wx - x; break;
    case kCheckerFlipV: if (odd) y = wy - y; break;
    case kUnfold:
        if (cOdd) x = wx - x;
        if (rOdd) y = wy - y;
        break;
    case kChecker180:
        if (odd) x = wx - x, y = wy - y;
        break;
    case kCheckerFlip45: if (odd) std::swap(x, y); break;
    case kChecker90CW:
        if (odd) {
            const T nx = wx - y;
            y = x;
            x = nx;
        }
        break;
    case kChecker90CCW:
        if (odd) {
            const T ny = wy - x;
            x = y;
            y = ny;
        }
        break;
    case kRosette:
        if (cOdd) x = wx - x;
        if (rOdd) y = wy - y;
        if (odd) std::swap(x, y);
        break;
    case kNone: return c == 0 && r == 0;
    default: break;
    }
    return true;
}

class RepetileRenderer final : public BaseKIVDistortionRenderer {
public:
    RepetileRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination);
    ~RepetileRenderer() override;

    void Render();
    void RenderLine(int32_t line, int32_t arg) override;
    bool IsRegionMode() const { return fRegion; }
    bool IsAligned() const { return fAligned; }
    // Renders every row through the per-pixel samplers (the plain form the
    // aligned rows are checked against).
    void UsePlainRows() { fAligned = false; }

private:
    // A row when every tile edge falls on a whole pixel: tile by tile an
    // integer map from the position inside the tile to a source pixel,
    // copied without resampling (the same pixels the samplers give there).
    void AlignedRow(int32_t row, Pixel* out) const;
    void RegionRow(int32_t row, Pixel* out) const;
    void ExpandRow(int32_t row, Pixel* out) const;
    bool RegionSample(float u, float v, Pixel& p) const;
    bool ExpandSample(int32_t px, int32_t py, Pixel& p) const;

    int32_t fType = kRepeat, fSeed = 0;
    bool fRegion = true, fHardEdges = false;
    // region mode
    float fL = 0, fT = 0, fR = 0, fB = 0, fRw = 0, fRh = 0, fAx = 0, fAy = 0;
    bool fDegenerate = false;
    // expand mode
    int32_t fTw = 1, fTh = 1, fEx = 0, fEy = 0;
    double fBw = 0, fBh = 0;
    bool fBlend = false;
    // The aligned form: tile size, the anchor that tile (0, 0) starts at,
    // the extents MapTile mirrors by and the source offset of a tile.
    bool fAligned = false;
    int32_t fTileW = 1, fTileH = 1, fAnchorX = 0, fAnchorY = 0, fMapW = 0, fMapH = 0, fSrcX = 0, fSrcY = 0;
};

class RepetileFilter final : public KIVStylizeFilter {
public:
    RepetileFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    bool ChangesOutputSize() override;
    int32_t ComputeOutputSize(OutputSizeRequest& request) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace RepetileFilterNS
KIV_END_DEPTH
