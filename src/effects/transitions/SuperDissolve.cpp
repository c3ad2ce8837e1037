/*
 * Renders two transitions from a source clip and a reveal clip. Both turn the percent done into a
 * fraction p, obtain the reveal within a scope, scale p to integer amounts out of 256 and let a
 * mixer write the output. The first steers a two-mode compositor with one signed amount. The
 * second evaluates one ease curve per colour channel, and the same curve function feeds both the
 * mix and the optional preview, so the drawn curves agree with the picture. The parameter tables
 * are built on first use and kept.
 */
#include "effects/transitions/SuperDissolve.h"

#include <algorithm>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Blend/TransferModes.h"
#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "imaging/world/ChannelMixer.h"
#include "shell/FilterShell.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH

namespace SuperDissolveFilterNS {

namespace {

const EffectParamTable& Table() {
    using namespace kivparams;
    using namespace kivtrans;
    static const EffectParamTable kTable = [] {
        const ParamDecl own[] = {
            Popup(kApplyModeId, "Apply Mode", kApplyModeItems, 26),
            Slider(kApplyMixId, "Apply Mix", {0, 100}, {0, 100}, 100, 1),
            Popup(kMixFromId, "Mix From", kApplyModeItems, 16),
            Slider(kInputBlackId, "Input Black", {0, 100}, {0, 100}, 10, 1),
            Slider(kInputWhiteId, "Input White", {0, 100}, {0, 100}, 90, 1),
            Slider(kGammaId, "Gamma", {1, 500}, {1, 500}, 110, 1),
            Slider(kOutputBlackId, "Output Black", {0, 100}, {0, 100}, 0, 1),
            Slider(kOutputWhiteId, "Output White", {0, 100}, {0, 100}, 100, 1),
        };
        const Decls animation = AnimationRows();
        const ParamDecl reveal = RevealRow();
        return kivrows::ParamTableBuilder(CatalogueRowOf(kSuperDissolveFilterId).effectName, false)
            .Add(animation.data(), animation.size())
            .Add(&reveal, 1)
            .Add(own)
            .Build();
    }();
    return kTable;
}

}  // namespace

SuperDissolveFilter::SuperDissolveFilter() : TransitionFilter(CatalogueRowOf(kSuperDissolveFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& SuperDissolveFilter::GetEffectTable() { return Table(); }

bool SuperDissolveFilter::DescribeParams(ParamDescriptionTable& table) {
    // The switch has no row in Table(), yet RenderEffect reads it, so it has to be described here,
    // ahead of the base class's parameters.
    DescribeIfAbsent(table, uint32_t(kLevelsOnId), InitPopupDescription(1, kKindCheckbox, 1));
    return TransitionFilter::DescribeParams(table);
}

int32_t SuperDissolveFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    const float p = ComputePercentDone() * 0.01f;
    // Declared before the compositor and therefore destroyed after it, so the scope spans the
    // whole use of the reveal, early returns included.
    const RevealScope scope{*this};
    XGWorld& reveal = ObtainRevealOrClear(*source);

    ApplyModeOptions options;
    // Fills in the level fields first; the assignments below then replace the ones this effect
    // controls.
    InitApplyModeLevels(options.levels);
    options.amount = 256.0f;
    options.fade = 0.0f;
    options.channel = 1;
    ApplyModeLevels& l = options.levels;
    l.mode = MapApplyMode(int32_t(GetParamValue(kApplyModeId)));
    l.mode2 = MapApplyMode(int32_t(GetParamValue(kMixFromId)));
    // Percent becomes a weight out of 256: 50 gives 128 and 100 gives 256.
    l.modeWeight = int32_t(GetFloat(kApplyMixId) * 2.56f);
    // A signed amount whose sign tells the two halves of the transition apart: p = 0 gives -256,
    // 0.25 gives -128, 0.5 gives 0 and 1 gives 256.
    l.finalAmount = int32_t((p * 2.0f - 1.0f) * 256.0f);
    l.levelsOn = GetParamValue(kLevelsOnId) != 0 ? 1 : 0;
    // Levels run to 255, not 256 like the weights, and stay fractional: the default input black of
    // 10 becomes 25.5 and the default white of 90 becomes 229.5.
    l.inBlack = GetFloat(kInputBlackId) * 2.55f;
    l.inWhite = GetFloat(kInputWhiteId) * 2.55f;
    l.outBlack = GetFloat(kOutputBlackId) * 2.55f;
    l.outWhite = GetFloat(kOutputWhiteId) * 2.55f;
    // The slider holds hundredths, so 110 means a gamma of 1.1; its lower limit of 1 keeps the
    // gamma above zero.
    l.gamma = GetFloat(kGammaId) * 0.01f;
    l.overVariant = 1;
    ApplyModeCompositor compositor(*source, reveal, *output, options);
    compositor.Render(nullptr);
    // A render that ended with an error returns here, before the curve is drawn over an incomplete
    // picture.
    if (ShellStatus() != 0) return ShellStatus();
    // Drawn whatever "Animation" holds.
    fWipe.DrawEaseCurve(*output);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(SuperDissolveFilter, kSuperDissolveFilterId);

}  // namespace SuperDissolveFilterNS

namespace RGBDissolveFilterNS {

namespace {

const EffectParamTable& Table() {
    using namespace kivparams;
    using namespace kivtrans;
    static const EffectParamTable kTable = [] {
        const char* const channel[3] = {"Red", "Green", "Blue"};
        // Each channel owns four consecutive ids, in the order hold in, hold out, ease in, ease
        // out. The loop below reaches them as first id + 0 to + 3, and ChannelEase passes on just
        // the first, so the ids must stay adjacent.
        const int32_t firstId[3] = {kRedHoldInId, kGreenHoldInId, kBlueHoldInId};
        const int32_t groupId[3] = {0x7100D5, 0x7100D7, 0x7100D9};
        // Default holds in, out: red 0 / 65, green 35 / 35, blue 65 / 0.
        const float holds[3][2] = {{0, 65}, {35, 35}, {65, 0}};
        static const char* const kNames[3][4] = {{"Red Hold In", "Red Hold Out", "Red Ease In", "Red Ease Out"},
                                                 {"Green Hold In", "Green Hold Out", "Green Ease In", "Green Ease Out"},
                                                 {"Blue Hold In", "Blue Hold Out", "Blue Ease In", "Blue Ease Out"}};
        Decls rows = {
            Popup(kAnimationModeId, "Animation", kAnimationItems, 0),
            Slider(kPercentDoneId, "Percent Done", {0, 100}, {0, 100}, 50, 2, kRowHostFlag800),
            RevealRow(),
            Checkbox(kViewEaseCurvesId, "View Ease Curves", "", false),
            Checkbox(kReverseEaseCurvesId, "Reverse Ease Curves", "", false),
        };
        for (int32_t c = 0; c < 3; ++c) {
            rows.push_back(kivtrans::GroupStart(groupId[c], channel[c]));
            rows.push_back(Slider(firstId[c], kNames[c][0], {0, 100}, {0, 100}, holds[c][0], 2, kRowStatic));
            rows.push_back(Slider(firstId[c] + 1, kNames[c][1], {0, 100}, {0, 100}, holds[c][1], 2, kRowStatic));
            rows.push_back(Slider(firstId[c] + 2, kNames[c][2], {-100, 100}, {-100, 100}, 0, 2, kRowStatic));
            rows.push_back(Slider(firstId[c] + 3, kNames[c][3], {-100, 100}, {-100, 100}, 0, 2, kRowStatic));
            // A group's end id is its start id plus one, which is why the start ids are two apart.
            rows.push_back(kivtrans::GroupEnd(groupId[c] + 1));
        }
        return kivrows::ParamTableBuilder(CatalogueRowOf(kRGBDissolveFilterId).effectName, false)
            .Add(rows.data(), rows.size())
            .Build();
    }();
    return kTable;
}

// Carries the state ChannelEase needs through an untyped pointer. The helper is borrowed, so the
// context must not outlive the filter that owns it.
struct CurveContext {
    WipeHelper* helper;
    bool reverse;
};

// Has the signature DrawChannelCurves expects, so one function serves both mix and preview. The
// channel must be 0, 1 or 2, as it indexes the id table unchecked, and context must point to a
// CurveContext.
float ChannelEase(int32_t channel, float x, void* context) {
    static constexpr int32_t kFirst[3] = {kRedHoldInId, kGreenHoldInId, kBlueHoldInId};
    const auto* c = static_cast<CurveContext*>(context);
    return c->helper->EvaluateCurveOf(x, kFirst[channel], c->reverse, true);
}

}  // namespace

RGBDissolveFilter::RGBDissolveFilter() : TransitionFilter(CatalogueRowOf(kRGBDissolveFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& RGBDissolveFilter::GetEffectTable() { return Table(); }

void DrawChannelCurves(XGWorld& output, float (*ease)(int32_t, float, void*), void* context) {
    if (!output.HasPixels()) return;
    // Darkening and label come before the curves, so curve points overwrite the label where they
    // cross it.
    BlendWithColor(output, 0xFF000000u, 0.7f);
    if (FrameLabelDrawer draw = GetFrameLabelDrawer()) draw(output, "Preview Ease Curves", 16, 192, 5);
    const int32_t width = output.GetWidth(), height = output.GetHeight();
    for (int32_t i = 0; i < width; ++i) {
        // Dividing by the width means x starts at 0 and stops just short of 1: with 100 columns
        // the last one shows 0.99.
        const float x = float(i) / float(width);
        for (int32_t c = 0; c < 3; ++c) {
            const float y = ease(c, x, context);
            // Rounds to the nearest row and flips it, since row 0 is the top. With a height of
            // 101, y = 0.25 gives 25 and so row 75. The clamp keeps a curve that leaves 0..1 on
            // the border row instead of outside the image.
            const int32_t row = height - 1 - std::clamp(int32_t(float(height - 1) * y + 0.5f), 0, height - 1);
            Pixel& p = output.GetRow(row).row[i];
            const Channel full = Channel(kWhite);
            // The new point replaces the pixel rather than blending with it. Where all three
            // curves meet, red is written first, green finds red full and makes yellow, and blue
            // finds both and makes white.
            Pixel q{0, 0, 0, full};
            // A point keeps the full channels that earlier curves left.
            if (c >= 1 && p.r == full) q.r = full;
            if (c >= 2 && p.g == full) q.g = full;
            if (c == 0) q.r = full;
            if (c == 1) q.g = full;
            if (c == 2) q.b = full;
            p = q;
        }
    }
}

int32_t RGBDissolveFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    const float p = ComputePercentDone() * 0.01f;
    CurveContext curves{&fWipe, GetParamValue(kReverseEaseCurvesId) != 0};
    const RevealScope scope{*this};
    XGWorld& reveal = ObtainRevealOrClear(*source);
    ApplyModeLevels levels;
    InitApplyModeLevels(levels);
    levels.amountR = int32_t(ChannelEase(0, p, &curves) * 256.0f);
    levels.amountG = int32_t(ChannelEase(1, p, &curves) * 256.0f);
    levels.amountB = int32_t(ChannelEase(2, p, &curves) * 256.0f);
    // Alpha has no curve of its own and follows p directly: at 30 percent it is 76, the fraction
    // being cut off.
    levels.amountA = int32_t(p * 256.0f);
    RGBMix mix(*source, *source, reveal, *output, levels);
    mix.Run(nullptr);
    // The preview is drawn last, over the finished mix, and is skipped once the host asks to stop.
    if (GetParamValue(kViewEaseCurvesId) != 0 && !HostWantsStop()) DrawChannelCurves(*output, ChannelEase, &curves);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(RGBDissolveFilter, kRGBDissolveFilterId);

}  // namespace RGBDissolveFilterNS
KIV_END_DEPTH
