/*
 * Gathers one frame's parameters into a HeightFieldSettings and hands it to a HeightFieldRenderer,
 * which does the drawing. Render fills the scales first, then the light, the height layer and the
 * chooser's flags, and last, through Derive, the values of the concrete effect. The row builders
 * declare the light and chooser controls, and the supervisor handler keeps the chooser's rows in
 * step with its mode.
 */
#include "effects/stylize/HeightFieldEffect.h"

#include <cmath>
#include <memory>

#include "BackEnd/Blend/BlendOps.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/particle/ParticleFrame.h"
#include "params/FrameworkIds.h"
#include "shell/LayerCheckout.h"

KIV_BEGIN_DEPTH
namespace kivheightfield {

using namespace kivparams;

std::vector<ParamDecl> LightBlockRows() {
    kivparticle::LightRowDefaults d;
    d.elevation = 70, d.ambient = 50, d.diffuse = 50, d.specular = 100, d.spread = 0.03f, d.onRow = true;
    return kivparticle::LightRows(d);
}

std::vector<ParamDecl> ApplyChooserRows(const char* heightName) {
    return {GroupStart(kApplyGroupId, "Apply PixelChooser"), Checkbox(kModifyHeightId, heightName, "", true),
            Checkbox(kModifyLightingId, "Modify Lighting", "", true),
            Checkbox(kModifyDisplacementId, "Modify Displacement", "", false), GroupEnd(kApplyGroupEndId)};
}

}  // namespace kivheightfield

using namespace kivheightfield;

namespace {

kivstylize::StylizeTraits Traits(bool glass) {
    kivstylize::StylizeTraits t;
    t.compare = true;
    t.clearsOutput = false;
    t.outFlags = 0x4;
    t.outFlags2 = glass ? 0x1000 : 0;
    t.trackerItems = "None|PixelChooser|Light Position";
    t.trackedPointId = lightids::kPosition;
    return t;
}

}  // namespace

HeightFieldFilter::HeightFieldFilter(const CatalogueRow& row, bool glass)
    : KIVStylizeFilter(row, Traits(glass)), fHeightName(glass ? "Modify Height" : "Modify Blob Height") {}

// The base class goes first, and a nonzero result from it ends the call before any row is touched.
int32_t HeightFieldFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    // ids and names run in parallel, so the count of 5 passed to EnableRows must change with both.
    const int32_t ids[] = {kApplyGroupId, kModifyHeightId, kModifyLightingId, kModifyDisplacementId,
                           kApplyGroupEndId};
    const char* const names[] = {"Apply PixelChooser", fHeightName, "Modify Lighting", "Modify Displacement", ""};
    kivparticle::EnableRows(*this, ids, names, 5, GetPopup(int32_t(kPCModeId)) != 0);
    kivparticle::UpdateLightRows(*this, true);
    return 0;
}

bool HeightFieldFilter::RunPixelChooser(PixWorld* source, PixWorld* output) {
    return ApplyPixelChooser(source, output, true);
}

// The percentage becomes a 0..256 blend amount: 25 gives 0.25, then 64. NaN needs its own test
// because it compares unequal to 0.
void HeightFieldFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    const float m = GetFloat(kMixWithOriginalId) * 0.01f;
    if (m != 0 && !std::isnan(m)) BlendIntoPremultiplied(source, output, m * 256.0f);
}

int32_t HeightFieldFilter::Render(EffectFrame& frame) {
    HeightFieldSettings s;
    const float aspect = GetPixelAspectRatio();
    // The scales must be set before the light is evaluated, which takes xScale and yScale. An
    // aspect of 2 gives 0.5; zero, negative or NaN gives 1.
    s.SetScales(GetDownsampleX(), GetDownsampleY(), aspect > 0 ? 1 / aspect : 1.0f, GetFieldScale());
    const InData* in = GetInData();
    s.light = EvaluateLightProperties(kivparticle::ReadLightBlock(frame), frame.output.GetWidth(),
                                      frame.output.GetHeight(), s.xScale, s.yScale, false, in ? in->currentTime : 0);
    // The layer at the output's size; without one, the effect's own input.
    std::unique_ptr<LayerCheckout> layer;
    // The settings keep a plain pointer to this world, so layer has to stay in scope until the
    // renderer is done.
    const XGWorld* heights = CheckOutLayer(layer, kLayerId, frame.output);
    s.heightSource = heights ? heights : &frame.source;
    s.highQuality = GetQuality() == 2;
    s.channel = frame.Int(kChannelId);
    ChannelProcessMap* map = GetChooserMixMap();
    s.chooserMap = map;
    // Without a map the three flags are false, whatever the checkboxes say.
    s.modifyHeight = map && frame.Checkbox(kModifyHeightId);
    s.modifyDisplacement = map && frame.Checkbox(kModifyDisplacementId);
    s.modifyLighting = map && frame.Checkbox(kModifyLightingId);
    Derive(s, frame);
    HeightFieldRenderer renderer(frame.host, frame.source, frame.output, s);
    renderer.Render();
    return 0;
}

KIV_END_DEPTH
