/*
 * Runs a median over the frame and combines the result with the source. RenderEffect turns the
 * parameters into MedianSettings, lets MedianRenderer fill the output, lays the apply mode over it
 * and finally blends the source back. The pixel chooser's map can act at two points, as weights
 * inside the median and as a mask in the final blend, and "Apply Pixel Chooser" picks which. The
 * panel code enables a control when the popup or checkbox it depends on gives it an effect.
 */
#include "effects/image/Median.h"

#include "BackEnd/HostServices/Host.h"
#include "shell/AEHost.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/framework/ParamRowGroups.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace MedianFilterNS {

using namespace kivmedian;

namespace {

// With both sizes at their default of 0 and scales of 1, MedianWindow yields a 1 x 1 window, so a
// newly applied effect copies its source.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kChannelsId, "Channels", "RGBA|RGB|Red|Green|Blue|Alpha", 0),
    // A change reaches the effect, which enables or disables "Vertical".
    kivparams::Checkbox(kLockVerticalId, "Lock Vertical", "On", true, kRowCollapsed | kRowSupervised),
    kivparams::Slider(kHorizontalId, "Horizontal", {0, 100}, {0, 50}, 0.0f, 0),
    kivparams::Slider(kVerticalId, "Vertical", {0, 100}, {0, 50}, 0.0f, 0),
    kivparams::Popup(kivcolor::kApplyModeId, "Apply Mode", kivcolor::kApplyModeItems, 0,
                     kRowCollapsed | kRowSupervised),
    kivparams::Slider(kivcolor::kApplyMixId, "Apply Mix", {0, 100}, {0, 100}, 100.0f, 1),
};
// Kept apart from kOwnParams because the mix row is added between the two in GetEffectTable.
const kivparams::ParamDecl kAfterMix[] = {
    kivparams::Popup(kApplyPixelChooserId, "Apply Pixel Chooser", "Bias|Blend|Bias and Blend|Bias and Reverse Blend",
                     kApplyBlend),
};

}  // namespace

MedianFilter::MedianFilter() : KIVEffectFilter(CatalogueRowOf(kMedianFilterId), 64) { DescribeClassOnce(); }

const EffectParamTable& MedianFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivrows::ParamTableBuilder(CatalogueRowOf(kMedianFilterId).effectName)
                                               .Add(kOwnParams)
                                               .Mix("Blend with Original")
                                               .Add(kAfterMix)
                                               .Tracker()
                                               .Chooser(kivrows::ChooserRows::kPlain)
                                               .Build();
    return kTable;
}

bool MedianFilter::DescribeParams(ParamDescriptionTable& table) {
    // Values the table keeps without controls (stored projects carry them).
    DescribeIfAbsent(table, 0x7A0008, SliderDescription(-1000.0f, 1000.0f, 0.0f, 100.0f, 0.0f));
    for (uint32_t id : {0x84001Cu, 0x84001Du, 0x84001Eu}) DescribeIfAbsent(table, id, InitPopupDescription(0, kKindCheckbox, 0));
    for (uint32_t id : {0x840021u, 0x840022u}) DescribeIfAbsent(table, id, SliderDescription(-100.0f, 100.0f, 0.0f, 100.0f, 1.0f));
    DescribeIfAbsent(table, 0x610017, SliderDescription(0.0f, 1000.0f, 0.0f, 50.0f, 5.0f));
    DescribeIfAbsent(table, 0x84002E, InitPopupDescription(1, kKindCheckbox, 0));
    return true;
}

const int32_t* MedianFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kChannelsId, kLockVerticalId, kHorizontalId, kVerticalId,
                                   kivcolor::kApplyModeId, kivcolor::kApplyMixId, kMixWithOriginalId, -1};
    return kIds;
}

void MedianFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    // When locked, the vertical size is ignored, so one handle for the horizontal slider is
    // enough; otherwise a single handle moves both sizes.
    if (GetCheckbox(kLockVerticalId)) c.AddSliderHandle(kHorizontalId, 0xFFE62020u, 0.0f, -1, kFrameCentre);
    else c.AddXYSliderHandle(-1, kHorizontalId, kVerticalId, 0xFFE62020u, -1000.0f, 0.0f, -1);
}

int32_t MedianFilter::HandleUserChangedSupervisorParameter() {
    // The base class's result is not used: the controls below are refreshed whatever it returns.
    KIVEffectFilter::HandleUserChangedSupervisorParameter();
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    SetParamEnabled(kivcolor::kApplyMixId, "Apply Mix", GetPopup(kivcolor::kApplyModeId) != 0, true);
    SetParamEnabled(kVerticalId, "Vertical", !GetCheckbox(kLockVerticalId), true);
    // Without a pixel chooser mode there is nothing for this popup to apply, so it is disabled at
    // mode 0.
    SetParamEnabled(kApplyPixelChooserId, "Apply Pixel Chooser", GetPopup(kPCModeId) != 0, true);
    return 0;
}

int32_t MedianFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (RunPixelChooser(source, output)) return ShellStatus();
    Host* host = GetCurrentHost();
    const float blend = GetFloat(kMixWithOriginalId) * 0.01f;
    // A full blend would cover the median completely, so the source is copied and the costly
    // filter skipped. This also holds when the chooser has a map.
    if (blend == 1.0f) {
        kivcolor::CopyFrame(host, *source, *output);
        return ShellStatus();
    }
    // Null when the frame has no chooser map; the bias is then off and the last step is a plain
    // blend.
    ChannelProcessMap* map = GetChooserMixMap();
    KeyFrame* keyFrame = GetKeyFrame();
    EffectFrame frame{*this, *source, *output, host, keyFrame};
    const int32_t applyChooser = frame.Int(kApplyPixelChooserId);
    // The scales convert the slider sizes to pixels of this frame; without a host the default ones
    // stand in.
    const BaseGenericXYParams scales = host ? BaseGenericXYParams(*host) : BaseGenericXYParams();
    MedianSettings settings = MedianWindow(frame.Float(kHorizontalId), frame.Float(kVerticalId),
                                           frame.Checkbox(kLockVerticalId), scales.fScaleX, scales.fScaleY,
                                           output->GetWidth(), output->GetHeight());
    settings.channels = frame.Int(kChannelsId);
    // Items 0, 2 and 3 weight the median by the map; item 1, "Blend", leaves it unweighted.
    settings.bias = map && applyChooser != kApplyBlend;
    MedianRenderer renderer(host, *source, *output, settings, map);
    renderer.Render();
    // Has to follow the renderer and precede the blend, since it combines the finished median with
    // the source.
    kivcolor::ApplyModeOver(*source, *output, frame.Int(kivcolor::kApplyModeId), frame.Float(kivcolor::kApplyMixId));
    if (!HostWantsStop()) {
        // Items 1, 2 and 3 blend through the map. Item 0 has already used it as a bias and goes on
        // to the plain blend, as does a frame without a map.
        if (map && applyChooser != kApplyBias) {
            // Invert changes the map itself, so it must wait until the renderer has used the same
            // map as weights.
            if (applyChooser == kApplyBiasAndReverseBlend) map->Invert();
            map->ApplyMix(*source, *output, int32_t(blend * 256.0f));
        } else if (blend != 0.0f) {
            BlendIntoPremultiplied(*source, *output, blend * 256.0f);
        }
    }
    return ShellStatus();
}

KIV_REGISTER_EFFECT(MedianFilter, kMedianFilterId);

}  // namespace MedianFilterNS
KIV_END_DEPTH
