/*
 * Draws a transition frame in which one layer appears through rain drops, above the other layer if
 * there is one. RenderEffect turns the progress into a drop count and stores it in the key frame,
 * from which the rain code then reads its values. RainRenderer draws into fWipe's target,
 * MergeFadeAlpha raises the alpha towards the end, and shadow, under layer and ease curve follow
 * in that order. The remaining methods set up the rows, handles and popup entries behind those
 * values.
 */
#include "effects/transitions/RainWipe.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/distort/DistortFrame.h"
#include "effects/framework/RowRunner.h"
#include "effects/particle/RainRenderer.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "shell/AEHost.h"

KIV_BEGIN_DEPTH
namespace RainWipeFilterNS {

namespace {

using namespace RainFilterNS;

const EffectParamTable& Table() {
    using namespace kivparams;
    using namespace kivtrans;
    // Built on the first call and shared by every later one, so the returned reference stays
    // valid.
    static const EffectParamTable kTable = [] {
        const Decls animation = WipeAnimationRows(), shadow = DropShadowRows();
        const Decls own = {
            Slider(kAmountId, "Rain Amount", {1, 10000}, {10, 500}, 100, 1, kRowStatic),
            Slider(kSpeedId, "Rain Speed", {0.025f, 10}, {0.025f, 2}, 1, 3),
            Slider(kAngleId, "Rain Angle", {-60, 60}, {-60, 60}, 10, 1),
            Slider(kSpreadId, "Angular Spread", {0, 100}, {0, 100}, 10, 1),
            Slider(kSizeId, "Drop Size", {0.01f, 30}, {0.01f, 10}, 2, 2),
            Slider(kPerspectiveId, "Perspective", {0, 500}, {0, 200}, 10, 1),
            // "Use Host Settings" joins on After Effects hosts (BuildControls).
            Popup(kMotionBlurId, "Motion Blur", "On|Off", kBlurOff),
            Slider(kShutterAngleId, "Shutter Angle", {0, 360}, {0, 360}, 180, 1),
            Slider(kSeedId, "Random Seed", {0, 32000}, {0, 32000}, 0, 0),
            Slider(kOnsetRateId, "Onset Rate", {1, 200}, {10, 100}, 30, 2, kRowStatic),
            Slider(kFadeId, "Fade %", {0, 100}, {0, 100}, 90, 1, kRowStatic),
        };
        return WipeTable(CatalogueRowOf(kRainWipeFilterId).effectName, {&animation, &own, &shadow});
    }();
    return kTable;
}

}  // namespace

float OnsetFactor(float a, float onsetPercent) {
    const float onset = float(double(onsetPercent) * 0.01);
    // At a = 0.5 an onset of 100 percent gives 0.5, 50 percent gives 0.5^2 = 0.25 and 200 percent
    // gives about 0.71, so a low rate holds the drops back until late.
    return std::pow(a, 1.0f / onset);
}

// Touches alpha alone and never lowers it. In 8 bits, m = 50 gives f = 128; a picture alpha of 255
// then weighs 128 * 255 / 256 = 127, and a target alpha of 100 becomes 255 - 128 * 155 / 255 =
// 178.
void MergeFadeAlpha(Host* host, const XGWorld& picture, XGWorld& target, float m) {
    const int32_t f = int32_t(std::lround(m * 2.56f));
    RunRows(host, picture, target, [f](const Pixel* d, Pixel* t, int32_t width) {
        constexpr int32_t W = int32_t(kWhite);
        for (int32_t x = 0; x < width; ++x) {
            // Above 255 the picture's alpha is taken whole, so an m beyond 100 cannot push da past
            // it.
            const int32_t da = f > 255 ? int32_t(d[x].a) : f * int32_t(d[x].a) / 256;
            t[x].a = Channel(W - (W - da) * (W - int32_t(t[x].a)) / W);
        }
    });
}

RainWipeFilter::RainWipeFilter() : WipeFilter(CatalogueRowOf(kRainWipeFilterId)) { DescribeClassOnce(); }

const EffectParamTable& RainWipeFilter::GetEffectTable() { return Table(); }

bool RainWipeFilter::DescribeParams(ParamDescriptionTable& table) {
    const auto d = [&table](uint32_t id, const ParamDescription& p) { DescribeIfAbsent(table, id, p); };
    d(kSourceDepthId, SliderDescription(0, 1, 0, 1, 1, kivdistort::kKindSliderVariant));
    d(kOpacityId, SliderDescription(0, 1, 0, 1, 1, kivdistort::kKindSliderVariant));
    d(kColorId, ColourDescription(0xFFC8DCFFu));
    d(0x7100A8, SliderDescription(0, 100, 0, 100, 50));
    d(0x7100A9, SliderDescription(0, 100, 0, 100, 50));
    for (uint32_t id : {0x84001Cu, 0x84001Du, 0x84001Eu}) d(id, InitPopupDescription(0, kKindCheckbox, 1));
    d(kivdistort::kHiddenShellCheckboxId, InitPopupDescription(1, kKindCheckbox, 1));
    return WipeFilter::DescribeParams(table);
}

const int32_t* RainWipeFilter::GetCompactViewParamIds() {
    // The caller gets a bare pointer without a length, so -1 has to stay the last entry, and the
    // array is static to outlive the call.
    static const int32_t kIds[] = {0x7B0017, 0x7B0018, 0x7B0021, 0x7B0022, 0x7B0019, 0x7B001F, 0x7B001E, 0x7A0070,
                                   0x84001B, 0x710038, 0x7100BE, 0x710039, 0x7100AA, 0x7100B0, 0x7100AB, 0x7100AC,
                                   0x7100AD, 0x7100AE, 0x7100AF, 0x7100B1, 0x8E00AD, 0x8E00AE, 0x8E008F, 0x8E0090,
                                   0x8E0091, 0x8E0092, 0x8E0093, 0x8E00AF, 0x7100B7, 0x7100B8, -1};
    return kIds;
}

void RainWipeFilter::BuildControls() {
    WipeFilter::BuildControls();
    // Runs after the base has built the controls, since it changes the items of an existing popup.
    // The extra entry comes last, which leaves the positions of "On" and "Off" as they were.
    if (::IsAfterEffectsHost()) SetPopupItems(kMotionBlurId, "On|Off|Use Host Settings");
}

void RainWipeFilter::AddWipeHandles(ContainerOverlay& c) {
    // The progress gets a handle in manual mode only.
    if (IsManual()) c.AddSliderHandle(kPercentDoneId, kivtrans::kHandleRed, 0.0f, -1, kFrameCentre);
    c.AddSliderHandle(kSpeedId, kivtrans::kHandleGreen, 30.0f, -1, kFrameCentre);
    c.AddSliderHandle(kAngleId, kivtrans::kHandleBlue, -30.0f, -1, kFrameCentre);
}

int32_t RainWipeFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    Host* host = GetCurrentHost();
    // Comes before the read below, which takes the frame's progress from kPercentDoneId. The value
    // is in percent here, hence the factor 0.01.
    ComputeWipePercentDone(false, false, true, true, true);
    const float p = ReadParamFloat(kPercentDoneId) * 0.01f;
    const bool reverse = GetParamValue(kWipeReverseId) != 0;
    const RevealScope scope{*this};

