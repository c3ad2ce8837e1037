// The frame of the transitions: two layers, the outgoing clip (the effect's
// input) and the incoming one (the host's second input, or the "Layer to
// Reveal" of the plain entry), and a "Percent Done" that runs from the one to
// the other.
//
// What every transition shares lives here:
//   - the row groups of their tables (animation, reveal, filter timing,
//     dissolve apply, filter extras), built with the kit's table builder;
//   - TransitionFilter: the class answers, the "Percent Done" of the frame
//     (Auto through the ease curve, or the slider), the supervision of the
//     animation rows, the "Percent Done" handle and the reveal layer;
//   - the dissolve mix (MixDissolve) and the timing of the filter dissolves
//     (DissolveTiming);
//   - FilterDissolve: the render of the dissolves that run another family's
//     filter over the outgoing layer, the incoming layer or the mix, with the
//     standard frame around that filter (acceleration, pixel chooser, "Mix
//     with Original", "Filter Apply Mode").
//
// A filter dissolve's file holds its rows and its own filtering:
//
//     class TonerDissolveFilter final : public FilterDissolve {
//         const EffectParamTable& GetEffectTable() override;
//         bool FilterLayer(const LayerPass& pass, XGWorld& in, XGWorld& out) override { ...; return status; }
//     };
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "BackEnd/Renderers/RowSpanFunction.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "effects/framework/EffectFrame.h"
#include "XPlatform/Classes/XGWorld.h"
#include "helpers/TransitionAnimation.h"
#include "shell/AEHost.h"

KIV_BEGIN_DEPTH

class ApplyModeCompositor;
class Host;
class LayerCheckout;
class XGWorld;
struct ThresholdLanePlan;

