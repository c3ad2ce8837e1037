/*
 * Supplies the parameter rows shared by the wipes and the render of a wipe built on a distortion
 * renderer. A frame first has its Percent Done worked out and written to the key frame; that value
 * selects which clip is wiped, which lies under it and how far the wipe has come. The progress is
 * then split into a growth and a settle phase, from which the subclass sets up and runs its
 * renderer. The result goes over the other clip either row by row through LayOverRows or in one
 * pass at the end, so that each pixel is composited once.
 */
#include "effects/transitions/WipeFrame.h"

#include <algorithm>
#include <optional>

#include "XPlatform/Classes/PixWorld.h"
#include "effects/distort/DistortFrame.h"
#include "effects/framework/RowRunner.h"
#include "helpers/BaseWipeFilter.h"
#include "effects/transitions/DissolveMixRow.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"

KIV_BEGIN_DEPTH
namespace kivtrans {

// ---------------------------------------------------------------- rows

Decls WipeAnimationRows() {
    using namespace kivparams;
    // The transitions' animation rows with the two popups in place of one.
    Decls rows = AnimationRows(kWipeAnimationItems);
    // The second popup goes directly after the first row, so the two "Animation" rows stand
    // together; SetParamEnabled later enables the one that fits the number of inputs.
    rows.insert(rows.begin() + 1, Popup(kSecondAnimationModeId, "Animation", kTwoLayerAnimationItems, 0));
    rows.push_back(Checkbox(kWipeReverseId, "Reverse Transition", "", false));
    return rows;
}

Decls WipeBandRows() {
    using namespace kivparams;
    return {
        Slider(kTransitionMidpointId, "Transition Midpoint", {0, 100}, {0, 100}, 50, 1, kRowStatic),
        Slider(kTransitionOverlapId, "Transition Overlap", {-100, 100}, {-100, 100}, 5, 1, kRowStatic),
    };
}

Decls DropShadowRows() {
    using namespace kivparams;
    return {
        Checkbox(kDropShadowOnId, "Drop Shadow On", "", false),
        kivtrans::GroupStart(kDropShadowGroupId, "Drop Shadow"),
        Colour(kDropShadowColorId, "Color", 0xFF000000u),
        Slider(kDropShadowStrengthId, "Strength", {0, 100}, {0, 100}, 60, 1),
        kivdistort::Angle(kDropShadowDirectionId, "Direction", 135.0f),
        Slider(kDropShadowDistanceId, "Distance", {0, 4000}, {0, 1000}, 20, 1),
        Slider(kDropShadowSoftnessId, "Softness", {0, 1000}, {0, 50}, 5, 1),
        kivtrans::GroupEnd(kDropShadowGroupEndId),
    };
}

EffectParamTable WipeTable(const char* headerName, std::initializer_list<const Decls*> parts) {
    kivrows::ParamTableBuilder builder(headerName, false);
    for (const Decls* part : parts) builder.Add(part->data(), part->size());
    return builder.Build();
}

// ---------------------------------------------------------------- WipeFilter

bool WipeFilter::DescribeParams(ParamDescriptionTable& table) {
    DescribeBaseWipeParams(table);
    return TransitionFilter::DescribeParams(table);
}

bool WipeFilter::IsManual() {
    // Popup items count from 0, so "Pct. Done" is item 1 of the two-item list and item 2 of the
    // three-item list. Changing either item string means changing these numbers.
    return HasTwoInputs() ? GetPopup(kSecondAnimationModeId) == 1 : GetPopup(kAnimationModeId) == 2;
}

int32_t WipeFilter::HandleUserChangedSupervisorParameter() {
    // An error leaves before any row's enabled state has been touched.
    if (const int32_t error = PrepareParamUpdate(); error != 0) return error;
    const bool manual = IsManual();
    // EnableControls is qualified here and below because fWipe has one for the animation rows and
    // another for the shadow rows.
    fWipe.AutoAnimationHelper::EnableControls(!manual, false);
    SetParamEnabled(kPercentDoneId, "Percent Done", manual, true);
    const bool twoLayers = HasTwoInputs();
    SetParamEnabled(kSecondAnimationModeId, "Animation", twoLayers, true);
    SetParamEnabled(kAnimationModeId, "Animation", !twoLayers, true);
    fWipe.DropShadowHelper::EnableControls(GetCheckbox(kDropShadowOnId));
    return 0;
}

void WipeFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay) AddWipeHandles(*static_cast<ContainerOverlay*>(overlay));
}

