// The glow of a frame: what lies above a threshold window (in every colour
// channel, or in one measure of the pixel written to a channel plane) is
// blurred into a halo, scaled by an intensity or coloured through a looping
// A-to-B gradient, optionally combined with the input by a transfer mode,
// and laid over the input, under it, or left alone.
//
// The renderer takes its parameters from the key frame it is given, by the
// ids below, and needs no effect class: "KIV Glow" and the glow dissolve
// both build it on the stack for one frame and call Render.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "XPlatform/Classes/ChannelBuffer.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class ApplyModeCompositor;
class ChannelProcessMap;
class KeyFrame;
class XGWorld;

namespace kivglow {

inline constexpr int32_t kBasedOnId = 0x7A0092;
inline constexpr int32_t kThresholdId = 0x7A0093;
inline constexpr int32_t kRadiusId = 0x7A0094;
inline constexpr int32_t kIntensityId = 0x7A0095;
inline constexpr int32_t kCompositeId = 0x7A0096;
inline constexpr int32_t kOperationId = 0x7A0097;
inline constexpr int32_t kColorsId = 0x7A0098;
inline constexpr int32_t kLoopingId = 0x7A0099;
inline constexpr int32_t kLoopsId = 0x7A009A;
inline constexpr int32_t kPhaseId = 0x7A009B;
inline constexpr int32_t kMidpointId = 0x7A009C;
inline constexpr int32_t kColorAId = 0x7A009D;
inline constexpr int32_t kColorBId = 0x7A009E;
inline constexpr int32_t kBoostId = 0x7A00AB;
inline constexpr int32_t kAspectId = 0x84002C;
inline constexpr int32_t kOperationMixId = 0x840028;
inline constexpr int32_t kChannelViewId = 0x84001C;
inline constexpr int32_t kApplyChooserId = 0x840026;

// "Glow Based On" items.
enum BasedOn : int32_t { kAlpha = 0, kColorChannels, kLightness, kBrightness, kRed, kGreen, kBlue };
// "Composite Glow" items.
enum Composite : int32_t { kOnTop = 0, kBehind = 1, kNone = 2 };
// "Apply PixelChooser" items.
enum ChooserUse : int32_t { kInitialBoost = 0, kBlurByChooser, kFadeIntensity, kNormalizeIntensity, kBlend };

// The transfer-list index of a "Glow Operation" item (0: no transfer step).
int32_t MapGlowOperation(int32_t item);

// The threshold window of one pixel on the 8-bit scale.
struct Window {
    int32_t low = 0, high = 255, gain = 256;
};
// From "Glow Threshold" (percent) and "Glow Boost": the defaults (60, 100)
// give 137..169 with gain 2048.
Window ThresholdWindow(float thresholdPercent, float boost);
// The window narrowed by a chooser weight u (0..1024): 1024 keeps it, 0 is
// the identity window.
Window ChooserWindow(const Window& w, int32_t u);
// T(v): 0 at or below low, white above high, else min(white, ((v - low) g +
// 128) >> 8), on this depth's scale (the window's ends scaled to white).
inline int32_t ApplyWindow(int32_t v, int32_t low, int32_t high, int32_t gain) {
    if (v <= low) return 0;
    if (v > high) return kWhite;
    const int64_t t = (int64_t(v - low) * gain + 128) >> 8;
    return t > kWhite ? kWhite : int32_t(t);
}

}  // namespace kivglow

class GlowRenderer final : public BaseKIVDistortionRenderer {
public:
    // Reads every parameter; map: the chooser's map or null (not owned).
    GlowRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    ~GlowRenderer() override;

    // The glow into the destination; throws -108 (or the pending error) when
    // a working world cannot be had.  A host cancel ends it after the stage
    // under way.
    void Render();

    void RenderLine(int32_t line, int32_t arg) override;          // first pass
    void RenderLineWithArg(int32_t line, int32_t arg) override;  // second pass (arg 1)

    // The gradient colour of a value (0..1 of white) at an intensity.
    Pixel ComputeLoopColor(float c, float intensity) const;
    const kivglow::Window& GetWindow() const { return fWindow; }
    float GetRadius() const { return fRadius; }
    // The coloured table's index of a channel value.
    static int32_t TableIndex(int32_t v) {
        if constexpr (kIs16Bit) return v >> 7;
        else return v;
    }

private:
    void ThresholdColorsRow(int32_t row);
    void ExtractChannelRow(int32_t row);
    void ColorizeRow(int32_t row);
    void ApplyIntensityRow(int32_t row);
    void GlowOverInputRow(int32_t row);
    void CompositeSpan(const ApplyModeCompositor* compositor, int32_t y, int32_t x0, int32_t x1);
    void BlurStage(float rx, float ry);
    bool BlurThroughTables(float rx, float ry, const ApplyModeCompositor* compositor, bool finish, bool& finished);
    kivglow::Window WindowAt(int32_t row, int32_t x) const;
    // "Glow Intensity" x 256, rounded, and a channel scaled by such a factor.
    int64_t IntensityScale() const;
    static Channel ScaleByIntensity(Channel c, int64_t k);
    int32_t ChooserWeight(int32_t row, int32_t x) const;

    ChannelProcessMap* fMap;
    int32_t fBasedOn = 0, fOperation = 0, fTransferMode = 0, fComposite = 0, fLooping = 0;
    bool fABColors = false;
    float fThreshold = 0, fRadius = 0, fIntensity = 0, fLoops = 1, fPhase = 0, fMidpoint = 0.5f, fAspect = 0;
    float fOperationMix = 100;
    kivglow::Window fWindow;
    // 8-bit window scaled to this depth.
    int32_t fLow = 0, fHigh = 0;
    bool fBoostByChooser = false, fBlurByChooser = false, fIntensityByChooser = false, fFadeToZero = false;
    float fSplit = 0.5f, fInvSplit = 2, fInvRest = 2;
    float fA[3] = {1, 1, 1}, fB[3] = {0, 0, 0};  // red, green, blue 0..1
    std::unique_ptr<ChannelBuffer<Channel>> fChannel;
    std::vector<Pixel> fTable;  // 256 (8 bits) or 257 (16 bits) entries
    // The threshold window and the intensity scale of every channel value,
    // when no chooser weight varies them by pixel (else null).
    std::unique_ptr<Channel[]> fWindowTable, fIntensityTable;
};

KIV_END_DEPTH
