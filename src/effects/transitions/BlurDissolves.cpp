/*
 * Blurs the layers of a transition by an amount that changes as the transition runs, through three
 * FilterDissolve subclasses that leave the pixel work to the blur family's renderers. Per layer,
 * ApplyLayerFilter gets a world to read, a world to write and a LayerPass with the role, amount
 * and progress. It scales the control values for that layer, stores them as the current parameter
 * values, runs the renderer, then applies the filter's apply mode and the mix with the original.
 * It returns true when it breaks off early and false otherwise. The spiral version also relies on
 * BeginRender having run before its first layer.
 */
#include "effects/transitions/BlurDissolves.h"

#include <cmath>

#include "BackEnd/Blend/TransferModes.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/KeptWorld.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/blur/Blur.h"
#include "effects/blur/BlurEffectSupport.h"
#include "effects/blur/SpiralBlur.h"
#include "effects/blur/SpiralBlurRenderer.h"
#include "effects/blur/VectorBlur.h"
#include "effects/edges/EdgeEffect.h"
#include "effects/framework/RowRunner.h"
#include "imaging/world/Composite.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH

namespace {

// The ids every filter dissolve's reduced view starts with: the animation
// rows, the reveal and the filter timing.
#define KIV_DISSOLVE_VIEW_HEAD                                                                                     \
    kAnimationModeId, kPercentDoneId, kAnimationTuningId, kHoldInId, kHoldOutId, kEaseInId, kEaseOutId,            \
        kViewEaseCurveId, kAnimationTuningEndId, kLayerToRevealId, kFilterImageId, kFilterDelayId

}  // namespace

// ---------------------------------------------------------------- Blur Dissolve

