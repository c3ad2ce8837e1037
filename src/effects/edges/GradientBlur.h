// "KIV Gradient Blur": blurs the layer by an amount that follows a
// four-stop ramp across the frame (the ramp geometry of Power Ramp: linear
// or radial, stretched, eased, cycled).  Each stop carries a blur amount;
// every pixel is blurred by a variable-radius box blur of its own radius in
// one to three passes ("Blur Quality").  The matte and key compositings
// write the relative blur amount into the alpha.
#pragma once
#include <cstdint>

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "effects/edges/EdgeEffect.h"
#include "effects/edges/PowerRamp.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

class ProcessMap;
class VariablePWBlur;
class XGWorld;

namespace GradientBlurFilterNS {

inline constexpr int32_t kGradientBlurFilterId = 257;
inline constexpr int32_t kBlurAlphaId = 0x920020;
inline constexpr int32_t kCompositingId = 0x920021;
inline constexpr int32_t kLayerEdgeId = 0x920022;
inline constexpr int32_t kQualityId = 0x920023;
inline constexpr int32_t kBlurScaleId = 0x920024;
inline constexpr int32_t kAmount1Id = 0x92001C;  // to 0x92001F

enum : int32_t { kQualityFast = 0, kQualityStandard = 1, kQualityBest = 2 };
// "Compositing".
enum : int32_t {
    kBlur = 0,
    kInverseBlur = 1,
    kMatteBlur = 2,
    kMatteInverseBlur = 3,
    kKeyBlur = 4,
    kKeyInverseBlur = 5,
};
// "Apply PixelChooser".
enum : int32_t { kPreEffect = 0, kPostEffect = 1, kPreAndPost = 2, kMultiplyAmount = 3, kReplaceGeometry = 4 };

struct GradientBlurValues : PowerRampFilterNS::RampGeometryValues {
    GradientBlurValues();
    int32_t quality = kQualityStandard;
    bool blurAlpha = true;
    float blurScale = 100.0f;
    float amounts[4] = {20.0f, 0.0f, 0.0f, 10.0f};
    int32_t layerEdge = 0;  // 0 Mirror, 1 Transparent
    int32_t compositing = kBlur;

    void Read(KeyFrame& keyFrame);
};

struct GradientBlurParams : BaseGenericXYParams {
    GradientBlurParams() = default;
    explicit GradientBlurParams(Host& host) : BaseGenericXYParams(host) {}

    void Derive(const GradientBlurValues& values, int32_t width, int32_t height);
    // The radius (full-resolution pixels) at ramp position d.
    float RadiusAtPosition(const EaseCubic& ease, float d) const;
    // The radius at pixel (j, i) of the frame: the ramp's radius, inverted
    // (from b, the largest radius) and weighted by the chooser's map as the
    // compositing and the chooser ask.
    float RadiusAt(const EaseCubic& ease, int32_t i, int32_t j, float b) const;

    float positions[4] = {0, 0, 0, 0};
    float radii[4] = {0, 0, 0, 0};
    float originX = 0.0f, originY = 0.0f;
    int32_t geometry = 0;
    int32_t layerEdge = 0;
    bool inverse = false;
    bool matte = false;
    bool key = false;
    int32_t quality = kQualityStandard;
    float sine = 0.0f, cosine = 0.0f;
    float ease = 0.0f;
    float maximumRadius = 0.0f;
    float inverseSegments[3] = {0, 0, 0};
    bool blurAlpha = true;
    PowerRampFilterNS::RampCycle cycle;
    const ProcessMap* map = nullptr;
    bool replaceGeometry = false;
    bool multiplyAmount = false;
};

// RadiusAt for the pixels left..right - 1 of row i, into out[0..]: the same
// values, eight at a time on the AVX2 path (the chooser's map modes take
// the pixel form on every path).
using GradientRadiusRowFunction = void (*)(const GradientBlurParams& params, const EaseCubic& ease, int32_t i,
                                           int32_t left, int32_t right, float b, float* out);
GradientRadiusRowFunction FindGradientRadiusRow(kivsimd::KernelPath path);

// Blurs input into output by the params; false when the host asked to stop.
class GradientBlurRenderer : public BaseRenderer {
public:
    GradientBlurRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& input, XGWorld& output,
                         const GradientBlurParams& params, int32_t bandCount = 0);
    bool Render();

private:
    const XGWorld& fInput;
    XGWorld& fOutput;
    const GradientBlurParams& fParams;
    int32_t fBandCount;
};

class GradientBlurFilter final : public PowerRampFilterNS::KIVRampFilter {
public:
    GradientBlurFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;
};

}  // namespace GradientBlurFilterNS
KIV_END_DEPTH
