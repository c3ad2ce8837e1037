// "KIV Doze Vidide": the frame rebuilt as a three-dimensional grid of balls.
// Each ball takes the colour of the source under its grid point, is
// scattered at random, turned about the frame centre by an angle that varies
// over the grid (the twist), seen in perspective and drawn through a depth
// buffer: flat, darkened toward its rim, or lit by the light block.  Every
// band replays the whole grid from the seed, so a frame does not depend on
// the band split or the order of frames.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/framework/StylizeFrame.h"
#include "helpers/LightShading.h"

KIV_BEGIN_DEPTH

class AreaResample;
class ChannelProcessMap;

// The generator state the grid walk carries from ball to ball.
struct ParticleRandomState {
    uint32_t state = 0;
};

namespace DozeVidideFilterNS {

inline constexpr int32_t kDozeVidideFilterId = 183;
inline constexpr int32_t kScatterId = 0x950001;
inline constexpr int32_t kRotationAxisId = 0x950002;
inline constexpr int32_t kRotationId = 0x950003;
inline constexpr int32_t kTwistPropertyId = 0x950004;
inline constexpr int32_t kTwistAngleId = 0x950005;
inline constexpr int32_t kPerspectiveId = 0x880006;
inline constexpr int32_t kGridSpacingId = 0x950006;
inline constexpr int32_t kBallSizeId = 0x950007;
inline constexpr int32_t kSizeRandomId = 0x880009;
inline constexpr int32_t kInstabilityId = 0x950009;
inline constexpr int32_t kSeedId = 0x88000B;
inline constexpr int32_t kLightingId = 0x88000C;
inline constexpr int32_t kShadingId = 0x88000D;
inline constexpr int32_t kMaskSourceId = 0x88000F;
inline constexpr int32_t kMaskResultId = 0x880010;
inline constexpr int32_t kModifySizeId = 0x880011;
inline constexpr int32_t kModifyScatterId = 0x880012;
inline constexpr int32_t kModifyTwistId = 0x880013;

enum TwistProperty : int32_t {
    kTwistX, kTwistY, kCenterX, kCenterY, kRadius, kRandom, kRed, kGreen, kBlue, kBrightness, kDiamond,
    kRectangular, kFastTop
};
enum Lighting : int32_t { kLightingNone = 0, kLightingSimple = 1, kLightingStandard = 2 };

struct DozeVidideParams {
    float scatter = 0, rotation = 0, twistAngle = 0, cell = 12, instability = 0, ballRadius = 3;
    int32_t twistProperty = 0, rotationAxis = 0;
    float sizeRandomization = 0, perspective = 1, shading = 1;
    int32_t lighting = kLightingSimple;
    int32_t seed = 0;
    const ChannelProcessMap* chooserMap = nullptr;
    bool modifySize = false, modifyScatter = false, modifyTwist = false;
    LightProperties light;
    bool highQuality = false;
    float sx = 1, sy = 1, invSx = 1, invSy = 1;
};

// Draws the grid of balls into the output in row bands; each band owns the
// depth buffer's rows of its band.
class DozeVidideRenderer {
public:
    DozeVidideRenderer(Host* host, const XGWorld& source, XGWorld& output, const DozeVidideParams& params);
    // Places every ball of the grid (once a frame), then draws them in bands.
    void Render();
    // The balls of the grid in drawing order; Render calls it.
    void PlaceBalls();
    // One band: the placed balls that reach its rows, through its depth rows.
    void RenderBand(const Rect& band) const;
    size_t BallCount() const;

    // The rasterizers, on the band's rows of the output and depth buffer
    // (smaller depth is nearer).  Fast: integer diameter R >= 2 at integer
    // pixel (cx, cy), depth z = trunc(256 depth).  Interior and rim (high
    // quality): logical radius r at pixel (px, py), float depth.
    void DrawBallFast(const Rect& band, int32_t R, int32_t cx, int32_t cy, int32_t z, const Pixel& colour) const;
    void DrawBallInterior(const Rect& band, float r, float px, float py, float depth, const Pixel& colour) const;
    void DrawBallRim(const Rect& band, float r, float px, float py, float depth, const Pixel& colour) const;
    // The depth buffer's rows of a band, filled with 2^30.
    void ClearDepth(const Rect& band) const;

private:
    // The colouring step of the rasterizers: N = 256 d^2, the normal's parts.
    Pixel Colour(const Pixel& ball, int32_t N, float K, bool roundK, float nx, float ny, float nz, int32_t x,
                 int32_t y, LightGrain& grain) const;

    // A placed ball: pixel centre, logical radius (D8 / 2) and depth, the
    // rows it may touch, its colour.
    struct PlacedBall {
        float px, py, radius, depth, diameter8;
        int32_t top, bottom;
        Pixel colour;
    };
    void PlaceGridRow(float y, ParticleRandomState& random, std::vector<PlacedBall>& out) const;

    Host* fHost;
    const XGWorld& fSource;
    XGWorld& fOutput;
    DozeVidideParams fParams;
    // One list a grid row, the rows in grid order (the drawing order): each
    // row is placed by the band that makes it, and no thread gathers them.
    std::vector<std::vector<PlacedBall>> fBalls;
    LightShader fShader;
    const AreaResample* fBox = nullptr;
    // The depth rows; a band's rows hold nothing until ClearDepth fills them.
    std::unique_ptr<int32_t[]> fDepth;
    double fTwist[361][9] = {};
};

class DozeVidideFilter final : public KIVStylizeFilter {
public:
    DozeVidideFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool AcceptsIndexParamIds() override { return true; }
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace DozeVidideFilterNS
KIV_END_DEPTH
