/*
 * Blurs a frame on chosen colour channels or on one part of its YIQ form, and declares the
 * effect's rows, viewer handles and reactor targets. The BlurRenderer constructor reads the key
 * frame into the caller's BlurParams, with the amounts already scaled to the rendered frame.
 * Render then blurs the whole picture and copies back the channels that are meant to stay sharp.
 * BlurFilter builds a new renderer for each frame, so no blur settings carry over from one frame
 * to the next.
 */
#include "effects/blur/Blur.h"

#include <optional>

#include "BackEnd/Blur/ColorConversion.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/framework/ParamRowGroups.h"
#include "helpers/AudioReactorEval.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace KIVBlurFilterNS {

using namespace kivblur;

BlurRenderer::BlurRenderer(Host* host, FilterShell& shell, KeyFrame& keyFrame, XGWorld& source,
                           XGWorld& destination, BlurParams& params, bool reactorDrivesVertical)
    : HostDependent(host), fSource(source), fDestination(destination), fParams(params), fProgress(this, 0.0f, 1.0f, 10) {
    // The renderer keeps a reference to params and reads it again in Render, so the caller's
    // object must outlive the renderer.
    params.blurType = keyFrame.GetInt(uint32_t(kBlurTypeId));
    params.channel = keyFrame.GetInt(uint32_t(kChannelId));
    // Linking would replace the value the reactor drives. With Horizontal 20 and Vertical 50,
    // linked amounts are 20 and 20 before scaling, but 20 and 50 once the reactor drives Vertical.
    const bool linked = keyFrame.GetInt(uint32_t(kLinkVerticalId)) != 0 && !reactorDrivesVertical;
    const RenderAmounts a = ScaleAmounts(host, shell, keyFrame.GetFloat(uint32_t(kHorizontalId)),
                                         keyFrame.GetFloat(uint32_t(kVerticalId)), linked);
    params.horizontal = a.horizontal;
    params.vertical = a.vertical;
}

BlurRenderer::~BlurRenderer() = default;

void BlurRenderer::BlurWorld(XGWorld& source, XGWorld& destination, bool blurAlpha) {
    BlurWorldByType(fParams.blurType, GetHost(), &fProgress, source, destination, fParams.horizontal,
                    fParams.vertical, blurAlpha);
}

bool BlurRenderer::RenderThenFinishRows(const RowSpanFunction& finish) {
    // One axis is enough to count as a blur. The comparison is made in double, where the float
    // 0.01f is slightly below 0.01, so an amount of exactly 0.01f still counts as none.
    const bool blurs = double(fParams.horizontal) >= 0.01 || double(fParams.vertical) >= 0.01;
    // For the other channels Render copies source channels back after the blur, so a row would not
    // be final when finish ran on it.
    if (!blurs || fParams.channel != kChannelRGBA) return false;
    return BlurWorldByTypeThenFinishRows(fParams.blurType, GetHost(), &fProgress, fSource, fDestination,
                                         fParams.horizontal, fParams.vertical, finish);
}

void BlurRenderer::Render() {
    const int32_t channel = fParams.channel;
    const bool blurs = double(fParams.horizontal) >= 0.01 || double(fParams.vertical) >= 0.01;
    if (!blurs || channel < 0 || channel > kChannelAlpha || channel == kChannelSeparator) {
        fDestination.CopyFrom(fSource);
        return;
    }
    Host* host = GetHost();
    if (channel <= kChannelQuadrature) {
        PixWorld temp(fDestination.GetWidth(), fDestination.GetHeight());
        if (!temp.HasPixels()) throw int32_t(4);
        // The blur goes from temp into the destination, so temp keeps the sharp components for the
        // copies below.
        ConvertToScaledYIQ(host, fSource, temp);
        BlurWorld(temp, fDestination, false);
        // Red holds luminance, green in-phase and blue quadrature. Each case restores the sharp
        // components from temp and leaves the chosen one blurred; chroma keeps both green and blue
        // blurred.
        switch (channel) {
        case kChannelLuminance: fDestination.CopyGreenBlueFrom(temp); break;
        case kChannelChroma: fDestination.CopyRedFrom(temp); break;
        case kChannelInPhase: fDestination.CopyRedBlueFrom(temp); break;
        default: fDestination.CopyRedGreenFrom(temp); break;
        }
        ConvertFromScaledYIQ(host, fDestination, fDestination);
        return;
    }
    const bool knownType = fParams.blurType >= kBlurBox && fParams.blurType <= kBlurGaussian;
    // A type outside the list blurs nothing: the output starts as the source
    // so that every pixel is written.
    if (!knownType) fDestination.CopyFrom(fSource);
    switch (channel) {
    case kChannelRGBA: BlurWorld(fSource, fDestination, true); break;
    case kChannelRGB: BlurWorld(fSource, fDestination, false); break;
    // The single colours are blurred together and the two unwanted ones restored afterwards. Alpha
    // comes from the source because blurAlpha is false.
    case kChannelRed:
        BlurWorld(fSource, fDestination, false);
        fDestination.CopyGreenBlueFrom(fSource);
        break;
    case kChannelGreen:
        BlurWorld(fSource, fDestination, false);
        fDestination.CopyRedBlueFrom(fSource);
        break;
    case kChannelBlue:
        BlurWorld(fSource, fDestination, false);
        fDestination.CopyRedGreenFrom(fSource);
        break;
    // Only kChannelAlpha gets here, since Render has already dealt with values outside the list,
    // the separator and the YIQ items.
    default:
        BlurWorld(fSource, fDestination, true);
        fDestination.CopyRGBFrom(fSource);
        break;
    }
}

