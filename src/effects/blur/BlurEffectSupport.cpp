/*
 * Carries what the blur effects share: their parameter tables, the scaling of amounts, the choice
 * of blur by type, and the frame around each effect's own Render. RenderEffect leads a frame
 * through the PixelChooser, the audio reactor, optional masking of the input, Render, the mix with
 * the original and the reactor graph, in that order. BlurByType builds the Fast and Gaussian types
 * from two blurs in a row, as one combined run where possible and otherwise as two passes with a
 * check for a host stop between them.
 */
#include "effects/blur/BlurEffectSupport.h"

#include <cmath>
#include <optional>

#include "BackEnd/Blur/BlurRadius.h"
#include "BackEnd/Blur/PixWorldBlur.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Blend/BlendOps.h"
#include "imaging/world/Composite.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "params/FrameworkIds.h"
#include "BackEnd/HostServices/Host.h"
#include "shell/AEHost.h"
#include "shell/FilterShell.h"
#include "shell/registry/EffectCatalogue.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "helpers/SupportsAudioReactor.h"

KIV_BEGIN_DEPTH
namespace kivblur {

EffectParamTable BlurParamTable(int32_t filterId, const kivparams::ParamDecl* own, size_t count,
                                kivrows::ChooserRows chooser, bool mix, BlurReactorRows reactor) {
    kivrows::ParamTableBuilder builder(CatalogueRowOf(filterId).effectName);
    builder.Add(own, count);
    if (mix) builder.Mix();
    builder.Tracker().Chooser(chooser);
    // A null items pointer means an effect without reactor rows.
    if (reactor.items) builder.Reactor(reactor.items, reactor.count, reactor.oneTarget);
    return builder.Build();
}

void DescribeLineBlurSwitches(ParamDescriptionTable& table, bool withStrength) {
    const auto describe = [&](int32_t id, const ParamDescription& d) {
        // A description already in the table wins, so an effect that wants its own range for one
        // of these rows must enter it before this call.
        if (!table.HasDescription(uint32_t(id))) table.GetDescription(uint32_t(id)) = d;
    };
    describe(kSamplingId, InitPopupDescription(1, kKindPopup, 0));
    if (!withStrength) return;
    describe(kStrengthId, InitSliderDescription(1.0f, 200.0f, 1.0f, 0, 0));
    describe(kStrengthX4Id, InitPopupDescription(0, kKindCheckbox, 0));
}

LineBlurSwitches ReadLineBlurSwitches(FilterShell& shell) {
    LineBlurSwitches s;
    s.sampling = int32_t(shell.GetParamValue(kSamplingId));
    s.strength = ParamBitsFloat(shell.GetParamValue(kStrengthId));
    s.strengthX4 = shell.GetParamValue(kStrengthX4Id) != 0;
    return s;
}

// Without a host there is nobody to stop the blur, so the answer is false.
bool HostStops(Host* host) { return host && host->ReportProgress(0, 0, false); }

RenderAmounts ScaleAmounts(Host* host, FilterShell& shell, float horizontal, float vertical, bool linked) {
    // The link is applied before scaling, so the vertical factors still act on a copied amount. A
    // linked 40 with field rendering and downsample factors of 0.5 becomes 20 horizontally and 40
    // x 0.5 x 0.5 = 10 vertically.
    RenderAmounts a{horizontal, linked ? horizontal : vertical};
    // A field has half the frame's lines, so the same blur covers half as many rows.
    if (IsFieldRendering(&shell)) a.vertical *= 0.5f;
    if (host) {
        const BaseGenericXYParams scales(*host);
        a.horizontal *= scales.fDownsampleX;
        a.vertical *= scales.fDownsampleY;
    }
    return a;
}

namespace {

// BlurWorldByType, with every row of the destination finished once final
// where finish.fn is set (blurAlpha true then).
void BlurByType(int32_t type, Host* host, ProgressCounter* progress, XGWorld& source, XGWorld& destination,
                float h, float v, bool blurAlpha, const RowSpanFunction& finish) {
    switch (type) {
    case kBlurBox: {
        // The box blur takes blurAlpha itself and returns at once, while the two-blur types blur
        // alpha regardless and rely on the copy at the end of the function.
        PixWorldBoxBlur blur(progress, &destination, &source, host, kBlurAlphaAutoInPasses, true);
        if (finish.fn) blur.BlurThenFinishRows(kBoxAmountFactor * h, kBoxAmountFactor * v, finish);
        else blur.Blur(kBoxAmountFactor * h, kBoxAmountFactor * v, blurAlpha, false);
        return;
    }
    case kBlurFast: {
        const float bh = kFastAmountFactor * h, bv = kFastAmountFactor * v;
        // The triangle blur that follows uses twice the amounts of the box blur.
        const float th = 2.0f * bh, tv = 2.0f * bv;
        // Declared outside the block because the first blur object is destroyed before the second
        // is made, and its finding about opacity has to survive.
        bool opaque;
        {
            PixWorldBoxBlur box(progress, &destination, &source, host, kBlurAlphaAutoInPasses, true);
            // Both blurs in one run on the pool where they can.
            if (finish.fn ? box.BlurThenTriangleThenFinishRows(bh, bv, th, tv, finish) : box.BlurThenTriangle(bh, bv, th, tv))
                break;
            box.Blur(bh, bv, true, false);
            opaque = box.LeftOpaque();
        }
        // A stop here leaves the destination holding the first blur only, with neither the alpha
        // copy nor the finishing of rows done.
        if (HostStops(host)) return;
        // The second blur works in place on the destination. Only this pass is given finish,
        // because rows left by the first are not final yet.
        PixWorldTriangleBlur tent(progress, &destination, &destination, host,
                                  opaque ? kBlurAlphaOpaque : kBlurAlphaAuto, true);
        if (finish.fn) tent.BlurThenFinishRows(th, tv, finish);
        else tent.Blur(th, tv, true, false);
        break;
    }
    case kBlurGaussian: {
        // Gaussian is approximated by two triangle blurs of equal radius, each taking the radius
        // for the amount times the pass factor.
        const float gh = GaussianBlurRadius(h) * kGaussianPassFactor;
        const float gv = GaussianBlurRadius(v) * kGaussianPassFactor;
        bool opaque;
        {
            PixWorldTriangleBlur first(progress, &destination, &source, host, kBlurAlphaAutoInPasses, true);
            // Both blurs in one run on the pool where they can.
            if (finish.fn ? first.BlurTwiceThenFinishRows(gh, gv, finish) : first.BlurTwice(gh, gv)) break;
            first.Blur(gh, gv, true, false);
            opaque = first.LeftOpaque();
        }
        if (HostStops(host)) return;
        PixWorldTriangleBlur second(progress, &destination, &destination, host,
                                    opaque ? kBlurAlphaOpaque : kBlurAlphaAuto, true);
        if (finish.fn) second.BlurThenFinishRows(gh, gv, finish);
        else second.Blur(gh, gv, true, false);
        break;
    }
    default:
        // An unknown type writes nothing at all, alpha included, so the caller must have filled
        // the destination, as BlurRenderer::Render does.
        return;
    }
    // Restores the source's alpha after both blurs. This would alter rows already handed to
    // finish, which is why such runs pass blurAlpha as true.
    if (!blurAlpha) destination.CopyAlphaFrom(source);
}

}  // namespace

void BlurWorldByType(int32_t type, Host* host, ProgressCounter* progress, XGWorld& source, XGWorld& destination,
                     float h, float v, bool blurAlpha) {
    BlurByType(type, host, progress, source, destination, h, v, blurAlpha, RowSpanFunction{});
}

bool BlurWorldByTypeThenFinishRows(int32_t type, Host* host, ProgressCounter* progress, XGWorld& source,
                                   XGWorld& destination, float h, float v, const RowSpanFunction& finish) {
    if (type < kBlurBox || type > kBlurGaussian || !finish.fn) return false;
    BlurByType(type, host, progress, source, destination, h, v, true, finish);
    // True says that the type was handled, not that every row was finished: a host stop between
    // two passes also ends here.
    return true;
}

bool BlurEffectFilter::DescribeParams(ParamDescriptionTable& table) {
    kivcolor::DescribeHandleSwitch(table);
    return true;
}

int32_t BlurEffectFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVEffectFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    const LinkedSlider* sliders = GetLinkedSliders();
    const int32_t falloff = GetSmearFalloffId();
    if (!sliders && falloff == 0) return 0;
    // The parameter suite is prepared only when it is not there yet. If that fails, the rows stay
    // as they are and the change still counts as handled.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    const bool linked = GetCheckbox(kLinkVerticalId);
    for (const LinkedSlider* s = sliders; s && s->id != 0; ++s) {
        if (linked) DisableParam(s->id, false);
        else SetParamEnabled(s->id, s->name, true, false);
    }
    if (falloff != 0) {
        // Enabled under its own name (Spin Blur's row is "Spin Falloff").
        if (GetPopup(kKindId) == 1) SetParamEnabled(falloff, "Falloff", true, false);
        else DisableParam(falloff, false);
    }
    return 0;
}

