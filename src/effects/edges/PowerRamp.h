// "KIV Power Ramp": a four-stop colour ramp, linear (the stops projected on
// the line from stop 1 to stop 4) or radial (distances from stop 1),
// stretched, eased, cycled (mirror or repeat, with a phase) and roughened by
// the slow animated noise, then laid over the layer by an apply mode, cut to
// the layer's alpha, or used as the layer's alpha.
//
// The ramp geometry (stop points, projection, cycle mapping) is shared with
// Gradient Blur, which spreads blur radii along the same kind of ramp.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Utilities/EaseCurve.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "effects/edges/EdgeEffect.h"
#include "helpers/SupportsAudioReactor.h"

KIV_BEGIN_DEPTH

class ProcessMap;
class XGWorld;

namespace PowerRampFilterNS {

inline constexpr int32_t kPowerRampFilterId = 258;
inline constexpr int32_t kGeometryId = 0x920001;
inline constexpr int32_t kPosition1Id = 0x920002;
inline constexpr int32_t kPosition2Id = 0x920004;
inline constexpr int32_t kPosition3Id = 0x920006;
inline constexpr int32_t kPosition4Id = 0x920008;
inline constexpr int32_t kColor1Id = 0x92000A;
inline constexpr int32_t kOpacity1Id = 0x92000E;
inline constexpr int32_t kStyleId = 0x920012;
inline constexpr int32_t kNoiseGroupId = 0x920017;
inline constexpr int32_t kNoiseGroupEndId = 0x920018;
inline constexpr int32_t kCycleId = 0x920019;
inline constexpr int32_t kPhaseId = 0x92001A;
inline constexpr int32_t kStretchId = 0x92001B;
inline constexpr int32_t kCyclingGroupId = 0x920025;
inline constexpr int32_t kCyclingGroupEndId = 0x920026;
inline constexpr int32_t kOffsetId = 0x92008D;

// "Ramp Style".
enum : int32_t { kStyleRGB = 0, kStyleRGBA = 1, kStyleApplyModes = 2, kStyleA = 3 };
// "Ramp Cycle" / "Gradient Cycle".
enum : int32_t { kCycleNone = 0, kCycleMirror = 1, kCycleRepeat = 2 };

// The four stop points of a ramp in full-resolution square pixels: stop k
// at (W sx px_k + ox, H sy py_k + oy) where the offset is ((ux - 0.5) sx W,
// (uy - 0.5) sy H).  points and offset are fractions of the frame.
void RampStopPoints(const float points[4][2], const float offset[2], int32_t width, int32_t height, float sx,
                    float sy, float x[4], float y[4]);

// The cycle mapping of a ramp coordinate.  Mirror and Repeat fold the
// coordinate (plus the phase, times the stretch) into 0..span, Mirror
// running odd cycles backwards; None only stretches it.  A span of 0, or a
// fold count that is not finite, leaves the coordinate unchanged.
struct RampCycle {
    int32_t mode = kCycleNone;
    float phase = 0.0f;  // already multiplied by the span
    float stretch = 1.0f;
    float span = 0.0f;
    float inverseSpan = 0.0f;
    float Map(float c) const;
};

// The stops' positions along the ramp from their points: linear projects
// points 2 and 3 onto the line from point 1 to point 4 (sine and cosine of
// its direction); radial takes their distances from point 1 (squared when
// asked; sine and cosine 0).  Position 1 is 0.
void RampPositions(const float x[4], const float y[4], int32_t geometry, bool squared, float positions[4],
                   float& sine, float& cosine);
// Four passes over the pairs (0, 1), (1, 2), (2, 3), swapping a pair (and
// its payload) when the later position is not at least the earlier one.
template <class T>
void SortStops(float positions[4], T payload[4]) {
    for (int32_t pass = 0; pass < 4; ++pass)
        for (int32_t k = 0; k < 3; ++k)
            if (!(positions[k + 1] >= positions[k])) {
                std::swap(positions[k], positions[k + 1]);
                std::swap(payload[k], payload[k + 1]);
            }
}

// The smallest segment length that still divides, and the inverse used
// below it.
inline constexpr float kRampEpsilon = 1.1920929e-7f;
inline constexpr float kRampHuge = 3.4028235e38f;

// The values of the ramp geometry's controls, which both ramp effects have
// under the same ids.
struct RampGeometryValues {
    int32_t geometry = 0;  // 0 linear, 1 radial
    int32_t cycle = kCycleNone;
    float phaseDegrees = 0.0f;
    float stretchPercent = 0.0f;
    float easePercent = 0.0f;
    float points[4][2] = {{0.2f, 0.5f}, {0.4f, 0.5f}, {0.6f, 0.5f}, {0.8f, 0.5f}};
    float offset[2] = {0.5f, 0.5f};