namespace kivtrans {

// Ids the transitions share beyond the animation helper's.
inline constexpr int32_t kDissolveApplyModeId = 0x7100BF;  // "Apply Mode" in Super Dissolve
inline constexpr int32_t kDissolveApplyMixId = 0x7100C0;   // "Apply Mix" in Super Dissolve
inline constexpr int32_t kBoostContrastId = 0x7100C1;      // described, never a row: always on
inline constexpr int32_t kFilterExtrasId = 0x7100BC;
inline constexpr int32_t kFilterExtrasEndId = 0x7100BD;
inline constexpr int32_t kFilterApplyModeId = 0x840027;
inline constexpr int32_t kFilterApplyMixId = 0x840028;

// The 27 apply modes of "Dissolve Apply Mode" and "Filter Apply Mode" (index
// = raw value; MapApplyMode turns it into the compositor's code).
inline constexpr const char* kApplyModeItems =
    "Normal|Lighten|Darken|Multiply|Screen|Difference|Lighter|Darker|Scale Multiply|Scale Screen|Difference X 2|"
    "Difference X 4|Add|Subtract|Overlay|Soft Light|Hard Light|Hue|Saturation|Color|Lightness|Boost Expo 1|"
    "Boost Expo 2|Boost Eq Power +|Boost Eq Power -|Boost Bias|50 50 Mix";
inline constexpr const char* kAnimationItems = "Auto|Pct. Done";
inline constexpr const char* kFilterImageItems = "Dissolve|Source Layer|Reveal Layer|Source and Reveal|Off";

// "Filter Image" items.
enum : int32_t {
    kFilterDissolve = 0,
    kFilterSourceLayer = 1,
    kFilterRevealLayer = 2,
    kFilterSourceAndReveal = 3,
    kFilterOff = 4,
};

// ---- row groups ----
using Decls = std::vector<kivparams::ParamDecl>;
// "Animation" .. "Percent Done" (nine rows); "Ease In" and "Ease Out"
// default to ease.
Decls AnimationRows(const char* animationItems = kAnimationItems, float ease = 0.0f);
// The same rows with "Percent Done" stored as a fraction 0..1 (default 0)
// under a percent control: the pattern wipes' form.
Decls FractionAnimationRows(const char* animationItems = kAnimationItems);
// "Percent Done" as a percent slider over a stored fraction 0..1, default 0.
kivparams::ParamDecl FractionPercentDoneRow();
// "Layer to Reveal" (the table's default word is layer 1).
kivparams::ParamDecl RevealRow(int32_t id = kLayerToRevealId);
// The defaults and labels of a filter dissolve's shared rows.
struct FilterDissolveLayout {
    float ease = 0.0f;                             // "Ease In", "Ease Out"
    int32_t filterImage = kFilterSourceAndReveal;  // "Filter Image"
    float delay = 0.0f;                            // "Filter Delay"
    float acceleration = 100.0f;                   // "Filter Acceleration"
    int32_t dissolveApplyMode = 0;                 // "Dissolve Apply Mode"
    // The blur form: "Blur Image", "Blur Delay", no acceleration row, the
    // "Blur Extras" group with "Blur Apply Mode", "Blur Apply Mix" and "Blur
    // Mix w Orig.", and the chooser group with "Apply PixelChooser".
    bool blurLabels = false;
    // What closes the "Filter Extras" group after the effect's extras: the
    // filter apply pair and the mix with the original, or the group end
    // alone; without the group the table has no extras at all.
    enum Extras { kApplyTail, kGroupOnly, kNoGroup } extras = kApplyTail;
};

// "Filter Image", "Filter Delay", "Filter Acceleration"; the blur form
// labels the first two "Blur Image" and "Blur Delay" and has no acceleration.
Decls FilterTimingRows(const FilterDissolveLayout& layout = {});
// "Dissolve Apply Mode" and "Dissolve Apply Mix".
Decls DissolveApplyRows(int32_t defaultMode = 0);
kivparams::ParamDecl GroupStart(int32_t id, const char* name);
kivparams::ParamDecl GroupEnd(int32_t id);
// "Filter Apply Mode", "Filter Apply Mix", the mix with the original under
// mixName, and the group end: the tail of the "Filter Extras" group (the
// blur form: the Blur labels).
Decls FilterExtrasTail(bool blurLabels = false);
// The table of a filter dissolve: head, animation rows, reveal, filter
// timing, its own rows, the dissolve apply rows, "Filter Extras" with its own
// extras, and the chooser group.
EffectParamTable FilterDissolveTable(int32_t filterId, const Decls& own, const Decls& extras,
                                     const FilterDissolveLayout& layout = {});
// The reduced view shared by the filter dissolves that add none of their
// own rows to it: the animation rows, the reveal, the filter timing (no
// acceleration), the dissolve apply rows and the mix with the original.
const int32_t* PlainDissolveViewIds();
// "Boost Contrast": described (on) without a row.
void DescribeBoostContrast(ParamDescriptionTable& table);

// ---- arithmetic ----
// 0 up to 0.05, a ramp to 1 at 0.5, 1 above.
float ApplyMixRamp(float x);

// The progress of one frame of a filter dissolve.
struct DissolveTiming {
    float dissolve = 0.0f;  // C: drives the mix
    float filter = 0.0f;    // D: drives the filter amounts
    bool filterOutgoing = false;
    bool filterReveal = false;
    bool filterMix = false;
};
// p 0..1, "Filter Delay" in percent, the raw "Filter Image".
DissolveTiming ComputeDissolveTiming(float p, float delayPercent, int32_t filterImage);

// The outgoing layer's opacity in percent at dissolve progress t: 100 - 100t,
// or with the contrast boost of a non-Normal mode pulled by mix (0..256)
// toward 100 over the first half and a linear fade over the second.
float OutgoingOpacity(float t, int32_t mappedMode, float mix, bool boost);

struct MixDissolveSettings {
    int32_t applyMode = 0;     // raw "Dissolve Apply Mode"
    float applyMix = 100.0f;   // "Dissolve Apply Mix", percent
    bool boost = true;         // "Boost Contrast"
};
// The outgoing layer fades (its alpha scaled) over the reveal (none: over
// nothing), or the reveal is laid on it through the apply mode with a mode
// mix that ramps in with t.  The three worlds have one size; output may not
// be the reveal, and may be outgoing itself except under "Normal" with a
// reveal.
void MixDissolve(Host* host, const XGWorld& outgoing, const XGWorld* reveal, XGWorld& output, float t,
                 const MixDissolveSettings& settings);

// finish on every row of world, whole, in bands.
void FinishEveryRow(Host* host, XGWorld& world, const RowSpanFunction& finish);

// MixDissolve through an apply mode, with the outgoing layer the output
// itself, one span of a row at a time: Span(y, x0, x1) leaves pixels
// x0 <= x < x1 of output row y as MixDissolve(host, output, &reveal, output,
// t, settings) leaves them, reading only that span of the output and the
// reveal; from any thread, each span once (or again after its outgoing
// pixels are written anew).  Not Ready (Span must not be called) under
// "Normal", for a reveal without pixels or of another size, or where the
// compositor cannot work by rows.
class DissolveMixRows {
public:
    DissolveMixRows(const XGWorld& reveal, XGWorld& output, float t, const MixDissolveSettings& settings);
    ~DissolveMixRows();
    DissolveMixRows(const DissolveMixRows&) = delete;
    DissolveMixRows& operator=(const DissolveMixRows&) = delete;
    bool Ready() const { return fReady; }
    void Span(int32_t y, int32_t x0, int32_t x1) const;
    RowSpanFunction AsFinish() const {
        return {[](const void* c, int32_t y, int32_t x0, int32_t x1) { static_cast<const DissolveMixRows*>(c)->Span(y, x0, x1); },
                this};
    }

private:
    XGWorld& fOutput;
    int32_t fFactor = 256;
    std::unique_ptr<ApplyModeCompositor> fCompositor;
    bool fReady = false;
};

// A layer filter that works row by row: width pixels of in filtered into
// out (out is never in).
using LayerRowFilter = std::function<void(const Pixel* in, Pixel* out, int32_t width)>;
// One layer of MixFilteredRows: its rows through filter (none: the layer as
// it is), then, for blendWeight 0..256, the unfiltered row mixed back in
// premultiplied space (LerpPixelPremultiplied's weight of the filtered row;
// -1: none).
struct FilteredLayer {
    const XGWorld* world = nullptr;
    const LayerRowFilter* filter = nullptr;
    int32_t blendWeight = -1;
    // Where filter is a threshold ramp on ThresholdRows' lanes (grey or
    // three-channel), its plan: the pass may then work the ramps and the
    // mix on the same lanes.
    const ThresholdLanePlan* ramp = nullptr;
};
// The "Normal" dissolve of two layers that are each filtered row by row, in
// one pass over the frame: each band filters its rows of both layers into
// rows of its own and lays the faded outgoing row over the reveal row, the
// bytes of filtering each whole layer, mixing it back and MixDissolve.  The
// worlds have one size; output is neither layer.
void MixFilteredRows(Host* host, const FilteredLayer& outgoing, const FilteredLayer& reveal, XGWorld& output,
                     float t);

// ---- the class frame ----
class TransitionFilter : public KIVEffectFilter {
public:
    explicit TransitionFilter(const CatalogueRow& row, uint32_t chooserOptions = 0);
    ~TransitionFilter() override;

