/*
 * Declares the controls of a lit sphere effect, puts its handles on the overlay and passes each
 * frame to a shared sphere renderer. Most parameter ids come from SphereFilterNS, so the renderer
 * can read the values from the key frame by the same ids. Only the reflection layer is fetched
 * here, since it has to be checked out before the renderer is built.
 */
#include "effects/threed/Sphere.h"

#include <memory>

#include "effects/distort/SphereRenderer.h"
#include "overlays/ContainerOverlay.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace KIVSphereFilterNS {

namespace {

using namespace SphereFilterNS;

// The sphere starts unrotated and centred, as "Offset" defaults to 0.5, 0.5. "Reflective" defaults
// to 0.
const kivparams::ParamDecl kOwnParams[] = {
    kivdistort::Angle(kRotationXId, "Rotation X", 0.0f),
    kivdistort::Angle(kRotationYId, "Rotation Y", 0.0f),
    kivdistort::Angle(kRotationZId, "Rotation Z", 0.0f),
    kivparams::Slider(kRadiusId, "Radius", {0, 100}, {0, 10}, 0.5f, 2),
    kivdistort::Point(kOffsetId, "Offset", 0.5f, 0.5f),
    kivparams::Popup(kRenderId, "Render", kRenderItems, kFrontAndBack),
    kivdistort::Angle(kLightDirectionId, "Light Direction", -45.0f),
    kivparams::Slider(kLightDepthId, "Light Depth", {-20, 20}, {-5, 5}, 0.5f, 3),
    kivparams::Slider(kAmbientId, "Ambient", {0, 0.5f}, {0, 0.5f}, 0.0625f, 3),
    kivparams::Slider(kDiffuseId, "Diffuse", {0, 1}, {0, 1}, 0.5f, 3),
    kivparams::Slider(kSpecularId, "Specular", {0, 1}, {0, 1}, 0.5f, 3),
    kivparams::Slider(kRoughnessId, "Roughness", {0.0039f, 0.25f}, {0.0039f, 0.25f}, 0.03125f, 3),
    kivparams::Slider(kReflectiveId, "Reflective", {0, 1}, {0, 1}, 0.0f, 3),
    kivparams::Layer(kReflectionMapId, "Reflection Map", -1),
    kivparams::Checkbox(kInternalShadowsId, "Enable Internal Shadows", "", false),
    kivparams::Checkbox(kTransparencyFalloffId, "Enable Transparency Falloff", "", false),
};

// Leaves out the two checkboxes, internal shadows and transparency falloff. The list ends at -1.
const int32_t kCompactView[] = {kRotationXId, kRotationYId,      kRotationZId,  kRadiusId,  kOffsetId,
                                kRenderId,    kLightDirectionId, kLightDepthId, kAmbientId, kDiffuseId,
                                kSpecularId,  kRoughnessId,      kReflectiveId, kReflectionMapId, -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.shape = kivstylize::Shape::kTrackerOnly;
    t.outFlags = 0x40;
    // "Offset" is the one point offered for tracking, and trackedPointId must name the same
    // parameter as this item.
    t.trackerItems = "None|Offset";
    t.trackedPointId = kOffsetId;
    t.geometrics = false;
    return t;
}

}  // namespace

KIVSphereFilter::KIVSphereFilter() : KIVStylizeFilter(CatalogueRowOf(kSphereFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& KIVSphereFilter::GetEffectTable() {
    // The tracker's parameters are added after the effect's own. The table is built once and kept
    // for later calls.
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kSphereFilterId).effectName, false).Add(kOwnParams).Tracker().Build();
    return kTable;
}

const int32_t* KIVSphereFilter::GetCompactViewParamIds() { return kCompactView; }

// The dials and the "Radius" handle sit on the sphere's centre, "Offset",
// and follow it when a track drives it.
void KIVSphereFilter::AddHandles(EventExtra*, void* overlay) {
    // Without an overlay there is nothing to attach handles to. The pointer is untyped, so the
    // caller must pass a ContainerOverlay.
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kRotationXId, 0.0f, 0xFF2020E6u, 1, kOffsetId);
    c.AddRotationHandle(kRotationYId, 0.0f, 0xFF20C020u, 2, kOffsetId);
    c.AddRotationHandle(kRotationZId, 0.0f, 0xFFE62020u, 3, kOffsetId);
    c.AddSliderHandle(kRadiusId, 0xFFE6E620u, 15.0f, kOffsetId, kFrameCentre);
}

int32_t KIVSphereFilter::Render(EffectFrame& frame) {
    // Declared before the renderer so that it is destroyed after it: locals go in reverse order,
    // and the checkout must last as long as the renderer may use map.
    std::unique_ptr<LayerCheckout> reflection;
    XGWorld* map = CheckOutLayer(reflection, kReflectionMapId, frame.source);
    KIVSphereRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, GetChooserMixMap(), map);
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(KIVSphereFilter, kSphereFilterId);

}  // namespace KIVSphereFilterNS
KIV_END_DEPTH
