// The zozi zozuv renderer: the source sampled on a regular grid, each grid
// sample that is not transparent a shaded round star of its colour flying
// towards the viewer out of a vanishing point.  Every star cycles through
// depth on a clock of its own (the time integral of "Speed" plus a random
// offset), growing and sliding away from the vanishing point as it comes
// nearer, fading in at the far end of its cycle and out at the near end.  A
// depth buffer lets nearer stars cover farther ones and lets stars pass
// behind the picture plane, where they show only through transparent
// destination pixels.
//
// The stars are drawn over what the destination holds (the effect's output
// arrives cleared).  The grid is walked once a frame, its rows shared out
// over the pool's jobs (each grid row starts the random stream where the
// rows above leave it), and each job readies the depth entries of its own
// rows; then every band draws the stars that reach its rows in grid order
// and writes only its own rows and their depth entries, so any cut into
// bands gives the same picture.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH

class ChannelProcessMap;
class Host;
class KeyFrame;
class XGWorld;

namespace ZoziZozuvFilterNS {

inline constexpr int32_t kZoziZozuvFilterId = 285;
inline constexpr int32_t kScatterGroupId = 0x7B0074;
inline constexpr int32_t kScatterEndId = 0x7B0075;
inline constexpr int32_t kLinkingId = 0x7B0076;
inline constexpr int32_t kXScatterId = 0x7B0077;
inline constexpr int32_t kYScatterId = 0x7B0078;
inline constexpr int32_t kDepthScatterId = 0x7B0079;
inline constexpr int32_t kSeedId = 0x84001B;
inline constexpr int32_t kSpeedId = 0x7B0018;
inline constexpr int32_t kPhaseId = 0x7B007A;
inline constexpr int32_t kGridSpacingId = 0x7B007B;
inline constexpr int32_t kSizeId = 0x7B0019;
inline constexpr int32_t kSourcePositionId = 0x7B007C;
inline constexpr int32_t kMixId = 0x7B007E;
inline constexpr int32_t kApplyChooserId = 0x840026;

// "Scatter Linking" items.
enum : int32_t { kLinkAll = 0, kLinkXY = 1, kIndependent = 2 };

struct ZoziZozuvParams {
    float xRatio = 1;         // horizontal downsample ratio
    float timePhase = 0;      // time integral of "Speed", depth-clock units (65536 a cycle)
    float scatterX = 0, scatterY = 0, scatterDepth = 0;  // the scatters x 2, after linking
    float phaseOffset = 0;    // "Phase" x 182.04445 (degrees to 1/65536 turns)
    float gridSpacing = 8;    // "Grid Spacing" x xRatio x 2, pixels
    float starSize = 1;       // "Size"
    int32_t seed = 0;
    float sourceX = 0, sourceY = 0;  // the vanishing point, pixels
    const ChannelProcessMap* chooserMap = nullptr;  // weights of the post mask
    bool postMask = false;    // scale each star's alpha by the weight at its centre
};

// The rows of the key frame into p (xRatio set first) for a destination of
// width x height.
void ReadZoziZozuvValues(KeyFrame& values, int32_t width, int32_t height, ZoziZozuvParams& p);

// One star into the band: a dome of radius R at (x, y) and the given depth,
// shaded darker to its rim, tested against and written into the depth
// buffer (one int32 per destination pixel, depths x 256).
void DrawZoziStar(XGWorld& destination, int32_t* depthBuffer, const Rect& band, float R, float x, float y,
                  float depth, const Pixel& colour);

class ZoziZozuvRenderer {
public:
    // Throws std::bad_alloc when the depth buffer cannot be had.
    ZoziZozuvRenderer(Host* host, const XGWorld& source, XGWorld& destination, const ZoziZozuvParams& params,
                      int32_t bandCount = 0);
    ~ZoziZozuvRenderer();
    void Render();

    // One star of the frame.
    struct Star {
        float x, y, radius, depth;
        Pixel colour;
        int32_t top, bottom;  // the rows it may touch
    };
    // The grid walked once: every star that is drawn, one list per grid row,
    // in grid order; readies the depth buffer on the way.  False when the
    // host asked to stop.
    bool PlaceStars(std::vector<std::vector<Star>>& rows);

private:
    // PlaceStars, calling ready(n) once the grid's n rows are known (before
    // any is placed) and done(band, k) in the job of the pool's band `band`
    // once grid row k is placed.
    bool PlaceStarsThen(std::vector<std::vector<Star>>& rows, const std::function<void(int32_t, size_t)>& done,
                        const std::function<void(size_t)>& ready);
    // The grid's rows and columns (as the walk adds the spacing up).
    void GridLines(std::vector<float>& ys, std::vector<float>& xs) const;
    // The stars of grid row `row` at height y; false when the host asked to stop.
    bool PlaceStarRow(int32_t row, float y, const std::vector<float>& xs, std::vector<Star>& out) const;

    Host* fHost;
    const XGWorld& fSource;
    XGWorld& fDestination;
    ZoziZozuvParams fParams;
    int32_t fBandCount;
    // Every entry starts at 127 (the picture plane at 127/256), set row by
    // row as the stars are placed.  The calling thread's buffer, kept from
    // render to render.
    std::vector<int32_t>& fDepth;
    std::vector<std::vector<Star>>& fStars;
};

}  // namespace ZoziZozuvFilterNS
KIV_END_DEPTH
