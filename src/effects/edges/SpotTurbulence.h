// "KIV Spot Turbulence": stirs the picture inside a spot with a field of
// drifting vortices.  Each vortex turns the pixels about its centre by an
// angle that falls off like a Gaussian of the distance; the vortices drift
// with a common direction, a spread of directions and a speed, so the swirl
// moves with time.  The spot (or the whole frame) limits the swirl, with a
// soft band along its outline, and can be inverted.
//
// The renderer takes its values by value and needs no effect class: the
// Turbulent Dissolve transition fills a SpotTurbulenceParams of its own and
// runs SpotTurbulenceRenderer the same way.
//
//     SpotTurbulenceParams params(host);
//     params.complexity = 60; ... params.timeSec = t;
//     SpotTurbulenceRenderer(host, nullptr, input, output, params).Render();
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "effects/edges/SpotEffect.h"

KIV_BEGIN_DEPTH

class ProcessMap;
class XGWorld;

namespace SpotTurbulenceFilterNS {

inline constexpr int32_t kSpotTurbulenceFilterId = 181;
inline constexpr int32_t kInvertSpotId = 0x920042;
inline constexpr int32_t kComplexityId = 0x920043;
inline constexpr int32_t kAmplitudeId = 0x920044;
inline constexpr int32_t kVortexSizeId = 0x920045;
inline constexpr int32_t kDirectionId = 0x920046;
inline constexpr int32_t kSpreadId = 0x920047;
inline constexpr int32_t kSpeedId = 0x920048;
inline constexpr int32_t kSeedId = 0x920049;

// The values of the controls, the time and the spot of one frame.
struct SpotTurbulenceParams : BaseGenericXYParams {
    SpotTurbulenceParams() = default;
    explicit SpotTurbulenceParams(Host& host) : BaseGenericXYParams(host) {}

    // Reads the controls and the spot (positions in full-resolution pixels,
    // with the offset) for an output of width x height.
    void Read(KeyFrame& keyFrame, int32_t width, int32_t height);

    float complexity = 60.0f;
    float amplitude = 60.0f;
    float vortexSize = 50.0f;
    float direction = 0.0f;  // degrees
    float directionSpread = 45.0f;
    float speed = 50.0f;
    float seed = 1.0f;
    bool invertSpot = false;
    bool highQuality = false;
    float timeSec = 0.0f;
    // The spot: kSpotNone (6) swirls the whole frame.
    SpotShapeSettings spot{kSpotNone, {}, 50.0f, 1, 0.0f, 0, 0.0f};
    // Weights (0..1024) that scale the swirl, or none.
    const ProcessMap* chooserMap = nullptr;
};

struct Vortex {
    float x = 0.0f, y = 0.0f;  // centre, turbulence space
    float twist = 0.0f;        // peak turn, radians
    float falloff = 0.0f;      // Gaussian coefficient per squared unit
    float yMax = 0.0f, yMin = 0.0f;
};

class SpotTurbulenceRenderer : public BaseRenderer {
public:
    // Derives the vortex field of the frame; throws 4 when it cannot be
    // allocated.  bandCount 0: the band renderer's choice.
    SpotTurbulenceRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& input, XGWorld& output,
                           const SpotTurbulenceParams& params, int32_t bandCount = 0);
    ~SpotTurbulenceRenderer() override;
    // False when the host asked to stop.
    bool Render();

    // The generated count and base size after the count-times-size cap
    // (before the frame-size scale), and the vortices kept.
    int32_t GetVortexCount() const { return fCount; }
    float GetCappedSize() const { return fCappedSize; }
    const std::vector<Vortex>& GetVortices() const { return fVortices; }

private:
    friend class SpotTurbulencePass;
    void GenerateVortices();

    const XGWorld& fInput;
    XGWorld& fOutput;
    SpotTurbulenceParams fParams;
    int32_t fBandCount;
    int32_t fCount = 0;
    float fAmplitude = 0.0f;
    float fSize = 0.0f;
    float fCappedSize = 0.0f;
    float fDirection = 0.0f;
    float fSpeed = 0.0f;
    float fCutoff = 0.0f;
    bool fInvert = false;
    int32_t fSeed = 0;
    std::unique_ptr<SpotShape> fSpot;
    std::vector<Vortex> fVortices;
};

class SpotTurbulenceFilter final : public KIVSpotFilter {
public:
    SpotTurbulenceFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace SpotTurbulenceFilterNS
KIV_END_DEPTH