namespace BlurDissolveFilterNS {

using KIVBlurFilterNS::kChannelId;
using KIVBlurFilterNS::kHorizontalId;
using KIVBlurFilterNS::kVerticalId;

BlurDissolveFilter::BlurDissolveFilter() : FilterDissolve(CatalogueRowOf(kBlurDissolveFilterId), 0x40) {
    DescribeClassOnce();
}

const EffectParamTable& BlurDissolveFilter::GetEffectTable() {
    using namespace kivparams;
    // The layout has to be complete before the static table below, because a function-local static
    // is initialised on the first call only. Later calls fill a layout that nothing reads and
    // return the same table.
    kivtrans::FilterDissolveLayout layout;
    layout.blurLabels = true;
    layout.dissolveApplyMode = 16;  // "Hard Light"
    static const EffectParamTable kTable = kivtrans::FilterDissolveTable(
        kBlurDissolveFilterId,
        {Popup(kivblur::kBlurTypeId, "Blur Type", kivblur::kBlurTypeItems, kivblur::kBlurFast),
         Slider(kMasterBlurId, "Master Blur", {0, 1000}, {0, 300}, 50, 1)},
        {Popup(kChannelId, "Channel",
               "Luminance|Chroma|In Phase Chrominance|Quadrature Chrominance|(-|RGBA|RGB|Red|Green|Blue|Alpha",
               KIVBlurFilterNS::kChannelRGBA),
         Slider(kHorizontalId, "Horizontal", {0, 1000}, {0, 300}, 100, 1),
         Slider(kVerticalId, "Vertical", {0, 1000}, {0, 300}, 100, 1)},
        layout);
    return kTable;
}

const int32_t* BlurDissolveFilter::GetCompactViewParamIds() {
    // Static because the caller receives a bare pointer that must outlive the call. The list
    // carries no length, so the closing -1 is what ends it and has to stay last.
    static const int32_t kIds[] = {KIV_DISSOLVE_VIEW_HEAD,
                                   kivblur::kBlurTypeId,
                                   kMasterBlurId,
                                   kivtrans::kDissolveApplyModeId,
                                   kivtrans::kDissolveApplyMixId,
                                   kivtrans::kFilterExtrasId,
                                   kChannelId,
                                   kHorizontalId,
                                   kVerticalId,
                                   kivtrans::kFilterApplyModeId,
                                   kivtrans::kFilterApplyMixId,
                                   kMixWithOriginalId,
                                   kivtrans::kFilterExtrasEndId,
                                   -1};
    return kIds;
}

bool BlurDissolveFilter::DescribeParams(ParamDescriptionTable& table) {
    // The blur's aspect lock has no control here: off, so "Horizontal" and
    // "Vertical" act apart.
    DescribeIfAbsent(table, uint32_t(kivblur::kLinkVerticalId), InitPopupDescription(0, kKindCheckbox, 0));
    return FilterDissolve::DescribeParams(table);
}

// The base class adds its handles first, then one more handle drives "Master Blur", "Horizontal"
// and "Vertical" together. A null overlay gets no extra handle; any other must really be a
// ContainerOverlay, since the static_cast checks nothing.
void BlurDissolveFilter::AddHandles(EventExtra* event, void* overlay) {
    FilterDissolve::AddHandles(event, overlay);
    if (overlay)
        static_cast<ContainerOverlay*>(overlay)->AddXYSliderHandle(kMasterBlurId, kHorizontalId, kVerticalId,
                                                                   0xFF2020E6u, -1000.0f, 0.0f, -1);
}

// Overwrites "Horizontal" and "Vertical" with this layer's values, so it must run before a
// BlurRenderer is built on this filter and its key frame. "Master Blur" acts as a percentage and
// the layer's amount as a factor.
void BlurDissolveFilter::SetLayerStrengths(const LayerPass& pass) {
    // The strengths of this layer, from the controls each time.
    const float x = pass.amount;
    const float master = GetFloat(kMasterBlurId);
    // With "Horizontal" 100, "Master Blur" 50 and an amount of 0.5 this gives 100 * 50 * 0.5 *
    // 0.01 = 25. At amount 0 both strengths are 0, whatever the controls say.
    SetParamFloat(kHorizontalId, float(double(GetFloat(kHorizontalId) * master * x) * 0.01));
    SetParamFloat(kVerticalId, float(double(GetFloat(kVerticalId) * master * x) * 0.01));
}

// True only if nothing has to touch the layer after the blur: the chooser is disabled or off, the
// filter apply mode maps to 0, and "Mix with Original" is exactly 0. Any later step added to
// ApplyLayerFilter needs its condition here too, or the short route below would miss it.
bool BlurDissolveFilter::FinishesRowsAsItFilters(const LayerPass&) {
    return !(ChooserEnabled() && !IsChooserOff()) &&
           MapApplyMode(int32_t(GetParamValue(kivtrans::kFilterApplyModeId))) == 0 &&
           GetFloat(kMixWithOriginalId) * 0.01f == 0.0f;
}

// The short route: rows are handed to finish while the blur is still running, instead of in a
// second walk over the layer. If a later step still has to change the pixels, the base class
// version takes over.
bool BlurDissolveFilter::ApplyLayerFilterThenFinishRows(const LayerPass& pass, XGWorld& in, XGWorld& out,
                                                        const RowSpanFunction& finish) {
    if (!FinishesRowsAsItFilters(pass)) return FilterDissolve::ApplyLayerFilterThenFinishRows(pass, in, out, finish);
    Host* host = GetCurrentHost();
    // No chooser: this only clears the map of an earlier frame.
    if (ApplyPixelChooser(host, in, out, false)) return true;
    SetLayerStrengths(pass);
    bool finished = false;
    if (KeyFrame* keyFrame = GetKeyFrame()) {
        KIVBlurFilterNS::BlurParams params;
        KIVBlurFilterNS::BlurRenderer blur(host, *this, *keyFrame, in, out, params, false);
        // A false result means the renderer could not finish rows along the way. The whole layer
        // is then blurred by Render, and finished stays false so that the rows are finished
        // further down. The flag keeps finish from being run a second time over rows already done.
        finished = blur.RenderThenFinishRows(finish);
        if (!finished) blur.Render();
    } else {
        // Without a key frame there are no strengths to blur with, so the layer passes through
        // unchanged; out still has to be filled because the finishing step reads it.
        out.CopyFrom(in);
    }
    // The filter apply mode is off and nothing of the original is mixed
    // back: the layer is final.
    if (!finished && !HostWantsStop()) kivtrans::FinishEveryRow(host, out, finish);
    return false;
}

// The full route, with the chooser, the filter apply mode and the mix with the original. It runs
// in that order around the blur, and in itself is never written, so the unblurred pixels stay
// available to the later steps.
bool BlurDissolveFilter::ApplyLayerFilter(const LayerPass& pass, XGWorld& in, XGWorld& out) {
    Host* host = GetCurrentHost();
    // Has to come before GetChooserMixMap, as it brings the map up to date for this frame; a true
    // result abandons the layer before any blur is made.
    if (ApplyPixelChooser(host, in, out, false)) return true;
    // The chooser before the blur (the blur sees the chosen pixels only),
    // after it (the unblurred layer mixed back through the map), or both.
    const int32_t use = int32_t(GetParamValue(kPCApplyId));
    ChannelProcessMap* map = GetChooserMixMap();
    // With a map present, 0 means after the blur only, 1 before it only and 2 both. Without a map
    // both flags are false and the setting has no effect.
    const bool pre = map && (use == 1 || use == 2);
    const bool post = map && (use == 0 || use == 2);
    std::unique_ptr<PixWorld> chosen;
    // The chosen pixels go to a world of their own, since in is needed untouched for the apply
    // mode, the mix and the final composite.
    if (pre) {
        chosen = kivtrans::AllocateWorldLike(in);
        CopyThroughProcessMap(map, in, *chosen);
    }
    const float x = pass.amount;
    SetLayerStrengths(pass);
    if (KeyFrame* keyFrame = GetKeyFrame()) {
        KIVBlurFilterNS::BlurParams params;
        KIVBlurFilterNS::BlurRenderer(host, *this, *keyFrame, pre ? *chosen : in, out, params, false).Render();
    } else {
        out.CopyFrom(in);
    }
    // The percentage becomes a weight on a 256 scale and is then scaled by the ramp of the layer's
    // amount: 50 gives 128, and with a ramp of 0.5 the mode gets 64. The cast drops any fraction.
    ApplyFilterMode(in, out, int32_t(GetParamValue(kivtrans::kFilterApplyModeId)),
                    int32_t(float(GetFloat(kivtrans::kFilterApplyMixId) * 2.56f) * kivtrans::ApplyMixRamp(x)));
    // Once the host wants to stop, the remaining steps are skipped and the function still returns
    // false.
    if (!HostWantsStop()) {
        MixBackOriginal(in, out, GetFloat(kMixWithOriginalId) * 0.01f, post);
        // The blur saw only the chosen pixels, so its result must be combined with the full layer
        // again. The chosen world is no longer needed as the blur's input and is reused to hold a
        // copy of that result for the composite.
        if (pre) {
            chosen->CopyFrom(out);
            CompositeOver(in, out, *chosen, host);
        }
    }
    return false;
}

KIV_REGISTER_EFFECT(BlurDissolveFilter, kBlurDissolveFilterId);

}  // namespace BlurDissolveFilterNS