// Chooser options: a custom shape centred on the effect's centre.
CentredBlurFilter::CentredBlurFilter(const CatalogueRow& row) : BlurEffectFilter(row, 0x500) {}

int32_t CentredBlurFilter::GetPopupText(std::string& text) {
    text = "None|PixelChooser|Center";
    return 3;
}

int32_t CentredBlurFilter::GetTrackerParamId(int32_t track) {
    // Checked before the track number is added to kTrkApplyId, so an index out of range cannot
    // read some other row.
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    // The case numbers follow the item order of GetPopupText, with 0 for "None", so both must
    // change together.
    switch (GetPopup(kTrkApplyId + track)) {
    case 1: return kPCPoint1Id;
    case 2: return kCenterId;
    default: return 0;
    }
}

bool CentredBlurFilter::DescribeParams(ParamDescriptionTable& table) {
    BlurEffectFilter::DescribeParams(table);
    DescribeLineBlurSwitches(table, true);
    return true;
}

// The amount is in 256ths: RenderEffect turns a mix of 25 percent into 64.
void BlurEffectFilter::MixUnmapped(const XGWorld& source, XGWorld& output, float amount) {
    BlendIntoPremultiplied(source, output, amount);
}

uint32_t BlurEffectFilter::GetOutFlags() {
    return GetAudioReactor() ? SupportsAudioReactor::FilterOutFlags(0x100004u, IsPremiereHost()) : 0u;
}

