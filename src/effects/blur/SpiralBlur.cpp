/*
 * Renders the spiral and spin blurs through one shared path. SpiralFamilyFilter copies the frame
 * into a scratch picture, collects the parameters and line blur switches, and lets
 * SpiralBlurRenderer write the output; the variant given at construction tells it which blur to
 * run. The two concrete filters supply their parameter tables, compact view lists and on-screen
 * handles. They use the same parameter ids, which is what lets the shared Render read either
 * table.
 */
#include "effects/blur/SpiralBlur.h"

#include "XPlatform/Classes/KeptWorld.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/blur/SpiralBlurRenderer.h"
#include "effects/blur/TapCascade.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace KIVSpiralBlurFilterNS {

using namespace kivblur;

// The variant is fixed for the life of the filter. Render uses it both to decide whether Zoom is
// read and to tell the renderer what to do.
SpiralFamilyFilter::SpiralFamilyFilter(const CatalogueRow& row, int32_t variant)
    : CentredBlurFilter(row), fVariant(variant) {}

int32_t SpiralFamilyFilter::Render(EffectFrame& frame) {
    // Kept from frame to frame: the copy below writes every pixel of it.
    const KeptWorld kept(frame.source.GetWidth(), frame.source.GetHeight());
    PixWorld& scratch = *kept;
    // Checked before the copy, which needs pixels to write to; on failure the output is left
    // untouched.
    if (!scratch.HasPixels()) return kShellErrOutOfMemory;
    // The renderer is given this copy rather than the frame's own source, so the source is not
    // what it works on.
    kivblur::CopyRowsInBands(frame.host, frame.source, scratch);
    SpiralBlurInputs in;
    in.kind = frame.Int(kKindId);
    in.spinDegrees = frame.Float(kSpinAmountId);
    // The spin table has no Zoom row, so its value is not asked for and counts as 0, which leaves
    // a pure rotation.
    in.zoom = fVariant == kSpiralSpin ? 0.0f : frame.Float(kZoomId);
    in.centerX = frame.Float(kCenterId);
    // A point parameter takes two ids in a row, x first and then y, so the id after kCenterId must
    // not be given to another parameter.
    in.centerY = frame.Float(kCenterId + 1);
    in.falloff = frame.Float(kFalloffId);
    const LineBlurSwitches switches = ReadLineBlurSwitches(*this);
    in.sampling = switches.sampling;
    in.strength = switches.strength;
    in.strengthX4 = switches.strengthX4;
    // Declared before the renderer that receives it, so it is still alive when the renderer is
    // destroyed.
    SpiralBlurParams params;
    SpiralBlurRenderer renderer(frame.host, in, params);
    renderer.Render(scratch, frame.output, fVariant, 1.0f);
    return 0;
}

namespace {

const kivparams::ParamDecl kSpiralParams[] = {
    kivparams::Popup(kKindId, "Kind", kKindItems, 0, kRowCollapsed | kRowSupervised),
    kivparams::Slider(kZoomId, "Zoom", {-1000, 1000}, {-300, 300}, 0.0f, 2),
    kivparams::Angle(kSpinAmountId, "Spin Amount", 0.0f),
    kivparams::Slider(kFalloffId, "Falloff", {0, 100}, {0, 100}, 50.0f, 1),
    kivparams::Point(kCenterId, "Center", 0.5f, 0.5f),
};

}  // namespace

SpiralBlurFilter::SpiralBlurFilter() : SpiralFamilyFilter(CatalogueRowOf(kSpiralBlurFilterId), kSpiralSpiral) {
    DescribeClassOnce();
}

const EffectParamTable& SpiralBlurFilter::GetEffectTable() {
    static const EffectParamTable kTable = BlurParamTable(kSpiralBlurFilterId, kSpiralParams,
                                                          kivrows::ChooserRows::kWithCentre, true,
                                                          {"Unused|Zoom|Spin Amount", 3, false});
    return kTable;
}

