/*
 * Blurs only the brightness or only the colour of a frame. Render converts the source to centred
 * YIQ in a temporary world, blurs all of it into the destination, puts the unselected components
 * back from the temporary and converts the result to RGB in place. The renderer's constructor must
 * have filled the params first, since both Render and BlurWorld take radii and switches from them.
 * The on-screen handles come from the plain blur effect.
 */
#include "effects/blur/ChromaLumaBlur.h"

#include "BackEnd/Blur/BlurRadius.h"
#include "BackEnd/Blur/ColorConversion.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/blur/Blur.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace ChromaLumaBlurFilterNS {

using namespace kivblur;

// The two constants multiply to about 1.64 (19/27 x 2.3255813), so for the same amount each pass
// is wider than one of the channel blur's "Gaussian" passes.
float ChromaLumaPassRadius(float amount) { return GaussianBlurRadius(amount) * kGaussianPassFactor * 2.3255813f; }

ChromaLumaBlurRenderer::ChromaLumaBlurRenderer(Host* host, FilterShell& shell, KeyFrame& keyFrame, XGWorld& source,
                                               XGWorld& destination, ChromaLumaBlurParams& params)
    : HostDependent(host), fSource(source), fDestination(destination), fParams(params), fProgress(this, 0.0f, 1.0f, 10) {
    params.channel = keyFrame.GetInt(uint32_t(kChannelId));
    const bool linked = keyFrame.GetInt(uint32_t(kLinkVerticalId)) != 0;
    const RenderAmounts a = ScaleAmounts(host, shell, keyFrame.GetFloat(uint32_t(kHorizontalId)),
                                         keyFrame.GetFloat(uint32_t(kVerticalId)), linked);
    params.horizontal = a.horizontal;
    params.vertical = a.vertical;
    params.blurAlpha = keyFrame.GetInt(uint32_t(kBlurAlphaId)) != 0;
}

ChromaLumaBlurRenderer::~ChromaLumaBlurRenderer() = default;

// Runs two equal triangle passes, the second in place on the destination. Source and destination
// must be different worlds, because the source's alpha is needed again at the end.
void ChromaLumaBlurRenderer::BlurWorld(XGWorld& source, XGWorld& destination, bool blurAlpha) {
    Host* host = GetHost();
    const float gh = ChromaLumaPassRadius(fParams.horizontal), gv = ChromaLumaPassRadius(fParams.vertical);
    bool opaque;
    {
        PixWorldTriangleBlur first(&fProgress, &destination, &source, host, kBlurAlphaAuto, true);
        first.Blur(gh, gv, true, false);
        // Read before the first pass goes out of scope; it lets the second pass use the opaque
        // mode instead of the automatic one.
        opaque = first.LeftOpaque();
    }
    // A stop here also skips the alpha restore, so alpha stays blurred once even when blurAlpha is
    // false.
    if (HostStops(host)) return;
    PixWorldTriangleBlur second(&fProgress, &destination, &destination, host,
                                opaque ? kBlurAlphaOpaque : kBlurAlphaAuto, true);
    second.Blur(gh, gv, true, false);
    if (!blurAlpha) destination.CopyAlphaFrom(source);
}

void ChromaLumaBlurRenderer::Render() {
    const int32_t channel = fParams.channel;
    const bool blurs = double(fParams.horizontal) >= 0.01 || double(fParams.vertical) >= 0.01;
    // Copying directly avoids a trip through YIQ and back, whose rounding could alter pixels that
    // are not meant to change.
    if (!blurs || channel < kLuminance || channel > kQuadrature) {
        fDestination.CopyFrom(fSource);
        return;
    }
    Host* host = GetHost();
    // Keeps the unblurred YIQ pixels until the end, as the source for the components and the alpha
    // that are put back.
    PixWorld temp(fDestination.GetWidth(), fDestination.GetHeight());
    if (!temp.HasPixels()) throw int32_t(4);
    ConvertToCenteredYIQ(host, fSource, temp);
    BlurWorld(temp, fDestination, fParams.blurAlpha);
    switch (channel) {
    case kLuminance: fDestination.CopyGreenBlueFrom(temp); break;
    case kChroma: fDestination.CopyRedFrom(temp); break;
    case kInPhase: fDestination.CopyRedBlueFrom(temp); break;
    default: fDestination.CopyRedGreenFrom(temp); break;
    }
    // Also runs after a stop inside BlurWorld, so the destination is not left in YIQ.
    ConvertFromCenteredYIQ(host, fDestination, fDestination);
}

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kChannelId, "Channel", "Luminance|Chroma|In Phase Chrominance|Quadrature Chrominance", kLuminance),
    kivparams::Checkbox(kLinkVerticalId, "Link Vertical", "", true, kRowCollapsed | kRowSupervised),
    kivparams::Slider(kHorizontalId, "Horizontal", {0, 1000}, {0, 300}, 0.0f, 1),
    kivparams::Slider(kVerticalId, "Vertical", {0, 1000}, {0, 300}, 0.0f, 1),
    kivparams::Checkbox(kBlurAlphaId, "Blur Alpha", "", true),
};

}  // namespace

ChromaLumaBlurFilter::ChromaLumaBlurFilter() : BlurEffectFilter(CatalogueRowOf(kChromaLumaBlurFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& ChromaLumaBlurFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        BlurParamTable(kChromaLumaBlurFilterId, kOwnParams, kivrows::ChooserRows::kWithApply);
    return kTable;
}

const int32_t* ChromaLumaBlurFilter::GetCompactViewParamIds() {
    // "Blur Alpha" is not among these rows; -1 ends the list.
    static const int32_t kIds[] = {kChannelId, kLinkVerticalId, kHorizontalId, kVerticalId, kMixWithOriginalId, -1};
    return kIds;
}

const BlurEffectFilter::LinkedSlider* ChromaLumaBlurFilter::GetLinkedSliders() {
    static const LinkedSlider kSliders[] = {{kVerticalId, "Vertical"}, {0, nullptr}};
    return kSliders;
}

int32_t ChromaLumaBlurFilter::Render(EffectFrame& frame) {
    // The renderer writes to params and reads them through a reference, so they are declared
    // first.
    ChromaLumaBlurParams params;
    ChromaLumaBlurRenderer renderer(frame.host, *this, *frame.keyFrame, frame.source, frame.output, params);
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(ChromaLumaBlurFilter, kChromaLumaBlurFilterId);

}  // namespace ChromaLumaBlurFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace ChromaLumaBlurFilterNS {

void ChromaLumaBlurFilter::AddHandles(EventExtra*, void* overlay) {
    KIVBlurFilterNS::AddRadiusHandles(*this, overlay, 0xFFE62020u, 0.0f);
}

}  // namespace ChromaLumaBlurFilterNS
KIV_END_DEPTH