float WipeFilter::ComputeWipePercentDone(bool percentIsFraction, bool popupHasManual, bool reverseResult,
                                         bool twoLayerAware, bool applyEase) {
    return ComputeShellWipePercentDone(*this, fWipe, percentIsFraction, popupHasManual, reverseResult, twoLayerAware,
                                       applyEase, fReverseEase);
}

// At a = 1 the wiped layer shows plain, at a = 0 it is gone. With two clips p = 1 therefore means
// the whole source in both directions: forward it gives a = 0 with the source under, reversed it
// gives a = 1 with the source wiped. For p = 0.25 the forward case has the incoming clip at a =
// 0.75, the reversed case the source at a = 0.25.
WipeFilter::WipeLayers WipeFilter::ChooseLayers(PixWorld& source, float p, bool reverse) {
    WipeLayers l;
    l.wiped = &source;
    l.a = reverse ? 1.0f - p : p;
    if (!HasTwoInputs()) return l;
    XGWorld* reveal = ObtainReveal(source);
    if (reverse) {
        // The reveal may be null here, and the frame then renders as a single clip over nothing.
        l.under = reveal;
        l.a = p;
    } else {
        // The wiped layer must exist, since RenderEffect dereferences it, hence the fallback when
        // there is no reveal.
        l.wiped = reveal ? reveal : &ObtainRevealOrClear(source);
        l.under = &source;
        l.a = 1.0f - p;
    }
    return l;
}

bool WipeFilter::TestAnimationMode(bool wantSecondItem, bool twoLayerAware) {
    return ShellWipeAutomaticMode(*this, wantSecondItem, twoLayerAware);
}

// ---------------------------------------------------------------- DistortionWipe

WipePhases ComputeWipePhases(float a, float growthEnd, float settleStart) {
    WipePhases p;
    p.a = a;
    p.G = growthEnd;
    p.S = settleStart;
    // With G = 0.4 and S = 0.6, a = 0.2 gives g1 = 0.5 and g2 = 0, while a = 0.8 gives g1 = 1 and
    // g2 = 0.5. The comparisons also guard the divisions: for a within 0..1, G = 0 and S = 1 are
    // never divided by.
    p.g1 = a < growthEnd ? a / growthEnd : 1.0f;
    p.g2 = a > settleStart ? std::min(1.0f, (a - settleStart) / (1.0f - settleStart)) : 0.0f;
    return p;
}

namespace {

// The composite by the picture's alpha (the frame's over at full strength,
// on vector lanes where the processor has them): where the picture is
// opaque the clip below does not show, where it is clear only the clip
// below does.
void LayRowOver(const Pixel* below, Pixel* out, int32_t width) { FadeOverRow(out, below, out, width, 256); }

}  // namespace

void LayOver(Host* host, const XGWorld& under, XGWorld& output) { RunRows(host, under, output, LayRowOver); }

void LayOverRows::FinishRow(Pixel* row, int32_t y, int32_t width) {
    // Rows and columns beyond the lower clip keep what the renderer wrote.
    if (y < fUnder.GetHeight()) LayRowOver(fUnder.GetRow(y).row, row, std::min(width, fUnder.GetWidth()));
    FetchNextRow(y, width);
}