const int32_t* SpiralBlurFilter::GetReactorTargets(int32_t& count) {
    // Same order as the "Unused|Zoom|Spin Amount" items in GetEffectTable, with 0 for the unused
    // entry. A new target needs an item, an id here and a higher count in both places.
    static const int32_t kTargets[] = {0, kZoomId, kSpinAmountId};
    count = 3;
    return kTargets;
}

const int32_t* SpiralBlurFilter::GetCompactViewParamIds() {
    // The -1 ends the list, as no length is returned with it.
    static const int32_t kIds[] = {kKindId, kZoomId, kSpinAmountId, kFalloffId, kCenterId, kMixWithOriginalId, -1};
    return kIds;
}

KIV_REGISTER_EFFECT(SpiralBlurFilter, kSpiralBlurFilterId);

}  // namespace KIVSpiralBlurFilterNS

namespace SpinBlurFilterNS {

using KIVSpiralBlurFilterNS::kCenterId;
using KIVSpiralBlurFilterNS::kFalloffId;
using KIVSpiralBlurFilterNS::kKindId;
using KIVSpiralBlurFilterNS::kSpinAmountId;

namespace {

// The falloff row is labelled "Spin Falloff" but keeps the id of the spiral's Falloff, so the
// shared Render finds it.
const kivparams::ParamDecl kSpinParams[] = {
    kivparams::Popup(kKindId, "Kind", kivblur::kKindItems, 0, kRowCollapsed | kRowSupervised),
    kivparams::Angle(kSpinAmountId, "Spin Amount", 0.0f),
    kivparams::Slider(kFalloffId, "Spin Falloff", {0, 100}, {0, 100}, 50.0f, 1),
    kivparams::Point(kCenterId, "Center", 0.5f, 0.5f),
};

}  // namespace

SpinBlurFilter::SpinBlurFilter() : SpiralFamilyFilter(CatalogueRowOf(kSpinBlurFilterId), kivblur::kSpiralSpin) {
    DescribeClassOnce();
}

const EffectParamTable& SpinBlurFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivblur::BlurParamTable(kSpinBlurFilterId, kSpinParams, kivrows::ChooserRows::kWithCentre);
    return kTable;
}

const int32_t* SpinBlurFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kKindId, kSpinAmountId, kFalloffId, kCenterId, kMixWithOriginalId, -1};
    return kIds;
}

KIV_REGISTER_EFFECT(SpinBlurFilter, kSpinBlurFilterId);

}  // namespace SpinBlurFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace KIVSpiralBlurFilterNS {

// Attaches the handles to the Center point, so they belong with the place the blur turns around. A
// null overlay is ignored.
void SpiralBlurFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kSpinAmountId, 0.0f, 0xFFE62020u, 0, kCenterId);
    c.AddSliderHandle(kZoomId, 0xFF2020E6u, 15.0f, kCenterId, kFrameCentre);
    // Falloff gets a handle only while Kind is something other than its first item, the default.
    if (GetPopup(kKindId) != 0) c.AddSliderHandle(kFalloffId, 0xFF20C020u, -15.0f, kCenterId, kFrameCentre);
}

}  // namespace KIVSpiralBlurFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace SpinBlurFilterNS {

// Offers the same handles as the spiral effect except Zoom, which this effect does not have. The
// Falloff handle again depends on Kind.
void SpinBlurFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(KIVSpiralBlurFilterNS::kSpinAmountId, 0.0f, 0xFFE62020u, 0, KIVSpiralBlurFilterNS::kCenterId);
    if (GetPopup(KIVSpiralBlurFilterNS::kKindId) != 0)
        c.AddSliderHandle(KIVSpiralBlurFilterNS::kFalloffId, 0xFF2020E6u, 0.0f, KIVSpiralBlurFilterNS::kCenterId, kFrameCentre);
}

}  // namespace SpinBlurFilterNS
KIV_END_DEPTH
