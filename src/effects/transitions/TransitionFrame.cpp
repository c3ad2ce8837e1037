#include "effects/transitions/TransitionFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Blend/TransferModes.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "XPlatform/Classes/KeptWorld.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/color/ThresholdPass.h"
#include "effects/distort/DistortFrame.h"
#include "effects/transitions/DissolveMixRow.h"
#include "effects/framework/RowRunner.h"
#include "imaging/world/Composite.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "shell/AEHost.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace kivtrans {

// ---------------------------------------------------------------- row groups

namespace {

// A blend mode laid on at full amount, no fade, every channel, with the
// mode's own weight.
ApplyModeOptions FullModeOptions(int32_t mode, int32_t weight) {
    ApplyModeOptions options;
    InitApplyModeLevels(options.levels);
    options.amount = 256.0f;
    options.fade = 0.0f;
    options.channel = 1;
    options.levels.mode = mode;
    options.levels.modeWeight = weight;
    return options;
}

kivparams::ParamDecl Described(int32_t id, const char* name, uint32_t flags, int32_t count,
                               const ParamDescription& description) {
    kivparams::ParamDecl decl;
    decl.row.id = id;
    decl.row.name = name;
    decl.row.flags = flags;
    decl.row.count = count;
    decl.description = description;
    return decl;
}

}  // namespace

kivparams::ParamDecl GroupStart(int32_t id, const char* name) {
    return Described(id, name, kRowCollapsed, 2, ChoiceDescription(0, kKindGroupStart));
}

kivparams::ParamDecl GroupEnd(int32_t id) { return Described(id, "", kRowCollapsed, 2, ChoiceDescription(0, kKindGroupEnd)); }

kivparams::ParamDecl FractionPercentDoneRow() {
    return kivdistort::SliderVariant(kPercentDoneId, "Percent Done", {0, 1}, {0, 1}, 0.0f, 2);
}

Decls FractionAnimationRows(const char* animationItems) {
    Decls rows = AnimationRows(animationItems);
    rows.back() = FractionPercentDoneRow();
    rows.back().row.flags = kRowHostFlag800;
    return rows;
}

Decls AnimationRows(const char* animationItems, float ease) {
    using namespace kivparams;
    return {
        Popup(kAnimationModeId, "Animation", animationItems, 0, kRowCollapsed),
        kivtrans::GroupStart(kAnimationTuningId, "Animation Tuning"),
        Checkbox(kViewEaseCurveId, "View Ease Curve", "", false, kRowCollapsed),
        Slider(kHoldInId, "Hold In", {0, 100}, {0, 100}, 0, 2, kRowStatic),
        Slider(kHoldOutId, "Hold Out", {0, 100}, {0, 100}, 0, 2, kRowStatic),
        Slider(kEaseInId, "Ease In", {-100, 100}, {-100, 100}, ease, 2, kRowStatic),
        Slider(kEaseOutId, "Ease Out", {-100, 100}, {-100, 100}, ease, 2, kRowStatic),
        kivtrans::GroupEnd(kAnimationTuningEndId),
        Slider(kPercentDoneId, "Percent Done", {0, 100}, {0, 100}, 50, 2, kRowHostFlag800),
    };
}

kivparams::ParamDecl RevealRow(int32_t id) {
    kivparams::ParamDecl decl = Described(id, "Layer to Reveal", kRowCollapsed, 0, ChoiceDescription(-1, kKindLayer));
    decl.row.hasDefault = 1;
    decl.row.defaultBits = 1;
    return decl;
}

Decls FilterTimingRows(const FilterDissolveLayout& layout) {
    using namespace kivparams;
    const bool blur = layout.blurLabels;
    Decls rows = {
        Popup(kFilterImageId, blur ? "Blur Image" : "Filter Image", kFilterImageItems, layout.filterImage),
        Slider(kFilterDelayId, blur ? "Blur Delay" : "Filter Delay", {-100, 100}, {-100, 100}, layout.delay, 1),
    };
    if (!blur)
        rows.push_back(
            Slider(kFilterAccelerationId, "Filter Acceleration", {1, 10000}, {25, 400}, layout.acceleration, 1));
    return rows;
}

