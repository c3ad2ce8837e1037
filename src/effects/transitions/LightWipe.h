// "KIV Light Wipe": the outgoing picture is cleared behind a glowing front
// that moves out from "Center" as a band on both sides of a line ("Doors",
// turned by "Orientation"), a circle ("Radial") or a turned square
// ("Rectangular").  Beyond the front every pixel takes the light of the
// point where its ray from the centre crosses the front ("Color", or the
// picture's own colour there), fading with the distance and scaled by
// "Intensity".  "Reverse Transition" runs the front in from the frame's
// edge, keeps the picture inside and lays the light over the cleared
// outside.  In "Manual" the front's distance is "Size".
#pragma once
#include <array>
#include <cmath>
#include <cstdint>

#include "effects/transitions/TransitionFrame.h"
#include "effects/transitions/WipeFrame.h"

KIV_BEGIN_DEPTH

class AreaResample;
class WorldSampler;

namespace LightWipeFilterNS {

inline constexpr int32_t kLightWipeFilterId = 297;

inline constexpr int32_t kCenterId = 0x710001;
inline constexpr int32_t kSizeId = 0x710003;
inline constexpr int32_t kShapeId = 0x7100A4;
inline constexpr int32_t kOrientationId = 0x7100A3;
inline constexpr int32_t kIntensityId = 0x7100A5;
inline constexpr int32_t kColorFromSourceId = 0x7100A6;
inline constexpr int32_t kColorId = 0x7100A7;

inline constexpr const char* kLightWipeAnimationItems = "Manual|Auto|Pct. Done";
enum LightWipeMode : int32_t { kManual = 0, kAuto = 1, kPctDone = 2 };
enum LightWipeShape : int32_t { kDoors = 0, kRadial = 1, kRectangular = 2 };

struct LightWipeParams {
    float centerX = 0, centerY = 0;  // scaled units
    int32_t mode = kAuto;
    float size = 35.0f;
    float intensity = 1.0f;
    float angle = 0.0f;     // -"Orientation" in radians
    float progress = 0.0f;  // the current fraction 0..1
    Pixel color{};          // opaque
    bool colorFromSource = false;
    bool reverse = false;
    int32_t shape = kRadial;  // a value outside the list counts as Doors
    bool highQuality = false;
    float sx = 1, sy = 1, fx = 1, fy = 1;
};

// The light of a radial front whose samples are opaque, by steps: at a
// pixel whose offsets from the centre give s = dx dx + dy dy, the distance
// h, the front factor R / h and so the light's alpha A depend on s alone,
// and A falls as s grows.  So beyond the front A is the number of steps n
// (1 .. top) with s <= below[n], and whether a pixel is cleared or on the
// rim is whether s lies below `inner` or `rim`; no square root or division
// is needed.  Found once a frame, exactly (each bound is the float where the
// rows' own arithmetic changes its answer).
inline constexpr int32_t kStepWindow = 32;
struct RadialLightSteps {
    bool usable = false;
    float inner = 0;       // the least s with h >= R - 1.5 (not cleared)
    float rim = 0;         // the least s with h >= R (beyond the rim)
    float factorAtRim = 0; // R / h at s = rim, the largest beyond the rim
    int32_t top = 0;       // A at s = rim, the largest beyond the rim
    // below[n]: the largest s with A >= n (-1 past top, so that a window
    // of kStepWindow can be read from any A).
    std::array<float, 256 + kStepWindow> below{};
    // added[A]: what the light of its own colour at alpha A adds to each
    // channel of an opaque 8-bit pixel, round(light x A / 255), packed as a
    // pixel of alpha 0 (entries past 255 so that a window can be read from
    // any A).
    std::array<uint32_t, 256 + kStepWindow> added{};
};

// The frame's front: its distance R from the centre and the rotation.
struct LightWipeFront {
    float frameW = 0, frameH = 0;
    float extent = 1;
    float R = 0;
    double c = 1, s = 0;
    // Every pixel that the light's nearest samples can read is opaque
    // (FindOpaqueFront): the forward vector rows take their samples' alpha
    // as 255 inside the picture instead of reading it.
    bool opaqueFront = false;
    // For a radial opaque front whose centre lies within the picture's
    // columns (FindOpaqueFront); the rows check the picture's rows.
    RadialLightSteps steps;
};
LightWipeFront PrepareLightWipeFront(const LightWipeParams& p, int32_t sourceWidth, int32_t sourceHeight);

// Sets front.opaqueFront when the light takes its own colour from nearest
// samples (no high quality) and every pixel of the sampler's picture that
// lies within a pixel and a half of the front is opaque; and then, for a
// radial front, its steps.  With `bands` (a world of the frame, only for
// its band split) the picture's rows are read in bands on the pool (host:
// the command's host, or null for the shared pool); without, on the calling
// thread.
void FindOpaqueFront(const LightWipeParams& p, const WorldSampler& sampler, LightWipeFront& front,
                     Host* host = nullptr, XGWorld* bands = nullptr);

// The radial light's alpha A at a pixel whose offsets give s = dx dx + dy dy
// beyond the front, taking its sample's alpha as 255: by the rows' own
// arithmetic (the distance, the front factor, the strength), and by the
// front's steps (which must be usable and s at least steps.rim).
int32_t RadialLightAlpha(const LightWipeParams& p, const LightWipeFront& front, float s);
// The radial front's distance h at s, as the rows find it.
inline float RadialLightDistance(float s) { return float(double(std::sqrt(s)) + 0.001); }
int32_t RadialStepAlpha(const RadialLightSteps& steps, float s);

// The light (alpha a on the 0..255 scale, colour at this depth) laid into a
// pixel whose alpha b is also on the 0..255 scale: the result's alpha and
// colours.
Pixel CombineLight(const Pixel& light, float a, const Pixel& pixel);

// One row y of the pass into out (the source's row in): area may be null
// without high quality.
void LightWipeRow(const LightWipeParams& p, const LightWipeFront& front, const WorldSampler& sampler,
                  const AreaResample* area, const Pixel* in, Pixel* out, int32_t width, int32_t y);

// What the frame's Run does: a copy, nothing (the cleared output stays),
// or the pass.
enum class LightWipeRun { kCopy, kLeaveCleared, kPass };
LightWipeRun ChooseLightWipeRun(const LightWipeParams& p);

// The whole pass of a frame over source into the cleared destination.
void RenderLightWipe(Host* host, const LightWipeParams& p, const XGWorld& source, XGWorld& destination);

class LightWipeFilter final : public kivtrans::TransitionFilter {
public:
    LightWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    bool ClearsOutput() override { return true; }
    bool SupportsTracking() override { return true; }
    const int32_t* GetCompactViewParamIds() override;
    int32_t GetPopupText(std::string& text) override;
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

protected:
    // No pixel chooser: its rows are not in the table.
    bool ChooserEnabled() override { return false; }
};

}  // namespace LightWipeFilterNS
KIV_END_DEPTH
