/*
 * Turns three speed parameters into distances and an angle by adding them up over time, then hands
 * these to a renderer that draws the pieces. Render first calls ComputeZerarAruveAmounts, whose
 * result decides between leaving the output alone, copying the source and drawing. The running
 * sums are not kept between frames: they are rebuilt from time 0, so a frame does not depend on
 * the one rendered before it, but an animated speed costs more reads the later the frame. The
 * parameter table, the compact view and the overlay handles share the same parameter ids.
 */
#include "effects/particle/ZerarAruve.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/AERecords.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/light/LightEffectSupport.h"
#include "effects/particle/ParticleFrame.h"
#include "helpers/ParticleGeometry.h"
#include "overlays/ContainerOverlay.h"
#include "shell/ParamValues.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace ZerarAruveFilterNS {

namespace {

using namespace kivparams;

ParamDecl WithCount(ParamDecl d, int32_t count) {
    d.row.count = count;
    return d;
}

// Degrees per second, up to 99.9975 turns either way, shown over one turn.
ParamDecl RotationSpeedRow() {
    ParamDecl d = Angle(kRotationSpeedId, "Rotation Speed", 360);
    d.row.count = 2;
    d.description = InitRangedSliderDescription(-35999, 35999, -360, 360, 360, kKindAngle, 0);
    return d;
}

const ParamDecl kOwnParams[] = {
    Slider(kShiftStartId, "Shift Start Time (secs)", {-3000, 3000}, {-20, 20}, 0, 2, kRowStatic),
    Slider(kScatterSpeedId, "Scatter Speed", {-128, 128}, {-5, 5}, 1, 2),
    Slider(kGravityId, "Gravity", {-128, 128}, {-5, 5}, 1, 2),
    RotationSpeedRow(),
    WithCount(Point(kCenterId, "Center Force", 0.5f, 0.5f), 2),
    kivlight::PercentSlider(kDirectionRandomnessId, "Direction Randomness", {0, 1}, {0, 1}, 0.125f, 1),
    kivlight::PercentSlider(kSpeedRandomnessId, "Speed Randomness", {0, 1}, {0, 1}, 0.875f, 1),
    Slider(kGridSpacingId, "Grid Spacing", {1, 250}, {1, 250}, 15, 0, kRowStatic),
    Popup(kObjectId, "Object", "Polygon|Textured Polygon|(-|Square|Textured Square", kTexturedPolygon),
    WithCount(Checkbox(kDepthSortId, "Enable Depth Sort", "", true), 2),
    Slider(kSeedId, "Random Seed", {0, 32000}, {0, 32000}, 0, 1),
};

// The list is handed out as a bare pointer without a length, so -1 must stay last.
const int32_t kCompactView[] = {kShiftStartId,          kScatterSpeedId,    kGravityId,     kRotationSpeedId,
                                kCenterId,              kDirectionRandomnessId, kSpeedRandomnessId, kGridSpacingId,
                                kObjectId,              kDepthSortId,       kSeedId,        -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.shape = kivstylize::Shape::kShellDirect;
    t.outFlags = 6;
    t.outFlags2 = 0x1000;
    t.geometrics = false;
    return t;
}

}  // namespace