    void Read(KeyFrame& keyFrame);
    // The derived cycle (phase in turns, not yet times the span).
    RampCycle Cycle() const;
};

// The parameter values of one frame, as the controls give them.
struct PowerRampValues : RampGeometryValues {
    int32_t style = kStyleRGB;
    Pixel32 colours[4] = {{130, 18, 45, 255}, {31, 2, 239, 255}, {1, 239, 255, 255}, {150, 251, 212, 255}};
    float opacity[4] = {100.0f, 100.0f, 100.0f, 100.0f};

    void Read(KeyFrame& keyFrame);
};

// Everything the bands read, derived once per frame.
struct PowerRampParams : BaseGenericXYParams {
    PowerRampParams() = default;
    explicit PowerRampParams(Host& host) : BaseGenericXYParams(host) {}

    // Derives the values below for an output of width x height.
    void Derive(const PowerRampValues& values, int32_t width, int32_t height);

    float positions[4] = {0, 0, 0, 0};
    Pixel32 colours[4] = {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}};
    Pixel wideColours[4] = {};  // the colours at the render's depth
    float inverse[3] = {0, 0, 0};
    float originX = 0.0f, originY = 0.0f;
    int32_t geometry = 0;
    int32_t style = kStyleRGB;
    float sine = 0.0f, cosine = 0.0f;
    float ease = 0.0f;
    RampCycle cycle;
    // The chooser's map when "Apply PixelChooser" is "Replace Geometry".
    const ProcessMap* map = nullptr;
    bool useMap = false;
};

// The ramp's pixel at ramp position h (after the cycle mapping).
Pixel RampPixel(const PowerRampParams& params, const EaseCubic& ease, float h);

// Fills output with the ramp (Render) and combines it with the source for
// the RGBA and A styles (ApplyToSource).  bandCount 0: the band renderer's
// choice.  Both answer false when the host asked to stop.
class PowerRampRenderer : public BaseRenderer {
public:
    PowerRampRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& source, XGWorld& output,
                      const PowerRampParams& params, int32_t bandCount = 0);
    bool Render();
    bool ApplyToSource();

private:
    bool Run(bool apply);

    const XGWorld& fSource;
    XGWorld& fOutput;
    const PowerRampParams& fParams;
    int32_t fBandCount;
};

// Lays the drawn ramp over the source into output by an apply mode (the
// styles that composite; the compositor's code of the mode), in rows on the
// host's pool, on the calling thread where the host refuses
// multi-processing.
void CompositeRampOverSource(Host* host, XGWorld& source, XGWorld& ramp, XGWorld& output, int32_t applyMode,
                             int32_t dissolveSeed);

// The tracker targets of the ramp effects: "Apply" item 1 drives the
// chooser's "Point 1", 2..5 the four positions, 6 "Offset".
inline constexpr const char* kRampTrackerItems = "None|PixelChooser|Position 1|Position 2|Position 3|Position 4|Offset";
int32_t RampTrackerTarget(int32_t item);

// What the two ramp effects (Power Ramp, Gradient Blur) share: the compare
// group, the tracker targets above and the gradient widget over the four
// positions.
class KIVRampFilter : public KIVEdgeFilter {
public:
    KIVRampFilter(const CatalogueRow& row, uint32_t outFlags);
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t GetPopupText(std::string& text) override;
};

class PowerRampFilter final : public KIVRampFilter {
public:
    PowerRampFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;
    SupportsAudioReactor* GetAudioReactor() override { return &fReactor; }
    const int32_t* GetReactorTargets(int32_t& count) override;
    uint32_t GetOutFlags() override;

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;

private:
    SupportsAudioReactor fReactor;
};

}  // namespace PowerRampFilterNS
KIV_END_DEPTH