    // The raining layer D, the layer underneath U and the progress a.
    const WipeLayers layers = ChooseLayers(*source, p, reverse);
    XGWorld* raining = layers.wiped;
    XGWorld* under = layers.under;
    const float a = layers.a;
    // No drop has fallen yet: the under layer shows alone, or an empty frame where there is none.
    // Both this exit and the next skip the shadow and the ease curve.
    if (a == 0.0f) {
        if (under) under->CopyTo(*output);
        else output->Fill(0u);
        return ShellStatus();
    }
    // The finished picture needs no rain, and past this exit a is no longer 1, which the fade's
    // division below relies on.
    if (a == 1.0f) {
        raining->CopyTo(*output);
        return ShellStatus();
    }

    // The drop count of this frame.  A keyframed "Drop Size" below its range
    // would divide by zero.
    const float dropSize = std::max(ReadParamFloat(kSizeId), 0.01f);
    // Smaller drops need more of them to cover the frame: amount 100 at size 2 makes 5000, and an
    // onset factor of 0.25 leaves 1250. The result replaces the amount in the key frame, so it
    // must be stored before ReadRainValues runs.
    SetParamFloat(kAmountId, ReadParamFloat(kAmountId) * 100.0f / dropSize * OnsetFactor(a, ReadParamFloat(kOnsetRateId)));

    KeyFrame* keyFrame = GetKeyFrame();
    RainParams rain;
    rain.xRatio = GetDownsampleX();
    ReadRainValues(*keyFrame, rain);
    // Without usable motion the source is passed through unchanged and the frame counts as
    // rendered, with 0 as the answer.
    if (!ComputeRainMotion(*this, *keyFrame, rain, &fSpeedSum)) {
        source->CopyTo(*output);
        return 0;
    }
    rain.dropsOnly = true;
    fWipe.PrepareTarget(*output);
    XGWorld& target = *fWipe.GetTarget();
    RainRenderer(host, *raining, target, rain).Render();
    if (ShellStatus() != 0) return ShellStatus();

    const float fade = float(double(ReadParamFloat(kFadeId)) * 0.01);
    // With a fade of 90 percent and a = 0.95 the merge runs at about 50 percent, reaching 100 as a
    // nears 1. At a fade of 100 percent a never exceeds it, so the zero divisor is not reached.
    if (a > fade) MergeFadeAlpha(host, *raining, target, (a - fade) * 100.0f / (1.0f - fade));
    // Follows the fade, so that the shadow is made from the final alpha.
    fWipe.RenderShadow();
    if (under) kivtrans::LayOver(host, *under, *output);
    // Drawn last, so that neither the shadow nor the under layer is laid in after it.
    if (TestAnimationMode(false, true)) fWipe.DrawEaseCurve(*output);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(RainWipeFilter, kRainWipeFilterId);

}  // namespace RainWipeFilterNS
KIV_END_DEPTH