// ---------------------------------------------------------------- Spiral Blur Dissolve

namespace SpiralBlurDissolveFilterNS {

using kivblur::kCenterId;
using kivblur::kFalloffId;
using kivblur::kKindId;
using KIVSpiralBlurFilterNS::kSpinAmountId;
using KIVSpiralBlurFilterNS::kZoomId;

// Places the centre on the line between the two points for the moving items, or returns one point
// unchanged for the fixed ones. An item other than the first three gives B. The role matters only
// while the centre moves.
Centre LayerCentre(int32_t pointAnimation, int32_t role, float s, Centre a, Centre b) {
    // The incoming layer runs backwards (s = 1 - D) from the other end, so
    // every layer of a frame shares one centre.
    const bool swap = role == 1 && (pointAnimation == kAToB || pointAnimation == kBToA);
    // Example for "A -> B" with A.x = 0.5, B.x = 0.6 and the transition a quarter done: the
    // outgoing layer has s = 0.25 and gets 0.5 + 0.1 * 0.25 = 0.525. The incoming one has s = 0.75
    // with the ends swapped and gets 0.6 - 0.1 * 0.75 = 0.525, the same place.
    const Centre first = swap ? b : a, second = swap ? a : b;
    switch (pointAnimation) {
        case kAToB: return {first.x + (second.x - first.x) * s, first.y + (second.y - first.y) * s};
        case kBToA: return {second.x + (first.x - second.x) * s, second.y + (first.y - second.y) * s};
        case kCenterAOnly: return a;
        default: return b;
    }
}

SpiralBlurDissolveFilter::SpiralBlurDissolveFilter()
    : FilterDissolve(CatalogueRowOf(kSpiralBlurDissolveFilterId), 0x40) {
    DescribeClassOnce();
}

const EffectParamTable& SpiralBlurDissolveFilter::GetEffectTable() {
    using namespace kivparams;
    kivtrans::FilterDissolveLayout layout;
    layout.ease = 40.0f;
    static const EffectParamTable kTable = kivtrans::FilterDissolveTable(
        kSpiralBlurDissolveFilterId,
        {Popup(kKindId, "Kind", kivblur::kKindItems, 0), Slider(kZoomId, "Zoom", {-1000, 1000}, {-300, 300}, 50, 2),
         kivedges::CycleAngle(kSpinAmountId, "Spin Amount", 360.0f), Slider(kFalloffId, "Falloff", {0, 100}, {0, 100}, 50, 1),
         Point(kCenterId, "Center A", 0.5f, 0.5f), Point(kCenterBId, "Center B", 0.6f, 0.4f),
         Popup(kPointAnimationId, "Point Animation", "A -> B|B -> A|Center A|Center B", kAToB)},
        {Checkbox(kReverseSpinId, "Reverse Spin on Reveal", "", false),
         Checkbox(kReverseZoomId, "Reverse Zoom on Reveal", "", false)},
        layout);
    return kTable;
}

const int32_t* SpiralBlurDissolveFilter::GetCompactViewParamIds() { return kivtrans::PlainDissolveViewIds(); }

bool SpiralBlurDissolveFilter::DescribeParams(ParamDescriptionTable& table) {
    // The spiral's sampling switches have no rows: their defaults hold.
    kivblur::DescribeLineBlurSwitches(table, true);
    return FilterDissolve::DescribeParams(table);
}

// Supervises the three popups that decide which other rows are usable, so that a change to one of
// them reaches HandleUserChangedSupervisorParameter. A popup newly consulted there must be added
// to this list as well.
void SpiralBlurDissolveFilter::BuildControls() {
    FilterDissolve::BuildControls();
    for (int32_t id : {int32_t(kKindId), kPointAnimationId, int32_t(kFilterImageId)}) SuperviseParam(id);
}

// The base class updates its own rows first, and a nonzero result from it is passed on with the
// rows below left as they are.
int32_t SpiralBlurDissolveFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = FilterDissolve::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    const int32_t points = GetPopup(kPointAnimationId);
    // A point is greyed only if the centre never uses it: "Center A" when the animation is fixed
    // at B, "Center B" when it is fixed at A. Both moving items keep the two enabled.
    SetParamEnabled(kCenterId, "", points != kCenterBOnly, true);
    SetParamEnabled(kCenterBId, "", points != kCenterAOnly, true);
    const bool smear = GetPopup(kKindId) == 1;
    SetParamEnabled(kFalloffId, "", smear, true);
    const int32_t image = GetPopup(kFilterImageId);
    // The reverse boxes act on the incoming layer alone, so they are enabled only for filter
    // images that include it. "Reverse Zoom on Reveal" also needs kind 1, as "Falloff" does.
    const bool reveal = image == kivtrans::kFilterRevealLayer || image == kivtrans::kFilterSourceAndReveal;
    SetParamEnabled(kReverseSpinId, "", reveal, true);
    SetParamEnabled(kReverseZoomId, "", reveal && smear, true);
    return 0;
}