int32_t BlurEffectFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    // When the PixelChooser has produced the frame itself, the effect is not rendered; only the
    // reactor graph is added.
    if (RunPixelChooser(source, output)) {
        DrawReactorGraph(*output);
        return ShellStatus();
    }
    if (HostWantsStop()) return kShellErrCancelled;
    // An external file that cannot be used leaves its message as the frame.
    if (ApplyReactor(output)) return 0;
    ChannelProcessMap* map = GetChooserMixMap();
    // "Apply PixelChooser": 0 after the effect, 1 before, 2 both.
    const int32_t apply = (map && HasParam(int32_t(kPCApplyId))) ? GetPopup(int32_t(kPCApplyId)) : 0;
    std::optional<PixWorld> masked;
    PixWorld* from = source;
    // For "before" and "both" the effect works on a masked copy. The source itself stays whole,
    // because the mix and the compositing below still need it.
    if (map && (apply == 1 || apply == 2)) {
        masked.emplace(source->GetWidth(), source->GetHeight());
        if (!masked->HasPixels()) return kShellErrOutOfMemory;
        CopyThroughProcessMap(map, *source, *masked);
        // Points into the optional, so masked must not be reset or emplaced again before Render is
        // done.
        from = &*masked;
    }
    EffectFrame frame{*this, *from, *output, GetCurrentHost(), GetKeyFrame()};
    if (LeavesAlpha(frame)) MarkAlphaUnchanged();
    const int32_t status = Render(frame);
    if (status != 0) return status;
    if (HostWantsStop()) return ShellStatus();
    const int32_t mixId = GetEffectTable().mixId;
    const float m = mixId != 0 ? GetFloat(mixId) * 0.01f : 0.0f;
    // With "before" the map has already shaped the input, so the mix ignores it. Otherwise
    // ApplyMix runs even at a mix of 0, since the map still decides where the effect shows.
    if (map && apply != 1) map->ApplyMix(*source, *output, int32_t(m * 256.0f));
    else if (m != 0.0f && !std::isnan(m)) MixUnmapped(*source, *output, m * 256.0f);
    if (masked) {
        // The masked input is no longer needed, so its memory is reused for a copy of the result
        // while the output receives the composite with the source.
        masked->CopyFrom(*output);
        CompositeOver(*source, *output, *masked, GetCurrentHost());
    }
    // Drawn last so that neither the mix nor the compositing can blend the graph away.
    DrawReactorGraph(*output);
    return ShellStatus();
}

}  // namespace kivblur
KIV_END_DEPTH
