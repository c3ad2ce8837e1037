// "KIV Zavozuv": rain drops falling on a water surface over the picture.
// Drops born every frame start circular ripples that spread and fade over
// their longevity; all live ripples add up in a height map through which the
// picture is refracted and lit.  A drop is a function of the seed and of the
// time its frame began, so it reappears, one frame older, in every later
// frame of its life, and frames render alike alone or in any order.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "effects/framework/StylizeFrame.h"
#include "helpers/LightShading.h"

KIV_BEGIN_DEPTH

class ChannelProcessMap;
class HeightMapShader;

namespace ZavozuvFilterNS {

inline constexpr int32_t kZavozuvFilterId = 184;
inline constexpr int32_t kBirthRateId = 0x950001;
inline constexpr int32_t kLongevityId = 0x950002;
inline constexpr int32_t kWavelengthId = 0x950003;
inline constexpr int32_t kDisplacementId = 0x950004;
inline constexpr int32_t kRippleHeightId = 0x950005;
inline constexpr int32_t kGrowthId = 0x950006;
inline constexpr int32_t kSeedId = 0x830007;
inline constexpr int32_t kModifyHeightId = 0x840017;
inline constexpr int32_t kModifyLightingId = 0x840018;
inline constexpr int32_t kModifyDisplacementId = 0x840019;

// The drops of one earlier frame i (born at its start time).
struct ZavozuvGeneration {
    bool dead = false;
    float dropCount = 0;  // candidates; about half become drops
    float phaseRate = 0;  // radians of ripple phase per logical pixel
    float height = 0;
    float growth = 0;
};

struct ZavozuvParams {
    float sx = 1, sy = 1, invSx = 1, invSy = 1;
    bool highQuality = false;
    int32_t frameStart = 0, duration = 0;
    double fraction = 0;
    float frameUnit = 1;     // 30 / fps
    float generations = 0;   // G = longevity x fps
    float displacement = 0;  // "Displacement" x 3
    LightProperties light;
    int32_t seed = 0;
    std::vector<ZavozuvGeneration> generation;  // i = 1 .. trunc(G) at index i - 1
    const ChannelProcessMap* chooserMap = nullptr;
    bool modifyHeight = false, modifyLighting = false, modifyDisplacement = false;
};

// One drop of a frame: its generation (1 = born one frame ago), its centre
// in output pixels and its ripple's strength, radius and phase rate.
struct ZavozuvDrop {
    int32_t generation = 0;
    float x = 0, y = 0, strength = 0, radius = 0, phaseRate = 0;
};

// The polynomial sine of the ripples (|error| below 0.002 over a turn).
float FastSine(float x);

// Refracts and lights the picture through the height map of the frame's
// ripples, in row bands; each band builds the map rows it reads a few rows
// at a time, so no frame-sized map is made.  Takes its settings by value.
class ZavozuvRenderer {
public:
    ZavozuvRenderer(Host* host, const XGWorld& source, XGWorld& output, ZavozuvParams params);
    // False when the host asked to stop: the output is then not finished.
    bool Render();
    // Rows top..bottom-1 of the height map (rows of the output's width) into
    // rows: cleared, then every ripple that reaches them.
    void MapRows(int32_t top, int32_t bottom, float* rows) const;
    // One band of output rows through the map.
    void RenderBand(const Rect& band, const HeightMapShader& shader, const LightShader& light) const;
    // The whole height map (rows of the output's width).
    std::vector<float> HeightMap() const;
    // Every drop of the frame, in the order the map adds their ripples.
    std::vector<ZavozuvDrop> Drops() const;

private:
    void AddRipple(int32_t top, int32_t bottom, float* rows, const ZavozuvDrop& drop) const;
    void WalkDrops(const std::function<void(const ZavozuvDrop&)>& visit) const;
    // Output row y from its map row and the map row below it.
    void DistortRow(int32_t y, const float* here, const float* below, const HeightMapShader& shader,
                    const LightShader& light) const;

    Host* fHost;
    const XGWorld& fSource;
    XGWorld& fOutput;
    ZavozuvParams fParams;
    std::vector<ZavozuvDrop> fDrops;  // the frame's drops, made once
    int32_t fWidth = 0, fHeight = 0;
};

class ZavozuvFilter final : public KIVStylizeFilter {
public:
    ZavozuvFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool AcceptsIndexParamIds() override { return true; }
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace ZavozuvFilterNS
KIV_END_DEPTH
