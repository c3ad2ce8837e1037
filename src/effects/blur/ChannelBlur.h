// "KIV Channel Blur": blurs red, green, blue and alpha each by their own
// horizontal and vertical amount with one of three kernels ("Box", "Fast",
// "Gaussian"), optionally on colour premultiplied by alpha.  Every channel
// goes through one plane of the frame's size, blurred in place with mirrored
// edges on the channel blur engine (16-bit planes in the 16-bit build).
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/ChannelBuffer.h"
#include "effects/blur/BlurEffectSupport.h"

KIV_BEGIN_DEPTH

class KeyFrame;
class XGWorld;

namespace ChannelBlurFilterNS {

inline constexpr int32_t kChannelBlurFilterId = 217;
// Horizontal and vertical amounts of red, green, blue and alpha, in this
// order, from 0x8F0006 on.
inline constexpr int32_t kFirstAmountId = 0x8F0006;
inline constexpr int32_t kPremultiplyId = 0x840024;
// A "Blur Type" without a popup item: one triangle of 0.86 x amount.
inline constexpr int32_t kBlurTriangleOnly = 3;

struct ChannelBlurParams {
    int32_t blurType = kivblur::kBlurGaussian;
    // red h, red v, green h, green v, blue h, blue v, alpha h, alpha v (pixels
    // of the rendered frame)
    float radius[8] = {};
    bool premultiply = true;
};

using Plane = ChannelBuffer<Channel>;

class ChannelBlurRenderer : public HostDependent {
public:
    ChannelBlurRenderer(Host* host, FilterShell& shell, KeyFrame& keyFrame, XGWorld& source, XGWorld& destination,
                        ChannelBlurParams& params);
    ~ChannelBlurRenderer() override;
    void Render();
    void BlurChannels(XGWorld& source, XGWorld& destination);
    // Blurs the plane in place by the blur type; a type outside 0..3 leaves
    // it as it is.
    void BlurChannel(float horizontal, float vertical, Plane& plane);

private:
    XGWorld& fSource;
    XGWorld& fDestination;
    ChannelBlurParams& fParams;
    ProgressCounter fProgress;
};

class ChannelBlurFilter final : public kivblur::BlurEffectFilter {
public:
    ChannelBlurFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t Render(EffectFrame& frame) override;

protected:
    const LinkedSlider* GetLinkedSliders() override;
};

}  // namespace ChannelBlurFilterNS
KIV_END_DEPTH
