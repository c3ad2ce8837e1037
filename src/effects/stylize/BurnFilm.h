// "KIV Burn Film": the film burning through.  A burn map grows from one hole
// at "Center" into a cluster of random holes (each new hole only where the
// map is already warm); where the map passes a threshold the picture turns
// transparent behind a soft edge that darkens toward the hole ("Blacken
// Edges").  Animating "Burn Amount" grows the burn.
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/framework/StylizeFrame.h"

KIV_BEGIN_DEPTH

class Float32Map;

namespace BurnFilmFilterNS {

inline constexpr int32_t kBurnFilmFilterId = 272;
inline constexpr int32_t kBurnAmountId = 0x7A00B6;
inline constexpr int32_t kCenterId = 0x7A00B7;  // y 0x7A00B8
inline constexpr int32_t kSeedId = 0x7A00B9;
inline constexpr int32_t kHoleCountId = 0x7A00BB;
inline constexpr int32_t kHoleStrengthId = 0x7A00BC;
inline constexpr int32_t kInitialScaleId = 0x7A00BE;
inline constexpr int32_t kAlphaSlopeId = 0x7A00BD;
inline constexpr int32_t kBlackenId = 0x7A00BA;

// 0 at or below 0 (and for not-a-number), 1 at or above 1, else (3 - 2d) d^2.
double SmoothStep(double d);

class BurnFilmRenderer final : public BaseKIVDistortionRenderer {
public:
    BurnFilmRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    ~BurnFilmRenderer() override;

    void Render();
    void RenderLine(int32_t line, int32_t arg) override;
    // Adds one soft hole centred on (cy, cx) pixels: strength s, radius R
    // in full-size square pixels (at least 1).
    void AddHole(float cy, float cx, float s, float R);
    // Builds the map (the centre hole, then the random ones).
    void BuildMap();
    const Float32Map* Map() const { return fMap.get(); }
    bool CopiesOnly() const { return fCopyOnly; }

private:
    bool fCopyOnly = false;
    std::unique_ptr<Float32Map> fMap;
    float fAmount = 0, fHoleRadiusUnit = 0, fDiagonalBurn = 0, fHoleStrengthUnit = 0;
    float fCentreY = 0, fCentreX = 0;
    int32_t fHoleCount = 0;
    bool fBlacken = true;
    int32_t fSeed = 1;
    float fW = 0, fH = 0, fAlphaSlope = 6, fInitialScale = 1;
    float fSx = 1, fSy = 1, fInvSx = 1, fInvSy = 1;
};

class BurnFilmFilter final : public KIVStylizeFilter {
public:
    BurnFilmFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t GetCenterPointIndex() override { return GetParamIndex(kCenterId); }
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace BurnFilmFilterNS
KIV_END_DEPTH