Decls DissolveApplyRows(int32_t defaultMode) {
    using namespace kivparams;
    return {
        Popup(kDissolveApplyModeId, "Dissolve Apply Mode", kApplyModeItems, defaultMode),
        Slider(kDissolveApplyMixId, "Dissolve Apply Mix", {0, 100}, {0, 100}, 100, 1),
    };
}

Decls FilterExtrasTail(bool blurLabels) {
    using namespace kivparams;
    return {
        Popup(kFilterApplyModeId, blurLabels ? "Blur Apply Mode" : "Filter Apply Mode", kApplyModeItems, 0),
        Slider(kFilterApplyMixId, blurLabels ? "Blur Apply Mix" : "Filter Apply Mix", {0, 100}, {0, 100}, 100, 1),
        Slider(kMixWithOriginalId, blurLabels ? "Blur Mix w Orig." : "Mix with Original", {0, 100}, {0, 100}, 0, 1),
        kivtrans::GroupEnd(kFilterExtrasEndId),
    };
}

EffectParamTable FilterDissolveTable(int32_t filterId, const Decls& own, const Decls& extras,
                                     const FilterDissolveLayout& layout) {
    const Decls animation = AnimationRows(kAnimationItems, layout.ease), timing = FilterTimingRows(layout),
                apply = DissolveApplyRows(layout.dissolveApplyMode);
    Decls tail;
    if (layout.extras == FilterDissolveLayout::kApplyTail) tail = FilterExtrasTail(layout.blurLabels);
    else if (layout.extras == FilterDissolveLayout::kGroupOnly) tail = {kivtrans::GroupEnd(kFilterExtrasEndId)};
    const kivparams::ParamDecl reveal = RevealRow(),
                               group = kivtrans::GroupStart(kFilterExtrasId,
                                                            layout.blurLabels ? "Blur Extras" : "Filter Extras");
    kivrows::ParamTableBuilder builder(CatalogueRowOf(filterId).effectName, false);
    builder.Add(animation.data(), animation.size())
        .Add(&reveal, 1)
        .Add(timing.data(), timing.size())
        .Add(own.data(), own.size())
        .Add(apply.data(), apply.size());
    if (layout.extras != FilterDissolveLayout::kNoGroup)
        builder.Add(&group, 1).Add(extras.data(), extras.size()).Add(tail.data(), tail.size());
    return builder.Chooser(layout.blurLabels ? kivrows::ChooserRows::kWithApply : kivrows::ChooserRows::kPlain)
        .Build();
}

const int32_t* PlainDissolveViewIds() {
    static const int32_t kIds[] = {kAnimationModeId, kPercentDoneId, kAnimationTuningId, kHoldInId, kHoldOutId,
                                   kEaseInId, kEaseOutId, kViewEaseCurveId, kAnimationTuningEndId, kLayerToRevealId,
                                   kFilterImageId, kFilterDelayId, kDissolveApplyModeId, kDissolveApplyMixId,
                                   kFilterExtrasId, kMixWithOriginalId, kFilterExtrasEndId, -1};
    return kIds;
}

void DescribeBoostContrast(ParamDescriptionTable& table) {
    DescribeIfAbsent(table, uint32_t(kBoostContrastId), InitPopupDescription(1, kKindCheckbox, 1));
}

// ---------------------------------------------------------------- arithmetic

float ApplyMixRamp(float x) {
    if (!(x > 0.05f)) return 0.0f;
    if (x <= 0.5f) return (x - 0.05f) * 2.2222223f;
    return 1.0f;
}