    // The transitions have no compare group and no tracker.
    bool SupportsCompareMode() override { return false; }
    bool SupportsTracking() override { return false; }
    uint32_t GetOutFlags() override { return 0x4; }
    uint32_t GetOutFlags2() override { return 0x1000; }
    const char* GetTransitionCategory() override { return "KIV Transition"; }
    bool ClearsOutput() override { return false; }
    bool UsesHostDropShadow() override { return true; }
    // The animation helper's descriptions (each only where the table has
    // none).
    bool DescribeParams(ParamDescriptionTable& table) override;
    // The "Percent Done" handle, outside Auto.
    void AddHandles(EventExtra* event, void* overlay) override;
    // The animation rows, and "Layer to Reveal" on the plain entry only.
    int32_t HandleUserChangedSupervisorParameter() override;

    WipeHelper& GetWipeHelper() { return fWipe; }

protected:
    // The frame's "Percent Done" (0..100), also written back into the key
    // frame.
    float ComputePercentDone() { return fWipe.ComputePercentDone(); }
    // Whether the host gives the incoming clip itself.
    bool IsTwoLayerTransition() { return HasTwoInputs(); }
    // The id of the effect's "Layer to Reveal".
    virtual int32_t RevealLayerId() { return kLayerToRevealId; }

    // The incoming layer at the source's size: the host's second input
    // (resized into an own world when its size differs) or the checked-out
    // "Layer to Reveal"; null when there is none.  Lives until the next call
    // or the end of the render.
    XGWorld* ObtainReveal(const XGWorld& source);
    // The layer parameter id checked out at the size of like, or null where
    // the effect has no such control, no layer is chosen or the host cannot
    // check layers out.
    std::unique_ptr<LayerCheckout> CheckOutLayer(int32_t id, const XGWorld& like);
    // ObtainReveal, or a transparent world of the source's size.
    XGWorld& ObtainRevealOrClear(const XGWorld& source);

public:
    void ReleaseReveal();
    // Releases the reveal at the end of a scope.
    struct RevealScope {
        TransitionFilter& filter;
        ~RevealScope() { filter.ReleaseReveal(); }
    };

protected:
    // The common supervision; the filter dissolves add theirs.
    int32_t SuperviseAnimationRows();

    WipeHelper fWipe;

private:
    std::unique_ptr<LayerCheckout> fRevealCheckout;
    std::unique_ptr<PixWorld> fRevealWorld;
};

// A new world of the size, or the pending error (-108) thrown.
std::unique_ptr<PixWorld> AllocateWorldLike(const XGWorld& like);

class FilterDissolve : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    int32_t HandleUserChangedSupervisorParameter() override;

