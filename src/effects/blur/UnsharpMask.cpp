/*
 * Sharpens a frame by blurring it into the output world and then combining each output row with
 * the matching source row in place. MakeUnsharpParams turns slider values into blur radii, an
 * amount factor and a rescaled threshold, which the renderer reads through a reference to the
 * caller's params. Render picks a row function and hands it to the blur as a finishing step. A row
 * has to be combined once, after its last blur, because the combine overwrites the blurred values
 * it reads. The effect class supplies the parameter table, the linked slider and the handles.
 */
#include "effects/blur/UnsharpMask.h"

#include <algorithm>

#include "BackEnd/Blur/BlurRadius.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/blur/Blur.h"
#include "effects/blur/UnsharpRow.h"
#include "effects/framework/ParamRowGroups.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace KIVUnsharpMaskFilterNS {

using namespace kivblur;

// The negated test sends NaN to 0 along with zero and negative input, which keeps the integer cast
// defined. The fraction is dropped before the 16-bit scaling: 10.9 becomes 10, then 10 * 32768 /
// 255 = 1285.
int32_t UnsharpThresholdLevels(float threshold) {
    const float t = !(threshold > 0.0f) ? 0.0f : std::min(threshold, 255.0f);
    if constexpr (kIs16Bit) return int32_t(int32_t(t) * int64_t(kWhite) / 255);
    else return int32_t(t);
}

void UnsharpRow(const Pixel* source, Pixel* blurred, int32_t count, int32_t t, float amount, uint32_t kept) {
    const auto from = [kept](uint32_t bit, Channel o, Channel b) { return (kept & bit) != 0 ? o : b; };
    for (int32_t x = 0; x < count; ++x) {
        // Both pixels are copied before the store, since the result replaces the blurred one. A
        // kept channel is compared with itself, so its difference is 0 and the source value comes
        // out.
        const Pixel o = source[x], b = blurred[x];
        blurred[x] = Pixel{UnsharpChannel(o.b, from(kUnsharpKeepBlue, o.b, b.b), t, amount),
                           UnsharpChannel(o.g, from(kUnsharpKeepGreen, o.g, b.g), t, amount),
                           UnsharpChannel(o.r, from(kUnsharpKeepRed, o.r, b.r), t, amount),
                           UnsharpChannel(o.a, from(kUnsharpKeepAlpha, o.a, b.a), t, amount)};
    }
}

UnsharpMaskParams MakeUnsharpParams(int32_t channel, float horizontal, float vertical, float amountPercent,
                                    float threshold) {
    UnsharpMaskParams p;
    p.channel = channel;
    p.horizontalRadius = GaussianBlurRadius(horizontal * 1.7f);
    p.verticalRadius = GaussianBlurRadius(vertical * 1.7f);
    p.amount = float(double(amountPercent) * 0.01);
    // Dividing by the amount makes the threshold count in the final change, not in the raw
    // difference. Amount 50 and Threshold 10 give 20 levels, so a difference of 30 moves the pixel
    // by (30 - 20) * 0.5 = 5, the same as 30 * 0.5 - 10. The small addend avoids a division by
    // zero at Amount 0.
    p.threshold = float(double(threshold) / (double(p.amount) + 1e-8));
    return p;
}

// fParams is bound to params before the body fills it, so Render sees the new values through the
// reference. The caller keeps params and both worlds alive as long as the renderer.
UnsharpMaskRenderer::UnsharpMaskRenderer(Host* host, FilterShell& shell, KeyFrame& keyFrame, XGWorld& source,
                                         XGWorld& output, UnsharpMaskParams& params)
    : HostDependent(host), fSource(source), fOutput(output), fParams(params) {
    const bool linked = keyFrame.GetInt(uint32_t(kLinkVerticalId)) != 0;
    const RenderAmounts a = ScaleAmounts(host, shell, keyFrame.GetFloat(uint32_t(kHorizontalRadiusId)),
                                         keyFrame.GetFloat(uint32_t(kVerticalRadiusId)), linked);
    params = MakeUnsharpParams(keyFrame.GetInt(uint32_t(kChannelId)), a.horizontal, a.vertical,
                               keyFrame.GetFloat(uint32_t(kAmountId)), keyFrame.GetFloat(uint32_t(kThresholdId)));
}

