// "KIV Lens Star": a four-pointed star on every pixel whose colour matches
// "Color to Match" (optionally only where the match peaks): two crossed rays
// whose length, angle, brightness and colour the user sets, tinted with "Star
// Color" or a rainbow along the rays.  The rays closer to vertical are drawn
// one crossing per row, the others one crossing per column, each crossing
// lighting up to three pixels through a cone-filter coverage.
#pragma once
#include <cstdint>
#include <vector>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/framework/StylizeFrame.h"

KIV_BEGIN_DEPTH
namespace LensStarFilterNS {

inline constexpr int32_t kLensStarFilterId = 276;
inline constexpr int32_t kMatchColorId = 0x7A007B;
inline constexpr int32_t kToleranceId = 0x7A007C;
inline constexpr int32_t kHardMatchId = 0x7A007D;
inline constexpr int32_t kLengthId = 0x7A007E;
inline constexpr int32_t kAngleId = 0x7A007F;
inline constexpr int32_t kBrightnessId = 0x7A0080;
inline constexpr int32_t kStarColorId = 0x7A0081;
inline constexpr int32_t kColorizeId = 0x7A0082;
inline constexpr int32_t kRainbowId = 0x7A0083;
inline constexpr int32_t kRainbowLoopsId = 0x7A0084;
inline constexpr int32_t kRainbowPhaseId = 0x7A0085;
inline constexpr int32_t kAddOriginalId = 0x7A0087;

// Entry i (0..261) of the cone-filter coverage table: the share of a cone
// filter of radius 1 beyond a line at signed distance i / 127.5 - 1.
float ConeCoverageEntry(int32_t i);
// The coverage at x, read from the table by linear interpolation.
float ConeCoverage(float x);

struct StarSource {
    float x, y, strength;
    Pixel colour;
};

class LensStarRenderer final : public BaseKIVDistortionRenderer {
public:
    LensStarRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    ~LensStarRenderer() override;

    void Render();
    void RenderLine(int32_t line, int32_t arg) override;
    void RenderIndex(int32_t index, int32_t bandFirst, int32_t bandLast, int32_t arg,
                     KIVRenderLineSequence* job) override;

    float MatchStrength(const Pixel& p) const;
    // The scan: the input copied with its alpha scaled, and the sources.
    void FindStarSources();
    void ScanRows(int32_t top, int32_t bottom, std::vector<StarSource>& found) const;
    const std::vector<StarSource>& Sources() const { return fSources; }

private:
    void StarColour(const StarSource& s, float dist, float rgb[3]) const;
    void Light(Pixel& q, float amount, const float rgb[3]) const;

    std::vector<StarSource> fSources;
    float fStar[3] = {0, 0, 0}, fMatch[3] = {1, 1, 1};
    bool fHardMatch = true;
    float fTolerance = 0.3f, fLength = 0, fInvLength = 0, fAngle = 0, fBrightness = 1, fColorize = 0, fRainbow = 0;
    float fRainbowRate = 0, fRainbowPhase = 0, fMatchScale = 1;
    int32_t fAddOriginal = 1024;
};

class LensStarFilter final : public KIVStylizeFilter {
public:
    LensStarFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace LensStarFilterNS
KIV_END_DEPTH
