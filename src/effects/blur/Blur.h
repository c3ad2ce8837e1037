// "KIV Blur": blurs the frame by a horizontal and a vertical amount with one
// of three kernels ("Box", "Fast", "Gaussian"), on all four channels, the
// colours, one channel, or one component of the YIQ form of the frame.  The
// renderer also serves the Blur Dissolve transition, which writes the two
// amounts into its own key frame.
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "effects/blur/BlurEffectSupport.h"
#include "helpers/SupportsAudioReactor.h"

KIV_BEGIN_DEPTH

class KeyFrame;
class XGWorld;

namespace KIVBlurFilterNS {

inline constexpr int32_t kBlurFilterId = 216;
inline constexpr int32_t kChannelId = 0x8F0002;
inline constexpr int32_t kHorizontalId = 0x8F0004;
inline constexpr int32_t kVerticalId = 0x8F0005;

// Items of "Channel" (4 is the host's separator line).
enum : int32_t {
    kChannelLuminance = 0,
    kChannelChroma = 1,
    kChannelInPhase = 2,
    kChannelQuadrature = 3,
    kChannelSeparator = 4,
    kChannelRGBA = 5,
    kChannelRGB = 6,
    kChannelRed = 7,
    kChannelGreen = 8,
    kChannelBlue = 9,
    kChannelAlpha = 10,
};

struct BlurParams {
    int32_t blurType = kivblur::kBlurGaussian;
    int32_t channel = kChannelRGBA;
    float horizontal = 0.0f;  // in pixels of the rendered frame
    float vertical = 0.0f;
};

// Reads the five values from the key frame; Render writes the blurred source
// into the destination (a different world of the same size).  A "Channel"
// outside the list (the separator included) copies the source; a "Blur
// Type" outside the list leaves the blur out (single channels are still
// copied back).
class BlurRenderer : public HostDependent {
public:
    BlurRenderer(Host* host, FilterShell& shell, KeyFrame& keyFrame, XGWorld& source, XGWorld& destination,
                 BlurParams& params, bool reactorDrivesVertical);
    ~BlurRenderer() override;
    void Render();
    // Render, then finish(y, x0, x1) on every row of the destination once
    // its bytes are final, as kivblur::BlurWorldByTypeThenFinishRows runs
    // it; only where every channel is blurred by a type of the list (false
    // otherwise, with nothing written: the caller renders and finishes).
    bool RenderThenFinishRows(const RowSpanFunction& finish);
    void BlurWorld(XGWorld& source, XGWorld& destination, bool blurAlpha);

private:
    XGWorld& fSource;
    XGWorld& fDestination;
    BlurParams& fParams;
    ProgressCounter fProgress;
};

// The radius handle of the blurs with "Link Vertical": linked, a circle
// whose knob sits at linkedAngle; unlinked, an oval with a handle for
// "Horizontal" and one for "Vertical".
void AddRadiusHandles(FilterShell& shell, void* overlay, uint32_t colour, float linkedAngle);

// Whether the audio reactor of this key frame drives "Vertical": "Enable
// Sonivo" on and one of the three "Apply Parameter" popups on "Vertical".
// "Link Vertical" then no longer copies "Horizontal" into it.
bool ReactorDrivesVertical(const EffectFrame& frame);

// The audio reactor can drive "Horizontal" and "Vertical".
class BlurFilter final : public kivblur::BlurEffectFilter {
public:
    BlurFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t Render(EffectFrame& frame) override;
    SupportsAudioReactor* GetAudioReactor() override { return &fReactor; }
    const int32_t* GetReactorTargets(int32_t& count) override;

protected:
    const LinkedSlider* GetLinkedSliders() override;

private:
    SupportsAudioReactor fReactor;
};

}  // namespace KIVBlurFilterNS
KIV_END_DEPTH