DissolveTiming ComputeDissolveTiming(float p, float delayPercent, int32_t filterImage) {
    DissolveTiming t;
    t.filterOutgoing = filterImage == kFilterSourceLayer || filterImage == kFilterSourceAndReveal;
    t.filterReveal = filterImage == kFilterRevealLayer || filterImage == kFilterSourceAndReveal;
    t.filterMix = filterImage == kFilterDissolve;
    const bool v = t.filterOutgoing || t.filterMix;
    const bool w = t.filterReveal || t.filterMix;
    const float b = delayPercent * 0.01f;
    const auto clamp01 = [](float x) { return x > 1.0f ? 1.0f : (x > 0.0f ? x : 0.0f); };
    float d = 0.0f, a = 0.0f;
    if (b < 0.0f) {
        const float k = -b * 0.4999f;
        d = v ? k : 0.0f;
        a = w ? k : 0.0f;
    }
    t.dissolve = clamp01((p - d) / (1.0f - a - d));
    float e = 0.0f, c = 0.0f;
    if (b > 0.0f) {
        const float k = b * 0.4999f;
        e = v ? k : 0.0f;
        c = w ? k : 0.0f;
    }
    t.filter = clamp01((p - e) / (1.0f - c - e));
    return t;
}

float OutgoingOpacity(float t, int32_t mappedMode, float mix, bool boost) {
    float e = (1.0f - t) * 100.0f;
    if (boost && mappedMode != 0) {
        const float target = t < 0.5f ? 100.0f : (1.0f - (t - 0.5f) * 2.0f) * 100.0f;
        e = e + (target - e) * mix * 0.00390625f;
    }
    return e;
}

namespace {

// trunc(e x 2.565) as the alpha factor on the 256 scale; 256 at full.
int32_t AlphaFactor(float e) {
    if (e >= 100.0f) return 256;
    const double f = std::trunc(double(e) * 2.565);
    return int32_t(std::clamp(f, 0.0, 256.0));
}

inline Pixel ScaledAlpha(Pixel p, int32_t f) {
    p.a = Channel((int32_t(p.a) * f) >> 8);
    return p;
}

}  // namespace

void MixDissolve(Host* host, const XGWorld& outgoing, const XGWorld* reveal, XGWorld& output, float t,
                 const MixDissolveSettings& settings) {
    const int32_t mode = MapApplyMode(settings.applyMode);
    const float mix = float(settings.applyMix * 2.56f);
    const int32_t f = AlphaFactor(OutgoingOpacity(t, mode, mix, settings.boost));
    if (reveal && !reveal->HasPixels()) reveal = nullptr;

    if (!reveal || mode != 0) {
        // The faded outgoing layer alone; an apply mode then lays the reveal
        // on it.  At full opacity the compositor reads the outgoing layer
        // itself, which then needs no copy.
        // The outgoing layer may be the output itself (faded in place).
        const bool fullOpacity = f == 256 && reveal;
        if (!fullOpacity && !(f == 256 && &outgoing == &output))
            RunRows(host, outgoing, output, [f](const Pixel* in, Pixel* out, int32_t width) {
                if (f == 256) {
                    std::memcpy(out, in, size_t(width) * sizeof(Pixel));
                    return;
                }
                for (int32_t x = 0; x < width; ++x) out[x] = ScaledAlpha(in[x], f);
            });
        if (!reveal) return;
        const ApplyModeOptions options = FullModeOptions(mode, int32_t(ApplyMixRamp(t) * mix));
        XGWorld& foreground = const_cast<XGWorld&>(*reveal);
        // Without a mask the compositor only reads its back layer.
        XGWorld& back = fullOpacity ? const_cast<XGWorld&>(outgoing) : output;
        ApplyModeCompositor compositor(foreground, back, output, options);
        compositor.Render(nullptr);
        return;
    }

    // Normal: the faded outgoing layer over the reveal, in one pass.  The
    // reveal rows are read where the row runner hands the outgoing ones.
    const uint8_t* revealBase = reinterpret_cast<const uint8_t*>(reveal->GetRow(0).row);
    const ptrdiff_t revealStep = reveal->GetRow(0).step;
    const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
    RunRows(host, outgoing, output, [&, f, path](const Pixel* in, Pixel* out, int32_t width, int32_t y) {
        const Pixel* under = reinterpret_cast<const Pixel*>(revealBase + revealStep * y);
        FadeOverRowOn(path, in, under, out, width, f);
    });
}

void FinishEveryRow(Host* host, XGWorld& world, const RowSpanFunction& finish) {
    RunRows(host, world, world,
            [&finish](const Pixel*, Pixel*, int32_t width, int32_t y) { finish(y, 0, width); });
}