// A point takes two consecutive ids, x at the id and y at the id plus one. ApplyLayerFilter
// interpolates between these copies because it stores its own result under the id of "Center A";
// reading that id again for the next layer would start from a centre already moved.
void SpiralBlurDissolveFilter::BeginRender() {
    fCentreA = {ReadParamFloat(kCenterId), ReadParamFloat(kCenterId + 1)};
    fCentreB = {ReadParamFloat(kCenterBId), ReadParamFloat(kCenterBId + 1)};
}

bool SpiralBlurDissolveFilter::ApplyLayerFilter(const LayerPass& pass, XGWorld& in, XGWorld& out) {
    Host* host = GetCurrentHost();
    // The amounts arrive linear, as UsesLinearAmounts asks, and are accelerated here. Zoom, spin
    // and the apply mix follow this eased value, while the centre further down follows
    // pass.progress.
    const float a = fWipe.ApplyFilterAcceleration(pass.amount, 1.0f);
    if (ApplyPixelChooser(host, in, out, false)) return true;
    if (ShellStatus() != 0) return true;
    const float keep = GetFloat(kMixWithOriginalId) * 0.01f;
    // The spiral's passes go back and forth between the world they start
    // from and a second one, a kept world (the copy or the first pass
    // writes every pixel of it).  Where the layer and its output have one
    // size the passes start from a copy in the output, so that after an
    // even count of them the blur lies there already; else from a copy in
    // the kept world.
    KeptWorld kept(in.GetWidth(), in.GetHeight());
    PixWorld& scratch = *kept;
    // From here on failures leave by throwing an integer status instead of returning true. The
    // shell's own error is tested first, so it takes precedence over the 4 thrown for a world
    // without pixels.
    if (ShellStatus() != 0) throw int32_t(ShellStatus());
    if (!scratch.HasPixels()) throw int32_t(4);
    const bool fromOutput = out.GetWidth() == in.GetWidth() && out.GetHeight() == in.GetHeight();
    CopyRowsInBands(host, in, fromOutput ? static_cast<XGWorld&>(out) : scratch);

    // Zoom and spin of this layer: the incoming one turns the other way
    // unless its box says otherwise.
    float zoom = GetFloat(kZoomId), spin = GetFloat(kSpinAmountId);
    // With both boxes off, a zoom of 50 at an eased amount of 0.5 becomes 25 on the outgoing layer
    // and -25 on the incoming one. Ticking a box keeps the incoming layer's sign.
    if (pass.role == 1) {
        if (GetParamValue(kReverseZoomId) == 0) zoom = -zoom;
        if (GetParamValue(kReverseSpinId) == 0) spin = -spin;
    }
    SetParamFloat(kZoomId, zoom * a);
    SetParamFloat(kSpinAmountId, spin * a);
    const Centre c =
        LayerCentre(int32_t(GetParamValue(kPointAnimationId)), pass.role, pass.progress, fCentreA, fCentreB);
    SetParamFloat(kCenterId, c.x);
    SetParamFloat(kCenterId + 1, c.y);

    kivblur::SpiralBlurInputs inputs;
    inputs.kind = int32_t(GetParamValue(kKindId));
    // Spin and zoom are read back after the writes above, so they carry this layer's sign and
    // amount. "Falloff" is taken as set and does not change with the amount.
    inputs.spinDegrees = ReadParamFloat(kSpinAmountId);
    inputs.zoom = ReadParamFloat(kZoomId);
    inputs.centerX = c.x;
    inputs.centerY = c.y;
    inputs.falloff = ReadParamFloat(kFalloffId);
    const kivblur::LineBlurSwitches switches = kivblur::ReadLineBlurSwitches(*this);
    inputs.sampling = switches.sampling;
    inputs.strength = switches.strength;
    inputs.strengthX4 = switches.strengthX4;
    kivblur::SpiralBlurParams params;
    kivblur::SpiralBlurRenderer spiral(host, inputs, params);
    // Cascade returns whichever of the two worlds received the last pass, hence the comparison by
    // address. Starting in out, two passes go to scratch and back to out and need no copy; three
    // end in scratch, which must then be copied. Worlds of different sizes cannot be swapped like
    // this, so Render writes out from scratch instead.
    if (!fromOutput) spiral.Render(scratch, out, kivblur::kSpiralSpiral, 1.0f);
    else if (&spiral.Cascade(out, scratch, kivblur::kSpiralSpiral, 1.0f) != &out) CopyRowsInBands(host, scratch, out);

    ApplyFilterMode(in, out, int32_t(GetParamValue(kivtrans::kFilterApplyModeId)),
                    int32_t(float(GetFloat(kivtrans::kFilterApplyMixId) * 2.56f) * kivtrans::ApplyMixRamp(a)));
    MixBackOriginal(in, out, keep);
    return false;
}

