// The snow renderer: a fixed population of flakes in a box twice the frame's
// size.  Every flake falls along one common direction, sways sideways on a
// cosine with a phase of its own, wraps around the box, is scaled by a simple
// perspective and is drawn as a soft round disc; with motion blur it is
// stamped along the path it travels while the shutter is open, each stamp
// with a share of the opacity.  Flakes nearer than the source depth are drawn
// over the picture, the others behind it.  Everything is regenerated from the
// seed for each frame.
//
// A caller fills SnowParams (ReadSnowValues for the rows, then the five time
// fields) and runs SnowRenderer(host, source, destination, params).Render(),
// which writes every destination pixel: a copy of the source, then the
// flakes.  Source and destination are distinct worlds of the same size; any
// cut into bands gives the same picture.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH

class Host;
class KeyFrame;
class XGWorld;

namespace SnowFilterNS {

inline constexpr int32_t kSnowFilterId = 284;
inline constexpr int32_t kAmountId = 0x7B0017;
inline constexpr int32_t kSpeedId = 0x7B0018;
inline constexpr int32_t kFlakeSizeId = 0x7B0019;
inline constexpr int32_t kSourceDepthId = 0x7B001A;
inline constexpr int32_t kOpacityId = 0x7B001B;
inline constexpr int32_t kAmplitudeId = 0x7B001C;
inline constexpr int32_t kFrequencyId = 0x7B001D;
inline constexpr int32_t kMotionBlurId = 0x7B001E;
inline constexpr int32_t kPerspectiveId = 0x7B001F;
inline constexpr int32_t kAngularOffsetId = 0x7B0020;
inline constexpr int32_t kShutterAngleId = 0x7A0070;
inline constexpr int32_t kSeedId = 0x84001B;

struct SnowParams {
    float xRatio = 1;          // horizontal downsample ratio
    float flakeCount = 0;      // "Snow Amount" x 2.5; the whole part is the number of flakes
    float swayAmplitude = 0;   // "Amplitude" x xRatio
    float flakeSize = 0;       // "Flake Size" x xRatio x 2: the radius at scale 1
    float frontDepth = 0;      // ("Source Depth" x 2 - 1) x width
    Pixel color{Channel(kWhite), Channel(kWhite), Channel(kWhite), Channel(kWhite)};  // alpha: the opacity
    bool motionBlur = false;   // stamp each flake along its path during the shutter
    float phaseStep = 0;       // sway phase advance during the shutter, radians
    float streakLength = 0;    // distance travelled during the shutter
    float fallDistance = 0;    // distance fallen since time 0
    float phase = 0;           // sway phase now, radians
    int32_t seed = 0;
    bool highQuality = false;
    float perspective = 0;     // (("Perspective" x 0.01) x 0.75 + 0.25) x 2
    float direction = 0;       // direction of fall, radians: (90 - "Angular Offset") degrees
};

// The snow rows of the key frame into p (xRatio set first; width: the
// destination's, for the front depth).
void ReadSnowValues(KeyFrame& values, int32_t width, bool highQuality, SnowParams& p);

// One flake of a frame: its disc (or, with motion blur, its stamps from head
// to tail) and the colour each stamp is drawn with.
struct SnowFlake {
    double hx = 0, hy = 0, tx = 0, ty = 0;  // centre, or head and tail
    float radius = 0;
    float stamps = 1;  // with motion blur: stamps j = 0, 1, ... while j < stamps
    Channel alpha = 0;
    bool front = false;
    bool blurred = false;
};

// The flakes of a frame of width x height in drawing order; false when the
// host asked to stop.
bool PlaceSnowFlakes(const SnowParams& p, int32_t width, int32_t height, Host* host, std::vector<SnowFlake>& out);

// The soft disc of radius R (at least 0.5) at (x, y), alpha (1 - d^2/R^2)^2
// of the colour's, over or under the pixels of the band.
void DrawSnowFlake(XGWorld& destination, const Rect& band, float R, double x, double y, bool front,
                   const Pixel& color);

class SnowRenderer {
public:
    SnowRenderer(Host* host, const XGWorld& source, XGWorld& destination, const SnowParams& params,
                 int32_t bandCount = 0);
    void Render();

private:
    // The flakes of the frame, in drawing order, placed in the pool's jobs
    // (as PlaceSnowFlakes gives them); false when the host asked to stop.
    bool PlaceFlakes(std::vector<SnowFlake>& flakes) const;

    Host* fHost;
    const XGWorld& fSource;
    XGWorld& fDestination;
    SnowParams fParams;
    int32_t fBandCount;
};

}  // namespace SnowFilterNS
KIV_END_DEPTH