// The renderer has written only columns first up to, but not including, last; the rest of the row
// holds stale data and must be filled here. With width 10, a lower clip 8 wide and a span of 3 to
// 9, columns 0-2 are copied from the clip, 3-7 are composited, 8 stays as rendered and 9 is
// cleared.
void LayOverRows::FinishRowSpan(Pixel* row, int32_t y, int32_t width, int32_t first, int32_t last) {
    // The columns with a pixel below; past them a clear column stays clear.
    const int32_t below = y < fUnder.GetHeight() ? std::min(width, fUnder.GetWidth()) : 0;
    const Pixel* under = below > 0 ? fUnder.GetRow(y).row : nullptr;
    const auto clearRun = [&](int32_t from, int32_t to) {
        const int32_t copied = std::clamp(below, from, std::max(from, to));
        if (copied > from) std::copy(under + from, under + copied, row + from);
        if (to > copied) std::fill(row + copied, row + to, Pixel{0, 0, 0, 0});
    };
    // After clamping, 0 <= first <= last <= width holds. An empty span thus turns the whole row
    // into clear runs.
    first = std::clamp(first, 0, width);
    last = std::clamp(last, first, width);
    clearRun(0, first);
    if (below > first) LayRowOver(under + first, row + first, std::min(last, below) - first);
    clearRun(last, width);
    FetchNextRow(y, width);
}

void LayOverRows::FetchNextRow(int32_t y, int32_t width) const {
    // A band's rows come one after the other, and the renderer spends most
    // of a row in arithmetic: the clip's next row is fetched meanwhile.
    if (y + 1 >= fUnder.GetHeight()) return;
    const char* next = reinterpret_cast<const char*>(fUnder.GetRow(y + 1).row);
    const size_t bytes = size_t(std::min(width, fUnder.GetWidth())) * sizeof(Pixel);
    for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(next + b);
}

int32_t DistortionWipe::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    BeforeProgress();
    // The returned value is not used: the call writes Percent Done into the key frame, and the
    // next line reads it from there, so the order matters.
    ComputeWipePercentDone(false, false, true, true, true);
    const float p = ReadParamFloat(kPercentDoneId) * 0.01f;
    const bool reverse = GetParamValue(kWipeReverseId) != 0;
    const RevealScope scope{*this};

    const WipeLayers layers = ChooseLayers(*source, p, reverse);
    XGWorld* distorted = layers.wiped;
    XGWorld* under = layers.under;
    const float a = layers.a;
    const bool mirror = HasTwoInputs() ? reverse : GetParamValue(kAnimationModeId) != 1;

    Host* host = GetCurrentHost();
    // Both ends of the wipe are plain copies or a clear, and they return before the target is
    // prepared, so neither a shadow nor the ease curve is drawn on them.
    if (a == 0.0f) {
        if (under)
            under->CopyTo(*output);
        else
            output->Fill(0u);
        return ShellStatus();
    }
    if (a == 1.0f) {
        distorted->CopyTo(*output);
        return ShellStatus();
    }

    float G = 0.0f, S = 0.0f;
    fWipe.GetBlendBand(mirror, G, S);
    const WipePhases phases = ComputeWipePhases(a, G, S);
    Animate(phases);

    fWipe.PrepareTarget(*output);
    XGWorld& target = *fWipe.GetTarget();
    // Without a drop shadow the renderer writes the output, and each of its
    // rows is laid over the other clip as soon as it is written (while it is
    // still in the cache) instead of in a pass of its own.
    std::optional<LayOverRows> laying;
    if (under && &target == static_cast<XGWorld*>(output)) laying.emplace(*under);
    const bool laid = RunRenderer(*distorted, target, laying ? &*laying : nullptr);
    if (ShellStatus() != 0) return ShellStatus();
    // If the rows were laid as they were written, target already contains the other clip at this
    // point.
    AfterRenderer(target, phases);
    fWipe.RenderShadow();
    // This pass runs only when the rows were not laid already; doing both would composite
    // translucent pixels twice. It follows the shadow step, so the finished output is what goes
    // over the clip.
    if (under && !laid) LayOver(host, *under, *output);
    if (TestAnimationMode(false, true)) fWipe.DrawEaseCurve(*output);
    return ShellStatus();
}

}  // namespace kivtrans
KIV_END_DEPTH