KIV_REGISTER_EFFECT(SpiralBlurDissolveFilter, kSpiralBlurDissolveFilterId);

}  // namespace SpiralBlurDissolveFilterNS

// ---------------------------------------------------------------- Vector Blur Dissolve

namespace VectorBlurDissolveFilterNS {

using namespace VectorBlurFilterNS;

VectorBlurDissolveFilter::VectorBlurDissolveFilter()
    : FilterDissolve(CatalogueRowOf(kVectorBlurDissolveFilterId), 0x40) {
    DescribeClassOnce();
}

const EffectParamTable& VectorBlurDissolveFilter::GetEffectTable() {
    using namespace kivparams;
    kivtrans::FilterDissolveLayout layout;
    layout.ease = 20.0f;
    layout.filterImage = kivtrans::kFilterDissolve;
    // The layout above is read only when this static is first initialised, so its ease and filter
    // image must be set before this line.
    static const EffectParamTable kTable = kivtrans::FilterDissolveTable(
        kVectorBlurDissolveFilterId,
        {Popup(kVectorTypeId, "Vector Type",
               "Natural|Constant Length|Perpendicular|Direction Center|Direction Fading|Natural with Offset|"
               "Constant with Offset",
               kDirectionFading),
         kivedges::CycleAngle(kAngularOffsetId, "Angular Offset", 0.0f), Slider(kTextureId, "Texture", {-100, 100}, {0, 10}, 1, 1),
         Checkbox(kIgnoreEdgesId, "Ignore Edge Pixels", "", true),
         Slider(kLengthId, "Blur length", {-500, 500}, {-300, 300}, 30, 1),
         Layer(kMapLayerId, "Vector Map Layer", -1),
         Popup(kBaseMapOnId, "Base Map on", "Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation", 4),
         Slider(kMapSoftnessId, "Map Softness", {0, 1000}, {0, 100}, 15, 2)},
        {Checkbox(kReverseBlurId, "Reverse Blur on Reveal", "", false),
         Checkbox(kReverseAngleId, "Reverse Angle on Reveal", "", false)},
        layout);
    return kTable;
}

// The reduced view leaves out "Ignore Edge Pixels" and the two reverse boxes, which the full table
// does have. A new row of the table shows up here only if its id is added before the closing -1.
const int32_t* VectorBlurDissolveFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {KIV_DISSOLVE_VIEW_HEAD,
                                   kivtrans::kDissolveApplyModeId,
                                   kivtrans::kDissolveApplyMixId,
                                   kivtrans::kFilterExtrasId,
                                   kVectorTypeId,
                                   kAngularOffsetId,
                                   kTextureId,
                                   kLengthId,
                                   kMapLayerId,
                                   kBaseMapOnId,
                                   kMapSoftnessId,
                                   kMixWithOriginalId,
                                   kivtrans::kFilterExtrasEndId,
                                   -1};
    return kIds;
}