// Sums each speed frame by frame, since an animated speed cannot be multiplied by the elapsed
// time. The amounts are cleared first, so they are all 0 both on failure and before the start.
bool ComputeZerarAruveAmounts(FilterShell& shell, KeyFrame& values, ZerarAruveAmounts& out) {
    out = ZerarAruveAmounts{};
    const InData* in = shell.GetInData();
    ShutterInput input;
    if (in) input = ShutterInput{in->currentTime, in->timeStep, in->timeScale, 0};
    ShutterTiming T;
    ComputeShutterTiming(T, input, shell.GetLocalTimeStep(true));
    const int32_t d = T.duration, scale = T.timeScale;
    if (d == 0 || scale == 0) return false;
    // The shift is in seconds and the time in host units: at scale 600, a shift of 2 and a current
    // time of 1500 leave 1500 - 1200 = 300.
    const float elapsed = float(T.currentTime) + values.GetFloat(kShiftStartId) * -1 * float(scale);
    // Converting a float outside the int32_t range is undefined, hence the clamp before the cast.
    out.elapsed = int32_t(std::clamp(std::trunc(elapsed), -2e9f, 2e9f));
    if (out.elapsed <= 0) return true;
    // Whole frames n and the remaining part o: 250 units at a duration of 100 give 2 and 0.5. The
    // floor is taken of the float value, so a quotient just under 3 may round up to 3; o is then
    // slightly negative and the partial step is skipped.
    const double q = double(out.elapsed) / d;
    const double n = std::floor(double(float(q)));
    const double o = q - n;
    KIVFilterShell reader(&shell);
    // A speed without keys is read once (the same value at every time).
    struct Speed {
        int32_t id;
        bool constant;
        double value;
        float sum;
    } speeds[3] = {{kScatterSpeedId, false, 0, 0}, {kGravityId, false, 0, 0}, {kRotationSpeedId, false, 0, 0}};
    for (Speed& v : speeds) {
        v.constant = !shell.IsParamAnimated(v.id);
        if (v.constant) v.value = reader.GetParamFixedAtTime(nullptr, v.id, T.currentTime, d);
    }
    // Sample times are counted from 0, not from the shifted start.
    auto add = [&](double time, double weight) {
        for (Speed& v : speeds) {
            const double value = v.constant ? v.value : reader.GetParamFixedAtTime(nullptr, v.id, int32_t(time), d);
            v.sum = float(double(v.sum) + value * weight);
        }
    };
    // With n = 2 and o = 0.5, a constant speed of 4 sums to 4 + 4 + 2 = 10.
    for (double k = 0; k < n; k += 1) add(k * d, 1);
    if (o > 0) add(n * d, o);
    const float S = speeds[0].sum, G = speeds[1].sum, R = speeds[2].sum;
    // Seconds per frame, which turns the sums from speed times frames into speed times seconds.
    const float w = float(double(d) / scale);
    out.scatter = w * S * 2;
    const float g = w * G;
    // Squaring makes a constant gravity grow with the square of time, as a fall does; copysign
    // keeps the direction, so g = -2 gives -4.
    out.gravity = std::copysign(g * g, g);
    out.rotation = w * R;
    return true;
}

ZerarAruveFilter::ZerarAruveFilter() : KIVStylizeFilter(CatalogueRowOf(kZerarAruveFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& ZerarAruveFilter::GetEffectTable() {
    // Built on the first call and shared by later ones, so the returned reference stays valid.
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kZerarAruveFilterId).effectName, false).Add(kOwnParams).Build();
    return kTable;
}

const int32_t* ZerarAruveFilter::GetCompactViewParamIds() { return kCompactView; }

// The pointer is cast unchecked, so a non-null overlay must be a ContainerOverlay.
void ZerarAruveFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kRotationSpeedId, 0.0f, 0xFFE62020u, 0, -1);
    c.AddSliderHandle(kScatterSpeedId, 0xFF20C020u, 15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kGravityId, 0xFF2020E6u, -15.0f, -1, kFrameCentre);
}

// Returns 0 on every path, so the result does not tell whether anything was drawn.
int32_t ZerarAruveFilter::Render(EffectFrame& frame) {
    if (!frame.keyFrame) return 0;
    ZerarAruveAmounts amounts;
    if (!ComputeZerarAruveAmounts(*this, *frame.keyFrame, amounts)) return 0;
    if (amounts.elapsed <= 0) {
        frame.source.CopyTo(frame.output);  // before the start the picture is whole
        return 0;
    }
    ZerarAruveParams p;
    const kivparticle::LogicalScales s = kivparticle::ScalesOf(*this);
    p.sx = s.sx, p.sy = s.sy, p.invSx = s.invSx, p.invSy = s.invSy;
    // These come from the sums, not from the key frame, which would give the speeds rather than
    // the distances travelled.
    p.scatter = amounts.scatter, p.gravity = amounts.gravity, p.rotation = amounts.rotation;
    ReadZerarAruveValues(*frame.keyFrame, GetQuality() == 2, p);
    ZerarAruveRenderer(frame.host, frame.source, frame.output, p).Render();
    return 0;
}

KIV_REGISTER_EFFECT(ZerarAruveFilter, kZerarAruveFilterId);

}  // namespace ZerarAruveFilterNS
KIV_END_DEPTH