UnsharpMaskRenderer::UnsharpMaskRenderer(Host* host, XGWorld& source, XGWorld& output, UnsharpMaskParams& params)
    : HostDependent(host), fSource(source), fOutput(output), fParams(params) {}

UnsharpMaskRenderer::~UnsharpMaskRenderer() = default;

// kUnsharpRGBA and unknown choices reach the default and keep nothing, so all four channels are
// sharpened. kUnsharpRed keeps 1 | 2 | 8 = 11.
uint32_t UnsharpKeptChannels(int32_t channel) {
    switch (channel) {
    case kUnsharpRGB: return kUnsharpKeepAlpha;
    case kUnsharpRed: return kUnsharpKeepBlue | kUnsharpKeepGreen | kUnsharpKeepAlpha;
    case kUnsharpGreen: return kUnsharpKeepBlue | kUnsharpKeepRed | kUnsharpKeepAlpha;
    case kUnsharpBlue: return kUnsharpKeepGreen | kUnsharpKeepRed | kUnsharpKeepAlpha;
    case kUnsharpAlpha: return kUnsharpKeepBlue | kUnsharpKeepGreen | kUnsharpKeepRed;
    default: return 0;
    }
}

void UnsharpMaskRenderer::Render() {
    Host* host = GetHost();
    const int32_t t = UnsharpThresholdLevels(fParams.threshold);
    const float amount = fParams.amount;
    const UnsharpRowFunction row = FindUnsharpRow();
    // The channels the choice does not sharpen come back from the source
    // inside the combine.
    const uint32_t kept = UnsharpKeptChannels(fParams.channel);
    const auto combine = [t, amount, row, kept](const Pixel* in, Pixel* out, int32_t width) {
        row(in, out, width, t, amount, kept);
    };
    // A radius on one axis is enough to take the blur path.
    if (double(fParams.horizontalRadius) >= 0.01 || double(fParams.verticalRadius) >= 0.01) {
        const float rh = kGaussianPassFactor * fParams.horizontalRadius;
        const float rv = kGaussianPassFactor * fParams.verticalRadius;
        // The blurs neither report progress nor stop.
        ProgressCounter counter(nullptr, 0.0f, 0.0f, 500);
        // The source and the blur combined on each row as the second blur
        // finishes it, while it is in cache, over the rows both worlds have.
        const bool both = fSource.HasPixels() && fOutput.HasPixels();
        const int32_t width = both ? std::min(fSource.GetWidth(), fOutput.GetWidth()) : 0;
        const int32_t height = both ? std::min(fSource.GetHeight(), fOutput.GetHeight()) : 0;
        const PixelRowRef in0 = both ? fSource.GetRow(0) : PixelRowRef{};
        const PixelRowRef out0 = both ? fOutput.GetRow(0) : PixelRowRef{};
        // The row and the right end are cut to the size both worlds share. When either world has
        // no pixels, width and height are 0 and the empty row references are not used.
        const auto finish = [&](int32_t y, int32_t x0, int32_t x1) {
            x1 = std::min(x1, width);
            if (y < height && x0 < x1) combine(in0.Below(y) + x0, out0.Below(y) + x0, x1 - x0);
        };
        bool opaque;
        {
            // The braces end the first blur's life before the second starts on the same output
            // world. A true result from BlurTwiceThenFinishRows means both blurs and the combine
            // are done.
            PixWorldTriangleBlur first(&counter, &fOutput, &fSource, host, kBlurAlphaAutoInPasses, true);
            // Both blurs band by band where they can, else one after the other.
            if (first.BlurTwiceThenFinishRows(rh, rv, finish)) return;
            first.Blur(rh, rv, true, false);
            opaque = first.LeftOpaque();
        }
        // Blurs fOutput in place, as it holds the first pass. The combine is attached here and not
        // to the first pass because it needs the twice-blurred value.
        PixWorldTriangleBlur second(&counter, &fOutput, &fOutput, host, opaque ? kBlurAlphaOpaque : kBlurAlphaAuto,
                                    true);
        second.BlurThenFinishRows(rh, rv, finish);
        return;
    }
    // The copy stands in for a blur of radius 0: source and output rows agree, the differences are
    // 0 and the combine writes the source values back.
    fOutput.CopyFrom(fSource);
    RunRows(host, fSource, fOutput, combine);
}