    // One run of the effect's filter: which layer it is (0 outgoing or mix,
    // 1 reveal) and the strength and progress it is run at.
    struct LayerPass {
        int32_t role = 0;
        float amount = 0.0f;    // before acceleration
        float progress = 0.0f;  // D, or 1 - D for the reveal
    };

protected:
    // Runs the effect's filter on one layer; true when the frame is finished
    // (the chooser produced it, or the status became non-zero).  The default
    // is the standard frame around FilterLayer.
    virtual bool ApplyLayerFilter(const LayerPass& pass, XGWorld& in, XGWorld& out);
    // The effect's own filtering of in into out at full strength (the
    // standard frame blends the strength back; amount is the accelerated
    // strength).  Answers whether the frame's last steps (filter apply mode,
    // blend back) follow; false ends the layer's filter there.
    virtual bool FilterLayer(const LayerPass& pass, float amount, XGWorld& in, XGWorld& out) = 0;
    // A filter that works row by row, in the standard frame (ApplyLayerFilter
    // not overridden, FilterLayer answering true), also answers its rows for
    // a layer pass here (valid until the next call); the render then
    // filters and mixes the layers in one pass (MixFilteredRows) wherever
    // the frame adds nothing that needs a whole layer.  Null: the layers are
    // filtered whole.
    virtual const LayerRowFilter* LayerRows(const LayerPass& pass, float amount) {
        (void)pass;
        (void)amount;
        return nullptr;
    }
    // Whether the rows LayerRows answered last are threshold ramps on
    // lanes; if so their plan, which the mix may work on its own lanes.
    virtual bool LayerRowsRamp(ThresholdLanePlan& plan) {
        (void)plan;
        return false;
    }
    // Whether ApplyLayerFilterThenFinishRows takes this pass of the outgoing
    // layer: only where ApplyLayerFilter could not end the frame early (no
    // chooser) and every step it takes works on rows, so that the layers may
    // be filtered in either order and the mix may ride on the filter's rows.
    virtual bool FinishesRowsAsItFilters(const LayerPass& pass) {
        (void)pass;
        return false;
    }
    // ApplyLayerFilter of in into out (a world apart from it), then finish on
    // every row span of out once its bytes are final: as the filter writes
    // them where it can, else in a pass after it.  Answers as ApplyLayerFilter
    // does.
    virtual bool ApplyLayerFilterThenFinishRows(const LayerPass& pass, XGWorld& in, XGWorld& out,
                                                const RowSpanFunction& finish) {
        const bool done = ApplyLayerFilter(pass, in, out);
        if (!done) FinishEveryRow(GetCurrentHost(), out, finish);
        return done;
    }
    // Amounts of the three runs (D = filter progress): 2D / 2(1 - D) / T by
    // default; Water Waves, Spiral and Vector Blur Dissolve use D / 1 - D /
    // T.
    virtual bool UsesLinearAmounts() { return false; }
    // Whether ApplyLayerFilter, with the pixel chooser off, writes every
    // pixel of its output: the outgoing layer may then be filtered straight
    // into the render's output.
    virtual bool FiltersEveryPixel() { return false; }
    // Whether p = 0 and p = 1 are answered by a copy without filtering
    // (Water Waves Dissolve runs the whole render there while "View
    // Texture" is off).
    virtual bool TakesEndShortcuts() { return true; }
    // Called once a render has its percent done, before any layer is
    // filtered (Spiral Blur Dissolve keeps its two centres here, Turbulent
    // Dissolve the controls its layers scale).
    virtual void BeginRender() {}
    // The standard frame's steps after the own filtering: status, filter
    // apply mode, blend back.
    bool FinishLayerFilter(float amount, XGWorld& in, XGWorld& out);
    float KeepOfOriginal(float amount);
    // The filter apply mode (raw popup value; 0 does nothing): the
    // unfiltered layer laid on the filtered one through the apply-mode
    // compositor at the mode mix weight (0..256).
    void ApplyFilterMode(XGWorld& unfiltered, XGWorld& filtered, int32_t rawMode, int32_t weight);
    // Unless the host is stopping: the unfiltered layer mixed back into the
    // filtered one, through the chooser's map when there is one (and
    // throughMap allows it), else by keep (0..1) where keep is not 0.
    void MixBackOriginal(const XGWorld& unfiltered, XGWorld& filtered, float keep, bool throughMap = true);

private:
    // The render of the layers and their mix by rows, where LayerRows has
    // them and no step of the standard frame needs a whole layer; false
    // when it does not apply (nothing is written then).
    bool MixLayersByRows(Host* host, XGWorld& source, const XGWorld& reveal, XGWorld& output,
                         const DissolveTiming& timing, const LayerPass& outgoingPass, const LayerPass& revealPass);
};

}  // namespace kivtrans
KIV_END_DEPTH