bool VectorBlurDissolveFilter::DescribeParams(ParamDescriptionTable& table) {
    // The vector blur's chooser modulation has no rows here.
    DescribeIfAbsent(table, uint32_t(kScaleLengthId), InitSliderDescription(0.0f, 100.0f, 100.0f, 0, 0));
    DescribeIfAbsent(table, uint32_t(kAngularShiftId), InitPopupDescription(0, kKindAngle, 0));
    DescribeIfAbsent(table, uint32_t(kChooserGroupStartId), InitPopupDescription(0, kKindGroupStart, 0));
    DescribeIfAbsent(table, uint32_t(kChooserGroupEndId), InitPopupDescription(0, kKindGroupEnd, 0));
    return FilterDissolve::DescribeParams(table);
}

void VectorBlurDissolveFilter::BuildControls() {
    FilterDissolve::BuildControls();
    for (int32_t id : {int32_t(kVectorTypeId), int32_t(kFilterImageId)}) SuperviseParam(id);
}

int32_t VectorBlurDissolveFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = FilterDissolve::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    const int32_t type = GetPopup(kVectorTypeId);
    // The test is by position in the "Vector Type" popup: the offset is usable from the direction
    // types onwards. Reordering the items or inserting one has to keep the constants in step with
    // the list.
    SetParamEnabled(kAngularOffsetId, "", type >= kDirectionCenter, true);
    const int32_t image = GetPopup(kFilterImageId);
    const bool reveal = image == kivtrans::kFilterRevealLayer || image == kivtrans::kFilterSourceAndReveal;
    SetParamEnabled(kReverseBlurId, "", reveal, true);
    // Reversing the angle makes sense only where an angular offset is used, so this box needs a
    // suitable type as well as a filter image that includes the incoming layer.
    SetParamEnabled(kReverseAngleId, "", reveal && type >= kDirectionCenter, true);
    return 0;
}

