/*
 * Declares the controls of a height-field effect, puts three of them on the frame as handles and
 * hands their values to the settings; the pixel work is left to the base class. One set of
 * parameter ids joins the parts: the table defines them, and AddHandles and Derive refer to the
 * sliders by them.
 */
#include "effects/stylize/Glass.h"

#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace GlassFilterNS {

namespace {

using namespace kivparams;
using namespace kivheightfield;

const ParamDecl kOwnParams[] = {
    Layer(kLayerId, "Bump Map", -1),
    Popup(kChannelId, "Channel", kChannelItems, 4),
    Slider(kSmoothnessId, "Smoothness", {0, 1000}, {0, 50}, 10.0f, 2),
    Slider(kHeightId, "Height", {-200, 200}, {-200, 200}, 50.0f, 2),
    Slider(kDisplacementId, "Displacement", {-1000, 1000}, {-200, 200}, 25.0f, 2),
};

// The getter returns a bare pointer without a length, so the closing -1 marks the end and has to
// stay last.
const int32_t kCompactView[] = {0x850001, 0x850002, 0x850003, 0x850004, 0x850005, 0x840001, 0x840002,
                                0x840003, 0x840004, 0x840005, 0x840006, 0x840008, 0x840009, 0x84000A,
                                0x84000B, 0x84000C, 0x84000D, 0x84000E, 0x84000F, 0x840010, 0x840011,
                                0x840012, 0x74,     -1};

}  // namespace

GlassFilter::GlassFilter() : HeightFieldFilter(CatalogueRowOf(kGlassFilterId), true) { DescribeClassOnce(); }

const EffectParamTable& GlassFilter::GetEffectTable() {
    static const EffectParamTable kTable = [] {
        // Named locals keep the rows alive until Build has run, since Add is given only pointers
        // and sizes for them.
        const auto light = LightBlockRows();
        const auto chooser = ApplyChooserRows("Modify Height");
        kivstylize::TableBuilder b(CatalogueRowOf(kGlassFilterId).effectName, true);
        b.Add(kOwnParams).Add(light.data(), light.size()).Mix().Add(chooser.data(), chooser.size());
        return b.Tracker().Chooser(kivrows::ChooserRows::kPlain).Build();
    }();
    return kTable;
}

const int32_t* GlassFilter::GetCompactViewParamIds() { return kCompactView; }

void GlassFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kSmoothnessId, 0xFFE62020u, 0.0f, -1, kFrameCentre);
    c.AddSliderHandle(kHeightId, 0xFF20C020u, 30.0f, -1, kFrameCentre);
    c.AddSliderHandle(kDisplacementId, 0xFF2020E6u, -30.0f, -1, kFrameCentre);
}

void GlassFilter::Derive(HeightFieldSettings& s, const EffectFrame& frame) {
    // All three arguments are floats, so swapping two would still compile; the order is
    // smoothness, height, displacement.
    s.DeriveGlass(frame.Float(kSmoothnessId), frame.Float(kHeightId), frame.Float(kDisplacementId));
}

KIV_REGISTER_EFFECT(GlassFilter, kGlassFilterId);

}  // namespace GlassFilterNS
KIV_END_DEPTH
