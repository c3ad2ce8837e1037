// "KIV Water Waves": displaces the picture by a sum of up to 100 travelling
// sine waves whose wavelengths, amplitudes and directions come from a seeded
// random generator, and optionally lights the water surface: a four-colour
// reflection compass chosen by the slope direction and a movable spotlight.
// The surface can also drive alpha, be shown as a texture or be rendered as
// light only.  The renderer also serves "KIV RA Rezi Zorud" and "KIV RA
// Zideved" (RAWaves.h), which fix most of its settings by their defaults.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH
namespace WaterWavesFilterNS {

inline constexpr int32_t kWaterWavesFilterId = 241;
inline constexpr int32_t kWaveCountId = 0x8E002E;
inline constexpr int32_t kAmplitudeId = 0x8E002F;
inline constexpr int32_t kSpeedId = 0x8E0030;
inline constexpr int32_t kDirectionId = 0x8E0031;
inline constexpr int32_t kDirectionSpreadId = 0x8E0032;
inline constexpr int32_t kWavelengthId = 0x8E0033;
inline constexpr int32_t kWavelengthSpreadId = 0x8E0034;
inline constexpr int32_t kEdgeId = 0x8E0044;
inline constexpr int32_t kViewTextureId = 0x8E00B1;
inline constexpr int32_t kSpotlightId = 0x8E0035;  // y 0x8E0036
inline constexpr int32_t kSpotColorId = 0x8E0037;
inline constexpr int32_t kSpotIntensityId = 0x8E0038;
inline constexpr int32_t kSpotFocusId = 0x8E003A;
inline constexpr int32_t kManualFocusId = 0x8E0039;
inline constexpr int32_t kSpotWidthId = 0x8E003B;
inline constexpr int32_t kTopColorId = 0x8E003C;
inline constexpr int32_t kBottomColorId = 0x8E003D;
inline constexpr int32_t kLeftColorId = 0x8E003E;
inline constexpr int32_t kRightColorId = 0x8E003F;
inline constexpr int32_t kReflectionsId = 0x8E0040;
inline constexpr int32_t kAlphaFromWaveId = 0x8E0041;
inline constexpr int32_t kLightOnlyId = 0x8E0045;
inline constexpr int32_t kSeedId = 0x8E0042;

inline constexpr int32_t kMaxWaves = 100;

class WaterWavesRenderer final : public DistortRenderer {
public:
    // seconds: the frame's time (current time / time scale).
    WaterWavesRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                       ChannelProcessMap* map, float seconds = 0.0f);
    void RenderLine(int32_t line, int32_t arg) override;

    int32_t WaveCount() const { return fCount; }
    // Every row from the waves set up at construction alone.
    bool RowsAreIndependent() const override { return true; }
    float Amplitude(int32_t i) const { return fAmp[i]; }
    float Phase(int32_t i) const { return fPhase[i]; }

private:
    Pixel SampleClamped(float x, float y) const;

    int32_t fCount = 0;
    float fTime = 0.0f;
    int32_t fViewTexture = 0, fEdge = 0;
    bool fLightOn = false, fAlphaFromWave = false, fLightOnly = false;
    float fSpot[3] = {0, 0, 0};
    float fSpotWidth = 0.0f, fFocus = 1.0f, fIntensity = 0.0f, fReflections = 0.0f;
    float fSpotAzimuth = 0.0f, fSpotElevation = 0.0f, fSpotElevationAngle = 0.0f;
    float fCompass[5][3] = {};
    float fK = 0.0f;
    float fAmp[kMaxWaves] = {}, fKx[kMaxWaves] = {}, fKy[kMaxWaves] = {}, fPhase[kMaxWaves] = {};
};

// The time of the shell's current frame in seconds (0 without one).
float FrameSeconds(const FilterShell& shell);

class WaterWavesFilter final : public KIVDistortFilter {
public:
    WaterWavesFilter();
    const EffectParamTable& GetEffectTable() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace WaterWavesFilterNS
KIV_END_DEPTH