namespace {

// The "(-" entry of "Channel" takes index 4, which is why RGBA is 5; removing it would shift every
// later item against the enum.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kBlurTypeId, "Blur Type", kBlurTypeItems, kBlurGaussian),
    kivparams::Popup(kChannelId, "Channel",
                     "Luminance|Chroma|In Phase Chrominance|Quadrature Chrominance|(-|RGBA|RGB|Red|Green|Blue|Alpha",
                     kChannelRGBA),
    kivparams::Checkbox(kLinkVerticalId, "Link Vertical", "", true, kRowCollapsed | kRowSupervised),
    kivparams::Slider(kHorizontalId, "Horizontal", {0, 1000}, {0, 300}, 0.0f, 1),
    kivparams::Slider(kVerticalId, "Vertical", {0, 1000}, {0, 300}, 0.0f, 1),
};

}  // namespace

BlurFilter::BlurFilter() : BlurEffectFilter(CatalogueRowOf(kBlurFilterId)) { DescribeClassOnce(); }

const EffectParamTable& BlurFilter::GetEffectTable() {
    static const EffectParamTable kTable = BlurParamTable(kBlurFilterId, kOwnParams, kivrows::ChooserRows::kWithApply,
                                                          true, {"Unused|Horizontal|Vertical", 3, false});
    return kTable;
}

const int32_t* BlurFilter::GetReactorTargets(int32_t& count) {
    // The positions match the popup text "Unused|Horizontal|Vertical" in GetEffectTable, and
    // ReactorDrivesVertical relies on 2 being Vertical, so the three must change together.
    static const int32_t kTargets[] = {0, kHorizontalId, kVerticalId};
    count = 3;
    return kTargets;
}

bool ReactorDrivesVertical(const EffectFrame& frame) {
    if (frame.Int(reactorids::kEnable) == 0) return false;
    for (int32_t k = 0; k < 3; ++k)
        if (frame.Int(reactorids::kTarget + k) == 2) return true;
    return false;
}

const int32_t* BlurFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kBlurTypeId, kChannelId, kLinkVerticalId, kHorizontalId, kVerticalId,
                                   kMixWithOriginalId, -1};
    return kIds;
}

const BlurEffectFilter::LinkedSlider* BlurFilter::GetLinkedSliders() {
    // The entry with id 0 ends the list; the loop in HandleUserChangedSupervisorParameter stops
    // there.
    static const LinkedSlider kSliders[] = {{kVerticalId, "Vertical"}, {0, nullptr}};
    return kSliders;
}

int32_t BlurFilter::Render(EffectFrame& frame) {
    BlurParams params;
    BlurRenderer renderer(frame.host, *this, *frame.keyFrame, frame.source, frame.output, params,
                          ReactorDrivesVertical(frame));
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(BlurFilter, kBlurFilterId);

}  // namespace KIVBlurFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace KIVBlurFilterNS {

void AddRadiusHandles(FilterShell& shell, void* overlay, uint32_t colour, float linkedAngle) {
    if (!overlay) return;
    // The caller must pass a ContainerOverlay, as the cast from void cannot check the type.
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    if (shell.GetCheckbox(kivblur::kLinkVerticalId))
        c.AddSliderHandle(kHorizontalId, colour, linkedAngle, -1, kFrameCentre);
    else
        c.AddXYSliderHandle(-1, kHorizontalId, kVerticalId, colour, -1000.0f, 0.0f, -1);
}

void BlurFilter::AddHandles(EventExtra*, void* overlay) { AddRadiusHandles(*this, overlay, 0xFFE62020u, 0.0f); }

}  // namespace KIVBlurFilterNS
KIV_END_DEPTH