DissolveMixRows::DissolveMixRows(const XGWorld& reveal, XGWorld& output, float t, const MixDissolveSettings& settings)
    : fOutput(output) {
    const int32_t mode = MapApplyMode(settings.applyMode);
    if (mode == 0 || !reveal.HasPixels() || !output.HasPixels() || reveal.GetWidth() != output.GetWidth() ||
        reveal.GetHeight() != output.GetHeight())
        return;
    // As MixDissolve: the outgoing layer faded in place, then the reveal
    // laid on it through the mode.
    const float mix = float(settings.applyMix * 2.56f);
    fFactor = AlphaFactor(OutgoingOpacity(t, mode, mix, settings.boost));
    const ApplyModeOptions options = FullModeOptions(mode, int32_t(ApplyMixRamp(t) * mix));
    fCompositor = std::make_unique<ApplyModeCompositor>(const_cast<XGWorld&>(reveal), output, output, options);
    fReady = fCompositor->PrepareRowSpans(nullptr);
}

DissolveMixRows::~DissolveMixRows() = default;

void DissolveMixRows::Span(int32_t y, int32_t x0, int32_t x1) const {
    if (fFactor != 256) {
        Pixel* row = fOutput.GetRow(y).row;
        for (int32_t x = x0; x < x1; ++x) row[x] = ScaledAlpha(row[x], fFactor);
    }
    fCompositor->RowSpan(y, x0, x1);
}

namespace {

// The band pass of MixFilteredRows: each band filters its rows of the two
// layers into two rows of its own, then lays the one over the other.
class FilteredRowsPass final : public BaseGenericXYPass {
public:
    FilteredRowsPass(Host* host, const FilteredLayer& outgoing, const FilteredLayer& reveal, XGWorld& output,
                     int32_t factor)
        : BaseGenericXYPass(host, nullptr, &output),
          fOutgoing(outgoing),
          fReveal(reveal),
          fOutput(output),
          fFactor(factor),
          fWidth(std::min({output.GetWidth(), outgoing.world->GetWidth(), reveal.world->GetWidth()})),
          fHeight(std::min({output.GetHeight(), outgoing.world->GetHeight(), reveal.world->GetHeight()})),
          fPath(kivsimd::ActiveKernelPath()),
          fOutgoingRamp(LaneRamp(outgoing)),
          fRevealRamp(LaneRamp(reveal)),
          fRampLanes((fOutgoingRamp || fRevealRamp) && HasThresholdFadeOverRow(fPath) &&
                     (fOutgoingRamp || !outgoing.filter) && (fRevealRamp || !reveal.filter)) {}

    // A job does not keep to its band: as the row runner's jobs, it takes
    // slices of rows from a counter the jobs share until none is left, so
    // that a thread held back leaves its rows to the others.  Slices and
    // their rows go in memory order of the output; the rows are independent.
    void RenderRect(const Rect&, int32_t) override {
        if (fHeight <= 0 || fWidth <= 0) return;
        std::vector<Pixel> rows(size_t(fWidth) * 2);
        Pixel* outgoingRow = rows.data();
        Pixel* revealRow = rows.data() + fWidth;
        const auto one = [&](int32_t y) {
            if (fRampLanes &&
                ThresholdFadeOverRowOn(fPath, fOutgoingRamp, fRevealRamp, fOutgoing.world->GetRow(y).row,
                                       fReveal.world->GetRow(y).row, fOutput.GetRow(y).row, fWidth, fFactor))
                return;
            const Pixel* a = LayerRow(fOutgoing, y, outgoingRow);
            const Pixel* b = LayerRow(fReveal, y, revealRow);
            FadeOverRowOn(fPath, a, b, fOutput.GetRow(y).row, fWidth, fFactor);
        };
        fSlices.Run(fOutput.GetRow(0).step < 0, one);
    }

    // Slices for `threads` threads.
    void SetThreads(int32_t threads) { fSlices.Plan(fHeight, threads); }

private:
    // The ramp of a layer whose rows are its filter's alone (no blend back).
    static const ThresholdLanePlan* LaneRamp(const FilteredLayer& layer) {
        return layer.filter && layer.blendWeight < 0 ? layer.ramp : nullptr;
    }

