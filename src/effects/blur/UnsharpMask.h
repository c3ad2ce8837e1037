// "KIV Unsharp Mask": blurs a copy of the frame with two triangle passes (a
// Gaussian stand-in) and pushes every pixel away from its blurred value by
// "Amount", ignoring differences up to "Threshold".  "Channel" limits the
// sharpening to some channels.
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "effects/blur/BlurEffectSupport.h"

KIV_BEGIN_DEPTH

class KeyFrame;
class XGWorld;

namespace KIVUnsharpMaskFilterNS {

inline constexpr int32_t kUnsharpMaskFilterId = 222;
inline constexpr int32_t kChannelId = 0x8F0018;
inline constexpr int32_t kAmountId = 0x8F0019;
inline constexpr int32_t kThresholdId = 0x8F001A;
inline constexpr int32_t kHorizontalRadiusId = 0x8F0004;
inline constexpr int32_t kVerticalRadiusId = 0x8F0005;

// Items of "Channel".
enum : int32_t { kUnsharpRGB = 0, kUnsharpRGBA, kUnsharpRed, kUnsharpGreen, kUnsharpBlue, kUnsharpAlpha };

struct UnsharpMaskParams {
    int32_t channel = kUnsharpRGB;
    float horizontalRadius = 0.0f;  // triangle-pass radius before the 19/27 factor
    float verticalRadius = 0.0f;
    float amount = 0.0f;     // "Amount" / 100
    float threshold = 0.0f;  // "Threshold" / (amount + 1e-8), in 8-bit levels
};

// The threshold of the sharpening in channel levels of this depth: the
// params' threshold clamped to 0..255 and truncated (at 16 bits then carried
// onto the 0..0x8000 scale).
int32_t UnsharpThresholdLevels(float threshold);
// One channel: o pushed away from the blurred b by amount once |o - b|
// exceeds t (the part up to t ignored), clamped to 0..white.
inline Channel UnsharpChannel(int32_t o, int32_t b, int32_t t, float amount) {
    int32_t d = o - b;
    d = d > 0 ? (d - t > 0 ? d - t : 0) : (d + t < 0 ? d + t : 0);
    return ClampChannel(o + int32_t(float(d) * amount));
}
// Bits of the channels a combine row keeps: bit 0 blue, 1 green, 2 red,
// 3 alpha (the order of a pixel's channels in memory).
enum : uint32_t { kUnsharpKeepBlue = 1, kUnsharpKeepGreen = 2, kUnsharpKeepRed = 4, kUnsharpKeepAlpha = 8 };
// Source row against the blurred row, written into the blurred row; each
// channel in `kept` is combined with the source's own value in place of the
// blurred one (the bytes of copying those channels back from the source
// first).
void UnsharpRow(const Pixel* source, Pixel* blurred, int32_t count, int32_t t, float amount, uint32_t kept);

// The params of amounts in pixels of the rendered frame (linked and
// scaled): the two radii through x 1.7 and GaussianBlurRadius, the amount in
// percent, the threshold in levels.
UnsharpMaskParams MakeUnsharpParams(int32_t channel, float horizontal, float vertical, float amountPercent,
                                    float threshold);

// The channels that the Channel choice does not sharpen (as `kept` bits):
// the combine takes them from the source (RGBA: none).
uint32_t UnsharpKeptChannels(int32_t channel);

class UnsharpMaskRenderer : public HostDependent {
public:
    UnsharpMaskRenderer(Host* host, FilterShell& shell, KeyFrame& keyFrame, XGWorld& source, XGWorld& output,
                        UnsharpMaskParams& params);
    // With params made already.
    UnsharpMaskRenderer(Host* host, XGWorld& source, XGWorld& output, UnsharpMaskParams& params);
    ~UnsharpMaskRenderer() override;
    void Render();

private:
    XGWorld& fSource;
    XGWorld& fOutput;
    UnsharpMaskParams& fParams;
};

class KIVUnsharpMaskFilter final : public kivblur::BlurEffectFilter {
public:
    KIVUnsharpMaskFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t Render(EffectFrame& frame) override;

protected:
    const LinkedSlider* GetLinkedSliders() override;
};

}  // namespace KIVUnsharpMaskFilterNS
KIV_END_DEPTH
