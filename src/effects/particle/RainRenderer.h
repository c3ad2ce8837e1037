// The rain renderer: a fixed population of drops in a 50 x 50 x 50 box in
// front of the camera.  Every drop falls and drifts at its own slant, wraps
// around the box as time passes, is projected with a simple perspective and
// drawn as an anti-aliased streak as long as the distance it travels while
// the shutter is open.  Drops nearer than the source depth are painted over
// the picture, the others behind it (visible where the picture is
// transparent).  Every drop is regenerated from the seed for each frame, so
// the rain is a function of the parameters and the time alone.
//
// Two callers: "KIV Rain" and the "KIV Rain Wipe" transition, whose drops-only
// mode draws the drops' coverage as alpha over a transparent copy of its
// picture.  A caller:
//
//     RainFilterNS::RainParams p;
//     p.xRatio = <horizontal downsample ratio>;          // 1 at full size
//     RainFilterNS::ReadRainValues(*keyFrame, p);        // the rain rows
//     if (!RainFilterNS::ComputeRainMotion(shell, *keyFrame, p))
//         ... time scale or duration 0: nothing moves, copy the source ...
//     p.dropsOnly = true;                                // the wipe's mode
//     RainFilterNS::RainRenderer(host, source, destination, p).Render();
//
// Render writes every destination pixel: a copy of the source (drops-only:
// its colours with alpha 0), the drops, and in drops-only mode the drawn
// alpha multiplied by the source's alpha.  Source and destination must be
// distinct worlds of the same size.  The renderer reads only the record
// (taken by value); it runs in row bands on the shared pool and any cut into
// bands gives the same picture.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH

class FilterShell;
class FrameSumCache;
class Host;
class KeyFrame;
class XGWorld;

namespace RainFilterNS {

inline constexpr int32_t kRainFilterId = 283;
inline constexpr int32_t kAmountId = 0x7B0017;
inline constexpr int32_t kSpeedId = 0x7B0018;
inline constexpr int32_t kSizeId = 0x7B0019;
inline constexpr int32_t kSourceDepthId = 0x7B001A;
inline constexpr int32_t kOpacityId = 0x7B001B;
inline constexpr int32_t kMotionBlurId = 0x7B001E;
inline constexpr int32_t kPerspectiveId = 0x7B001F;
inline constexpr int32_t kAngleId = 0x7B0021;
inline constexpr int32_t kSpreadId = 0x7B0022;
inline constexpr int32_t kColorId = 0x7B0023;
inline constexpr int32_t kShutterAngleId = 0x7A0070;
inline constexpr int32_t kSeedId = 0x84001B;

// "Motion Blur" items (stored 0-based).
enum : int32_t { kBlurOn = 0, kBlurOff = 1, kBlurHost = 2 };

struct RainParams {
    float xRatio = 1;       // horizontal downsample ratio (1 at full resolution)
    float dropCount = 0;    // "Rain Amount" x 5; the whole part is the number of drops
    float slope = 0;        // "Rain Angle" x 0.1
    float slopeSpread = 0;  // "Angular Spread" x 0.1
    float dropWidth = 0;    // "Drop Size" x xRatio: the streak width at scale 1
    float frontDepth = 0;   // "Source Depth" x 50: drops nearer than this are in front
    Pixel color{0, 0, 0, Channel(kWhite)};  // drop colour; alpha is the opacity
    float fallDistance = 0;  // box units every drop has fallen since time 0
    float streakLength = 0;  // box units of fall while the shutter is open
    int32_t seed = 0;        // "Random Seed", rounded
    float perspective = 0;   // ("Perspective" x 0.01 + 1.0180339813)^2 - 0.25
    bool dropsOnly = false;  // the wipe's mode: coverage into alpha only
};

// The rain rows of the key frame into p (xRatio must be set).
void ReadRainValues(KeyFrame& values, RainParams& p);

// The single-precision left Riemann sum of a parameter's raw 16.16 value over
// the frames before the current time t: v(0) + v(d) + ... + v((n-1) d), plus
// (t/d - n) v(n d) for the part of a frame, n = floor(t/d).  A value that
// cannot be read adds 0.
float SumOverFrames(FilterShell& shell, int32_t id, int32_t currentTime, int32_t duration);

// The two time fields from the host's timing: the streak length (the speed
// of this frame over one frame duration, shortened by the "Motion Blur"
// setting) and the fall distance (the integral of "Rain Speed" since time 0,
// 80 box units a second at speed 1).  False, with both fields 0, when the
// time scale or the frame duration is 0.
// With a cache the speed's running sum is kept between renders (the same
// sum, without re-reading every earlier frame).
bool ComputeRainMotion(FilterShell& shell, KeyFrame& values, RainParams& p, FrameSumCache* speedSum = nullptr);

// One drop of the population, projected.
struct RainDrop {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // head and tail on the screen
    float width = 0;
    bool front = false;
};

// The drops of a frame of width x height, in drawing order.  A drop whose
// streak reaches the eye plane (or whose projection is not finite) is left
// out.  Stops early (answering false) when the host asks to stop.
bool ProjectRainDrops(const RainParams& p, int32_t width, int32_t height, Host* host, std::vector<RainDrop>& out);

// One streak into the rows and columns of the band: pixels whose distance
// from the line through both ends is below the width, the ends fading over
// one width (vertically).  Over or under the pixel, or (dropsOnly) the
// coverage screened into the alpha.  Nothing for ends that coincide.
void DrawRainStreak(XGWorld& destination, const Rect& band, const RainDrop& drop, const Pixel& color,
                    bool dropsOnly);

class RainRenderer {
public:
    RainRenderer(Host* host, const XGWorld& source, XGWorld& destination, const RainParams& params,
                 int32_t bandCount = 0);
    void Render();

private:
    // The drops of the frame, in drawing order, projected in the pool's jobs
    // (as ProjectRainDrops gives them); false when the host asked to stop.
    bool ProjectDrops(std::vector<RainDrop>& drops) const;

    Host* fHost;
    const XGWorld& fSource;
    XGWorld& fDestination;
    RainParams fParams;
    int32_t fBandCount;
};

}  // namespace RainFilterNS
KIV_END_DEPTH
