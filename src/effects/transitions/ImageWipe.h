// "KIV Image Wipe": the outgoing picture disappears in the order a grey-level
// image gives: where the chosen channel of the "Gradient" layer (the source
// itself without one, or the pixel chooser's selection on request) is low
// the picture goes first, bright places last.  "Border Softness" ramps the
// alpha over a band of gradient values, "Gradient Softness" blurs the
// gradient first, "Inverse Gradient" reverses the order.  Only alpha changes.
#pragma once
#include <cstdint>
#include <memory>

#include "effects/transitions/PatternWipe.h"

KIV_BEGIN_DEPTH

class Float32Map;
class Host;
class LayerCheckout;
class ProcessMap;

namespace ImageWipeFilterNS {

inline constexpr int32_t kImageWipeFilterId = 295;

inline constexpr int32_t kBorderSoftnessId = 0x710098;
inline constexpr int32_t kAutoSoftnessId = 0x710099;
inline constexpr int32_t kGradientSoftnessId = 0x71009A;
inline constexpr int32_t kGradientLayerId = 0x71009B;
inline constexpr int32_t kGradientChannelId = 0x71009C;
inline constexpr int32_t kInverseGradientId = 0x71009D;
inline constexpr int32_t kApplyChooserId = 0x71009E;

// "Apply PixelChooser" items.
enum : int32_t { kApplyToMix = 0, kApplyAsGradient = 1 };

// The float-map reading code of a "Gradient Channel" item
// ("Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation").
int32_t GradientChannelCode(int32_t item);

// The soft band of gradient values at p (0 < p < 1) for a "Border
// Softness" s: it runs from [-s, 0] at p = 0 to [1, 1 + s] at p = 1.
struct ImageWipeBand {
    float low = 0, high = 0, bandScale = 0;
};
ImageWipeBand ImageWipeBandAt(float p, float softness);
// One row: out = in with alpha from the gradient row g (0..1).
void ImageWipeRow(const ImageWipeBand& band, bool inverse, const float* g, const Pixel* in, Pixel* out,
                  int32_t width);

// The pass of one frame: the gradient (the chooser's map when given, else
// the channel of the gradient world, one value 0..1 a pixel) blurred twice
// by the radii (none at 0), then source into target with the band's alpha.
struct ImageWipePassValues {
    ImageWipeBand band;
    bool inverse = false;
    int32_t channelItem = 4;
    float radiusX = 0, radiusY = 0;
};
void RenderImageWipePass(Host* host, const XGWorld& source, const XGWorld& gradient, const ProcessMap* chooserMap,
                         const ImageWipePassValues& values, XGWorld& target);

class ImageWipeFilter final : public kivtrans::PatternWipeFilter {
public:
    ImageWipeFilter();
    ~ImageWipeFilter() override;
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;

protected:
    bool RunPixelChooser(PixWorld* source, PixWorld* output) override;
    void RenderWipe(PixWorld& source, XGWorld& target, float p) override;
    bool CancelsAfterShadow() override { return false; }
    void MixAfterWipe(const XGWorld& source, XGWorld& output) override;
    void EndWipe() override;

private:
    std::unique_ptr<LayerCheckout> fGradientCheckout;
};

}  // namespace ImageWipeFilterNS
KIV_END_DEPTH