    // The layer's row y as the dissolve mixes it: filtered into scratch and
    // mixed back, or the layer's own row.
    const Pixel* LayerRow(const FilteredLayer& layer, int32_t y, Pixel* scratch) const {
        const Pixel* row = layer.world->GetRow(y).row;
        if (!layer.filter) return row;
        (*layer.filter)(row, scratch, fWidth);
        if (layer.blendWeight >= 0)
            for (int32_t x = 0; x < fWidth; ++x)
                LerpPixelPremultiplied(scratch[x], scratch[x], row[x], layer.blendWeight);
        return scratch;
    }

    const FilteredLayer& fOutgoing;
    const FilteredLayer& fReveal;
    XGWorld& fOutput;
    int32_t fFactor;
    int32_t fWidth;
    int32_t fHeight;
    kivsimd::KernelPath fPath;
    // Both layers thresholded (or as they are) on the lanes of the mix.
    const ThresholdLanePlan* fOutgoingRamp;
    const ThresholdLanePlan* fRevealRamp;
    bool fRampLanes;
    RowSlices fSlices;
};

}  // namespace

void MixFilteredRows(Host* host, const FilteredLayer& outgoing, const FilteredLayer& reveal, XGWorld& output,
                     float t) {
    if (!output.HasPixels() || !outgoing.world->HasPixels() || !reveal.world->HasPixels()) return;
    FilteredRowsPass pass(host, outgoing, reveal, output, AlphaFactor(OutgoingOpacity(t, 0, 0.0f, false)));
    // A job for each thread that runs bands, each taking slices of rows.
    const int32_t threads = RenderThreadsForBands();
    pass.SetThreads(threads);
    GenericXYProcess process(host, nullptr, &output, false, threads);
    process.Process(&pass, kXYRowRects);
}

std::unique_ptr<PixWorld> AllocateWorldLike(const XGWorld& like) {
    auto world = std::make_unique<PixWorld>(like.GetWidth(), like.GetHeight());
    if (!world->HasPixels()) throw int32_t(-108);
    return world;
}

namespace {

// A working layer of a render, of the size of like: a kept world where every
// pixel is written before it is read, else a fresh, clear frame.
class WorkingLayer {
public:
    WorkingLayer(const XGWorld& like, bool written) : fWorld(like.GetWidth(), like.GetHeight(), written) {
        if (!fWorld->HasPixels()) throw int32_t(-108);
    }
    PixWorld& operator*() { return *fWorld; }

private:
    KeptWorld fWorld;
};

}  // namespace

// ---------------------------------------------------------------- TransitionFilter

TransitionFilter::TransitionFilter(const CatalogueRow& row, uint32_t chooserOptions)
    : KIVEffectFilter(row, chooserOptions), fWipe(this) {}

TransitionFilter::~TransitionFilter() = default;

bool TransitionFilter::DescribeParams(ParamDescriptionTable& table) {
    fWipe.DescribeParams(table);
    return true;
}

void TransitionFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay || GetPopup(kAnimationModeId) == 0) return;
    static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kSlider, kPercentDoneId, 0xFFE62020u, 0.0f}});
}

int32_t TransitionFilter::SuperviseAnimationRows() {
    const int32_t mode = GetPopup(kAnimationModeId);
    SetParamEnabled(kPercentDoneId, "Percent Done", mode != 0, true);
    fWipe.AutoAnimationHelper::EnableControls(mode == 0, false);
    return mode;
}

int32_t TransitionFilter::HandleUserChangedSupervisorParameter() {
    // Super Dissolve, RGB Dissolve and Difference Wipe: the helper's own
    // handling ("Layer to Reveal" follows the entry).
    const int32_t result = fWipe.HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    if (RevealLayerId() != kLayerToRevealId)
        SetParamEnabled(RevealLayerId(), "Layer to Reveal", !IsTwoLayerTransition(), true);
    return 0;
}