namespace {

// The popup index is used unchanged as the channel value, so the item order must match kUnsharpRGB
// to kUnsharpAlpha.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kChannelId, "Channel", "RGB|RGBA|Red|Green|Blue|Alpha", kUnsharpRGB),
    kivparams::Slider(kAmountId, "Amount", {0, 500}, {0, 300}, 50.0f, 2),
    kivparams::Slider(kThresholdId, "Threshold", {0, 255}, {0, 255}, 0.0f, 1),
    kivparams::Checkbox(kLinkVerticalId, "Link Vertical", "", true, kRowCollapsed | kRowSupervised),
    kivparams::Slider(kHorizontalRadiusId, "Horizontal Radius", {0.1f, 500}, {0.1f, 300}, 1.0f, 1),
    kivparams::Slider(kVerticalRadiusId, "Vertical Radius", {0.1f, 500}, {0.1f, 300}, 1.0f, 1),
};

}  // namespace

KIVUnsharpMaskFilter::KIVUnsharpMaskFilter() : BlurEffectFilter(CatalogueRowOf(kUnsharpMaskFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& KIVUnsharpMaskFilter::GetEffectTable() {
    static const EffectParamTable kTable = BlurParamTable(kUnsharpMaskFilterId, kOwnParams, kivrows::ChooserRows::kPlain);
    return kTable;
}

const int32_t* KIVUnsharpMaskFilter::GetCompactViewParamIds() {
    // The list ends at -1, and static storage keeps the returned pointer valid.
    static const int32_t kIds[] = {kChannelId,          kAmountId,         kThresholdId,       kLinkVerticalId,
                                   kHorizontalRadiusId, kVerticalRadiusId, kMixWithOriginalId, -1};
    return kIds;
}

const BlurEffectFilter::LinkedSlider* KIVUnsharpMaskFilter::GetLinkedSliders() {
    static const LinkedSlider kSliders[] = {{kVerticalRadiusId, "Vertical Radius"}, {0, nullptr}};
    return kSliders;
}

int32_t KIVUnsharpMaskFilter::Render(EffectFrame& frame) {
    // Declared before the renderer, which fills it and holds a reference, so it is destroyed
    // later.
    UnsharpMaskParams params;
    UnsharpMaskRenderer renderer(frame.host, *this, *frame.keyFrame, frame.source, frame.output, params);
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(KIVUnsharpMaskFilter, kUnsharpMaskFilterId);

}  // namespace KIVUnsharpMaskFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace KIVUnsharpMaskFilterNS {

void KIVUnsharpMaskFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    // The cast checks nothing, so the caller must pass a ContainerOverlay.
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kAmountId, 0xFFE62020u, 0.0f, -1, kFrameCentre);
    c.AddSliderHandle(kThresholdId, 0xFF20C020u, 30.0f, -1, kFrameCentre);
    KIVBlurFilterNS::AddRadiusHandles(*this, overlay, 0xFF2020E6u, -30.0f);
}

}  // namespace KIVUnsharpMaskFilterNS
KIV_END_DEPTH
