// "KIV Ruzoruz": soap bubbles drifting in a common direction, wobbling
// sideways, swerving around a deflector and showing a mirrored, lens-
// distorted image of the picture.  Every bubble is a function of the seed
// and of two time integrals (drift distance and wobble phase), so a frame
// renders alike alone, in any order and on any number of bands.
#pragma once
#include <cstdint>
#include <vector>

#include "effects/framework/StylizeFrame.h"
#include "effects/particle/SphereShading.h"
#include "helpers/LightShading.h"

KIV_BEGIN_DEPTH

class AreaResample;
class ChannelProcessMap;
class WorldSampler;

namespace RuzoruzFilterNS {

inline constexpr int32_t kRuzoruzFilterId = 205;
inline constexpr int32_t kAmountId = 0x8B0001;
inline constexpr int32_t kSizeId = 0x8B0002;
inline constexpr int32_t kSizeSpreadId = 0x8B0003;
inline constexpr int32_t kSpeedId = 0x8B0005;
inline constexpr int32_t kSpeedSpreadId = 0x8B0006;
inline constexpr int32_t kDirectionId = 0x8B0007;
inline constexpr int32_t kDirectionSpreadId = 0x8B0008;
inline constexpr int32_t kAmplitudeId = 0x8B000B;
inline constexpr int32_t kAmplitudeSpreadId = 0x8B000C;
inline constexpr int32_t kFrequencyId = 0x8B000D;
inline constexpr int32_t kFrequencySpreadId = 0x8B000E;
inline constexpr int32_t kForceId = 0x8B0011;
inline constexpr int32_t kRadiusId = 0x8B0012;
inline constexpr int32_t kPositionId = 0x8B0013;
inline constexpr int32_t kReflectionTypeId = 0x8B0017;
inline constexpr int32_t kReflectionAmountId = 0x8B0018;
inline constexpr int32_t kReflectionSourceId = 0x8B0019;
inline constexpr int32_t kPinPositionId = 0x8B001A;
inline constexpr int32_t kPinStrengthId = 0x8B001C;
inline constexpr int32_t kInvertId = 0x8B001D;
inline constexpr int32_t kTransparencyId = 0x8B001F;
inline constexpr int32_t kOpacityId = 0x8B0020;
inline constexpr int32_t kShadingTypeId = 0x8B0021;
inline constexpr int32_t kShadingId = 0x8B0022;
inline constexpr int32_t kSeedId = 0x8B0023;
inline constexpr int32_t kMaskSourceId = 0x8B0025;
inline constexpr int32_t kMaskResultId = 0x8B0026;
inline constexpr int32_t kModifySizeId = 0x8B0027;
inline constexpr int32_t kModifyWobbleId = 0x8B0028;

// The settings of one frame, in logical units.
struct RuzoruzParams {
    float amount = 0, amplitude = 0, size = 0;
    double drift = 0, phase = 0;  // the time integrals
    float sizeSpread = 0, speedSpread = 0, direction = 0, directionSpread = 0, amplitudeSpread = 0,
          frequencySpread = 0;
    float force = 0, deflectorRadius = 0, deflectorX = 0, deflectorY = 0;
    uint32_t reflectionMode = kSharpMirror;
    float reflectionFactor = 0;
    float pinX = 0, pinY = 0, pinStrength = 0;
    bool invert = false;
    int32_t transparencyMap = 0;
    float opacity = 1, shading = 0;
    int32_t shadingType = 0;
    LightProperties light;
    int32_t seed = 0;
    bool modifySize = false, modifyWobble = false;
    const ChannelProcessMap* chooserMap = nullptr;
    bool highQuality = false;
    float sx = 1, sy = 1, invSx = 1, invSy = 1;
};

// Draws every bubble into the output's rows, in bands on the shared pool;
// the source copy is what the bubbles reflect.  Takes its settings by value.
class RuzoruzRenderer {
public:
    RuzoruzRenderer(Host* host, const XGWorld& source, XGWorld& output, const RuzoruzParams& params);
    ~RuzoruzRenderer();
    // Places the bubbles (once a frame, in the drawing's pool cycle), then
    // draws them in row bands cut so that each band has about as many
    // pixels of bubbles to draw.  False when the host asked to stop.
    bool Render();
    // Every bubble's centre and radius in drawing order, as Render places
    // them, in a pool cycle of their own (for RenderBand).
    void PlaceBubbles();
    size_t BubbleCount() const { return fBubbles.empty() ? 0 : fBubbles[0].size(); }
    // One band: the placed bubbles, drawn where they touch the band's rows.
    void RenderBand(const Rect& band, const AreaResample* box, const WorldSampler& point,
                    const LightShader& shader) const;

private:
    // A placed bubble, logical pixels, and the output rows [top, bottom) and
    // columns [left, right) its box may reach.
    struct Bubble {
        float x = 0, y = 0, radius = 0;
        int32_t top = 0, bottom = 0, left = 0, right = 0;
    };
    // The bubbles' memory of the thread's last render, kept for its next.
    static std::vector<std::vector<Bubble>>& KeptBubbles();
    // The sines and cosines of each bubble's drift direction and of the
    // direction across it (four doubles a bubble), which only the seed and
    // the direction settings move: kept by the rendering thread for its
    // next render, the first `known` valid for the settings of the key.
    struct DriftTrig {
        int32_t seed = 0;
        float direction = 0, spread = 0;
        size_t known = 0;
        std::vector<double> values;
    };
    static DriftTrig& KeptTrig();
    // The frame's count of bubbles, not yet placed.
    void SizeBubbles();
    // Bubbles first..last-1 into out.
    void PlaceRange(int32_t first, int32_t last, std::vector<Bubble>& out) const;
    // The drawing request of every bubble, without band, sampler and bubble
    // (the shader may be null unless the shading is the standard one).
    SphereDrawRequest Request(const AreaResample* box, const LightShader* shader) const;

    Host* fHost;
    const XGWorld& fSource;
    XGWorld& fOutput;
    RuzoruzParams fParams;
    // One list, the bubbles in drawing order (the band drawer's layout).
    std::vector<std::vector<Bubble>> fBubbles;
    // While Render places the bubbles: the kept directions, read below
    // fTrigKnown and written from there on (null elsewhere: computed).
    double* fTrig = nullptr;
    size_t fTrigKnown = 0;
};

class RuzoruzFilter final : public KIVStylizeFilter {
public:
    RuzoruzFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t GetTrackerParamId(int32_t track) override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace RuzoruzFilterNS
KIV_END_DEPTH
