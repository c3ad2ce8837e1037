// "KIV Kaleida": the frame covered with square cells, each showing a piece of
// the source folded into one mirror wedge of a style, turned and moved to a
// chosen centre, and folded back into the source at its edges; a second
// tiling can be cross-faded with the first.  The pixel chooser's map steers
// the undistortion, a source displacement or the cross-fade; four "Over"
// modes show where a tile takes its pixels.  The audio reactor drives tile
// 1's centre, "Size", "Rotation" and "Undistort".
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/framework/StylizeFrame.h"
#include "effects/stylize/KaleidaRows.h"
#include "helpers/SupportsAudioReactor.h"

KIV_BEGIN_DEPTH
namespace KaleidaFilterNS {

inline constexpr int32_t kKaleidaFilterId = 179;
inline constexpr int32_t kCenterId = 0x7A0001;  // y 0x7A0002
inline constexpr int32_t kSizeId = 0x7A0003;
inline constexpr int32_t kRotationId = 0x7A0004;
inline constexpr int32_t kStyleId = 0x7A0005;
inline constexpr int32_t kFloatingId = 0x7A0006;
inline constexpr int32_t kSampleRadiusId = 0x7A0007;
inline constexpr int32_t kUndistortId = 0x7A0008;  // the family renderers' kUndistortId
inline constexpr int32_t kCenter2Id = 0x7A0009;  // y 0x7A000A
inline constexpr int32_t kSize2Id = 0x7A000B;
inline constexpr int32_t kRotation2Id = 0x7A000C;
inline constexpr int32_t kStyle2Id = 0x7A000D;
inline constexpr int32_t kFloating2Id = 0x7A000E;
inline constexpr int32_t kOutputId = 0x7A000F;
inline constexpr int32_t kTileMixId = 0x7A0010;
inline constexpr int32_t kTile2GroupId = 0x7A0011;
inline constexpr int32_t kTile2EndId = 0x7A0012;
inline constexpr int32_t kApplyChooserId = 0x7A0013;
inline constexpr int32_t kStarCountId = 0x7A0014;
inline constexpr int32_t kStarCount2Id = 0x7A0015;
inline constexpr int32_t kDisplacementId = 0x7A001C;
inline constexpr int32_t kDispAngleId = 0x7A001D;
inline constexpr int32_t kAntiAliasingId = 0x7A001E;
inline constexpr int32_t kFlipId = 0x7A001F;

enum Style : int32_t {
    kUnfold = 0, kWheel, kFishHead, kCanMeas, kFlipFlop, kFlower, kDiaCross, kFlipper, kStarlish, kWeb,
    kFivePointStar, kSixPointStar, kSevenPointStar, kNinePointStar, kTenPointStar, kVariableStar,
};
enum Output : int32_t {
    kTile1 = 0, kTile2, kTileMix, kTile1OverSource, kTile2OverSource, kTile1OverOutput, kTile2OverOutput,
    kSingleTile1, kSingleTile2,
};

// One tiling: the cell grid, its fold and the way into the source.
struct KaleidaTile {
    int32_t style = kFlower;
    float originX = 0, originY = 0, centerX = 0, centerY = 0, cell = 1, halfCell = 0.5f;
    double cosPhi = 1, sinPhi = 0;
    int32_t planeWidth = 1, planeHeight = 1;
    int32_t wedges = 0;
    float wedgeAngle = 0;

    void Init();
    // (a, b) folded into the style's wedge.
    void Fold(float& a, float& b) const;
    // The source position of output position (xs, y) (square pixels across);
    // inside: the position lies in the cell at the origin.
    void Map(float xs, float y, float& X, float& Y, bool& inside) const;
};

// Reflects v into 0..period as a triangle wave of period 2 x period; a
// period of 0 gives 0.
float ReflectInto(float v, int32_t period);

class KaleidaRenderer final : public BaseKIVRenderer {
public:
    KaleidaRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    ~KaleidaRenderer() override;

    void Render();
    void RenderLine(int32_t line, int32_t arg) override;
    const KaleidaTile& Tile(int32_t i) const { return fTiles[i]; }

private:
    // The tile's position (X, Y) of output pixel (column, row) (tile 2's in
    // X2, Y2 when the tiles are mixed) moved on by the mix, the pixel
    // aspect, the displacement, the flips and the undistortion.
    void AdjustPosition(int32_t column, int32_t row, float& X, float& Y, float X2, float Y2) const;
    void MarkSourcePass();

    KaleidaMapRow fMapRow = nullptr;
    KaleidaUnitBoxRow fUnitBoxRow = nullptr;
    bool fAdjusts = false;

    KaleidaTile fTiles[2];
    int32_t fOutput = kTileMix;
    float fTileMix = 0, fUndistortAmount = 0, fDisplaceX = 0, fDisplaceY = 0, fSampleRadius = 0;
    ChannelProcessMap* fUndistortMap = nullptr;
    ChannelProcessMap* fDisplacementMap = nullptr;
    ChannelProcessMap* fTileMixMap = nullptr;
    bool fMixTiles = false, fFlipH = false, fFlipV = false, fSingleTile = false, fMarkSource = false,
         fOverSource = false, fOverOutput = false, fAreaSampling = false;
    float fPA = 1, fInvPA = 1;
    // The "Over" modes: which source pixels the tile reads (marked by any
    // band, so stored with relaxed atomics).
    std::unique_ptr<std::atomic<uint8_t>[]> fUsed;
};

class KaleidaFilter final : public KIVStylizeFilter {
public:
    KaleidaFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    uint32_t GetOutFlags() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    SupportsAudioReactor* GetAudioReactor() override { return &fReactor; }
    const int32_t* GetReactorTargets(int32_t& count) override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

    // Non-square pixels with "Web" in either tile.
    bool NeedsSquarePixels();

private:
    int32_t RenderTiles(PixWorld* input, PixWorld* output);
    SupportsAudioReactor fReactor;
};

}  // namespace KaleidaFilterNS
KIV_END_DEPTH
