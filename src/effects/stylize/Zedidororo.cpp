/*
 * Plugs the blob effect into the shared height-field filter. It supplies the parameter table, the
 * compact view list and two slider handles, and hands three slider values on to the blob settings.
 * No pixel is touched here: Derive is the point where the frame's values enter
 * HeightFieldSettings, and the base class is given the catalogue row at construction.
 */
#include "effects/stylize/Zedidororo.h"

#include "XPlatform/Classes/PixWorld.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace ZedidororoFilterNS {

namespace {

using namespace kivparams;
using namespace kivheightfield;

const ParamDecl kOwnParams[] = {
    Layer(kLayerId, "Blob Layer", -1),
    Popup(kChannelId, "Channel", kChannelItems, 4),
    Slider(kSmoothnessId, "Smoothness", {0, 1000}, {0, 100}, 10.0f, 2),
    Slider(kDisplacementId, "Displacement", {-1024, 1024}, {-300, 300}, 10.0f, 2),
    Slider(kCutOffId, "Cut Off", {0, 100}, {0, 100}, 0.0f, 2),
};

// The list is handed out as a bare pointer without a length, so the closing -1 has to stay last.
const int32_t kCompactView[] = {0x850001, 0x850002, 0x850003, 0x850005, 0x850006, 0x840001, 0x840002,
                                0x840003, 0x840004, 0x840005, 0x840006, 0x840008, 0x840009, 0x84000A,
                                0x84000B, 0x84000C, 0x84000D, 0x84000E, 0x84000F, 0x840010, 0x840011,
                                0x840012, 0x74,     -1};

}  // namespace

ZedidororoFilter::ZedidororoFilter() : HeightFieldFilter(CatalogueRowOf(kZedidororoFilterId), false) {
    DescribeClassOnce();
}

const EffectParamTable& ZedidororoFilter::GetEffectTable() {
    // The lambda runs on the first call only; later calls, from other instances too, get the same
    // table.
    static const EffectParamTable kTable = [] {
        const auto light = LightBlockRows();
        const auto chooser = ApplyChooserRows("Modify Blob Height");
        kivstylize::TableBuilder b(CatalogueRowOf(kZedidororoFilterId).effectName, true);
        // The order of these calls is the order in which the rows are added: own rows, light
        // block, Mix, chooser.
        b.Add(kOwnParams).Add(light.data(), light.size()).Mix().Add(chooser.data(), chooser.size());
        return b.Tracker().Chooser(kivrows::ChooserRows::kPlain).Build();
    }();
    return kTable;
}

const int32_t* ZedidororoFilter::GetCompactViewParamIds() { return kCompactView; }

void ZedidororoFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kSmoothnessId, 0xFFE62020u, 15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kDisplacementId, 0xFF2020E6u, -15.0f, -1, kFrameCentre);
}

void ZedidororoFilter::Derive(HeightFieldSettings& s, const EffectFrame& frame) {
    // The size passed along is that of the source, not of the output.
    s.DeriveBlobs(frame.Float(kSmoothnessId), frame.Float(kDisplacementId), frame.Float(kCutOffId),
                  frame.source.GetWidth(), frame.source.GetHeight());
}

KIV_REGISTER_EFFECT(ZedidororoFilter, kZedidororoFilterId);

}  // namespace ZedidororoFilterNS
KIV_END_DEPTH
