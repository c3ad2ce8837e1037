// "KIV Burn Film": the film burning through.  A burn map grows from one hole
// at "Center" into a cluster of random holes (each new hole only where the
// map is already warm); where the map passes a threshold the picture turns
// transparent behind a soft edge that darkens toward the hole ("Blacken
// Edges").  Animating "Burn Amount" grows the burn.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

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
    // Each row builds its row of the map (in the thread's own scratch row),
    // then burns it: the rows are independent of one another and of the cut.
    void RenderLine(int32_t line, int32_t arg) override;
    // Adds one soft hole centred on (cy, cx) pixels: strength s, radius R
    // in full-size square pixels (at least 1).
    void AddHole(float cy, float cx, float s, float R);
    // Builds the whole map on the calling thread (the centre hole, then the
    // random ones, each sized by the map where it lands) for Map().
    void BuildMap();
    const Float32Map* Map() const { return fMap.get(); }
    // Render's way, with the same values: every hole planned in order
    // (sized by the one map value where it lands), then each row of the
    // map on its own (width values), as the rendered rows build them.
    void PlanHoles();
    void MapRow(int32_t line, float* row) const;
    bool CopiesOnly() const { return fCopyOnly; }

private:
    // One hole: centre (pixels), strength, squared radius and its inverse,
    // the map's columns x0..x1 - 1 and rows y0..y1 - 1 it may reach.
    struct Hole {
        float cy = 0, cx = 0, s = 0, r2 = 0, inv = 0;
        int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    };
    // False for a hole that is skipped (a radius or centre not finite).
    bool MakeHole(float cy, float cx, float s, float R, Hole& hole) const;
    void AddHoleToRow(const Hole& hole, int32_t i, float* row) const;
    float BaseLevel() const;
    // The centre hole, then the random ones: valueAt(y, x) gives the map
    // where a hole lands, add(cy, cx, s, R) takes each hole in order.
    template <class ValueAt, class Add>
    void DrawHoles(ValueAt valueAt, Add add) const;

    bool fCopyOnly = false;
    std::vector<Hole> fHoles;
    float fBase = 0;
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
