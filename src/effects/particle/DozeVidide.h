// "KIV Doze Vidide": the frame rebuilt as a three-dimensional grid of balls.
// Each ball takes the colour of the source under its grid point, is
// scattered at random, turned about the frame centre by an angle that varies
// over the grid (the twist), seen in perspective and drawn through a depth
// buffer: flat, darkened toward its rim, or lit by the light block.  Each
// grid row starts the generator where the rows before it leave it, and
// every band draws the balls that reach it in grid order, so a frame does
// not depend on the band split or the order of frames.
#pragma once
#include <cstddef>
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

// The depth buffer's rows of one band (smaller depth is nearer): row y of
// the band at rows + (y - top) x width.
struct BallDepthRows {
    int32_t* rows = nullptr;
    int32_t top = 0, width = 0;
    int32_t* Row(int32_t y) const { return rows + ptrdiff_t(y - top) * width; }
};

// Draws the grid of balls into the output in row bands; each band draws
// through depth rows of its own.
class DozeVidideRenderer {
public:
    DozeVidideRenderer(Host* host, const XGWorld& source, XGWorld& output, const DozeVidideParams& params);
    // Places every ball of the grid (once a frame), then draws them in row
    // slices of about the same work, in the same cycle of the pool.
    void Render();
    // The balls of the grid in drawing order, placed on their own (Render
    // places them in its drawing cycle).
    void PlaceBalls();
    // One band: the placed balls that reach its rows, through depth rows of
    // its own (ClearDepth).
    void RenderBand(const Rect& band) const;
    size_t BallCount() const;

    // The rasterizers, on the band's rows of the output and of its depth
    // rows.  Fast: integer diameter R >= 2 at integer pixel (cx, cy), depth
    // z = trunc(256 depth).  Interior and rim (high quality): logical radius
    // r at pixel (px, py), float depth.
    void DrawBallFast(const Rect& band, const BallDepthRows& depth, int32_t R, int32_t cx, int32_t cy, int32_t z,
                      const Pixel& colour) const;
    void DrawBallInterior(const Rect& band, const BallDepthRows& depth, float r, float px, float py, float z,
                          const Pixel& colour) const;
    void DrawBallRim(const Rect& band, const BallDepthRows& depth, float r, float px, float py, float z,
                     const Pixel& colour) const;
    // Depth rows for a band, filled with 2^30: the calling thread's own
    // memory, kept from band to band, valid until its next ClearDepth.
    BallDepthRows ClearDepth(const Rect& band) const;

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
    // The grid's rows and the balls a row holds; false when there is no grid.
    bool PlanGrid();
    // Grid row k placed from the generator's state where the rows before it
    // leave it, and the rows its balls reach.
    void PlaceRow(size_t k);
    // The box sampler of the high-quality grid, while the balls are placed.
    class SamplingBox {
    public:
        explicit SamplingBox(DozeVidideRenderer& r);
        ~SamplingBox();
        SamplingBox(const SamplingBox&) = delete;
        SamplingBox& operator=(const SamplingBox&) = delete;

    private:
        DozeVidideRenderer& fRenderer;
        std::unique_ptr<AreaResample> fOwn;
    };
    // The output's row y.
    Pixel* OutputRow(int32_t y) const { return fTopRow.Below(y); }

    Host* fHost;
    const XGWorld& fSource;
    XGWorld& fOutput;
    DozeVidideParams fParams;
    // One list a grid row, the rows in grid order (the drawing order): each
    // row is placed by the band that makes it, and no thread gathers them.
    std::vector<std::vector<PlacedBall>> fBalls;
    // For each grid row, the rows [top, bottom] its balls may touch (top
    // above bottom for a row without balls): a band passes over the rows
    // that do not reach it without looking at their balls.
    struct GridRowSpan {
        int32_t top, bottom;
    };
    std::vector<GridRowSpan> fRowSpans;
    std::vector<float> fGridRows;
    uint64_t fPerRow = 0;
    LightShader fShader;
    const AreaResample* fBox = nullptr;
    PixelRowRef fTopRow;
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