bool VectorBlurDissolveFilter::ApplyLayerFilter(const LayerPass& pass, XGWorld& in, XGWorld& out) {
    Host* host = GetCurrentHost();
    const float x = fWipe.ApplyFilterAcceleration(pass.amount, 1.0f);
    if (ApplyPixelChooser(host, in, out, false)) return true;
    if (ShellStatus() != 0) return true;
    const float keep = GetFloat(kMixWithOriginalId) * 0.01f;
    float length = GetFloat(kLengthId);
    // Unlike in the spiral dissolve, the incoming layer keeps its direction until the box is
    // ticked. A length of 30 at an eased amount of 0.5 is then stored as -15 instead of 15.
    if (pass.role == 1 && GetParamValue(kReverseBlurId) != 0) length = -length;
    if (pass.role == 1 && GetParamValue(kReverseAngleId) != 0)
        SetParamFloat(kAngularOffsetId, GetFloat(kAngularOffsetId) + 180.0f);
    SetParamFloat(kLengthId, x * length);

    // The map: the "Vector Map Layer", or the layer being filtered.
    VectorBlurParams params;
    // The checkout is held in a local until the function returns, because params.mapWorld points
    // into it while the renderer runs. If no layer was checked out or it has no pixels, the
    // filtered layer serves as its own map.
    const std::unique_ptr<LayerCheckout> layer = CheckOutLayer(kMapLayerId, in);
    params.mapWorld = layer && layer->GetWorld().HasPixels() ? &layer->GetWorld() : &in;
    // With the chooser on, the per-pixel length path runs at full length.
    const ProcessMap* map = GetChooserMixMap();
    // With a map the scale is 1, the switch is on and the renderer gets the map; without one the
    // scale is 0, the switch is off and the pointer is null. The three fields have to agree, so
    // change them together.
    params.scaleLength = map ? 1.0f : 0.0f;
    params.scaleLengthOn = std::fabs(params.scaleLength) > 1e-6f;
    params.processMap = params.scaleLengthOn ? map : nullptr;
    VectorBlurInputs inputs;
    inputs.vectorType = int32_t(GetParamValue(kVectorTypeId));
    inputs.angularOffsetDegrees = ReadParamFloat(kAngularOffsetId);
    inputs.texture = ReadParamFloat(kTextureId);
    inputs.ignoreEdges = GetParamValue(kIgnoreEdgesId) != 0;
    inputs.length = ReadParamFloat(kLengthId);
    inputs.baseMapOn = int32_t(GetParamValue(kBaseMapOnId));
    inputs.mapSoftness = ReadParamFloat(kMapSoftnessId);
    VectorBlurRenderer(host, inputs, in, out, params).Render();

    // The apply mode is skipped once the host wants to stop. Otherwise its weight is the
    // percentage on a 256 scale times the ramp, so a mix of 100 with a full ramp gives 256.
    if (!HostWantsStop())
        ApplyFilterMode(in, out, int32_t(GetParamValue(kivtrans::kFilterApplyModeId)),
                        int32_t(float(double(GetFloat(kivtrans::kFilterApplyMixId)) * 2.56) *
                                kivtrans::ApplyMixRamp(x)));
    MixBackOriginal(in, out, keep);
    return false;
}

KIV_REGISTER_EFFECT(VectorBlurDissolveFilter, kVectorBlurDissolveFilterId);

}  // namespace VectorBlurDissolveFilterNS
KIV_END_DEPTH