XGWorld* TransitionFilter::ObtainReveal(const XGWorld& source) {
    ReleaseReveal();
    if (IsTwoLayerTransition()) {
        PixWorld* image = GetSecondInputImage();
        if (!image || !image->HasPixels()) return nullptr;
        if (image->GetWidth() == source.GetWidth() && image->GetHeight() == source.GetHeight()) return image;
        fRevealWorld = AllocateWorldLike(source);
        fRevealWorld->ResizeFrom(GetFilterId(), GetCurrentHost(), *image);
        return fRevealWorld.get();
    }
    // A host that gives the layer no parameter, or cannot check layers out,
    // offers no reveal: the transition runs without it.
    fRevealCheckout = CheckOutLayer(RevealLayerId(), source);
    if (!fRevealCheckout) return nullptr;
    PixWorld& world = fRevealCheckout->GetWorld();
    if (!world.HasPixels()) return nullptr;
    return &world;
}

std::unique_ptr<LayerCheckout> TransitionFilter::CheckOutLayer(int32_t id, const XGWorld& like) {
    const int32_t index = GetParamIndex(id);
    if (index < 0 || HostIndexOfChecked(index) == -1) return nullptr;
    const HostServiceTable* services = GetHostServices();
    const InData* in = GetInData();
    if (!(services && services->checkoutParam) && !(in && in->utils && in->utils->checkoutParam)) return nullptr;
    return std::make_unique<LayerCheckout>(this, index, like.GetHeight(), like.GetWidth());
}

XGWorld& TransitionFilter::ObtainRevealOrClear(const XGWorld& source) {
    if (XGWorld* reveal = ObtainReveal(source)) return *reveal;
    fRevealWorld = AllocateWorldLike(source);
    fRevealWorld->Fill(0u);
    return *fRevealWorld;
}

void TransitionFilter::ReleaseReveal() {
    fRevealCheckout.reset();
    fRevealWorld.reset();
}

// ---------------------------------------------------------------- FilterDissolve

bool FilterDissolve::DescribeParams(ParamDescriptionTable& table) {
    DescribeBoostContrast(table);
    return TransitionFilter::DescribeParams(table);
}

int32_t FilterDissolve::HandleUserChangedSupervisorParameter() {
    const int32_t chooser = AEPixelChooserFilter::HandleUserChangedSupervisorParameter();
    if (chooser != 0) return chooser;
    if (!GetParamUtilsSuite()) {
        if (const int32_t error = PrepareParamUpdate(); error != 0) return error;
    }
    // The filter apply pair, where the table has it (Glow Dissolve's 0x840028
    // is its "Operation Mix", Turbulent Dissolve has neither).
    if (HasParam(kFilterApplyModeId))
        SetParamEnabled(kFilterApplyMixId, "", GetPopup(kFilterApplyModeId) != 0, true);
    SetParamEnabled(kDissolveApplyMixId, "Dissolve Apply Mix", GetPopup(kDissolveApplyModeId) != 0, true);
    SuperviseAnimationRows();
    SetParamEnabled(kLayerToRevealId, "Layer to Reveal", !IsTwoLayerTransition(), true);
    return 0;
}

float FilterDissolve::KeepOfOriginal(float amount) {
    return 1.0f - (1.0f - GetFloat(kMixWithOriginalId) * 0.01f) * amount;
}

bool FilterDissolve::ApplyLayerFilter(const LayerPass& pass, XGWorld& in, XGWorld& out) {
    const float amount = fWipe.ApplyFilterAcceleration(pass.amount, 1.0f);
    if (ApplyPixelChooser(GetCurrentHost(), in, out, false)) return true;
    if (KeepOfOriginal(amount) > 0.9999f) {
        kivcolor::CopyFrame(GetCurrentHost(), in, out);
        return false;
    }
    const bool finish = FilterLayer(pass, amount, in, out);
    if (ShellStatus() != 0) return true;
    if (!finish) return false;
    return FinishLayerFilter(amount, in, out);
}

bool FilterDissolve::FinishLayerFilter(float amount, XGWorld& in, XGWorld& out) {
    if (ShellStatus() != 0) return true;
    ApplyFilterMode(in, out, int32_t(GetParamValue(kFilterApplyModeId)),
                    int32_t(GetFloat(kFilterApplyMixId) * 2.56f * ApplyMixRamp(amount)));
    MixBackOriginal(in, out, KeepOfOriginal(amount));
    return false;
}

