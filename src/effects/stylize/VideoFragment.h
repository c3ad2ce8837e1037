// "KIV Video Fragment": the picture broken into displaced copies of itself
// that are averaged.  The copies sit on a circle of radius "Radius" turned by
// "Angle", each radius and angle jittered by its own reproducible random
// sequence; the unmoved picture can join the average ("Include Original"),
// the picture can be shrunk about the centre first ("Pre Scale") and the
// averaged alpha boosted back toward opaque.  The audio reactor drives
// "Radius".
#pragma once
#include <cstdint>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/framework/StylizeFrame.h"
#include "helpers/SupportsAudioReactor.h"

KIV_BEGIN_DEPTH
namespace VideoFragmentFilterNS {

inline constexpr int32_t kVideoFragmentFilterId = 279;
inline constexpr int32_t kCopiesId = 0x7A00AC;
inline constexpr int32_t kIncludeOriginalId = 0x7A00AD;
inline constexpr int32_t kRadiusId = 0x7A00AE;
inline constexpr int32_t kAngleId = 0x7A00AF;
inline constexpr int32_t kBoostOpacityId = 0x7A00B0;
inline constexpr int32_t kPreScaleId = 0x7A00B1;
inline constexpr int32_t kRandomRadiusId = 0x7A00B2;
inline constexpr int32_t kRadiusSeedId = 0x7A00B3;
inline constexpr int32_t kRandomAngleId = 0x7A00B4;
inline constexpr int32_t kAngleSeedId = 0x7A00B5;

class VideoFragmentRenderer final : public BaseKIVDistortionRenderer {
public:
    VideoFragmentRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                          ChannelProcessMap* map);
    ~VideoFragmentRenderer() override;

    void Render();
    void RenderLine(int32_t line, int32_t arg) override;

    bool IsPassthrough() const { return fPassthrough; }
    int32_t GetLayerCount() const { return fLayers; }
    int32_t GetBoostFactor() const { return fBoost ? fBoostFactor : 0; }
    // Offset of copy i in full-resolution pixels.
    float OffsetX(int32_t i) const { return fRadii[i] * fCos[i]; }
    float OffsetY(int32_t i) const { return fRadii[i] * fSin[i]; }

private:
    Pixel MapPixel(float x, float y, const Pixel& s) const;

    bool fPassthrough = false, fBoost = false, fIncludeOriginal = false;
    int32_t fBoostFactor = 256;
    int32_t fCopies = 0, fLayers = 1, fDivisor = 65536;
    float fCos[50] = {}, fSin[50] = {}, fRadii[50] = {};
};

class VideoFragmentFilter final : public KIVStylizeFilter {
public:
    VideoFragmentFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    uint32_t GetOutFlags() override;
    SupportsAudioReactor* GetAudioReactor() override { return &fReactor; }
    const int32_t* GetReactorTargets(int32_t& count) override;
    int32_t Render(EffectFrame& frame) override;

private:
    SupportsAudioReactor fReactor;
};

}  // namespace VideoFragmentFilterNS
KIV_END_DEPTH
