// "KIV Chroma Luma Blur": converts the frame to YIQ (chroma offset by half
// the range, not rescaled), blurs the luminance, both chrominance components
// or one of them with two triangle passes, and converts back: colour noise
// softens without touching detail in the luminance, or the reverse.
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "effects/blur/BlurEffectSupport.h"

KIV_BEGIN_DEPTH

class KeyFrame;
class XGWorld;

namespace ChromaLumaBlurFilterNS {

inline constexpr int32_t kChromaLumaBlurFilterId = 218;
inline constexpr int32_t kChannelId = 0x8F0002;
inline constexpr int32_t kHorizontalId = 0x8F0004;
inline constexpr int32_t kVerticalId = 0x8F0005;
inline constexpr int32_t kBlurAlphaId = 0x8F000E;

enum : int32_t { kLuminance = 0, kChroma = 1, kInPhase = 2, kQuadrature = 3 };

// The radius of each of the two triangle passes for an amount: the
// piecewise Gaussian radius without its 0.43 factor, times 19/27.
float ChromaLumaPassRadius(float amount);

struct ChromaLumaBlurParams {
    int32_t channel = kLuminance;
    float horizontal = 0.0f;
    float vertical = 0.0f;
    bool blurAlpha = true;
};

// A "Channel" outside the list copies the source.
class ChromaLumaBlurRenderer : public HostDependent {
public:
    ChromaLumaBlurRenderer(Host* host, FilterShell& shell, KeyFrame& keyFrame, XGWorld& source, XGWorld& destination,
                           ChromaLumaBlurParams& params);
    ~ChromaLumaBlurRenderer() override;
    void Render();
    void BlurWorld(XGWorld& source, XGWorld& destination, bool blurAlpha);

private:
    XGWorld& fSource;
    XGWorld& fDestination;
    ChromaLumaBlurParams& fParams;
    ProgressCounter fProgress;
};

class ChromaLumaBlurFilter final : public kivblur::BlurEffectFilter {
public:
    ChromaLumaBlurFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t Render(EffectFrame& frame) override;

protected:
    const LinkedSlider* GetLinkedSliders() override;
};

}  // namespace ChromaLumaBlurFilterNS
KIV_END_DEPTH