void FilterDissolve::ApplyFilterMode(XGWorld& unfiltered, XGWorld& filtered, int32_t rawMode, int32_t weight) {
    const int32_t mode = MapApplyMode(rawMode);
    if (mode == 0) return;
    const ApplyModeOptions options = FullModeOptions(mode, weight);
    ApplyModeCompositor compositor(unfiltered, filtered, filtered, options);
    compositor.Render(nullptr);
}

void FilterDissolve::MixBackOriginal(const XGWorld& unfiltered, XGWorld& filtered, float keep, bool throughMap) {
    if (HostWantsStop()) return;
    ChannelProcessMap* map = throughMap ? GetChooserMixMap() : nullptr;
    if (map)
        map->ApplyMixMP(unfiltered, filtered, int32_t(keep * 256.0f));
    else if (keep != 0.0f)
        BlendIntoPremultiplied(unfiltered, filtered, keep * 256.0f);
}

bool FilterDissolve::MixLayersByRows(Host* host, XGWorld& source, const XGWorld& reveal, XGWorld& output,
                                     const DissolveTiming& timing, const LayerPass& outgoingPass,
                                     const LayerPass& revealPass) {
    // Only the standard frame's steps that work on rows: no filtered mix, no
    // apply mode of the filter or of the dissolve, no pixel chooser (its
    // map and its output need whole layers).
    if (!reveal.HasPixels() || timing.filterMix || MapApplyMode(int32_t(GetParamValue(kDissolveApplyModeId))) != 0 ||
        MapApplyMode(int32_t(GetParamValue(kFilterApplyModeId))) != 0 || (ChooserEnabled() && !IsChooserOff()))
        return false;
    // A layer as ApplyLayerFilter leaves it: unfiltered where almost all of
    // the original is kept, else filtered and the original mixed back.
    LayerRowFilter const* filters[2] = {nullptr, nullptr};
    int32_t weights[2] = {-1, -1};
    ThresholdLanePlan rampPlans[2];
    const ThresholdLanePlan* ramps[2] = {nullptr, nullptr};
    const LayerPass* passes[2] = {&outgoingPass, &revealPass};
    const bool filteredLayer[2] = {timing.filterOutgoing, timing.filterReveal};
    for (int32_t i = 0; i < 2; ++i) {
        if (!filteredLayer[i]) continue;
        const float amount = fWipe.ApplyFilterAcceleration(passes[i]->amount, 1.0f);
        const float keep = KeepOfOriginal(amount);
        if (keep > 0.9999f) continue;
        filters[i] = LayerRows(*passes[i], amount);
        if (!filters[i]) return false;
        if (LayerRowsRamp(rampPlans[i])) ramps[i] = &rampPlans[i];
        if (keep != 0.0f && !HostWantsStop() && !PremultipliedBlendWeight(keep * 256.0f, weights[i])) weights[i] = -1;
    }
    // The chooser's pass, off: it forgets any map of an earlier frame.
    ApplyPixelChooser(host, source, output, false);
    MixFilteredRows(host, {&source, filters[0], weights[0], ramps[0]}, {&reveal, filters[1], weights[1], ramps[1]},
                    output, timing.dissolve);
    return true;
}

int32_t FilterDissolve::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    Host* host = GetCurrentHost();
    const float p = ComputePercentDone() * 0.01f;
    XGWorld* reveal = ObtainReveal(*source);
    const RevealScope scope{*this};

    // At the ends a copy or a fill answers, unless the chooser shows its
    // pixels.
    BeginRender();
    if (GetParamValue(kPCModeId) != 2 && TakesEndShortcuts()) {
        if (p == 0.0f) {
            kivcolor::CopyFrame(host, *source, *output);
            return ShellStatus();
        }
        if (p == 1.0f) {
            if (reveal) kivcolor::CopyFrame(host, *reveal, *output);
            else output->Fill(0u);
            return ShellStatus();
        }
    }

    const DissolveTiming timing =
        ComputeDissolveTiming(p, GetFloat(kFilterDelayId), int32_t(GetParamValue(kFilterImageId)));
    const float d = timing.filter;
    const float triangle = d > 0.5f ? 2.0f * (1.0f - d) : 2.0f * d;
    const bool linear = UsesLinearAmounts();
    const float amountOut = linear ? d : 2.0f * d;
    const float amountIn = linear ? 1.0f - d : 2.0f * (1.0f - d);

    const LayerPass outgoingPass{0, amountOut, d}, revealPass{1, amountIn, 1.0f - d};
    if (reveal && MixLayersByRows(host, *source, *reveal, *output, timing, outgoingPass, revealPass)) {
        if (GetParamValue(kAnimationModeId) == 0) fWipe.DrawEaseCurve(*output);
        return ShellStatus();
    }

    MixDissolveSettings settings;
    settings.applyMode = int32_t(GetParamValue(kDissolveApplyModeId));
    settings.applyMix = GetFloat(kDissolveApplyMixId);
    settings.boost = GetParamValue(kBoostContrastId) != 0;
    XGWorld* outgoing = source;
    std::optional<WorkingLayer> filtered, mixed, filteredReveal;
    bool revealFiltered = false;
    // Whether the layer filter writes every pixel of the layers it makes.
    const bool fills = FiltersEveryPixel() && !(ChooserEnabled() && !IsChooserOff());
    if (timing.filterOutgoing) {
        // Where the mix lays the reveal on the outgoing layer through an
        // apply mode (which works in place), the filter writes the layer
        // straight into the output: a frame fewer to fill and copy.
        const bool intoOutput = !timing.filterMix && fills &&
                                (!reveal || MapApplyMode(int32_t(GetParamValue(kDissolveApplyModeId))) != 0) &&
                                output->GetWidth() == source->GetWidth() &&
                                output->GetHeight() == source->GetHeight() &&
                                output->GetRow(0).row != source->GetRow(0).row;
        // Where the filter can also finish the rows it writes, the reveal is
        // filtered first and each row of the outgoing layer is mixed as the
        // filter leaves it, while it is in cache: no pass of its own for the
        // mix.
        if (intoOutput && reveal && FinishesRowsAsItFilters(outgoingPass)) {
            if (timing.filterReveal) {
                filteredReveal.emplace(*source, fills);
                if (ApplyLayerFilter(revealPass, *reveal, **filteredReveal)) {
                    kivcolor::CopyFrame(host, **filteredReveal, *output);
                    return ShellStatus();
                }
                reveal = &**filteredReveal;
                revealFiltered = true;
            }
            const DissolveMixRows mix(*reveal, *output, timing.dissolve, settings);
            if (mix.Ready()) {
                if (ApplyLayerFilterThenFinishRows(outgoingPass, *source, *output, mix.AsFinish())) return ShellStatus();
                if (GetParamValue(kAnimationModeId) == 0) fWipe.DrawEaseCurve(*output);
                return ShellStatus();
            }
        }
        if (!intoOutput) filtered.emplace(*source, fills);
        XGWorld& layer = intoOutput ? static_cast<XGWorld&>(*output) : **filtered;
        if (ApplyLayerFilter(outgoingPass, *source, layer)) {
            if (!intoOutput) kivcolor::CopyFrame(host, layer, *output);
            return ShellStatus();
        }
        outgoing = &layer;
    }
    // The mix writes every pixel of its output.
    if (timing.filterMix) mixed.emplace(*source, true);
    if (timing.filterReveal && reveal && !revealFiltered) {
        filteredReveal.emplace(*source, fills);
        if (ApplyLayerFilter(revealPass, *reveal, **filteredReveal)) {
            kivcolor::CopyFrame(host, **filteredReveal, *output);
            return ShellStatus();
        }
        reveal = &**filteredReveal;
    }
    MixDissolve(host, *outgoing, reveal, mixed ? **mixed : *output, timing.dissolve, settings);
    if (mixed && ApplyLayerFilter({0, triangle, d}, **mixed, *output)) return ShellStatus();
    if (GetParamValue(kAnimationModeId) == 0) fWipe.DrawEaseCurve(*output);
    return ShellStatus();
}

}  // namespace kivtrans
KIV_END_DEPTH
